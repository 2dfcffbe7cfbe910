#pragma once

#include <QFont>

// The window's font: Tahoma 8 pt, for which the window was laid out, where
// the system has it, otherwise the system's own sans font at the same size.
// The column widths were made for Tahoma: with another font they are scaled by
// the ratio of the fonts' average character widths, so that a date, a time
// and each caption fit as they do with Tahoma.
class TZNDesignFont
{
public:
    static constexpr int PointSize = 8;

    static QFont Font();
    // 1 for Tahoma itself.
    static double WidthScale(const QFont &AFont);
    static int Scaled(int ADesignWidth, double AScale) { return qRound(ADesignWidth * AScale); }
};
