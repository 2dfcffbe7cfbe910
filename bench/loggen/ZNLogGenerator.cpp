/*
 * Produces tab-separated Windows-1251 log lines for a benchmark, all driven by one TZNRandom
 * seeded in the constructor. TZNLogGenerator holds a TState behind a pointer. Construction builds
 * a fixed set of logging processes and weighted threads. Each AppendRecord then advances a clock,
 * picks a thread, draws the record's shape (exception or not, native or .NET stack, long parts)
 * and writes the columns in a fixed order. Catalog templates go through Expand, which fills
 * placeholders from the catalog. SelectNativeStack or SelectNetStack must run before
 * AppendNativeStack, AppendNetStack and AppendAdditionalInfo, which read the scratch vectors those
 * fill. WriteFile appends lines until the target size and closes with one memory report.
 */
#include "ZNLogGenerator.h"

#include "ZNChunkedFile.h"
#include "ZNLogCatalog.h"
#include "ZNLogText.h"
#include "ZNRandom.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// StackSeparator joins stack frames and also introduces the RAISE and RERAISE markers;
// NetFramePrefix starts each .NET frame.
const std::string StackSeparator = " <- ";
const std::string NetFramePrefix = "   at ";

// One logging process. Module, Version, DevCode and Account fill fixed columns of its records.
// ProgramFrame has a name only for clients and is then added to UI stacks as the outermost frame.
struct TSource
{
    std::string Module;
    std::string Version;
    std::string DevCode;
    std::string User;    // empty: the user of each request
    std::string Account; // with the domain
    TZNFrameTemplate ProgramFrame;
};

// Label fills the thread column, Source indexes FSources, and Weight is the thread's share of
// PickThread's weighted draw.
struct TThread
{
    std::string Label; // "Main(4312)"
    std::size_t Source;
    TZNThreadKind Kind;
    unsigned Weight;
};

// Business marks frames taken from a catalog domain chain; only these may show a shifted line
// number and be named in the additional information.
struct TStackFrame
{
    const TZNFrameTemplate *Template;
    bool Business;
};

} // namespace

// Everything a generator changes while writing: the clock, the cached date, the processes and
// threads, the last choices that later records or placeholders reuse, and scratch vectors.
struct TZNLogGenerator::TState
{
    TState(std::uint64_t ASeed, bool AIrregularLines);

    void AppendRecord(std::string &AOut);
    void AppendMemoryReport(std::string &AOut);

private:
    // Pointers into this catalog are kept across records, in FExceptions and FLastTable.
    const TZNLogCatalog &FCatalog = ZNLogCatalog();
    TZNRandom FRandom;
    bool FIrregular;
    std::int64_t FTimeMs = 0; // since 1970-01-01, local time of the logging machine
    // Day number of FDateText; -1 makes the first timestamp format the date.
    std::int64_t FDateDay = -1;
    std::string FDateText;
    std::vector<TSource> FSources;
    std::vector<TThread> FThreads;
    // Sum of all thread weights, the range of PickThread's draw.
    unsigned FTotalWeight = 0;
    // Index of the thread picked last; PickThread returns it again when it skips the draw.
    std::size_t FLastThread = 0;
    // Process of the thread being written. AppendRecord and AppendMemoryReport set it before %m,
    // %v, stack selection or any column reads it.
    const TSource *FSource = nullptr;
    // Table drawn by the last %t, kept across records; while it is null, %T uses the catalog's
    // first table.
    const std::string *FLastTable = nullptr;
    // For each thread kind, the exceptions it can raise, each paired with a running weight total;
    // weights 3, 1, 2 give totals 3, 4, 6.
    std::array<std::vector<std::pair<const TZNExceptionTemplate *, unsigned>>, ZNThreadKindCount> FExceptions;
    // Scratch space reused by every record.
    std::vector<TStackFrame> FStack;
    std::vector<const TZNFrameTemplate *> FBase;
    std::vector<std::size_t> FChosen;
    std::vector<const TZNNetFrame *> FNetStack;
    std::vector<const std::string *> FRoutines;

    // Ids already handed out, so that NewThreadId never repeats one.
    std::vector<unsigned> FThreadIds;

    void SetUpSources();
    std::string MakeVersion();
    unsigned NewThreadId();

    void AdvanceTime();
    const TThread &PickThread();
    const TZNExceptionTemplate *PickException(TZNThreadKind AKind);
    unsigned FrameCount();
    void ChooseOrdered(std::size_t ACount, std::size_t AChosen);

    void Expand(std::string &AOut, const std::string &ATemplate);
    void AppendTimestamp(std::string &AOut);
    void AppendPlainRecord(std::string &AOut, const TThread &AThread);
    const std::string &SelectNativeStack(TZNThreadKind AKind, const TZNExceptionTemplate *AException);
    void AppendNativeStack(std::string &AOut);
    void SelectNetStack(const TZNNetDomain &ADomain);
    void AppendNetStack(std::string &AOut);
    void AppendAdditionalInfo(std::string &AOut, bool ANet, std::size_t ALongTarget);
    void AppendParams(std::string &AOut, unsigned ACount);
    void AppendLongParam(std::string &AOut, std::size_t ABudget);
    void AppendLongInfo(std::string &AOut, std::size_t ATarget);
    std::size_t LongLineSize();
};

