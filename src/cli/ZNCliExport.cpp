#include "ZNCliExport.h"
#include "ZNCliComplain.h"

#include "ZNBackwardLineReader.h"
#include "ZNForwardLineReader.h"
#include "ZNLogFile.h"
#include "ZNReplColumns.h"
#include "ZNReplLogParser.h"
#include "ZNXlsxExport.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Set by SIGINT and SIGTERM: the export stops, leaving the target as it was.
std::atomic<bool> gCancel{false};
volatile std::sig_atomic_t gSignal = 0;

extern "C" void CancelOnSignal(int ASignal)
{
    gSignal = ASignal;
    gCancel.store(true);
}

// The status of a run ended by a signal, as shells report it.
int SignalStatus() { return 128 + int(gSignal); }

// Lines read from the end of the log on a thread of their own, taken by the
// export as it writes; at most a bounded number wait between the two.
class TLinesFromEnd
{
public:
    explicit TLinesFromEnd(const QString &AFileName) : FFileName(AFileName) {}
    ~TLinesFromEnd()
    {
        FStop.store(true);
        {
            std::lock_guard lock(FLock);
            FRoom.notify_all();
        }
        if (FThread.joinable())
            FThread.join();
    }

    bool Open()
    {
        if (FFile.Open(FFileName) != TZNLogFile::TOpenResult::Opened) {
            FFailure = TZNLogFile::ProblemWith(FFileName);
            return false;
        }
        FThread = std::thread([this] { Read(); });
        return true;
    }

    bool Next(QByteArray &ALine)
    {
        std::unique_lock lock(FLock);
        FReady.wait(lock, [this] { return !FLines.empty() || FDone; });
        if (FLines.empty())
            return false;
        ALine = std::move(FLines.front());
        FLines.pop_front();
        // A reader waiting at a full queue is woken when half of it is taken,
        // not at every line.
        if (FLines.size() == Bound / 2)
            FRoom.notify_one();
        return true;
    }
    QString Failure()
    {
        std::lock_guard lock(FLock);
        return FFailure;
    }

private:
    static constexpr size_t Bound = 8192;

    void Read()
    {
        const TZNBackwardLineReader::TResult result = TZNBackwardLineReader::Read(
            FFile, 0, FFile.Size(), FStop, {}, [this](QByteArray &&ALine, qint64, qint64, qint64) {
                // Empty lines are no records, as in the window.
                if (ALine.isEmpty())
                    return;
                std::unique_lock lock(FLock);
                FRoom.wait(lock, [this] { return FLines.size() < Bound || FStop.load(); });
                FLines.push_back(std::move(ALine));
                // Only an empty queue has the export waiting.
                if (FLines.size() == 1)
                    FReady.notify_one();
            });
        std::lock_guard lock(FLock);
        if (result.Status == TZNBackwardLineReader::TStatus::ReadFailed)
            FFailure = QStringLiteral("cannot be read to its end");
        FDone = true;
        FReady.notify_all();
    }

    QString FFileName;
    TZNLogFile FFile;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::condition_variable FReady;
    std::condition_variable FRoom;
    std::deque<QByteArray> FLines;
    bool FDone = false;
    QString FFailure;
};

// The workbook library reports its failures on stderr by itself, in its own
// form; the export says them once, naming the workbook. Other lines pass.
class TLibraryLinesHeld
{
public:
    TLibraryLinesHeld()
    {
#ifdef Q_OS_UNIX
        std::fflush(stderr);
        FHeld = std::tmpfile();
        FSaved = FHeld ? ::dup(STDERR_FILENO) : -1;
        if (FSaved >= 0)
            ::dup2(::fileno(FHeld), STDERR_FILENO);
#endif
    }
    ~TLibraryLinesHeld()
    {
#ifdef Q_OS_UNIX
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
        std::rewind(FHeld);
        char line[4096];
        while (std::fgets(line, sizeof line, FHeld)) {
            if (std::strncmp(line, "[ERROR][", 8) != 0 && std::strncmp(line, "[WARNING][", 10) != 0)
                std::fputs(line, stderr);
        }
        std::fclose(FHeld);
#endif
    }

private:
    std::FILE *FHeld = nullptr;
    int FSaved = -1;
};

