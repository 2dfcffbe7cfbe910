// The record table's filter: its conditions, their words and bytes, the
// header drop-down that makes them and the bar that shows them.

#include "jobs/ZNLogFilter.h"
#include "ZNTimeline.h"
#include "tables/ZNFilterBox.h"
#include "tables/ZNFilterPopup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using TKind = TZNColumnFilter::TKind;
using TFilters = QList<TZNColumnFilter>;

// Gives QTest a readable form of a column filter for failed QCOMPARE messages; QTest frees the
// returned buffer with delete[], which is why the text is copied with qstrdup. The kinds table is
// indexed by the enum's integer value, so its order must follow TKind: Values, Blanks, NonBlanks,
// Contains, RegularExpression.
char *toString(const TZNColumnFilter &AFilter)
{
    static const char *const kinds[] = {"Values", "Blanks", "NonBlanks", "Contains", "RegularExpression"};
    const QString text = u"{column %1, %2, values (%3), text '%4'}"_s.arg(AFilter.Column)
                             .arg(QLatin1StringView(kinds[int(AFilter.Kind)]))
                             .arg(AFilter.Values.join(u", "_s), AFilter.Text);
    return qstrdup(text.toUtf8().constData());
}

namespace {

// The brace order is Column, Kind, Values, Text, the same order the other helpers below use; each
// helper fills only the field its kind reads.
TZNColumnFilter Values(int AColumn, const QStringList &AValues)
{
    return {AColumn, TKind::Values, AValues, {}};
}

TZNColumnFilter Blanks(int AColumn)
{
    return {AColumn, TKind::Blanks, {}, {}};
}

TZNColumnFilter NonBlanks(int AColumn)
{
    return {AColumn, TKind::NonBlanks, {}, {}};
}

TZNColumnFilter Contains(int AColumn, const QString &AText)
{
    return {AColumn, TKind::Contains, {}, AText};
}

TZNColumnFilter Regex(int AColumn, const QString &AText)
{
    return {AColumn, TKind::RegularExpression, {}, AText};
}

// Each condition goes through SetColumnFilter in list order, so a later condition on the same
// column replaces an earlier one, and the order of the list is the order Text prints.
TZNFilterCriteria Criteria(const TFilters &AFilters, bool AActive = true)
{
    TZNFilterCriteria criteria;
    for (const TZNColumnFilter &filter : AFilters)
        criteria.SetColumnFilter(filter);
    criteria.SetActive(AActive);
    return criteria;
}

// A record's cells: the columns past the end of ACells hold no value.
bool Passes(const TZNFilterCriteria &ACriteria, const QStringList &ACells)
{
    // Matches asks for each column it needs; the pair's bool says whether the record has a value
    // there, so an empty string with true differs from a missing cell with false.
    return ACriteria.Matches([&](int AColumn) -> std::pair<QString, bool> {
        if (AColumn < ACells.size())
            return {ACells.at(AColumn), true};
        return {QString(), false};
    });
}

// Captions for columns 0 to 3; CaptionOf relies on QList::value returning an empty string for any
// other column, such as 17 in roundTrip_data.
const QStringList Captions = {u"Время"_s, u"Исключение"_s, u"Сообщение"_s, u"Информация"_s};

QString CaptionOf(int AColumn)
{
    return Captions.value(AColumn);
}

// Stored criteria written field by field, to make broken ones.
struct TStoredFilter
{
    // The fields follow the order Stored writes them in. ValueCount is kept apart from Values so a
    // case can claim more values than it writes, as "huge value count" does.
    qint32 Column = 0;
    quint8 Kind = 0;
    quint32 ValueCount = 0;
    QStringList Values;
    QString Text;
};

QByteArray Stored(quint32 AMagic, quint16 AVersion, quint8 AActive, quint32 ACount,
                  const QList<TStoredFilter> &AFilters = {})
{
    QByteArray data;
    // The stream version is fixed to Qt_6_4 so the bytes do not depend on the library's default.
    // The layout is magic, version, active flag and condition count, then for each condition its
    // column, kind, value count, values and text. The "well formed" case shows Load reads this
    // layout.
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << AMagic << AVersion << AActive << ACount;
    for (const TStoredFilter &filter : AFilters) {
        out << filter.Column << filter.Kind << filter.ValueCount;
        for (const QString &value : filter.Values)
            out << value;
        out << filter.Text;
    }
    return data;
}

// Header value that well-formed stored criteria start with; load_data flips its low bit to build a
// wrong one.
constexpr quint32 Magic = 0x5A4E4643;

// The popup lists three values under its three fixed entries, so a popup built from them has six
// rows.
const QStringList PopupValues = {u"EAbort"_s, u"EDatabaseError"_s, u"Таймаут"_s};

// Linear search on column 0's display text; returns -1 when no row has that text.
int RowOf(const QAbstractItemModel *AModel, const QString &AText)
{
    for (int row = 0; row < AModel->rowCount(); ++row) {
        if (AModel->index(row, 0).data().toString() == AText)
            return row;
    }
    return -1;
}

void SetChecked(QAbstractItemModel *AModel, const QString &AText, bool AChecked)
{
    const int row = RowOf(AModel, AText);
    // A QVERIFY failure here returns from this helper only. The calling test is still marked
    // failed, but it goes on to its next step.
    QVERIFY2(row >= 0, qPrintable(AText));
    QVERIFY(AModel->setData(AModel->index(row, 0), AChecked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

QList<int> CheckStates(const QAbstractItemModel *AModel)
{
    // One state per row, from the top, so the lists in popupPreChecks_data read in row order.
    QList<int> states;
    for (int row = 0; row < AModel->rowCount(); ++row)
        states.append(AModel->index(row, 0).data(Qt::CheckStateRole).toInt());
    return states;
}

// What a popup emitted.
struct TChosen
{
    // One entry per FilterChosen emission: the column and the filter, where nullopt means the
    // column is left without a condition.
    std::vector<std::pair<int, std::optional<TZNColumnFilter>>> Calls;

    void Watch(TZNFilterPopup *APopup)
    {
        // The popup is the connection's context, so the lambda is disconnected once the popup is
        // destroyed.
        QObject::connect(APopup, &TZNFilterPopup::FilterChosen, APopup,
                         [this](int AColumn, std::optional<TZNColumnFilter> AFilter) {
                             Calls.emplace_back(AColumn, AFilter);
                         });
    }
};

// The popup deletes itself when closed; the tests own it until then.
std::unique_ptr<TZNFilterPopup> Popup(int AColumn, const QStringList &AValues, const TZNColumnFilter *ACurrent)
{
    auto popup = std::make_unique<TZNFilterPopup>(AColumn, AValues, ACurrent);
    // Delete-on-close is switched off because the unique_ptr deletes the popup; popupKeys creates
    // its popup with new to keep the self-deletion.
    popup->setAttribute(Qt::WA_DeleteOnClose, false);
    return popup;
}

// Shorthand for the check states that row lists compare against.
constexpr int C = Qt::Checked;
constexpr int U = Qt::Unchecked;
constexpr int P = Qt::PartiallyChecked;

} // namespace

// Slots fall into four groups: matching rules, stored bytes, the header popup and the filter bar.
// Each *_data slot fills the table its namesake reads through QFETCH.
class TestLogFilter : public QObject
{
    Q_OBJECT

private slots:
    // Conditions
    void matches_data();
    void matches();
    void columnsReplacedAndCleared();
    void foundCondition_data();
    void foundCondition();
    void text_data();
    void text();

    // Bytes
    void roundTrip_data();
    void roundTrip();
    void timeRange_data();
    void timeRange();
    void timeRangeIsStoredAndShown();
    void load_data();
    void load();
    void loadTruncated();
    void loadCorrupted();

    // Header drop-down
    void popupChoice_data();
    void popupChoice();
    void popupPreChecks_data();
    void popupPreChecks();
    void popupInvalidRegexStaysOpen();
    void popupKeys_data();
    void popupKeys();
    void popupClickOnTextToggles();
    void popupSize();
    void popupBelow_data();
    void popupBelow();
    void popupManyValues();

    // Filter bar
    void boxHiddenWithoutFilter();
    void boxShowsState();
    void boxSignals();
    void boxElidesLongText();
};

void TestLogFilter::matches_data()
{
    QTest::addColumn<TFilters>("filters");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("expected");

    // A Values condition needs the whole cell text to equal one of the values, case included; a
    // missing cell or an empty one fails unless the empty string is itself a value.
    const TFilters exceptions = {Values(0, {u"EAbort"_s, u"EDatabaseError"_s})};
    QTest::newRow("values: a checked one") << exceptions << true << QStringList{u"EAbort"_s} << true;
    QTest::newRow("values: another checked one") << exceptions << true << QStringList{u"EDatabaseError"_s} << true;
    QTest::newRow("values: unchecked") << exceptions << true << QStringList{u"EConvertError"_s} << false;
    QTest::newRow("values: part of a value is not enough") << exceptions << true << QStringList{u"EAbortX"_s} << false;
    QTest::newRow("values: case matters") << exceptions << true << QStringList{u"eabort"_s} << false;
    QTest::newRow("values: no value") << exceptions << true << QStringList{} << false;
    QTest::newRow("values: empty text") << exceptions << true << QStringList{u""_s} << false;
    const TFilters cyrillic = {Values(0, {u"Ошибка связи"_s})};
    QTest::newRow("values: Cyrillic") << cyrillic << true << QStringList{u"Ошибка связи"_s} << true;
    QTest::newRow("values: Cyrillic case matters") << cyrillic << true << QStringList{u"ошибка связи"_s} << false;
    // An empty string among the values stands for blanks: a missing cell and an empty cell both
    // pass.
    const TFilters withBlanks = {Values(0, {u""_s, u"EAbort"_s})};
    QTest::newRow("values with blanks: no value") << withBlanks << true << QStringList{} << true;
    QTest::newRow("values with blanks: empty text") << withBlanks << true << QStringList{u""_s} << true;
    QTest::newRow("values with blanks: checked value") << withBlanks << true << QStringList{u"EAbort"_s} << true;
    QTest::newRow("values with blanks: unchecked value") << withBlanks << true << QStringList{u"X"_s} << false;
    // A Values condition with no values passes no record.
    QTest::newRow("values: none checked") << TFilters{Values(0, {})} << true << QStringList{u"X"_s} << false;

    QTest::newRow("blanks: no value") << TFilters{Blanks(0)} << true << QStringList{} << true;
    QTest::newRow("blanks: empty text") << TFilters{Blanks(0)} << true << QStringList{u""_s} << true;
    QTest::newRow("blanks: text") << TFilters{Blanks(0)} << true << QStringList{u"x"_s} << false;
    QTest::newRow("blanks: a space is text") << TFilters{Blanks(0)} << true << QStringList{u" "_s} << false;
    QTest::newRow("non-blanks: no value") << TFilters{NonBlanks(0)} << true << QStringList{} << false;
    QTest::newRow("non-blanks: empty text") << TFilters{NonBlanks(0)} << true << QStringList{u""_s} << false;
    QTest::newRow("non-blanks: text") << TFilters{NonBlanks(0)} << true << QStringList{u"x"_s} << true;

    // Contains matches a part of the text, ignores case for Cyrillic and Latin letters alike, and
    // takes the text literally, so "a.b" does not match "axb".
    const TFilters timeout = {Contains(0, u"таймаут"_s)};
    QTest::newRow("contains: inside") << timeout << true << QStringList{u"Истёк таймаут ожидания"_s} << true;
    QTest::newRow("contains: the whole text") << timeout << true << QStringList{u"таймаут"_s} << true;
    QTest::newRow("contains: Cyrillic in capitals") << timeout << true << QStringList{u"ИСТЁК ТАЙМАУТ"_s} << true;
    QTest::newRow("contains: Latin in other case")
        << TFilters{Contains(0, u"Timeout"_s)} << true << QStringList{u"connection TIMEOUT"_s} << true;
    QTest::newRow("contains: absent") << timeout << true << QStringList{u"Соединение закрыто"_s} << false;
    QTest::newRow("contains: no value") << timeout << true << QStringList{} << false;
    QTest::newRow("contains: dot is no wildcard")
        << TFilters{Contains(0, u"a.b"_s)} << true << QStringList{u"axb"_s} << false;
    QTest::newRow("contains: dot as such")
        << TFilters{Contains(0, u"a.b"_s)} << true << QStringList{u"1 a.b 2"_s} << true;

    // Regular expressions find a match anywhere and keep case unless the pattern asks otherwise;
    // \w covers Cyrillic letters; a missing cell is matched as empty text; an invalid pattern
    // fails every record, blank ones included.
    const TFilters exceptionName = {Regex(0, u"E[A-Z]\\w+Error"_s)};
    QTest::newRow("regex: found inside") << exceptionName << true << QStringList{u"raised EDatabaseError: x"_s} << true;
    QTest::newRow("regex: not found") << exceptionName << true << QStringList{u"raised EAbort"_s} << false;
    QTest::newRow("regex: case matters")
        << TFilters{Regex(0, u"eabort"_s)} << true << QStringList{u"EAbort"_s} << false;
    QTest::newRow("regex: case ignored on request")
        << TFilters{Regex(0, u"(?i)eabort"_s)} << true << QStringList{u"EAbort"_s} << true;
    QTest::newRow("regex: word characters include Cyrillic")
        << TFilters{Regex(0, u"^\\w+$"_s)} << true << QStringList{u"Таймаут"_s} << true;
    QTest::newRow("regex: no value reads as empty text")
        << TFilters{Regex(0, u"^$"_s)} << true << QStringList{} << true;
    QTest::newRow("regex: invalid passes nothing")
        << TFilters{Regex(0, u"(unclosed"_s)} << true << QStringList{u"(unclosed"_s} << false;
    QTest::newRow("regex: invalid passes no blank")
        << TFilters{Regex(0, u"["_s)} << true << QStringList{} << false;

    // Conditions on different columns must all hold; a missing cell on the Contains column fails
    // that condition.
    const TFilters both = {Values(0, {u"EAbort"_s}), Contains(1, u"тайм"_s)};
    QTest::newRow("and: both pass") << both << true << QStringList{u"EAbort"_s, u"таймаут"_s} << true;
    QTest::newRow("and: first fails") << both << true << QStringList{u"X"_s, u"таймаут"_s} << false;
    QTest::newRow("and: second fails") << both << true << QStringList{u"EAbort"_s, u"отказ"_s} << false;
    QTest::newRow("and: second has no value") << both << true << QStringList{u"EAbort"_s} << false;
    // Column 1 with "y" passes the regex "." but column 0 "X" fails Values, so the order in which
    // conditions were set does not change the result.
    QTest::newRow("and: regex before values fails on values")
        << TFilters{Regex(1, u"."_s), Values(0, {u"EAbort"_s})} << true << QStringList{u"X"_s, u"y"_s} << false;

    // Switched-off criteria pass every record, even under an invalid pattern, and criteria with no
    // conditions pass everything.
    QTest::newRow("switched off: a failing record passes") << exceptions << false << QStringList{u"X"_s} << true;
    QTest::newRow("switched off: invalid regex passes") << TFilters{Regex(0, u"("_s)} << false << QStringList{} << true;
    QTest::newRow("no conditions: everything passes") << TFilters{} << true << QStringList{} << true;
}

void TestLogFilter::matches()
{
    QFETCH(TFilters, filters);
    QFETCH(bool, active);
    QFETCH(QStringList, cells);
    QFETCH(bool, expected);

    QCOMPARE(Passes(Criteria(filters, active), cells), expected);
}

// "Show only matches": the find bar's search as one more condition, met
// when any searched column (or the whole line) holds a match.
void TestLogFilter::foundCondition_data()
{
    QTest::addColumn<bool>("inLine");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("info");
    QTest::addColumn<bool>("expected");
    QTest::newRow("in the message") << false << false << u"ошибка ЗАПРОСА"_s << u""_s << true;
    QTest::newRow("in the information") << false << false << u"нет"_s << u"запрос"_s << true;
    QTest::newRow("in neither") << false << false << u"нет"_s << u"нет"_s << false;
    QTest::newRow("case matched") << false << true << u"ЗАПРОС"_s << u""_s << false;
    QTest::newRow("in the whole line") << true << false << u"нет"_s << u"x"_s << true;
}

void TestLogFilter::foundCondition()
{
    QFETCH(bool, inLine);
    QFETCH(bool, matchCase);
    QFETCH(QString, message);
    QFETCH(QString, info);
    QFETCH(bool, expected);

    TZNFilterCriteria criteria;
    // The Exception column always answers "EAbort", so this condition always holds and the result
    // turns on the search alone.
    criteria.SetColumnFilter(Contains(ExceptionColumn, u"E"_s));
    // An empty column list searches the whole line, reached through the WholeLine column; the
    // inLine rows leave it empty.
    TZNFindQuery query{u"запрос"_s, false, matchCase, {}};
    if (!inLine)
        query.Columns = {MessageColumn, InfoColumn};
    criteria.SetFound(query);
    QVERIFY(!criteria.IsEmpty());
    const bool passes = criteria.Matches([&](int AColumn) -> std::pair<QString, bool> {
        switch (AColumn) {
        case MessageColumn:
            return {message, true};
        case InfoColumn:
            // An empty information text is reported as no value.
            return {info, !info.isEmpty()};
        case ExceptionColumn:
            return {u"EAbort"_s, true};
        case TZNFilterCriteria::WholeLine:
            // The whole line joins the cells with tabs and adds "Запрос", so the "in the whole
            // line" row passes through that word even though neither message nor information holds
            // a match.
            return {u"EAbort\t"_s + message + u"\tЗапрос"_s, true};
        }
        return {QString(), false};
    });
    QCOMPARE(passes, expected);
    // The callback names every column "c", yet the text carries "[Поиск]", so the search's caption
    // is not taken from the callback.
    QVERIFY(criteria.Text([](int) { return u"c"_s; }).contains(u"[Поиск] like '%запрос%'"_s));
    // Kept for the session only: what is saved has the column's condition alone.
    const std::optional<TZNFilterCriteria> loaded = TZNFilterCriteria::Load(criteria.Save());
    QVERIFY(loaded && !loaded->Found() && loaded->Columns().size() == 1);
    criteria.Clear();
    QVERIFY(criteria.IsEmpty() && !criteria.Found());
}

void TestLogFilter::columnsReplacedAndCleared()
{
    TZNFilterCriteria criteria;
    // New criteria have no conditions, are switched on, and answer nullptr for any column.
    QVERIFY(criteria.IsEmpty());
    QVERIFY(criteria.IsActive());
    QVERIFY(!criteria.ForColumn(3));

    criteria.SetColumnFilter(Values(3, {u"a"_s}));
    criteria.SetColumnFilter(Blanks(1));
    criteria.SetColumnFilter(Contains(3, u"b"_s));
    QVERIFY(!criteria.IsEmpty());
    // Contains(3) replaced Values(3) in its place, ahead of Blanks(1): two conditions, with column
    // 3 still first.
    QCOMPARE(criteria.Columns().size(), size_t(2));
    QCOMPARE(criteria.Columns()[0], Contains(3, u"b"_s));
    QCOMPARE(criteria.Columns()[1], Blanks(1));
    QVERIFY(criteria.ForColumn(3));
    QCOMPARE(*criteria.ForColumn(3), Contains(3, u"b"_s));
    // The replaced condition is the one that filters.
    QVERIFY(Passes(criteria, {QString(), QString(), QString(), u"abc"_s}));
    QVERIFY(!Passes(criteria, {QString(), QString(), QString(), u"a"_s}));

    criteria.ClearColumn(3);
    QCOMPARE(criteria.Columns().size(), size_t(1));
    QVERIFY(!criteria.ForColumn(3));
    QVERIFY(Passes(criteria, {QString(), QString(), QString(), u"a"_s}));
    // Column 1 holds "x", so Blanks(1) fails.
    QVERIFY(!Passes(criteria, {QString(), u"x"_s}));
    // Clearing a column with no condition leaves the others untouched.
    criteria.ClearColumn(7);
    QCOMPARE(criteria.Columns().size(), size_t(1));

    criteria.SetActive(false);
    // After Clear the criteria are empty again, and with no conditions any record passes.
    criteria.Clear();
    QVERIFY(criteria.IsEmpty());
    QVERIFY(Passes(criteria, {QString(), u"x"_s}));
}

void TestLogFilter::text_data()
{
    QTest::addColumn<TFilters>("filters");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no conditions") << TFilters{} << true << QString();
    // Each condition reads as its column's caption in brackets. Several values give "in (...)", a
    // single value gives "=", and conditions are joined with "and" in the order they were set.
    QTest::newRow("values") << TFilters{Values(1, {u"EAbort"_s, u"EDatabaseError"_s})} << true
                            << u"[Исключение] in ('EAbort', 'EDatabaseError')"_s;
    QTest::newRow("one value") << TFilters{Values(1, {u"EAbort"_s})} << true << u"[Исключение] = 'EAbort'"_s;
    QTest::newRow("values and contains")
        << TFilters{Values(1, {u"EAbort"_s, u"EDatabaseError"_s}), Contains(2, u"таймаут"_s)} << true
        << u"[Исключение] in ('EAbort', 'EDatabaseError') and [Сообщение] like '%таймаут%'"_s;
    QTest::newRow("blanks") << TFilters{Blanks(3)} << true << u"[Информация] is blank"_s;
    QTest::newRow("non-blanks") << TFilters{NonBlanks(3)} << true << u"[Информация] is not blank"_s;
    QTest::newRow("regex") << TFilters{Regex(2, u"x.*y"_s)} << true << u"[Сообщение] matches 'x.*y'"_s;
    // The empty value is dropped from the list and written as a separate "is blank" clause, placed
    // last whatever its position, with the pair in parentheses. With the empty value alone, only
    // the blank clause is left.
    QTest::newRow("values with blanks") << TFilters{Values(1, {u""_s, u"EAbort"_s, u"EInOutError"_s})} << true
                                        << u"([Исключение] in ('EAbort', 'EInOutError') or [Исключение] is blank)"_s;
    QTest::newRow("one value with blanks") << TFilters{Values(1, {u"EAbort"_s, u""_s})} << true
                                           << u"([Исключение] = 'EAbort' or [Исключение] is blank)"_s;
    QTest::newRow("only the empty value") << TFilters{Values(1, {u""_s})} << true << u"[Исключение] is blank"_s;
    // Single quotes inside values, contains text and patterns are doubled, so "it's" reads 'it''s'
    // and a lone quote reads ''''.
    QTest::newRow("quotes doubled in values") << TFilters{Values(2, {u"it's"_s, u"'"_s})} << true
                                              << u"[Сообщение] in ('it''s', '''')"_s;
    QTest::newRow("quotes doubled in contains") << TFilters{Contains(2, u"don't"_s)} << true
                                                << u"[Сообщение] like '%don''t%'"_s;
    QTest::newRow("quotes doubled in regex") << TFilters{Regex(2, u"'a'"_s)} << true
                                             << u"[Сообщение] matches '''a'''"_s;
    QTest::newRow("in the order set, three")
        << TFilters{NonBlanks(3), Regex(2, u"^a"_s), Values(1, {u"E"_s})} << true
        << u"[Информация] is not blank and [Сообщение] matches '^a' and [Исключение] = 'E'"_s;
    // Whether the criteria are switched on does not show in the text.
    QTest::newRow("switched off reads the same") << TFilters{Blanks(3)} << false << u"[Информация] is blank"_s;
}

void TestLogFilter::text()
{
    QFETCH(TFilters, filters);
    QFETCH(bool, active);
    QFETCH(QString, expected);

    QCOMPARE(Criteria(filters, active).Text(CaptionOf), expected);
}

void TestLogFilter::roundTrip_data()
{
    QTest::addColumn<TFilters>("filters");
    QTest::addColumn<bool>("active");

    // Two thousand values exercise a long list in the stored bytes.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many.append(u"Значение %1"_s.arg(i));

    QTest::newRow("empty") << TFilters{} << true;
    QTest::newRow("empty, switched off") << TFilters{} << false;
    QTest::newRow("values, Cyrillic and blanks") << TFilters{Values(1, {u""_s, u"Ошибка"_s, u"EAbort"_s})} << true;
    // Column 17 has no caption, which shows that saving does not depend on the captions.
    QTest::newRow("every kind, switched off")
        << TFilters{Values(1, {u"a"_s}), Blanks(2), NonBlanks(3), Contains(4, u"тайм"_s), Regex(17, u"x.*y"_s)}
        << false;
    // An invalid pattern is stored as written, so it survives saving and loading.
    QTest::newRow("invalid regex kept") << TFilters{Regex(5, u"(unclosed"_s)} << true;
    QTest::newRow("quotes, tabs and line breaks") << TFilters{Contains(0, u"a'b\tc\r\nd"_s)} << true;
    QTest::newRow("two thousand values") << TFilters{Values(2, many)} << true;
}

void TestLogFilter::roundTrip()
{
    QFETCH(TFilters, filters);
    QFETCH(bool, active);

    const TZNFilterCriteria criteria = Criteria(filters, active);
    const std::optional<TZNFilterCriteria> loaded = TZNFilterCriteria::Load(criteria.Save());
    QVERIFY(loaded);
    QCOMPARE(loaded->IsActive(), active);
    // Equality alone could hide a field it does not compare, so the text and filtering on sample
    // records are checked too.
    QVERIFY(*loaded == criteria);
    QCOMPARE(loaded->Text(CaptionOf), criteria.Text(CaptionOf));
    // Loaded criteria filter, not only compare equal.
    const QList<QStringList> records = {{}, {u"a"_s, u"a"_s, u"x1y"_s, u""_s, u"тайм"_s}, {u"x"_s, u"Ошибка"_s}};
    for (const QStringList &record : records)
        QCOMPARE(Passes(*loaded, record), Passes(criteria, record));
}

void TestLogFilter::timeRange_data()
{
    // Columns: 0 the date, 1 the time, 2 the exception. The range is
    // 05.03.2016 10:40:00 up to 10:45:00.
    QTest::addColumn<TFilters>("filters");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("expected");
    // The range runs from its start up to its end, end excluded: 10:40:00.000 passes and
    // 10:45:00.000 does not.
    const QString day = u"05.03.2016"_s;
    QTest::newRow("inside") << TFilters{} << QStringList{day, u"10:42:00.500"_s} << true;
    QTest::newRow("at its start") << TFilters{} << QStringList{day, u"10:40:00.000"_s} << true;
    QTest::newRow("at its end: outside") << TFilters{} << QStringList{day, u"10:45:00.000"_s} << false;
    QTest::newRow("another day") << TFilters{} << QStringList{u"06.03.2016"_s, u"10:42:00"_s} << false;
    // A time without seconds cannot be read, and such a record fails; so does a record whose date
    // is missing.
    QTest::newRow("time unreadable") << TFilters{} << QStringList{day, u"10:42"_s} << false;
    QTest::newRow("no date") << TFilters{} << QStringList{QString(), u"10:42:00"_s} << false;
    const TFilters abort = {Values(2, {u"EAbort"_s})};
    QTest::newRow("and a column's condition, both met") << abort << QStringList{day, u"10:42:00"_s, u"EAbort"_s} << true;
    QTest::newRow("and a column's condition, not met") << abort << QStringList{day, u"10:42:00"_s, u"EOther"_s} << false;
    QTest::newRow("a column's condition met, outside") << abort << QStringList{day, u"10:46:00"_s, u"EAbort"_s} << false;
}

void TestLogFilter::timeRange()
{
    QFETCH(TFilters, filters);
    QFETCH(QStringList, cells);
    QFETCH(bool, expected);
    TZNFilterCriteria criteria = Criteria(filters);
    // The range's last two fields name the date and the time columns, here 0 and 1 to fit the
    // cells above.
    criteria.SetTimeRange({*TZNTimeline::MomentOfText(u"05.03.2016 10:40"_s), *TZNTimeline::MomentOfText(u"05.03.2016 10:45"_s), 0, 1});
    const auto textOf = [&](int AColumn) {
        // A null QString counts as no value, which is what the "no date" row uses.
        return std::pair(cells.value(AColumn), AColumn < cells.size() && !cells.at(AColumn).isNull());
    };
    QCOMPARE(criteria.Matches(textOf), expected);
    // Switched off, it lets everything through.
    criteria.SetActive(false);
    QVERIFY(criteria.Matches(textOf));
}

void TestLogFilter::timeRangeIsStoredAndShown()
{
    TZNFilterCriteria criteria = Criteria({Values(1, {u"EAbort"_s})});
    // Saved before any range is set, to compare both the bytes and the loaded criteria later.
    const QByteArray withoutRange = criteria.Save();
    // MomentOfText reads both this ISO form and the dotted day form used further on, and accepts a
    // one-digit hour such as "0:10".
    criteria.SetTimeRange({*TZNTimeline::MomentOfText(u"2016-03-05T10:40:00"_s),
                           *TZNTimeline::MomentOfText(u"2016-03-05T10:45:00"_s), DateColumn, TimeColumn});
    // Within one day the range shows times only, after the column conditions, joined with "and".
    QCOMPARE(criteria.Text(CaptionOf), u"[Исключение] = 'EAbort' and Время в диапазоне 10:40:00 – 10:45:00"_s);
    const std::optional<TZNFilterCriteria> loaded = TZNFilterCriteria::Load(criteria.Save());
    QVERIFY(loaded);
    QVERIFY(*loaded == criteria);
    // Equality takes the range into account: the same column condition without a range compares
    // unequal.
    QVERIFY(!(*loaded == *TZNFilterCriteria::Load(withoutRange)));
    // A range on other columns than the date and the time is no stored one.
    QByteArray foreign = criteria.Save();
    // Overwriting the final saved byte with 100 must make Load refuse the bytes.
    foreign[foreign.size() - 1] = char(100);
    QVERIFY(!TZNFilterCriteria::Load(foreign));
    // Without a range the criteria are stored as before, for earlier versions.
    QCOMPARE(QByteArrayView(withoutRange).sliced(4, 2), QByteArrayView("\x00\x01", 2));

    // Across midnight both days are named.
    criteria.SetTimeRange({*TZNTimeline::MomentOfText(u"05.03.2016 23:50"_s),
                           *TZNTimeline::MomentOfText(u"06.03.2016 0:10"_s), DateColumn, TimeColumn});
    QCOMPARE(criteria.Text(CaptionOf),
             u"[Исключение] = 'EAbort' and Время в диапазоне 05.03.2016 23:50:00 – 06.03.2016 00:10:00"_s);
    // Clearing the filter clears the range too.
    criteria.Clear();
    // Clear removes the range along with the column conditions.
    QVERIFY(criteria.IsEmpty());
    QVERIFY(!criteria.TimeRange());
}

void TestLogFilter::load_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");

    const TStoredFilter blanks{2, quint8(TKind::Blanks), 0, {}, {}};
    // Both conditions here are correct; each broken case below changes one field or one count.
    const TStoredFilter values{1, quint8(TKind::Values), 2, {u"a"_s, u"б"_s}, {}};

    // Written by hand the same way as the broken ones below, so those fail
    // for the reason they are named after.
    QTest::newRow("well formed") << Stored(Magic, 1, 1, 2, {blanks, values}) << true;
    QTest::newRow("empty array") << QByteArray() << false;
    QTest::newRow("text") << "hello, world"_ba << false;
    // The noise bytes come from a fixed seed, so every run feeds Load the same 4096 bytes.
    QByteArray noise(4096, Qt::Uninitialized);
    QRandomGenerator random(20240607);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    QTest::newRow("noise") << noise << false;
    QTest::newRow("wrong magic") << Stored(Magic ^ 1, 1, 1, 1, {blanks}) << false;
    QTest::newRow("older version") << Stored(Magic, 0, 1, 1, {blanks}) << false;
    QTest::newRow("newer version") << Stored(Magic, 2, 1, 1, {blanks}) << false;
    QTest::newRow("active flag neither 0 nor 1") << Stored(Magic, 1, 7, 1, {blanks}) << false;
    // Kind 5 lies past the last of the five kinds.
    QTest::newRow("unknown kind") << Stored(Magic, 1, 1, 1, {{2, 5, 0, {}, {}}}) << false;
    QTest::newRow("negative column") << Stored(Magic, 1, 1, 1, {{-1, quint8(TKind::Blanks), 0, {}, {}}}) << false;
    QTest::newRow("same column twice") << Stored(Magic, 1, 1, 2, {blanks, blanks}) << false;
    QTest::newRow("more conditions than stored") << Stored(Magic, 1, 1, 3, {blanks, values}) << false;
    // The count claims far more conditions than the bytes hold; Load must answer nullopt for it,
    // as for the huge value count below.
    QTest::newRow("huge condition count") << Stored(Magic, 1, 1, 0xFFFFFFFF, {blanks}) << false;
    QTest::newRow("huge value count") << Stored(Magic, 1, 1, 1, {{1, 0, 0xFFFFFFF0, {u"a"_s}, {}}}) << false;
    // One byte past a complete record is enough to refuse it, so Load must use up the input
    // exactly.
    QTest::newRow("trailing bytes") << Stored(Magic, 1, 1, 1, {blanks}) + "x"_ba << false;
    // The count says one condition while two are written, which leaves the second as unread bytes.
    QTest::newRow("fewer conditions than stored") << Stored(Magic, 1, 1, 1, {blanks, values}) << false;
}

void TestLogFilter::load()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);

