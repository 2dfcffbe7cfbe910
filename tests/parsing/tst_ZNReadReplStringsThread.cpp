// The replication reader thread: the rows it queues, when it wakes the
// window, and how it ends.

#include "ZNCodePage.h"
#include "ZNForwardLineReader.h"
#include "ZNReadReplStringsThread.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stands for the window: takes the rows on each wake-up, or only counts.
class TReceiver : public QObject
{
public:
    // QPointer clears itself when the self-freeing reader is deleted. The terminate handler also
    // clears it.
    QPointer<TZNReadReplStringsThread> Reader;
    std::deque<TZNReplEvent> Rows;
    // Each wake-up's WParam and LParam. The last one must be the file size twice.
    QList<std::pair<qint64, qint64>> WakeUps;
    // The queue length seen at each wake-up, read under the reader's list lock.
    QList<qsizetype> QueuedAtWakeUp;
    // When false, rows stay queued in the reader, which changes when it wakes the window again.
    bool Taking = true;
    bool Ended = false;
    QString Failure;
    // The shared target is what the reader posts to. It can outlive this receiver, so the
    // destructor detaches it.
    TZNWakeUpTargetPtr Target = std::make_shared<TZNWakeUpTarget>(this);

    ~TReceiver() override { Target->Detach(); }

    TZNReadReplStringsThread *Start(const QString &AName)
    {
        // The reader has no owner: SetFreeOnTerminate makes it delete itself when it ends.
        auto *reader = new TZNReadReplStringsThread;
        reader->SetFileName(AName);
        reader->SetFormToWakeUp(Target);
        reader->SetFreeOnTerminate(true);
        // The handler runs in this object's context. It keeps the failure text before the reader
        // is freed.
        reader->SetOnTerminate(this, [this](TZNThread *ASender) {
            Ended = true;
            Failure = ASender->FailureText();
            Reader = nullptr;
        });
        Reader = reader;
        reader->start();
        return reader;
    }

protected:
    bool event(QEvent *AEvent) override
    {
        // Any event that is not a wake-up goes to the base class.
        if (AEvent->type() != ZN_WM_REPL_STRINGS_READY)
            return QObject::event(AEvent);
        auto *wakeUp = static_cast<TZNWakeUpEvent *>(AEvent);
        WakeUps.append({wakeUp->WParam, wakeUp->LParam});
        // A wake-up can arrive after the reader has ended and Reader was cleared.
        if (Reader) {
            // LockList is paired with UnlockList before TakeAll, which is called only after the
            // lock is released.
            QueuedAtWakeUp.append(qsizetype(Reader->LockList().size()));
            Reader->UnlockList();
            if (Taking)
                Reader->TakeAll(Rows);
        }
        return true;
    }
};

// Each line carries its own action number, so the row order can be checked against the file order.
QString Events(int AFrom, int ATo)
{
    QString text;
    for (int i = AFrom; i < ATo; ++i)
        text += u"ПРОСТОЙ: № действия: %1, Время: 0.1 сек.\r\n"_s.arg(i);
    return text;
}

void Write(const QString &AName, const QByteArray &ABytes)
{
    QFile file(AName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
        qFatal("cannot write %s", qPrintable(AName));
}

QByteArray Ansi(const QString &AText) { return TZNCodePage::Windows1251().FromUnicode(AText); }

} // namespace

class TestReadReplStringsThread : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function, so no reader left running outlives its test.
    void cleanup() { TZNThread::TerminateAndWaitAll(5000); }
    void forwardLines_data();
    void forwardLines();
    void allRowsInFileOrder();
    void firstWakeUpAfterThe101stRow();
    void parseErrorHandsOverTheRowsBefore();
    void stopEndsBetweenEvents();
    void missingFileEndsQuietly();

private:
    QTemporaryDir FDir;
};

