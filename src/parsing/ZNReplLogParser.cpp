/*
 * Turns a replication log's text into records of one string per parameter. GetNewRecord reads
 * decoded lines, skips blank ones and lets the first event parser whose token starts the line read
 * the rest of its event. TZNReplEventSplitter::Next does the same split on raw bytes, copying each
 * event into shared chunks, and TZNReplEvent::Parse later decodes one and runs the parser of its
 * kind over just its lines. The session type found by a begin event is kept between calls and
 * written into later end events.
 */
#include "ZNReplLogParser.h"

#include "ZNCallStack.h"
#include "ZNForwardLineReader.h"


#include <QStringList>

#include <cstring>
#include <deque>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString CrLf = u"\r\n"_s;


// Lines of the form name "=" value, built from log text. Lines are views
// into texts the list keeps.
class TParamList
{
public:
    // Adds a line of its own.
    void Add(QString ALine)
    {
        FTexts.push_back(std::move(ALine));
        // The view is taken after the move, so it points into the kept copy.
        AddView(FTexts.back());
    }
    // Adds each line of a text broken at LF.
    void AddLines(QString AText)
    {
        FTexts.push_back(std::move(AText));
        QStringView text(FTexts.back());
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'\n') {
                AddView(text.mid(start, i - start));
                start = i + 1;
            }
        }
        // The part after the last LF is always added: a text ending in LF gives a final empty
        // line, and an empty text gives one empty line.
        AddView(text.mid(start));
    }

    static QStringView NameOf(QStringView ALine)
    {
        const qsizetype equals = ALine.indexOf(u'=');
        // No "=" gives a null view; the name ends at the first "=", so "a=b=c" has name "a" and
        // value "b=c".
        return equals < 0 ? QStringView() : ALine.left(equals);
    }
    static QStringView ValueOf(QStringView ALine)
    {
        const qsizetype equals = ALine.indexOf(u'=');
        return equals < 0 ? QStringView() : ALine.mid(equals + 1);
    }
    // The value of the first line with that name, letter case aside.
    QString Value(QStringView AName) const
    {
        // A linear scan per lookup; with a repeated name the first line wins, and no match gives
        // an empty string.
        for (const TLine &line : FLines) {
            // Case folding keeps the length: a name of another length differs.
            if (line.Equals == AName.size()
                && line.Text.left(line.Equals).compare(AName, Qt::CaseInsensitive) == 0)
                return line.Text.mid(line.Equals + 1).toString();
        }
        return {};
    }
    // A line by its number, counted from 1; asking past the end is an error
    // of the event.
    QStringView Line(qsizetype ANumber) const
    {
        if (ANumber < 1 || ANumber > qsizetype(FLines.size()))
            throw TZNReplParseError(u"List index out of bounds (%1)"_s.arg(ANumber - 1));
        return FLines[size_t(ANumber - 1)].Text;
    }
    // Needs at least one line; the caller adds one before asking.
    QStringView Last() const { return FLines.back().Text; }

private:
    struct TLine
    {
        QStringView Text;
        qsizetype Equals; // position of the first "=", -1 without
    };
    void AddView(QStringView ALine) { FLines.push_back({ALine, ALine.indexOf(u'=')}); }

    std::deque<QString> FTexts; // views point into these; a deque never moves them
    std::vector<TLine> FLines;
};

// Replaces every occurrence of a two-character text in one left-to-right
// pass, in place.
void ReplacePair(QString &AText, char16_t AFirst, char16_t ASecond, char16_t ABy, bool AKeepSecond = false)
{
    // Writes never overtake reads, as each replaced pair keeps or shrinks its length. One pass
    // also means pairs do not overlap: three blanks collapsed into one blank become two.
    char16_t *data = reinterpret_cast<char16_t *>(AText.data());
    const qsizetype size = AText.size();
    qsizetype to = 0;
    for (qsizetype from = 0; from < size; ++from) {
        if (data[from] == AFirst && from + 1 < size && data[from + 1] == ASecond) {
            data[to++] = ABy;
            if (AKeepSecond)
                data[to++] = ASecond;
            ++from;
        } else {
            data[to++] = data[from];
        }
    }
    AText.truncate(to);
}