TZNExportResult Write(TZNExportRows &ARows, const QString &AWorkbook, bool APivot, TZNExportControl &AControl)
{
    TLibraryLinesHeld held;
    return TZNXlsxExport::Write(ARows, AWorkbook, APivot, &AControl);
}

int Finish(const QString &AWorkbook, const TZNExportResult &AResult)
{
    if (AResult.Cancelled)
        return SignalStatus();
    if (!AResult.Written) {
        ZNCliComplain(AWorkbook, AResult.Error);
        return 1;
    }
    // Cut texts are no failure: the workbook holds all a cell can.
    if (!AResult.CutNote().isEmpty())
        ZNCliComplain(AWorkbook, AResult.CutNote());
    if (!AResult.PivotError.isEmpty()) {
        ZNCliComplain(AWorkbook, AResult.PivotError);
        return 1;
    }
    return 0;
}

} // namespace

int RunExport(const QString &ALog, const QString &AWorkbook, const TZNCodePage &ACodePage,
              const TZNRegionalSettings &ASettings)
{
    if (const QString problem = TZNLogFile::ProblemWith(ALog); !problem.isEmpty()) {
        ZNCliComplain(ALog, problem);
        return 1;
    }
    std::signal(SIGINT, CancelOnSignal);
    std::signal(SIGTERM, CancelOnSignal);
    TZNExportControl control;
    control.Cancel = &gCancel;
    if (IsReplLog(ALog)) {
        // The events as the window keeps them, taken apart as they are written.
        TZNForwardLineReader lines;
        if (lines.Open(ALog) != TZNLogFile::TOpenResult::Opened) {
            ZNCliComplain(ALog, TZNLogFile::ProblemWith(ALog));
            return 1;
        }
        std::vector<int> columns;
        for (int column = 0; column < ZN_REPL_PARAM_COUNT; ++column) {
            if (ReplColumnInfo(column).Shown)
                columns.push_back(column);
        }
        // Each event is read as its row is written and not kept: the memory
        // stays the same whatever the log's size. A log that cannot be read
        // to its end ends the export without a workbook.
        struct TReadFailed
        {
        };
        TZNReplEventSplitter splitter(ACodePage);
        TZNExportRows export_ = ZNReplExportRows(
            [&](TZNReplEvent &AEvent) {
                if (lines.EndOfStream()) {
                    if (lines.Failed())
                        throw TReadFailed();
                    return false;
                }
                AEvent = splitter.Next(lines);
                return true;
            },
            columns, ASettings, ACodePage);
        TZNExportResult result;
        try {
            result = Write(export_, AWorkbook, true, control);
        } catch (const TZNReplParseError &error) {
            ZNCliComplain(ALog, QStringLiteral("an event cannot be read: %1").arg(QString::fromStdString(error.what())));
            return 1;
        } catch (const TReadFailed &) {
            ZNCliComplain(ALog, QStringLiteral("read error"));
            return 1;
        }
        return Finish(AWorkbook, result);
    }

    std::vector<TLogColumn> columns;
    for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column) {
        if (LogColumnInfo(TLogColumn(column)).ShownAtStart)
            columns.push_back(TLogColumn(column));
    }
    TLinesFromEnd lines(ALog);
    if (!lines.Open()) {
        ZNCliComplain(ALog, lines.Failure());
        return 1;
    }
    TZNExportRows export_ = ZNPlainExportRows([&](QByteArray &ALine) { return lines.Next(ALine); }, -1, columns, ACodePage);
    const TZNExportResult result = Write(export_, AWorkbook, false, control);
    if (const QString failure = lines.Failure(); !failure.isEmpty() && result.Written) {
        ZNCliComplain(ALog, failure);
        return 1;
    }
    return Finish(AWorkbook, result);
}
