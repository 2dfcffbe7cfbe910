// Splitting call stacks into frames and pairing them with the additional
// information.

#include "ZNCallStack.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The slots run in pairs: Qt Test calls each `_data` slot to fill a table of rows, then runs the
// slot of the same name once per row. Inside that slot, QFETCH reads that row's columns by name.
class TestCallStack : public QObject
{
    Q_OBJECT
private slots:
    void stackFrames_data();
    void stackFrames();
    void additionalInfoLines_data();
    void additionalInfoLines();
    void annotateFrames_data();
    void annotateFrames();
};

void TestCallStack::stackFrames_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QStringList>("frames");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("only blanks") << u"   "_s << QStringList();
    // The expected frames show the splitting rules. A leading "<- " adds no empty first frame,
    // while " <- " between frames separates them. The trailing " (12)" stays part of its frame.
    QTest::newRow("native, first frame right after the stored delimiter")
        << u"<- A.B.C <- D.E.F (12)"_s << QStringList{u"A.B.C"_s, u"D.E.F (12)"_s};
    QTest::newRow("one frame") << u"<- A.B.C (7)"_s << QStringList{u"A.B.C (7)"_s};
    // Expected result for .NET text: leading blanks are dropped and the first frame keeps its "at
    // " word. Each later "   at " is the separator, so the frames after it lose their "at ".
    QTest::newRow(".NET flattened onto one line: the first frame keeps its at")
        << u"   at N.C.M()   at N.C.K()"_s << QStringList{u"at N.C.M()"_s, u"N.C.K()"_s};
    // Both separators may appear in one text: " <- " ends the native frame "A.B (1)", then "   at
    // " starts the .NET one.
    QTest::newRow("native then .NET") << u"<- A.B (1)   at N.C.K()"_s << QStringList{u"A.B (1)"_s, u"N.C.K()"_s};
    // A separator followed only by a blank yields nothing, so "<- A <- " gives one frame, not two.
    QTest::newRow("delimiter at the end adds no row") << u"<- A <- "_s << QStringList{u"A"_s};
    // Two separators with only blanks between them keep an empty frame in its place. Frame
    // positions therefore stay aligned with the raw text.
    QTest::newRow("empty frame in the middle") << u"<- A <-  <- B"_s << QStringList{u"A"_s, QString(), u"B"_s};
    // Every kind of line break separates frames. A break at the very end adds no empty frame, so
    // four lines give four frames.
    QTest::newRow("pasted lines: CR LF, lone LF, lone CR, final break")
        << u"A.B\nC.D\r\nE.F\rG.H\r\n"_s << QStringList{u"A.B"_s, u"C.D"_s, u"E.F"_s, u"G.H"_s};
    // Only the separator with blanks around it splits. "<-" glued to text, as in "A<-B", stays
    // inside the frame.
    QTest::newRow("delimiter without blanks is text") << u"<- A<-B"_s << QStringList{u"A<-B"_s};
    QTest::newRow("Cyrillic and ampersand kept") << u"<- Учет.T&L.Post (3)"_s << QStringList{u"Учет.T&L.Post (3)"_s};
}

void TestCallStack::stackFrames()
{
    QFETCH(QString, raw);
    QFETCH(QStringList, frames);
    QCOMPARE(StackFrames(raw), frames);
}

void TestCallStack::additionalInfoLines_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty") << QString() << QStringList();
    // The "<- ADDITIONAL INFO: " heading is removed and the rest splits at " <- ". "A.B(x=1) <-
    // C.D(y=2)" therefore gives two lines.
    QTest::newRow("two entries") << u"<- ADDITIONAL INFO: A.B(x=1) <- C.D(y=2)"_s
                                 << QStringList{u"A.B(x=1)"_s, u"C.D(y=2)"_s};
    QTest::newRow("entry without parameters kept as a line")
        << u"<- ADDITIONAL INFO: note <- C.D(y=2)"_s << QStringList{u"note"_s, u"C.D(y=2)"_s};
    // A heading with nothing after it gives no lines at all, not one empty line.
    QTest::newRow("heading only") << u"<- ADDITIONAL INFO: "_s << QStringList();
}

