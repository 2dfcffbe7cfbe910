#include "window/ZNDesignFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

namespace {

const QString DesignFamily = QStringLiteral("Tahoma");

// Tahoma 8 pt at 96 dots per inch: 6 pixels per character on average over
// the Latin letters (the measure the Windows dialog units are made of).
constexpr double DesignAverageWidth = 6.0;
constexpr double DesignDpi = 96.0;

} // namespace

QFont TZNDesignFont::Font()
{
    if (QFontDatabase::families().contains(DesignFamily, Qt::CaseInsensitive))
        return QFont(DesignFamily, PointSize);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(PointSize);
    return font;
}

double TZNDesignFont::WidthScale(const QFont &AFont)
{
    if (QFontInfo(AFont).family().compare(DesignFamily, Qt::CaseInsensitive) == 0)
        return 1.0;
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double average = QFontMetricsF(AFont).horizontalAdvance(letters) / letters.size();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : DesignDpi;
    const double design = DesignAverageWidth * dpi / DesignDpi;
    return average > 0 ? average / design : 1.0;
}
