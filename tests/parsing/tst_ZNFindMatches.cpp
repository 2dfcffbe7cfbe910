// The find bar's search: a query matches raw 8-bit text exactly where
// searching the decoded text with QRegularExpression would, and the search
// over a snapshot finds the rows a plain loop over the store finds.

#include "ZNFindMatches.h"
#include "ZNFindMatchesThread.h"
#include "ZNRecordStore.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

using TSpans = QList<std::pair<qsizetype, qsizetype>>;

namespace {

// One Windows-1251 page shared by all tests. The log bytes are encoded with it, and the reference
// decodes them with it.
const TZNCodePage gPage = TZNCodePage::Windows1251();

// U+FFFD stands for byte 0x98, which has no character of its own.
QByteArray Cp1251(const QString &AText)
{
    // FromUnicode is expected to give one byte per UTF-16 unit, so text index i is byte index i.
    // U+FFFD, which encodes as '?', is then patched to 0x98 in place.
    QByteArray bytes = gPage.FromUnicode(AText);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == QChar::ReplacementCharacter)
            bytes[i] = '\x98';
    }
    return bytes;
}

// The oracle: decode, then search with QRegularExpression.
QRegularExpression Reference(const QString &AText, bool ARegex, bool AMatchCase)
{
    // Unicode properties make \w, \b and case-insensitive matching cover Cyrillic. Plain text is
    // escaped so that characters such as "." and "[" stay literal.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!AMatchCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(ARegex ? AText : QRegularExpression::escape(AText), options);
}

TSpans ReferenceSpans(const QRegularExpression &AExpression, const QString &AText)
{
    TSpans spans;
    // An empty pattern gives no spans, matching the rule that empty query text finds nothing. An
    // empty QRegularExpression would otherwise match at every position.
    if (AExpression.pattern().isEmpty())
        return spans;
    // globalMatch moves past zero-length matches. The spans are (start, length) pairs in UTF-16
    // units of the decoded text.
    for (auto it = AExpression.globalMatch(AText); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        spans.append({match.capturedStart(), match.capturedLength()});
    }
    return spans;
}

void WriteFile(const QString &AName, const QByteArray &ABytes)
{
    QFile file(AName);
    // A short or failed write stops the whole run, since every later test depends on this file.
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
        qFatal("cannot write %s", qPrintable(AName));
}

// Hands the lines of an open log to the store as the backward reader does:
// newest first, each with its place.
void InsertFromFile(TZNRecordStore &AStore, const TZNLogFile &AFile, const QList<QByteArray> &ALines)
{
    std::vector<QByteArray> lines;
    std::vector<TZNLinePlace> places;
    // Each line's start offset in the file. Adding length + 2 skips the CR LF that initTestCase
    // writes after each line.
    qint64 start = 0;
    for (const QByteArray &line : ALines) {
        places.push_back({AFile.Source(), start, line.size(), {}, {}});
        lines.push_back(line);
        start += line.size() + 2;
    }
    // Both lists are reversed together, so the last line of the file goes to the store first and
    // each line stays paired with its place.
    std::reverse(lines.begin(), lines.end());
    std::reverse(places.begin(), places.end());
    AStore.InsertNewRecordsAt(lines, places, false);
}

QByteArray Record(const QByteArray &AUser, const QByteArray &AInfo, const QByteArray &AMessage)
{
    // Tab-separated fields in which only the user, info and message are variable. They are the
    // fifth, sixth and eighth fields; the rest stay fixed.
    return "01.02.2024\t10:11:12\t77\tDC\t" + AUser + "\t" + AInfo + "\tEError\t" + AMessage + "\tmod.exe";
}

} // namespace

// Search tests compare the raw-byte search with the QRegularExpression reference. The shared log,
// store and snapshot are built once in initTestCase and read by the later slots.
class TestFindMatches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matches_data();
    void matches();
    void invalidRegex_data();
    void invalidRegex();
    void columnsAndEdits_data();
    void columnsAndEdits();
    void severalThreads_data();
    void severalThreads();
    void cancelled();
    void thread();

private:
    // The reference result: a plain single-threaded loop over the store using QRegularExpression.
    std::vector<int> Expected(const TZNFindQuery &AQuery) const;

    QTemporaryDir FDir;
    TZNLogFile FFile;
    TZNRecordStore FStore;
    TZNLineSnapshot FSnapshot;
};

