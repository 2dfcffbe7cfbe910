/*
 * Ties the main window's widgets to a TZNFormStorage over one INI file. The constructor registers
 * getter and setter pairs for the two pane sizes and for each stored column's Visible and Width.
 * Restore loads the file, lets the storage apply placement and these properties, and then, through
 * FormStorageRestorePlacement, restores the column order, recent names, file name, filter and
 * timeline. FormStorageSavePlacement writes the same values back during Save. Problems found while
 * restoring are reported through TZNErrorReport on the next event-loop turn.
 */
#include "window/ZNMainFormSettings.h"

#include "timeline/ZNTimelineStrip.h"

#include "jobs/ZNLogFilter.h"
#include "plain/ZNLogFilterProxy.h"
#include "replication/ZNReplTableModel.h"
#include "window/ZNFileNameEdit.h"
#include "ZNErrorReport.h"
#include "ZNLogColumns.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// The stored properties of the log table's columns, each Visible then Width.
const TLogColumn StoredLogColumns[] = {CompIdColumn, DateColumn,    DevCodeColumn, ExceptionColumn,
                                       HZColumn,     InfoColumn,    MessageColumn, ModuleColumn,
                                       TimeColumn,   UserColumn,    VersionColumn};

// The replication table's, each Width then Visible.
const std::pair<TReplColumn, const char *> StoredReplColumns[] = {
    {replActionNumberColumn, "replActionNumberColumn"}, {replActionTypeColumn, "replActionTypeColumn"},
    {replDateColumn, "replDateColumn"},                 {replDurationColumn, "replDurationColumn"},
    {replErrorColumn, "replErrorColumn"},               {replObjectTypeColumn, "replObjectTypeColumn"},
    {replObjectRefTypeColumn, "replObjectRefTypeColumn"}, {replRecordCountColumn, "replRecordCountColumn"},
    {replTimeColumn, "replTimeColumn"},                 {replXRecIDColumn, "replXRecIDColumn"},
    {replRecord, "replRecord"},                         {replBulkColumn, "replBulkColumn"},
};

// Columns the user shows, hides and moves; the others are the table's own.
bool Customisable(int AColumn)
{
    // These three columns are never stored by position, in either direction.
    return AColumn != BookmarkColumn && AColumn != OriginalRecordColumn && AColumn != StackColumn;
}

QString ColumnName(int AColumn)
{
    return QString::fromLatin1(LogColumnInfo(TLogColumn(AColumn)).Name);
}

// The size of a splitter's second part; setting it leaves the rest to the first.
int SecondSize(const QSplitter *ASplitter)
{
    // value(1) gives 0 when the splitter has fewer than two parts.
    return ASplitter->sizes().value(1);
}

void SetSecondSize(QSplitter *ASplitter, int ASize)
{
    const QList<int> sizes = ASplitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // With parts of 600 and 200 and ASize 300, the sizes become {500, 300}. An ASize above the
    // total leaves the first part at 0.
    ASplitter->setSizes({qMax(0, total - ASize), ASize});
}

} // namespace

// FStorage keeps a reference to FFile, so FFile has to be declared, and therefore constructed,
// before FStorage.
TZNMainFormSettings::TZNMainFormSettings(const QString &AFileName, const TParts &AParts)
    : FFile(AFileName), FStorage(std::make_unique<TZNFormStorage>(FFile, Section())), FParts(AParts)
{
    AddStoredProperties();
}

