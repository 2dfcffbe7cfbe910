#include "ZNLogDrain.h"
#include "ZNReadStringsFromEndThread.h"
#include "ZNRecordStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

#ifndef ZN_SOAK_WRITER
#error "ZN_SOAK_WRITER must name the writer program"
#endif

namespace {

// The program's own polling step: the latencies are the ones a user sees.
constexpr int Poll = TZNReadStringsFromEndThread::DefaultPollInterval;
// The mixed scenario takes about a minute, each of the others some 15 s.
constexpr int WriterSeconds = 40;
constexpr int ScenarioSeconds = 12;
// The time from a line's CR LF to its record: change notifications wake the
// monitor, so it is a few milliseconds, not the polling step.
constexpr qint64 MedianLatencyLimitMs = 50;
constexpr qint64 LatencyLimitMs = 200; // the 99th percentile
constexpr int Generous = 120000;         // ms, for every wait on the threads or the writer

quint64 Fnv1a(QByteArrayView AText)
{
    quint64 hash = 14695981039346656037ull;
    for (const char c : AText) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

qint64 MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The number in a row "soak <seq> ...", if it has one.
std::optional<qint64> SeqOf(const QByteArray &ARow)
{
    if (!ARow.startsWith("soak "))
        return std::nullopt;
    const qsizetype space = ARow.indexOf(' ', 5);
    bool ok = false;
    const qint64 seq = ARow.mid(5, space < 0 ? -1 : space - 5).toLongLong(&ok);
    return ok ? std::optional(seq) : std::nullopt;
}

// Passes everything on to the store and notes when each line became a final
// record.
class TTimingSink : public TZNRecordSink
{
public:
    explicit TTimingSink(TZNRecordStore &AStore) : FStore(AStore) {}

    QHash<qint64, qint64> FinalAt; // by line number, monotonic ms; the first time
    // Every truncation here leaves a copy, or is a cut in place: never said.
    int LossNotices = 0;

    void InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords) override
    {
        for (const QByteArray &line : ALines)
            Note(line);
        FStore.InsertNewRecords(ALines, ANewRecords);
    }
    void EndOfBatch() override { FStore.EndOfBatch(); }
    void InsertProvisionalRecord(QByteArray ALine) override { FStore.InsertProvisionalRecord(std::move(ALine)); }
    void ReplaceProvisionalRecord(QByteArray ALine, bool AFinal) override
    {
        if (AFinal)
            Note(ALine);
        FStore.ReplaceProvisionalRecord(std::move(ALine), AFinal);
    }
    void FinishProvisionalRecord() override { FStore.FinishProvisionalRecord(); }
    void DropProvisionalRecord() override { FStore.DropProvisionalRecord(); }
    void RecordsMayBeLost() override { ++LossNotices; }

private:
    void Note(const QByteArray &ALine)
    {
        if (const std::optional<qint64> seq = SeqOf(ALine); seq && !FinalAt.contains(*seq))
            FinalAt.insert(*seq, MonotonicMs());
    }

    TZNRecordStore &FStore;
};

// Stands in for the window: receives the wake-ups and drains both queues into
// a record store through the same drain the window uses.
class TReceiver : public QObject
{
public:
    TZNRecordStore Store;
    TTimingSink Timing{Store};
    TZNLogDrain Drain;
    QPointer<TZNReadStringsFromEndThread> Reader;
    QPointer<TZNMonitorStringsOnEndThread> Monitor;
    TZNWakeUpTargetPtr Target = std::make_shared<TZNWakeUpTarget>(this);

    ~TReceiver() override { Target->Detach(); }

    void DrainFrom(TZNReadStringsFromEndThread &AThread, bool ANewRecords)
    {
        Drain.Take(AThread, ANewRecords);
        Drain.InsertInto(Timing);
    }

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() == ZN_WM_STRINGS_READY) {
            if (Reader)
                DrainFrom(*Reader, false);
            return true;
        }
        if (AEvent->type() == ZN_WM_NEW_STRINGS_READY) {
            if (Monitor)
                DrainFrom(*Monitor, true);
            return true;
        }
        return QObject::event(AEvent);
    }
};

