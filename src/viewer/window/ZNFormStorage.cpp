/*
 * Stores a window's settings in one section of a TZNIniFile, reading each value through a guard
 * that turns a failed conversion into its default and a recorded reason. Restore sets a flag,
 * restores the normal rectangle from "NormPos", applies the registered properties through their
 * setters, then calls the caller's restore handler. Save always writes "FormVersion" and runs the
 * caller's save handler. It writes placement and properties only if Restore ran, then writes the
 * file to disk. The registered TProperty getters and setters are the only link to the window's
 * widgets.
 */
#include "window/ZNFormStorage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <optional>

namespace {

int CurrentPixelsPerInch(const QWidget *AWindow)
{
    // Falls back to the primary screen when the window has none yet, and to 96 when there is no
    // screen at all.
    const QScreen *screen = AWindow->screen() ? AWindow->screen() : QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInch()) : 96;
}

// Four comma-separated numbers; one that does not parse is absent.
std::array<std::optional<int>, 4> Numbers(const QString &AText)
{
    // Parts past the fourth are ignored. Missing ones stay absent: "10, x,30" gives {10, absent,
    // 30, absent}.
    std::array<std::optional<int>, 4> result;
    const QStringList parts = AText.split(QLatin1Char(','));
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (ok)
            result[std::size_t(i)] = value;
    }
    return result;
}

} // namespace

TZNFormStorage::TZNFormStorage(TZNIniFile &AFile, const QString &ASection)
    : FFile(AFile), FSection(ASection)
{
}

template <class T, class TRead>
T TZNFormStorage::ReadOrDefault(const QString &AKey, T ADefault, TRead ARead)
{
    try {
        return ARead();
    } catch (const TZNConvertError &e) {
        // Only the first reason is kept for a key, compared case-insensitively, so reading the
        // same key again adds no duplicate entry.
        if (!IsUnreadable(AKey))
            FUnreadable.push_back({AKey, QString::fromUtf8(e.what())});
        return ADefault;
    }
}

int TZNFormStorage::ReadInteger(const QString &AKey, int ADefault)
{
    return ReadOrDefault(AKey, ADefault, [&] { return FFile.ReadInteger(FSection, AKey, ADefault); });
}

bool TZNFormStorage::ReadBoolean(const QString &AKey, bool ADefault)
{
    return ReadOrDefault(AKey, ADefault, [&] { return FFile.ReadBool(FSection, AKey, ADefault); });
}

bool TZNFormStorage::IsUnreadable(const QString &AKey) const
{
    return std::any_of(FUnreadable.begin(), FUnreadable.end(), [&](const TUnreadable &AEntry) {
        return AEntry.Key.compare(AKey, Qt::CaseInsensitive) == 0;
    });
}

bool TZNFormStorage::PlacementFits(const QRect &ARect, int APixelsPerInch, int ACurrentPixelsPerInch)
{
    // A rectangle saved at 96 pixels per inch is rejected on a 120 pixels-per-inch screen, as is
    // one with no width.
    if (APixelsPerInch != ACurrentPixelsPerInch || ARect.width() <= 0)
        return false;
    // The two corners may lie on different screens; each only has to fall on some screen.
    return QGuiApplication::screenAt(ARect.topLeft()) && QGuiApplication::screenAt(ARect.bottomRight());
}

void TZNFormStorage::Restore(QWidget *AWindow, const std::function<void()> &ARestorePlacement)
{
    // The flag is set before the version check, so a later Save still writes placement and
    // properties even when a negative "FormVersion" skips restoring.
    FRestored = true;
    if (ReadInteger(QStringLiteral("FormVersion"), 0) < 0)
        return;
    RestorePlacement(AWindow);
    try {
        for (const TProperty &property : FProperties) {
            // A property with no stored key keeps its current value; its setter is not called with
            // a default.
            if (!FFile.ValueExists(FSection, property.Key))
                continue;
            // Properties after one that throws keep their current values, but ARestorePlacement
            // still runs.
            property.Set(property.IsBool ? int(FFile.ReadBool(FSection, property.Key, false))
                                         : FFile.ReadInteger(FSection, property.Key, 0));
        }
    } catch (const std::exception &) {
        // A stored property that does not convert ends this step only.
    }
    if (ARestorePlacement)
        ARestorePlacement();
}

void TZNFormStorage::RestorePlacement(QWidget *AWindow)
{
    const bool hasMinMax = FFile.ValueExists(FSection, QStringLiteral("MinMaxPos"));
    const bool hasNormal = FFile.ValueExists(FSection, QStringLiteral("NormPos"));
    // Our own flags: kept for the file's sake, not interpreted.
    ReadInteger(QStringLiteral("Flags"), 0);
    if (!hasMinMax && !hasNormal)
        return;
    const QRect current = AWindow->geometry();
    QRect normal = current;
    if (hasNormal) {
        const auto n = Numbers(ReadString(QStringLiteral("NormPos")));
        const int left = n[0].value_or(current.left());
        const int top = n[1].value_or(current.top());
        // "NormPos" holds right and bottom as left plus width and top plus height. The corner
        // minus one turns them into QRect's inclusive corner: "100,50,900,650" gives a rectangle
        // 800 by 600 at 100,50.
        const int right = n[2].value_or(current.width()) + left - n[0].value_or(current.left());
        const int bottom = n[3].value_or(current.height()) + top - n[1].value_or(current.top());
        normal = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    const int pixelsPerInch = ReadInteger(QStringLiteral("PixelsPerInch"), CurrentPixelsPerInch(AWindow));
    if (!hasNormal || !PlacementFits(normal, pixelsPerInch, CurrentPixelsPerInch(AWindow)))
        return;
    // The state (maximised or not) is not stored: the window comes back normal.
    AWindow->setGeometry(normal);
}

void TZNFormStorage::SavePlacement(QWidget *AWindow)
{
    // The normal geometry keeps the size a maximised window returns to. It is invalid before the
    // window was shown normally, and then the current geometry is used.
    const QRect normal = AWindow->normalGeometry().isValid() ? AWindow->normalGeometry() : AWindow->geometry();
    WriteInteger(QStringLiteral("Flags"), 0);
    WriteInteger(QStringLiteral("PixelsPerInch"), CurrentPixelsPerInch(AWindow));
    WriteString(QStringLiteral("MinMaxPos"), QStringLiteral("-1,-1,-1,-1"));
    WriteString(QStringLiteral("NormPos"), QStringLiteral("%1,%2,%3,%4")
                                               .arg(normal.left())
                                               .arg(normal.top())
                                               .arg(normal.left() + normal.width())
                                               .arg(normal.top() + normal.height()));
}

bool TZNFormStorage::Save(QWidget *AWindow, const std::function<void()> &ASavePlacement, QString &AError)
{
    WriteInteger(QStringLiteral("FormVersion"), 0);
    if (ASavePlacement)
        ASavePlacement();
    // A window whose Restore never ran does not overwrite the stored placement and properties with
    // its unrestored state.
    if (FRestored) {
        SavePlacement(AWindow);
        for (const TProperty &property : FProperties) {
            if (property.IsBool)
                WriteBoolean(property.Key, property.Get() != 0);
            else
                WriteInteger(property.Key, property.Get());
        }
    }
    return FFile.Save(AError);
}
