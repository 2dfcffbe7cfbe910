#include "ZNTextSet.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTest>

class TestTextSet : public QObject
{
    Q_OBJECT
private slots:
    void keepsEveryText_data();
    void keepsEveryText();
};

void TestTextSet::keepsEveryText_data()
{
    QTest::addColumn<QList<int>>("sizes"); // of the texts drawn from
    QTest::newRow("short texts, many of them alike") << QList<int>{0, 1, 2, 3, 40};
    QTest::newRow("texts too big to share a block, among short ones") << QList<int>{0, 5, 300 * 1024, 1100 * 1024};
    QTest::newRow("a big text first") << QList<int>{1100 * 1024, 7};
}

// Every text added reads back as it was under the number it was given, and
// is found again under that number, however the blocks and the table grew.
void TestTextSet::keepsEveryText()
{
    QFETCH(QList<int>, sizes);
    QRandomGenerator random(7);
    TZNTextSet set;
    QHash<QByteArray, quint32> numbers;
    QList<QByteArray> added;
    for (int i = 0; i < 1000; ++i) {
        const int size = sizes[random.bounded(sizes.size())];
        QByteArray text(size, 'x');
        // Few values at small and big sizes, so that texts come again.
        const int letters = size < 4 || size > 1024 ? 3 : 26;
        if (size > 0)
            text[0] = char('a' + random.bounded(letters));
        if (size > 1)
            text[size - 1] = char('a' + random.bounded(letters));
        const quint32 number = set.Add(text);
        if (numbers.contains(text)) {
            QCOMPARE(number, numbers[text]);
        } else {
            QCOMPARE(number, quint32(added.size()));
            numbers.insert(text, number);
            added.append(text);
        }
    }
    QCOMPARE(set.Size(), added.size());
    for (quint32 number = 0; number < quint32(added.size()); ++number) {
        QCOMPARE(set.Text(number), QByteArrayView(added[number]));
        QCOMPARE(set.Find(added[number], set.Hash(number)), number);
    }
    QCOMPARE(set.Find("not added", 12345), TZNTextSet::NotFound);
}

QTEST_APPLESS_MAIN(TestTextSet)
#include "tst_ZNTextSet.moc"