// A log long enough for five threads to share: words in every case, in
// several columns, some rows kept in memory, some edited, one written over.
void TestFindMatches::initTestCase()
{
    // Variants of one word: three cases, a shortened form, ё/Ё, Latin spellings and a phrase with
    // a comma. Together they exercise case folding and word edges.
    const QList<QByteArray> words{Cp1251(u"запрос"_s), Cp1251(u"ЗАПРОС"_s), Cp1251(u"Запрос"_s),
                                  Cp1251(u"запро"_s),  Cp1251(u"ёж"_s),     Cp1251(u"ЁЖ"_s),
                                  "zapros",            "ZAPROS",            Cp1251(u"запрос, ответ"_s)};
    // The fixed seed makes the log and the edits the same on every run.
    QRandomGenerator random(7);
    auto field = [&] {
        QByteArray text;
        // Each field gets zero to two words, so empty fields occur too.
        for (int n = int(random.bounded(3)); n > 0; --n)
            text += words[random.bounded(words.size())] + ' ';
        return text.trimmed();
    };
    QList<QByteArray> lines;
    QByteArray content;
    // 30000 lines, each ended by CR LF, which matches the + 2 in InsertFromFile.
    for (int i = 0; i < 30000; ++i) {
        lines.append(Record(field(), field(), field()));
        content += lines.back() + "\r\n";
    }
    const QString name = FDir.filePath(u"log.log"_s);
    WriteFile(name, content);
    QCOMPARE(FFile.Open(name), TZNLogFile::TOpenResult::Opened);
    InsertFromFile(FStore, FFile, lines);
    // These 20 records are handed over as text with no place in the file, unlike the lines read
    // from it.
    for (int i = 0; i < 20; ++i)
        FStore.InsertNewRecord(Record(field(), field(), field()), true);
    FStore.EndOfBatch();
    // Edits keep away from the line written over below: reading a neighbour
    // would cache it as it was.
    for (int i = 0; i < 200; ++i)
        QVERIFY(FStore.SetText(int(random.bounded(FStore.Count() - 1000)), InfoColumn, QString::fromLatin1(field())));
    // This edit comes after the random ones, so row 100 surely holds the mixed-case word in the
    // info column.
    QVERIFY(FStore.SetText(100, InfoColumn, u"ЗаПрОс"_s));
    // The first line written over with other bytes: its record reads as unavailable.
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The overwrite has the same length as the line, so the offsets of all other lines in the file
    // stay valid.
    QVERIFY(file.write(QByteArray(lines[0].size(), 'x')) == lines[0].size());
    file.close();
    // The snapshot is taken after every edit and after the overwrite, so the searches see both.
    FSnapshot = FStore.Snapshot();
    // The last row is the file's first line, and it now reads as the unavailable marker. One
    // severalThreads row searches for that marker's text.
    QCOMPARE(FStore.OriginalRecord(FStore.Count() - 1), ZN_UNAVAILABLE_LINE);
}

std::vector<int> TestFindMatches::Expected(const TZNFindQuery &AQuery) const
{
    const QRegularExpression reference = Reference(AQuery.Text, AQuery.Regex, AQuery.MatchCase);
    std::vector<int> rows;
    for (int row = 0; row < FStore.Count(); ++row) {
        bool found = false;
        // With no columns, a row matches when its decoded raw record matches. Otherwise it matches
        // when any listed column's Text matches, and that Text shows the edits.
        if (AQuery.Columns.isEmpty())
            found = reference.match(gPage.ToUnicode(FStore.OriginalRecord(row))).hasMatch();
        for (const int column : AQuery.Columns)
            found = found || reference.match(FStore.Text(row, TLogColumn(column))).hasMatch();
        if (found)
            rows.push_back(row);
    }
    return rows;
}