// What the event parsers read and change besides their lines.
struct TParseState
{
    // References into the caller: SessionType is the parser's member for GetNewRecord and a local
    // copy for TZNReplEvent::Parse.
    const TZNRegionalSettings &Settings;
    QString &SessionType; // set by begin events, read by end events
};

// Names of the values per event kind, in row order; empty: no name.
using TParamTokens = std::array<QStringView, ZN_REPL_PARAM_COUNT>;

// Entry i names the line whose value fills record parameter i; a date and time line fills both the
// date and the time, which FormatDateTime then splits.
constexpr TParamTokens SingleActionTokens = {
    u"", u"", u"№ действия", u"Действие", u"XRecID записи", u"Объект", u"Вид справочника", u"Время",
    u"Количество принятых записей", u"Текущие дата и время", u"Текущие дата и время", u"КОНФЛИКТ", u"",
};
constexpr TParamTokens ConflictTokens = {
    u"", u"", u"№ действия", u"Действие", u"ИД", u"Вид объекта", u"Вид справочника", u"Время",
    u"", u"", u"", u"КОНФЛИКТ", u"",
};
constexpr TParamTokens BeginTokens = {
    u"", u"", u"", u"", u"", u"", u"", u"", u"", u"Начало процесса", u"Начало процесса", u"", u"",
};
constexpr TParamTokens EndTokens = {
    u"", u"", u"", u"", u"", u"", u"", u"", u"", u"Окончание процесса", u"Окончание процесса", u"", u"",
};

void Fill(TZNReplRecord &ARecord, const TParamList &AList, const TParamTokens &ATokens)
{
    for (int i = 0; i < ZN_REPL_PARAM_COUNT; ++i)
        ARecord[size_t(i)] = AList.Value(ATokens[size_t(i)]);
}

QString WithEquals(QString ALine)
{
    // Every ": " becomes "=", so "ИД: 12" reads as name ИД with value 12.
    ReplacePair(ALine, u':', u' ', u'=');
    return ALine;
}

// Reads an event's next line into its text and its parameter list.
void ReadParamLine(IZNReplLineSource &AReader, QString &ALines, TParamList &AList)
{
    // The raw line goes to the event's text and its "=" form to the list, keeping both in step.
    const QString line = AReader.ReadLine();
    ALines += CrLf + line;
    AList.Add(WithEquals(line));
}

struct TEventParser
{
    // A placeholder: each event parser declares its own static Parse, and the table stores a
    // pointer to it.
    static TZNReplRecord Parse(TParseState &, const QString &, IZNReplLineSource &) { return {}; }

    // Durations with a decimal comma; the date and time split into the
    // regional short date and long time.
    static void FormatDateTime(TZNReplRecord &ARecord, const TZNRegionalSettings &ASettings)
    {
        QString &duration = ARecord[rpDuration];
        // The unit is dropped and a decimal dot becomes a comma whatever the regional forms are:
        // "0.5 сек." becomes "0,5".
        duration.remove(u"сек."_s, Qt::CaseInsensitive);
        duration = TrimBlanksAndControls(duration);
        duration.replace(u'.', u',');

        QString &date = ARecord[rpDate];
        std::optional<QDateTime> moment = ASettings.ReadDateTime(date);
        // A value followed by more text: its date and time make 19 characters.
        if (!moment && date.size() > 19)
            moment = ASettings.ReadDateTime(QStringView(date).left(19));
        // An unreadable value leaves both the date and the time text as they were.
        if (moment) {
            // The time comes from the date text, so both columns hold the regional forms of one
            // moment.
            ARecord[rpTime] = ASettings.FormatTime(moment->time());
            date = ASettings.FormatDate(moment->date());
        }
    }
};

