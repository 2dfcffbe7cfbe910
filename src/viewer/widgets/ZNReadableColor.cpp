/*
 * Computes contrast ratios from relative luminance. For a colour too faint on a background, it
 * walks the colour toward white and toward black in twentieths until the ratio reaches 4.5.
 */
#include "widgets/ZNReadableColor.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance as the web's accessibility guidelines define it.
double Luminance(const QColor &AColor)
{
    auto channel = [](double AValue) {
        // Undoes the sRGB gamma: small values are linear, larger ones follow the 2.4 power curve.
        return AValue <= 0.04045 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(AColor.redF()) + 0.7152 * channel(AColor.greenF()) + 0.0722 * channel(AColor.blueF());
}

QColor Mix(const QColor &AFrom, const QColor &ATo, double AShare)
{
    return QColor::fromRgbF(float(AFrom.redF() + (ATo.redF() - AFrom.redF()) * AShare),
                            float(AFrom.greenF() + (ATo.greenF() - AFrom.greenF()) * AShare),
                            float(AFrom.blueF() + (ATo.blueF() - AFrom.blueF()) * AShare));
}

} // namespace

double ZNContrastRatio(const QColor &A1, const QColor &A2)
{
    const double l1 = Luminance(A1), l2 = Luminance(A2);
    // The 0.05 offsets keep black from dividing by zero: white on black is 1.05 / 0.05 = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

QColor ZNReadableOn(const QColor &ABackground, const QColor &AColor)
{
    constexpr double Enough = 4.5;
    for (int step = 0; step <= 20; ++step) {
        const double share = step / 20.0;
        // At each share white is tried before black, so step 0 returns AColor itself when it
        // already reads, and at equal shares the lighter candidate wins.
        for (const QColor &toward : {QColor(Qt::white), QColor(Qt::black)}) {
            const QColor candidate = Mix(AColor, toward, share);
            if (ZNContrastRatio(candidate, ABackground) >= Enough)
                return candidate;
        }
    }
    // Every colour has more than that against white or black.
    return ZNContrastRatio(Qt::white, ABackground) > ZNContrastRatio(Qt::black, ABackground) ? QColor(Qt::white)
                                                                                          : QColor(Qt::black);
}
