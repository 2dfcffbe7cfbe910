#include "ZNReplLogParser.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString CrLf = u"\r\n"_s;

// The text without blanks and control characters at its ends.
QString Trimmed(QStringView AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    while (first < last && AText.at(first).unicode() <= u' ')
        ++first;
    while (last > first && AText.at(last - 1).unicode() <= u' ')
        --last;
    return AText.mid(first, last - first).toString();
}

// Lines of the form name "=" value, built from log text.
class TParamList
{
public:
    void Add(const QString &ALine) { FLines.append(ALine); }
    // Adds each line of a text broken at line ends.
    void AddLines(const QString &AText)
    {
        for (QStringView line : QStringView(AText).split(u'\n'))
            FLines.append(line.toString());
    }
    qsizetype Count() const { return FLines.size(); }

    static QStringView NameOf(QStringView ALine)
    {
        const qsizetype equals = ALine.indexOf(u'=');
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
        for (const QString &line : FLines) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals >= 0 && QStringView(line).left(equals).compare(AName, Qt::CaseInsensitive) == 0)
                return line.mid(equals + 1);
        }
        return {};
    }
    // A line by its number, counted from 1; asking past the end is an error
    // of the event.
    const QString &Line(qsizetype ANumber) const
    {
        if (ANumber < 1 || ANumber > FLines.size())
            throw TZNReplParseError(u"List index out of bounds (%1)"_s.arg(ANumber - 1));
        return FLines.at(ANumber - 1);
    }
    const QString &Last() const { return FLines.last(); }

private:
    QStringList FLines;
};

// Names of the values per event kind, in row order; empty: no name.
using TParamTokens = std::array<QStringView, ZN_REPL_PARAM_COUNT>;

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

QString WithEquals(QString ALine) { return ALine.replace(u": "_s, u"="_s); }

struct TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &, const QString &, IZNReplLineSource &) { return {}; }

    // Durations with a decimal comma; the date and time split into the
    // regional short date and long time.
    static void FormatDateTime(TZNReplRecord &ARecord, const TZNRegionalSettings &ASettings)
    {
        QString &duration = ARecord[rpDuration];
        duration.remove(u"сек."_s, Qt::CaseInsensitive);
        duration = Trimmed(duration);
        duration.replace(u'.', u',');

        QString &date = ARecord[rpDate];
        std::optional<QDateTime> moment = ASettings.ReadDateTime(date);
        // A value followed by more text: its date and time make 19 characters.
        if (!moment && date.size() > 19)
            moment = ASettings.ReadDateTime(QStringView(date).left(19));
        if (moment) {
            ARecord[rpTime] = ASettings.FormatTime(moment->time());
            date = ASettings.FormatDate(moment->date());
        }
    }
};

struct TSingleActionParser : TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &AParser, const QString &ALine, IZNReplLineSource &)
    {
        const qsizetype colon = ALine.indexOf(u": "_s);
        const QString label = Trimmed(QStringView(ALine).left(colon));
        QString rest = ALine.mid(colon + 2);
        rest.replace(u"  "_s, u" "_s);
        rest.replace(u": "_s, u"="_s);
        rest.replace(u", "_s, u"\n"_s);
        TParamList list;
        list.AddLines(rest);
        TZNReplRecord record;
        Fill(record, list, SingleActionTokens);
        record[rpRecord] = label;
        record[rpOriginalRecord] = ALine;
        if (record[rpRecordCount].isEmpty()) {
            record[rpBulk] = u"Одиночный"_s;
            record[rpRecordCount] = u"1"_s;
        } else {
            record[rpBulk] = u"Массовый"_s;
        }
        FormatDateTime(record, AParser.Settings());
        return record;
    }
};

struct TEmptyEventParser : TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &, const QString &ALine, IZNReplLineSource &)
    {
        TZNReplRecord record;
        record[rpOriginalRecord] = ALine;
        return record;
    }
};

struct TBITSEventParser : TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &, const QString &ALine, IZNReplLineSource &AReader)
    {
        TZNReplRecord record;
        QString lines = ALine;
        for (int i = 0; i < 2; ++i)
            lines += CrLf + AReader.ReadLine();
        record[rpOriginalRecord] = lines;
        record[rpRecord] = u"BITS"_s;
        return record;
    }
};

