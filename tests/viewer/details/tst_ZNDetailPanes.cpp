// The stack list, its keys and drawing; the highlighted raw record; the
// additional-information panel.

#include "details/ZNDetailPanes.h"
#include "details/ZNRecordHighlighter.h"
#include "details/ZNStackListBox.h"
#include "widgets/ZNReadableColor.h"
#include "ZNRecordStore.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// A shown stack list with its rows selected as given; the focused row first
// becomes current.
void Select(TZNStackListBox &AList, int AFocused, const QList<int> &ASelected)
{
    // NoUpdate moves the current row without selecting it. Clearing then leaves exactly the listed
    // rows selected, so the current row can stay unselected, as one of the copy rows needs.
    AList.setCurrentRow(AFocused, QItemSelectionModel::NoUpdate);
    AList.clearSelection();
    for (int row : ASelected)
        AList.item(row)->setSelected(true);
}

} // namespace

// Most tests build a shown TZNStackListBox, fill it from a raw stack text and act on it with keys;
// the drawing, highlighter, panel and record-detail checks use their own classes.
class TestDetailPanes : public QObject
{
    Q_OBJECT
private slots:
    void emptyStackShowsPlaceholder_data();
    void emptyStackShowsPlaceholder();
    void ctrlCCopiesFrames_data();
    void ctrlCCopiesFrames();
    void ctrlCOnEmptyListLeavesClipboard();
    void ctrlVFillsFromClipboard();
    void ctrlASelectsAllKeepingFocus();
    void fillStackDropsAnnotations();
    void rowLook_data();
    void rowLook();
    void annotatedRowReadsWhenSelected_data();
    void annotatedRowReadsWhenSelected();
    void annotatedRowIsDrawnRed();
    void highlighterFormats_data();
    void highlighterFormats();
    void additionalInfoPanelHeight_data();
    void additionalInfoPanelHeight();
    void additionalInfoMemoSelectsAllOnEnter();
    void cutNoteGroupsDigitsAsTheLocaleDoes_data();
    void cutNoteGroupsDigitsAsTheLocaleDoes();
};

void TestDetailPanes::emptyStackShowsPlaceholder_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("blanks only") << u"  "_s << 0;
    QTest::newRow("two frames") << u"<- A.B (1) <- C.D"_s << 2;
}

void TestDetailPanes::emptyStackShowsPlaceholder()
{
    QFETCH(QString, raw);
    QFETCH(int, rows);
    TZNStackListBox list;
    list.show();
    // A list that was never filled starts disabled, with its placeholder showing.
    QVERIFY(!list.isEnabled());
    QVERIFY(list.IsPlaceholderShown());
    // Filling once with a frame before the row's text shows that a refill replaces the rows: text
    // with no frames, even blanks only, empties the list again.
    list.FillStack(u"<- X.Y"_s);
    list.FillStack(raw);
    QCOMPARE(list.count(), rows);
    QCOMPARE(list.isEnabled(), rows > 0);
    QCOMPARE(list.IsPlaceholderShown(), rows == 0);
}

void TestDetailPanes::ctrlCCopiesFrames_data()
{
    QTest::addColumn<int>("focused");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("clipboard");

    // Rows: "A.B.C (12)", "D.E.F", "N.C.M()", "G.H (7)".
    QTest::newRow("one row: the routine without its line number") << 0 << QList<int>{0} << u"A.B.C"_s;
    QTest::newRow("one row without line number") << 1 << QList<int>{1} << u"D.E.F"_s;
    QTest::newRow("one .NET row") << 2 << QList<int>{2} << u"N.C.M()"_s;
    QTest::newRow("two rows: full texts, CR LF between, none at the end")
        << 0 << QList<int>{0, 3} << u"A.B.C (12)\r\nG.H (7)"_s;
    QTest::newRow("rows in list order whatever the selection order")
        << 3 << QList<int>{3, 1} << u"D.E.F\r\nG.H (7)"_s;
    // The clipboard is overwritten with empty text, unlike the case with no current row at all.
    QTest::newRow("focused row but none selected: empty text") << 1 << QList<int>{} << QString();
}

void TestDetailPanes::ctrlCCopiesFrames()
{
    QFETCH(int, focused);
    QFETCH(QList<int>, selected);
    QFETCH(QString, clipboard);

    TZNStackListBox list;
    // Both "<-" and "   at " start a frame, so the text splits into the four rows named above.
    list.FillStack(u"<- A.B.C (12) <- D.E.F   at N.C.M() <- G.H (7)"_s);
    QCOMPARE(list.count(), 4);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    Select(list, focused, selected);
    // The clipboard is seeded first so that a copy that never happens shows as "before".
    QApplication::clipboard()->setText(u"before"_s);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    // Other modifiers held with Ctrl change nothing.
    QApplication::clipboard()->setText(u"before"_s);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
}