    const std::optional<TZNFilterCriteria> loaded = TZNFilterCriteria::Load(data);
    QCOMPARE(loaded.has_value(), valid);
    if (valid)
        QVERIFY(*loaded == Criteria({Blanks(2), Values(1, {u"a"_s, u"б"_s})}));
}

void TestLogFilter::loadTruncated()
{
    // Inactive criteria with a blank value, Cyrillic text and a pattern put every field type in
    // the bytes.
    const QByteArray data =
        Criteria({Values(1, {u"EAbort"_s, u""_s}), Contains(2, u"тайм"_s), Regex(3, u"x"_s)}, false).Save();
    QVERIFY(TZNFilterCriteria::Load(data));
    // Every proper prefix, from zero bytes up to one byte short, must be refused.
    for (qsizetype size = 0; size < data.size(); ++size)
        QVERIFY2(!TZNFilterCriteria::Load(data.left(size)), qPrintable(u"%1 bytes"_s.arg(size)));
}

// Any byte spoilt: loads or not, but never crashes.
void TestLogFilter::loadCorrupted()
{
    const QByteArray data = Criteria({Values(1, {u"EAbort"_s, u"Ошибка"_s}), Blanks(4), Regex(3, u"x"_s)}).Save();
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Each byte is damaged three ways: all bits flipped, the top bit flipped and the low bit
        // flipped.
        for (const char mask : {char(0xFF), char(0x80), char(0x01)}) {
            QByteArray spoilt = data;
            spoilt[i] = char(spoilt[i] ^ mask);
            const std::optional<TZNFilterCriteria> loaded = TZNFilterCriteria::Load(spoilt);
            // Criteria that do load are turned into text, so the loaded fields are read and not
            // only built.
            if (loaded)
                loaded->Text(CaptionOf);
        }
    }
}