void TZNMainFormSettings::AddStoredProperties()
{
    QSplitter *container = FParts.Container;
    QSplitter *stack = FParts.StackSplitter;
    FStorage->AddProperty({QStringLiteral("OriginalRecordPanel_Height"), false,
                           [container] { return SecondSize(container); },
                           [container](int AValue) { SetSecondSize(container, AValue); }});
    FStorage->AddProperty({QStringLiteral("StackPanel_Width"), false, [stack] { return SecondSize(stack); },
                           [stack](int AValue) { SetSecondSize(stack, AValue); }});
    // A hidden column has no size of its own: the width it had when shown
    // is the one kept.
    auto widths = std::make_shared<std::map<std::pair<QHeaderView *, int>, int>>();
    for (QHeaderView *header : {FParts.LogHeader, FParts.ReplHeader}) {
        // Seeded with the current sizes so that a column hidden from the start still has a width
        // to save.
        for (int column = 0; column < header->count(); ++column)
            (*widths)[{header, column}] = header->sectionSize(column);
        QObject::connect(header, &QHeaderView::sectionResized, header, [header, widths](int AColumn, int, int ASize) {
            // A size of 0 is ignored, so the kept width is the last size above zero.
            if (ASize > 0)
                (*widths)[{header, AColumn}] = ASize;
        });
    }
    const auto addColumn = [this, widths](QHeaderView *AHeader, int AColumn, const QString &AName, bool AVisibleFirst) {
        const TZNFormStorage::TProperty visible{
            AName + QStringLiteral("_Visible"), true, [AHeader, AColumn] { return int(!AHeader->isSectionHidden(AColumn)); },
            [AHeader, AColumn](int AValue) { AHeader->setSectionHidden(AColumn, AValue == 0); }};
        const TZNFormStorage::TProperty width{
            AName + QStringLiteral("_Width"), false,
            [AHeader, AColumn, widths] {
                // A hidden column reports the width it last had while shown, not its zero section
                // size.
                return AHeader->isSectionHidden(AColumn) ? (*widths)[{AHeader, AColumn}] : AHeader->sectionSize(AColumn);
            },
            [AHeader, AColumn, widths](int AValue) {
                if (AValue <= 0)
                    return;
                // The kept width is updated directly as well, so that a column that stays hidden
                // saves the restored width.
                if (AHeader->isSectionHidden(AColumn))
                    (*widths)[{AHeader, AColumn}] = AValue;
                AHeader->resizeSection(AColumn, AValue);
            }};
        // Log columns are registered Visible before Width and replication columns Width before
        // Visible. TZNFormStorage applies and writes them in that order.
        FStorage->AddProperty(AVisibleFirst ? visible : width);
        FStorage->AddProperty(AVisibleFirst ? width : visible);
    };
    for (TLogColumn column : StoredLogColumns)
        addColumn(FParts.LogHeader, column, ColumnName(column), true);
    for (const auto &[column, name] : StoredReplColumns)
        addColumn(FParts.ReplHeader, column, QString::fromLatin1(name), false);
}

void TZNMainFormSettings::Restore()
{
    // exchange returns the previous value, so only the first call does anything.
    if (std::exchange(FRestored, true))
        return;
    // A file that is not read leaves every setting at its default: the
    // computer's main log still opens.
    QString unread;
    // Restoring still runs after a failed load, with each value falling back to its default.
    if (!FFile.Load())
        unread = QStringLiteral("The settings file %1 is not read (%2): the settings are the defaults, and the file "
                                "is left as it is")
                     .arg(FFile.FileName(), FFile.Problem());
    // The callback runs inside FStorage->Restore, so the keys it fails to convert also appear in
    // Unreadable below.
    FStorage->Restore(FParts.Window, [this] { FormStorageRestorePlacement(); });
    QStringList unreadable;
    for (const TZNFormStorage::TUnreadable &value : FStorage->Unreadable())
        unreadable << QStringLiteral("Settings file %1, section [%2], key %3: %4; the default is used")
                          .arg(FFile.FileName(), FStorage->Section(), value.Key, value.Reason);
    // Told once the window is up, so that the log it opens is read meanwhile.
    QTimer::singleShot(0, FParts.Window, [unread, unreadable] {
        if (!unread.isEmpty())
            TZNErrorReport::Report(QStringLiteral("TZNSettingsError"), unread);
        if (!unreadable.isEmpty())
            TZNErrorReport::Report(QStringLiteral("TZNConvertError"), unreadable.join(QLatin1Char('\n')));
    });
}