void TestDetailPanes::ctrlCOnEmptyListLeavesClipboard()
{
    TZNStackListBox list;
    list.FillStack(u"<- A.B"_s);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Rows but none focused.
    list.setCurrentItem(nullptr);
    QApplication::clipboard()->setText(u"kept"_s);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"kept"_s);
    QVERIFY(!list.CopyText());
    // An empty list also gives false.
    list.FillStack({});
    QVERIFY(!list.CopyText());
}

void TestDetailPanes::ctrlVFillsFromClipboard()
{
    TZNStackListBox list;
    list.FillStack(u"<- Old.Frame (1)"_s);
    // The annotation is set only to show that a paste drops it.
    list.ExpandStackByAdditionalInfo({u"Old.Frame(x=1)"_s});
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Lines split at CR LF or LF. The trailing newline adds no empty row, and line numbers stay in
    // the row text.
    QApplication::clipboard()->setText(u"Unit.A.B (3)\r\nUnit.C.D\nUnit.E.F (9)\n"_s);
    QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.item(0)->text(), u"Unit.A.B (3)"_s);
    QCOMPARE(list.item(1)->text(), u"Unit.C.D"_s);
    QCOMPARE(list.item(2)->text(), u"Unit.E.F (9)"_s);
    for (int row = 0; row < list.count(); ++row)
        QVERIFY(!list.Annotation(row));

    // A clipboard holding the "<-" form is split like a raw stack text.
    QApplication::clipboard()->setText(u"<- P.Q <- R.S (2)"_s);
    QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(1)->text(), u"R.S (2)"_s);

    // An empty clipboard empties the list.
    QApplication::clipboard()->setText(QString());
    QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(list.count(), 0);
    QVERIFY(list.IsPlaceholderShown());
    QVERIFY(!list.isEnabled());
}

void TestDetailPanes::ctrlASelectsAllKeepingFocus()
{
    TZNStackListBox list;
    list.FillStack(u"<- A <- B <- C <- D"_s);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    Select(list, 2, {2});
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    // All four rows are selected while the current row stays on row 2.
    QCOMPARE(list.selectedItems().size(), 4);
    QCOMPARE(list.currentRow(), 2);
}

void TestDetailPanes::fillStackDropsAnnotations()
{
    TZNStackListBox list;
    // Of three rows, rows 0 and 1 end up annotated and row 2 does not. Row 0's parameters are the
    // "(x=1)" part of "A.B.C(x=1)".
    list.FillStack(u"<- A.B.C (12) <- A.B.CD <- X.Y (1)"_s);
    list.ExpandStackByAdditionalInfo({u"A.B.C(x=1)"_s, u"X.Y"_s});
    QVERIFY(list.Annotation(0));
    QCOMPARE(list.Annotation(0)->Params(), u"(x=1)"_s);
    QVERIFY(list.Annotation(1));
    QVERIFY(!list.Annotation(2));
    // The frame text never carries the annotation.
    QCOMPARE(list.item(0)->text(), u"A.B.C (12)"_s);
    // A refill drops every annotation, even for a frame text that is the same as before.
    list.FillStack(u"<- A.B.C (12)"_s);
    QVERIFY(!list.Annotation(0));
    // No lines: the rows stay as they are.
    list.ExpandStackByAdditionalInfo({});
    QVERIFY(!list.Annotation(0));
}

void TestDetailPanes::rowLook_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("color");

    // The colour token is turned into a QColor in rowLook: "text" is the normal colour passed in.
    QTest::newRow("frame with line number: normal") << u"A.B (1)"_s << QString() << u"A.B (1)"_s << false << u"text"_s;
    QTest::newRow("frame without line number: grey") << u"A.B"_s << QString() << u"A.B"_s << false << u"grey"_s;
    QTest::newRow("RAISE: bold") << u"System.RAISE (5)"_s << QString() << u"System.RAISE (5)"_s << true << u"text"_s;
    QTest::newRow("RERAISE without parenthesis: bold, not grey")
        << u"System.RERAISE"_s << QString() << u"System.RERAISE"_s << true << u"text"_s;
    QTest::newRow("raise in lower case is no raise") << u"A.raise"_s << QString() << u"A.raise"_s << false << u"grey"_s;
    QTest::newRow("annotated: red with the parameters")
        << u"A.B.C (12)"_s << u"(x=1)"_s << u"A.B.C (12) (x=1)"_s << false << u"red"_s;
    QTest::newRow("annotated without line number: red, not grey")
        << u"A.B.CD"_s << u"(x=1)"_s << u"A.B.CD (x=1)"_s << false << u"red"_s;
    QTest::newRow("annotated RAISE stays bold") << u"A.RAISE"_s << u"(e)"_s << u"A.RAISE (e)"_s << true << u"red"_s;
}

