/*
 * Entry point of the command-line tool: parses the command and its options, then sends the command
 * to its runner. logs, memmap and export are handled directly. dump, follow, count and timeline go
 * through Run, which sends replication logs to RunRepl, reading them once through
 * TZNCliReplSession, and diagnostic logs to a TZNCliSession whose threads feed a printer inside a
 * Qt event loop. Records, counts and listings go to standard output. The exit status is 0, 1 when
 * the log cannot be read or memory runs out, or 2 for a usage error.
 */
#include "ZNCliPrinter.h"
#include "ZNCliComplain.h"
#include "ZNCliExport.h"
#include "ZNCliReplSession.h"
#include "ZNCliSession.h"
#include "ZNCliTimeline.h"
#include "ZNCliStdout.h"
#include "ZNCodePage.h"
#include "ZNLogFile.h"
#include "ZNMemoryRelease.h"
#include "ZNRecordFormatter.h"
#include "ZNRegionalSettings.h"
#include "ZNReplRecordFormatter.h"
#include "ZNXlsxExport.h"
#include "ZNCliMemoryMap.h"
#include "ZNCliJson.h"
#include "ZNLogDiscovery.h"
#include "ZNURLDecode.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <new>
#include <cstdio>
#include <optional>

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitUnreadable = 1;

// Printed in full after every usage error and by --help.
const char *const Usage =
    "usage: zoverozidod-cli --help | --version\n"
    "       zoverozidod-cli dump   [--format jsonl|tsv] [--locale NAME] [--encoding NAME] [--from TIME] [--to TIME] LOG\n"
    "       zoverozidod-cli follow [--format jsonl|tsv] [--locale NAME] [--encoding NAME] LOG\n"
    "       zoverozidod-cli count  [--encoding NAME] LOG\n"
    "       zoverozidod-cli timeline [--bucket 1s|10s|1m|10m|1h|1d] [--format jsonl|tsv] [--encoding NAME] LOG\n"
    "       zoverozidod-cli logs   [--format jsonl|tsv]\n"
    "       zoverozidod-cli memmap [--index K] [--png FILE] LOG\n"
    "       zoverozidod-cli export [--locale NAME] [--encoding NAME] LOG OUT.xlsx\n"
    "A replication log (its name holds _Передача_данных_на_ or _Приём_данных_от_) is read\n"
    "once from its start: dump prints its rows in file order, count counts them, and\n"
    "--locale names the regional forms its dates and times are read in.\n"
    "logs lists this computer's own logs, as the window offers them.\n"
    "--from and --to keep the records of a diagnostic log at or after FROM and before TO\n"
    "(2016-03-05T08:00:00 or 05.03.2016 8:00:00, the date alone for its start).\n"
    "timeline counts a diagnostic log's records, and those with an exception, per\n"
    "bucket of time (by default the one that fits 1,000 buckets), in time order; then\n"
    "the records whose date or time cannot be read.\n"
    "memmap prints the K-th memory report (newest first, from 0) as runs of chunks,\n"
    "and with --png draws the lower 2 GB as the window does.\n"
    "export writes the log to a workbook as the window exports it, with the columns\n"
    "each table shows at first; a replication log gets its pivot table and chart.\n";

// Written by the signal handler and read by a timer in Run, so it is an atomic flag and nothing
// more.
std::atomic<bool> gStopRequested{false};

// The handler only stores the flag; the polling timer in Run turns it into an exit from the event
// loop.
extern "C" void RequestStop(int) { gStopRequested.store(true); }

struct TOptions
{
    QString Command;
    QString Log;
    TZNRecordFormatter::TFormat Format = TZNRecordFormatter::TFormat::Jsonl;
    // Used when --encoding is not given; each runner checks later that TZNCodePage::ByName accepts
    // the name.
    QString Encoding = QStringLiteral("windows-1251");
    // Nothing: the system's.
    std::optional<TZNRegionalSettings> Settings;
    // timeline: 0 chooses.
    qint64 Bucket = 0;
    // dump: the time range kept, FROM included, TO not.
    std::optional<qint64> From;
    std::optional<qint64> To;
    int Index = 0;   // memmap: which report, newest first
    QString Png;     // memmap: where to draw it
    QString Workbook; // export: where to write
};

