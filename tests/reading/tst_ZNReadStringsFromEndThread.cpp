#include "ZNLogDrain.h"
#include "ZNReadStringsFromEndThread.h"
#include "ZNRecordStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

using TLines = QList<QByteArray>;

namespace {

constexpr int Poll = 20; // ms; the program's 500 ms would only slow the suite down

void Append(const QString &AName, const QByteArray &ABytes)
{
    QFile file(AName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(ABytes) != ABytes.size())
        qFatal("cannot append to %s", qPrintable(AName));
}

// A record store that counts what the window would say in its status bar.
class TNotingStore : public TZNRecordStore
{
public:
    int LossNotices = 0;
    void RecordsMayBeLost() override { ++LossNotices; }
};

// Stands in for the window: receives the wake-ups and drains the queues into
// a record store through the same drain the window uses.
class TReceiver : public QObject
{
public:
    TNotingStore Store;
    TZNLogDrain Drain;
    QPointer<TZNReadStringsFromEndThread> Reader;
    QPointer<TZNMonitorStringsOnEndThread> Monitor;
    QList<std::pair<qint64, qint64>> ReaderWakeUps;
    int MonitorWakeUps = 0;
    int BatchEnds = 0;
    bool Draining = true;
    TZNWakeUpTargetPtr Target = std::make_shared<TZNWakeUpTarget>(this);

    ~TReceiver() override { Target->Detach(); }

    TLines Rows() const
    {
        TLines rows;
        for (int i = 0; i < Store.Count(); ++i)
            rows.append(Store.OriginalRecord(i));
        return rows;
    }

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() == ZN_WM_STRINGS_READY) {
            auto *wakeUp = static_cast<TZNWakeUpEvent *>(AEvent);
            ReaderWakeUps.append({wakeUp->WParam, wakeUp->LParam});
            if (Reader && Draining) {
                Drain.Take(*Reader, false);
                Drain.InsertInto(Store);
            }
            return true;
        }
        if (AEvent->type() == ZN_WM_NEW_STRINGS_READY) {
            ++MonitorWakeUps;
            if (Monitor && Draining) {
                Drain.Take(*Monitor, true);
                Drain.InsertInto(Store);
            }
            return true;
        }
        return QObject::event(AEvent);
    }
};

// What a backward reader that has read the first ASize bytes leaves to the
// monitor, claimed before the monitor starts so that it cannot claim more.
std::shared_ptr<TZNReadBoundary> ReaderStoppedAt(const QString &AName)
{
    auto boundary = std::make_shared<TZNReadBoundary>();
    boundary->Claim(QFileInfo(AName).size(), TZNLogFile::IdentityOf(AName).value_or(TZNFileIdentity{}));
    return boundary;
}

template <class TThread>
TThread *Configure(TThread *AThread, const QString &AName, TReceiver &AReceiver,
                   std::shared_ptr<TZNReadBoundary> ABoundary = {})
{
    AThread->SetFileName(AName);
    AThread->SetFormToWakeUp(AReceiver.Target);
    AThread->SetPollInterval(Poll);
    AThread->SetReadBoundary(std::move(ABoundary));
    AThread->SetFreeOnTerminate(true);
    return AThread;
}

QByteArray Numbered(const char *APrefix, int AFrom, int ATo)
{
    QByteArray text;
    for (int i = AFrom; i < ATo; ++i)
        text += APrefix + QByteArray::number(i) + "\r\n";
    return text;
}

TLines NewestFirst(const char *APrefix, int AFrom, int ATo)
{
    TLines lines;
    for (int i = ATo - 1; i >= AFrom; --i)
        lines.append(APrefix + QByteArray::number(i));
    return lines;
}

// The two ways another program rotates a log its writer holds open.
void AddRotations()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("renamed away") << true;
    QTest::newRow("deleted") << false;
}

// Copies the log away and truncates it between measuring it CutAt bytes long
// and reading that growth: the worst moment for a rotation.
class TCutWhileReading : public TZNMonitorStringsOnEndThread
{
public:
    QString Name;
    std::atomic<qint64> CutAt{-1};

protected:
    void AboutToReadGrowth(qint64 ASize) override
    {
        if (ASize != CutAt || !CutAt.compare_exchange_strong(ASize, -1))
            return;
        if (!QFile::copy(Name, Name + QStringLiteral(".1")) || !QFile::resize(Name, 0))
            qFatal("cannot rotate %s", qPrintable(Name));
    }
};

} // namespace