void TestDetailPanes::rowLook()
{
    QFETCH(QString, frame);
    QFETCH(QString, params);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(QString, color);

    TStackAdditionalInfoList owner;
    const TStackAdditionalInfo *annotation =
        params.isEmpty() ? nullptr : TStackAdditionalInfo::Create(owner, u"A"_s, params);
    // An odd normal colour keeps it apart from both red and grey, so a mix-up cannot pass.
    const QColor normal(1, 2, 3);
    const QColor grey(128, 128, 128);
    // Look is called with no widget; the annotation lives in owner for the call's length, and a
    // null annotation means a plain row.
    const TZNStackItemDelegate::TLook look = TZNStackItemDelegate::Look(frame, annotation, normal, grey);
    QCOMPARE(look.Text, text);
    QCOMPARE(look.Bold, bold);
    // Annotated rows must be exactly (255, 0, 0) whatever normal colour is passed.
    const QColor expected = color == u"red"_s ? QColor(255, 0, 0) : color == u"grey"_s ? grey : normal;
    QCOMPARE(look.Color, expected);
}

void TestDetailPanes::annotatedRowReadsWhenSelected_data()
{
    QTest::addColumn<QColor>("selection");
    // The list runs from dark to light backgrounds and includes pure red, on which red text would
    // vanish.
    QTest::newRow("the desktop's blue") << QColor(0x30, 0x8c, 0xc6);
    QTest::newRow("Windows blue") << QColor(0x00, 0x78, 0xd7);
    QTest::newRow("navy") << QColor(0x00, 0x00, 0x80);
    QTest::newRow("light blue") << QColor(0xcc, 0xe8, 0xff);
    QTest::newRow("red itself") << QColor(0xff, 0x00, 0x00);
    QTest::newRow("mid grey") << QColor(0x77, 0x77, 0x77);
}

void TestDetailPanes::annotatedRowReadsWhenSelected()
{
    QFETCH(QColor, selection);
    TStackAdditionalInfoList owner;
    const TStackAdditionalInfo *annotation = TStackAdditionalInfo::Create(owner, u"A"_s, u"(x=1)"_s);
    const QColor text(Qt::white);
    const TZNStackItemDelegate::TLook look =
        TZNStackItemDelegate::Look(u"A.B (1)"_s, annotation, text, Qt::gray, selection);
    // A contrast ratio of 4.5 is the usual minimum for normal-size text.
    QVERIFY2(ZNContrastRatio(look.Color, selection) >= 4.5,
             qPrintable(look.Color.name() + u" on "_s + selection.name()));
    // Still reddish where the selection leaves room for it.
    if (look.Color != QColor(Qt::white) && look.Color != QColor(Qt::black))
        QVERIFY(look.Color.red() > look.Color.green() && look.Color.red() > look.Color.blue());
    // Unselected, the row keeps its pure red.
    QCOMPARE(TZNStackItemDelegate::Look(u"A.B (1)"_s, annotation, text, Qt::gray).Color, QColor(255, 0, 0));
}

void TestDetailPanes::annotatedRowIsDrawnRed()
{
    TZNStackListBox list;
    list.resize(300, 100);
    list.FillStack(u"<- Plain.Frame (1) <- Noted.Frame (2) <- Grey.Frame"_s);
    list.ExpandStackByAdditionalInfo({u"Noted.Frame(x=1)"_s});
    list.clearSelection();
    list.setCurrentItem(nullptr);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // With no selection and no current row, nothing is drawn in highlight colours.
    const QImage image = list.viewport()->grab().toImage();
    // Frames without a line number are drawn in the palette's disabled text colour.
    const QColor grey = list.palette().color(QPalette::Disabled, QPalette::Text);
    // What each row's pixels hold besides the background.
    for (int row = 0; row < list.count(); ++row)
        QCOMPARE(list.visualItemRect(list.item(row)).height(), TZNStackListBox::RowHeight);
    // Scans every pixel in the row's rectangle for an exact colour match; anti-aliased edges do
    // not count.
    const auto rowHas = [&](int ARow, const QColor &AColor) {
        const QRect rect = list.visualItemRect(list.item(ARow));
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) == AColor)
                    return true;
        return false;
    };
    QVERIFY(!rowHas(0, QColor(255, 0, 0)));
    QVERIFY(rowHas(1, QColor(255, 0, 0)));
    QVERIFY(rowHas(2, grey));
    QVERIFY(!rowHas(2, QColor(255, 0, 0)));
}

