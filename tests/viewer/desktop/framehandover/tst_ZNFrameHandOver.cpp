// Handing a stack frame to a receiver window, under a real X server: which
// window is found, which bytes it gets, and that a receiver that never
// answers does not hold the viewer.

#include "desktop/ZNFrameHandOver.h"
#include "ZNFrameReceiverProcess.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

using TFrame = TZNFrameReceiverProcess::TFrame;

namespace {

// "Учет.TLedger.Post" in Windows-1251, written out by hand.
const QByteArray LedgerPostBytes("\xD3\xF7\xE5\xF2.TLedger.Post");

// What a receiver prints after taking just ABytes, announced with their length.
QList<TFrame> Only(const QByteArray &ABytes)
{
    // The announced length is the byte count itself: for LedgerPostBytes that is 4 Cyrillic bytes
    // plus 13 for ".TLedger.Post", so {17, bytes}; for empty text it is {0, empty}.
    return {TFrame{quint32(ABytes.size()), ABytes}};
}

} // namespace

// Runs on Qt's own xcb connection under a real X server. initTestCase must run first to fetch the
// connection and root. Each test starts its receivers through StartReceivers, and cleanup removes
// them together with any root properties the test left behind.
class TestFrameHandOver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void findsTopmostMarkedWindow_data();
    void findsTopmostMarkedWindow();
    void handsOverWindows1251Bytes_data();
    void handsOverWindows1251Bytes();
    void restackingChangesTheReceiver();
    void followsWindowManagerStacking_data();
    void followsWindowManagerStacking();
    void withdrawsFrameNobodyTakes();

private:
    // One receiver per entry (its arguments, space-separated), created and
    // raised in order, so that the last one ends on top.
    bool StartReceivers(const QStringList &AReceivers);
    void Raise(xcb_window_t AWindow);
    xcb_atom_t Atom(const char *AName);
    void SetWindows(xcb_window_t AWindow, const char *AProperty, const std::vector<xcb_window_t> &AValue);
    bool HasProperty(xcb_window_t AWindow, const char *AProperty);

    // Requests on one connection are handled by the server in the order sent, so a property set or
    // a restack done here is in place before the hand-over's own requests that follow it.
    xcb_connection_t *FConnection = nullptr; // Qt's own, shared with the code under test
    xcb_window_t FRoot = 0;
    // Held by pointer because each receiver's output handler captures its own this; moving the
    // object would leave that pointer dangling.
    std::vector<std::unique_ptr<TZNFrameReceiverProcess>> FReceivers;
    xcb_window_t FManagerCheck = 0; // a pretend window manager's check window, while one is set up
};

// Every test needs the xcb platform. The root is taken from the first screen in the setup, not
// from the default screen number.
void TestFrameHandOver::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    FConnection = x11->connection();
    QVERIFY(FConnection);
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
}

// Clearing the list kills each receiver process, so its windows disappear. Deleting a root
// property that was never set has no effect in X, so these deletes are harmless after tests that
// set none.
void TestFrameHandOver::cleanup()
{
    FReceivers.clear();
    xcb_delete_property(FConnection, FRoot, Atom("_NET_SUPPORTING_WM_CHECK"));
    xcb_delete_property(FConnection, FRoot, Atom("_NET_CLIENT_LIST_STACKING"));
    if (FManagerCheck)
        xcb_destroy_window(FConnection, FManagerCheck);
    FManagerCheck = 0;
    // The deletes and the destroy are unchecked requests; this round trip makes the server finish
    // them before the next test looks at the root.
    std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
}

// Returns false at the first receiver that never reports ready. The ones already started stay in
// FReceivers, and cleanup kills them. An empty entry splits into no arguments; "--framed --mark
// 111" splits into three.
bool TestFrameHandOver::StartReceivers(const QStringList &AReceivers)
{
    for (const QString &arguments : AReceivers) {
        FReceivers.push_back(
            std::make_unique<TZNFrameReceiverProcess>(QProcess::splitCommand(arguments)));
        if (!FReceivers.back()->WaitReady())
            return false;
        // The top-level is raised, not the marked window, because with --framed the mark sits on a
        // child, and only the root's children are stacked against each other.
        Raise(FReceivers.back()->TopLevel());
    }
    return true;
}