class TestReaderThreads : public QObject
{
    Q_OBJECT
private slots:
    void readerQueuesNewestFirstAndEnds();
    void readerOfEmptyFilePostsOnce();
    void newestOfFewHugeLinesComeAtOnce();
    void readerOfMissingFileEndsAtOnce();
    void readerFailsWithoutFileNameOrWindow_data();
    void readerFailsWithoutFileNameOrWindow();
    void stoppedReaderEndsWhileQueueIsFull();
    void monitorInsertsBatchesOnTop();
    void unfinishedLineShowsAtOnceAndGrowsInPlace();
    void steadyWriterIsShownWhileItWrites();
    void monitorReadsReplacedFileFromStart_data();
    void monitorReadsReplacedFileFromStart();
    void monitorGoesOnWhereTheLogWasCut_data();
    void monitorGoesOnWhereTheLogWasCut();
    void monitorReadsTheRestFromTheRotatedCopy_data();
    void monitorReadsTheRestFromTheRotatedCopy();
    void growthCutWhileBeingReadIsReadFromTheCopy_data();
    void growthCutWhileBeingReadIsReadFromTheCopy();
    void whereACutLogGoesOn_data();
    void whereACutLogGoesOn();
    void everyFileRotatedAwayIsReadOnUntilItsGraceEnds_data();
    void everyFileRotatedAwayIsReadOnUntilItsGraceEnds();
    void lineLeftUnfinishedInARotatedFileStaysBelowLaterLines_data();
    void lineLeftUnfinishedInARotatedFileStaysBelowLaterLines();
    void readerAndMonitorShareTheFileWithoutGapOrOverlap();
    void logReplacedBetweenTheTwoOpenings();
    void logCutBetweenTheTwoStarts_data();
    void logCutBetweenTheTwoStarts();

private:
    QTemporaryDir FDir;
};

void TestReaderThreads::readerQueuesNewestFirstAndEnds()
{
    const QString name = FDir.filePath(QStringLiteral("reader.log"));
    QFile::remove(name);
    Append(name, Numbered("line ", 0, 5000));
    TReceiver receiver;
    auto *reader = Configure(new TZNReadStringsFromEndThread, name, receiver);
    receiver.Reader = reader;
    bool notified = false;
    reader->SetOnTerminate(&receiver, [&](TZNThread *AThread) {
        notified = true;
        QCOMPARE(AThread, static_cast<TZNThread *>(receiver.Reader.data()));
        QVERIFY(AThread->FailureText().isEmpty());
    });
    reader->start();
    QTRY_VERIFY_WITH_TIMEOUT(notified, 10000);
    QTRY_VERIFY(receiver.Reader.isNull()); // freed itself after the notification
    QCOMPARE(receiver.Rows(), NewestFirst("line ", 0, 5000));
    // Progress runs up to the whole file; the last wake-up reports it done.
    const qint64 size = QFileInfo(name).size();
    QVERIFY(!receiver.ReaderWakeUps.isEmpty());
    QCOMPARE(receiver.ReaderWakeUps.last(), std::make_pair(size, size));
    for (const auto &[read, total] : receiver.ReaderWakeUps)
        QVERIFY(read >= 0 && read <= total && total == size);
}

void TestReaderThreads::readerOfEmptyFilePostsOnce()
{
    const QString name = FDir.filePath(QStringLiteral("empty.log"));
    Append(name, {});
    TReceiver receiver;
    auto *reader = Configure(new TZNReadStringsFromEndThread, name, receiver);
    receiver.Reader = reader;
    reader->start();
    QTRY_VERIFY(receiver.Reader.isNull());
    QCOMPARE(receiver.ReaderWakeUps, (QList<std::pair<qint64, qint64>>{{0, 0}}));
    QCOMPARE(receiver.Store.Count(), 0);
}

// A log of a few huge records: the newest are handed over as soon as they
// are read, not when the last of twenty is, and each huge line is taken
// apart on the reader's thread.
void TestReaderThreads::newestOfFewHugeLinesComeAtOnce()
{
    const QString name = FDir.filePath(QStringLiteral("huge.log"));
    QFile::remove(name);
    const QByteArray huge = "01.02.2024\t10:11:12\t77\tDC\tuser\t\tEError\tfailed" +
                            QByteArray(int(2 * TZNRecordStore::LongLine), 'x') + "\tmod.exe";
    Append(name, huge + "\r\n" + huge + "\r\n" + Numbered("line ", 0, 3));
    TReceiver receiver;
    auto *reader = Configure(new TZNReadStringsFromEndThread, name, receiver);
    reader->SetLineDigester(receiver.Store.LineDigester(), TZNRecordStore::LongLine);
    receiver.Reader = reader;
    reader->start();
    QTRY_VERIFY(receiver.Reader.isNull());
    const qint64 size = QFileInfo(name).size();
    QVERIFY(receiver.ReaderWakeUps.size() >= 2);
    QVERIFY(receiver.ReaderWakeUps.first().first < size);
    QCOMPARE(receiver.ReaderWakeUps.last(), std::make_pair(size, size));
    QCOMPARE(receiver.Store.Count(), 5);
    QCOMPARE(receiver.Store.Text(3, ModuleColumn), QStringLiteral("mod.exe"));
}

