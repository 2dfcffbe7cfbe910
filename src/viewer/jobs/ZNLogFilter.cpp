/*
 * Implements the record table's filter criteria. Column conditions sit in FColumns, each with a
 * parallel FCompiled entry prepared when it is set, and FOrder lists them with the checks that
 * need no text search first. An optional find-bar search and an optional time range sit beside
 * them. Matches walks FOrder, then the range, then the search, and stops at the first failure.
 * Text renders everything as an SQL-like line, and Save and Load carry all but the search through
 * QDataStream. Changes to conditions must go through SetColumnFilter or ClearColumn, which keep
 * the three vectors in step.
 */
#include "jobs/ZNLogFilter.h"

#include "ZNTimeline.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Save writes this first, and Load refuses any data that does not begin with it.
constexpr quint32 StreamMagic = 0x5A4E4643; // "ZNFC"
// 1: the column conditions; 2: then the time range. Criteria without a time
// range are written as 1, which earlier versions read.
constexpr quint16 StreamVersion = 1;
// Save uses this version only when a time range is set, so criteria without one keep the older
// layout.
constexpr quint16 StreamVersionWithTimeRange = 2;
// A fixed stream format makes the bytes read back the same whatever Qt version the program runs
// on.
constexpr QDataStream::Version StreamFormat = QDataStream::Qt_6_4;

using TKind = TZNColumnFilter::TKind;

bool IsKnownKind(quint8 AKind)
{
    // With Values at 0 and RegularExpression last (4), this rejects any kind byte outside the enum
    // before Load casts it.
    return AKind <= quint8(TKind::RegularExpression);
}

// Literal text in quotes, a quote inside doubled.
QString Quoted(const QString &AText)
{
    QString text = AText;
    // For example, O'Brien becomes 'O''Brien'.
    text.replace(u'\'', u"''"_s);
    return u'\'' + text + u'\'';
}

QString ColumnText(const TZNColumnFilter &AFilter, const QString &ACaption)
{
    const QString column = u'[' + ACaption + u']';
    // Values drops out of the switch to the list handling below; every other kind returns here.
    switch (AFilter.Kind) {
    case TKind::Blanks:
        return column + u" is blank"_s;
    case TKind::NonBlanks:
        return column + u" is not blank"_s;
    case TKind::Contains:
        return column + u" like "_s + Quoted(u'%' + AFilter.Text + u'%');
    case TKind::RegularExpression:
        return column + u" matches "_s + Quoted(AFilter.Text);
    case TKind::Values:
        break;
    }
    QStringList values;
    bool blanks = false;
    for (const QString &value : AFilter.Values) {
        // An empty value stands for blanks and is left out of the list: Values {"", "A"} give
        // "([C] = 'A' or [C] is blank)".
        if (value.isEmpty())
            blanks = true;
        else
            values.append(Quoted(value));
    }
    if (values.isEmpty() && blanks)
        return column + u" is blank"_s;
    const QString inList = values.size() == 1
                               ? column + u" = "_s + values.first()
                               : column + u" in ("_s + values.join(u", "_s) + u')';
    if (!blanks)
        return inList;
    return u'(' + inList + u" or "_s + column + u" is blank)"_s;
}

} // namespace

void TZNFilterCriteria::SetColumnFilter(const TZNColumnFilter &AFilter)
{
    // A column that already has a condition is replaced at its position; a new one goes to the
    // end.
    const auto it = std::find_if(FColumns.begin(), FColumns.end(),
                                 [&](const TZNColumnFilter &AOld) { return AOld.Column == AFilter.Column; });
    if (it != FColumns.end()) {
        const auto index = size_t(it - FColumns.begin());
        *it = AFilter;
        // FCompiled is parallel to FColumns, so the same index is recompiled.
        FCompiled[index] = Compile(AFilter);
    } else {
        FColumns.push_back(AFilter);
        FCompiled.push_back(Compile(AFilter));
    }
    // FOrder holds indexes into FColumns, so it is rebuilt after every change.
    UpdateOrder();
}

void TZNFilterCriteria::ClearColumn(int AColumn)
{
    for (size_t i = 0; i < FColumns.size(); ++i) {
        if (FColumns[i].Column == AColumn) {
            // Both parallel vectors lose the same index. Since a column has at most one condition,
            // the first hit is the only one.
            FColumns.erase(FColumns.begin() + qsizetype(i));
            FCompiled.erase(FCompiled.begin() + qsizetype(i));
            UpdateOrder();
            return;
        }
    }
}

void TZNFilterCriteria::SetFound(const TZNFindQuery &AQuery)
{
    // Decoded texts are searched here, so the code page plays no part.
    FFound.emplace(AQuery, TZNCodePage::Windows1251());
}