// Stack mode ABOVE with no sibling puts the window above all its siblings. The checked request
// waits for the server, so the new order holds when this returns.
void TestFrameHandOver::Raise(xcb_window_t AWindow)
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_generic_error_t *error = xcb_request_check(
        FConnection, xcb_configure_window_checked(FConnection, AWindow, XCB_CONFIG_WINDOW_STACK_MODE, &above));
    QVERIFY(!error);
}

// Creates the atom if it does not exist yet. Unlike the receiver program's version, it gives
// XCB_ATOM_NONE instead of exiting when no reply comes.
xcb_atom_t TestFrameHandOver::Atom(const char *AName)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, uint16_t(std::strlen(AName)), AName), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Replaces the property with a WINDOW list of 32-bit items, one per entry, in the order given. The
// check waits, so the list is in place before the caller goes on.
void TestFrameHandOver::SetWindows(xcb_window_t AWindow, const char *AProperty,
                                   const std::vector<xcb_window_t> &AValue)
{
    xcb_generic_error_t *error = xcb_request_check(
        FConnection, xcb_change_property_checked(FConnection, XCB_PROP_MODE_REPLACE, AWindow, Atom(AProperty),
                                                 XCB_ATOM_WINDOW, 32, uint32_t(AValue.size()), AValue.data()));
    QVERIFY(!error);
}

// Asks for zero bytes without delete: the reply's type alone tells whether the property exists
// (None when it does not), and looking leaves it in place.
bool TestFrameHandOver::HasProperty(xcb_window_t AWindow, const char *AProperty)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, AWindow, Atom(AProperty), XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr);
    const bool has = reply && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return has;
}

void TestFrameHandOver::findsTopmostMarkedWindow_data()
{
    // An empty entry is a receiver with the default mark; "--mark 111" marks a window with a value
    // the hand-over must not accept.
    QTest::addColumn<QStringList>("receivers"); // bottom to top
    QTest::addColumn<int>("expected");          // index of the one that gets the frame, -1 none

    QTest::newRow("no receiver") << QStringList() << -1;
    QTest::newRow("one receiver") << QStringList{u""_s} << 0;
    QTest::newRow("only a window marked with another value") << QStringList{u"--mark 111"_s} << -1;
    QTest::newRow("another value above a receiver is skipped") << QStringList{u""_s, u"--mark 111"_s} << 0;
    QTest::newRow("two receivers: the upper one") << QStringList{u""_s, u""_s} << 1;
    QTest::newRow("mark inside a window manager frame") << QStringList{u"--framed"_s} << 0;
    QTest::newRow("framed receiver above a plain one") << QStringList{u""_s, u"--framed"_s} << 1;
    QTest::newRow("framed receiver below a plain one") << QStringList{u"--framed"_s, u""_s} << 1;
    QTest::newRow("another value inside a frame above a receiver")
        << QStringList{u""_s, u"--framed --mark 111"_s} << 0;
}

void TestFrameHandOver::findsTopmostMarkedWindow()
{
    QFETCH(QStringList, receivers);
    QFETCH(int, expected);
    QVERIFY(StartReceivers(receivers));

    // The search starts with Wnd 0 and must leave it 0 when nothing is found.
    TWndInfo info{QString::fromLatin1(TZNFrameHandOver::ReceiverID), 0};
    QCOMPARE(TZNFrameHandOver::FindReceiver(info), expected >= 0);
    // For framed rows Marked() is the child inside the frame, so the hand-over must report that
    // window, not the top-level.
    QCOMPARE(info.Wnd, expected >= 0 ? quint64(FReceivers[expected]->Marked()) : 0);

    QCOMPARE(TZNFrameHandOver::SendCommand(u"Учет.TLedger.Post"_s), expected >= 0);
    // Waited for, since the receiver's lines are read only as the event loop turns; the other
    // receivers are checked once this one has printed.
    if (expected >= 0)
        QTRY_COMPARE(FReceivers[expected]->Frames(), Only(LedgerPostBytes));
    for (int i = 0; i < int(FReceivers.size()); ++i) {
        if (i != expected)
            QCOMPARE(FReceivers[i]->Frames(), QList<TFrame>());
    }
}

void TestFrameHandOver::handsOverWindows1251Bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // In Windows-1251, Ё and ё lie outside the contiguous А–я range C0–FF, at A8 and B8, while Я
    // and я end that range at DF and FF.
    QTest::newRow("Cyrillic and ASCII") << u"Учет.TLedger.Post"_s << LedgerPostBytes;
    QTest::newRow("ASCII with a line number") << u"Main.TForm1.Button1Click (42)"_s
                                              << QByteArray("Main.TForm1.Button1Click (42)");
    QTest::newRow("upper and lower end of the Cyrillic block: Ёё, Яя")
        << u"Ёё.Яя"_s << QByteArray("\xA8\xB8.\xDF\xFF");
    // Empty text is still sent and must succeed, arriving as {0, empty}.
    QTest::newRow("empty text") << QString() << QByteArray();
}