void TestReaderThreads::readerOfMissingFileEndsAtOnce()
{
    TReceiver receiver;
    auto *reader = Configure(new TZNReadStringsFromEndThread, FDir.filePath(QStringLiteral("none.log")), receiver);
    receiver.Reader = reader;
    bool notified = false;
    reader->SetOnTerminate(&receiver, [&](TZNThread *) { notified = true; });
    reader->start();
    QTRY_VERIFY(notified);
    QVERIFY(receiver.ReaderWakeUps.isEmpty());
}

void TestReaderThreads::readerFailsWithoutFileNameOrWindow_data()
{
    QTest::addColumn<bool>("withName");
    QTest::addColumn<bool>("withWindow");
    QTest::addColumn<QString>("failure");
    QTest::newRow("no file name") << false << true << QStringLiteral("Не указано имя файла!");
    QTest::newRow("no window") << true << false
                               << QStringLiteral("Не указана форма для получения сообщения о добавлении новой "
                                                 "строки в очередь!");
}

void TestReaderThreads::readerFailsWithoutFileNameOrWindow()
{
    QFETCH(bool, withName);
    QFETCH(bool, withWindow);
    QFETCH(QString, failure);
    TReceiver receiver;
    auto *reader = new TZNReadStringsFromEndThread;
    reader->SetFreeOnTerminate(true);
    if (withName)
        reader->SetFileName(FDir.filePath(QStringLiteral("reader.log")));
    if (withWindow)
        reader->SetFormToWakeUp(receiver.Target);
    // Ended as the reader foresees it: with its reason, and without a word
    // to the error report.
    QStringList handedOver;
    TZNThreadRegistry::SetHandOverHandler([&handedOver](const TZNThreadRegistry::THandOver &AHandOver) {
        handedOver << TZNRaisedObject::FromException(AHandOver.Exception).Message;
    });
    const auto restore = qScopeGuard([] { TZNThreadRegistry::SetHandOverHandler({}); });
    QString text;
    reader->SetOnTerminate(&receiver, [&](TZNThread *AThread) { text = AThread->FailureText(); });
    reader->start();
    QTRY_VERIFY(!text.isEmpty());
    QVERIFY2(text.startsWith(failure), qPrintable(text));
    QVERIFY(receiver.ReaderWakeUps.isEmpty());
    QVERIFY2(handedOver.isEmpty(), qPrintable(handedOver.join(u'\n')));
}

void TestReaderThreads::stoppedReaderEndsWhileQueueIsFull()
{
    const QString name = FDir.filePath(QStringLiteral("full.log"));
    QFile::remove(name);
    Append(name, Numbered("x", 0, 100));
    TReceiver receiver;
    receiver.Draining = false; // nobody takes the lines: the reader waits
    auto *reader = Configure(new TZNReadStringsFromEndThread, name, receiver);
    receiver.Reader = reader;
    reader->SetPollInterval(TZNReadStringsFromEndThread::DefaultPollInterval);
    reader->start();
    QTRY_VERIFY(!receiver.ReaderWakeUps.isEmpty() && receiver.ReaderWakeUps.last().first > 0
                && receiver.ReaderWakeUps.last().first == receiver.ReaderWakeUps.last().second);
    QVERIFY(!reader->isFinished());
    reader->Terminate();
    QTRY_VERIFY(receiver.Reader.isNull());
}