struct TSingleActionParser : TEventParser
{
    static TZNReplRecord Parse(TParseState &AParser, const QString &ALine, IZNReplLineSource &)
    {
        // The line begins with a token ending in ": ", so the first ": " closes the label.
        const qsizetype colon = ALine.indexOf(u": "_s);
        const QString label = TrimBlanksAndControls(QStringView(ALine).left(colon));
        QString rest = ALine.mid(colon + 2);
        // Halving blank pairs first turns ":  " into ": " so the next pass sees it; then "name:
        // value, name: value" becomes one "name=value" line per pair.
        ReplacePair(rest, u' ', u' ', u' ');
        ReplacePair(rest, u':', u' ', u'=');
        ReplacePair(rest, u',', u' ', u'\n');
        TParamList list;
        list.AddLines(std::move(rest));
        TZNReplRecord record;
        Fill(record, list, SingleActionTokens);
        record[rpRecord] = label;
        record[rpOriginalRecord] = ALine;
        // Without a count the action is single and counts as one record.
        if (record[rpRecordCount].isEmpty()) {
            record[rpBulk] = u"Одиночный"_s;
            record[rpRecordCount] = u"1"_s;
        } else {
            record[rpBulk] = u"Массовый"_s;
        }
        FormatDateTime(record, AParser.Settings);
        return record;
    }
};

struct TEmptyEventParser : TEventParser
{
    // Used for lines no token matches, including the empty line met at the end of input.
    static TZNReplRecord Parse(TParseState &, const QString &ALine, IZNReplLineSource &)
    {
        TZNReplRecord record;
        record[rpOriginalRecord] = ALine;
        return record;
    }
};

struct TBITSEventParser : TEventParser
{
    static TZNReplRecord Parse(TParseState &, const QString &ALine, IZNReplLineSource &AReader)
    {
        TZNReplRecord record;
        QString lines = ALine;
        // The two lines after the first belong to the event; their content is not parsed.
        for (int i = 0; i < 2; ++i)
            lines += CrLf + AReader.ReadLine();
        record[rpOriginalRecord] = lines;
        record[rpRecord] = u"BITS"_s;
        return record;
    }
};

struct TIterationEventParser : TEventParser
{
    static TZNReplRecord Parse(TParseState &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        TZNReplRecord record;
        QString lines = ALine;
        QString read;
        // Lines up to and including the first empty one, or to the end of input.
        do {
            read = AReader.ReadLine();
            lines += CrLf + read;
        } while (!read.isEmpty() && !AReader.EndOfStream());
        record[rpOriginalRecord] = lines;

        QString first = WithEquals(ALine);
        // The first line is split at ". " into an action line and a moment line; without ". "
        // Line(2) throws.
        ReplacePair(first, u'.', u' ', u'\n');
        TParamList list;
        list.AddLines(std::move(first));
        const QStringView action = list.Line(1);
        const QStringView moment = list.Line(2);
        record[rpActionType] = TParamList::ValueOf(action).toString();
        record[rpDate] = TParamList::ValueOf(moment).toString();
        const QStringView name = TParamList::NameOf(action);
        // A name such as "ИТЕРАЦИЯ № 3" gives the record "ИТЕРАЦИЯ" and the action number "№ 3"; a
        // name without the sign is the record whole.
        const qsizetype sign = name.indexOf(u'№');
        if (sign >= 0) {
            record[rpRecord] = TrimBlanksAndControls(name.left(sign));
            // One character before the sign: the blank in front of it.
            record[rpActionNumber] = TrimBlanksAndControls(name.mid(std::max<qsizetype>(sign - 1, 0)));
        } else {
            record[rpRecord] = name.toString();
        }
        FormatDateTime(record, AParser.Settings);
        return record;
    }
};

struct TConflictEventParser : TEventParser
{
    static TZNReplRecord Parse(TParseState &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        QString lines = ALine;
        TParamList list;
        list.Add(WithEquals(ALine));
        // Reads up to the line named ВЫБРАНО, which both "ВЫБРАНО: " and "ВЫБРАНО=" lines become,
        // or to the end of input.
        do {
            ReadParamLine(AReader, lines, list);
        } while (TParamList::NameOf(list.Last()) != u"ВЫБРАНО" && !AReader.EndOfStream());
        TZNReplRecord record;
        Fill(record, list, ConflictTokens);
        record[rpRecord] = u"КОНФЛИКТ"_s;
        record[rpOriginalRecord] = lines;
        // A conflict counts as one record unless a count was read.
        if (record[rpRecordCount].isEmpty())
            record[rpRecordCount] = u"1"_s;
        record[rpBulk] = u"Одиночный"_s;
        // Conflicts that differ only by the record become equal.
        const QString &id = record[rpXRecID];
        if (!id.isEmpty()) {
            // Only the first occurrence of the identifier in the conflict text is replaced.
            const qsizetype at = record[rpError].indexOf(id);
            if (at >= 0)
                record[rpError].replace(at, id.size(), u"XRecID"_s);
        }
        FormatDateTime(record, AParser.Settings);
        return record;
    }
};