TZNLogGenerator::TState::TState(std::uint64_t ASeed, bool AIrregularLines)
    : FRandom(ASeed), FIrregular(AIrregularLines)
{
    // An exception goes into the list of every kind whose bit is set in Kinds. Its total is the
    // previous entry's total plus its own Weight.
    for (const TZNExceptionTemplate &exception : FCatalog.Exceptions) {
        for (std::size_t kind = 0; kind < ZNThreadKindCount; ++kind) {
            if ((exception.Kinds & (1u << kind)) == 0)
                continue;
            auto &list = FExceptions[kind];
            const unsigned previous = list.empty() ? 0 : list.back().second;
            list.emplace_back(&exception, previous + exception.Weight);
        }
    }
    // Sources and threads take their random draws before the start time does, so for one seed the
    // draws come in a fixed order.
    SetUpSources();
    // Each seed starts on its own working day morning within a couple of years.
    const std::int64_t firstDay = DaysFromCivil(2022, 1, 10) + static_cast<std::int64_t>(FRandom.Below(700));
    // Start is 07:00 plus less than an hour; a draw of 1'800'000 gives 07:30:00.000 on the first
    // day.
    FTimeMs = firstDay * MsPerDay + 7 * 3'600'000 + static_cast<std::int64_t>(FRandom.Below(3'600'000));
}

std::string TZNLogGenerator::TState::MakeVersion()
{
    std::string version;
    AppendUInt(version, FRandom.Range(2, 3));
    version.push_back('.');
    AppendUInt(version, FRandom.Range(0, 9));
    version.push_back('.');
    AppendUInt(version, FRandom.Range(0, 5));
    version.push_back('.');
    AppendUInt(version, FRandom.Range(100, 999));
    return version;
}

unsigned TZNLogGenerator::TState::NewThreadId()
{
    // Windows thread ids are multiples of four.
    for (;;) {
        // Four times a draw from 100..4000, drawn again until unused, so every label in FThreads
        // has a distinct id.
        const unsigned id = 4 * FRandom.Range(100, 4000);
        if (std::find(FThreadIds.begin(), FThreadIds.end(), id) == FThreadIds.end()) {
            FThreadIds.push_back(id);
            return id;
        }
    }
}

// A workstation pair, the application server and the replication service, all
// writing to one shared log.
void TZNLogGenerator::TState::SetUpSources()
{
    // Both clients and the application server share this version; the replication service draws
    // its own.
    const std::string clientVersion = MakeVersion();
    auto addClient = [&]() {
        const TZNUser &user = FRandom.Pick(FCatalog.Users);
        TSource source;
        source.Module = "Client.exe";
        source.Version = clientVersion;
        source.DevCode = "WS";
        // Two-digit workstation number, then an underscore and a desk role, for example "WS07_"
        // followed by a role.
        AppendPadded(source.DevCode, FRandom.Range(1, 40), 2);
        source.DevCode += "_" + FRandom.Pick(FCatalog.DeskRoles);
        source.User = user.Name;
        source.Account = "OFFICE\\" + user.Account;
        source.ProgramFrame.Name = "Client.Client";
        source.ProgramFrame.Line = 57;
        FSources.push_back(std::move(source));
    };
    addClient();
    addClient();
    // The server has no fixed user, so its server threads name a catalog user per record; its
    // ProgramFrame stays empty.
    FSources.push_back({"Server.exe", clientVersion, "SRV1_MAIN", {}, "OFFICE\\svc_app", {}});
    FSources.push_back({"Replicator.exe", MakeVersion(), "SRV1_REPL", "REPL", "OFFICE\\svc_repl", {}});

    auto addThread = [&](const char *AName, std::size_t ASource, TZNThreadKind AKind, unsigned AWeight) {
        std::string label = AName;
        label.push_back('(');
        AppendUInt(label, NewThreadId());
        label.push_back(')');
        FThreads.push_back({std::move(label), ASource, AKind, AWeight});
        FTotalWeight += AWeight;
    };
    // Weights total 97, so on a fresh draw the first client's main thread is chosen 26 times in
    // 97.
    addThread("Main", 0, TZNThreadKind::Ui, 26);
    addThread("Worker", 0, TZNThreadKind::Worker, 6);
    addThread("Main", 1, TZNThreadKind::Ui, 18);
    addThread("Worker", 1, TZNThreadKind::Worker, 4);
    addThread("Main", 2, TZNThreadKind::Service, 3);
    addThread("Worker", 2, TZNThreadKind::Server, 10);
    addThread("Worker", 2, TZNThreadKind::Server, 10);
    addThread("Worker", 2, TZNThreadKind::Server, 8);
    addThread("Timer", 2, TZNThreadKind::Service, 2);
    addThread("Main", 3, TZNThreadKind::Service, 2);
    addThread("Replication", 3, TZNThreadKind::Replication, 8);
}