void TestReaderThreads::monitorInsertsBatchesOnTop()
{
    const QString name = FDir.filePath(QStringLiteral("monitor.log"));
    QFile::remove(name);
    Append(name, Numbered("old ", 0, 3));
    TReceiver receiver;
    auto boundary = std::make_shared<TZNReadBoundary>();
    receiver.Reader = Configure(new TZNReadStringsFromEndThread, name, receiver, boundary);
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, boundary);
    receiver.Monitor->start();
    receiver.Reader->start();
    QTRY_COMPARE(receiver.Rows(), NewestFirst("old ", 0, 3));

    Append(name, Numbered("new ", 0, 30));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), NewestFirst("new ", 0, 30) + NewestFirst("old ", 0, 3), 10000);
    Append(name, Numbered("newer ", 0, 2));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(),
                              NewestFirst("newer ", 0, 2) + NewestFirst("new ", 0, 30) + NewestFirst("old ", 0, 3),
                              10000);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::unfinishedLineShowsAtOnceAndGrowsInPlace()
{
    // Opened while a line is being written: the reader leaves it to the
    // monitor, which shows it at once as a provisional record, updates that
    // record as the line grows, however long the writer pauses, and makes it
    // final at its CR LF.
    const QString name = FDir.filePath(QStringLiteral("tail.log"));
    QFile::remove(name);
    Append(name, "A\r\nPAR");
    TReceiver receiver;
    auto boundary = std::make_shared<TZNReadBoundary>();
    receiver.Reader = Configure(new TZNReadStringsFromEndThread, name, receiver, boundary);
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, boundary);
    receiver.Reader->start();
    receiver.Monitor->start();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), (TLines{"PAR", "A"}), 10000);
    QCOMPARE(receiver.Store.ProvisionalRow(), 0);
    for (const char *piece : {"T", "IA"}) {
        Append(name, piece);
        QTest::qWait(20 * Poll); // a pause far longer than the settling step
    }
    QCOMPARE(receiver.Rows(), (TLines{"PARTIA", "A"}));
    Append(name, "L\r\nLA");
    // The finished line, then the next unfinished one on top of it.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), (TLines{"LA", "PARTIAL", "A"}), 10000);
    QCOMPARE(receiver.Store.ProvisionalRow(), 0);
    Append(name, "ST\r\nNEXT\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), (TLines{"NEXT", "LAST", "PARTIAL", "A"}), 10000);
    QCOMPARE(receiver.Store.ProvisionalRow(), -1);
    QTest::qWait(10 * Poll); // a duplicate would arrive by now
    QCOMPARE(receiver.Store.Count(), 4);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::steadyWriterIsShownWhileItWrites()
{
    // A writer that never pauses for a polling step: its lines must show
    // while it goes on, not once it stops.
    const QString name = FDir.filePath(QStringLiteral("steady.log"));
    QFile::remove(name);
    Append(name, {});
    TReceiver receiver;
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, ReaderStoppedAt(name));
    receiver.Monitor->start();
    std::atomic<bool> shown{false};
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    std::thread writer([&] {
        QElapsedTimer clock;
        clock.start();
        while (!shown && clock.elapsed() < 20000) {
            Append(name, "steady " + QByteArray::number(written++) + "\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(Poll / 4));
        }
        writing = false;
    });
    QTRY_VERIFY_WITH_TIMEOUT(receiver.Store.Count() >= 10, 30000);
    const bool whileWriting = writing;
    shown = true;
    writer.join();
    QVERIFY2(whileWriting, "the lines showed only when the writer stopped");
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Store.Count(), int(written), 10000);
    QCOMPARE(receiver.Rows(), NewestFirst("steady ", 0, written));
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::monitorReadsReplacedFileFromStart_data()
{
    QTest::addColumn<QString>("how");
    // Lines of the new file, written at once: more than the old file held
    // leaves only its content to tell that it is new.
    QTest::addColumn<int>("newLines");
    // Lines the writer adds to the old file after it lost its name.
    QTest::addColumn<int>("lateLines");
    QTest::newRow("deleted and created again") << QStringLiteral("delete") << 2 << 0;
    QTest::newRow("renamed away and created anew") << QStringLiteral("rename") << 2 << 0;
    QTest::newRow("renamed away, then written to before the new one") << QStringLiteral("rename") << 2 << 20;
    QTest::newRow("renamed away and back") << QStringLiteral("rename back") << 2 << 0;
    QTest::newRow("truncated in place") << QStringLiteral("truncate") << 2 << 0;
    QTest::newRow("copied and truncated, then written past the old size") << QStringLiteral("truncate") << 200 << 0;
    QTest::newRow("missing at the start") << QStringLiteral("missing") << 2 << 0;
}

void TestReaderThreads::monitorReadsReplacedFileFromStart()
{
    QFETCH(QString, how);
    QFETCH(int, newLines);
    QFETCH(int, lateLines);
    const QString name = FDir.filePath(QStringLiteral("rotated.log"));
    const QString away = name + QStringLiteral(".1");
    QFile::remove(name);
    QFile::remove(away);
    TReceiver receiver;
    if (how != u"missing")
        Append(name, Numbered("before ", 0, 50));
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver,
                                 ReaderStoppedAt(name));
    receiver.Monitor->start();
    if (how != u"missing") {
        Append(name, "appended\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), TLines{"appended"}, 10000);
    }
    // The new content follows at once, within one polling step.
    if (how == u"delete") {
        QVERIFY(QFile::remove(name));
    } else if (how == u"rename") {
        QVERIFY(QFile::rename(name, away));
        Append(away, Numbered("late ", 0, lateLines / 2));
    } else if (how == u"truncate") {
        QVERIFY(QFile::resize(name, 0));
    } else if (how == u"rename back") {
        // The monitor notices the name gone, then the same file back.
        QVERIFY(QFile::rename(name, away));
        QTest::qWait(5 * Poll);
        QVERIFY(QFile::rename(away, name));
        QTest::qWait(5 * Poll);
    }
    Append(name, Numbered("new ", 0, newLines));
    if (lateLines > 0) {
        // The writer has not reopened the log yet: the old file still grows.
        QTest::qWait(5 * Poll);
        Append(away, Numbered("late ", lateLines / 2, lateLines));
    }
    TLines expected = NewestFirst("new ", 0, newLines) + NewestFirst("late ", 0, lateLines);
    // A record keeps where its line lies, not its bytes: cut away or written
    // over, it says so instead of showing what lies there now.
    if (how == u"truncate")
        expected.append(ZN_UNAVAILABLE_LINE);
    else if (how != u"missing")
        expected.append("appended");
    // Lines of the two files may interleave; each file's keep their order.
    auto sorted = [](TLines ALines) {
        std::sort(ALines.begin(), ALines.end());
        return ALines;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sorted(receiver.Rows()), sorted(expected), 10000);
    const TLines rows = receiver.Rows();
    for (const char *prefix : {"new ", "late "}) {
        TLines ofFile;
        std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(ofFile),
                     [prefix](const QByteArray &ARow) { return ARow.startsWith(prefix); });
        QCOMPARE(ofFile, NewestFirst(prefix, 0, prefix == QByteArrayView("new ") ? newLines : lateLines));
    }
    QCOMPARE(rows.last(), expected.last());
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::monitorGoesOnWhereTheLogWasCut_data()
{
    // The monitor has shown a0 .. a3 and the unfinished line behind them;
    // then the last cutBytes bytes are cut away and `written` is appended.
    QTest::addColumn<QByteArray>("unfinished");
    QTest::addColumn<int>("cutBytes");
    // The unfinished line left by the cut, shown before `written` comes.
    QTest::addColumn<QByteArray>("shownBetween");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<TLines>("expected");
    // A record keeps where its line lies: one cut away and written over
    // says so.
    const QByteArray gone = ZN_UNAVAILABLE_LINE;
    QTest::newRow("cut to the end of a line, then written on")
        << QByteArray() << 8 << QByteArray() << QByteArray("b0\r\nb1\r\n")
        << TLines{"b1", "b0", gone, gone, "a1", "a0"};
    QTest::newRow("cut back to the lines the reader read")
        << QByteArray() << 16 << QByteArray() << QByteArray("b0\r\n") << TLines{"b0", gone, gone, gone, gone};
    QTest::newRow("unfinished line cut away, then a line written")
        << QByteArray("PARTIAL") << 7 << QByteArray() << QByteArray("b0\r\n") << TLines{"b0", "a3", "a2", "a1", "a0"};
    QTest::newRow("unfinished line and the line before cut away")
        << QByteArray("PARTIAL") << 11 << QByteArray() << QByteArray("b0\r\n")
        << TLines{"b0", gone, "a2", "a1", "a0"};
    QTest::newRow("unfinished line cut shorter, then finished")
        << QByteArray("PARTIAL") << 3 << QByteArray("PART") << QByteArray("Y\r\n")
        << TLines{"PARTY", "a3", "a2", "a1", "a0"};
    // Not cut in place: read again from the start.
    QTest::newRow("truncated and written anew, shorter")
        << QByteArray() << -1 << QByteArray() << Numbered("other ", 0, 2)
        << TLines{"other 1", "other 0", gone, gone, gone, gone};
}

void TestReaderThreads::monitorGoesOnWhereTheLogWasCut()
{
    QFETCH(QByteArray, unfinished);
    QFETCH(int, cutBytes);
    QFETCH(QByteArray, shownBetween);
    QFETCH(QByteArray, written);
    QFETCH(TLines, expected);
    const QString name = FDir.filePath(QStringLiteral("cut.log"));
    QFile::remove(name);
    Append(name, Numbered("before ", 0, 50));
    TReceiver receiver;
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, ReaderStoppedAt(name));
    receiver.Monitor->start();
    Append(name, Numbered("a", 0, 4) + unfinished);
    TLines shown = NewestFirst("a", 0, 4);
    if (!unfinished.isEmpty())
        shown.prepend(unfinished);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), shown, 10000);
    const qint64 size = QFileInfo(name).size();
    QVERIFY(QFile::resize(name, cutBytes < 0 ? 0 : size - cutBytes));
    if (!shownBetween.isEmpty()) {
        shown.first() = shownBetween;
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), shown, 10000);
        QCOMPARE(receiver.Store.ProvisionalRow(), 0);
    }
    Append(name, written);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), expected, 10000);
    QTest::qWait(10 * Poll); // a duplicate would arrive by now
    QCOMPARE(receiver.Rows(), expected);
    QCOMPARE(receiver.Store.ProvisionalRow(), -1);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::monitorReadsTheRestFromTheRotatedCopy_data()
{
    // The monitor has shown a0 .. a3 and the unfinished line behind them.
    // Lines written since went into the copy only: the log is copied as
    // `copy` holding them too (with `rest` behind what was read), then
    // truncated, and c0 is written to it.
    QTest::addColumn<QByteArray>("unfinished");
    QTest::addColumn<QString>("copy"); // empty: none
    QTest::addColumn<QByteArray>("rest");
    // The rows over those of a0 .. a3, which refer to bytes now gone.
    QTest::addColumn<TLines>("expected");
    QTest::addColumn<int>("lossNotices");
    const QByteArray rest = "b0\r\nb1\r\n";
    const TLines expected{"c0", "b1", "b0"};
    QTest::newRow("counted") << QByteArray() << u"rotated.log.1"_s << rest << expected << 0;
    QTest::newRow("dated") << QByteArray() << u"rotated.log-20240131"_s << rest << expected << 0;
    QTest::newRow("counted before the extension") << QByteArray() << u"rotated.1.log"_s << rest << expected << 0;
    QTest::newRow("the unfinished line finished in the copy")
        << QByteArray("PART") << u"rotated.log.1"_s << QByteArray("IAL\r\nb0\r\n")
        << TLines{"c0", "b0", "PARTIAL"} << 0;
    QTest::newRow("the copy ends inside a line")
        << QByteArray() << u"rotated.log.1"_s << QByteArray("b0\r\nb1 unfini")
        << TLines{"c0", "b1 unfini", "b0"} << 0;
    QTest::newRow("no copy") << QByteArray() << QString() << rest << TLines{"c0"} << 1;
    QTest::newRow("no copy, the unfinished line goes") << QByteArray("PART") << QString() << rest << TLines{"c0"} << 1;
    QTest::newRow("a copy of other content")
        << QByteArray() << u"rotated.log.1"_s << QByteArray() << TLines{"c0"} << 1;
}

