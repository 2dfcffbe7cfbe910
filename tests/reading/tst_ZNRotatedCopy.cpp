// The copy a rotation by copy and truncate leaves beside a log: which names
// such copies have, and which copy holds the bytes read last.

#include "ZNRotatedCopy.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Data-driven checks of TZNRotatedCopy: IsCopyName judges a name alone, and Find picks a file
// beside the log by its name, its content and its age.
class TestRotatedCopy : public QObject
{
    Q_OBJECT
private slots:
    void isCopyName_data();
    void isCopyName();
    void findsTheCopyThatHoldsTheBytesRead_data();
    void findsTheCopyThatHoldsTheBytesRead();
};

// Each row gives the log's name, a name beside it and whether IsCopyName should call it a copy;
// the true rows put a counter or a date after the name or before its extension, or add _old or
// .bak, while the false rows change the base name, compress, use a word or drop the separator.
void TestRotatedCopy::isCopyName_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("copy");
    const QString log = u"app.log"_s;
    QTest::newRow("counted") << log << u"app.log.1"_s << true;
    QTest::newRow("counted from nought") << log << u"app.log.0"_s << true;
    QTest::newRow("counted higher") << log << u"app.log.12"_s << true;
    QTest::newRow("dated") << log << u"app.log-20240131"_s << true;
    QTest::newRow("dated with the time") << log << u"app.log-20240131-1706700000"_s << true;
    QTest::newRow("dated with dashes") << log << u"app.log.2024-01-31"_s << true;
    QTest::newRow("counted before the extension") << log << u"app.1.log"_s << true;
    QTest::newRow("dated before the extension") << log << u"app-20240131.log"_s << true;
    QTest::newRow("counted, the extension again") << log << u"app.log.1.log"_s << true;
    QTest::newRow("old") << log << u"app.log_old"_s << true;
    QTest::newRow("backup") << log << u"app.log.bak"_s << true;
    // Matching ignores case, so the upper-case APP.LOG.1 still counts as a copy of app.log.
    QTest::newRow("another case") << log << u"APP.LOG.1"_s << true;
    QTest::newRow("without an extension") << u"app"_s << u"app.1"_s << true;
    QTest::newRow("the log itself") << log << log << false;
    QTest::newRow("compressed") << log << u"app.log.1.gz"_s << false;
    QTest::newRow("another log") << log << u"application.log.1"_s << false;
    QTest::newRow("another log, counted before the extension") << log << u"apps.1.log"_s << false;
    QTest::newRow("a word, not a counter") << log << u"app.log.tmp"_s << false;
    QTest::newRow("no separator") << log << u"app.log1"_s << false;
    // The x stands where a regular-expression dot would match any character, so a true result here
    // would show that the log's dot was not taken literally.
    QTest::newRow("a dot in the name is no wildcard") << log << u"appxlog.1"_s << false;
}

void TestRotatedCopy::isCopyName()
{
    QFETCH(QString, log);
    QFETCH(QString, candidate);
    QFETCH(bool, copy);
    QCOMPARE(TZNRotatedCopy::IsCopyName(log, candidate), copy);
}

void TestRotatedCopy::findsTheCopyThatHoldsTheBytesRead_data()
{
    // The log was read up to 30 bytes into "older" content; files beside
    // it: name, content, age in seconds.
    using TFiles = QList<std::tuple<QString, QByteArray, int>>;
    QTest::addColumn<TFiles>("files");
    QTest::addColumn<QString>("found"); // empty: none
    const QByteArray read = "line one\r\nline two\r\nline three\r\n"; // 32 bytes, read up to 30
    // more keeps read as its start, so a copy holding it has the read bytes at the same offsets
    // and some unread bytes after them.
    const QByteArray more = read + "line four\r\n";
    QTest::newRow("the copy, with what was not read") << TFiles{{u"app.log.1"_s, more, 0}} << u"app.log.1"_s;
    QTest::newRow("the copy, nothing more in it") << TFiles{{u"app.log.1"_s, read, 0}} << u"app.log.1"_s;
    // The newer file starts with "other ", so its bytes at the read offset differ; Find must pass
    // over it by content and not pick it by age.
    QTest::newRow("a newer copy of other content before it")
        << TFiles{{u"app.log.1"_s, more, 60}, {u"app.log-20240131"_s, "other " + more, 0}} << u"app.log.1"_s;
    // Both files hold the read bytes, and the one of age 0, the newer, is expected.
    QTest::newRow("of two that hold it, the newer")
        << TFiles{{u"app.log.1"_s, more, 60}, {u"app.1.log"_s, more + "five\r\n", 0}} << u"app.1.log"_s;
    QTest::newRow("shorter than what was read") << TFiles{{u"app.log.1"_s, read.left(20), 0}} << QString();
    // Find gets read's last 16 bytes, "ne two\r\nline thr", so turning two into TWO changes bytes
    // inside what it compares.
    QTest::newRow("other content") << TFiles{{u"app.log.1"_s, QByteArray(more).replace("two", "TWO"), 0}}
                                   << QString();
    // Content alone is not enough: a file whose name IsCopyName rejects is expected not to be
    // found.
    QTest::newRow("holding it, but named as no copy") << TFiles{{u"app.log.tmp"_s, more, 0}} << QString();
    QTest::newRow("no copy") << TFiles{} << QString();
}

void TestRotatedCopy::findsTheCopyThatHoldsTheBytesRead()
{
    using TFiles = QList<std::tuple<QString, QByteArray, int>>;
    QFETCH(TFiles, files);
    QFETCH(QString, found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &[name, content, age] : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Flushing before setFileTime keeps a later buffered write from moving the modification
        // time that is set next.
        QCOMPARE(file.write(content), content.size());
        QVERIFY(file.flush());
        // Back-dates each file by its age so that rows can rank copies by modification time.
        QVERIFY(file.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime));
    }
    // The log itself exists but is empty, as it is after a copy and truncate.
    const QString log = dir.filePath(u"app.log"_s);
    QFile truncated(log);
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.close();

    const QByteArray read = "line one\r\nline two\r\nline thr";
    // Passes the log's path, the tail of what was read and the offset reached, read.size().
    const TZNLogFile copy = TZNRotatedCopy::Find(log, QByteArrayView(read).last(16), read.size());
    QCOMPARE(copy.IsOpen(), !found.isEmpty());
    if (copy.IsOpen())
        QCOMPARE(copy.Identity(), TZNLogFile::IdentityOf(dir.filePath(found)));
}

QTEST_GUILESS_MAIN(TestRotatedCopy)
#include "tst_ZNRotatedCopy.moc"