int UsageError(const QString &AProblem)
{
    // Writes the problem, then the whole usage text, both to standard error.
    std::fprintf(stderr, "zoverozidod-cli: %s\n%s", qPrintable(AProblem), Usage);
    return ExitUsage;
}

// Returns an exit status when the arguments do not make a run.
std::optional<int> ParseArguments(const QStringList &AArguments, TOptions &AOptions)
{
    // The first argument is the program itself, so fewer than two means there is no command.
    if (AArguments.size() < 2)
        return UsageError(QStringLiteral("no command given"));
    AOptions.Command = AArguments.at(1);
    // --help and --version return status 0, so main exits at once without needing a log.
    if (AOptions.Command == u"--help" || AOptions.Command == u"-h") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (AOptions.Command == u"--version") {
        std::printf("zoverozidod-cli %s\n", ZN_VERSION_STRING);
        return 0;
    }
    if (AOptions.Command != u"dump" && AOptions.Command != u"follow" && AOptions.Command != u"count"
        && AOptions.Command != u"logs" && AOptions.Command != u"memmap" && AOptions.Command != u"export"
        && AOptions.Command != u"timeline")
        return UsageError(QStringLiteral("unknown command '%1'").arg(AOptions.Command));
    QStringList positional;
    for (qsizetype i = 2; i < AArguments.size(); ++i) {
        QString argument = AArguments.at(i);
        // Anything not starting with -- is positional, and so is a bare --, which is kept as an
        // argument rather than ending option parsing.
        if (!argument.startsWith(u"--") || argument == u"--") {
            positional << argument;
            continue;
        }
        QString value;
        // The value follows '=' or is the next argument, which is then skipped; e.g. --format=tsv
        // and --format tsv are the same. A value taken this way may itself begin with --.
        const qsizetype equals = argument.indexOf(u'=');
        if (equals >= 0) {
            value = argument.mid(equals + 1);
            argument.truncate(equals);
        } else if (i + 1 < AArguments.size()) {
            value = AArguments.at(++i);
        } else {
            return UsageError(QStringLiteral("%1 needs a value").arg(argument));
        }
        // Each option is accepted only for the commands that use it; any other pairing, e.g.
        // --format with count, falls to the last branch as an unknown option.
        if (argument == u"--format" && AOptions.Command != u"count" && AOptions.Command != u"export") {
            if (value == u"jsonl")
                AOptions.Format = TZNRecordFormatter::TFormat::Jsonl;
            else if (value == u"tsv")
                AOptions.Format = TZNRecordFormatter::TFormat::Tsv;
            else
                return UsageError(QStringLiteral("unknown format '%1'").arg(value));
        } else if ((argument == u"--from" || argument == u"--to") && AOptions.Command == u"dump") {
            // A repeated --from or --to keeps its last value.
            const std::optional<qint64> moment = TZNTimeline::MomentOfText(value);
            if (!moment)
                return UsageError(QStringLiteral("%1 needs a time such as 2016-03-05T08:00:00, not '%2'").arg(argument, value));
            (argument == u"--from" ? AOptions.From : AOptions.To) = moment;
        } else if (argument == u"--bucket" && AOptions.Command == u"timeline") {
            AOptions.Bucket = TZNTimeline::BucketByName(value);
            // A name BucketByName does not know comes back as 0, which is refused here, so only an
            // explicit known bucket is stored.
            if (AOptions.Bucket == 0)
                return UsageError(QStringLiteral("unknown bucket '%1'").arg(value));
        } else if (argument == u"--locale" && AOptions.Command != u"count" && AOptions.Command != u"timeline") {
            AOptions.Settings = TZNRegionalSettings::ByName(value);
            if (!AOptions.Settings)
                return UsageError(QStringLiteral("unknown locale '%1'").arg(value));
        } else if (argument == u"--index" && AOptions.Command == u"memmap") {
            bool ok = false;
            // toInt fails on text and on numbers out of int's range; negative indexes are refused
            // as well.
            AOptions.Index = value.toInt(&ok);
            if (!ok || AOptions.Index < 0)
                return UsageError(QStringLiteral("--index needs a number from 0"));
        } else if (argument == u"--png" && AOptions.Command == u"memmap") {
            AOptions.Png = value;
        } else if (argument == u"--encoding") {
            AOptions.Encoding = value;
        } else {
            return UsageError(QStringLiteral("unknown option '%1'").arg(argument));
        }
    }
    // logs needs no log name, so it returns before the positional count is checked.
    if (AOptions.Command == u"logs") {
        if (!positional.isEmpty())
            return UsageError(QStringLiteral("logs takes no log"));
        return std::nullopt;
    }
    if (AOptions.Command == u"export") {
        if (positional.size() != 2)
            return UsageError(QStringLiteral("export takes a log and a workbook"));
        // The workbook is the last positional argument; the one left is the log, checked below.
        AOptions.Workbook = positional.takeLast();
        if (AOptions.Workbook.isEmpty())
            return UsageError(QStringLiteral("the workbook name is empty"));
    }
    // Equal times are refused too, since FROM is kept and TO is not, which would leave an empty
    // range.
    if (AOptions.From && AOptions.To && *AOptions.From >= *AOptions.To)
        return UsageError(QStringLiteral("--from must come before --to"));
    // Every command that reaches here needs exactly one log.
    if (positional.size() != 1)
        return UsageError(positional.isEmpty() ? QStringLiteral("no log given") : QStringLiteral("more than one log given"));
    AOptions.Log = LogFileNameFromArgument(positional.first());
    // An argument that yields an empty name is refused.
    if (AOptions.Log.isEmpty())
        return UsageError(QStringLiteral("the log name is empty"));
    return std::nullopt;
}

