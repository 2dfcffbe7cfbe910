/*
 * Implements the column header's filter drop-down: a list model of check boxes over the column's
 * distinct values, a delegate that toggles an entry on any click, and the popup that lays them out
 * under a text condition. The model keeps one flag per value, a running count of checked values
 * and separate flags for the blanks and for "(Непустые)", and derives the states of "(Все)" and
 * "(Непустые)" from them. On OK or Enter the popup turns either the text or the check boxes into a
 * TZNColumnFilter, or into nullopt for no condition, emits FilterChosen and closes unless a
 * receiver has already deleted it.
 */
#include "tables/ZNFilterPopup.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

// The check boxes of the popup's list. "(Все)" and "(Непустые)" show and set
// the state of what they stand for: everything, and all the values.
class TZNFilterValueModel : public QAbstractListModel
{
public:
    // The three special rows come first and value i sits at row FirstValueRow + i, so with 5
    // values rowCount is 8.
    enum { AllRow, BlanksRow, NonBlanksRow, FirstValueRow };

    // Every value starts checked, so FCheckedCount starts at the number of values; FChecked holds
    // one char per value, 1 for checked.
    TZNFilterValueModel(const QStringList &AValues, QObject *AParent)
        : QAbstractListModel(AParent), FValues(AValues), FChecked(size_t(AValues.size()), 1),
          FCheckedCount(AValues.size())
    {
    }

    int rowCount(const QModelIndex &AParent = {}) const override
    {
        // A flat list: only the invisible root has children.
        return AParent.isValid() ? 0 : int(FirstValueRow + FValues.size());
    }

    Qt::ItemFlags flags(const QModelIndex &AIndex) const override
    {
        if (!AIndex.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    }

    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (!AIndex.isValid())
            return {};
        const int row = AIndex.row();
        switch (ARole) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            switch (row) {
            case AllRow:
                return u"(Все)"_s;
            case BlanksRow:
                return u"(Пустые)"_s;
            case NonBlanksRow:
                return u"(Непустые)"_s;
            default:
                return FValues.at(row - FirstValueRow);
            }
        case Qt::CheckStateRole:
            switch (row) {
            case AllRow:
                // The states of "(Все)" and "(Непустые)" are computed on each read, never stored,
                // so they cannot fall out of step with the value flags.
                return AllState();
            case BlanksRow:
                return FBlanks ? Qt::Checked : Qt::Unchecked;
            case NonBlanksRow:
                return NonBlanksState();
            default:
                return FChecked[size_t(row - FirstValueRow)] ? Qt::Checked : Qt::Unchecked;
            }
        case Qt::FontRole:
            // Tells the special entries from values that happen to read alike.
            if (row < FirstValueRow) {
                QFont font;
                font.setItalic(true);
                return font;
            }
            return {};
        default:
            return {};
        }
    }

    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) override
    {
        if (!AIndex.isValid() || ARole != Qt::CheckStateRole)
            return false;
        // Partly checked asks for checking all of it.
        const bool checked = AValue.toInt() != Qt::Unchecked;
        switch (AIndex.row()) {
        case AllRow:
            SetAll(checked);
            break;
        case BlanksRow:
            SetBlanks(checked);
            break;
        case NonBlanksRow:
            SetNonBlanks(checked);
            break;
        default:
            SetValue(AIndex.row() - FirstValueRow, checked);
            break;
        }
        return true;
    }

    void SetAll(bool AChecked)
    {
        // Everything means the blanks and every value, announced with one dataChanged over all
        // rows.
        FBlanks = AChecked;
        SetValuesQuietly(AChecked);
        EmitAllChanged();
    }

    void SetBlanks(bool AChecked)
    {
        FBlanks = AChecked;
        // The blanks change only their own row and "(Все)", rows 0 and 1.
        emit dataChanged(index(AllRow), index(BlanksRow), {Qt::CheckStateRole});
    }

    void SetNonBlanks(bool AChecked)
    {
        // Checking or unchecking "(Непустые)" sets every value, so the whole list is repainted.
        SetValuesQuietly(AChecked);
        EmitAllChanged();
    }

    void SetValue(qsizetype AIndex, bool AChecked)
    {
        char &checked = FChecked[size_t(AIndex)];
        // An unchanged state returns early, which keeps FCheckedCount from counting a value twice.
        if (bool(checked) == AChecked)
            return;
        checked = AChecked ? 1 : 0;
        FCheckedCount += AChecked ? 1 : -1;
        const int row = int(FirstValueRow + AIndex);
        emit dataChanged(index(row), index(row), {Qt::CheckStateRole});
        // The three special rows derive from the count, so they are repainted too: unchecking one
        // of 3 checked values turns "(Непустые)" and "(Все)" partly checked.
        emit dataChanged(index(AllRow), index(NonBlanksRow), {Qt::CheckStateRole});
    }

    // Checks what AFilter lets through; text conditions leave everything checked.
    void SetFromFilter(const TZNColumnFilter &AFilter)
    {
        using TKind = TZNColumnFilter::TKind;
        switch (AFilter.Kind) {
        case TKind::Values: {
            // The blanks travel as an empty string among the values, the same form ListFilter
            // builds; chosen values missing from the list are simply not shown.
            const QSet<QString> chosen(AFilter.Values.cbegin(), AFilter.Values.cend());
            FBlanks = chosen.contains(QString());
            // FNonBlanks counts only when there are no values, so a Values filter then leaves
            // "(Непустые)" unchecked.
            FNonBlanks = false;
            FCheckedCount = 0;
            for (qsizetype i = 0; i < FValues.size(); ++i) {
                const bool checked = chosen.contains(FValues.at(i));
                FChecked[size_t(i)] = checked ? 1 : 0;
                FCheckedCount += checked ? 1 : 0;
            }
            break;
        }
        case TKind::Blanks:
            FBlanks = true;
            SetValuesQuietly(false);
            break;
        case TKind::NonBlanks:
            FBlanks = false;
            SetValuesQuietly(true);
            break;
        case TKind::Contains:
        case TKind::RegularExpression:
            FBlanks = true;
            SetValuesQuietly(true);
            break;
        }
        EmitAllChanged();
    }

    bool BlanksChecked() const { return FBlanks; }
    bool NonBlanksChecked() const { return NonBlanksState() == Qt::Checked; }
    bool HasValues() const { return !FValues.isEmpty(); }
    qsizetype CheckedValueCount() const { return FCheckedCount; }

    QStringList CheckedValues() const
    {
        QStringList values;
        values.reserve(FCheckedCount);
        for (qsizetype i = 0; i < FValues.size(); ++i) {
            if (FChecked[size_t(i)])
                values.append(FValues.at(i));
        }
        return values;
    }