void TestFindMatches::matches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("found");

    // One line with tabs, Cyrillic with ё, and regex-special characters, shared by most rows.
    const QString line = u"01.02.2024\tИванов И.И.\tЗапрос к серверу: ёжик (a.b) [x]+\\d"_s;
    QTest::newRow("plain Cyrillic, same case") << u"Запрос"_s << false << true << line << true;
    QTest::newRow("plain Cyrillic, other case, case matched") << u"запрос"_s << false << true << line << false;
    QTest::newRow("plain Cyrillic, other case, case ignored") << u"ЗАПРОС"_s << false << false << line << true;
    QTest::newRow("ё and Ё are one letter without case") << u"ЁЖИК"_s << false << false << line << true;
    QTest::newRow("ё is not е") << u"ежик"_s << false << false << line << false;
    QTest::newRow("plain Latin, case ignored") << u"A.B"_s << false << false << line << true;
    QTest::newRow("dot is literal in plain text") << u"a?b"_s << false << true << u"axb a.b"_s << false;
    QTest::newRow("brackets and plus are literal") << u"[x]+\\d"_s << false << true << line << true;
    QTest::newRow("backslash class is literal") << u"\\d"_s << false << true << u"a 1 b"_s << false;
    QTest::newRow("word not in the code page") << u"日本"_s << false << false << u"日本"_s << false;
    QTest::newRow("letter beyond the BMP") << u"a\U0001F600"_s << false << false << u"a?"_s << false;
    QTest::newRow("letter not in the code page among others") << u"naïve"_s << false << true << u"naive"_s << false;
    // With case ignored, Unicode folds both the micro sign and capital mu to small mu, so each
    // finds the other.
    QTest::newRow("micro sign found by Greek capital mu") << u"Μ"_s << false << false << u"5 µs"_s << true;
    // The query U+FFFD must match raw byte 0x98, which is the byte that decodes to it.
    QTest::newRow("replacement character of byte 0x98") << u"\uFFFD"_s << false << true << u"a\uFFFDb"_s << true;
    // The word starts at byte 13 and ends at byte 18, so it crosses the 16-byte boundary.
    QTest::newRow("word across a 16-byte block")
        << u"запрос"_s << false << true << QString(13, u'а') + u"запрос запрос"_s << true;
    // The 40 letters plus the 6-letter word make 46 bytes, so the match ends on the last byte,
    // away from any block boundary.
    QTest::newRow("word at the very end, case ignored")
        << u"СЕРВЕР"_s << false << false << QString(40, u'я') + u"сервер"_s << true;
    // The 34 bytes end in the word's first five letters, and the run of "з" before them repeats
    // its first letter. Neither may count as a match.
    QTest::newRow("almost the word at the end of a block")
        << u"запрос"_s << false << false << QString(29, u'з') + u"запро"_s << false;
    QTest::newRow("single letter") << u"ж"_s << false << true << line << true;
    QTest::newRow("TAB in plain text") << u"2024\tИв"_s << false << true << line << true;
    // Empty plain text matches nothing, although an empty regex would match everywhere.
    QTest::newRow("empty text matches nothing") << QString() << false << false << line << false;
    QTest::newRow("regex class of Cyrillic, case ignored") << u"з[а-я]+с\\b"_s << true << false << line << true;
    QTest::newRow("regex \\w takes in Cyrillic") << u"^\\w+$"_s << true << true << u"ёжик"_s << true;
    QTest::newRow("regex anchors at the line") << u"^Запрос"_s << true << true << line << false;
    QTest::newRow("regex alternation, case matched") << u"ответ|ЗАПРОС"_s << true << true << line << false;
    QTest::newRow("regex dot is any letter") << u"ё.ик"_s << true << true << line << true;
    // "q*" matches zero characters at each position of "ab". Found is true and the spans are all
    // of length 0.
    QTest::newRow("regex of no length everywhere") << u"q*"_s << true << true << u"ab"_s << true;
    // Zero-length and longer matches mix: "Ии" at 0 with length 2, then an empty match at the x.
    // Spans must list them exactly as the reference does.
    QTest::newRow("regex of no length and longer ones") << u"и*"_s << true << false << u"ИиxИ"_s << true;
    QTest::newRow("regex on an empty line") << u"^$"_s << true << true << QString() << true;
    QTest::newRow("regex with groups beyond the first") << u"(а)(б)(в)"_s << true << true << u"xабв"_s << true;
}