// Reads a replication log once and prints its rows, or their number.
int RunRepl(const TOptions &AOptions, const TZNCodePage &ACodePage)
{
    // count reads every row through the same session but formats nothing; only the session's row
    // total is printed.
    const bool count = AOptions.Command == u"count";
    const TZNReplRecordFormatter formatter(AOptions.Format);
    TZNOutputBuffer out;
    if (const std::string header = formatter.Header(); !count && !header.empty())
        out.Append(header.data(), header.size());
    // Writes the buffered text to stdout and empties the buffer. It runs whenever the buffer
    // reaches 1 MiB and once at the end, so memory stays bounded on large logs.
    auto write = [&out] {
        if (out.Size() == 0)
            return;
        std::fwrite(out.Data(), 1, out.Size(), stdout);
        out.Clear();
    };
    TZNCliReplSession session(AOptions.Log, ACodePage, AOptions.Settings.value_or(TZNRegionalSettings::System()));
    const QString failure = session.Run([&](const TZNReplRecord &ARow) {
        if (count)
            return;
        formatter.Append(out, ARow);
        if (out.Size() >= (1u << 20))
            write();
    });
    write();
    if (count)
        std::printf("%lld\n", static_cast<long long>(session.Rows()));
    // stdout is flushed before a complaint, so the rows already read are out before the message.
    std::fflush(stdout);
    if (!failure.isEmpty()) {
        ZNCliComplain(AOptions.Log, failure);
        return ExitUnreadable;
    }
    return 0;
}

// The run of a command over a diagnostic or replication log.
int Run(QCoreApplication &AApp, const TOptions &AOptions);

// Escapes a text for a TSV field of the logs listing. Backslashes are replaced first, so those
// added for tabs and line ends are not doubled again.
QByteArray TsvValue(const QString &AText)
{
    QByteArray out = AText.toUtf8();
    out.replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n").replace('\r', "\\r");
    return out;
}

