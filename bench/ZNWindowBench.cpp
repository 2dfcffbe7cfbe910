// The real window, offscreen, opening a log: seconds until every record is in
// the table, and the longest stall of its event loop meanwhile, measured by a
// timer probe. A replication log (known by its name) fills the replication
// table instead. With a workbook name, the table is then exported to it:
// seconds until written, and the longest stall meanwhile.
// ZN_BENCH_LOAD_ONLY set: only the opening, no sort.
// ZN_BENCH_FOCUS_LONGEST set: after the opening, a click on the record with
// the longest line: milliseconds until the window is painted with its
// panes filled, and the longest stall of the event loop after it.
//   zn-window-bench FILE [WORKBOOK]
#include "desktop/ZNTrayNotifier.h"
#include "export/ZNExcelExport.h"
#include "jobs/ZNFinder.h"
#include "plain/ZNLogFilterer.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogSorter.h"
#include "plain/ZNLogTableModel.h"
#include "replication/ZNReplFilterer.h"
#include "replication/ZNReplFilterProxy.h"
#include "replication/ZNReplSorter.h"
#include "replication/ZNReplTableModel.h"
#include "replication/ZNReplTableView.h"
#include "tables/ZNColumnValues.h"
#include "tables/ZNFilterPopup.h"
#include "tables/ZNLogTableView.h"
#include "timeline/ZNTimelineCounter.h"
#include "timeline/ZNTimelineStrip.h"
#include "window/ZNFileNameEdit.h"
#include "window/ZOVerOzidodMainFm.h"
#include "ZNMemoryRelease.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

class TSilentTray : public ITrayNotifier
{
public:
    void ShowBalloon(const QString &, const QString &) override {}
};

// Takes the workbook the desktop would open.
class TNoOpener : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &) {}
};