void TestLogFilter::popupChoice_data()
{
    // Entries in uncheck are applied first, then those in check; mode is the combo box index;
    // filtered says whether a filter is expected at all.
    QTest::addColumn<QStringList>("uncheck");
    QTest::addColumn<QStringList>("check");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<TZNColumnFilter>("expected");

    const int contains = TZNFilterPopup::ContainsMode;
    const int regex = TZNFilterPopup::RegularExpressionMode;
    const QString all = u"(Все)"_s;
    const QString blanks = u"(Пустые)"_s;
    const QString nonBlanks = u"(Непустые)"_s;

    // With every entry checked, or none at all, the popup chooses no filter. Unchecking "(Все)"
    // unchecks every row, so the check list then builds the choice from scratch.
    QTest::newRow("everything checked: no filter")
        << QStringList{} << QStringList{} << QString() << contains << false << TZNColumnFilter{};
    QTest::newRow("nothing checked: no filter")
        << QStringList{all} << QStringList{} << QString() << contains << false << TZNColumnFilter{};
    QTest::newRow("only blanks") << QStringList{all} << QStringList{blanks} << QString() << contains << true
                                 << Blanks(7);
    QTest::newRow("only non-blanks") << QStringList{all} << QStringList{nonBlanks} << QString() << contains << true
                                     << NonBlanks(7);
    // Leaving only blanks unchecked is read as non-blanks, and leaving only non-blanks unchecked
    // as blanks.
    QTest::newRow("blanks unchecked: non-blanks")
        << QStringList{blanks} << QStringList{} << QString() << contains << true << NonBlanks(7);
    QTest::newRow("non-blanks unchecked: blanks")
        << QStringList{nonBlanks} << QStringList{} << QString() << contains << true << Blanks(7);
    // Values come out in list order, not the order they were checked: EAbort before Таймаут.
    QTest::newRow("some values") << QStringList{all} << QStringList{u"Таймаут"_s, u"EAbort"_s} << QString()
                                 << contains << true << Values(7, {u"EAbort"_s, u"Таймаут"_s});
    QTest::newRow("values and blanks") << QStringList{all} << QStringList{blanks, u"EAbort"_s} << QString()
                                       << contains << true << Values(7, {u""_s, u"EAbort"_s});
    // Blanks stay checked here, so the empty value leads the remaining values.
    QTest::newRow("one value unchecked") << QStringList{u"EDatabaseError"_s} << QStringList{} << QString()
                                         << contains << true << Values(7, {u""_s, u"EAbort"_s, u"Таймаут"_s});
    // Checking "(Все)" when some rows are unchecked checks every row again, which means no filter.
    QTest::newRow("all from partly checked checks everything")
        << QStringList{u"EAbort"_s, blanks} << QStringList{all} << QString() << contains << false
        << TZNColumnFilter{};
    // Checking "(Непустые)" checks every value while blanks stay unchecked, giving NonBlanks.
    QTest::newRow("non-blanks from partly checked checks the values")
        << QStringList{blanks, u"EAbort"_s} << QStringList{nonBlanks} << QString() << contains << true
        << NonBlanks(7);
    QTest::newRow("every value checked one by one with blanks: no filter")
        << QStringList{all} << QStringList{u"EAbort"_s, u"EDatabaseError"_s, u"Таймаут"_s, blanks} << QString()
        << contains << false << TZNColumnFilter{};
    // Any text in the edit wins over the check list; in Contains mode the text is kept as it is,
    // brackets included.
    QTest::newRow("contains wins over the list")
        << QStringList{all} << QStringList{u"EAbort"_s} << u"тайм"_s << contains << true
        << Contains(7, u"тайм"_s);
    QTest::newRow("contains takes regex characters as such")
        << QStringList{} << QStringList{} << u"a(b"_s << contains << true << Contains(7, u"a(b"_s);
    QTest::newRow("regex") << QStringList{} << QStringList{} << u"^E.*r$"_s << regex << true
                           << Regex(7, u"^E.*r$"_s);
    // In regex mode with no text, the check list decides.
    QTest::newRow("regex mode without text: the list")
        << QStringList{all} << QStringList{blanks} << QString() << regex << true << Blanks(7);
}