void TestDetailPanes::highlighterFormats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("piece"); // the first occurrence of this text is looked at
    QTest::addColumn<QString>("look");  // grey, normal, bold or blue

    // Each row looks at the first occurrence of its piece in this line. The stack part starts at
    // the first "<-" outside double quotes and runs to the next tab.
    const QString line = u"01.02.2024\t10:00\tRAISE it: \"quoted <- x\" raise: RERAISE"
                         u" <- A.B (1) <- C.D('val ue') <- ADDITIONAL INFO: C.D(y=2)\tClient.exe\tRaise"_s;
    QTest::newRow("field before the message") << line << u"01.02"_s << u"normal"_s;
    QTest::newRow("RAISE as a word") << line << u"RAISE"_s << u"bold"_s;
    QTest::newRow("word after RAISE") << line << u"it:"_s << u"normal"_s;
    QTest::newRow("double-quoted string with its quotes") << line << u"\"quoted"_s << u"blue"_s;
    // The "<-" inside the double quotes is string text and does not start the stack part; the
    // stack part begins at the later "<- A.B".
    QTest::newRow("marker inside a string is text") << line << u"<- x"_s << u"blue"_s;
    QTest::newRow("raise: is another word") << line << u"raise:"_s << u"normal"_s;
    QTest::newRow("RERAISE") << line << u"RERAISE"_s << u"bold"_s;
    QTest::newRow("stack marker") << line << u"<- A.B"_s << u"grey"_s;
    QTest::newRow("frame") << line << u"A.B (1)"_s << u"grey"_s;
    QTest::newRow("single-quoted text in the stack") << line << u"'val ue'"_s << u"normal"_s;
    QTest::newRow("after the quote, still the stack") << line << u") <- ADD"_s << u"grey"_s;
    QTest::newRow("additional information is in the stack part") << line << u"y=2"_s << u"grey"_s;
    // The tab that ends the stack part is itself grey.
    QTest::newRow("the ending tab is grey") << line << u"2)\t"_s << u"grey"_s;
    QTest::newRow("after the tab: normal") << line << u"Client.exe"_s << u"normal"_s;
    QTest::newRow("Raise in any case at the end") << line << u"Raise"_s << u"bold"_s;
    QTest::newRow("word with Cyrillic and digits is one word")
        << u"RAISEд1 x"_s << u"RAISEд1"_s << u"normal"_s;
    QTest::newRow("word starting with underscore") << u"x _RAISE"_s << u"_RAISE"_s << u"normal"_s;
    QTest::newRow("unclosed string runs to the line's end") << u"a \"b c"_s << u"b c"_s << u"blue"_s;
    // The stack part crosses the newline and ends only at the next line's tab.
    QTest::newRow("stack part goes on in the next line") << u"m <- A.B\nC.D\tx"_s << u"C.D"_s << u"grey"_s;
    QTest::newRow("and ends at that line's tab") << u"m <- A.B\nC.D\tRAISE"_s << u"RAISE"_s << u"bold"_s;
}

void TestDetailPanes::highlighterFormats()
{
    QFETCH(QString, text);
    QFETCH(QString, piece);
    QFETCH(QString, look);

    TZNOriginalRecordPane pane;
    const QColor grey = pane.Memo()->palette().color(QPalette::Disabled, QPalette::Text);
    // If the disabled text colour equalled the normal one, grey and normal characters could not be
    // told apart.
    QVERIFY(grey != pane.Memo()->palette().color(QPalette::Active, QPalette::Text));
    // As in the window: the text comes long after the highlighter.
    QTest::qWait(1);
    pane.SetText(text);
    const QTextDocument &document = *pane.Memo()->document();
    const qsizetype at = text.indexOf(piece);
    QVERIFY(at >= 0);
    // Every character of the piece must look the same.
    for (qsizetype i = at; i < at + piece.size(); ++i) {
        // Formats are found per block, so the position is made relative to that block.
        const QTextBlock block = document.findBlock(int(i));
        const int inBlock = int(i) - block.position();
        // A newline separates blocks and belongs to neither, so it has no format of its own to
        // check.
        if (text.at(i) == u'\n')
            continue;
        QTextCharFormat format;
        // These are the formats the highlighter laid on the block; a later range covering the
        // character overrides an earlier one.
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (inBlock >= range.start && inBlock < range.start + range.length)
                format = range.format;
        QString seen = u"normal"_s;
        // Bold is tested first, so a bold character counts as bold whatever its colour. Pure blue
        // (0, 0, 255) is the string colour, and any other foreground is "other".
        if (format.fontWeight() == QFont::Bold)
            seen = u"bold"_s;
        else if (format.hasProperty(QTextFormat::ForegroundBrush))
            seen = format.foreground().color() == grey ? u"grey"_s
                   : format.foreground().color() == QColor(0, 0, 255) ? u"blue"_s
                                                                         : u"other"_s;
        QVERIFY2(seen == look, qPrintable(u"character %1 ('%2'): %3"_s.arg(i).arg(text.at(i)).arg(seen)));
    }
}

