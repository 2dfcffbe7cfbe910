// Benchmarks of the reading core, one measurement per run:
//   zn-bench reader FILE    the backward reader alone: read, split, queue
//   zn-bench store FILE     reading plus every record in the record store
//   zn-bench first100 FILE  milliseconds from the start until 100 records are
//                           in the store (median of 5 runs)
//   zn-bench distinct FILE  the store filled, then the distinct values of the
//                           exception column collected as for its drop-down
//   zn-bench sortkeys FILE  the store filled, then the keys of a sort by
//                           message found as for a click on its header
//   zn-bench find FILE WORD [--case] [--regex] [--columns]
//                           the store filled, then the records holding WORD
//                           (UTF-8) found as for the find bar: in the whole
//                           line, or in the columns shown at start
//   zn-bench repl FILE      a replication log parsed from its start into rows
//                           held in memory, under Russian regional forms
//   zn-bench repl-events FILE  a replication log cut into events held in
//                           memory, as the window's reader does; each is
//                           taken apart only when shown
#include "ZNMemoryRelease.h"
#include "ZNDistinctValues.h"
#include "ZNFindMatches.h"
#include "ZNSortKeys.h"
#include "ZNLogDrain.h"
#include "ZNReadStringsFromEndThread.h"
#include "ZNForwardLineReader.h"
#include "ZNRecordStore.h"
#include "ZNReplFileLines.h"
#include "ZNReplLogParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class TConsumer : public QObject
{
public:
    enum class TMode { Discard, Store };
    TConsumer(TMode AMode, const QString &AFile, int AStopAt = -1) : FMode(AMode), FStopAt(AStopAt)
    {
        FReader = new TZNReadStringsFromEndThread;
        FReader->SetFileName(AFile);
        FReader->SetFormToWakeUp(FTarget);
        FReader->SetFreeOnTerminate(true);
        FReader->SetOnTerminate(this, [](TZNThread *) { QCoreApplication::exit(0); });
    }
    ~TConsumer() override { FTarget->Detach(); }
    void Start()
    {
        FClock.start();
        FReader->start(QThread::LowPriority);
    }
    qint64 Elapsed() const { return FClock.nsecsElapsed(); }
    qint64 Lines = 0;
    qint64 StopAtNs = -1;
    TZNRecordStore Store;

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != ZN_WM_STRINGS_READY)
            return QObject::event(AEvent);
        if (!FReader)
            return true;
        if (FMode == TMode::Discard) {
            std::deque<QByteArray> lines;
            FReader->TakeAll(lines);
            Lines += qint64(lines.size());
            return true;
        }
        FDrain.Take(*FReader, false);
        FDrain.InsertInto(Store);
        if (FStopAt > 0 && Store.Count() >= FStopAt && StopAtNs < 0) {
            StopAtNs = FClock.nsecsElapsed();
            FReader->Terminate();
            FReader = nullptr;
        }
        return true;
    }

private:
    TMode FMode;
    int FStopAt;
    QElapsedTimer FClock;
    TZNWakeUpTargetPtr FTarget = std::make_shared<TZNWakeUpTarget>(this);
    TZNReadStringsFromEndThread *FReader;
    TZNLogDrain FDrain;
};

// The replication reader's loop without its thread: every row is kept, as
// the table keeps them.
int BenchRepl(const QString &AFile)
{
    QElapsedTimer clock;
    clock.start();
    TZNReplFileLines lines;
    if (lines.Open(AFile) != TZNLogFile::TOpenResult::Opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(AFile));
        return 1;
    }
    TZNReplLogParser parser(TZNRegionalSettings::Russian());
    std::vector<TZNReplRecord> rows;
    try {
        while (!lines.EndOfStream())
            rows.push_back(parser.GetNewRecord(lines));
    } catch (const TZNReplParseError &error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(AFile), error.what());
        return 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("rows %lld seconds %.3f mib-per-second %.1f\n", static_cast<long long>(rows.size()), seconds,
                double(lines.Size()) / double(1 << 20) / seconds);
    return 0;
}