private:
    // With values the state follows the count: all checked gives Checked, none Unchecked, anything
    // between partial, e.g. 2 of 5 gives PartiallyChecked. With no values FNonBlanks stands in.
    Qt::CheckState NonBlanksState() const
    {
        if (FValues.isEmpty())
            return FNonBlanks ? Qt::Checked : Qt::Unchecked;
        if (FCheckedCount == FValues.size())
            return Qt::Checked;
        return FCheckedCount == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
    }

    // Checked only when the blanks and every value are in, Unchecked only when nothing is; any
    // mix, say blanks off and 2 of 5 values on, is partial.
    Qt::CheckState AllState() const
    {
        const Qt::CheckState nonBlanks = NonBlanksState();
        if (FBlanks && nonBlanks == Qt::Checked)
            return Qt::Checked;
        if (!FBlanks && nonBlanks == Qt::Unchecked)
            return Qt::Unchecked;
        return Qt::PartiallyChecked;
    }

    // Sets the flags without signals; each caller emits EmitAllChanged afterwards. FNonBlanks is
    // set as well, so the case with no values follows along.
    void SetValuesQuietly(bool AChecked)
    {
        FNonBlanks = AChecked;
        std::fill(FChecked.begin(), FChecked.end(), AChecked ? 1 : 0);
        FCheckedCount = AChecked ? FValues.size() : 0;
    }

    void EmitAllChanged() { emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole}); }

    QStringList FValues;
    // char rather than bool: std::vector<bool> packs bits and could not give SetValue a plain
    // reference.
    std::vector<char> FChecked;
    // The number of 1s in FChecked, kept in step by every setter so that no state needs a scan.
    qsizetype FCheckedCount;
    bool FBlanks = true;
    // "(Непустые)" on its own, when there are no values to stand for.
    bool FNonBlanks = true;
};

