#pragma once

#include "window/ZNFormStorage.h"
#include "ZNIniFile.h"
#include "ZNLogDiscovery.h"

#include <QString>

#include <memory>

class QHeaderView;
class QSplitter;
class QWidget;
class TZNFileNameEdit;
class TZNLogFilterProxy;
class TZNTimelineStrip;

// What the main window keeps from one run to the next, in ZOVerOzidod.ini:
// its placement, the panes' sizes, the columns' widths, visibility and
// order, the recently opened names, the filter with its on/off state, and
// whether the timeline strip is shown.
class TZNMainFormSettings
{
public:
    struct TParts
    {
        QWidget *Window = nullptr;
        QSplitter *Container = nullptr;   // the original-record pane is its second part
        QSplitter *StackSplitter = nullptr; // the call-stack pane is its second part
        QHeaderView *LogHeader = nullptr;
        QHeaderView *ReplHeader = nullptr;
        TZNFileNameEdit *FileNameEdit = nullptr;
        TZNLogFilterProxy *LogProxy = nullptr;
        TZNLogDiscovery::TFolders Folders;
        // Shown or hidden as the user left it.
        TZNTimelineStrip *Timeline = nullptr;
    };

    TZNMainFormSettings(const QString &AFileName, const TParts &AParts);

    static QString Section() { return QStringLiteral("ZOVerOzidodMainForm"); }

    // Once, on the first showing. A file that cannot be read, or values in it
    // that do not convert, go to the error report once the window is up;
    // everything else is restored all the same.
    void Restore();
    // Once, when the window closes (or, failing that, is destroyed).
    void Save();
    bool Saved() const { return FSaved; }

    const TZNFormStorage &Storage() const { return *FStorage; }

private:
    void AddStoredProperties();
    void FormStorageRestorePlacement();
    void FormStorageSavePlacement();

    TZNIniFile FFile;
    std::unique_ptr<TZNFormStorage> FStorage;
    TParts FParts;
    bool FRestored = false;
    bool FSaved = false;
};