void TestReaderThreads::monitorReadsTheRestFromTheRotatedCopy()
{
    QFETCH(QByteArray, unfinished);
    QFETCH(QString, copy);
    QFETCH(QByteArray, rest);
    QFETCH(TLines, expected);
    QFETCH(int, lossNotices);
    QTemporaryDir dir; // no copy of another row beside the log
    const QString name = dir.filePath(u"rotated.log"_s);
    Append(name, Numbered("before ", 0, 50));
    TReceiver receiver;
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, ReaderStoppedAt(name));
    receiver.Monitor->start();
    Append(name, Numbered("a", 0, 4) + unfinished);
    TLines shown = NewestFirst("a", 0, 4);
    if (!unfinished.isEmpty())
        shown.prepend(unfinished);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), shown, 10000);
    if (!copy.isEmpty()) {
        QFile log(name);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Without `rest`, other content of the same size.
        Append(dir.filePath(copy), rest.isEmpty() ? QByteArray(log.size(), 'o') : log.readAll() + rest);
    }
    QVERIFY(QFile::resize(name, 0));
    Append(name, "c0\r\n");
    auto top = [&] {
        const TLines rows = receiver.Rows();
        return rows.first(qMin(rows.size(), expected.size()));
    };
    QTRY_COMPARE_WITH_TIMEOUT(top(), expected, 10000);
    QTest::qWait(10 * Poll); // a duplicate would arrive by now
    QCOMPARE(top(), expected);
    QCOMPARE(receiver.Store.Count(), expected.size() + 4);
    QCOMPARE(receiver.Store.ProvisionalRow(), -1);
    QCOMPARE(receiver.Store.LossNotices, lossNotices);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::growthCutWhileBeingReadIsReadFromTheCopy_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("a few lines") << 5;
    // More than the monitor keeps of what it read last.
    QTest::newRow("a burst longer than the bytes kept") << 20000;
}