struct TBeginEventParser : TEventParser
{
    static TZNReplRecord Parse(TParseState &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        const QString session = AReader.ReadLine();
        QString lines = ALine + CrLf + session;
        const qsizetype blank = session.indexOf(u' ');
        // The first word of the session line; a line without a blank gives an empty type. This
        // stays set for the end events that follow.
        AParser.SessionType = blank < 0 ? QString() : session.left(blank);
        // A transfer session has seven parameter lines after its session line, any other ten; the
        // splitter counts the same.
        const int count = AParser.SessionType == u"Передача"_s ? 7 : 10;
        TParamList list;
        list.Add(WithEquals(ALine));
        for (int i = 0; i < count; ++i)
            ReadParamLine(AReader, lines, list);
        TZNReplRecord record;
        Fill(record, list, BeginTokens);
        record[rpOriginalRecord] = lines;
        record[rpActionType] = u"НАЧАЛО"_s;
        record[rpRecord] = AParser.SessionType;
        FormatDateTime(record, AParser.Settings);
        return record;
    }
};

struct TEndEventParser : TEventParser
{
    static TZNReplRecord Parse(TParseState &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        QString lines = ALine;
        TParamList list;
        list.Add(WithEquals(ALine));
        // Everything to the end of the file belongs to the end event.
        do {
            ReadParamLine(AReader, lines, list);
        } while (!AReader.EndOfStream());
        TZNReplRecord record;
        Fill(record, list, EndTokens);
        record[rpOriginalRecord] = lines;
        record[rpActionType] = u"КОНЕЦ"_s;
        record[rpRecord] = AParser.SessionType;
        FormatDateTime(record, AParser.Settings);
        return record;
    }
};

using TEventParserClass = TZNReplRecord (*)(TParseState &, const QString &, IZNReplLineSource &);

// Table entries are searched in order and entry i matches TEventKind value i; TZNReplEventSplitter
// encodes its tokens from this table by index, so the order must stay in step with TEventKind. The
// last, empty token matches any line.
struct TEventParserInfo
{
    QStringView Token;
    TEventParserClass ParserClass;
};

// Searched in order; the first whose token begins the line wins.
constexpr TEventParserInfo EventParserInfos[12] = {
    {u"ПРИНЯТО: ", &TSingleActionParser::Parse},
    {u"ПЕРЕДАНО: ", &TSingleActionParser::Parse},
    {u"ПРИНЯТО В БУФЕР ИСПРАВЛЕНИЙ: ", &TSingleActionParser::Parse},
    {u"ДЕЙСТВИЕ: ", &TSingleActionParser::Parse},
    {u"ПРОСТОЙ: ", &TSingleActionParser::Parse},
    {u"Массовый прием данных: ", &TIterationEventParser::Parse},
    {u"ИТЕРАЦИЯ № ", &TIterationEventParser::Parse},
    {u"КОНФЛИКТ: ", &TConflictEventParser::Parse},
    {u"ИД сеанса обмена: ", &TBeginEventParser::Parse},
    {u"Количество действий для обработки: ", &TEndEventParser::Parse},
    {u"Версия электронного документа (", &TBITSEventParser::Parse},
    {u"", &TEmptyEventParser::Parse},
};

} // namespace