bool operator==(const TZNFilterCriteria &ALeft, const TZNFilterCriteria &ARight)
{
    const TZNFindQuery *left = ALeft.Found();
    const TZNFindQuery *right = ARight.Found();
    // Two searches are equal when both are absent, or when both have the same text, regex flag,
    // case flag and columns. FCompiled and FOrder follow from FColumns, so they are not compared.
    const bool sameFound = !left || !right
                               ? left == right
                               : left->Text == right->Text && left->Regex == right->Regex
                                     && left->MatchCase == right->MatchCase && left->Columns == right->Columns;
    return ALeft.FActive == ARight.FActive && ALeft.FColumns == ARight.FColumns && sameFound
           && ALeft.FTimeRange == ARight.FTimeRange;
}

void TZNFilterCriteria::Clear()
{
    FFound.reset();
    FTimeRange.reset();
    FColumns.clear();
    FCompiled.clear();
    // FActive keeps its value: Clear removes the conditions, not the switch.
    FOrder.clear();
}

const TZNColumnFilter *TZNFilterCriteria::ForColumn(int AColumn) const
{
    for (const TZNColumnFilter &filter : FColumns) {
        if (filter.Column == AColumn)
            return &filter;
    }
    return nullptr;
}

TZNFilterCriteria::TCompiled TZNFilterCriteria::Compile(const TZNColumnFilter &AFilter)
{
    TCompiled compiled;
    switch (AFilter.Kind) {
    case TKind::Values:
        compiled.Values = QSet<QString>(AFilter.Values.cbegin(), AFilter.Values.cend());
        // A null and an empty QString compare equal, so either one among the values lets blanks
        // pass.
        compiled.ValuesHaveBlank = compiled.Values.contains(QString());
        break;
    case TKind::Contains:
        compiled.Matcher = QStringMatcher(AFilter.Text, Qt::CaseInsensitive);
        break;
    case TKind::RegularExpression:
        // \w and the like should know Cyrillic letters.
        compiled.Expression = QRegularExpression(AFilter.Text, QRegularExpression::UseUnicodePropertiesOption);
        // An invalid pattern is kept unoptimized, and Matches then rejects every record for it.
        if (compiled.Expression.isValid())
            compiled.Expression.optimize();
        break;
    case TKind::Blanks:
    case TKind::NonBlanks:
        break;
    }
    return compiled;
}

// Conditions that need no text search go first: a record they reject costs
// no search at all.
void TZNFilterCriteria::UpdateOrder()
{
    FOrder.resize(FColumns.size());
    for (size_t i = 0; i < FOrder.size(); ++i)
        FOrder[i] = i;
    // The partition is stable, so each group keeps its own order: kinds [Contains, Values,
    // RegularExpression, Blanks] give FOrder [1, 3, 0, 2].
    std::stable_partition(FOrder.begin(), FOrder.end(), [this](size_t AIndex) {
        const TKind kind = FColumns[AIndex].Kind;
        return kind != TKind::Contains && kind != TKind::RegularExpression;
    });
}

bool TZNFilterCriteria::Matches(const TTextOf &ATextOf) const
{
    if (!FActive)
        return true;
    for (const size_t index : FOrder) {
        const TZNColumnFilter &filter = FColumns[index];
        const TCompiled &compiled = FCompiled[index];
        const std::pair<QString, bool> cell = ATextOf(filter.Column);
        // A cell without a value reads as an empty text, whatever came with it.
        const QStringView text = cell.second ? QStringView(cell.first) : QStringView();
        const bool blank = text.isEmpty();
        bool passes = false;
        switch (filter.Kind) {
        case TKind::Values:
            // A cell that is not blank has text equal to cell.first, so the set is looked up with
            // the whole cell text.
            passes = blank ? compiled.ValuesHaveBlank : compiled.Values.contains(cell.first);
            break;
        case TKind::Blanks:
            passes = blank;
            break;
        case TKind::NonBlanks:
            passes = !blank;
            break;
        case TKind::Contains:
            // An empty Contains text passes every record, blanks included.
            passes = filter.Text.isEmpty() || compiled.Matcher.indexIn(text) >= 0;
            break;
        case TKind::RegularExpression:
            passes = compiled.Expression.isValid() && compiled.Expression.match(text).hasMatch();
            break;
        }
        if (!passes)
            return false;
    }
    if (FTimeRange) {
        const std::pair<QString, bool> date = ATextOf(FTimeRange->DateColumn);
        const std::pair<QString, bool> time = ATextOf(FTimeRange->TimeColumn);
        // The range is half-open: a moment equal to To fails, and one equal to From passes.
        const std::optional<qint64> moment = TZNTimeline::Moment(date.first.toLatin1(), time.first.toLatin1());
        if (!moment || *moment < FTimeRange->From || *moment >= FTimeRange->To)
            return false;
    }
    if (!FFound)
        return true;
    const QList<int> &columns = FFound->Query().Columns;
    // With no columns listed, the search runs over the whole line, fetched under WholeLine.
    if (columns.isEmpty())
        return FFound->Matches(ATextOf(WholeLine).first);
    // A match in any one listed column is enough.
    return std::any_of(columns.cbegin(), columns.cend(), [&](int AColumn) {
        // An empty cell is searched too, as the find bar searches it.
        return FFound->Matches(ATextOf(AColumn).first);
    });
}