void TestFrameHandOver::handsOverWindows1251Bytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QVERIFY(StartReceivers({u""_s}));

    QVERIFY(TZNFrameHandOver::SendCommand(text));
    QTRY_COMPARE(FReceivers[0]->Frames(), Only(bytes));
    // The receiver reads the property with delete before it prints, so once the frame appears the
    // property must be gone.
    QVERIFY(!HasProperty(FReceivers[0]->Marked(), TZNFrameHandOver::CopyDataID));
}

void TestFrameHandOver::restackingChangesTheReceiver()
{
    QVERIFY(StartReceivers({u""_s, u""_s}));
    TZNFrameReceiverProcess &lower = *FReceivers[0];
    TZNFrameReceiverProcess &upper = *FReceivers[1];

    QVERIFY(TZNFrameHandOver::SendCommand(u"A.First"_s));
    QTRY_COMPARE(upper.Frames().size(), 1);
    // Raise is a checked round trip, so the next send already sees the lower receiver on top.
    Raise(lower.TopLevel());
    QVERIFY(TZNFrameHandOver::SendCommand(u"B.Second"_s));
    QTRY_COMPARE(lower.Frames().size(), 1);

    // Each printed its frames in the order it got them, so the one line each
    // shows the first frame never went to the lower window.
    QCOMPARE(upper.Frames(), Only("A.First"));
    QCOMPARE(lower.Frames(), Only("B.Second"));
}

void TestFrameHandOver::followsWindowManagerStacking_data()
{
    QTest::addColumn<bool>("managerRunning");
    QTest::addColumn<int>("expected");

    // Receiver 1 is the server's top window, while the stacking list puts receiver 0 on top. The
    // answer shows which order was trusted.
    QTest::newRow("running manager's order wins over the server's") << true << 0;
    QTest::newRow("list left by a manager that has gone is ignored") << false << 1;
}

void TestFrameHandOver::followsWindowManagerStacking()
{
    QFETCH(bool, managerRunning);
    QFETCH(int, expected);
    QVERIFY(StartReceivers({u""_s, u""_s}));

    // The server stacks receiver 1 on top; the pretend manager's list,
    // bottom to top, says receiver 0 is.
    FManagerCheck = xcb_generate_id(FConnection);
    // A 1×1 input-only window that is never mapped serves only as the manager's check window.
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FManagerCheck, FRoot, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    SetWindows(FRoot, "_NET_SUPPORTING_WM_CHECK", {FManagerCheck});
    // The root pointing at the check window is not enough: the check window must also point at
    // itself for a manager to count as running. The stale row leaves that link out.
    if (managerRunning)
        SetWindows(FManagerCheck, "_NET_SUPPORTING_WM_CHECK", {FManagerCheck});
    // The list runs bottom to top, so receiver 0, written last, is the manager's topmost. With no
    // frames the marked windows are the top-levels themselves.
    SetWindows(FRoot, "_NET_CLIENT_LIST_STACKING", {FReceivers[1]->Marked(), FReceivers[0]->Marked()});

    TWndInfo info{QString::fromLatin1(TZNFrameHandOver::ReceiverID), 0};
    QVERIFY(TZNFrameHandOver::FindReceiver(info));
    QCOMPARE(info.Wnd, quint64(FReceivers[expected]->Marked()));
}

void TestFrameHandOver::withdrawsFrameNobodyTakes()
{
    // A muted receiver never reads the property, so the sender's wait can only end by giving up.
    QVERIFY(StartReceivers({u"--mute"_s}));

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!TZNFrameHandOver::SendCommand(u"A.Unanswered"_s));
    // The viewer is frozen while it waits: a second at most, not forever.
    QVERIFY2(elapsed.elapsed() < 3000, QByteArray::number(elapsed.elapsed()).constData());
    // Giving up must also delete the property, so a late read finds nothing.
    QVERIFY(!HasProperty(FReceivers[0]->Marked(), TZNFrameHandOver::CopyDataID));
}

QTEST_MAIN(TestFrameHandOver)
#include "tst_ZNFrameHandOver.moc"