const char *ReplRecordParamName(int AIndex)
{
    static const char *const names[ZN_REPL_PARAM_COUNT] = {
        "rpOriginalRecord", "rpRecord", "rpActionNumber", "rpActionType", "rpXRecID", "rpObjectType", "rpObjectRefType",
        "rpDuration",       "rpRecordCount", "rpDate", "rpTime", "rpError", "rpBulk",
    };
    return AIndex >= 0 && AIndex < ZN_REPL_PARAM_COUNT ? names[AIndex] : "";
}

TZNReplRecord TZNReplLogParser::GetNewRecord(IZNReplLineSource &AReader)
{
    // Blank lines between events are skipped; at the end of input the empty line reaches
    // TEmptyEventParser.
    QString line;
    do
        line = AReader.ReadLine();
    while (line.isEmpty() && !AReader.EndOfStream());
    TParseState state{FSettings, FSessionType};
    for (const TEventParserInfo &info : EventParserInfos)
        if (info.Token.isEmpty() || QStringView(line).startsWith(info.Token))
            return info.ParserClass(state, line, AReader);
    // The table's empty last token matches every line, so the loop returns before here.
    return TEmptyEventParser::Parse(state, line, AReader);
}

namespace {

// The lines of a kept event, decoded; past its end, empty lines, as past the
// end of a file.
class TEventLines : public IZNReplLineSource
{
public:
    // Lines end at LF, as Append stores them; the code page is held by reference and must outlive
    // the reader.
    TEventLines(QByteArrayView ABytes, const TZNCodePage &ACodePage) : FBytes(ABytes), FCodePage(ACodePage) {}
    QString ReadLine() override
    {
        if (FNext >= FBytes.size())
            return {};
        qsizetype end = FBytes.indexOf('\n', FNext);
        if (end < 0)
            end = FBytes.size();
        const QString line = FCodePage.ToUnicode(FBytes.sliced(FNext, end - FNext));
        FNext = end + 1;
        return line;
    }
    bool EndOfStream() const override { return FNext >= FBytes.size(); }

private:
    QByteArrayView FBytes;
    const TZNCodePage &FCodePage;
    qsizetype FNext = 0;
};

// Values equal the index of the kind's entry in EventParserInfos; kinds 0 to 4 are the single
// actions, which need no name.
enum TEventKind : quint8 {
    IterationBulk = 5,
    Iteration = 6,
    Conflict = 7,
    Begin = 8,
    End = 9,
    Bits = 10,
    Other = 11,
};

} // namespace

TZNReplRecord TZNReplEvent::Parse(const TZNRegionalSettings &ASettings, const TZNCodePage &ACodePage) const
{
    TEventLines lines(Bytes(), ACodePage);
    const QString first = lines.ReadLine();
    // A copy, so parsing an event leaves the event unchanged; each event carries the session type
    // seen when it was split, so events can be parsed in any order.
    QString sessionType = SessionType;
    TParseState state{ASettings, sessionType};
    return EventParserInfos[Kind < std::size(EventParserInfos) ? Kind : quint8(Other)].ParserClass(state, first, lines);
}

// Tokens and terminators are encoded once so that lines can be matched as raw bytes.
TZNReplEventSplitter::TZNReplEventSplitter(const TZNCodePage &ACodePage)
    : FCodePage(ACodePage), FChosenEquals(ACodePage.FromUnicode(u"ВЫБРАНО="_s)),
      FChosenColon(ACodePage.FromUnicode(u"ВЫБРАНО: "_s)), FTransfer(ACodePage.FromUnicode(u"Передача"_s))
{
    for (size_t i = 0; i < FTokens.size(); ++i)
        FTokens[i] = ACodePage.FromUnicode(EventParserInfos[i].Token.toString());
}

