/*
 * A log-picking combo box whose item delegate and paintEvent draw each entry by Look. Look derives
 * boldness and colour from the name's log kind and appends the short name of the entry's folder.
 * Each entry stores an index into FFolders as its item data, and PathOf joins that folder with the
 * name. Each activation re-emits LogChosen for any entry other than 0.
 */
#include "window/ZNMyLogsComboBox.h"

#include "widgets/ZNReadableColor.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

// The colour of names that are neither a known log nor the main log.
const QColor Silver(192, 192, 192);

class TDelegate : public QStyledItemDelegate
{
public:
    explicit TDelegate(TZNMyLogsComboBox *ABox) : QStyledItemDelegate(ABox), FBox(ABox) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // The background of the entry's state, then the text by the rules.
        QStyleOptionViewItem option = AOption;
        initStyleOption(&option, AIndex);
        // The text is cleared so that the style draws only the background and selection; the text
        // is drawn afterwards with the entry's own font and colour.
        option.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : FBox->style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);

        const bool selected = AOption.state & QStyle::State_Selected;
        // A selected entry counts as focused even without keyboard focus.
        const bool focused = selected || (AOption.state & QStyle::State_HasFocus);
        const QPalette::ColorGroup group = !(AOption.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (AOption.state & QStyle::State_Active) ? QPalette::Active
                                                                                     : QPalette::Inactive;
        // The background the text will sit on: the highlight colour when selected, otherwise the
        // base colour of the same group. Look uses it to adjust the text colour.
        const QColor background = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        const TZNMyLogsComboBox::TLook look = FBox->Look(AIndex.row(), focused, background);
        QFont font = AOption.font;
        font.setBold(look.Bold);
        APainter->save();
        APainter->setFont(font);
        APainter->setPen(look.Color);
        // Text is inset 2 pixels on each side.
        const QRect text = AOption.rect.adjusted(2, 0, -2, 0);
        APainter->drawText(text, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, look.Text);
        APainter->restore();
    }

private:
    TZNMyLogsComboBox *FBox;
};

} // namespace

TZNMyLogsComboBox::TZNMyLogsComboBox(QWidget *AParent)
    : QComboBox(AParent)
{
    setObjectName(QStringLiteral("MyLogsComboBox"));
    setMaxVisibleItems(20);
    setItemDelegate(new TDelegate(this));
    addItem(QStringLiteral("--- Особый ---"));
    // Every change and every close-up: choosing the shown entry again
    // reopens it.
    connect(this, &QComboBox::activated, this, &TZNMyLogsComboBox::MyLogsComboBoxPropertiesChange);
}

void TZNMyLogsComboBox::AddEntries(const std::vector<TZNLogDiscovery::TEntry> &AEntries)
{
    // The entry's folder becomes its item data, read back with toInt as an index into FFolders.
    for (const TZNLogDiscovery::TEntry &entry : AEntries)
        addItem(entry.Name, entry.Folder);
}

TZNMyLogsComboBox::TLook TZNMyLogsComboBox::Look(int AIndex, bool AFocused, const QColor &ABackground) const
{
    TLook look;
    look.Text = itemText(AIndex);
    look.Bold = TZNLogDiscovery::IsMainLogFile(look.Text);
    // A postfixed log is highlighted only when not focused. When focused, it falls through to the
    // known-log and silver cases.
    if (TZNLogDiscovery::IsPostfixedLog(look.Text) && !AFocused)
        look.Color = palette().color(QPalette::Highlight);
    else if (TZNLogDiscovery::IsKnownLogFile(look.Text) || look.Bold)
        look.Color = palette().color(QPalette::WindowText);
    else
        look.Color = Silver;
    // Silver on white, or on the highlight under the mouse, hardly reads.
    if (ABackground.isValid())
        look.Color = ZNReadableOn(ABackground, look.Color);
    // Entry 0 gets no folder suffix, and neither does an entry whose folder index is outside
    // FFolders.
    if (AIndex > 0) {
        const int folder = itemData(AIndex).toInt();
        if (folder >= 0 && folder < int(FFolders.size()))
            look.Text += QStringLiteral(" - ") + TZNLogDiscovery::GetShortDirectoryName(FFolders[std::size_t(folder)]);
    }
    return look;
}

QString TZNMyLogsComboBox::PathOf(int AIndex) const
{
    // Entry 0 and out-of-range indices give an empty path.
    if (AIndex <= 0 || AIndex >= count())
        return {};
    const int folder = itemData(AIndex).toInt();
    QString path = folder >= 0 && folder < int(FFolders.size()) ? FFolders[std::size_t(folder)] : QString();
    // A folder "/var/log" and name "a.log" give "/var/log/a.log". An unknown folder gives the bare
    // name.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + itemText(AIndex);
}

void TZNMyLogsComboBox::MyLogsComboBoxPropertiesChange()
{
    update(); // entry 0 is centred, a log left-justified
    // Choosing entry 0 only repaints and emits nothing.
    if (currentIndex() > 0)
        emit LogChosen(PathOf(currentIndex()));
}

void TZNMyLogsComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The current text is taken out so that the style does not draw it, and it is drawn here with
    // the alignment chosen below.
    const QString text = option.currentText;
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const Qt::Alignment alignment = currentIndex() <= 0 ? Qt::AlignHCenter : Qt::AlignLeading;
    // Elided to the field width less 4, matching the 2-pixel inset on each side.
    painter.drawText(field.adjusted(2, 0, -2, 0), alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text, Qt::ElideRight, field.width() - 4));
}