void TestFindMatches::matches()
{
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, matchCase);
    QFETCH(QString, line);
    QFETCH(bool, found);
    // The query is the text, regex flag, case flag and column list, compiled for the code page.
    const TZNFindPattern pattern({text, regex, matchCase, {}}, gPage);
    QVERIFY(pattern.IsValid());
    // The decoded line, as the table shows it: characters outside the code
    // page do not survive the way through it.
    const QByteArray raw = Cp1251(line);
    const QString shown = gPage.ToUnicode(raw);
    const QRegularExpression reference = Reference(text, regex, matchCase);
    const TSpans expected = ReferenceSpans(reference, shown);
    // First checks that the row's expected flag agrees with the reference. The raw-byte and
    // decoded-text searches must then both agree with it.
    QCOMPARE(!expected.isEmpty(), found);
    QCOMPARE(pattern.Matches(QByteArrayView(raw)), found);
    QCOMPARE(pattern.Matches(shown), found);
    QCOMPARE(pattern.Spans(shown), expected);
    // Text typed in an edit need not fit the code page.
    QCOMPARE(pattern.Spans(line), ReferenceSpans(reference, line));
}

void TestFindMatches::invalidRegex_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unclosed class after Cyrillic") << u"([а-я"_s;
    QTest::newRow("quantifier without a target") << u"ж**+"_s;
    QTest::newRow("unknown escape") << u"\\k"_s;
}

void TestFindMatches::invalidRegex()
{
    QFETCH(QString, text);
    // Confirms that each row is also an invalid pattern for QRegularExpression itself.
    const QRegularExpression reference(text);
    QVERIFY(!reference.isValid());
    const TZNFindPattern pattern({text, true, false, {}}, gPage);
    QVERIFY(!pattern.IsValid());
    QVERIFY(!pattern.ErrorText().isEmpty());
    // In characters, as the user typed them, not in UTF-8 bytes.
    QCOMPARE(pattern.ErrorOffset(), reference.patternErrorOffset());
    // An invalid pattern matches nothing. This holds for raw bytes, for decoded text, and for a
    // two-thread search over the whole snapshot.
    QVERIFY(!pattern.Matches(QByteArrayView(Cp1251(text))));
    QVERIFY(pattern.Spans(text).isEmpty());
    QVERIFY(ZNFindMatches(FSnapshot, pattern, nullptr, nullptr, 2).empty());
    // Plain text of the same characters is fine.
    QVERIFY(TZNFindPattern({text, false, false, {}}, gPage).Matches(QByteArrayView(Cp1251(u"x"_s + text))));
}

void TestFindMatches::columnsAndEdits_data()
{
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<std::vector<int>>("rows");
    // Rows 0 to 5 are built below. The whole line searches the raw records, so edits don't change
    // it: row 2 still matches and row 3 does not.
    QTest::newRow("whole line, as in the log") << QList<int>{} << std::vector<int>{0, 1, 2, 4, 5};
    QTest::newRow("the original record column is the line") << QList<int>{OriginalRecordColumn}
                                                            << std::vector<int>{0, 1, 2, 4, 5};
    QTest::newRow("info, in its edits") << QList<int>{InfoColumn} << std::vector<int>{0, 3};
    QTest::newRow("info and message") << QList<int>{InfoColumn, MessageColumn} << std::vector<int>{0, 1, 3};
    QTest::newRow("message alone") << QList<int>{MessageColumn} << std::vector<int>{1};
    QTest::newRow("the word only in a column not searched")
        << QList<int>{DateColumn, TimeColumn, InfoColumn} << std::vector<int>{0, 3};
    // Only row 5 has the word after "<- " in its message, and that part belongs to the stack
    // column, not the message.
    QTest::newRow("stack, cut from the message") << QList<int>{StackColumn} << std::vector<int>{5};
}

void TestFindMatches::columnsAndEdits()
{
    QFETCH(QList<int>, columns);
    QFETCH(std::vector<int>, rows);
    TZNRecordStore store;
    const QByteArray word = Cp1251(u"Запрос"_s);
    store.InsertNewRecord(Record("u", word, "m"), false);
    store.InsertNewRecord(Record("u", "i", "m " + word), false);
    store.InsertNewRecord(Record("u", word, "m"), false);
    store.InsertNewRecord(Record("u", "i", "m"), false);
    store.InsertNewRecord(Record(word, "i", "m"), false);
    store.InsertNewRecord(Record("u", "i", "m <- " + Cp1251(u"запрос.Выполнить"_s)), false);
    // One edit takes the word out of a cell, another puts it in.
    QVERIFY(store.SetText(2, InfoColumn, u"ответ"_s));
    QVERIFY(store.SetText(3, InfoColumn, u"новый ЗАПРОС"_s));
    // Case is ignored, so the "ЗАПРОС" in row 3 matches too.
    const TZNFindPattern pattern({u"запрос"_s, false, false, columns}, gPage);
    QCOMPARE(ZNFindMatches(store.Snapshot(), pattern), rows);
}

void TestFindMatches::severalThreads_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QList<int>>("columns");
    // Each query runs with 1, 2 and 5 threads, and every count must give the same rows as the
    // reference loop.
    for (const int threads : {1, 2, 5}) {
        QTest::addRow("%d thread(s), word with its case, whole line", threads)
            << threads << u"запрос"_s << false << true << QList<int>{};
        QTest::addRow("%d thread(s), word without case, whole line", threads)
            << threads << u"ЗАПРОС"_s << false << false << QList<int>{};
        QTest::addRow("%d thread(s), regex without case, whole line", threads)
            << threads << u"\\bёж\\b|запрос,"_s << true << false << QList<int>{};
        QTest::addRow("%d thread(s), word without case, info and message", threads)
            << threads << u"запрос"_s << false << false << QList<int>{InfoColumn, MessageColumn};
        QTest::addRow("%d thread(s), regex with case, info", threads)
            << threads << u"^З"_s << true << true << QList<int>{InfoColumn};
        QTest::addRow("%d thread(s), the unavailable line's text", threads)
            << threads << u"LINE UNAVAILABLE"_s << false << false << QList<int>{};
    }
}

