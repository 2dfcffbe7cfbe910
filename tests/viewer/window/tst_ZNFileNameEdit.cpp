// The file name box confirms a name once: by Enter, by leaving it after a
// change, or by picking a name from its list; never again for the same
// unchanged name when the focus moves on.

#include "window/ZNFileNameEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestFileNameEdit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void confirmsOnceThroughFocusChanges_data();
    void confirmsOnceThroughFocusChanges();
    void leavingAfterAChangeConfirms();

private:
    void Type(const QString &AText, bool AEnter);
    void FocusElsewhere();

    std::unique_ptr<QWidget> FWindow;
    TZNFileNameEdit *FEdit = nullptr;
    QLineEdit *FOther = nullptr;
};

void TestFileNameEdit::init()
{
    FWindow = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(FWindow.get());
    FEdit = new TZNFileNameEdit(FWindow.get());
    FOther = new QLineEdit(FWindow.get());
    layout->addWidget(FEdit);
    layout->addWidget(FOther);
    FWindow->show();
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
}

void TestFileNameEdit::cleanup() { FWindow.reset(); }

void TestFileNameEdit::Type(const QString &AText, bool AEnter)
{
    QLineEdit *line = FEdit->ComboBox()->lineEdit();
    QTest::mouseClick(line, Qt::LeftButton);
    QTRY_VERIFY(line->hasFocus());
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, AText);
    if (AEnter)
        QTest::keyClick(line, Qt::Key_Return);
}

void TestFileNameEdit::FocusElsewhere()
{
    QTest::mouseClick(FOther, Qt::LeftButton);
    QTRY_VERIFY(FOther->hasFocus());
}

void TestFileNameEdit::confirmsOnceThroughFocusChanges_data()
{
    // The name typed may already stand in the list of recent names (it does
    // once the log has been opened): leaving the box must not pick it again.
    QTest::addColumn<QStringList>("recent");
    QTest::newRow("a new name") << QStringList{u"/logs/other.log"_qs};
    QTest::newRow("a name from the list") << QStringList{u"/logs/other.log"_qs, u"/logs/b.log"_qs};
}

void TestFileNameEdit::confirmsOnceThroughFocusChanges()
{
    QFETCH(QStringList, recent);
    FEdit->SetRecentNames(recent);
    FEdit->SetText(u"/logs/a.log"_qs);
    QSignalSpy validated(FEdit, &TZNFileNameEdit::Validated);
    Type(u"/logs/b.log"_qs, true);
    QCOMPARE(validated.count(), 1);
    QCOMPARE(FEdit->Text(), u"/logs/b.log"_qs);
    // As the window does with a name it opens.
    FEdit->AddRecentName(FEdit->Text());
    FocusElsewhere();
    QCOMPARE(validated.count(), 1);
    // In and out again without a change, twice, and the window losing focus.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(FEdit->ComboBox()->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(FEdit->ComboBox()->lineEdit()->hasFocus());
        FocusElsewhere();
    }
    QCOMPARE(validated.count(), 1);
    QCOMPARE(FEdit->Text(), u"/logs/b.log"_qs);
}

void TestFileNameEdit::leavingAfterAChangeConfirms()
{
    FEdit->SetText(u"/logs/a.log"_qs);
    QSignalSpy validated(FEdit, &TZNFileNameEdit::Validated);
    Type(u"/logs/c.log"_qs, false);
    QCOMPARE(validated.count(), 0);
    FocusElsewhere();
    QCOMPARE(validated.count(), 1);
    QCOMPARE(FEdit->Text(), u"/logs/c.log"_qs);
    FEdit->AddRecentName(FEdit->Text());
    QTest::mouseClick(FEdit->ComboBox()->lineEdit(), Qt::LeftButton);
    FocusElsewhere();
    QCOMPARE(validated.count(), 1);
}

QTEST_MAIN(TestFileNameEdit)
#include "tst_ZNFileNameEdit.moc"