void TestLogFilter::popupChoice()
{
    QFETCH(QStringList, uncheck);
    QFETCH(QStringList, check);
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(bool, filtered);
    QFETCH(TZNColumnFilter, expected);

    const auto popup = Popup(7, PopupValues, nullptr);
    TChosen chosen;
    chosen.Watch(popup.get());
    for (const QString &entry : uncheck)
        SetChecked(popup->ValueModel(), entry, false);
    for (const QString &entry : check)
        SetChecked(popup->ValueModel(), entry, true);
    // findChild returns the first combo box and line edit found under the popup.
    popup->findChild<QComboBox *>()->setCurrentIndex(mode);
    popup->findChild<QLineEdit *>()->setText(text);
    popup->findChild<QPushButton *>(u"FilterOk"_s)->click();

    // One press of OK emits once, always for the popup's own column 7.
    QCOMPARE(chosen.Calls.size(), size_t(1));
    QCOMPARE(chosen.Calls[0].first, 7);
    const std::optional<TZNColumnFilter> &filter = chosen.Calls[0].second;
    QCOMPARE(filter.has_value(), filtered);
    if (!filtered)
        return;
    QCOMPARE(*filter, expected);

    // Opened again on what it chose, it offers the same.
    const auto again = Popup(7, PopupValues, &*filter);
    TChosen chosenAgain;
    chosenAgain.Watch(again.get());
    again->Accept();
    QCOMPARE(chosenAgain.Calls.size(), size_t(1));
    QVERIFY(chosenAgain.Calls[0].second);
    QCOMPARE(*chosenAgain.Calls[0].second, expected);
}