void TestFindMatches::severalThreads()
{
    QFETCH(int, threads);
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, matchCase);
    QFETCH(QList<int>, columns);
    const TZNFindQuery query{text, regex, matchCase, columns};
    // Counts the rows searched; once the search returns, it must equal the snapshot's row count.
    std::atomic<qint64> done{0};
    const std::vector<int> rows = ZNFindMatches(FSnapshot, TZNFindPattern(query, gPage), nullptr, &done, threads);
    QCOMPARE(rows, Expected(query));
    // A non-empty result keeps the comparison with Expected from passing with nothing found.
    QVERIFY(!rows.empty());
    QCOMPARE(done.load(), qint64(FSnapshot.Count()));
}

void TestFindMatches::cancelled()
{
    const TZNFindPattern pattern({u"запрос"_s, false, false, {}}, gPage);
    // The cancel flag is set before the call, so no rows are returned for either thread count.
    std::atomic<bool> cancel{true};
    for (const int threads : {1, 2})
        QVERIFY(ZNFindMatches(FSnapshot, pattern, &cancel, nullptr, threads).empty());
}

void TestFindMatches::thread()
{
    const TZNFindPattern pattern({u"ёж"_s, false, false, {}}, gPage);
    // A synchronous search with default arguments gives the rows the thread must report.
    const std::vector<int> expected = ZNFindMatches(FSnapshot, pattern);
    QVERIFY(!expected.empty());
    for (const bool terminated : {false, true}) {
        bool ended = false;
        std::vector<int> rows;
        auto *worker = new TZNFindMatchesThread(FSnapshot, pattern);
        // The callback copies the worker's rows and signals the end. It runs with this object as
        // context, and QTRY_VERIFY_WITH_TIMEOUT processes events while it waits up to 20 s.
        worker->SetOnTerminate(this, [&](TZNThread *) {
            rows = worker->Rows();
            ended = true;
        });
        // Terminating before start must still end the thread and call the callback, but with no
        // rows.
        if (terminated)
            worker->Terminate();
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        QCOMPARE(rows, terminated ? std::vector<int>{} : expected);
        // The thread is waited for before it is deleted, since the callback may fire before run()
        // has returned.
        worker->wait();
        delete worker;
    }
}

QTEST_GUILESS_MAIN(TestFindMatches)
#include "tst_ZNFindMatches.moc"
