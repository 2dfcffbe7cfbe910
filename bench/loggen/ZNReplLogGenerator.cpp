/*
 * Generates a reproducible synthetic replication log in Windows-1251, together with the rows a
 * parser should read from it. The public generator forwards to a hidden TState, which holds a
 * seeded TZNRandom, a simulated clock in FTimeMs and the counters of the session in progress.
 * Every event draws from that one random stream, so the order of the draws fixes the whole output
 * for a seed. AppendEvent drives a small state machine: begin a session, then for each iteration a
 * header and a run of actions, conflicts, idles and transfers, then a closing line, and over
 * again. Each event fills FRow, which AppendEvent stores with the event's own text as the expected
 * row; AppendEnd writes the final summary.
 */
#include "ZNReplLogGenerator.h"

#include "ZNChunkedFile.h"
#include "ZNLogCatalog.h"
#include "ZNLogText.h"
#include "ZNRandom.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace {

// Every line written ends in CR LF. AppendEvent and AppendEnd cut exactly this many characters off
// an event's text when they store it in the expected row.
const std::string CrLf = "\r\n";

// The words of the replication logs, in Windows-1251.
struct TReplWords
{
    std::string Received = ZNToCp1251("ПРИНЯТО");
    std::string Sent = ZNToCp1251("ПЕРЕДАНО");
    std::string Corrections = ZNToCp1251("ПРИНЯТО В БУФЕР ИСПРАВЛЕНИЙ");
    std::string Action = ZNToCp1251("ДЕЙСТВИЕ");
    std::string Idle = ZNToCp1251("ПРОСТОЙ");
    std::string Conflict = ZNToCp1251("КОНФЛИКТ");
    std::string Iteration = ZNToCp1251("ИТЕРАЦИЯ");
    std::string Bulk = ZNToCp1251("Массовый прием данных");
    std::string Chosen = ZNToCp1251("ВЫБРАНО");

    std::string ActionNumber = ZNToCp1251("№ действия");
    std::string ActionType = ZNToCp1251("Действие");
    std::string XRecID = ZNToCp1251("XRecID записи");
    std::string Object = ZNToCp1251("Объект");
    std::string RefType = ZNToCp1251("Вид справочника");
    std::string Duration = ZNToCp1251("Время");
    std::string RecordCount = ZNToCp1251("Количество принятых записей");
    std::string Moment = ZNToCp1251("Текущие дата и время");
    std::string ConflictId = ZNToCp1251("ИД");
    std::string ConflictObject = ZNToCp1251("Вид объекта");
    std::string Seconds = ZNToCp1251(" сек.");
    std::string Sign = ZNToCp1251("№ ");

    std::string SessionId = ZNToCp1251("ИД сеанса обмена: ");
    std::string Transfer = ZNToCp1251("Передача");
    std::string Reception = ZNToCp1251("Приём");
    std::string TransferLine = ZNToCp1251("Передача данных на узел ");
    std::string ReceptionLine = ZNToCp1251("Приём данных от узла ");
    std::string Start = ZNToCp1251("Начало процесса: ");
    std::string Finish = ZNToCp1251("Окончание процесса: ");
    std::string Begin = ZNToCp1251("НАЧАЛО");
    std::string End = ZNToCp1251("КОНЕЦ");
    std::string ToProcess = ZNToCp1251("Количество действий для обработки: ");
    std::string BitsHeading = ZNToCp1251("Версия электронного документа (пакет ");
    std::string Single = ZNToCp1251("Одиночный");
    std::string Massive = ZNToCp1251("Массовый");
    std::string SessionClosed = ZNToCp1251("Сеанс обмена завершён");
    std::string Bytes = ZNToCp1251(" байт");
    std::string PacketNumber = ZNToCp1251("Номер пакета: ");
    std::string PacketRecords = ZNToCp1251("Записей в пакете: ");
    std::string BulkRecords = ZNToCp1251("Записей к загрузке: ");
    std::string PacketSize = ZNToCp1251("Размер пакета: ");
    std::string CatalogLoad = ZNToCp1251("Загрузка справочника ");
    std::string BitsJob = ZNToCp1251("Задание BITS ");
    std::string BitsFile = ZNToCp1251(": файл Message_");
    std::string BitsState = ZNToCp1251("Состояние задания: ");
    std::string Of = ZNToCp1251(" из ");