QString TZNFilterCriteria::Text(const TCaptionOf &ACaption) const
{
    QStringList parts;
    parts.reserve(qsizetype(FColumns.size()));
    for (const TZNColumnFilter &filter : FColumns)
        parts.append(ColumnText(filter, ACaption(filter.Column)));
    if (FFound) {
        const TZNFindQuery &found = FFound->Query();
        // For example, the text abc without regex gives [Поиск] like '%abc%'.
        QString part = found.Regex ? u"[Поиск] matches "_s + Quoted(found.Text)
                                   : u"[Поиск] like "_s + Quoted(u'%' + found.Text + u'%');
        if (found.MatchCase)
            part += u" (с учетом регистра)"_s;
        parts.append(part);
    }
    if (FTimeRange) {
        // Times alone when the range lies within one day.
        const QString from = TZNTimeline::IsoText(FTimeRange->From);
        const QString to = TZNTimeline::IsoText(FTimeRange->To);
        // The first ten characters of the ISO text are taken as the day, and the part after the
        // eleventh as the time shown.
        const bool oneDay = from.left(10) == to.left(10);
        parts.append(u"Время в диапазоне "_s
                     + (oneDay ? from.mid(11) + u" – "_s + to.mid(11)
                               : TZNTimeline::RussianText(FTimeRange->From) + u" – "_s
                                     + TZNTimeline::RussianText(FTimeRange->To)));
    }
    return parts.join(u" and "_s);
}

QByteArray TZNFilterCriteria::Save() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(StreamFormat);
    // Layout: magic, version, active byte, condition count; then per condition its column, kind,
    // value count, values and text; then the range in version 2 only. FFound is never written.
    out << StreamMagic << (FTimeRange ? StreamVersionWithTimeRange : StreamVersion) << quint8(FActive ? 1 : 0)
        << quint32(FColumns.size());
    for (const TZNColumnFilter &filter : FColumns) {
        // Values and Text are written for every kind, even those that do not use them, so Load
        // reads one fixed record shape.
        out << qint32(filter.Column) << quint8(filter.Kind) << quint32(filter.Values.size());
        for (const QString &value : filter.Values)
            out << value;
        out << filter.Text;
    }
    if (FTimeRange)
        out << FTimeRange->From << FTimeRange->To << qint32(FTimeRange->DateColumn) << qint32(FTimeRange->TimeColumn);
    return data;
}

std::optional<TZNFilterCriteria> TZNFilterCriteria::Load(const QByteArray &AData)
{
    QDataStream in(AData);
    in.setVersion(StreamFormat);
    quint32 magic = 0;
    quint16 version = 0;
    quint8 active = 0;
    quint32 count = 0;
    in >> magic >> version;
    // QDataStream sets a non-Ok status once it reads past the end, so the status is checked after
    // each group of reads.
    if (in.status() != QDataStream::Ok || magic != StreamMagic
        || (version != StreamVersion && version != StreamVersionWithTimeRange))
        return std::nullopt;
    in >> active >> count;
    // Save only writes 0 or 1 for active; anything else marks foreign data.
    if (in.status() != QDataStream::Ok || active > 1)
        return std::nullopt;

    TZNFilterCriteria criteria;
    criteria.SetActive(active != 0);
    // Counts come from the data: nothing is reserved on their word, a wrong
    // one runs into the end of the data instead.
    for (quint32 i = 0; i < count; ++i) {
        qint32 column = -1;
        quint8 kind = 0;
        quint32 valueCount = 0;
        in >> column >> kind >> valueCount;
        // A second condition for the same column is rejected; otherwise SetColumnFilter would
        // quietly replace the first.
        if (in.status() != QDataStream::Ok || column < 0 || !IsKnownKind(kind)
            || criteria.ForColumn(column))
            return std::nullopt;
        TZNColumnFilter filter;
        filter.Column = column;
        filter.Kind = TKind(kind);
        for (quint32 v = 0; v < valueCount; ++v) {
            QString value;
            in >> value;
            if (in.status() != QDataStream::Ok)
                return std::nullopt;
            filter.Values.append(value);
        }
        in >> filter.Text;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        // SetColumnFilter compiles the condition and rebuilds FOrder, so the loaded criteria are
        // ready for Matches.
        criteria.SetColumnFilter(filter);
    }
    if (version == StreamVersionWithTimeRange) {
        TTimeRange range;
        qint32 dateColumn = -1;
        qint32 timeColumn = -1;
        in >> range.From >> range.To >> dateColumn >> timeColumn;
        // Only the plain table's own date and time columns hold times.
        if (in.status() != QDataStream::Ok || range.From >= range.To || dateColumn != DateColumn
            || timeColumn != TimeColumn)
            return std::nullopt;
        range.DateColumn = dateColumn;
        range.TimeColumn = timeColumn;
        criteria.SetTimeRange(range);
    }
    // Bytes left over reject the whole data; for example, version-1 data followed by range bytes.
    if (!in.atEnd())
        return std::nullopt;
    return criteria;
}