#ifdef Q_OS_UNIX
// The writer process with a pipe to its standard input and one from its
// standard output; its errors go to ours. Started by posix_spawn: a process
// started by QProcess makes ThreadSanitizer end the test at the next thread
// start.
class TWriterProcess
{
public:
    ~TWriterProcess()
    {
        if (FPid > 0 && !Ended()) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &FStatus, 0);
        }
        for (const int fd : {FIn, FOut})
            if (fd >= 0)
                ::close(fd);
    }

    bool Start(const QList<QByteArray> &AArguments)
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return false;
        for (const int fd : {in[0], in[1], out[0], out[1]})
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char *> argv;
        for (const QByteArray &argument : AArguments)
            argv.push_back(const_cast<char *>(argument.constData()));
        argv.push_back(nullptr);
        const int result = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        FIn = in[1];
        FOut = out[0];
        ::fcntl(FOut, F_SETFL, ::fcntl(FOut, F_GETFL) | O_NONBLOCK);
        if (result != 0)
            FPid = -1;
        return result == 0;
    }

    // A line the writer has printed, without its line end; never blocks.
    std::optional<QByteArray> ReadLine()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(FOut, buffer, sizeof buffer);
            if (got <= 0)
                break;
            FOutput.append(buffer, got);
        }
        const qsizetype end = FOutput.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        QByteArray line = FOutput.left(end);
        FOutput.remove(0, end + 1);
        return line;
    }

    bool Write(const QByteArray &AText) { return ::write(FIn, AText.constData(), size_t(AText.size())) == AText.size(); }

    // Never blocks.
    bool Ended()
    {
        if (!FEnded && FPid > 0 && ::waitpid(FPid, &FStatus, WNOHANG) == FPid)
            FEnded = true;
        return FEnded || FPid <= 0;
    }
    bool Succeeded() const { return FEnded && WIFEXITED(FStatus) && WEXITSTATUS(FStatus) == 0; }

private:
    pid_t FPid = -1;
    int FIn = -1, FOut = -1;
    int FStatus = 0;
    bool FEnded = false;
    QByteArray FOutput;
};
#endif

// What the writer says it did.
struct TJournal
{
    struct TLine
    {
        int File = 0;
        qsizetype Length = 0;
        quint64 Hash = 0;
        qint64 CompletedAt = 0; // monotonic ms
    };
    QHash<qint64, TLine> Completed; // by line number
    QList<qint64> Abandoned;
    // Completed, then cut away by a truncation: shown once or not at all.
    QSet<qint64> Withdrawn;
    // Cut away by a truncation before they were finished: never shown.
    QSet<qint64> Cut;
    QList<QByteArray> Replacements;
    QList<qint64> LastFileLines; // in the order written
    qint64 LastLine = -1;
    int LastFile = 0;

    QString Read(const QByteArray &AText)
    {
        QList<std::pair<qint64, TLine>> lines;
        for (const QByteArray &entry : AText.split('\n')) {
            const QList<QByteArray> words = entry.split(' ');
            if (words.first() == "line" && words.size() == 6) {
                lines.append({words[2].toLongLong(),
                              {words[1].toInt(), words[3].toLongLong(), words[4].toULongLong(), words[5].toLongLong()}});
            } else if (words.first() == "abandoned" && words.size() == 2) {
                Abandoned.append(words[1].toLongLong());
            } else if (words.first() == "withdrawn" && words.size() == 2) {
                Withdrawn.insert(words[1].toLongLong());
            } else if (words.first() == "cut" && words.size() == 2) {
                Cut.insert(words[1].toLongLong());
            } else if (words.first() == "recreated" && words.size() == 3) {
                Replacements.append(words[2]);
                LastFile = words[1].toInt();
            } else if (words.first() == "end" && words.size() == 2) {
                LastLine = words[1].toLongLong();
            } else if (!entry.isEmpty()) {
                return QStringLiteral("unreadable journal entry: ") + QString::fromLatin1(entry);
            }
        }
        for (const auto &[seq, line] : lines) {
            if (Completed.contains(seq))
                return QStringLiteral("line %1 completed twice").arg(seq);
            Completed.insert(seq, line);
            if (line.File == LastFile)
                LastFileLines.append(seq);
        }
        if (LastFileLines.isEmpty() || LastFileLines.last() != LastLine)
            return QStringLiteral("the last line is not the last file's last line");
        return {};
    }
};

} // namespace