void TestReadReplStringsThread::forwardLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");

    QTest::newRow("empty") << QByteArray() << QList<QByteArray>();
    QTest::newRow("CR LF, LF, lone CR") << "a\r\nb\nc\rd"_ba << QList<QByteArray>{"a", "b", "c", "d"};
    QTest::newRow("final line end adds no line") << "a\r\n"_ba << QList<QByteArray>{"a"};
    QTest::newRow("empty lines kept") << "\r\n\r\na\r\n\r\n"_ba << QList<QByteArray>{"", "", "a", ""};
    // LF ends "a", and the CR that follows ends an empty line, giving three lines.
    QTest::newRow("LF CR is two line ends") << "a\n\rb"_ba << QList<QByteArray>{"a", "", "b"};
    // BufferSize - 1 bytes of 'x' put the CR as the first buffer's last byte and its LF in the
    // next buffer.
    const QByteArray head(TZNForwardLineReader::BufferSize - 1, 'x');
    QTest::newRow("CR LF split across buffers") << head + "\r\nb"_ba << QList<QByteArray>{head, "b"};
    const QByteArray longLine(3 * TZNForwardLineReader::BufferSize + 17, 'y');
    QTest::newRow("line longer than the buffer") << "a\r\n"_ba + longLine + "\r\nz"_ba
                                                 << QList<QByteArray>{"a", longLine, "z"};
    // BufferSize - 2 bytes of 'x' plus "a" put the CR at index BufferSize - 1.
    QByteArray lfAtBufferStart(TZNForwardLineReader::BufferSize - 2, 'x');
    QTest::newRow("CR as the buffer's last byte, LF in the next")
        << lfAtBufferStart + "a\r\nb\rc"_ba << QList<QByteArray>{lfAtBufferStart + "a", "b", "c"};
    QTest::newRow("lone CR as the buffer's last byte")
        << lfAtBufferStart + "a\rb"_ba << QList<QByteArray>{lfAtBufferStart + "a", "b"};
    // A UTF-8 byte order mark stays in the first line as ordinary bytes.
    QTest::newRow("no byte order mark handling") << "\xEF\xBB\xBFq"_ba << QList<QByteArray>{"\xEF\xBB\xBFq"_ba};
}

void TestReadReplStringsThread::forwardLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    const QString name = FDir.filePath(u"lines.log"_s);
    Write(name, bytes);
    TZNForwardLineReader reader;
    QCOMPARE(reader.Open(name), TZNLogFile::TOpenResult::Opened);
    QList<QByteArray> read;
    QByteArray line;
    while (!reader.EndOfStream()) {
        QVERIFY(reader.ReadLine(line));
        read.append(line);
    }
    QCOMPARE(read, lines);
    // After the last line, Position equals the file size, a trailing line end included.
    QCOMPARE(reader.Position(), qint64(bytes.size()));
    // Reading past the end still succeeds, giving an empty line.
    QVERIFY(reader.ReadLine(line));
    QVERIFY(line.isEmpty());

    // The same lines as views, most of them into the reader's buffer.
    TZNForwardLineReader viewer;
    QCOMPARE(viewer.Open(name), TZNLogFile::TOpenResult::Opened);
    QList<QByteArray> viewed;
    while (!viewer.EndOfStream())
        viewed.append(viewer.ReadLineView().toByteArray());
    QCOMPARE(viewed, lines);
}

void TestReadReplStringsThread::allRowsInFileOrder()
{
    const QString name = FDir.filePath(u"order.log"_s);
    Write(name, Ansi(Events(0, 5000)));
    TReceiver receiver;
    receiver.Start(name);
    // QTRY keeps the event loop running, which delivers both the wake-ups and the terminate
    // callback.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.Ended, 20000);
    QCOMPARE(qsizetype(receiver.Rows.size()), 5000);
    for (int i = 0; i < 5000; ++i)
        QCOMPARE(receiver.Rows[size_t(i)].Parse(TZNRegionalSettings::Russian())[rpActionNumber], QString::number(i));
    QVERIFY(receiver.Failure.isEmpty());
    // The last wake-up reports the whole file.
    const qint64 size = QFileInfo(name).size();
    QCOMPARE(receiver.WakeUps.last(), std::make_pair(size, size));
}

