// The frame hand-over under X11, on Qt's own xcb connection. The receiver
// marks its window with a CARDINAL property; the frame is written to a STRING
// property of that window and announced with a ClientMessage, and the
// receiver deletes the property once it has read it.

#include "desktop/ZNFrameHandOver.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct TFreeReply
{
    void operator()(void *AReply) const { std::free(AReply); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFreeReply>;

// A reparenting window manager keeps the client a level or two below its frame.
constexpr int FrameDepth = 2;
// Bounds a window manager's client list; far more windows than a desktop has.
constexpr uint32_t MaxListedWindows = 65536;

// Null on platforms other than xcb (offscreen, Wayland) and when Qt's
// connection has failed.
xcb_connection_t *QtConnection()
{
#if QT_CONFIG(xcb)
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    return connection;
#else
    return nullptr;
#endif
}

xcb_atom_t Atom(xcb_connection_t *AConnection, const char *AName, bool AOnlyIfExists)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(AConnection, AOnlyIfExists, uint16_t(std::strlen(AName)), AName);
    TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(AConnection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Requests without a reply report their errors to the event queue, where Qt
// would log them; a checked request is answered here instead.
bool Succeeded(xcb_connection_t *AConnection, xcb_void_cookie_t ACookie)
{
    xcb_generic_error_t *error = xcb_request_check(AConnection, ACookie);
    std::free(error);
    return !error;
}

// The 32-bit items of a property of type AType; empty when the property or
// the window is missing or the property has another type or format.
std::vector<uint32_t> Items(xcb_connection_t *AConnection, xcb_get_property_cookie_t ACookie, xcb_atom_t AType)
{
    TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(AConnection, ACookie, nullptr));
    if (!reply || reply->type != AType || reply->format != 32)
        return {};
    const auto *items = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return {items, items + xcb_get_property_value_length(reply.get()) / 4};
}

std::vector<uint32_t> Items(xcb_connection_t *AConnection, xcb_window_t AWindow, xcb_atom_t AProperty,
                            xcb_atom_t AType, uint32_t AMaxItems)
{
    return Items(AConnection, xcb_get_property(AConnection, 0, AWindow, AProperty, AType, 0, AMaxItems), AType);
}

// Looks for the marked window on one connection.
class TReceiverSearch
{
public:
    TReceiverSearch(xcb_connection_t *AConnection, xcb_atom_t AMark) : FConnection(AConnection), FMark(AMark) {}

    xcb_window_t OnScreen(xcb_window_t ARoot)
    {
        // The window manager's list holds its clients, not their frames, in
        // the order the user sees them.
        std::vector<xcb_window_t> managed = ManagedStacking(ARoot);
        if (xcb_window_t found = FirstMarked({managed.rbegin(), managed.rend()}, 0))
            return found;
        // Windows it does not manage (or no window manager at all): the
        // server's own stacking order, frames searched inside.
        std::vector<xcb_window_t> children = Children(ARoot);
        return FirstMarked({children.rbegin(), children.rend()}, FrameDepth);
    }

private:
    // Bottom to top; empty unless a window manager that is still running keeps it.
    std::vector<xcb_window_t> ManagedStacking(xcb_window_t ARoot)
    {
        const xcb_atom_t check = Atom(FConnection, "_NET_SUPPORTING_WM_CHECK", true);
        const xcb_atom_t stacking = Atom(FConnection, "_NET_CLIENT_LIST_STACKING", true);
        if (check == XCB_ATOM_NONE || stacking == XCB_ATOM_NONE)
            return {};
        // A manager that has gone leaves its list behind; its check window,
        // naming itself, lives only as long as the manager does.
        const std::vector<uint32_t> wm = Items(FConnection, ARoot, check, XCB_ATOM_WINDOW, 1);
        if (wm.empty() || Items(FConnection, wm.front(), check, XCB_ATOM_WINDOW, 1) != wm)
            return {};
        return Items(FConnection, ARoot, stacking, XCB_ATOM_WINDOW, MaxListedWindows);
    }

    // Bottom to top, as the server stacks them.
    std::vector<xcb_window_t> Children(xcb_window_t AWindow)
    {
        TReply<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, AWindow), nullptr));
        if (!reply)
            return {};
        const xcb_window_t *children = xcb_query_tree_children(reply.get());
        return {children, children + xcb_query_tree_children_length(reply.get())};
    }

    // The first of AWindows (topmost first) that carries the mark or, down to
    // ADepth levels, has a descendant that does.
    xcb_window_t FirstMarked(const std::vector<xcb_window_t> &AWindows, int ADepth)
    {
        // One round trip for the whole level rather than one per window.
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(AWindows.size());
        for (xcb_window_t window : AWindows)
            cookies.push_back(xcb_get_property(FConnection, 0, window, FMark, XCB_ATOM_CARDINAL, 0, 1));
        std::vector<bool> marked;
        marked.reserve(AWindows.size());
        for (xcb_get_property_cookie_t cookie : cookies) {
            const std::vector<uint32_t> value = Items(FConnection, cookie, XCB_ATOM_CARDINAL);
            marked.push_back(!value.empty() && value.front() == TZNFrameHandOver::ReceiverMark);
        }
        for (size_t i = 0; i < AWindows.size(); ++i) {
            if (marked[i])
                return AWindows[i];
            if (ADepth > 0) {
                std::vector<xcb_window_t> children = Children(AWindows[i]);
                if (xcb_window_t found = FirstMarked({children.rbegin(), children.rend()}, ADepth - 1))
                    return found;
            }
        }
        return XCB_WINDOW_NONE;
    }

    xcb_connection_t *FConnection;
    xcb_atom_t FMark;
};

} // namespace