void TestLogFilter::popupPreChecks_data()
{
    QTest::addColumn<bool>("hasCurrent");
    QTest::addColumn<TZNColumnFilter>("current");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");

    const int contains = TZNFilterPopup::ContainsMode;
    const int regex = TZNFilterPopup::RegularExpressionMode;
    // (Все), (Пустые), (Непустые), EAbort, EDatabaseError, Таймаут
    QTest::newRow("no filter: everything") << false << TZNColumnFilter{} << QList<int>{C, C, C, C, C, C}
                                           << QString() << contains;
    // Values pre-check exactly those values and leave "(Все)" and "(Непустые)" partly checked;
    // values absent from the list check nothing at all.
    QTest::newRow("values") << true << Values(0, {u"EAbort"_s, u"Таймаут"_s}) << QList<int>{P, U, P, C, U, C}
                            << QString() << contains;
    QTest::newRow("values with blanks") << true << Values(0, {u""_s, u"EDatabaseError"_s})
                                        << QList<int>{P, C, P, U, C, U} << QString() << contains;
    QTest::newRow("values gone from the list") << true << Values(0, {u"EGone"_s})
                                               << QList<int>{U, U, U, U, U, U} << QString() << contains;
    // Blanks check "(Пустые)" only. Non-blanks check "(Непустые)" and every value. Contains and
    // regex keep the list fully checked and restore text and mode.
    QTest::newRow("blanks") << true << Blanks(0) << QList<int>{P, C, U, U, U, U} << QString() << contains;
    QTest::newRow("non-blanks") << true << NonBlanks(0) << QList<int>{P, U, C, C, C, C} << QString() << contains;
    QTest::newRow("contains") << true << Contains(0, u"тайм"_s) << QList<int>{C, C, C, C, C, C} << u"тайм"_s
                              << contains;
    QTest::newRow("regex") << true << Regex(0, u"^E"_s) << QList<int>{C, C, C, C, C, C} << u"^E"_s << regex;
}

