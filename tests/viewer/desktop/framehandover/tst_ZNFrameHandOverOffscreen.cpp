// Without Qt's xcb connection (offscreen, Wayland) the hand-over finds and
// sends nothing, even with a receiver on the display the environment names.

#include "desktop/ZNFrameHandOver.h"
#include "ZNFrameReceiverProcess.h"

#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFrameHandOverOffscreen : public QObject
{
    Q_OBJECT
private slots:
    void sendsNothingWithoutXConnection();
};

void TestFrameHandOverOffscreen::sendsNothingWithoutXConnection()
{
    QCOMPARE(QGuiApplication::platformName(), u"offscreen"_s);
    TZNFrameReceiverProcess receiver({});
    QVERIFY(receiver.WaitReady());

    TWndInfo info{QString::fromLatin1(TZNFrameHandOver::ReceiverID), 0};
    QVERIFY(!TZNFrameHandOver::FindReceiver(info));
    QCOMPARE(info.Wnd, quint64(0));
    // SendCommand waits for the receiver to take a frame, so one sent would
    // have been printed by now.
    QVERIFY(!TZNFrameHandOver::SendCommand(u"Учет.TLedger.Post"_s));
    QCOMPARE(receiver.Frames(), QList<TZNFrameReceiverProcess::TFrame>());
}

QTEST_MAIN(TestFrameHandOverOffscreen)
#include "tst_ZNFrameHandOverOffscreen.moc"