bool TZNFrameHandOver::FindReceiver(TWndInfo &AInfo)
{
    AInfo.Wnd = 0;
    xcb_connection_t *connection = QtConnection();
    if (!connection)
        return false;
    // No window can carry a property whose name nobody has interned.
    const xcb_atom_t mark = Atom(connection, AInfo.ID.toLatin1().constData(), true);
    if (mark == XCB_ATOM_NONE)
        return false;
    TReceiverSearch search(connection, mark);
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen)) {
        if (xcb_window_t found = search.OnScreen(screen.data->root)) {
            AInfo.Wnd = found;
            return true;
        }
    }
    return false;
}

bool TZNFrameHandOver::Deliver(quint64 AWnd, const QByteArray &AText)
{
    xcb_connection_t *connection = QtConnection();
    if (!connection || AWnd == 0 || AWnd > UINT32_MAX)
        return false;
    // xcb closes the whole connection, and with it the application, on an
    // oversized request; 24 bytes are the ChangeProperty request's own.
    if (uint64_t(AText.size()) + 24 > uint64_t(xcb_get_maximum_request_length(connection)) * 4)
        return false;
    const auto window = xcb_window_t(AWnd);
    const xcb_atom_t copyData = Atom(connection, CopyDataID, false);
    if (copyData == XCB_ATOM_NONE)
        return false;

    // Fails when the window has gone since it was found.
    if (!Succeeded(connection, xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, copyData,
                                                           XCB_ATOM_STRING, 8, uint32_t(AText.size()),
                                                           AText.constData())))
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = copyData;
    message.data.data32[0] = CopyDataMark;
    message.data.data32[1] = uint32_t(AText.size());
    // With no event mask the message goes to the client that created the window.
    if (!Succeeded(connection, xcb_send_event_checked(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                                      reinterpret_cast<const char *>(&message))))
        return false;

    // Stands for a synchronous send: the receiver deletes the property when
    // it has read it. A receiver that hangs must not hang the viewer.
    const QDeadlineTimer deadline(TakeTimeoutMs);
    for (;;) {
        TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, copyData, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        if (!reply)
            return false; // the window has gone
        if (reply->type == XCB_ATOM_NONE)
            return true;
        if (deadline.hasExpired())
            break;
        QThread::msleep(TakePollMs);
    }
    // Withdrawn, so that a receiver waking up late does not act on a frame
    // the viewer has given up on.
    Succeeded(connection, xcb_delete_property_checked(connection, window, copyData));
    return false;
}