struct TIterationEventParser : TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        TZNReplRecord record;
        QString lines = ALine;
        QString read;
        do {
            read = AReader.ReadLine();
            lines += CrLf + read;
        } while (!read.isEmpty() && !AReader.EndOfStream());
        record[rpOriginalRecord] = lines;

        QString first = WithEquals(ALine);
        first.replace(u". "_s, u"\n"_s);
        TParamList list;
        list.AddLines(first);
        const QString &action = list.Line(1);
        const QString &moment = list.Line(2);
        record[rpActionType] = TParamList::ValueOf(action).toString();
        record[rpDate] = TParamList::ValueOf(moment).toString();
        const QStringView name = TParamList::NameOf(action);
        const qsizetype sign = name.indexOf(u'№');
        if (sign >= 0) {
            record[rpRecord] = Trimmed(name.left(sign));
            // One character before the sign: the blank in front of it.
            record[rpActionNumber] = Trimmed(name.mid(std::max<qsizetype>(sign - 1, 0)));
        } else {
            record[rpRecord] = name.toString();
        }
        FormatDateTime(record, AParser.Settings());
        return record;
    }
};

struct TConflictEventParser : TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        QString lines = ALine;
        TParamList list;
        list.Add(WithEquals(ALine));
        do {
            const QString read = AReader.ReadLine();
            lines += CrLf + read;
            list.Add(WithEquals(read));
        } while (TParamList::NameOf(list.Last()) != u"ВЫБРАНО" && !AReader.EndOfStream());
        TZNReplRecord record;
        Fill(record, list, ConflictTokens);
        record[rpRecord] = u"КОНФЛИКТ"_s;
        record[rpOriginalRecord] = lines;
        if (record[rpRecordCount].isEmpty())
            record[rpRecordCount] = u"1"_s;
        record[rpBulk] = u"Одиночный"_s;
        // Conflicts that differ only by the record become equal.
        const QString &id = record[rpXRecID];
        if (!id.isEmpty()) {
            const qsizetype at = record[rpError].indexOf(id);
            if (at >= 0)
                record[rpError].replace(at, id.size(), u"XRecID"_s);
        }
        FormatDateTime(record, AParser.Settings());
        return record;
    }
};

struct TBeginEventParser : TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        const QString session = AReader.ReadLine();
        QString lines = ALine + CrLf + session;
        const qsizetype blank = session.indexOf(u' ');
        AParser.SetSessionType(blank < 0 ? QString() : session.left(blank));
        const int count = AParser.SessionType() == u"Передача"_s ? 7 : 10;
        TParamList list;
        list.Add(WithEquals(ALine));
        for (int i = 0; i < count; ++i) {
            const QString read = AReader.ReadLine();
            lines += CrLf + read;
            list.Add(WithEquals(read));
        }
        TZNReplRecord record;
        Fill(record, list, BeginTokens);
        record[rpOriginalRecord] = lines;
        record[rpActionType] = u"НАЧАЛО"_s;
        record[rpRecord] = AParser.SessionType();
        FormatDateTime(record, AParser.Settings());
        return record;
    }
};

struct TEndEventParser : TEventParser
{
    static TZNReplRecord Parse(TZNReplLogParser &AParser, const QString &ALine, IZNReplLineSource &AReader)
    {
        QString lines = ALine;
        TParamList list;
        list.Add(WithEquals(ALine));
        // Everything to the end of the file belongs to the end event.
        do {
            const QString read = AReader.ReadLine();
            lines += CrLf + read;
            list.Add(WithEquals(read));
        } while (!AReader.EndOfStream());
        TZNReplRecord record;
        Fill(record, list, EndTokens);
        record[rpOriginalRecord] = lines;
        record[rpActionType] = u"КОНЕЦ"_s;
        record[rpRecord] = AParser.SessionType();
        FormatDateTime(record, AParser.Settings());
        return record;
    }
};

using TEventParserClass = TZNReplRecord (*)(TZNReplLogParser &, const QString &, IZNReplLineSource &);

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
    QString line;
    do
        line = AReader.ReadLine();
    while (line.isEmpty() && !AReader.EndOfStream());
    for (const TEventParserInfo &info : EventParserInfos)
        if (info.Token.isEmpty() || QStringView(line).startsWith(info.Token))
            return info.ParserClass(*this, line, AReader);
    return TEmptyEventParser::Parse(*this, line, AReader);
}

bool IsReplLog(const QString &AFileName)
{
    return AFileName.contains(u"_Передача_данных_на_"_s) || AFileName.contains(u"_Приём_данных_от_"_s);
}