int BenchReplEvents(const QString &AFile)
{
    QElapsedTimer clock;
    clock.start();
    TZNForwardLineReader lines;
    if (lines.Open(AFile) != TZNLogFile::TOpenResult::Opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(AFile));
        return 1;
    }
    TZNReplEventSplitter splitter;
    std::vector<TZNReplEvent> events;
    try {
        while (!lines.EndOfStream())
            events.push_back(splitter.Next(lines));
    } catch (const TZNReplParseError &error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(AFile), error.what());
        return 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("events %lld seconds %.3f mib-per-second %.1f\n", static_cast<long long>(events.size()), seconds,
                double(lines.Size()) / double(1 << 20) / seconds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    ZNTuneAllocator();
    QCoreApplication app(argc, argv);
    const bool find = argc >= 2 && std::strcmp(argv[1], "find") == 0;
    if (find ? argc < 4 : argc != 3) {
        std::fprintf(stderr, "usage: zn-bench reader|store|distinct|sortkeys|first100|repl|repl-events FILE\n"
                             "       zn-bench find FILE WORD [--case] [--regex] [--columns]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (find) {
        TZNFindQuery query;
        query.Text = QString::fromUtf8(argv[3]);
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--case") == 0) {
                query.MatchCase = true;
            } else if (std::strcmp(argv[i], "--regex") == 0) {
                query.Regex = true;
            } else if (std::strcmp(argv[i], "--columns") == 0) {
                for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column) {
                    if (LogColumnInfo(TLogColumn(column)).ShownAtStart)
                        query.Columns.append(TLogColumn(column));
                }
            } else {
                std::fprintf(stderr, "unknown option %s\n", argv[i]);
                return 2;
            }
        }
        TConsumer consumer(TConsumer::TMode::Store, file);
        consumer.Start();
        app.exec();
        QElapsedTimer clock;
        clock.start();
        const TZNLineSnapshot snapshot = consumer.Store.Snapshot();
        const double snapshotSeconds = double(clock.nsecsElapsed()) / 1e9;
        clock.restart();
        const TZNFindPattern pattern(query, consumer.Store.CodePage());
        if (!pattern.IsValid()) {
            std::fprintf(stderr, "%s at %lld\n", qPrintable(pattern.ErrorText()),
                         static_cast<long long>(pattern.ErrorOffset()));
            return 2;
        }
        const std::vector<int> rows = ZNFindMatches(snapshot, pattern, nullptr, nullptr, QThread::idealThreadCount());
        std::printf("matches %lld snapshot-seconds %.3f find-seconds %.3f\n", static_cast<long long>(rows.size()),
                    snapshotSeconds, double(clock.nsecsElapsed()) / 1e9);
        return 0;
    }
    if (std::strcmp(argv[1], "reader") == 0 || std::strcmp(argv[1], "store") == 0) {
        const bool store = std::strcmp(argv[1], "store") == 0;
        TConsumer consumer(store ? TConsumer::TMode::Store : TConsumer::TMode::Discard, file);
        consumer.Start();
        app.exec();
        const double seconds = double(consumer.Elapsed()) / 1e9;
        if (store) {
            // Ready to show: any row answers with its columns.
            const int rows = consumer.Store.Count();
            const QString sample = rows ? consumer.Store.Text(rows / 2, MessageColumn) : QString();
            std::printf("records %d seconds %.3f sample-length %lld\n", rows, seconds,
                        static_cast<long long>(sample.size()));
        } else {
            std::printf("lines %lld seconds %.3f\n", static_cast<long long>(consumer.Lines), seconds);
        }
        return 0;
    }
    const bool distinct = std::strcmp(argv[1], "distinct") == 0;
    const bool sortKeys = std::strcmp(argv[1], "sortkeys") == 0;
    if (distinct || sortKeys) {
        // Passes over every record of a filled store, as the window makes them.
        TConsumer consumer(TConsumer::TMode::Store, file);
        consumer.Start();
        app.exec();
        QElapsedTimer clock;
        clock.start();
        const TZNRecordStore &store = consumer.Store;
        if (sortKeys) {
            const TZNLineSnapshot snapshot = store.Snapshot();
            const double snapshotSeconds = double(clock.nsecsElapsed()) / 1e9;
            const std::vector<TZNSortKey> keys = ZNSortKeys(snapshot, MessageColumn, store.CodePage(),
                                                            store.Collation(), nullptr, nullptr,
                                                            QThread::idealThreadCount());
            std::printf("keys %lld snapshot-seconds %.3f sortkeys-seconds %.3f\n",
                        static_cast<long long>(keys.size()), snapshotSeconds, double(clock.nsecsElapsed()) / 1e9);
            return 0;
        }
        const QStringList values = ZNDistinctValues(store.Snapshot(), ExceptionColumn, store.CodePage(),
                                                    store.Collation(), nullptr, QThread::idealThreadCount());
        std::printf("values %lld distinct-seconds %.3f\n", static_cast<long long>(values.size()),
                    double(clock.nsecsElapsed()) / 1e9);
        return 0;
    }
    if (std::strcmp(argv[1], "repl") == 0)
        return BenchRepl(file);
    if (std::strcmp(argv[1], "repl-events") == 0)
        return BenchReplEvents(file);
    if (std::strcmp(argv[1], "first100") == 0) {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            TConsumer consumer(TConsumer::TMode::Store, file, 100);
            consumer.Start();
            app.exec();
            runs.push_back(double(consumer.StopAtNs) / 1e6);
            TZNThread::TerminateAndWaitAll(5000);
        }
        std::sort(runs.begin(), runs.end());
        std::printf("first100-ms %.3f\n", runs[runs.size() / 2]);
        return 0;
    }
    std::fprintf(stderr, "unknown benchmark %s\n", argv[1]);
    return 2;
}