    // The constructor never picks index 0 as this node, so that entry only ever appears as a
    // partner. BeginSession needs these entries to be distinct to find a partner other than this
    // node.
    std::vector<std::string> Nodes = Convert({"ЦО", "Магазин_12", "Магазин_7", "Склад_Север", "Филиал_Казань"});
    std::vector<std::string> RecordActions =
        Convert({"Добавление", "Изменение", "Изменение", "Изменение", "Удаление", "Проведение", "Отмена проведения",
                 "Пометка на удаление"});
    std::vector<std::string> ServiceActions =
        Convert({"Формирование пакета", "Выгрузка изменений", "Загрузка изменений", "Архивирование пакета",
                 "Отправка подтверждения", "Очистка очереди изменений", "Проверка версии конфигурации"});
    std::vector<std::string> IdleReasons =
        Convert({"Ожидание ответа узла", "Ожидание пакета", "Нет изменений для передачи"});
    std::vector<std::string> TransferSteps = Convert({"Формирование пакета", "Передача пакета", "Передача пакета"});
    std::vector<std::string> ReceptionSteps = Convert({"Прием пакета", "Прием пакета", "Загрузка пакета"});
    std::string Document = ZNToCp1251("Документ");
    std::string Catalog = ZNToCp1251("Справочник");
    std::vector<std::string> Registers = Convert({"Регистр сведений", "Регистр накопления"});
    std::vector<std::string> Catalogs =
        Convert({"Товары", "Контрагенты", "Склады", "Цены номенклатуры", "Единицы измерения", "Сотрудники",
                 "Дисконтные карты"});
    std::vector<std::string> Documents =
        Convert({"Накладная", "Заказ покупателя", "Счёт-фактура", "Перемещение", "Приходный ордер",
                 "Возврат от покупателя", "Чек ККМ"});
    // %i: the record's identifier; nothing in front of its first use has a digit.
    std::vector<std::string> ConflictTexts =
        Convert({"Запись %i изменена на обоих узлах", "Запись %i изменена на этом узле и удалена на узле-отправителе",
                 "Запись %i изменена, запись %i удалена", "Объект %i заблокирован другим сеансом",
                 "Версия записи %i на узле старше принятой"});
    std::vector<std::string> ChosenVersions =
        Convert({"Версия узла-отправителя", "Версия этого узла", "Версия узла ЦО"});
    std::vector<std::string> BufferConflicts =
        Convert({"Запись изменена на обоих узлах", "Нет родительской записи", "Нарушена уникальность ключа"});
    // %n: a node; %k: a small number; %p: a packet number.
    std::vector<std::string> StrayLines =
        Convert({"Соединение с узлом %n установлено", "Ожидание ответа узла %n", "Повторная попытка соединения %k из 5",
                 "Предупреждение - пакет %p уже загружен", "Загрузка пакета %p прервана - нет связи с узлом %n",
                 "Очередь изменений пуста"});

private:
    // Converts each literal once, in list order. Repeated entries, such as the copies in
    // RecordActions or TransferSteps, are kept, so Pick returns them more often.
    static std::vector<std::string> Convert(std::initializer_list<const char *> ATexts)
    {
        std::vector<std::string> result;
        for (const char *text : ATexts)
            result.push_back(ZNToCp1251(text));
        return result;
    }
};

// Builds the word table on the first call only and returns the same instance after that.
// TParam::Name points into it, and those pointers stay valid because the object lives until
// program exit.
const TReplWords &Words()
{
    static const TReplWords words;
    return words;
}

// Chosen once per session in BeginSession. Transfer sessions never produce bulk iterations,
// corrections or conflicts.
enum class TSessionKind { Transfer, Reception };

// One name and value pair printed by AppendParams or AppendConflict. The value is its own string,
// so later changes to the FRow field it came from do not alter it.
struct TParam
{
    const std::string *Name;
    std::string Value;
};

} // namespace

// All generation state behind the public class. The session counters are reset by BeginSession,
// while FPacket, FMessage, FTimeMs and FEvents keep running across sessions.
struct TZNReplLogGenerator::TState
{
    explicit TState(const TOptions &AOptions);

    void AppendEvent(std::string &AOut);
    void AppendEnd(std::string &AOut);

    // Counts every event, including the broken iteration and the end event. BeginSession and the
    // BrokenIterationAt check read it after AppendEvent has increased it, so the first event sees
    // 1.
    std::uint64_t FEvents = 0;
    // Not owned. While it is set, AppendEvent and AppendEnd push one row per stored event into it.
    std::vector<TZNReplExpectedRow> *FExpected = nullptr;

private:
    // The shared table from Words(). The Name pointers stored in FParams refer to its strings.
    const TReplWords &FWords = Words();
    TOptions FOptions;
    // The only source of randomness. Adding, removing or reordering any draw shifts every later
    // value and so changes the whole file for a given seed.
    TZNRandom FRandom;
    std::int64_t FTimeMs = 0; // since 1970-01-01, the logging machine's local time
    // Fixed for the generator's life and never equal to FWords.Nodes[0].
    std::string FThisNode;

    // False before the first event and after each session-closed line, so the next AppendEvent
    // begins a new session.
    bool FInSession = false;
    TSessionKind FKind = TSessionKind::Transfer;
    std::string FSessionType; // as the begin event's session line has it
    std::string FPartner;
    // Iterations still to be started in this session. The closing line comes only once both this
    // and FEventsLeft reach 0.
    unsigned FIterationsLeft = 0;
    // Set by AppendIteration and counted down by AppendEvent after each ordinary session event.
    unsigned FEventsLeft = 0; // in the current iteration
    // The number printed after FWords.Sign. Bulk iterations leave it unchanged, while the broken
    // iteration advances it.
    unsigned FIteration = 0;
    // Set for each iteration. While true, received records carry a record count far more often.
    bool FBulkIteration = false;
    // Counts record actions and conflicts over the whole session and supplies both action counts
    // in the end event.
    unsigned FActionNumber = 0;
    unsigned FConflicts = 0;
    // Never reset, so packet numbers keep rising across sessions. It is printed as its last six
    // digits, zero-padded.
    std::uint64_t FPacket = 0;
    // Advanced by 1 to 3 at each session start and printed as that session's message number.
    std::uint64_t FMessage = 0;
    // The clock at the session's start; AppendEnd prints the session length measured from it.
    std::int64_t FSessionStartMs = 0;

    // The expected row for the current event. AppendEvent clears it first, which matters because
    // the Append methods add digits onto ActionNumber and RecordCount instead of assigning them.
    TZNReplExpectedRow FRow;
    // Reused for each event's parameter list; every event that uses it clears it before filling
    // it.
    std::vector<TParam> FParams;