void TestReaderThreads::growthCutWhileBeingReadIsReadFromTheCopy()
{
    QFETCH(int, lines);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"cut.log"_s);
    Append(name, Numbered("before ", 0, 50));
    TReceiver receiver;
    auto *monitor = new TCutWhileReading;
    monitor->Name = name;
    receiver.Monitor = Configure(monitor, name, receiver, ReaderStoppedAt(name));
    receiver.Monitor->start();
    Append(name, Numbered("a", 0, 2));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), NewestFirst("a", 0, 2), 10000);
    const QByteArray burst = Numbered("b", 0, lines);
    monitor->CutAt = QFileInfo(name).size() + burst.size();
    Append(name, burst);
    QTRY_COMPARE_WITH_TIMEOUT(monitor->CutAt.load(), -1, 10000);
    Append(name, "c0\r\n");
    const TLines expected = TLines{"c0"} + NewestFirst("b", 0, lines) + NewestFirst("a", 0, 2);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), expected, 10000);
    QTest::qWait(10 * Poll); // a duplicate would arrive by now
    QCOMPARE(receiver.Rows(), expected);
    QCOMPARE(receiver.Store.ProvisionalRow(), -1);
    QCOMPARE(receiver.Store.LossNotices, 0);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::whereACutLogGoesOn_data()
{
    // The monitor kept the bytes from 1000 on; the lines before the
    // unfinished one were handed over.
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<qint64>("keptFrom");
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("readFrom");
    QTest::addColumn<qint64>("expected");
    const QByteArray one = "the first line, long enough that more than sixty-four bytes stand before its end\r\n";
    const QByteArray two = "second\r\n";
    const QByteArray kept = one + two + "unfini";
    const qint64 from = 1000;
    const qint64 readFrom = from + one.size() + two.size();
    auto row = [&](const char *AName, const QByteArray &ANow, qint64 ASize, qint64 AExpected) {
        QTest::newRow(AName) << kept << from << ANow << ASize << readFrom << AExpected;
    };
    row("nothing cut", kept, from + kept.size(), from + kept.size());
    row("cut at a line's end", one + two, from + one.size() + two.size(), readFrom);
    row("cut inside a line handed over: read from its start", one + "sec", from + one.size() + 3,
        from + one.size());
    row("cut inside the unfinished line", one + two + "un", readFrom + 2, readFrom + 2);
    row("written on behind the cut, its first bytes as before", one + "seXYZ\r\n", from + one.size() + 7,
        from + one.size());
    row("written past the old end behind the cut", one + QByteArray(two.size() + 6, 'n'), from + kept.size() + 500,
        from + one.size());
    row("written anew with other bytes", QByteArray(kept.size(), 'o'), from + kept.size() + 500, -1);
    row("cut too close to where the kept bytes begin", one.left(70), from + 70, -1);
    QTest::newRow("near the file's start, fewer bytes before the cut")
        << QByteArray("a\r\nb\r\nc\r\n") << qint64(0) << QByteArray("a\r\n") << qint64(3) << qint64(9) << qint64(3);
    QTest::newRow("truncated to nothing")
        << QByteArray("a\r\nb\r\n") << qint64(0) << QByteArray() << qint64(0) << qint64(6) << qint64(-1);
}

