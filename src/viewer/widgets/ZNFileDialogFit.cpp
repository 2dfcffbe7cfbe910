#include "widgets/ZNFileDialogFit.h"

#include <QAbstractFileIconProvider>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

namespace {

// The columns of the dialog's detail view, as its file system model has them.
enum { NameColumn, SizeColumn, TypeColumn, DateColumn };

// The widest texts the model writes into the size, type and date columns:
// the model formats them with the system's locale.
QStringList SampleSizes()
{
    QStringList texts;
    for (const qint64 size : {Q_INT64_C(1023), (Q_INT64_C(1) << 20) - 1, (Q_INT64_C(1) << 30) - 1,
                              (Q_INT64_C(1) << 40) - 1})
        texts << QLocale::system().formattedDataSize(size);
    return texts;
}

QStringList SampleTypes(const QFileDialog *ADialog)
{
    QStringList texts;
    if (const QAbstractFileIconProvider *provider = ADialog->iconProvider())
        texts << provider->type(QFileInfo(QDir::homePath()));
    // Files the name filters let through, described by their kind.
    const QMimeDatabase mimes;
    static const QRegularExpression pattern(QStringLiteral(R"(\*(\.[^\s;()*?]+))"));
    for (const QString &filter : ADialog->nameFilters()) {
        for (auto match = pattern.globalMatch(filter); match.hasNext();) {
            const QMimeType type =
                mimes.mimeTypeForFile(u'x' + match.next().captured(1), QMimeDatabase::MatchExtension);
            texts << (type.comment().isEmpty() ? type.name() : type.comment());
        }
    }
    return texts;
}

QStringList SampleDates()
{
    // Two-digit days, months and hours, in the evening for 12-hour clocks.
    return {QLocale::system().toString(QDateTime(QDate(2028, 12, 28), QTime(22, 58, 58)), QLocale::ShortFormat)};
}

// The width a cell of ATree needs to show AText whole.
int CellWidth(const QTreeView *ATree, const QString &AText)
{
    QStyleOptionViewItem option;
    option.initFrom(ATree);
    option.font = ATree->font();
    option.fontMetrics = ATree->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = AText;
    return ATree->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), ATree).width();
}

class TFit : public QObject
{
public:
    explicit TFit(QFileDialog *ADialog) : QObject(ADialog), FDialog(ADialog) { ADialog->installEventFilter(this); }

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // At the showing, before the window is on screen: the layout has
        // placed the view, and the dialog can still grow unseen.
        if (AWatched == FDialog && AEvent->type() == QEvent::Show)
            Fit();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    void Fit()
    {
        auto *tree = FDialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        if (!tree)
            return;
        QHeaderView *header = tree->header();
        const QStringList samples[] = {{}, SampleSizes(), SampleTypes(FDialog), SampleDates()};
        for (int column = NameColumn; column <= DateColumn && column < header->count(); ++column) {
            int width = header->sectionSizeHint(column);
            for (const QString &text : samples[column])
                width = qMax(width, CellWidth(tree, text));
            if (header->sectionSize(column) < width)
                header->resizeSection(column, width);
        }
        const int needed = header->length() + 2 * tree->frameWidth()
                           + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
        int grow = needed - tree->width();
        if (grow <= 0)
            return;
        if (const QScreen *screen = FDialog->screen())
            grow = qMin(grow, screen->availableGeometry().width() - FDialog->width());
        if (grow > 0)
            FDialog->resize(FDialog->width() + grow, FDialog->height());
    }

    QFileDialog *FDialog;
};

} // namespace

void ZNFitFileDialogColumns(QFileDialog *ADialog)
{
    new TFit(ADialog);
}