// The computer's own logs, in the order the window offers them.
int ListLogs(TZNRecordFormatter::TFormat AFormat)
{
    // Reads the two site folders from the settings file, builds the folders searched, then lists
    // the log files found in them for this computer's name.
    const std::array<QString, 2> shares = TZNLogDiscovery::SiteFolders(TZNLogDiscovery::SettingsFile());
    const TZNLogDiscovery::TFolders folders = TZNLogDiscovery::FillLogFolders(shares[0], shares[1]);
    const std::vector<TZNLogDiscovery::TEntry> entries =
        TZNLogDiscovery::ExploreAvialableLogFiles(folders, TZNLogDiscovery::GetComputerNetName());
    const bool tsv = AFormat == TZNRecordFormatter::TFormat::Tsv;
    QByteArray out;
    if (tsv)
        out += "name\tfolder\tpath\tshortFolder\tmain\tknown\tpostfixed\n";
    const auto flag = [](bool AValue) { return QByteArray(AValue ? "true" : "false"); };
    for (const TZNLogDiscovery::TEntry &entry : entries) {
        // entry.Folder indexes the discovered folders; the path is folder and name joined as they
        // are.
        const QString &folder = folders[std::size_t(entry.Folder)];
        const QString path = folder + entry.Name;
        const QString shortFolder = TZNLogDiscovery::GetShortDirectoryName(folder);
        const bool main = TZNLogDiscovery::IsMainLogFile(entry.Name);
        const bool known = TZNLogDiscovery::IsKnownLogFile(entry.Name);
        const bool postfixed = TZNLogDiscovery::IsPostfixedLog(entry.Name);
        if (tsv) {
            out += TsvValue(entry.Name) + '\t' + QByteArray::number(entry.Folder) + '\t' + TsvValue(path) + '\t'
                   + TsvValue(shortFolder) + '\t' + flag(main) + '\t' + flag(known) + '\t' + flag(postfixed) + '\n';
        } else {
            out += "{\"name\":" + ZNJsonString(entry.Name) + ",\"folder\":" + QByteArray::number(entry.Folder)
                   + ",\"path\":" + ZNJsonString(path) + ",\"shortFolder\":" + ZNJsonString(shortFolder)
                   + ",\"main\":" + flag(main) + ",\"known\":" + flag(known) + ",\"postfixed\":" + flag(postfixed)
                   + "}\n";
        }
    }
    // The listing is built whole in memory and written at once; with no logs, TSV writes only its
    // header and JSON lines writes nothing.
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    ZNTuneAllocator();
    QCoreApplication app(argc, argv);
    // Binary output is set before anything is printed, usage text included.
    ZNCliBinaryStdout();
    TOptions options;
    if (const std::optional<int> status = ParseArguments(QCoreApplication::arguments(), options))
        return *status;
    // logs, memmap and export skip Run, and with it the event loop and its checks on the log.
    if (options.Command == u"logs")
        return ListLogs(options.Format);
    if (options.Command == u"memmap")
        return RunMemoryMap(options.Log, options.Index, options.Png);
    if (options.Command == u"export") {
        const std::optional<TZNCodePage> codePage = TZNCodePage::ByName(options.Encoding);
        if (!codePage)
            return UsageError(QStringLiteral("unknown or unsuitable encoding '%1'").arg(options.Encoding));
        return RunExport(options.Log, TZNXlsxExport::WorkbookName(options.Workbook), *codePage,
                         options.Settings.value_or(TZNRegionalSettings::System()));
    }
    // Only Run is guarded against running out of memory; stdout is flushed so records already
    // formatted come out before the message.
    try {
        return Run(app, options);
    } catch (const std::bad_alloc &) {
        // The readers bound what they hold; what is left is a record too big
        // for the memory there is.
        std::fflush(stdout);
        std::fprintf(stderr, "zoverozidod-cli: %s: not enough memory\n", qPrintable(options.Log));
        return ExitUnreadable;
    }
}