void TestReadReplStringsThread::firstWakeUpAfterThe101stRow()
{
    const QString name = FDir.filePath(u"threshold.log"_s);
    Write(name, Ansi(Events(0, 250)));
    TReceiver receiver;
    // With nothing taken, the queue is never emptied, so the threshold wake-up cannot repeat.
    receiver.Taking = false;
    receiver.Start(name);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.Ended, 20000);
    // Nothing was taken, so the threshold wake-up came once, then the last.
    QCOMPARE(receiver.WakeUps.size(), 2);
    QVERIFY(receiver.QueuedAtWakeUp.size() >= 1);
    // The threshold wake-up already sees at least 101 queued rows.
    QVERIFY(receiver.QueuedAtWakeUp.first() >= 101);

    // A file of at most 100 events wakes the window once, at its end.
    const QString small = FDir.filePath(u"small.log"_s);
    // 100 events never pass the threshold, so only the end-of-file wake-up comes.
    Write(small, Ansi(Events(0, 100)));
    TReceiver second;
    second.Start(small);
    QTRY_VERIFY_WITH_TIMEOUT(second.Ended, 20000);
    QCOMPARE(second.WakeUps.size(), 1);
    QCOMPARE(qsizetype(second.Rows.size()), 100);
}

void TestReadReplStringsThread::parseErrorHandsOverTheRowsBefore()
{
    const QString name = FDir.filePath(u"broken.log"_s);
    // The broken "ИТЕРАЦИЯ" event ends the read: the 30 rows before it arrive, and the 10 after it
    // are never read.
    Write(name, Ansi(Events(0, 30) + u"ИТЕРАЦИЯ № 1: без второй части\r\n\r\n"_s + Events(30, 40)));
    // The table just ends there: the failure goes to no error report.
    QStringList handedOver;
    // Collects any hand-over. The scope guard resets the handler even when a check leaves the
    // function early.
    TZNThreadRegistry::SetHandOverHandler([&handedOver](const TZNThreadRegistry::THandOver &AHandOver) {
        handedOver << TZNRaisedObject::FromException(AHandOver.Exception).Message;
    });
    const auto restore = qScopeGuard([] { TZNThreadRegistry::SetHandOverHandler({}); });
    TReceiver receiver;
    receiver.Start(name);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.Ended, 20000);
    QVERIFY(!receiver.Failure.isEmpty());
    QCOMPARE(qsizetype(receiver.Rows.size()), 30);
    QVERIFY2(handedOver.isEmpty(), qPrintable(handedOver.join(u'\n')));
}

void TestReadReplStringsThread::stopEndsBetweenEvents()
{
    // Asks itself to stop when it first wakes the window: it ends after the
    // event it has just queued.
    class TStoppingReader : public TZNReadReplStringsThread
    {
    protected:
        void PostStringsReadyMessage(qint64 APosition, qint64 ASize) override
        {
            // Terminate is asked before the post, so the stop is already pending when the window
            // wakes.
            Terminate();
            TZNReadReplStringsThread::PostStringsReadyMessage(APosition, ASize);
        }
    };
    const QString name = FDir.filePath(u"stop.log"_s);
    Write(name, Ansi(Events(0, 1000)));
    TReceiver receiver;
    receiver.Taking = false;
    auto *reader = new TStoppingReader;
    reader->SetFileName(name);
    reader->SetFormToWakeUp(receiver.Target);
    reader->SetFreeOnTerminate(true);
    // This handler only flags the end; the receiver's own Start is not used here.
    reader->SetOnTerminate(&receiver, [&receiver](TZNThread *) { receiver.Ended = true; });
    receiver.Reader = reader;
    reader->start();
    QTRY_VERIFY_WITH_TIMEOUT(receiver.Ended, 20000);
    // The threshold wake-up and the last one, both seeing the 101 events.
    QCOMPARE(receiver.QueuedAtWakeUp.size(), 2);
    // The first wake-up sees WakeUpThreshold + 1 rows, and the reader ends without reading on.
    QCOMPARE(receiver.QueuedAtWakeUp.first(), qsizetype(TZNReadReplStringsThread::WakeUpThreshold + 1));
}

void TestReadReplStringsThread::missingFileEndsQuietly()
{
    TReceiver receiver;
    // A file that does not exist ends the reader with no wake-up and no failure text.
    receiver.Start(FDir.filePath(u"missing.log"_s));
    QTRY_VERIFY_WITH_TIMEOUT(receiver.Ended, 20000);
    QVERIFY(receiver.WakeUps.isEmpty());
    QVERIFY(receiver.Failure.isEmpty());
}

QTEST_GUILESS_MAIN(TestReadReplStringsThread)
#include "tst_ZNReadReplStringsThread.moc"