    void AppendMoment(std::string &AOut) const;
    std::string DateText() const;
    std::string TimeText() const;
    void SetMoment(TZNReplExpectedRow &ARow) const;
    unsigned PickDurationMs();
    void AppendSeconds(std::string &AOut, unsigned AMs) const;
    std::string DecimalComma(unsigned AMs) const;
    std::string RecordId();
    void AppendGuid(std::string &AOut);

    void BeginSession(std::string &AOut);
    void AppendIteration(std::string &AOut);
    void AppendBrokenIteration(std::string &AOut);
    void AppendSessionEvent(std::string &AOut);
    void AppendRecordAction(std::string &AOut, const std::string &ALabel);
    void AppendServiceAction(std::string &AOut);
    void AppendIdle(std::string &AOut);
    void AppendConflict(std::string &AOut);
    void AppendBits(std::string &AOut);
    void AppendStrayLine(std::string &AOut);
    void AppendParams(std::string &AOut, const std::string &ALabel);
    void Expand(std::string &AOut, const std::string &ATemplate);
};

// Draws the start day, start time, this node and the first message number, in that order, so each
// seed fixes its own starting point.
TZNReplLogGenerator::TState::TState(const TOptions &AOptions) : FOptions(AOptions), FRandom(AOptions.Seed)
{
    // Each seed starts on its own working day morning within a couple of years.
    const std::int64_t firstDay = DaysFromCivil(2022, 1, 10) + static_cast<std::int64_t>(FRandom.Below(700));
    // The clock starts between 8:00 and just under 10:00 of that day: 8 hours plus up to 7'199'999
    // ms.
    FTimeMs = firstDay * MsPerDay + 8 * 3'600'000 + static_cast<std::int64_t>(FRandom.Below(2 * 3'600'000));
    // With five nodes, Below(4) gives 0 to 3, and adding 1 skips index 0, so this node is one of
    // the last four.
    FThisNode = FWords.Nodes[1 + FRandom.Below(FWords.Nodes.size() - 1)];
    // Messages numbered since the nodes first exchanged data.
    FMessage = FRandom.Range(10, 5'000);
}

// "10.11.2017 9:05:03": the moment the runtime writes into its events.
void TZNReplLogGenerator::TState::AppendMoment(std::string &AOut) const
{
    AOut += DateText();
    AOut.push_back(' ');
    AOut += TimeText();
}

std::string TZNReplLogGenerator::TState::DateText() const
{
    std::string text;
    AppendDate(text, FTimeMs / MsPerDay);
    return text;
}

std::string TZNReplLogGenerator::TState::TimeText() const
{
    // The time within the current day. It fits in unsigned because it is always below 86'400'000.
    const auto ms = static_cast<unsigned>(FTimeMs % MsPerDay);
    std::string text;
    // Hours are unpadded while minutes and seconds are padded to two digits, giving 9:05:03 rather
    // than 09:05:03.
    AppendUInt(text, ms / 3'600'000);
    text.push_back(':');
    AppendPadded(text, ms / 60'000 % 60, 2);
    text.push_back(':');
    AppendPadded(text, ms / 1000 % 60, 2);
    return text;
}

// Gives the expected row the same date and time texts that AppendMoment writes, taken from the
// clock as it stands at the call.
void TZNReplLogGenerator::TState::SetMoment(TZNReplExpectedRow &ARow) const
{
    ARow.Date = DateText();
    ARow.Time = TimeText();
}

// Mostly a few milliseconds, now and then a slow record.
unsigned TZNReplLogGenerator::TState::PickDurationMs()
{
    // Of every 100 draws, 70 give 0 to 30 ms, 25 give 31 to 500 ms and 5 give 501 to 10'000 ms.
    const std::uint64_t kind = FRandom.Below(100);
    if (kind < 70)
        return FRandom.Range(0, 30);
    if (kind < 95)
        return FRandom.Range(31, 500);
    return FRandom.Range(501, 10'000);
}

// "0.016 сек."
void TZNReplLogGenerator::TState::AppendSeconds(std::string &AOut, unsigned AMs) const
{
    // Writes the seconds, a dot and three-digit milliseconds, then the unit word. For example, 16
    // ms gives 0.016 and 1'250 ms gives 1.250.
    AppendUInt(AOut, AMs / 1000);
    AOut.push_back('.');
    AppendPadded(AOut, AMs % 1000, 3);
    AOut += FWords.Seconds;
}

// The same value as AppendSeconds, but without the unit and with a comma, as the expected row
// holds it: 16 ms gives 0,016.
std::string TZNReplLogGenerator::TState::DecimalComma(unsigned AMs) const
{
    std::string text;
    AppendUInt(text, AMs / 1000);
    text.push_back(',');
    AppendPadded(text, AMs % 1000, 3);
    return text;
}

std::string TZNReplLogGenerator::TState::RecordId()
{
    std::string id;
    // Gives a 6- or 7-digit number. AppendConflict relies on finding this text again inside the
    // conflict message.
    AppendUInt(id, FRandom.Range(100'000, 9'999'999));
    return id;
}

void TZNReplLogGenerator::TState::AppendGuid(std::string &AOut)
{
    // Splits two 64-bit draws into the 8-4-4-4-12 hex groups of a braced GUID. The first draw
    // fills the first three groups and the second draw the last two, with each bit used once.
    const std::uint64_t high = FRandom.Next();
    const std::uint64_t low = FRandom.Next();
    AOut.push_back('{');
    AppendHex(AOut, high >> 32, 8);
    AOut.push_back('-');
    AppendHex(AOut, (high >> 16) & 0xFFFF, 4);
    AOut.push_back('-');
    AppendHex(AOut, high & 0xFFFF, 4);
    AOut.push_back('-');
    AppendHex(AOut, low >> 48, 4);
    AOut.push_back('-');
    AppendHex(AOut, low & 0xFFFF'FFFF'FFFFull, 12);
    AOut.push_back('}');
}

void TZNReplLogGenerator::TState::Expand(std::string &AOut, const std::string &ATemplate)
{
    for (std::size_t i = 0; i < ATemplate.size(); ++i) {
        // Copies plain characters unchanged, and also a '%' that ends the template.
        if (ATemplate[i] != '%' || i + 1 == ATemplate.size()) {
            AOut.push_back(ATemplate[i]);
            continue;
        }
        // Consumes the letter after '%': n gives the session partner, k a draw of 2 to 5, and p
        // the current packet as six digits. Any other letter is written without its '%'.
        switch (ATemplate[++i]) {
        case 'n': AOut += FPartner; break;
        case 'k': AppendUInt(AOut, FRandom.Range(2, 5)); break;
        case 'p': AppendPadded(AOut, static_cast<unsigned>(FPacket % 1'000'000), 6); break;
        default: AOut.push_back(ATemplate[i]); break;
        }
    }
}

// Starts a session. The generator's first event (FEvents is 1) gets no pause; later sessions move
// the clock on by 1 minute up to about 2 hours 1 minute. The method then resets the session
// counters, writes the session id, the direction line and the particulars, and leaves the begin
// row in FRow.
void TZNReplLogGenerator::TState::BeginSession(std::string &AOut)
{
    // Sessions follow each other after a pause of minutes to hours.
    if (FEvents > 1)
        FTimeMs += 60'000 + static_cast<std::int64_t>(FRandom.Below(2 * 3'600'000));
    // The options fix the session kind, except Both, which makes one Percent draw per session.
    switch (FOptions.Direction) {
    case TDirection::Transfer: FKind = TSessionKind::Transfer; break;
    case TDirection::Reception: FKind = TSessionKind::Reception; break;
    case TDirection::Both: FKind = FRandom.Percent(50) ? TSessionKind::Transfer : TSessionKind::Reception; break;
    }
    const bool transfer = FKind == TSessionKind::Transfer;
    FSessionType = transfer ? FWords.Transfer : FWords.Reception;
    // Redraws until the partner differs from this node. With four other distinct nodes, each draw
    // succeeds with a chance of 4 in 5.
    do
        FPartner = FRandom.Pick(FWords.Nodes);
    while (FPartner == FThisNode);
    // Each session has 2 to 30 iterations. FEventsLeft set to 0 makes the next event an iteration
    // header.
    FIterationsLeft = FRandom.Range(2, 30);
    FEventsLeft = 0;
    FIteration = 0;
    FActionNumber = 0;
    FConflicts = 0;
    FSessionStartMs = FTimeMs;
    // Advanced before the lines are written, so the number printed belongs to this session.
    FMessage += FRandom.Range(1, 3);

    AOut += FWords.SessionId;
    AppendGuid(AOut);
    AOut += CrLf;
    AOut += transfer ? FWords.TransferLine : FWords.ReceptionLine;
    AOut += FPartner;
    AOut += CrLf;

    // The session's particulars; the start of the process stands among them.
    const std::string &from = transfer ? FThisNode : FPartner;
    const std::string &to = transfer ? FPartner : FThisNode;
    std::vector<std::string> lines;
    lines.push_back(ZNToCp1251("Узел-отправитель: ") + from);
    lines.push_back(ZNToCp1251("Узел-получатель: ") + to);
    std::string version = ZNToCp1251("Версия конфигурации: 2.");
    AppendUInt(version, FRandom.Range(3, 6));
    version += ".1.";
    AppendUInt(version, FRandom.Range(100, 400));
    lines.push_back(version);
    std::string number = ZNToCp1251(transfer ? "Номер отправленного сообщения: " : "Номер сообщения: ");
    AppendUInt(number, FMessage);
    lines.push_back(number);
    number = ZNToCp1251(transfer ? "Номер принятого сообщения: " : "Номер последнего принятого сообщения: ");
    // Message numbers start at 10 or more, so subtracting up to 3 never wraps; the smallest case
    // is 10 + 1 - 3 = 8.
    AppendUInt(number, FMessage - FRandom.Range(1, 3));
    lines.push_back(number);
    lines.push_back(ZNToCp1251("Каталог обмена: \\\\srv-files\\obmen\\") + (transfer ? "out" : "in"));
    if (!transfer) {
        std::string file = ZNToCp1251("Файл пакета: Message_") + from + "_" + to + ".zip";
        lines.push_back(file);
        std::string size = ZNToCp1251("Размер пакета: ");
        AppendUInt(size, FRandom.Range(2'000, 40'000'000));
        lines.push_back(size + FWords.Bytes);
        lines.push_back(ZNToCp1251(FRandom.Percent(80) ? "Режим приёма: изменения" : "Режим приёма: полный"));
    }
    std::string start = FWords.Start;
    AppendMoment(start);
    // Places the start line at a random position among the others. With the six transfer lines,
    // Below(7) can put it first, last or anywhere between.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(FRandom.Below(lines.size() + 1)), start);
    for (const std::string &line : lines) {
        AOut += line;
        AOut += CrLf;
    }
    // The begin row names the session type and takes the session's start moment; all other fields
    // stay empty.
    FRow.Record = FSessionType;
    FRow.ActionType = FWords.Begin;
    SetMoment(FRow);
    FInSession = true;
}

// An iteration over one packet, or a bulk reception, with its particulars
// and the empty line that ends it.
void TZNReplLogGenerator::TState::AppendIteration(std::string &AOut)
{
    // Up to 2 s pass before each iteration, and every iteration takes a new packet number.
    FTimeMs += FRandom.Below(2'000);
    ++FPacket;
    const bool transfer = FKind == TSessionKind::Transfer;
    // Only reception sessions have bulk iterations, about one in five. A bulk header carries no
    // iteration number and leaves FIteration unchanged.
    FBulkIteration = !transfer && FRandom.Percent(20);
    std::string action;
    if (FBulkIteration) {
        action = FWords.CatalogLoad + FRandom.Pick(FWords.Catalogs);
        AOut += FWords.Bulk;
        FRow.Record = FWords.Bulk;
    } else {
        action = FRandom.Pick(transfer ? FWords.TransferSteps : FWords.ReceptionSteps);
        AOut += FWords.Iteration;
        AOut.push_back(' ');
        FRow.Record = FWords.Iteration;
        // The row's action number is the sign followed by the iteration number; the third
        // iteration, for example, gives the sign and 3.
        FRow.ActionNumber = FWords.Sign;
        AppendUInt(FRow.ActionNumber, ++FIteration);
        AOut += FRow.ActionNumber;
    }
    AOut += ": ";
    AOut += action;
    AOut += ". ";
    AOut += FWords.Moment;
    AOut += ": ";
    AppendMoment(AOut);
    AOut += CrLf;
    FRow.ActionType = action;
    SetMoment(FRow);

    AOut += FWords.PacketNumber;
    AppendPadded(AOut, static_cast<unsigned>(FPacket % 1'000'000), 6);
    AOut += CrLf;
    // Also sets how many session events come before the next iteration. The record count printed
    // is this number times 1 to 3, or times 1 to 400 for bulk; for example, 40 events and a factor
    // of 2 give 80.
    FEventsLeft = FRandom.Range(5, 150);
    if (FRandom.Percent(70)) {
        AOut += FBulkIteration ? FWords.BulkRecords : FWords.PacketRecords;
        AppendUInt(AOut, FEventsLeft * FRandom.Range(1, FBulkIteration ? 400 : 3));
        AOut += CrLf;
    }
    if (FRandom.Percent(50)) {
        AOut += FWords.PacketSize;
        AppendUInt(AOut, FRandom.Range(2'000, 4'000'000));
        AOut += FWords.Bytes + CrLf;
    }
    // The empty line ends the iteration block. AppendEvent strips only the last CR LF, so the
    // stored text keeps the CR LF of the last particulars line.
    AOut += CrLf;
}

// An iteration whose date is joined on with a comma: its first line has no
// ". " between its two parts.
void TZNReplLogGenerator::TState::AppendBrokenIteration(std::string &AOut)
{
    AOut += FWords.Iteration;
    AOut.push_back(' ');
    AOut += FWords.Sign;
    // Advances the same iteration and packet counters as a normal iteration, so later numbers
    // continue in sequence. It leaves FEventsLeft, FIterationsLeft and the clock untouched.
    AppendUInt(AOut, ++FIteration);
    AOut += ": ";
    AOut += FRandom.Pick(FKind == TSessionKind::Transfer ? FWords.TransferSteps : FWords.ReceptionSteps);
    AOut += ", ";
    AOut += FWords.Moment;
    AOut += ": ";
    AppendMoment(AOut);
    AOut += CrLf;
    AOut += FWords.PacketNumber;
    AppendPadded(AOut, static_cast<unsigned>(++FPacket % 1'000'000), 6);
    AOut += CrLf + CrLf;
}

// Label ": " and the parameters, written as name ": " value, mostly in the
// usual order.
void TZNReplLogGenerator::TState::AppendParams(std::string &AOut, const std::string &ALabel)
{
    // In 15 of 100 cases, shuffles the parameters with a Fisher–Yates pass, so a reader must find
    // each value by its name, not its position.
    if (FRandom.Percent(15)) {
        for (std::size_t i = FParams.size(); i > 1; --i)
            std::swap(FParams[i - 1], FParams[FRandom.Below(i)]);
    }
    AOut += ALabel;
    AOut += ": ";
    for (std::size_t i = 0; i < FParams.size(); ++i) {
        if (i > 0)
            AOut += FOptions.IrregularLines && FRandom.OneIn(200) ? ",  " : ", ";
        AOut += *FParams[i].Name;
        AOut += ": ";
        AOut += FParams[i].Value;
    }
    AOut += CrLf;
}

// One record sent or received: what was done to which record of which
// object, how long it took, and when.
void TZNReplLogGenerator::TState::AppendRecordAction(std::string &AOut, const std::string &ALabel)
{
    // The clock moves by the duration plus up to 199 ms of gap, so the moment written is the time
    // the action ended.
    const unsigned durationMs = PickDurationMs();
    FTimeMs += durationMs + FRandom.Below(200);
    FParams.clear();
    FRow.Record = ALabel;
    // FRow.ActionNumber is still empty here because AppendEvent cleared it, so this sets it to the
    // new number.
    AppendUInt(FRow.ActionNumber, ++FActionNumber);
    FParams.push_back({&FWords.ActionNumber, FRow.ActionNumber});
    FRow.ActionType = FRandom.Pick(FWords.RecordActions);
    FParams.push_back({&FWords.ActionType, FRow.ActionType});
    FRow.XRecID = RecordId();
    FParams.push_back({&FWords.XRecID, FRow.XRecID});
    // Five in ten draws give a catalog, three in ten a document and two in ten a register. A
    // register leaves ObjectRefType empty, so the check below omits the reference-type parameter.
    const std::uint64_t object = FRandom.Below(10);
    if (object < 5) {
        FRow.ObjectType = FWords.Catalog;
        FRow.ObjectRefType = FRandom.Pick(FWords.Catalogs);
    } else if (object < 8) {
        FRow.ObjectType = FWords.Document;
        FRow.ObjectRefType = FRandom.Pick(FWords.Documents);
    } else {
        FRow.ObjectType = FRandom.Pick(FWords.Registers);
    }
    FParams.push_back({&FWords.Object, FRow.ObjectType});
    if (!FRow.ObjectRefType.empty())
        FParams.push_back({&FWords.RefType, FRow.ObjectRefType});
    // Bulk receptions count the records each action brought.
    const bool counted = ALabel == FWords.Received && (FBulkIteration ? FRandom.Percent(85) : FRandom.Percent(5));
    // Only received records can carry a count: 85 in 100 during a bulk iteration and 5 in 100
    // otherwise, with 2 to 5'000 records and the Massive marker. Other records count as 1 and
    // Single. The && skips the Percent draw for the other labels.
    if (counted) {
        AppendUInt(FRow.RecordCount, FRandom.Range(2, 5'000));
        FParams.push_back({&FWords.RecordCount, FRow.RecordCount});
        FRow.Bulk = FWords.Massive;
    } else {
        FRow.RecordCount = "1";
        FRow.Bulk = FWords.Single;
    }
    std::string duration;
    AppendSeconds(duration, durationMs);
    FParams.push_back({&FWords.Duration, duration});
    // The log and the row differ only in the separator: the text gets 0.016 with its unit, the row
    // 0,016.
    FRow.Duration = DecimalComma(durationMs);
    std::string moment;
    AppendMoment(moment);
    FParams.push_back({&FWords.Moment, moment});
    SetMoment(FRow);
    // Records put into the corrections buffer name a conflict in 70 of 100 cases, and that same
    // text becomes the row's Error.
    if (ALabel == FWords.Corrections && FRandom.Percent(70)) {
        FRow.Error = FRandom.Pick(FWords.BufferConflicts);
        FParams.push_back({&FWords.Conflict, FRow.Error});
    }
    AppendParams(AOut, ALabel);
}

void TZNReplLogGenerator::TState::AppendServiceAction(std::string &AOut)
{
    // A service action takes three times a record duration, so up to 30 s, plus up to 499 ms of
    // gap.
    const unsigned durationMs = PickDurationMs() * 3;
    FTimeMs += durationMs + FRandom.Below(500);
    FParams.clear();
    FRow.Record = FWords.Action;
    FRow.ActionType = FRandom.Pick(FWords.ServiceActions);
    FParams.push_back({&FWords.ActionType, FRow.ActionType});
    if (FRandom.Percent(30)) {
        FRow.ObjectType = FWords.Catalog;
        FRow.ObjectRefType = FRandom.Pick(FWords.Catalogs);
        FParams.push_back({&FWords.Object, FRow.ObjectType});
        FParams.push_back({&FWords.RefType, FRow.ObjectRefType});
    }
    std::string duration;
    AppendSeconds(duration, durationMs);
    FParams.push_back({&FWords.Duration, duration});
    FRow.Duration = DecimalComma(durationMs);
    std::string moment;
    AppendMoment(moment);
    FParams.push_back({&FWords.Moment, moment});
    SetMoment(FRow);
    FRow.RecordCount = "1";
    FRow.Bulk = FWords.Single;
    AppendParams(AOut, FWords.Action);
}

// A pause waiting for the other node: the clock moves on by its length.
void TZNReplLogGenerator::TState::AppendIdle(std::string &AOut)
{
    // The Percent argument is drawn before Range makes its own draw. In 90 of 100 idles the pause
    // lasts 1 to 60 s; the rest last up to 15 minutes.
    const unsigned durationMs = FRandom.Range(1'000, FRandom.Percent(90) ? 60'000 : 900'000);
    FTimeMs += durationMs;
    FParams.clear();
    FRow.Record = FWords.Idle;
    if (FRandom.Percent(40)) {
        FRow.ActionType = FRandom.Pick(FWords.IdleReasons);
        FParams.push_back({&FWords.ActionType, FRow.ActionType});
    }
    std::string duration;
    AppendSeconds(duration, durationMs);
    FParams.push_back({&FWords.Duration, duration});
    FRow.Duration = DecimalComma(durationMs);
    std::string moment;
    AppendMoment(moment);
    FParams.push_back({&FWords.Moment, moment});
    SetMoment(FRow);
    FRow.RecordCount = "1";
    FRow.Bulk = FWords.Single;
    AppendParams(AOut, FWords.Idle);
}

// A record changed on both nodes: the conflict, the record's particulars one
// per line, and the version chosen.
void TZNReplLogGenerator::TState::AppendConflict(std::string &AOut)
{
    // Each conflict is counted in FConflicts for the end summary and takes an action number, as a
    // record action does.
    const unsigned durationMs = PickDurationMs();
    FTimeMs += durationMs + FRandom.Below(200);
    ++FConflicts;
    FRow.Record = FWords.Conflict;
    FRow.XRecID = RecordId();
    const std::string &text = FRandom.Pick(FWords.ConflictTexts);
    std::string conflict;
    // Replaces every %i with the record id; one conflict text holds it twice.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'i') {
            conflict += FRow.XRecID;
            ++i;
        } else {
            conflict.push_back(text[i]);
        }
    }
    FRow.Error = conflict;
    // The row's Error is the message with the id turned back into XRecID. find stops at the first
    // substitution because nothing before it contains a digit, and only that one occurrence is
    // replaced.
    FRow.Error.replace(FRow.Error.find(FRow.XRecID), FRow.XRecID.size(), "XRecID");
    AOut += FWords.Conflict + ": " + conflict + CrLf;

    FParams.clear();
    AppendUInt(FRow.ActionNumber, ++FActionNumber);
    FParams.push_back({&FWords.ActionNumber, FRow.ActionNumber});
    FRow.ActionType = FRandom.Pick(FWords.RecordActions);
    FParams.push_back({&FWords.ActionType, FRow.ActionType});
    FParams.push_back({&FWords.ConflictId, FRow.XRecID});
    FRow.ObjectType = FRandom.Percent(60) ? FWords.Catalog : FWords.Document;
    FParams.push_back({&FWords.ConflictObject, FRow.ObjectType});
    if (FRandom.Percent(80)) {
        FRow.ObjectRefType = FRandom.Pick(FRow.ObjectType == FWords.Catalog ? FWords.Catalogs : FWords.Documents);
        FParams.push_back({&FWords.RefType, FRow.ObjectRefType});
    }
    std::string duration;
    AppendSeconds(duration, durationMs);
    FParams.push_back({&FWords.Duration, duration});
    FRow.Duration = DecimalComma(durationMs);
    // In 10 of 100 conflicts, the action type swaps places with a later parameter. The list holds
    // at least five entries here, so the chosen index is 2 or beyond and the action number stays
    // first.
    if (FRandom.Percent(10))
        std::swap(FParams[1], FParams[2 + FRandom.Below(FParams.size() - 2)]);
    // Unlike AppendParams, conflict parameters are printed one per line as name, colon and value.
    for (const TParam &param : FParams)
        AOut += *param.Name + ": " + param.Value + CrLf;
    AOut += FWords.Chosen + ": " + FRandom.Pick(FWords.ChosenVersions) + CrLf;
    FRow.RecordCount = "1";
    FRow.Bulk = FWords.Single;
}

// A packet handed to the background transfer service: three lines.
void TZNReplLogGenerator::TState::AppendBits(std::string &AOut)
{
    // Only the clock and the row's Record change here. FRow gets no moment, so the BITS row has an
    // empty date and time.
    FTimeMs += FRandom.Below(1'500);
    AOut += FWords.BitsHeading;
    AppendPadded(AOut, static_cast<unsigned>(FPacket % 1'000'000), 6);
    AOut += "): ";
    AppendUInt(AOut, FRandom.Range(1, 3));
    AOut.push_back('.');
    AppendUInt(AOut, FRandom.Range(0, 9));
    AOut += CrLf;
    AOut += FWords.BitsJob;
    AppendGuid(AOut);
    AOut += FWords.BitsFile + FThisNode + "_" + FPartner + ".zip" + CrLf;
    const unsigned size = FRandom.Range(2'000, 4'000'000);
    AOut += FWords.BitsState;
    // The state and the byte count come from separate draws, so a Transferred state can show half
    // the size and an error state the full size.
    AOut += FRandom.Percent(90) ? "Transferred" : "TransientError";
    AOut += ", ";
    AppendUInt(AOut, FRandom.Percent(90) ? size : size / 2);
    AOut += FWords.Of;
    AppendUInt(AOut, size);
    AOut += FWords.Bytes + CrLf;
    FRow.Record = "BITS";
}

// A line that begins no event: remarks of the exchange, and now and then an
// event's line behind a blank.
void TZNReplLogGenerator::TState::AppendStrayLine(std::string &AOut)
{
    FTimeMs += FRandom.Below(3'000);
    // With irregular lines on, one stray line in eight is an idle event behind a leading blank.
    // FRow is then cleared, so the expected row holds nothing but its text.
    if (FOptions.IrregularLines && FRandom.OneIn(8)) {
        AOut.push_back(' ');
        AppendIdle(AOut);
        FRow = {};
        return;
    }
    Expand(AOut, FRandom.Pick(FWords.StrayLines));
    AOut += CrLf;
}

void TZNReplLogGenerator::TState::AppendSessionEvent(std::string &AOut)
{
    const bool transfer = FKind == TSessionKind::Transfer;
    // Transfer weights out of 1000: 700 sent records, 150 service actions, 50 idles, 50 BITS, 25
    // received records and 25 stray lines.
    const std::uint64_t kind = FRandom.Below(1000);
    if (transfer) {
        if (kind < 700)
            AppendRecordAction(AOut, FWords.Sent);
        else if (kind < 850)
            AppendServiceAction(AOut);
        else if (kind < 900)
            AppendIdle(AOut);
        else if (kind < 950)
            AppendBits(AOut);
        else if (kind < 975)
            AppendRecordAction(AOut, FWords.Received);
        else
            AppendStrayLine(AOut);
        return;
    }
    // Reception weights out of 1000: 640 received, 60 corrections, 40 conflicts, 120 service, 40
    // idles, 40 BITS, 25 sent and 35 stray lines.
    if (kind < 640)
        AppendRecordAction(AOut, FWords.Received);
    else if (kind < 700)
        AppendRecordAction(AOut, FWords.Corrections);
    else if (kind < 740)
        AppendConflict(AOut);
    else if (kind < 860)
        AppendServiceAction(AOut);
    else if (kind < 900)
        AppendIdle(AOut);
    else if (kind < 940)
        AppendBits(AOut);
    else if (kind < 965)
        AppendRecordAction(AOut, FWords.Sent);
    else
        AppendStrayLine(AOut);
}

void TZNReplLogGenerator::TState::AppendEvent(std::string &AOut)
{
    // Marks where this event's text starts, so the expected row takes exactly what this call
    // added.
    const std::size_t start = AOut.size();
    FRow = {};
    ++FEvents;
    bool expected = true;
    // For its event number, the broken iteration takes priority over every other case and adds no
    // row. It uses up none of the session's event or iteration counts.
    if (FOptions.BrokenIterationAt == FEvents) {
        AppendBrokenIteration(AOut);
        expected = false;
    } else if (!FInSession) {
        BeginSession(AOut);
    } else if (FEventsLeft == 0 && FIterationsLeft == 0) {
        AOut += FWords.SessionClosed + CrLf;
        FInSession = false;
    } else if (FEventsLeft == 0) {
        // The iteration also sets FEventsLeft, so the events that follow come from
        // AppendSessionEvent until that count runs out.
        AppendIteration(AOut);
        --FIterationsLeft;
    } else {
        AppendSessionEvent(AOut);
        --FEventsLeft;
    }
    if (expected && FExpected != nullptr) {
        // Drops the final CR LF. The blank lines appended afterwards never become part of the
        // stored text.
        FRow.OriginalRecord = AOut.substr(start, AOut.size() - start - CrLf.size());
        FExpected->push_back(FRow);
    }
    // Blank lines now and then; the parser passes over them.
    if (FRandom.Percent(4))
        AOut += FRandom.Percent(80) ? CrLf : CrLf + CrLf;
}

// Writes the current session's summary: the action and conflict counts, the finish moment and the
// length since FSessionStartMs. Its row mirrors the begin row, with FWords.End as the action type.
void TZNReplLogGenerator::TState::AppendEnd(std::string &AOut)
{
    const std::size_t start = AOut.size();
    FTimeMs += FRandom.Below(5'000);
    FRow = {};
    ++FEvents;
    AOut += FWords.ToProcess;
    // The actions-to-process and processed counts are both FActionNumber, and the error count is
    // always 0.
    AppendUInt(AOut, FActionNumber);
    AOut += CrLf;
    std::string line = ZNToCp1251("Обработано действий: ");
    AppendUInt(line, FActionNumber);
    AOut += line + CrLf;
    line = ZNToCp1251("Конфликтов: ");
    AppendUInt(line, FConflicts);
    AOut += line + CrLf;
    AOut += ZNToCp1251("Ошибок: 0") + CrLf;
    AOut += FWords.Finish;
    AppendMoment(AOut);
    AOut += CrLf;
    line = ZNToCp1251("Продолжительность: ");
    // Truncates to whole seconds: 125'900 ms gives 125.
    AppendUInt(line, static_cast<std::uint64_t>(FTimeMs - FSessionStartMs) / 1000);
    AOut += line + FWords.Seconds + CrLf;
    FRow.Record = FSessionType;
    FRow.ActionType = FWords.End;
    SetMoment(FRow);
    if (FExpected != nullptr) {
        FRow.OriginalRecord = AOut.substr(start, AOut.size() - start - CrLf.size());
        FExpected->push_back(FRow);
    }
    FInSession = false;
}

TZNReplLogGenerator::TZNReplLogGenerator(const TOptions &AOptions) : FState(std::make_unique<TState>(AOptions)) {}

// These are defined here, not in the header, because unique_ptr needs TState to be a complete type
// wherever it is destroyed or move-assigned.
TZNReplLogGenerator::~TZNReplLogGenerator() = default;
TZNReplLogGenerator::TZNReplLogGenerator(TZNReplLogGenerator &&) noexcept = default;
TZNReplLogGenerator &TZNReplLogGenerator::operator=(TZNReplLogGenerator &&) noexcept = default;

void TZNReplLogGenerator::AppendEvent(std::string &AOut)
{
    FState->AppendEvent(AOut);
}

void TZNReplLogGenerator::AppendEnd(std::string &AOut)
{
    FState->AppendEnd(AOut);
}

std::uint64_t TZNReplLogGenerator::Events() const
{
    return FState->FEvents;
}

void TZNReplLogGenerator::CollectExpectedRows(std::vector<TZNReplExpectedRow> *ARows)
{
    // Stores the pointer only, so the vector must outlive every append made while it is set.
    FState->FExpected = ARows;
}

void TZNReplLogGenerator::WriteFile(const std::string &APath, std::uint64_t ATargetBytes)
{
    TZNChunkedFile file(APath);
    // The body runs before the size check, so at least one event is written even when ATargetBytes
    // is 0. The last event may carry the file past the target.
    do {
        FState->AppendEvent(file.Buffer());
        file.WriteFullChunk();
    } while (file.Size() < ATargetBytes);
    // The end event goes into the buffer after the last event, before the file is closed.
    FState->AppendEnd(file.Buffer());
    file.Close();
}
