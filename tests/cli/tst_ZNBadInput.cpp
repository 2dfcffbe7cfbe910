// Whatever a log holds, the tool reads it to its end: no crash, no hang, a
// clear message where there is one to give, and every complete line once.

#include "ZNCliRun.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

qint64 Count(const QString &ALog, QByteArray *AError = nullptr)
{
    const TZNCliRun run = RunCli({QStringLiteral("count"), ALog});
    if (AError)
        *AError = run.Err;
    if (run.ExitCode != 0)
        return run.ExitCode == -1 ? -1 : -2;
    return run.Out.trimmed().toLongLong();
}

// Records of a text: the non-empty pieces between CR LF pairs.
qint64 ExpectedRecords(const QByteArray &AText)
{
    qint64 records = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = AText.indexOf("\r\n", start);
        const qsizetype end = at < 0 ? AText.size() : at;
        records += end > start;
        if (at < 0)
            return records;
        start = at + 2;
    }
}

QByteArray Random(quint32 ASeed, qsizetype ALength, bool ARichInLineEnds)
{
    QRandomGenerator random(ASeed);
    QByteArray bytes(ALength, Qt::Uninitialized);
    for (char &byte : bytes) {
        const quint32 value = random.generate();
        byte = ARichInLineEnds && value % 7 == 0 ? "\r\n"[value % 2] : char(value >> 8);
    }
    return bytes;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT
private slots:
    void readsToTheEnd_data();
    void readsToTheEnd();
    void lineBeyondTwoGigabytes();

private:
    QTemporaryDir FDir;
};

void TestBadInput::readsToTheEnd_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("binary data") << Random(1, 3 << 20, false);
    QTest::newRow("binary data rich in CR and LF") << Random(2, 3 << 20, true);
    QTest::newRow("NUL bytes inside lines") << QByteArray("a\0b\tc\0\r\n\0\0\0\r\nz", 14);
    QTest::newRow("bytes without a character in Windows-1251") << QByteArray("\x98\x98\t\x98\r\n\x98");
    QTest::newRow("100 MB line without a line end") << QByteArray(100 << 20, 'x');
    QTest::newRow("only CR bytes") << QByteArray(1 << 20, '\r');
    QTest::newRow("only LF bytes") << QByteArray(1 << 20, '\n');
    QTest::newRow("only CR LF pairs") << QByteArray("\r\n").repeated(1 << 18);
}

void TestBadInput::readsToTheEnd()
{
    QFETCH(QByteArray, content);
    const QString name = FDir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QCOMPARE(Count(name), ExpectedRecords(content));
    for (const char *format : {"jsonl", "tsv"}) {
        const TZNCliRun dump =
            RunCli({QStringLiteral("dump"), QStringLiteral("--format"), QString::fromLatin1(format), name}, true);
        QCOMPARE(dump.ExitCode, 0);
        QVERIFY2(dump.Err.isEmpty(), dump.Err.constData());
    }
}

void TestBadInput::lineBeyondTwoGigabytes()
{
    // A sparse file of 2.5 GiB: a few lines, and holes that are lines of NUL
    // bytes, one of them longer than 2 GiB.
    const QString name = FDir.filePath(QStringLiteral("sparse.log"));
    const qint64 size = (qint64(5) << 29) + 6;
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("first\r\n") == 7);
        QVERIFY(file.resize(size - 6));
        QVERIFY(file.seek(size - 6));
        QVERIFY(file.write("\r\nlast") == 6);
    }
    QCOMPARE(QFileInfo(name).size(), size);
    QByteArray error;
    QCOMPARE(Count(name, &error), 3);
    QVERIFY2(error.isEmpty(), error.constData());
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_ZNBadInput.moc"
