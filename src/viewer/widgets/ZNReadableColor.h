#pragma once

#include <QColor>

// AColor, or the colour nearest to it on the way to white or to black
// that reads on ABackground: a contrast ratio of at least 4.5 to 1.
QColor ZNReadableOn(const QColor &ABackground, const QColor &AColor);
// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 to 21.
double ZNContrastRatio(const QColor &A1, const QColor &A2);