void TestCallStack::additionalInfoLines()
{
    QFETCH(QString, column);
    QFETCH(QStringList, lines);
    QCOMPARE(AdditionalInfoLines(column), lines);
}

void TestCallStack::annotateFrames_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("info");
    // The parameters shown beside each frame; empty: no annotation.
    QTest::addColumn<QStringList>("params");

    // These frames are chosen so that "A.B.C" is a substring of both "A.B.C (12)" and "A.B.CD",
    // while "X.Y (3)" shares nothing with them.
    const QStringList frames{u"A.B.C (12)"_s, u"A.B.CD"_s, u"X.Y (3)"_s};
    // An info line splits at its first "(": the text before it is the routine name and the rest is
    // the parameters. Any frame containing the routine name gets that line. "A.B.C" is found
    // inside both "A.B.C (12)" and "A.B.CD", so both get "(x=1)".
    QTest::newRow("substring match annotates longer names too")
        << frames << QStringList{u"A.B.C(x=1)"_s} << QStringList{u"(x=1)"_s, u"(x=1)"_s, QString()};
    QTest::newRow("line without parenthesis annotates nothing")
        << frames << QStringList{u"A.B.C"_s} << QStringList{QString(), QString(), QString()};
    QTest::newRow("line starting with a parenthesis has no routine")
        << frames << QStringList{u"(x=1)"_s} << QStringList{QString(), QString(), QString()};
    QTest::newRow("a later line wins")
        << frames << QStringList{u"X.Y(a=1)"_s, u"X.Y(a=2)"_s} << QStringList{QString(), QString(), u"(a=2)"_s};
    QTest::newRow("case matters") << frames << QStringList{u"x.y(a=1)"_s} << QStringList{QString(), QString(), QString()};
    // The routine name here is "A.B.C " with a trailing blank. "A.B.C (12)" contains it, but
    // "A.B.CD" does not, so only the first frame is annotated.
    QTest::newRow("blank before the parenthesis is part of the routine")
        << frames << QStringList{u"A.B.C (z)"_s} << QStringList{u"(z)"_s, QString(), QString()};
    // The parameters start at the first "(" and keep everything after it, including the inner
    // parentheses and the trailing blanks.
    QTest::newRow("parameters run to the line's end")
        << frames << QStringList{u"X.Y(a=(1), b='q')  "_s} << QStringList{QString(), QString(), u"(a=(1), b='q')  "_s};
    QTest::newRow("no lines") << frames << QStringList() << QStringList{QString(), QString(), QString()};
}

void TestCallStack::annotateFrames()
{
    QFETCH(QStringList, frames);
    QFETCH(QStringList, info);
    QFETCH(QStringList, params);

    // The owner list holds the annotation objects, and AnnotateFrames returns raw pointers into
    // it. The owner must therefore outlive the pointers.
    TStackAdditionalInfoList owner;
    const std::vector<const TStackAdditionalInfo *> annotations = AnnotateFrames(frames, info, owner);
    // There is one entry per frame, in frame order, and each entry is null where no info line
    // matched.
    QCOMPARE(qsizetype(annotations.size()), frames.size());
    QStringList shown;
    for (qsizetype row = 0; row < frames.size(); ++row) {
        const TStackAdditionalInfo *annotation = annotations[size_t(row)];
        // Each non-null annotation must name a routine that its own frame contains, which is the
        // matching rule the rows rely on.
        if (annotation)
            QVERIFY2(frames.at(row).contains(annotation->RoutineName()), qPrintable(frames.at(row)));
        shown.append(annotation ? annotation->Params() : QString());
    }
    QCOMPARE(shown, params);
    // Each returned pointer must be one of the objects held in the owner list. It must not be a
    // copy or an object held elsewhere.
    for (const TStackAdditionalInfo *annotation : annotations)
        if (annotation)
            QVERIFY(std::any_of(owner.begin(), owner.end(), [&](const auto &AOwned) { return AOwned.get() == annotation; }));
}

QTEST_GUILESS_MAIN(TestCallStack)
#include "tst_ZNCallStack.moc"