void TestLogFilter::popupPreChecks()
{
    QFETCH(bool, hasCurrent);
    QFETCH(TZNColumnFilter, current);
    QFETCH(QList<int>, states);
    QFETCH(QString, text);
    QFETCH(int, mode);

    const auto popup = Popup(0, PopupValues, hasCurrent ? &current : nullptr);
    QCOMPARE(CheckStates(popup->ValueModel()), states);
    QCOMPARE(popup->findChild<QLineEdit *>()->text(), text);
    QCOMPARE(popup->findChild<QComboBox *>()->currentIndex(), mode);
}

void TestLogFilter::popupInvalidRegexStaysOpen()
{
    const auto popup = Popup(2, PopupValues, nullptr);
    TChosen chosen;
    chosen.Watch(popup.get());
    // PopupBelow shows the popup, so isVisible below tells whether Accept closed it.
    popup->PopupBelow(QRect(10, 10, 100, 20));
    auto *edit = popup->findChild<QLineEdit *>();
    popup->findChild<QComboBox *>()->setCurrentIndex(TZNFilterPopup::RegularExpressionMode);
    edit->setText(u"(unclosed"_s);

    // An invalid pattern blocks Accept: nothing is emitted, the popup stays open, and the edit
    // gets a tooltip and a style sheet.
    popup->Accept();
    QVERIFY(chosen.Calls.empty());
    QVERIFY(popup->isVisible());
    QVERIFY(!edit->toolTip().isEmpty());
    QVERIFY(!edit->styleSheet().isEmpty());

    // Valid text clears both marks as soon as it is typed, before the next Accept.
    edit->setText(u"(closed)"_s);
    QVERIFY(edit->toolTip().isEmpty());
    QVERIFY(edit->styleSheet().isEmpty());
    popup->Accept();
    QCOMPARE(chosen.Calls.size(), size_t(1));
    QCOMPARE(*chosen.Calls[0].second, Regex(2, u"(closed)"_s));
    QVERIFY(!popup->isVisible());
}