namespace {

// A click anywhere on an entry toggles its check box, not only on the box.
class TToggleDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Flips the state as read: Checked becomes Unchecked, while Unchecked and partly checked both
    // become Checked, so a click on a partial "(Все)" checks everything.
    bool editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                     const QModelIndex &AIndex) override
    {
        if (AEvent->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(AEvent);
            // Only a left-button release inside the entry toggles, and returning here keeps the
            // base delegate from toggling the same release a second time.
            if (mouse->button() == Qt::LeftButton && AOption.rect.contains(mouse->position().toPoint())) {
                const bool checked = AIndex.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                return AModel->setData(AIndex, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
        }
        return QStyledItemDelegate::editorEvent(AEvent, AModel, AOption, AIndex);
    }
};

// Frameless: some platforms would otherwise decorate the popup and shift it.
constexpr Qt::WindowFlags PopupFlags = Qt::Popup | Qt::FramelessWindowHint;
// The width is fixed; the height is only the starting one.
constexpr int PopupWidth = 300;
constexpr int PopupHeight = 300;

} // namespace

TZNFilterPopup::TZNFilterPopup(int AColumn, const QStringList &ADistinctValues, const TZNColumnFilter *ACurrent,
                               QWidget *AParent)
    : QFrame(AParent, PopupFlags), FColumn(AColumn), FModel(new TZNFilterValueModel(ADistinctValues, this)),
      FModeBox(new QComboBox(this)), FTextEdit(new QLineEdit(this)), FListView(new QListView(this)),
      FOkButton(new QPushButton(u"OK"_s, this)), FCancelButton(new QPushButton(u"Отмена"_s, this))
{
    // Cancel, Escape, OK and a click outside the Qt::Popup all close it, and so delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setFixedWidth(PopupWidth);
    resize(PopupWidth, PopupHeight);

    FModeBox->setObjectName(u"FilterMode"_s);
    FModeBox->addItem(u"содержит"_s);
    FModeBox->addItem(u"рег. выражение"_s);
    FModeBox->setToolTip(u"Как сравнивать текст: часть значения без учёта регистра "
                         u"или регулярное выражение (без учёта регистра: (?i) в начале)"_s);
    FTextEdit->setObjectName(u"FilterText"_s);
    FTextEdit->setClearButtonEnabled(true);
    FTextEdit->setPlaceholderText(u"Текст условия"_s);

    FListView->setObjectName(u"FilterValues"_s);
    // Tens of thousands of values: every entry one line high, nothing measured per entry.
    FListView->setUniformItemSizes(true);
    FListView->setModel(FModel);
    FListView->setItemDelegate(new TToggleDelegate(FListView));
    FListView->setSelectionMode(QAbstractItemView::SingleSelection);
    FListView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    FOkButton->setObjectName(u"FilterOk"_s);
    FCancelButton->setObjectName(u"FilterCancel"_s);
    // Enter on a focused button presses that button.
    FOkButton->setAutoDefault(true);
    FCancelButton->setAutoDefault(true);

    auto *textRow = new QHBoxLayout;
    textRow->addWidget(FModeBox);
    textRow->addWidget(FTextEdit, 1);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(FOkButton);
    buttonRow->addWidget(FCancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(textRow);
    layout->addWidget(FListView, 1);
    layout->addLayout(buttonRow);

    // A present condition presets the check boxes; a text condition also gets its mode and text
    // back, so OK without changes gives the same condition.
    if (ACurrent) {
        FModel->SetFromFilter(*ACurrent);
        if (ACurrent->Kind == TZNColumnFilter::TKind::Contains
            || ACurrent->Kind == TZNColumnFilter::TKind::RegularExpression) {
            FModeBox->setCurrentIndex(ACurrent->Kind == TZNColumnFilter::TKind::Contains ? ContainsMode
                                                                                        : RegularExpressionMode);
            FTextEdit->setText(ACurrent->Text);
        }
    }

    connect(FOkButton, &QPushButton::clicked, this, &TZNFilterPopup::Accept);
    connect(FCancelButton, &QPushButton::clicked, this, &TZNFilterPopup::close);
    // Editing the text or switching the mode removes an earlier error mark.
    connect(FTextEdit, &QLineEdit::textChanged, this, &TZNFilterPopup::ClearTextError);
    connect(FModeBox, &QComboBox::currentIndexChanged, this, &TZNFilterPopup::ClearTextError);
}

QAbstractItemModel *TZNFilterPopup::ValueModel() const
{
    return FModel;
}

void TZNFilterPopup::PopupBelow(const QRect &AGlobalRect)
{
    const QSize size = this->size();
    // Starts just under the section and goes above it when it would pass the screen's bottom: with
    // available bottom 1079, section bottom 1000 and height 300, 1001 + 300 > 1080, so y becomes
    // the section's top minus 300.
    QPoint position(AGlobalRect.left(), AGlobalRect.bottom() + 1);
    // The screen under the section's centre, else the primary one; with neither, the position is
    // used unchanged.
    QScreen *screen = QGuiApplication::screenAt(AGlobalRect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        if (position.y() + size.height() > available.bottom() + 1)
            position.setY(std::max(available.top(), AGlobalRect.top() - size.height()));
        // std::clamp needs its lower bound not above the upper one; the max keeps a popup wider
        // than the screen at the screen's left edge.
        position.setX(std::clamp(position.x(), available.left(),
                                 std::max(available.left(), available.right() + 1 - size.width())));
    }
    move(position);
    show();
    // Focus goes to the text, so typing starts a text condition at once.
    FTextEdit->setFocus(Qt::PopupFocusReason);
}

void TZNFilterPopup::Accept()
{
    std::optional<TZNColumnFilter> filter;
    const QString text = FTextEdit->text();
    // An empty text lets the check boxes decide; any text overrides them.
    if (text.isEmpty()) {
        filter = ListFilter();
    } else {
        filter.emplace();
        filter->Column = FColumn;
        filter->Text = text;
        filter->Kind = TZNColumnFilter::TKind::Contains;
        // Only a regular expression is compiled first, so that a bad pattern is caught before
        // anything is emitted.
        if (FModeBox->currentIndex() == RegularExpressionMode) {
            const QRegularExpression expression(text);
            if (!expression.isValid()) {
                ShowTextError(u"Ошибка в регулярном выражении (позиция %1): %2"_s
                                  .arg(expression.patternErrorOffset())
                                  .arg(expression.errorString()));
                return;
            }
            filter->Kind = TZNColumnFilter::TKind::RegularExpression;
        }
    }
    // A receiver may well delete the popup.
    const QPointer<TZNFilterPopup> self(this);
    emit FilterChosen(FColumn, filter);
    if (self)
        close();
}

// The condition the check boxes make; nullopt when all or nothing is checked.
std::optional<TZNColumnFilter> TZNFilterPopup::ListFilter() const
{
    const bool blanks = FModel->BlanksChecked();
    const bool nonBlanks = FModel->NonBlanksChecked();
    const qsizetype checkedValues = FModel->CheckedValueCount();
    // With no values, "(Непустые)" alone tells whether non-blank rows are wanted.
    const bool anyNonBlank = FModel->HasValues() ? checkedValues > 0 : nonBlanks;
    // All three agree only when everything or nothing is checked: blanks on with all 5 values on,
    // or blanks off with none on.
    if (blanks == nonBlanks && blanks == anyNonBlank)
        return std::nullopt;

    TZNColumnFilter filter;
    filter.Column = FColumn;
    // Not all equal and no non-blank value wanted means the blanks alone are checked.
    if (!anyNonBlank) {
        filter.Kind = TZNColumnFilter::TKind::Blanks;
    } else if (nonBlanks) {
        filter.Kind = TZNColumnFilter::TKind::NonBlanks;
    } else {
        // A partial list: the checked values, with an empty string first for the blanks, e.g.
        // blanks on with "a" of "a" and "b" gives "" and "a".
        filter.Kind = TZNColumnFilter::TKind::Values;
        if (blanks)
            filter.Values.append(QString());
        filter.Values.append(FModel->CheckedValues());
    }
    return filter;
}

void TZNFilterPopup::keyPressEvent(QKeyEvent *AEvent)
{
    // Keys the focused child leaves unhandled arrive here: Escape closes without emitting, Enter
    // and Return accept, and anything else goes on to QFrame.
    switch (AEvent->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Accept();
        break;
    default:
        QFrame::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
}

void TZNFilterPopup::ShowTextError(const QString &AError)
{
    // A red border and a tooltip mark the error; the tooltip being non-empty is also the mark
    // ClearTextError tests.
    FTextEdit->setStyleSheet(u"QLineEdit { border: 1px solid red; }"_s);
    FTextEdit->setToolTip(AError);
    FTextEdit->setFocus(Qt::OtherFocusReason);
    QToolTip::showText(FTextEdit->mapToGlobal(QPoint(0, FTextEdit->height())), AError, FTextEdit);
}

void TZNFilterPopup::ClearTextError()
{
    // Returns early when no error is shown, so typing does not reset the style sheet and hide
    // other tooltips on each keystroke.
    if (FTextEdit->toolTip().isEmpty())
        return;
    FTextEdit->setStyleSheet(QString());
    FTextEdit->setToolTip(QString());
    QToolTip::hideText();
}