void TestReaderThreads::whereACutLogGoesOn()
{
    QFETCH(QByteArray, kept);
    QFETCH(qint64, keptFrom);
    QFETCH(QByteArray, now);
    QFETCH(qint64, size);
    QFETCH(qint64, readFrom);
    QFETCH(qint64, expected);
    QCOMPARE(TZNMonitorStringsOnEndThread::WhereCutInPlace(kept, keptFrom, now, size, readFrom), expected);
}

void TestReaderThreads::everyFileRotatedAwayIsReadOnUntilItsGraceEnds_data()
{
    AddRotations();
}

void TestReaderThreads::everyFileRotatedAwayIsReadOnUntilItsGraceEnds()
{
    // Rotated again before its writer has reopened the log: each old file
    // still gets lines, and is read on, not only the last one rotated away.
    QFETCH(bool, rename);
#ifdef Q_OS_WIN
    QSKIP("there a file its writer holds open cannot be renamed or deleted");
#endif
    const QString name = FDir.filePath(QStringLiteral("rotating.log"));
    QFile::remove(name);
    Append(name, {});
    TReceiver receiver;
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, ReaderStoppedAt(name));
    receiver.Monitor->start();
    constexpr int Files = 3;
    std::vector<std::unique_ptr<QFile>> writers;
    TLines expected;
    for (int i = 0; i < Files; ++i) {
        writers.push_back(std::make_unique<QFile>(name));
        QVERIFY(writers.back()->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        const QByteArray line = "early " + QByteArray::number(i);
        writers.back()->write(line + "\r\n");
        expected.prepend(line);
        // The monitor holds this file before it goes.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), expected, 10000);
        const QString away = name + QStringLiteral(".") + QString::number(i);
        QVERIFY(rename ? QFile::rename(name, away) : QFile::remove(name));
        Append(name, {});
    }
    for (int i = 0; i < Files; ++i) {
        const QByteArray line = "late " + QByteArray::number(i);
        writers[size_t(i)]->write(line + "\r\n");
        expected.prepend(line);
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), expected, 10000);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::lineLeftUnfinishedInARotatedFileStaysBelowLaterLines_data()
{
    AddRotations();
}