void TestLogFilter::popupKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("emitted");

    QTest::newRow("Esc in the text") << u"FilterText"_s << int(Qt::Key_Escape) << false;
    QTest::newRow("Esc in the list") << u"FilterValues"_s << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter in the text") << u"FilterText"_s << int(Qt::Key_Return) << true;
    QTest::newRow("Enter in the list") << u"FilterValues"_s << int(Qt::Key_Enter) << true;
    QTest::newRow("Enter on OK") << u"FilterOk"_s << int(Qt::Key_Return) << true;
    QTest::newRow("Enter on Cancel") << u"FilterCancel"_s << int(Qt::Key_Return) << false;
}

void TestLogFilter::popupKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, emitted);

    // Created with new so delete-on-close stays on; the QPointer turns null once the popup is
    // deleted.
    auto *popup = new TZNFilterPopup(1, PopupValues, nullptr);
    const QPointer<TZNFilterPopup> guard(popup);
    TChosen chosen;
    chosen.Watch(popup);
    popup->PopupBelow(QRect(10, 10, 100, 20));
    // Unchecking EAbort makes any emitted filter differ from "no filter".
    SetChecked(popup->ValueModel(), u"EAbort"_s, false);
    auto *target = popup->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));

    // Escape, and Enter on Cancel, close the popup without emitting. Enter in the text, in the
    // list or on OK accepts, and the popup hides in both cases.
    QCOMPARE(chosen.Calls.size(), size_t(emitted ? 1 : 0));
    if (emitted)
        QCOMPARE(*chosen.Calls[0].second, Values(1, {u""_s, u"EDatabaseError"_s, u"Таймаут"_s}));
    QVERIFY(guard);
    QVERIFY(!popup->isVisible());
    // Closed, it goes away on its own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
}

void TestLogFilter::popupClickOnTextToggles()
{
    const auto popup = Popup(0, PopupValues, nullptr);
    popup->PopupBelow(QRect(10, 10, 100, 20));
    auto *view = popup->findChild<QListView *>();
    const QModelIndex index = view->model()->index(RowOf(view->model(), u"Таймаут"_s), 0);
    const QRect rect = view->visualRect(index);
    // Five pixels in from the row's right end, on the item's text and not on its check indicator.
    const QPoint onText(rect.right() - 5, rect.center().y());

    // Each click on the text flips the check: from checked to unchecked, then back.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(index.data(Qt::CheckStateRole).toInt(), U);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(index.data(Qt::CheckStateRole).toInt(), C);
}

void TestLogFilter::popupSize()
{
    const auto popup = Popup(0, PopupValues, nullptr);
    popup->PopupBelow(QRect(10, 10, 100, 20));
    // The width is fixed at 300 and a later resize does not change it; the height is only checked
    // to lie between 250 and 350.
    QCOMPARE(popup->width(), 300);
    QVERIFY2(popup->height() >= 250 && popup->height() <= 350, qPrintable(QString::number(popup->height())));
    popup->resize(500, 300);
    QCOMPARE(popup->width(), 300);
}