void TZNReplEventSplitter::Append(QByteArrayView ALine)
{
    // Events are copied into chunks of 4 MB that the rows share, so that an
    // event costs no allocation of its own.
    constexpr quint64 ChunkSize = 4 << 20;
    // Offsets are 32-bit: an event of 2 GB ends the reading like a broken one.
    constexpr quint64 Limit = quint64(1) << 31;
    // Each line takes its bytes plus one for the LF that ends it.
    const quint64 needed = quint64(ALine.size()) + 1;
    const quint64 kept = FChunkUsed - FEventStart;
    if (kept + needed >= Limit)
        throw TZNReplParseError(u"An event longer than 2 GB"_s);
    // A new chunk is at least 4 MB and twice what the current event needs, capped at 2 GB; the
    // event's earlier lines move to its start so an event stays in one chunk. With 3 MB kept and a
    // 2 MB line, the new chunk takes about 10 MB. Earlier events keep the old chunk alive through
    // their shared pointers.
    if (!FChunk || FChunkUsed + needed > FChunkSize) {
        const quint32 size = quint32(std::min(std::max(ChunkSize, (kept + needed) * 2), Limit));
        std::shared_ptr<char[]> chunk(new char[size]);
        if (kept)
            std::memcpy(chunk.get(), FChunk.get() + FEventStart, kept);
        FChunk = std::move(chunk);
        FChunkSize = size;
        FChunkUsed = quint32(kept);
        FEventStart = 0;
    }
    // An empty line may have no data at all.
    if (!ALine.isEmpty())
        std::memcpy(FChunk.get() + FChunkUsed, ALine.constData(), size_t(ALine.size()));
    FChunkUsed += quint32(ALine.size());
    FChunk[FChunkUsed++] = '\n';
}

TZNReplEvent TZNReplEventSplitter::Next(IZNByteLineSource &ALines)
{
    // A line is a view into the reader: used before the reader is asked
    // anything else.
    QByteArrayView line;
    do
        line = ALines.ReadLineView();
    while (line.isEmpty() && !ALines.EndOfStream());
    // The event starts after the events already in the chunk.
    FEventStart = FChunk ? FChunkUsed : 0;
    Append(line);

    quint8 kind = Other;
    for (size_t i = 0; i < FTokens.size(); ++i) {
        if (line.startsWith(FTokens[i])) {
            kind = quint8(i);
            break;
        }
    }
    // Taken before a begin event replaces it, so each event gets the type of the latest begin
    // event before it; a begin event's parser finds its own type in its lines.
    QString sessionType = FSessionType;
    switch (kind) {
    // Rejects a first line without ". " with the message the parser's Line(2) would give, then
    // keeps lines up to and including the first empty one, as the parser reads.
    case IterationBulk:
    case Iteration:
        // Its first line holds the action and the moment, split at ". ".
        if (!line.contains(". "))
            throw TZNReplParseError(u"List index out of bounds (1)"_s);
        do {
            line = ALines.ReadLineView();
            Append(line);
        } while (!line.isEmpty() && !ALines.EndOfStream());
        break;
    case Conflict:
        // Until a line starting with either form of ВЫБРАНО, the lines the conflict parser stops
        // at.
        do {
            line = ALines.ReadLineView();
            Append(line);
        } while (!line.startsWith(FChosenEquals) && !line.startsWith(FChosenColon) && !ALines.EndOfStream());
        break;
    case Begin: {
        line = ALines.ReadLineView();
        Append(line);
        const qsizetype blank = line.indexOf(' ');
        FSessionType = blank < 0 ? QString() : FCodePage.ToUnicode(line.first(blank));
        // The session type is compared as encoded bytes; the counts match TBeginEventParser.
        const int count = blank >= 0 && line.first(blank) == FTransfer ? 7 : 10;
        for (int i = 0; i < count; ++i) {
            line = ALines.ReadLineView();
            Append(line);
        }
        break;
    }
    case End:
        do {
            line = ALines.ReadLineView();
            Append(line);
        } while (!ALines.EndOfStream());
        break;
    case Bits:
        for (int i = 0; i < 2; ++i) {
            line = ALines.ReadLineView();
            Append(line);
        }
        break;
    default:
        break;
    }
    TZNReplEvent event;
    event.Chunk = FChunk;
    event.Offset = FEventStart;
    // The length includes the LF after each line.
    event.Length = FChunkUsed - FEventStart;
    event.Kind = kind;
    event.SessionType = sessionType;
    return event;
}

bool IsReplLog(const QString &AFileName)
{
    // A log is recognised by its file name alone, by either of two phrases.
    return AFileName.contains(u"_Передача_данных_на_"_s) || AFileName.contains(u"_Приём_данных_от_"_s);
}