namespace {

int Run(QCoreApplication &AApp, const TOptions &AOptions)
{
    // The encoding is checked before the log, so a bad name is a usage error even when the log is
    // missing.
    const std::optional<TZNCodePage> codePage = TZNCodePage::ByName(AOptions.Encoding);
    if (!codePage)
        return UsageError(QStringLiteral("unknown or unsuitable encoding '%1'").arg(AOptions.Encoding));

    const bool follow = AOptions.Command == u"follow";
    // The kind of log is decided by its name alone, so it is known before the file is opened.
    const bool repl = IsReplLog(AOptions.Log);
    if (repl && follow)
        return UsageError(QStringLiteral("a replication log is read once, not followed: use dump"));
    const QString problem = TZNLogFile::ProblemWith(AOptions.Log);
    // A log with a problem is fatal unless following a file that does not exist yet; a file that
    // exists but has a problem is fatal even when following.
    if (!problem.isEmpty()) {
        // A log that is not there yet is followed from when it appears; the
        // user is told what the silence is about.
        if (!follow || TZNLogFile::Exists(AOptions.Log)) {
            ZNCliComplain(AOptions.Log, problem);
            return ExitUnreadable;
        }
        ZNCliComplain(AOptions.Log, problem + QStringLiteral("; waiting for the file to appear"));
    }
    // These checks come after the problem check, so an unreadable replication log is reported as
    // unreadable before any option clash.
    if (repl && (AOptions.From || AOptions.To))
        return UsageError(QStringLiteral("%1: --from and --to filter diagnostic logs, and this is a replication log")
                              .arg(QDir::toNativeSeparators(AOptions.Log)));
    if (repl && AOptions.Command == u"timeline")
        return UsageError(QStringLiteral("%1: timeline reads diagnostic logs, and this is a replication log")
                              .arg(QDir::toNativeSeparators(AOptions.Log)));
    if (repl)
        return RunRepl(AOptions, *codePage);

    const bool timeline = AOptions.Command == u"timeline";
    std::optional<TZNRecordFormatter> formatter;
    // count and timeline print no records, so they get no formatter and no header, and the printer
    // is given none.
    if (AOptions.Command != u"count" && !timeline) {
        formatter.emplace(AOptions.Format, *codePage);
        const std::string header = formatter->Header();
        std::fwrite(header.data(), 1, header.size(), stdout);
    }
    TZNCliPrinter printer(formatter ? &*formatter : nullptr, stdout);
    const TZNLineParser parser;
    if (AOptions.From || AOptions.To) {
        // The callback decides whether the printer keeps a record; a missing bound accepts
        // everything on its side, e.g. --from alone keeps that moment and all later ones.
        printer.SetOnRecord([&parser, from = AOptions.From, to = AOptions.To](const QByteArray &ALine) {
            // A record without a readable time lies in no range.
            const std::optional<qint64> moment = TZNTimeline::MomentOfLine(parser, ALine);
            return moment && (!from || *moment >= *from) && (!to || *moment < *to);
        });
    }
    std::optional<TZNCliTimeline> counts;
    if (timeline) {
        counts.emplace(AOptions.Bucket);
        // Each record is counted and kept. Since --from and --to are only accepted for dump, this
        // never replaces a range filter.
        printer.SetOnRecord([&counts](const QByteArray &ALine) {
            counts->Add(ALine);
            return true;
        });
    }
    TZNCliSession session(AOptions.Log, follow, printer);
    // A dump, count or timeline ends when the reader finishes and the session emits Finished;
    // follow never emits it and ends only through the stop poll.
    QObject::connect(&session, &TZNCliSession::Finished, &AApp, [] { QCoreApplication::exit(0); });

    QTimer stopPoll;
    if (follow) {
        // An interrupt or termination request sets the flag. The timer checks it every 100 ms and
        // leaves the event loop, so Stop still prints what was read.
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
        QObject::connect(&stopPoll, &QTimer::timeout, &AApp, [] {
            if (gStopRequested.load())
                QCoreApplication::exit(0);
        });
        stopPoll.start(100);
    }
    session.Start();
    AApp.exec();
    // Stop runs after the loop so the monitor's pending lines are printed and the printer flushed;
    // then all threads get up to 3000 ms to end.
    session.Stop();
    TZNThread::TerminateAndWaitAll(3000);

    // The count and the timeline are printed only after the threads have ended, when every record
    // has passed the printer.
    if (AOptions.Command == u"count")
        std::printf("%lld\n", static_cast<long long>(printer.Count()));
    if (counts)
        counts->Print(stdout, AOptions.Format);
    std::fflush(stdout);
    // A reader failure is reported after the output, with exit status 1, even though the records
    // read before it were printed.
    if (!session.Failure().isEmpty()) {
        ZNCliComplain(AOptions.Log, session.Failure());
        return ExitUnreadable;
    }
    return 0;
}

} // namespace