void TestLogFilter::popupBelow_data()
{
    QTest::addColumn<QRect>("header");
    QTest::addColumn<bool>("below");

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize header(120, 22);
    // Header rectangles are placed against the primary screen's available area: near the top-left,
    // at the right edge, hanging off the left edge, and near the bottom, where the popup must open
    // above.
    QTest::newRow("room below") << QRect(screen.topLeft() + QPoint(50, 40), header) << true;
    QTest::newRow("at the right edge") << QRect(QPoint(screen.right() - 60, screen.top() + 40), header) << true;
    QTest::newRow("partly off the left edge") << QRect(QPoint(screen.left() - 60, screen.top() + 40), header) << true;
    QTest::newRow("at the bottom edge") << QRect(QPoint(screen.left() + 50, screen.bottom() - 40), header) << false;
    QTest::newRow("in the bottom right corner") << QRect(screen.bottomRight() - QPoint(60, 40), header) << false;
}

void TestLogFilter::popupBelow()
{
    QFETCH(QRect, header);
    QFETCH(bool, below);

    const auto popup = Popup(0, PopupValues, nullptr);
    popup->PopupBelow(header);
    QVERIFY(popup->isVisible());
    const QRect geometry = popup->frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The whole frame must stay inside the available screen area, whatever the header's position.
    QVERIFY2(screen.contains(geometry), qPrintable(u"%1,%2 %3x%4"_s.arg(geometry.x()).arg(geometry.y())
                                                      .arg(geometry.width()).arg(geometry.height())));
    if (below)
        QCOMPARE(geometry.top(), header.bottom() + 1);
    else
        QVERIFY(geometry.bottom() < header.top());
    // The popup must overlap the header horizontally, even when it is pushed back inside the
    // screen.
    QVERIFY(geometry.right() >= header.left() && geometry.left() <= header.right());
}

void TestLogFilter::popupManyValues()
{
    QStringList values;
    // Zero-padding to five digits gives names from "Значение 00000" to "Значение 49999".
    for (int i = 0; i < 50000; ++i)
        values.append(u"Значение %1"_s.arg(i, 5, 10, QLatin1Char('0')));
    const TZNColumnFilter current = Values(4, {u"Значение 49999"_s});
    const auto popup = Popup(4, values, &current);
    popup->PopupBelow(QRect(10, 10, 100, 20));
    QAbstractItemModel *model = popup->ValueModel();
    // Three fixed rows plus 50000 values; the last row, index 50002, holds the one current value
    // and is checked, while the first value at index 3 is not.
    QCOMPARE(model->rowCount(), 50003);
    QCOMPARE(model->index(50002, 0).data(Qt::CheckStateRole).toInt(), C);
    QCOMPARE(model->index(3, 0).data(Qt::CheckStateRole).toInt(), U);

    TChosen chosen;
    chosen.Watch(popup.get());
    SetChecked(model, u"(Все)"_s, true);
    SetChecked(model, u"Значение 12345"_s, false);
    popup->Accept();
    QCOMPARE(chosen.Calls.size(), size_t(1));
    QVERIFY(chosen.Calls[0].second);
    // After "(Все)" every row is checked, and one value is then unchecked, which leaves 49999
    // values plus the empty string for blanks: 50000 entries.
    QCOMPARE(chosen.Calls[0].second->Values.size(), 50000);
    QVERIFY(!chosen.Calls[0].second->Values.contains(u"Значение 12345"_s));
}

void TestLogFilter::boxHiddenWithoutFilter()
{
    TZNFilterBox box;
    QVERIFY(box.isHidden());
    // The bar shows only while its text is non-empty; an empty text hides it again.
    box.SetFilter(u"[Информация] is blank"_s, true);
    QVERIFY(!box.isHidden());
    box.SetFilter(QString(), true);
    QVERIFY(box.isHidden());
}

void TestLogFilter::boxShowsState()
{
    TZNFilterBox box;
    const QString text = u"[Сообщение] like '%таймаут%'"_s;
    // The check box follows the active flag, and the label's tooltip carries the full text.
    box.SetFilter(text, false);
    QCOMPARE(box.Text(), text);
    QVERIFY(!box.IsActive());
    QVERIFY(!box.findChild<QCheckBox *>()->isChecked());
    QCOMPARE(box.findChild<QLabel *>()->toolTip(), text);
    box.SetFilter(text, true);
    QVERIFY(box.findChild<QCheckBox *>()->isChecked());
}

void TestLogFilter::boxSignals()
{
    TZNFilterBox box;
    QSignalSpy toggled(&box, &TZNFilterBox::ActiveToggled);
    QSignalSpy cleared(&box, &TZNFilterBox::ClearRequested);
    // SetFilter never emits ActiveToggled, even when the active flag changes; only a click on the
    // check box does.
    box.SetFilter(u"[Информация] is blank"_s, true);
    box.SetFilter(u"[Информация] is blank"_s, false);
    box.SetFilter(u"[Информация] is blank"_s, true);
    QCOMPARE(toggled.count(), 0);
    // Shown so that the mouse clicks below reach the check box.
    box.show();

    auto *check = box.findChild<QCheckBox *>();
    // Each click emits the new state: false first, since the filter is on, then true.
    QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
    QCOMPARE(toggled.count(), 2);
    QCOMPARE(toggled.at(1).at(0).toBool(), true);

    auto *clear = box.findChild<QToolButton *>();
    QCOMPARE(clear->text(), u"Очистить фильтр"_s);
    // The clear button emits ClearRequested and leaves ActiveToggled alone.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(toggled.count(), 2);
}

void TestLogFilter::boxElidesLongText()
{
    TZNFilterBox box;
    QString text = u"[Сообщение] in ("_s;
    // A hundred values make the text far wider than 400 pixels.
    for (int i = 0; i < 100; ++i)
        text += u"'Значение %1', "_s.arg(i);
    text += u"'Последнее')"_s;
    box.SetFilter(text, true);
    box.resize(400, box.sizeHint().height());
    box.show();
    // Waiting for exposure lets the width take effect before the label's text is read.
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const QLabel *label = box.findChild<QLabel *>();
    const QString shown = label->text();
    // The label shows a shortened text that keeps its start and its end, while the tooltip and
    // Text keep it whole and the box stays no wider than 400.
    QVERIFY(shown.size() < text.size());
    QVERIFY2(shown.startsWith(u"[Сообщение] in ("_s) && shown.endsWith(u"'Последнее')"_s), qPrintable(shown));
    QCOMPARE(label->toolTip(), text);
    QCOMPARE(box.Text(), text);
    QVERIFY(box.width() <= 400);
}

QTEST_MAIN(TestLogFilter)
#include "tst_ZNLogFilter.moc"