void TestDetailPanes::additionalInfoPanelHeight_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("shownLines");

    // Builds seven lines, "R0.P(x=0)" to "R6.P(x=6)". The trailing "<- " adds no eighth line.
    QString seven = u"<- ADDITIONAL INFO: "_s;
    for (int i = 0; i < 7; ++i)
        seven += u"R%1.P(x=%1) <- "_s.arg(i);
    QTest::newRow("none: hidden") << QString() << 0 << 0;
    QTest::newRow("two") << u"<- ADDITIONAL INFO: A.B(x=1) <- C.D(y=2)"_s << 2 << 2;
    QTest::newRow("seven: five shown, the rest scrolls") << seven << 7 << 5;
}

void TestDetailPanes::additionalInfoPanelHeight()
{
    QFETCH(QString, column);
    QFETCH(int, lines);
    QFETCH(int, shownLines);

    TZNStackPane pane;
    pane.resize(395, 500);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.SetAdditionalInfo(column);
    QCOMPARE(pane.AdditionalInfoLines().size(), lines);
    QCOMPARE(pane.AdditionalInfoPanel()->isVisible(), lines > 0);
    if (lines > 0)
        QCOMPARE(pane.AdditionalInfoPanel()->height(),
                 shownLines * 13 + 28 + pane.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void TestDetailPanes::additionalInfoMemoSelectsAllOnEnter()
{
    QWidget window;
    auto *other = new QPlainTextEdit(&window);
    auto *pane = new TZNStackPane(&window);
    other->setGeometry(0, 0, 100, 30);
    pane->setGeometry(0, 40, 395, 400);
    pane->SetAdditionalInfo(u"<- ADDITIONAL INFO: A.B(x=1) <- C.D(y=2)"_s);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus goes elsewhere first, so the memo gets a real focus-in with the tab reason.
    other->setFocus();
    pane->AdditionalInfoMemo()->setFocus(Qt::TabFocusReason);
    // selectedText joins lines with U+2029, the paragraph separator, not \n. The select-all may
    // come after the focus event, so the check is retried.
    QTRY_COMPARE(pane->AdditionalInfoMemo()->textCursor().selectedText(), u"A.B(x=1)\u2029C.D(y=2)"_s);
}

void TestDetailPanes::cutNoteGroupsDigitsAsTheLocaleDoes_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("numbers");
    // What the C locale has not got, Russia's forms give, as the logs'
    // dates and numbers get them.
    QTest::newRow("Russian") << u"ru_RU"_s << u"32 768 из 1 234 567"_s;
    QTest::newRow("German") << u"de_DE"_s << u"32.768 из 1.234.567"_s;
    QTest::newRow("English") << u"en_US"_s << u"32,768 из 1,234,567"_s;
}

void TestDetailPanes::cutNoteGroupsDigitsAsTheLocaleDoes()
{
    QFETCH(QString, locale);
    QFETCH(QString, numbers);
    const QByteArray head = "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEHuge\t";
    TZNRecordStore store;
    // The padding makes the record exactly 1234567 bytes long, the second number in the note.
    store.InsertNewRecord(head + QByteArray(1234567 - head.size(), 'm'), false);
    // ByName gives a pointer, which is taken here to name a known locale.
    const TZNRecordDetails details = TZNRecordDetails::Of(store, 0, *TZNRegionalSettings::ByName(locale));
    QVERIFY2(details.OriginalRecord.contains(u"здесь первые "_s + numbers + u" байт"_s),
             qPrintable(details.OriginalRecord.right(120)));
    // Shown, it reads back as it was put in: focusing the record again
    // finds it already there.
    TZNOriginalRecordPane pane;
    // Putting the record into the pane and reading it back must give the same string, so a later
    // focus finds it unchanged.
    pane.SetText(details.OriginalRecord);
    QCOMPARE(pane.Text(), details.OriginalRecord);
}

QTEST_MAIN(TestDetailPanes)
#include "tst_ZNDetailPanes.moc"