void TZNLogGenerator::TState::AdvanceTime()
{
    // Mostly bursts a few milliseconds apart, sometimes quiet minutes.
    const std::uint64_t kind = FRandom.Below(1000);
    std::uint64_t step;
    // About 70% of steps are under 250 ms, 25% under 3 s, 4.7% under a minute and 0.3% under half
    // an hour.
    if (kind < 700)
        step = FRandom.Below(250);
    else if (kind < 950)
        step = FRandom.Below(3000);
    else if (kind < 997)
        step = FRandom.Below(60'000);
    else
        step = FRandom.Below(1'800'000);
    FTimeMs += static_cast<std::int64_t>(step);
}

const TThread &TZNLogGenerator::TState::PickThread()
{
    // A thread often logs a few records in a row.
    if (!FRandom.Percent(45)) {
        // Walks the weights subtracting each in turn: a point of 30 passes Main (26), leaves 4,
        // and stops at the first Worker (6).
        std::uint64_t point = FRandom.Below(FTotalWeight);
        for (std::size_t i = 0; i < FThreads.size(); ++i) {
            if (point < FThreads[i].Weight) {
                FLastThread = i;
                break;
            }
            point -= FThreads[i].Weight;
        }
    }
    return FThreads[FLastThread];
}

const TZNExceptionTemplate *TZNLogGenerator::TState::PickException(TZNThreadKind AKind)
{
    // Draws below the last running total and returns the first entry whose total exceeds it; with
    // totals 3, 4, 6 a point of 3 picks the second entry.
    const auto &list = FExceptions[static_cast<std::size_t>(AKind)];
    const std::uint64_t point = FRandom.Below(list.back().second);
    for (const auto &[exception, cumulative] : list)
        if (point < cumulative)
            return exception;
    return list.back().first;
}

// 3 to 25, mostly 5 to 12.
unsigned TZNLogGenerator::TState::FrameCount()
{
    // 8% get 3 or 4 frames, 67% get 5 to 12, 17% get 13 to 18, and 8% get 19 to 25.
    const std::uint64_t kind = FRandom.Below(100);
    if (kind < 8)
        return FRandom.Range(3, 4);
    if (kind < 75)
        return FRandom.Range(5, 12);
    if (kind < 92)
        return FRandom.Range(13, 18);
    return FRandom.Range(19, 25);
}

// Picks AChosen of the indexes 0..ACount-1 into FChosen, in increasing order.
void TZNLogGenerator::TState::ChooseOrdered(std::size_t ACount, std::size_t AChosen)
{
    // Selection sampling: index i is taken with chance (still needed)/(still left). For ACount 5
    // and AChosen 2, index 0 is taken when Below(5) < 2. If AChosen is at least ACount, every
    // index is taken.
    FChosen.clear();
    for (std::size_t i = 0; i < ACount && FChosen.size() < AChosen; ++i)
        if (FRandom.Below(ACount - i) < AChosen - FChosen.size())
            FChosen.push_back(i);
}

void TZNLogGenerator::TState::Expand(std::string &AOut, const std::string &ATemplate)
{
    // Text between marks is copied as is. Each % and the letter after it become one value. Letters
    // with no case print themselves, which is how %% gives one percent sign.
    std::size_t position = 0;
    while (position < ATemplate.size()) {
        const std::size_t mark = ATemplate.find('%', position);
        // A % as the template's last byte has no code letter after it, so it is copied with the
        // rest.
        if (mark == std::string::npos || mark + 1 >= ATemplate.size()) {
            AOut.append(ATemplate, position, std::string::npos);
            return;
        }
        AOut.append(ATemplate, position, mark - position);
        position = mark + 2;
        switch (ATemplate[mark + 1]) {
        case 'n': AppendUInt(AOut, FRandom.Range(1, 99999)); break;
        case 'N': AppendUInt(AOut, FRandom.Range(1, 20)); break;
        case 'x':
            // Money is an integer part below 200000 and two padded kopeck digits, for example
            // "1250,05".
            AppendUInt(AOut, FRandom.Below(200000));
            AOut.push_back(',');
            AppendPadded(AOut, static_cast<unsigned>(FRandom.Below(100)), 2);
            break;
        case 'h': AppendHex(AOut, 0x00400000 + FRandom.Below(0x00600000), 8); break;
        // 40% of data addresses are zero; the others take the top 31 bits of a 64-bit draw,
        // printed as eight hex digits.
        case 'H': AppendHex(AOut, FRandom.Percent(40) ? 0 : FRandom.Next() >> 33, 8); break;
        // A date 0 to 89 days before the current record's day.
        case 'd': AppendDate(AOut, FTimeMs / MsPerDay - static_cast<std::int64_t>(FRandom.Below(90))); break;
        case 'u': AOut += FRandom.Pick(FCatalog.Users).Name; break;
        case 'm': AOut += FSource->Module; break;
        case 'v': AOut += FSource->Version; break;
        case 'c': AOut += FRandom.Pick(FCatalog.Documents); break;
        case 'i': AOut += FRandom.Pick(FCatalog.Items); break;
        case 's': AOut += FRandom.Pick(FCatalog.Stores); break;
        case 'k': AOut += FRandom.Pick(FCatalog.Counterparties); break;
        case 'f': AOut += FRandom.Pick(FCatalog.Fields); break;
        case 't':
            // Keeps the table so that a later %T, in this record or a later one, names the same
            // table.
            FLastTable = &FRandom.Pick(FCatalog.Tables);
            AOut += *FLastTable;
            break;
        case 'T': AOut += FLastTable != nullptr ? *FLastTable : FCatalog.Tables.front(); break;
        case 'S': AOut += FRandom.Pick(FCatalog.Servers); break;
        case 'p': AOut += FRandom.Pick(FCatalog.Paths); break;
        case 'b': AOut += FRandom.Pick(FCatalog.BadValues); break;
        case 'r': AOut += FRandom.Pick(FCatalog.Comments); break;
        case 'q': AOut += FRandom.Pick(FCatalog.Sql); break;
        default: AOut.push_back(ATemplate[mark + 1]); break;
        }
    }
}

void TZNLogGenerator::TState::AppendTimestamp(std::string &AOut)
{
    // The date text is formatted only when the day changes. The time follows a tab; 27'045'123 ms
    // into the day prints 07:30:45.123.
    const std::int64_t day = FTimeMs / MsPerDay;
    if (day != FDateDay) {
        FDateDay = day;
        FDateText.clear();
        AppendDate(FDateText, day);
    }
    AOut += FDateText;
    AOut.push_back('\t');
    auto ms = static_cast<unsigned>(FTimeMs % MsPerDay);
    AppendPadded(AOut, ms / 3'600'000, 2);
    AOut.push_back(':');
    AppendPadded(AOut, ms / 60'000 % 60, 2);
    AOut.push_back(':');
    AppendPadded(AOut, ms / 1000 % 60, 2);
    AOut.push_back('.');
    AppendPadded(AOut, ms % 1000, 3);
}

// Start and stop banners and the like, written with fewer fields.
void TZNLogGenerator::TState::AppendPlainRecord(std::string &AOut, const TThread &AThread)
{
    // Below 15 the record has only the timestamp, label and text. From 15 it adds device and user.
    // From 85 it also ends with an empty column and the module.
    AppendTimestamp(AOut);
    AOut.push_back('\t');
    AOut += AThread.Label;
    const std::uint64_t shape = FRandom.Below(100);
    if (shape >= 15) {
        AOut.push_back('\t');
        AOut += FSource->DevCode;
        AOut.push_back('\t');
        AOut += FSource->User.empty() ? std::string("SYSTEM") : FSource->User;
    }
    AOut.push_back('\t');
    Expand(AOut, FRandom.Pick(FCatalog.PlainTexts));
    if (shape >= 85) {
        AOut += "\t\t";
        AOut += FSource->Module;
    }
}

std::size_t TZNLogGenerator::TState::LongLineSize()
{
    // 45% fall in 5000..11999 bytes, 35% in 12000..24999 and 20% in 25000..39999.
    const std::uint64_t kind = FRandom.Below(100);
    if (kind < 45)
        return 5000 + FRandom.Below(7000);
    if (kind < 80)
        return 12000 + FRandom.Below(13000);
    return 25000 + FRandom.Below(15000);
}

// Fills FStack: library code around the raise, our business code, then the
// bottom of the thread. Returns the component of the outermost business frame.
const std::string &TZNLogGenerator::TState::SelectNativeStack(TZNThreadKind AKind,
                                                             const TZNExceptionTemplate *AException)
{
    // The frame budget comes from FrameCount. Library frames of the raise site take up to wanted-2
    // of it, so at least two slots remain. With wanted 8 and a four-frame raise site, a draw of 3
    // leaves rest 5.
    const auto kind = static_cast<std::size_t>(AKind);
    const TZNFrameList &domain = FRandom.Pick(FCatalog.Domains[kind]);
    const TZNFrameList &base = FRandom.Pick(FCatalog.Bases[kind]);
    const unsigned wanted = FrameCount();

    const std::size_t raiseSize = AException != nullptr ? AException->RaiseSite.size() : 0;
    const std::size_t raiseCount = FRandom.Below(std::min<std::size_t>(raiseSize, wanted - 2) + 1);
    const std::size_t rest = wanted - raiseCount;

    FBase.clear();
    // A UI stack with more than three spare slots beyond its base drops the base's last frame and
    // appends the modal message loop instead.
    const bool modal = AKind == TZNThreadKind::Ui && rest > base.size() + 3;
    for (std::size_t i = 0; i < base.size(); ++i)
        if (!modal || i + 1 < base.size())
            FBase.push_back(&base[i]);
    if (modal)
        for (const TZNFrameTemplate &frame : FCatalog.ModalLoop)
            FBase.push_back(&frame);
    // Client UI stacks end at the program's own frame.
    if (!FSource->ProgramFrame.Name.empty() && AKind == TZNThreadKind::Ui)
        FBase.push_back(&FSource->ProgramFrame);

    // Business frames take 1..min(domain, rest-1), keeping a slot for the base, and the base fills
    // what it can. If slots are still left, business grows. With rest 5, domain 6 and FBase 3, a
    // draw of 1 gives base 3 and then business 2.
    std::size_t businessCount = 1 + FRandom.Below(std::min(domain.size(), rest - 1));
    const std::size_t baseCount = std::min(FBase.size(), rest - businessCount);
    if (businessCount + baseCount < rest)
        businessCount = std::min(domain.size(), rest - baseCount);

    FStack.clear();
    for (std::size_t i = 0; i < raiseCount; ++i)
        FStack.push_back({&AException->RaiseSite[i], false});
    ChooseOrdered(domain.size(), businessCount);
    for (std::size_t index : FChosen)
        FStack.push_back({&domain[index], true});
    // FChosen is increasing, so its last index is the outermost business frame.
    const std::string &component = domain[FChosen.back()].Component;
    // A shorter stack loses a run of frames in the middle, as when the stack
    // walker skips code without stack frames; it still ends where the thread began.
    const std::size_t head = baseCount == FBase.size() ? baseCount
                                                       : baseCount - 1 - FRandom.Below((baseCount + 1) / 2);
    for (std::size_t i = 0; i < head; ++i)
        FStack.push_back({FBase[i], false});
    for (std::size_t i = FBase.size() - (baseCount - head); i < FBase.size(); ++i)
        FStack.push_back({FBase[i], false});
    return component;
}

void TZNLogGenerator::TState::AppendNativeStack(std::string &AOut)
{
    // 5% of stacks start with a RAISE marker.
    if (FRandom.Percent(5)) {
        AOut += StackSeparator;
        AOut += "RAISE";
    }
    // 3% of stacks get a RERAISE marker placed before frame reraiseAt; 0 means none.
    const std::size_t reraiseAt = FRandom.Percent(3) ? 1 + FRandom.Below(FStack.size()) : 0;
    for (std::size_t i = 0; i < FStack.size(); ++i) {
        if (i == reraiseAt && i != 0) {
            AOut += StackSeparator;
            AOut += "RERAISE";
        }
        const TZNFrameTemplate &frame = *FStack[i].Template;
        AOut += StackSeparator;
        AOut += frame.Name;
        if (frame.Line != 0) {
            AOut += " (";
            // Now and then another call site in the same routine of ours.
            const bool otherCall = FStack[i].Business && FRandom.Percent(15);
            AppendUInt(AOut, otherCall ? frame.Line + 1 + FRandom.Below(30) : frame.Line);
            AOut.push_back(')');
        }
    }
}

void TZNLogGenerator::TState::SelectNetStack(const TZNNetDomain &ADomain)
{
    // Indexes below the domain's frame count pick domain frames; the rest pick interop frames.
    // Ordered sampling keeps domain frames innermost and the COM entry outermost.
    const std::size_t total = ADomain.Frames.size() + FCatalog.NetInterop.size();
    const std::size_t count = std::clamp<std::size_t>(FrameCount(), 3, total);
    ChooseOrdered(total, count);
    FNetStack.clear();
    for (std::size_t index : FChosen)
        FNetStack.push_back(index < ADomain.Frames.size() ? &ADomain.Frames[index]
                                                         : &FCatalog.NetInterop[index - ADomain.Frames.size()]);
}

void TZNLogGenerator::TState::AppendNetStack(std::string &AOut)
{
    // One separator introduces the whole .NET stack. Each frame then starts with NetFramePrefix,
    // and framework frames, which have no file, print no file or line.
    AOut += StackSeparator;
    for (const TZNNetFrame *frame : FNetStack) {
        AOut += NetFramePrefix;
        AOut += frame->Call;
        if (!frame->File.empty()) {
            AOut += " in ";
            AOut += frame->File;
            AOut += ":line ";
            AppendUInt(AOut, frame->Line);
        }
    }
}

void TZNLogGenerator::TState::AppendParams(std::string &AOut, unsigned ACount)
{
    // Comma-separated expansions of catalog "Name=value" templates.
    for (unsigned i = 0; i < ACount; ++i) {
        if (i != 0)
            AOut += ", ";
        Expand(AOut, FRandom.Pick(FCatalog.Params));
    }
}

// A document dump or a long statement, as a routine's parameter of about
// ABudget bytes.
void TZNLogGenerator::TState::AppendLongParam(std::string &AOut, std::size_t ABudget)
{
    // Both forms stop once the bytes written since start reach ABudget, so they overshoot by at
    // most one element plus the closing text. With a budget of 0 the XML form is just its opening
    // and closing.
    const std::size_t start = AOut.size();
    if (FRandom.Percent(50)) {
        AOut += "Data='<Lines>";
        for (unsigned i = 1; AOut.size() - start < ABudget; ++i) {
            AOut += "<Line N=\"";
            AppendUInt(AOut, i);
            Expand(AOut, "\" Item=\"%i\" Qty=\"%N\" Price=\"%x\" Store=\"%s\"/>");
        }
        AOut += "</Lines>'";
    } else {
        AOut += "SQL='";
        Expand(AOut, "%q");
        AOut += " and ID in (";
        for (unsigned i = 0; AOut.size() - start < ABudget; ++i) {
            if (i != 0)
                AOut += ", ";
            AppendUInt(AOut, FRandom.Range(1, 999999));
        }
        AOut += ")'";
    }
}

void TZNLogGenerator::TState::AppendAdditionalInfo(std::string &AOut, bool ANet, std::size_t ALongTarget)
{
    // The routines named are those of our own code in the stack.
    std::vector<const std::string *> &routines = FRoutines;
    routines.clear();
    // For .NET stacks, frames with a file are our code. When there are none, the outermost frame's
    // routine is used.
    if (ANet) {
        for (const TZNNetFrame *frame : FNetStack)
            if (!frame->File.empty())
                routines.push_back(&frame->Routine);
        if (routines.empty())
            routines.push_back(&FNetStack.back()->Routine);
    } else {
        for (const TStackFrame &frame : FStack)
            if (frame.Business)
                routines.push_back(&frame.Template->Name);
    }
    AOut += " <- ADDITIONAL INFO: ";
    const std::size_t start = AOut.size();
    if (ALongTarget == 0) {
        // Short form: 1 to min(4, routines) of the stack's routines in stack order, each with 1 to
        // 5 parameters.
        const std::size_t count = 1 + FRandom.Below(std::min<std::size_t>(4, routines.size()));
        ChooseOrdered(routines.size(), count);
        bool first = true;
        for (std::size_t index : FChosen) {
            if (!first)
                AOut += StackSeparator;
            first = false;
            AOut += *routines[index];
            AOut.push_back('(');
            AppendParams(AOut, FRandom.Range(1, 5));
            AOut.push_back(')');
        }
        return;
    }
    // Long form cycles through the routines until the target is reached. Each call has 2 to 6
    // parameters and one long parameter of min(remaining, 1000..8000) bytes, so a 5000-byte target
    // usually takes one or two calls.
    std::size_t index = 0;
    while (AOut.size() - start < ALongTarget) {
        if (AOut.size() != start)
            AOut += StackSeparator;
        AOut += *routines[index++ % routines.size()];
        AOut.push_back('(');
        AppendParams(AOut, FRandom.Range(2, 6));
        AOut += ", ";
        const std::size_t remaining = ALongTarget - std::min(ALongTarget, AOut.size() - start);
        AppendLongParam(AOut, std::min<std::size_t>(remaining, FRandom.Range(1000, 8000)));
        AOut.push_back(')');
    }
}

void TZNLogGenerator::TState::AppendLongInfo(std::string &AOut, std::size_t ATarget)
{
    // Templates are expanded byte for byte: they must be in the log's code page.
    static const std::string head = ZNToCp1251("Состав документа «%c №%n» (%k): ");
    static const std::string item = ZNToCp1251(") «%i» — %N шт. по %x, склад «%s»");
    // The head comes first, then numbered items until ATarget bytes are written. Each item
    // template begins with ')', so entries read "1) …; 2) …".
    const std::size_t start = AOut.size();
    Expand(AOut, head);
    unsigned line = 1;
    while (AOut.size() - start < ATarget) {
        if (line != 1)
            AOut += "; ";
        AppendUInt(AOut, line++);
        Expand(AOut, item);
    }
}

void TZNLogGenerator::TState::AppendRecord(std::string &AOut)
{
    AdvanceTime();
    const TThread &thread = PickThread();
    FSource = &FSources[thread.Source];
    const auto kind = static_cast<std::size_t>(thread.Kind);
    // Only in irregular mode, 1 record in 300 is a short plain record instead.
    if (FIrregular && FRandom.OneIn(300)) {
        AppendPlainRecord(AOut, thread);
        return;
    }

    std::size_t longTarget = 0;
    // 1 record in 20000 aims at 40000..99999 bytes, otherwise 1 in 200 at LongLineSize, otherwise
    // 3% at 1500..3999 bytes.
    if (FRandom.OneIn(20000))
        longTarget = 40000 + FRandom.Below(60000);
    else if (FRandom.OneIn(200))
        longTarget = LongLineSize();
    else if (FRandom.Percent(3))
        longTarget = 1500 + FRandom.Below(2500);

    const TZNExceptionTemplate *exception = FRandom.Percent(75) ? PickException(thread.Kind) : nullptr;
    // Plain information records now and then carry the stack they were logged from.
    const bool hasStack = FRandom.Percent(exception != nullptr ? 92 : 35);
    // .NET stacks appear only on exception records that have a stack, 11% of them.
    const TZNNetDomain *net =
        exception != nullptr && hasStack && FRandom.Percent(11) ? &FRandom.Pick(FCatalog.NetDomains) : nullptr;
    bool hasAdditional = hasStack && FRandom.Percent(30);
    std::size_t longInfo = longTarget;
    std::size_t longAdditional = 0;
    // Half of the long records with a stack put their length into the additional information
    // instead of the info column.
    if (longTarget != 0 && hasStack && FRandom.Percent(50)) {
        hasAdditional = true;
        longAdditional = longTarget;
        longInfo = 0;
    }

    const std::string *component = nullptr;
    // A record without a native stack still fills the component column, taking it from a random
    // frame of a random domain chain for its thread kind.
    if (hasStack && net == nullptr) {
        component = &SelectNativeStack(thread.Kind, exception);
    } else {
        if (net != nullptr)
            SelectNetStack(*net);
        const TZNFrameList &domain = FRandom.Pick(FCatalog.Domains[kind]);
        component = &domain[FRandom.Below(domain.size())].Component;
    }

    AppendTimestamp(AOut);
    AOut.push_back('\t');
    AOut += thread.Label;
    AOut.push_back('\t');
    AOut += FSource->DevCode;
    AOut.push_back('\t');
    // A fixed user is printed as is. Otherwise server threads name a catalog user and all other
    // threads print SYSTEM.
    if (!FSource->User.empty())
        AOut += FSource->User;
    else if (thread.Kind == TZNThreadKind::Server)
        AOut += FRandom.Pick(FCatalog.Users).Name;
    else
        AOut += "SYSTEM";
    AOut.push_back('\t');
    // The info column holds the long text, a catalog info text 35% of the time, or nothing.
    if (longInfo != 0)
        AppendLongInfo(AOut, longInfo);
    else if (FRandom.Percent(35))
        Expand(AOut, FRandom.Pick(FCatalog.InfoTexts));
    AOut.push_back('\t');
    // .NET records name EOleException 60% of the time, otherwise an exception of their domain;
    // records without an exception leave the column empty.
    if (net != nullptr)
        AOut += FRandom.Percent(60) ? std::string("EOleException") : FRandom.Pick(net->Exceptions);
    else if (exception != nullptr)
        AOut += exception->Name;
    AOut.push_back('\t');

    const std::size_t messageStart = AOut.size();
    if (net != nullptr)
        Expand(AOut, FRandom.Pick(net->Messages));
    else if (exception != nullptr) {
        // Our code often rethrows with what it was doing in front of the message.
        if (FRandom.Percent(35))
            Expand(AOut, FRandom.Pick(FCatalog.ErrorContexts));
        Expand(AOut, FRandom.Pick(exception->Messages));
    } else {
        Expand(AOut, FRandom.Pick(FCatalog.InfoMessages[kind]));
        if (FRandom.Percent(60)) {
            AOut += " [";
            AppendParams(AOut, FRandom.Range(2, 5));
            AOut.push_back(']');
        }
    }
    // A stray line break that is not a line end: the message text holds no CR
    // or LF, so neither neighbour can complete a CR LF pair.
    const std::size_t messageLength = AOut.size() - messageStart;
    // The break goes after the message's first byte and before its last, so it never lands at
    // either end of the message.
    if (FIrregular && messageLength >= 2 && FRandom.OneIn(2000))
        AOut.insert(messageStart + 1 + FRandom.Below(messageLength - 1), 1, FRandom.Percent(50) ? '\n' : '\r');
    if (net != nullptr)
        AppendNetStack(AOut);
    else if (hasStack)
        AppendNativeStack(AOut);
    if (hasAdditional)
        AppendAdditionalInfo(AOut, net != nullptr, longAdditional);

    // Module, version, an optional token (20%), the component (empty 10% of the time), account,
    // and whether the error was shown.
    AOut.push_back('\t');
    AOut += FSource->Module;
    AOut.push_back('\t');
    AOut += FSource->Version;
    AOut.push_back('\t');
    if (FRandom.Percent(20))
        AOut += FRandom.Pick(FCatalog.Tokens);
    AOut.push_back('\t');
    if (!FRandom.Percent(10))
        AOut += *component;
    AOut.push_back('\t');
    AOut += FSource->Account;
    AOut.push_back('\t');
    // Whether the user saw the error: mostly so for the user interface.
    const bool shown = exception != nullptr && thread.Kind == TZNThreadKind::Ui ? FRandom.Percent(60)
                                                                                : FRandom.Percent(8);
    AOut += shown ? "True" : "False";
    // Irregular mode ends 1 record in 1000 with an extra empty column.
    if (FIrregular && FRandom.OneIn(1000))
        AOut.push_back('\t');
}

void TZNLogGenerator::TState::AppendMemoryReport(std::string &AOut)
{
    // Advances the clock and picks a thread like AppendRecord, so the report is timed and
    // attributed like any record.
    AdvanceTime();
    const TThread &thread = PickThread();
    FSource = &FSources[thread.Source];

    // One status digit per 64 KB chunk of the 4 GB address space.
    std::string map(65536, '0');
    // Marks later calls overwrite earlier ones, so module marks win over the system areas drawn
    // before them. Chunks at 65536 and above are ignored.
    const auto mark = [&](std::uint32_t AFirst, std::uint32_t ACount, char AStatus) {
        for (std::uint32_t chunk = AFirst; chunk < AFirst + ACount && chunk < 65536; ++chunk)
            map[chunk] = AStatus;
    };
    struct TModule
    {
        const char *Path;
        std::uint32_t Base; // chunk
        std::uint32_t Size; // chunks
        char Status;
    };
    // The program module's path is built from the source's module name, and its size varies per
    // report.
    const std::string program = "C:\\Program Files\\Corvane\\" + FSource->Module;
    const TModule modules[] = {
        {program.c_str(), 0x0040, 0x30 + std::uint32_t(FRandom.Below(0x40)), '5'},
        {"C:\\Program Files\\Corvane\\midas.dll", 0x4DAE, 0x0A, '6'},
        {"C:\\Program Files\\Corvane\\dbxora.dll", 0x5300, 0x08, '6'},
        {"C:\\WINDOWS\\system32\\ws2_32.dll", 0x71AB, 0x02, '6'},
        {"C:\\WINDOWS\\system32\\oleaut32.dll", 0x7712, 0x09, '6'},
        {"C:\\WINDOWS\\system32\\comctl32.dll", 0x773D, 0x11, '6'},
        {"C:\\WINDOWS\\system32\\ole32.dll", 0x774E, 0x14, '6'},
        {"C:\\WINDOWS\\system32\\advapi32.dll", 0x77DD, 0x0A, '6'},
        {"C:\\WINDOWS\\system32\\rpcrt4.dll", 0x77E7, 0x09, '6'},
        {"C:\\WINDOWS\\system32\\gdi32.dll", 0x77F1, 0x05, '6'},
        {"C:\\WINDOWS\\system32\\kernel32.dll", 0x7C80, 0x10, '6'},
        {"C:\\WINDOWS\\system32\\ntdll.dll", 0x7C90, 0x0B, '6'},
        {"C:\\WINDOWS\\system32\\user32.dll", 0x7E41, 0x09, '6'},
    };
    // The system's own areas: process data, the main thread's stack, heaps.
    mark(0x0001, 0x02, '3');
    mark(0x0003, 0x0F, '4');
    mark(0x0012, 0x01, '3');
    mark(0x012D, 0x03, '3');
    mark(0x0130, 0x10, '3');
    mark(0x0140, 0x30, '4');
    for (const TModule &module : modules)
        mark(module.Base, module.Size, module.Status);
    // FastMM's regions: reserved in blocks of a megabyte, partly allocated.
    std::uint32_t chunk = 0x0200;
    const std::uint32_t regions = 20 + std::uint32_t(FRandom.Below(40));
    for (std::uint32_t region = 0; region < regions && chunk < 0x4000; ++region) {
        const std::uint32_t size = 16 * std::uint32_t(FRandom.Range(1, 4));
        mark(chunk, size, '2');
        mark(chunk, std::uint32_t(FRandom.Below(size + 1)), '1');
        chunk += size + 16 * std::uint32_t(FRandom.Below(3));
    }
    mark(0x7FFD, 0x01, '3');
    mark(0x7FFE, 0x01, '4');

    // The map column is followed directly by the module list, without a tab. Each module appears
    // as path, a colon and its chunk numbers; the program at base 0x0040 lists 64, 65 and so on.
    // Modules are separated by semicolons.
    AppendTimestamp(AOut);
    AOut.push_back('\t');
    AOut += thread.Label;
    AOut.push_back('\t');
    AOut += FSource->DevCode;
    AOut.push_back('\t');
    AOut += FSource->User.empty() ? std::string("SYSTEM") : FSource->User;
    AOut.push_back('\t');
    AOut += map;
    for (std::size_t i = 0; i < std::size(modules); ++i) {
        if (i > 0)
            AOut.push_back(';');
        AOut += modules[i].Path;
        AOut.push_back(':');
        for (std::uint32_t c = modules[i].Base; c < modules[i].Base + modules[i].Size; ++c) {
            if (c != modules[i].Base)
                AOut.push_back(',');
            AppendUInt(AOut, c);
        }
    }
    AOut += "\tEMemoryReport\t";
    // Converted again on each call, unlike the static templates of AppendLongInfo.
    AOut += ZNToCp1251("Отчёт о распределении памяти процесса");
    AOut.push_back('\t');
    AOut += FSource->Module;
    AOut.push_back('\t');
    AOut += FSource->Version;
    // The token and component columns are empty, and the report is never shown to the user.
    AOut += "\t\t\t";
    AOut += FSource->Account;
    AOut += "\tFalse";
}

TZNLogGenerator::TZNLogGenerator(std::uint64_t ASeed, bool AIrregularLines)
    : FState(std::make_unique<TState>(ASeed, AIrregularLines))
{
}

TZNLogGenerator::~TZNLogGenerator() = default;
// Defaulted here, where TState is a complete type, as std::unique_ptr needs for its destructor.
TZNLogGenerator::TZNLogGenerator(TZNLogGenerator &&) noexcept = default;
TZNLogGenerator &TZNLogGenerator::operator=(TZNLogGenerator &&) noexcept = default;

std::string TZNLogGenerator::NextLine()
{
    std::string line;
    // Only the record is returned, without a line end; the reserve covers most records with a
    // single allocation.
    line.reserve(2048);
    FState->AppendRecord(line);
    return line;
}

void TZNLogGenerator::AppendLine(std::string &AOut)
{
    FState->AppendRecord(AOut);
    // Each record written to a stream ends with CR LF; stray line breaks inside messages are lone
    // CR or LF bytes.
    AOut += "\r\n";
}

void TZNLogGenerator::AppendMemoryReport(std::string &AOut)
{
    FState->AppendMemoryReport(AOut);
    AOut += "\r\n";
}

void TZNLogGenerator::WriteFile(const std::string &APath, std::uint64_t ATargetBytes)
{
    TZNChunkedFile file(APath);
    // Records are appended until file.Size() reaches ATargetBytes. The memory report then goes
    // past the target before the file is closed. A target of 0 writes only the report.
    while (file.Size() < ATargetBytes) {
        AppendLine(file.Buffer());
        file.WriteFullChunk();
    }
    AppendMemoryReport(file.Buffer());
    file.Close();
}