void TestReaderThreads::lineLeftUnfinishedInARotatedFileStaysBelowLaterLines()
{
    // A writer leaves a line unfinished in each of two files that lose their
    // name, then goes on in the third. One provisional record at a time: the
    // second file's line must still come out below the lines written after
    // it, not on top once its file is let go.
    QFETCH(bool, rename);
#ifdef Q_OS_WIN
    QSKIP("there a file its writer holds open cannot be renamed or deleted");
#endif
    const QString name = FDir.filePath(QStringLiteral("left.log"));
    QFile::remove(name);
    Append(name, "a0\r\n");
    TReceiver receiver;
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, ReaderStoppedAt(name));
    constexpr int Grace = 500;
    receiver.Monitor->SetGracePeriod(Grace);
    receiver.Monitor->start();
    auto rotate = [&](int AIndex) {
        const QString away = name + QStringLiteral(".") + QString::number(AIndex);
        return rename ? QFile::rename(name, away) : QFile::remove(name);
    };
    Append(name, "first part");
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), TLines{"first part"}, 10000);
    QVERIFY(rotate(0));
    Append(name, "b0\r\nsecond part");
    QTRY_VERIFY_WITH_TIMEOUT(receiver.Rows().contains("b0"), 10000);
    QVERIFY(rotate(1));
    Append(name, "c0\r\n");
    const TLines expected{"c0", "second part", "b0", "first part"};
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), expected, 10000);
    // Both files let go: nothing moves, nothing is left provisional.
    QTest::qWait(3 * Grace);
    QCOMPARE(receiver.Rows(), expected);
    QCOMPARE(receiver.Store.ProvisionalRow(), -1);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::readerAndMonitorShareTheFileWithoutGapOrOverlap()
{
    // A writer keeps appending while both threads start: every line reaches
    // the table once, whichever thread read it.
    const QString name = FDir.filePath(QStringLiteral("busy.log"));
    QFile::remove(name);
    Append(name, Numbered("", 0, 20000));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 20000; i < 23000; ++i)
            Append(name, QByteArray::number(i) + "\r\n");
        writing = false;
    });
    TReceiver receiver;
    auto boundary = std::make_shared<TZNReadBoundary>();
    receiver.Reader = Configure(new TZNReadStringsFromEndThread, name, receiver, boundary);
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, boundary);
    receiver.Reader->start();
    receiver.Monitor->start();
    QTRY_VERIFY_WITH_TIMEOUT(!writing && receiver.Store.Count() >= 23000, 30000);
    writer.join();
    QTest::qWait(10 * Poll); // a duplicate would arrive by now
    QCOMPARE(receiver.Rows(), NewestFirst("", 0, 23000));
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::logReplacedBetweenTheTwoOpenings()
{
    // The reader has read the old file; the monitor opens its successor,
    // longer than the size the reader claimed: all of it is new.
    const QString name = FDir.filePath(QStringLiteral("between.log"));
    QFile::remove(name);
    Append(name, Numbered("a", 0, 10));
    TReceiver receiver;
    auto boundary = std::make_shared<TZNReadBoundary>();
    receiver.Reader = Configure(new TZNReadStringsFromEndThread, name, receiver, boundary);
    receiver.Reader->start();
    QTRY_VERIFY(receiver.Reader.isNull());
    QVERIFY(QFile::remove(name));
    Append(name, Numbered("b", 0, 20));
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, boundary);
    receiver.Monitor->start();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Rows(), NewestFirst("b", 0, 20) + NewestFirst("a", 0, 10), 10000);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

void TestReaderThreads::logCutBetweenTheTwoStarts_data()
{
    // Lines written to the cut log before the monitor starts, and after.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("cut to nothing, then written") << 0 << 2;
    QTest::newRow("cut and written anew, shorter") << 2 << 0;
}

void TestReaderThreads::logCutBetweenTheTwoStarts()
{
    // The reader has read the log; it is cut before the monitor measures it.
    // The bytes the reader read last are gone, so no copy can be told by
    // them: the monitor says records may be lost and reads the log anew.
    QFETCH(int, before);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"cut.log"_s);
    Append(name, Numbered("a", 0, 10));
    TReceiver receiver;
    auto boundary = std::make_shared<TZNReadBoundary>();
    receiver.Reader = Configure(new TZNReadStringsFromEndThread, name, receiver, boundary);
    receiver.Reader->start();
    QTRY_VERIFY(receiver.Reader.isNull());
    QVERIFY(QFile::resize(name, 0));
    Append(name, Numbered("c", 0, before));
    receiver.Monitor = Configure(new TZNMonitorStringsOnEndThread, name, receiver, boundary);
    receiver.Monitor->start();
    Append(name, Numbered("c", before, before + after));
    const TLines expected = NewestFirst("c", 0, before + after);
    auto top = [&] {
        const TLines rows = receiver.Rows();
        return rows.first(qMin(rows.size(), expected.size()));
    };
    QTRY_COMPARE_WITH_TIMEOUT(top(), expected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.Store.LossNotices, 1, 10000);
    QCOMPARE(receiver.Store.Count(), expected.size() + 10);
    receiver.Monitor->Terminate();
    QTRY_VERIFY(receiver.Monitor.isNull());
}

QTEST_GUILESS_MAIN(TestReaderThreads)
#include "tst_ZNReadStringsFromEndThread.moc"