class TestTailSoak : public QObject
{
    Q_OBJECT
private slots:
    void everyCompleteLineOnceWhileWrittenInPiecesAndReplaced_data();
    void everyCompleteLineOnceWhileWrittenInPiecesAndReplaced();
};

void TestTailSoak::everyCompleteLineOnceWhileWrittenInPiecesAndReplaced_data()
{
    // The writer's scenarios (see ZNSoakWriter.cpp) and how long it writes.
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("seconds");
    QTest::newRow("steady, deleted, renamed, copied and truncated, paused in a line") << QByteArray("mixed")
                                                                                     << WriterSeconds;
    QTest::newRow("copied and truncated right after bursts") << QByteArray("copy-truncate") << ScenarioSeconds;
    QTest::newRow("truncated in place to a non-zero size") << QByteArray("truncate-in-place") << ScenarioSeconds;
    QTest::newRow("unfinished line cut away") << QByteArray("half-line-cut") << ScenarioSeconds;
    QTest::newRow("renamed away and created anew 10 times a second") << QByteArray("rename-10/s")
                                                                     << ScenarioSeconds;
    QTest::newRow("deleted and created again 10 times a second") << QByteArray("delete-10/s") << ScenarioSeconds;
}

void TestTailSoak::everyCompleteLineOnceWhileWrittenInPiecesAndReplaced()
{
    QFETCH(QByteArray, scenario);
    QFETCH(int, seconds);
#ifndef Q_OS_UNIX
    // There the log cannot be renamed or deleted while the threads hold it.
    QSKIP("POSIX only");
#else
    ::signal(SIGPIPE, SIG_IGN); // a writer that has died fails the test, not the process
    QElapsedTimer clock;
    clock.start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("soak.log"));
    const QString journalName = dir.filePath(QStringLiteral("journal.txt"));
    const quint64 seed = qEnvironmentVariableIsSet("ZN_SOAK_SEED")
                             ? qEnvironmentVariable("ZN_SOAK_SEED").toULongLong()
                             : QRandomGenerator::global()->generate64() >> 1;
    qInfo("soak: seed %llu (ZN_SOAK_SEED repeats the writer's choices)", seed);

    // ZN_SOAK_SECONDS makes a longer soak.
    if (qEnvironmentVariableIsSet("ZN_SOAK_SECONDS"))
        seconds = qEnvironmentVariableIntValue("ZN_SOAK_SECONDS");
    TWriterProcess writer;
    QVERIFY2(writer.Start({ZN_SOAK_WRITER, QFile::encodeName(name), QFile::encodeName(journalName),
                           QByteArray::number(seed), QByteArray::number(seconds * 1000), scenario}),
             "cannot start the writer");
    // What the writer said after AWord, kept in `said`; true also when the
    // writer has ended. Evaluated again and again by the waits below.
    std::optional<QByteArray> said;
    auto heard = [&writer, &said](const QByteArray &AWord) {
        if (!said) {
            if (const std::optional<QByteArray> line = writer.ReadLine()) {
                if (!line->startsWith(AWord))
                    qFatal("soak: the writer said \"%s\", not \"%s\"", line->constData(), AWord.constData());
                said = line->mid(AWord.size()).trimmed();
            }
        }
        return said || writer.Ended();
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard("ready"), Generous);
    QVERIFY2(said, "the writer ended before its first part was written");

    // The pair as the window runs it, started while the writer goes on.
    TReceiver receiver;
    auto boundary = std::make_shared<TZNReadBoundary>();
    auto *reader = new TZNReadStringsFromEndThread;
    auto *monitor = new TZNMonitorStringsOnEndThread;
    for (TZNReadStringsFromEndThread *thread : {reader, static_cast<TZNReadStringsFromEndThread *>(monitor)}) {
        thread->SetFileName(name);
        thread->SetFormToWakeUp(receiver.Target);
        thread->SetReadBoundary(boundary);
        thread->SetPollInterval(Poll);
        thread->SetFreeOnTerminate(true);
    }
    QString readerFailure, monitorFailure;
    bool readerEnded = false, monitorEnded = false;
    reader->SetOnTerminate(&receiver, [&](TZNThread *AThread) {
        readerFailure = AThread->FailureText();
        readerEnded = true;
    });
    // Whatever the monitor queued up to its end reaches the store.
    monitor->SetOnTerminate(&receiver, [&](TZNThread *AThread) {
        monitorFailure = AThread->FailureText();
        receiver.DrainFrom(*static_cast<TZNMonitorStringsOnEndThread *>(AThread), true);
        monitorEnded = true;
    });
    receiver.Reader = reader;
    receiver.Monitor = monitor;
    // A failed check leaves no thread running into the next test.
    const auto stopThreads = qScopeGuard([] { TZNThread::TerminateAndWaitAll(Generous); });
    QVERIFY(writer.Write("go\n"));
    const qint64 goAt = MonotonicMs();
    reader->start(QThread::LowPriority);
    monitor->start(QThread::LowPriority);

    // Row 0 holds line ASeq, finished.
    auto rowZeroIs = [&receiver](qint64 ASeq) {
        return receiver.Store.Count() > 0 && receiver.Store.ProvisionalRow() != 0
               && SeqOf(receiver.Store.OriginalRecord(0)) == ASeq;
    };
    // What stands on top, for a wait that ran out.
    auto top = [&receiver] {
        QByteArray text = "rows " + QByteArray::number(receiver.Store.Count()) + ", provisional row "
                          + QByteArray::number(receiver.Store.ProvisionalRow()) + "; on top:";
        for (int row = 0; row < qMin(receiver.Store.Count(), 5); ++row)
            text += " [" + receiver.Store.OriginalRecord(row).left(60) + "]";
        return text;
    };
    // The writer's time is up: wait until its last line is on top, then let
    // it add one more. The monitor reads that one only after it has finished
    // with everything before it, so nothing of the earlier lines can follow.
    said.reset();
    QTRY_VERIFY_WITH_TIMEOUT(heard("last"), seconds * 1000 + Generous);
    QVERIFY2(said, "the writer ended early");
    QTRY_VERIFY2_WITH_TIMEOUT(rowZeroIs(said->toLongLong()), ("last " + *said + "; " + top()).constData(), Generous);
    QVERIFY(writer.Write("more\n"));
    QTRY_VERIFY_WITH_TIMEOUT(writer.Ended(), Generous);
    QVERIFY2(writer.Succeeded(), "the writer failed");
    QFile journalFile(journalName);
    QVERIFY(journalFile.open(QIODevice::ReadOnly));
    TJournal journal;
    const QString journalProblem = journal.Read(journalFile.readAll());
    QVERIFY2(journalProblem.isEmpty(), qPrintable(journalProblem));

    QTRY_VERIFY2_WITH_TIMEOUT(rowZeroIs(journal.LastLine) && readerEnded,
                              ("last " + QByteArray::number(journal.LastLine) + (readerEnded ? "" : ", reader running")
                               + "; " + top())
                                  .constData(),
                              Generous);
    monitor->Terminate();
    QTRY_VERIFY_WITH_TIMEOUT(monitorEnded, Generous);
    QVERIFY(!receiver.Drain.HasPending());
    QVERIFY2(readerFailure.isEmpty(), qPrintable(readerFailure));
    QVERIFY2(monitorFailure.isEmpty(), qPrintable(monitorFailure));

    // Every line completed is one record, whole; the lines of one file stand
    // newest first. Lines of different files may interleave: a renamed file
    // is read on while its successor is. A line left unfinished at a
    // replacement may show once, as far as it was written; one cut away
    // unfinished never shows, and one cut away after it was finished shows
    // once or not at all.
    const TZNRecordStore &store = receiver.Store;
    QStringList problems;
    auto problem = [&problems](int ARow, const QString &AText) {
        if (problems.size() < 40)
            problems.append(QStringLiteral("row %1: %2").arg(ARow).arg(AText));
    };
    QHash<qint64, int> rowOf;
    QHash<int, qint64> previousOfFile;
    qint64 duplicated = 0, torn = 0, foreign = 0, cutShown = 0;
    // An abandoned line written only up to its number, or less, cannot say
    // which line it is: it may stand once for any one abandoned line. The
    // longest such texts are matched first, since a shorter one fits every
    // line a longer one fits.
    const auto fits = [](const QByteArray &AText, qint64 AAbandoned) {
        const QByteArray head = "soak " + QByteArray::number(AAbandoned) + ' ';
        return AText.size() < head.size() && head.startsWith(AText);
    };
    QList<int> shortRows;
    for (int row = 0; row < store.Count(); ++row) {
        const QByteArray &text = store.OriginalRecord(row);
        if (std::any_of(journal.Abandoned.cbegin(), journal.Abandoned.cend(),
                        [&](qint64 AAbandoned) { return fits(text, AAbandoned); }))
            shortRows.append(row);
    }
    std::stable_sort(shortRows.begin(), shortRows.end(), [&store](int A, int B) {
        return store.OriginalRecord(A).size() > store.OriginalRecord(B).size();
    });
    QSet<qint64> abandonedShownShort;
    QSet<int> shortAbandonedRows;
    for (int row : shortRows) {
        for (qint64 abandoned : journal.Abandoned) {
            if (!abandonedShownShort.contains(abandoned) && fits(store.OriginalRecord(row), abandoned)) {
                abandonedShownShort.insert(abandoned);
                shortAbandonedRows.insert(row);
                break;
            }
        }
    }
    for (int row = 0; row < store.Count(); ++row) {
        const QByteArray &text = store.OriginalRecord(row);
        if (shortAbandonedRows.contains(row))
            continue;
        const std::optional<qint64> seq = SeqOf(text);
        if (!seq) {
            ++foreign;
            problem(row, QStringLiteral("not a line of the writer: \"%1\" (%2 bytes)")
                             .arg(QString::fromLatin1(text.left(40)))
                             .arg(text.size()));
            continue;
        }
        if (rowOf.contains(*seq)) {
            ++duplicated;
            problem(row, QStringLiteral("line %1 again, first at row %2").arg(*seq).arg(rowOf.value(*seq)));
            continue;
        }
        rowOf.insert(*seq, row);
        if (journal.Cut.contains(*seq)) {
            ++cutShown;
            problem(row, QStringLiteral("line %1 was cut away unfinished, yet shows (%2 bytes)").arg(*seq).arg(text.size()));
            continue;
        }
        const auto written = journal.Completed.constFind(*seq);
        if (written == journal.Completed.cend()) {
            if (!journal.Abandoned.contains(*seq)) {
                ++foreign;
                problem(row, QStringLiteral("line %1 was never written").arg(*seq));
            }
            continue;
        }
        if (written->Length != text.size() || written->Hash != Fnv1a(text)) {
            ++torn;
            problem(row, QStringLiteral("line %1 of file %2 is %3 bytes long, here %4 bytes%5")
                             .arg(*seq)
                             .arg(written->File)
                             .arg(written->Length)
                             .arg(text.size())
                             .arg(written->Length == text.size() ? QStringLiteral(" of other content")
                                                                 : QString()));
        }
        const auto previous = previousOfFile.constFind(written->File);
        if (previous != previousOfFile.cend() && *seq >= *previous)
            problem(row, QStringLiteral("line %1 of file %2 below its line %3").arg(*seq).arg(written->File).arg(*previous));
        previousOfFile.insert(written->File, *seq);
    }
    qint64 lost = 0;
    QList<qint64> latencies;
    for (auto line = journal.Completed.cbegin(); line != journal.Completed.cend(); ++line) {
        if (journal.Withdrawn.contains(line.key()))
            continue;
        if (!rowOf.contains(line.key())) {
            ++lost;
            if (problems.size() < 40)
                problems.append(QStringLiteral("line %1 of file %2 is missing").arg(line.key()).arg(line->File));
        } else if (line->CompletedAt > goAt && receiver.Timing.FinalAt.contains(line.key())) {
            latencies.append(receiver.Timing.FinalAt.value(line.key()) - line->CompletedAt);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&latencies](int APercent) {
        return latencies.isEmpty() ? 0 : latencies.at(qMin(latencies.size() - 1, latencies.size() * APercent / 100));
    };

    QHash<QByteArray, int> replacements;
    for (const QByteArray &how : std::as_const(journal.Replacements))
        ++replacements[how];
    QStringList replaced;
    for (auto how = replacements.cbegin(); how != replacements.cend(); ++how)
        replaced.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(how.key())).arg(how.value()));
    replaced.sort();
    qInfo("soak %s: %lld lines written in %lld files (%s), %lld left unfinished at a replacement, %lld cut away "
          "finished, %lld unfinished; %.1f s",
          scenario.constData(), qint64(journal.Completed.size()), qint64(journal.Replacements.size() + 1),
          qPrintable(replaced.join(u", ")), qint64(journal.Abandoned.size()), qint64(journal.Withdrawn.size()),
          qint64(journal.Cut.size()), clock.elapsed() / 1000.0);
    qInfo("soak %s: %d rows; lost %lld, duplicated %lld, torn %lld, cut lines shown %lld, not written %lld",
          scenario.constData(), store.Count(), lost, duplicated, torn, cutShown, foreign);
    qInfo("soak %s: latency from CR LF to record over %lld lines: median %lld ms, 99th percentile %lld ms, "
          "maximum %lld ms",
          scenario.constData(), qint64(latencies.size()), percentile(50), percentile(99), latencies.isEmpty() ? 0 : latencies.last());
    if (!problems.isEmpty()) {
        qWarning("soak: seed %llu, journal kept in %s", seed, qPrintable(journalName));
        dir.setAutoRemove(false);
        for (const QString &text : std::as_const(problems))
            qWarning("soak: %s", qPrintable(text));
    }
    QVERIFY2(problems.isEmpty(), problems.isEmpty() ? "" : qPrintable(problems.first()));
    QCOMPARE(receiver.Timing.LossNotices, 0);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Instrumented threads are many times slower: the figure says nothing.
#else
    QVERIFY2(percentile(50) < MedianLatencyLimitMs, qPrintable(QStringLiteral("median %1 ms").arg(percentile(50))));
    QVERIFY2(percentile(99) < LatencyLimitMs, qPrintable(QStringLiteral("99th percentile %1 ms").arg(percentile(99))));
#endif
#endif
}

QTEST_GUILESS_MAIN(TestTailSoak)
#include "tst_ZNTailSoak.moc"
