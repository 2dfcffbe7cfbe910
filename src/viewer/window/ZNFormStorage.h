#pragma once

#include "ZNIniFile.h"

#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

// A window's settings under one section of the INI file: its placement,
// a fixed list of stored properties, and whatever the window's own restore
// and save handlers read and write through it.
class TZNFormStorage
{
public:
    TZNFormStorage(TZNIniFile &AFile, const QString &ASection);

    // One stored property, an integer or a boolean.
    struct TProperty
    {
        QString Key; // component name, "_", property name
        bool IsBool = false;
        std::function<int()> Get;
        std::function<void(int)> Set;
    };
    void AddProperty(const TProperty &AProperty) { FProperties.push_back(AProperty); }
    const std::vector<TProperty> &Properties() const { return FProperties; }

    // Placement, stored properties, then ARestorePlacement. A stored
    // property that does not convert ends its step; any other value that
    // does not convert gives its default, and the restoring goes on (see
    // Unreadable).
    void Restore(QWidget *AWindow, const std::function<void()> &ARestorePlacement);
    // ASavePlacement, then (only when restoring ran) placement and stored
    // properties; then the file is written. False with the reason when the
    // file cannot be written.
    bool Save(QWidget *AWindow, const std::function<void()> &ASavePlacement, QString &AError);
    bool Restored() const { return FRestored; }

    // A value that does not convert counts as missing: ADefault, and the key
    // joins Unreadable.
    int ReadInteger(const QString &AKey, int ADefault);
    QString ReadString(const QString &AKey, const QString &ADefault = {}) const
    {
        return FFile.ReadString(FSection, AKey, ADefault);
    }
    bool ReadBoolean(const QString &AKey, bool ADefault);
    void WriteInteger(const QString &AKey, int AValue) { FFile.WriteInteger(FSection, AKey, AValue); }
    void WriteString(const QString &AKey, const QString &AValue) { FFile.WriteString(FSection, AKey, AValue); }
    void WriteBoolean(const QString &AKey, bool AValue) { FFile.WriteBool(FSection, AKey, AValue); }

    // The keys whose values did not convert, each with the reason.
    struct TUnreadable
    {
        QString Key;
        QString Reason;
    };
    const std::vector<TUnreadable> &Unreadable() const { return FUnreadable; }
    bool IsUnreadable(const QString &AKey) const;
    QString Section() const { return FSection; }

    // Whether a saved normal rectangle may be used: same pixels per inch,
    // a real width, and both corners on some screen.
    static bool PlacementFits(const QRect &ARect, int APixelsPerInch, int ACurrentPixelsPerInch);

private:
    void RestorePlacement(QWidget *AWindow);
    void SavePlacement(QWidget *AWindow);

    TZNIniFile &FFile;
    QString FSection;
    template <class T, class TRead>
    T ReadOrDefault(const QString &AKey, T ADefault, TRead ARead);

    std::vector<TProperty> FProperties;
    std::vector<TUnreadable> FUnreadable;
    bool FRestored = false;
};