void TZNMainFormSettings::FormStorageRestorePlacement()
{
    // Column order: each customisable column goes to its stored position,
    // brought into range. Placed in the order of those positions, so that a
    // later move cannot push an earlier one away (moving them one by one in
    // table order does, and the order then does not survive a restart).
    QHeaderView *header = FParts.LogHeader;
    // Columns are visited in their current visual order, and a missing or unreadable "_Index"
    // defaults to the column's current position.
    const int count = header->count();
    struct TWanted
    {
        int Position;
        bool Stored; // of two claims to one place, the stored one wins
        int Column;
    };
    std::vector<TWanted> wanted;
    for (int position = 0; position < count; ++position) {
        const int column = header->logicalIndex(position);
        if (!Customisable(column))
            continue;
        const QString key = ColumnName(column) + QStringLiteral("_Index");
        const int stored = FStorage->ReadInteger(key, position);
        wanted.push_back(
            {qBound(0, stored, count - 1), !FStorage->ReadString(key).isEmpty() && !FStorage->IsUnreadable(key), column});
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const TWanted &A, const TWanted &B) {
        // Equal positions put the unstored column first. The stored one, moved later, takes the
        // place and pushes the other one aside. If column A is stored at 2 and column B merely
        // sits at 2, B is placed first and A ends at 2.
        return A.Position != B.Position ? A.Position < B.Position : A.Stored < B.Stored;
    });
    // The visual index is looked up again for each column because earlier moves shift the others.
    for (const TWanted &column : wanted)
        header->moveSection(header->visualIndex(column.Column), column.Position);

    // Recent names, oldest first so that number 0 ends on top.
    for (int k = TZNFileNameEdit::MaxRecentNames - 1; k >= 0; --k)
        FParts.FileNameEdit->AddRecentName(FStorage->ReadString(QStringLiteral("Recent_%1").arg(k)));
    const QStringList recent = FParts.FileNameEdit->RecentNames();
    if (!recent.isEmpty())
        FParts.FileNameEdit->SetText(recent.first());

    // Without one, the computer's main log: the last folder that has it wins.
    if (FParts.FileNameEdit->Text().isEmpty()) {
        const QString computer = TZNLogDiscovery::GetComputerNetName();
        // Each folder that has the log overwrites the text, so the last matching folder in the
        // list decides.
        for (const QString &folder : FParts.Folders) {
            if (folder.isEmpty())
                continue;
            // A slash is added only when the folder lacks one.
            const QString candidate = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'))
                                      + computer + TZNLogDiscovery::MainLogSuffix();
            if (QFileInfo(candidate).isFile())
                FParts.FileNameEdit->SetText(candidate);
        }
    }

    // A filter that cannot be read is ignored.
    TZNFilterCriteria criteria = FParts.LogProxy->Criteria();
    const QString filter = FStorage->ReadString(QStringLiteral("Filter"));
    if (!filter.isEmpty()) {
        // With AbortOnBase64DecodingErrors, any invalid Base64 makes the decoding fail, so it is
        // ignored rather than half decoded.
        const auto decoded = QByteArray::fromBase64Encoding(filter.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            if (const std::optional<TZNFilterCriteria> loaded = TZNFilterCriteria::Load(*decoded))
                criteria = *loaded;
        }
    }
    // "Filtered" is applied even when the stored filter was ignored.
    criteria.SetActive(FStorage->ReadBoolean(QStringLiteral("Filtered"), false));
    FParts.LogProxy->SetCriteria(criteria);
    // Without a timeline strip, "TimelineShown" is neither read nor written.
    if (FParts.Timeline)
        FParts.Timeline->setVisible(FStorage->ReadBoolean(QStringLiteral("TimelineShown"), true));
}

void TZNMainFormSettings::FormStorageSavePlacement()
{
    QHeaderView *header = FParts.LogHeader;
    for (int position = 0; position < header->count(); ++position) {
        const int column = header->logicalIndex(position);
        // The same customisable columns read on restore are written, each with its visual
        // position.
        if (Customisable(column))
            FStorage->WriteInteger(ColumnName(column) + QStringLiteral("_Index"), position);
    }
    const QStringList recent = FParts.FileNameEdit->RecentNames();
    for (int k = 0; k < recent.size(); ++k)
        FStorage->WriteString(QStringLiteral("Recent_%1").arg(k), recent[k]);
    const TZNFilterCriteria &criteria = FParts.LogProxy->Criteria();
    // Base64 in Latin-1 is what the restore side decodes.
    FStorage->WriteString(QStringLiteral("Filter"), QString::fromLatin1(criteria.Save().toBase64()));
    FStorage->WriteBoolean(QStringLiteral("Filtered"), criteria.IsActive());
    // isHidden reflects the strip's own state, whether or not its parent is currently shown.
    if (FParts.Timeline)
        FStorage->WriteBoolean(QStringLiteral("TimelineShown"), !FParts.Timeline->isHidden());
}

void TZNMainFormSettings::Save()
{
    if (std::exchange(FSaved, true))
        return;
    QString error;
    // A failed write, and any exception while saving, both go to the error report instead of
    // leaving this method.
    try {
        if (!FStorage->Save(FParts.Window, [this] { FormStorageSavePlacement(); }, error))
            TZNErrorReport::Report(QStringLiteral("TZNSettingsError"), error);
    } catch (const std::exception &e) {
        TZNErrorReport::Report(QStringLiteral("TZNSettingsError"), QString::fromUtf8(e.what()));
    }
}