// Resident memory now, in KiB, once the memory freed by ended work has
// been given back and the event loop has been idle for a moment.
long IdleResidentKb(QApplication &AApp)
{
    QTimer::singleShot(300, &AApp, [] { QCoreApplication::exit(0); });
    AApp.exec();
    ZNWaitForMemoryRelease();
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The peak of resident memory is measured per action: set back to what is
// resident now, then read when the action has ended.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

long PeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    ZNTuneAllocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zn-window-bench FILE [WORKBOOK]\n");
        return 2;
    }
    TZNMainFormOptions options;
    options.Tray = new TSilentTray;
    TZOVerOzidodMainForm form(options);
    options.Tray->setParent(&form);
    form.FileNameEdit()->SetText(QString::fromLocal8Bit(argv[1]));

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 maxStall = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxStall = qMax(maxStall, now - lastTick);
        lastTick = now;
    });
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, &app, [&] {
        if (!form.LogParser() && !form.ReplLogParser() && !form.IsDraining())
            QCoreApplication::exit(0);
    });

    // A filter restored from the settings: every record is tested as it
    // arrives.
    const bool filtered = qEnvironmentVariableIsSet("ZN_BENCH_FILTERED_LOAD");
    if (filtered) {
        TZNFilterCriteria criteria;
        criteria.SetColumnFilter({MessageColumn, TZNColumnFilter::TKind::Contains, {}, QStringLiteral("запрос")});
        form.LogProxy()->SetCriteria(criteria);
    }
    // When the first records reach the table.
    qint64 firstRows = -1;
    QObject::connect(form.LogModel(), &QAbstractItemModel::rowsInserted, &app, [&] {
        if (firstRows < 0)
            firstRows = clock.nsecsElapsed();
    });
    clock.start();
    form.show(); // the first showing opens the log
    lastTick = clock.nsecsElapsed();
    probe.start(5);
    done.start(1);
    app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // Workers still under way (the timeline's count) are stopped before the
    // window goes, as the viewer's own end does.
    const auto finish = [&] {
        form.close();
        TZNThread::TerminateAndWaitAll(3000);
        return 0;
    };
    const bool repl = form.IsReplViewActive();
    // The peak so far: what opening the log took, before any export or sort.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("records %d seconds %.3f max-stall-ms %.1f load-peak-kb %ld first-rows-ms %.1f",
                repl ? form.ReplModel()->rowCount() : form.LogModel()->rowCount(), seconds, double(maxStall) / 1e6,
                long(usage.ru_maxrss), double(firstRows) / 1e6);
    done.stop();
    std::printf(" load-rss-kb %ld", IdleResidentKb(app));
    if (qEnvironmentVariableIsSet("ZN_BENCH_FOCUS_LONGEST") && !repl) {
        const TZNRecordStore &store = form.LogModel()->Store();
        int longest = 0;
        for (int row = 1; row < store.Count(); ++row) {
            if (store.LineLength(row) > store.LineLength(longest))
                longest = row;
        }
        done.stop();
        QElapsedTimer click;
        click.start();
        form.LogTableView()->setCurrentIndex(form.LogTableView()->model()->index(longest, DateColumn));
        form.grab();
        const double clickMs = double(click.nsecsElapsed()) / 1e6;
        // Whatever the click left to the event loop.
        maxStall = 0;
        lastTick = clock.nsecsElapsed();
        QTimer::singleShot(500, &app, [] { QCoreApplication::exit(0); });
        app.exec();
        std::printf(" longest-bytes %lld focus-ms %.1f focus-stall-ms %.1f\n", qint64(store.LineLength(longest)),
                    clickMs, double(maxStall) / 1e6);
        return finish();
    }
    if (argc == 3) {
        // The written workbook is not opened.
        TNoOpener opener;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
        QElapsedTimer exportClock;
        TZNExportResult result;
        QObject::connect(form.ExcelExport(), &TZNExcelExport::Finished, &app, [&](const TZNExportResult &AResult) {
            result = AResult;
            QCoreApplication::exit(0);
        });
        done.stop();
        exportClock.start();
        form.ExcelExport()->Accept(QString::fromLocal8Bit(argv[2]));
        maxStall = 0;
        lastTick = clock.nsecsElapsed();
        app.exec();
        std::printf(" export-seconds %.3f export-stall-ms %.1f export-written %d", double(exportClock.nsecsElapsed()) / 1e9,
                    double(maxStall) / 1e6, result.Written ? 1 : 0);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    if (filtered)
        std::printf(" shown %d", form.ShownModel()->rowCount());
    if (qEnvironmentVariableIsSet("ZN_BENCH_LOAD_ONLY") || filtered)
        return finish();
    // Plain table: a word searched in every message by the filter, then the
    // distinct values of the exception column for its drop-down; each with
    // the event loop probed meanwhile.
    // Each action's peak, "NAME-peak-kb", is printed after its figures.
    long actionPeak = 0;
    // AStart begins the action: the window's own part of it (a snapshot
    // taken, say) counts to its time and its stalls.
    auto await = [&](const std::function<void()> &AStart, const std::function<bool()> &AFinished) {
        done.stop();
        ResetPeak();
        maxStall = 0;
        lastTick = clock.nsecsElapsed();
        QElapsedTimer elapsed;
        elapsed.start();
        AStart();
        maxStall = qMax(maxStall, clock.nsecsElapsed() - lastTick);
        lastTick = clock.nsecsElapsed();
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &app, [&] {
            if (AFinished())
                QCoreApplication::exit(0);
        });
        check.start(1);
        app.exec();
        actionPeak = PeakKb();
        return std::pair(double(elapsed.nsecsElapsed()) / 1e9, double(maxStall) / 1e6);
    };
    if (repl) {
        // Replication table: the rows of one kind of object.
        TZNFilterCriteria criteria;
        criteria.SetColumnFilter(
            {replObjectTypeColumn, TZNColumnFilter::TKind::Values, {QStringLiteral("Документ")}, {}});
        const auto setCriteria = [&](const TZNFilterCriteria &ACriteria) {
            // The filter box's way: the request, then the proxy shown.
            form.ReplFilterer()->Request(ACriteria);
        };
        const auto [filterSeconds, filterStall] = await(
            [&] { setCriteria(criteria); }, [&] { return !form.ReplFilterer()->IsTesting() && form.ReplProxy()->Criteria() == criteria; });
        std::printf(" filter-seconds %.3f filter-stall-ms %.1f filter-rows %d", filterSeconds, filterStall,
                    form.ReplShownModel()->rowCount());
        std::printf(" filter-peak-kb %ld", actionPeak);
        setCriteria({});
    }
    if (!repl) {
        TZNFilterCriteria criteria;
        criteria.SetColumnFilter({MessageColumn, TZNColumnFilter::TKind::Contains, {}, QStringLiteral("запрос")});
        const auto [filterSeconds, filterStall] = await(
            [&] { form.LogFilterer()->Request(criteria); }, [&] { return !form.LogFilterer()->IsTesting() && form.LogProxy()->Criteria() == criteria; });
        std::printf(" filter-seconds %.3f filter-stall-ms %.1f filter-rows %d", filterSeconds, filterStall,
                    form.ShownModel()->rowCount());
        std::printf(" filter-peak-kb %ld", actionPeak);
        // The filter switched off: every record shown again at once.
        [[maybe_unused]] const auto [unfilterSeconds, unfilterStall] =
            await([&] { form.LogFilterer()->Request({}); }, [] { return true; });
        std::printf(" unfilter-stall-ms %.1f", unfilterStall);
        bool ready = false;
        QObject::connect(form.ColumnValues(), &TZNColumnValues::Ready, &app, [&] { ready = true; });
        const auto [distinctSeconds, distinctStall] = await(
            [&] { emit form.LogTableView()->FilterHeader()->FilterButtonClicked(ExceptionColumn, QRect(0, 0, 100, 20)); },
            [&] { return ready; });
        std::printf(" distinct-seconds %.3f distinct-stall-ms %.1f", distinctSeconds, distinctStall);
        std::printf(" distinct-peak-kb %ld", actionPeak);
        if (auto *popup = form.findChild<TZNFilterPopup *>())
            popup->close();
        // The timeline strip counted anew over every record, then the table
        // narrowed to the middle of the log's time.
        TZNTimelineCounter *counter = form.TimelineCounter();
        await([] {}, [&] { return counter->IsCurrent(); });
        const auto [timelineSeconds, timelineStall] =
            await([&] { counter->Recount(); }, [&] { return counter->IsCurrent(); });
        const auto &counts = form.findChild<TZNTimelineStrip *>()->Timeline().Counts();
        std::printf(" timeline-seconds %.3f timeline-stall-ms %.1f timeline-buckets %zu", timelineSeconds, timelineStall,
                    counts.size());
        std::printf(" timeline-peak-kb %ld", actionPeak);
        if (!counts.empty()) {
            const qint64 first = counts.begin()->first;
            const qint64 span = counts.rbegin()->first - first;
            TZNFilterCriteria range;
            range.SetTimeRange({first + span / 4, first + 3 * span / 4, DateColumn, TimeColumn});
            const auto [rangeSeconds, rangeStall] = await(
                [&] { form.LogFilterer()->Request(range); }, [&] { return !form.LogFilterer()->IsTesting() && form.LogProxy()->Criteria() == range; });
            std::printf(" range-seconds %.3f range-stall-ms %.1f range-rows %d", rangeSeconds, rangeStall,
                        form.ShownModel()->rowCount());
            std::printf(" range-peak-kb %ld", actionPeak);
            form.LogFilterer()->Request({});
        }
    }
    // The find bar: a word searched in every row, all matches counted, in
    // the whole record as the bar searches by default: the plain table's
    // lines, or the replication table's events and every cell.
    {
        TZNFinder *finder = repl ? form.ReplFinder() : form.LogFinder();
        TZNFindQuery query{repl ? QStringLiteral("Справочник") : QStringLiteral("запрос"), false, true, {}};
        if (repl) {
            for (int column = 0; column < ZN_REPL_PARAM_COUNT; ++column)
                query.Columns.append(column);
        }
        const auto [findSeconds, findStall] =
            await([&] { finder->Request(query); }, [&] { return !finder->IsSearching(); });
        std::printf(" find-seconds %.3f find-stall-ms %.1f find-count %d", findSeconds, findStall, finder->Count());
        std::printf(" find-peak-kb %ld", actionPeak);
        finder->End();
    }
    // A click on a header: sort every record by its message, then by its
    // user, or every replication row by its object; the event loop probed
    // meanwhile.
    const auto sortBy = [&](int AColumn, const char *AName) {
        QElapsedTimer sortClock;
        sortClock.start();
        done.stop();
        ResetPeak();
        maxStall = 0;
        lastTick = clock.nsecsElapsed();
        if (repl) {
            emit form.ReplLogTableView()->horizontalHeader()->sectionClicked(AColumn);
            // A table sorted within the click: the probe could not tick meanwhile.
            maxStall = qMax(maxStall, clock.nsecsElapsed() - lastTick);
        } else {
            emit form.LogTableView()->horizontalHeader()->sectionClicked(AColumn);
        }
        QTimer sorted;
        QObject::connect(&sorted, &QTimer::timeout, &app, [&] {
            if (repl ? !form.ReplSorter()->IsPreparing() && form.ReplProxy()->SortColumnSet() == AColumn
                     : !form.LogSorter()->IsPreparing() && form.LogProxy()->SortColumnSet() == AColumn)
                QCoreApplication::exit(0);
        });
        sorted.start(1);
        app.exec();
        std::printf(" %s-seconds %.3f %s-stall-ms %.1f %s-peak-kb %ld", AName, double(sortClock.nsecsElapsed()) / 1e9,
                    AName, double(maxStall) / 1e6, AName, PeakKb());
    };
    sortBy(repl ? int(replObjectTypeColumn) : int(MessageColumn), "sort");
    if (!repl)
        sortBy(UserColumn, "user-sort");
    // What the actions took at most, and what the viewer holds once they
    // have ended and the table is idle.
    getrusage(RUSAGE_SELF, &usage);
    std::printf(" actions-peak-kb %ld idle-rss-kb %ld\n", long(usage.ru_maxrss), IdleResidentKb(app));
    return finish();
}

#include "ZNWindowBench.moc"
