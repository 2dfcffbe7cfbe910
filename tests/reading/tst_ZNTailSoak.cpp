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
#include <QTest>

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

constexpr int Poll = 20;                 // ms
constexpr int WriterSeconds = 40;       // the whole test takes about a minute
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

// Stands in for the window: receives the wake-ups and drains both queues into
// a record store through the same drain the window uses.
class TReceiver : public QObject
{
public:
    TZNRecordStore Store;
    TZNLogDrain Drain;
    QPointer<TZNReadStringsFromEndThread> Reader;
    QPointer<TZNMonitorStringsOnEndThread> Monitor;
    TZNWakeUpTargetPtr Target = std::make_shared<TZNWakeUpTarget>(this);

    ~TReceiver() override { Target->Detach(); }

    void DrainFrom(TZNReadStringsFromEndThread &AThread, bool ANewRecords)
    {
        Drain.Take(AThread, ANewRecords);
        Drain.InsertInto(Store);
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
    };
    QHash<qint64, TLine> Completed; // by line number
    QList<qint64> Abandoned;
    QList<QByteArray> Replacements;
    QList<qint64> LastFileLines; // in the order written
    qint64 LastLine = -1;
    int LastFile = 0;

    QString Read(const QByteArray &AText)
    {
        QList<std::pair<qint64, TLine>> lines;
        for (const QByteArray &entry : AText.split('\n')) {
            const QList<QByteArray> words = entry.split(' ');
            if (words.first() == "line" && words.size() == 5) {
                lines.append({words[2].toLongLong(), {words[1].toInt(), words[3].toLongLong(), words[4].toULongLong()}});
            } else if (words.first() == "abandoned" && words.size() == 2) {
                Abandoned.append(words[1].toLongLong());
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

} // namespace

class TestTailSoak : public QObject
{
    Q_OBJECT
private slots:
    void everyCompleteLineOnceWhileWrittenInPiecesAndReplaced();
};

void TestTailSoak::everyCompleteLineOnceWhileWrittenInPiecesAndReplaced()
{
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
    const int seconds = qEnvironmentVariableIsSet("ZN_SOAK_SECONDS") ? qEnvironmentVariableIntValue("ZN_SOAK_SECONDS")
                                                                     : WriterSeconds;
    TWriterProcess writer;
    QVERIFY2(writer.Start({ZN_SOAK_WRITER, QFile::encodeName(name), QFile::encodeName(journalName),
                           QByteArray::number(seed), QByteArray::number(seconds * 1000)}),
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
    reader->start(QThread::LowPriority);
    monitor->start(QThread::LowPriority);

    auto rowZeroIs = [&receiver](qint64 ASeq) {
        return receiver.Store.Count() > 0 && SeqOf(receiver.Store.OriginalRecord(0)) == ASeq;
    };
    // The writer's time is up: wait until its last line is on top, then let
    // it add one more. The monitor reads that one only after it has finished
    // with everything before it, so nothing of the earlier lines can follow.
    said.reset();
    QTRY_VERIFY_WITH_TIMEOUT(heard("last"), seconds * 1000 + Generous);
    QVERIFY2(said, "the writer ended early");
    QTRY_VERIFY_WITH_TIMEOUT(rowZeroIs(said->toLongLong()), Generous);
    QVERIFY(writer.Write("more\n"));
    QTRY_VERIFY_WITH_TIMEOUT(writer.Ended(), Generous);
    QVERIFY2(writer.Succeeded(), "the writer failed");
    QFile journalFile(journalName);
    QVERIFY(journalFile.open(QIODevice::ReadOnly));
    TJournal journal;
    const QString journalProblem = journal.Read(journalFile.readAll());
    QVERIFY2(journalProblem.isEmpty(), qPrintable(journalProblem));

    QTRY_VERIFY_WITH_TIMEOUT(rowZeroIs(journal.LastLine) && readerEnded, Generous);
    monitor->Terminate();
    QTRY_VERIFY_WITH_TIMEOUT(monitorEnded, Generous);
    QVERIFY(!receiver.Drain.HasPending());
    QVERIFY2(readerFailure.isEmpty(), qPrintable(readerFailure));
    QVERIFY2(monitorFailure.isEmpty(), qPrintable(monitorFailure));

    // Rows 0 .. N-1: the last file's lines, newest first. Below: lines of the
    // files before, whole, each once, newest first as well.
    const TZNRecordStore &store = receiver.Store;
    const qsizetype lastFileCount = journal.LastFileLines.size();
    QStringList problems;
    auto problem = [&problems](int ARow, const QString &AText) {
        if (problems.size() < 40)
            problems.append(QStringLiteral("row %1: %2").arg(ARow).arg(AText));
    };
    QHash<qint64, int> rowOf;
    std::optional<qint64> previous;
    int olderLines = 0;
    for (int row = 0; row < store.Count(); ++row) {
        const QByteArray &text = store.OriginalRecord(row);
        const std::optional<qint64> seq = SeqOf(text);
        if (!seq) {
            problem(row, QStringLiteral("not a line of the writer: \"%1\" (%2 bytes)")
                             .arg(QString::fromLatin1(text.left(40)))
                             .arg(text.size()));
            continue;
        }
        const auto written = journal.Completed.constFind(*seq);
        if (written == journal.Completed.cend()) {
            problem(row, QStringLiteral("line %1 was never completed (%2, %3 bytes here)")
                             .arg(*seq)
                             .arg(journal.Abandoned.contains(*seq) ? QStringLiteral("abandoned at a replacement")
                                                                   : QStringLiteral("unknown"))
                             .arg(text.size()));
        } else if (written->Length != text.size() || written->Hash != Fnv1a(text)) {
            problem(row, QStringLiteral("line %1 of file %2 is %3 bytes long, here %4 bytes%5")
                             .arg(*seq)
                             .arg(written->File)
                             .arg(written->Length)
                             .arg(text.size())
                             .arg(written->Length == text.size() ? QStringLiteral(" of other content")
                                                                 : QString()));
        }
        if (rowOf.contains(*seq))
            problem(row, QStringLiteral("line %1 again, first at row %2").arg(*seq).arg(rowOf.value(*seq)));
        else
            rowOf.insert(*seq, row);
        if (row < lastFileCount) {
            const qint64 expected = journal.LastFileLines.at(lastFileCount - 1 - row);
            if (*seq != expected)
                problem(row, QStringLiteral("line %1, expected line %2 of the last file").arg(*seq).arg(expected));
        } else {
            ++olderLines;
            if (written != journal.Completed.cend() && written->File == journal.LastFile)
                problem(row, QStringLiteral("line %1 of the last file below its lines").arg(*seq));
            if (previous && *seq >= *previous)
                problem(row, QStringLiteral("line %1 below line %2").arg(*seq).arg(*previous));
        }
        previous = seq;
    }
    if (store.Count() < lastFileCount)
        problems.append(QStringLiteral("%1 rows for the last file's %2 lines").arg(store.Count()).arg(lastFileCount));
    for (const qint64 seq : journal.LastFileLines) {
        if (!rowOf.contains(seq) && problems.size() < 40)
            problems.append(QStringLiteral("line %1 of the last file is missing").arg(seq));
    }

    qInfo("soak: %lld lines written, %lld checked after the last re-creation, %lld re-creations (%s)",
          qint64(journal.Completed.size()), qint64(lastFileCount), qint64(journal.Replacements.size()),
          journal.Replacements.join(", ").constData());
    qInfo("soak: %d rows, %d of them older lines; %lld lines left unfinished at a replacement; %.1f s",
          store.Count(), olderLines, qint64(journal.Abandoned.size()), clock.elapsed() / 1000.0);
    if (!problems.isEmpty()) {
        qWarning("soak: seed %llu, journal kept in %s", seed, qPrintable(journalName));
        dir.setAutoRemove(false);
        for (const QString &text : std::as_const(problems))
            qWarning("soak: %s", qPrintable(text));
    }
    QVERIFY2(problems.isEmpty(), problems.isEmpty() ? "" : qPrintable(problems.first()));
#endif
}

QTEST_GUILESS_MAIN(TestTailSoak)
#include "tst_ZNTailSoak.moc"
