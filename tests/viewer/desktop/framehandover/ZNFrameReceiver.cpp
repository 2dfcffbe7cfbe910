// A stand-in for the outside program that receives stack frames: one mapped
// top-level window carrying the receiver mark. Plain xcb, so that nothing of
// the viewer's own code runs on the receiving side.
//
//   zn_framereceiver [--mark N] [--framed] [--mute]
//
// --mark N   the value of the mark (default 658371)
// --framed   the mark sits on a child of an unmarked top-level window, as a
//            reparenting window manager would leave it
// --mute     never takes a frame (a hung receiver)
//
// Prints "ready <marked window> <top-level window>" once mapped, then
// "frame <announced length> <bytes in hex>" for each frame taken.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr uint32_t CopyDataMark = 0x00658371;

xcb_atom_t Atom(xcb_connection_t *AConnection, const char *AName)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        AConnection, xcb_intern_atom(AConnection, 0, uint16_t(std::strlen(AName)), AName), nullptr);
    if (!reply) {
        std::fprintf(stderr, "cannot intern %s\n", AName);
        std::exit(1);
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_window_t CreateWindow(xcb_connection_t *AConnection, xcb_window_t AParent, const xcb_screen_t *AScreen,
                          uint16_t AWidth, uint16_t AHeight, uint32_t AEventMask)
{
    const xcb_window_t window = xcb_generate_id(AConnection);
    const uint32_t values[] = {AScreen->white_pixel, AEventMask};
    xcb_create_window(AConnection, XCB_COPY_FROM_PARENT, window, AParent, 0, 0, AWidth, AHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, AScreen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    return window;
}

void PrintFrame(uint32_t AAnnounced, const uint8_t *ABytes, int ALength)
{
    std::string hex;
    for (int i = 0; i < ALength; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", ABytes[i]);
        hex += pair;
    }
    std::printf("frame %u %s\n", unsigned(AAnnounced), hex.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t mark = 658371;
    bool framed = false;
    bool mute = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mark") == 0 && i + 1 < argc)
            mark = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--framed") == 0)
            framed = true;
        else if (std::strcmp(argv[i], "--mute") == 0)
            mute = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t *screen = screens.data;

    const xcb_atom_t receiverId = Atom(connection, "ZOVerOzidodDataReciverID");
    const xcb_atom_t copyData = Atom(connection, "ZOVerOzidodCopyData");

    const xcb_window_t topLevel =
        CreateWindow(connection, screen->root, screen, 200, 100, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xcb_window_t marked = topLevel;
    if (framed) {
        marked = CreateWindow(connection, topLevel, screen, 180, 80, XCB_EVENT_MASK_NO_EVENT);
        xcb_map_window(connection, marked);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, marked, receiverId, XCB_ATOM_CARDINAL, 32, 1, &mark);
    xcb_map_window(connection, topLevel);
    xcb_flush(connection);

    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<xcb_map_notify_event_t *>(event)->window == topLevel) {
                std::printf("ready %u %u\n", unsigned(marked), unsigned(topLevel));
                std::fflush(stdout);
            }
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (mute || message->type != copyData || message->format != 32 ||
                message->data.data32[0] != CopyDataMark)
                break;
            // Reading with delete tells the sender that the frame was taken.
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 1, message->window, copyData, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 std::numeric_limits<uint32_t>::max() / 4),
                nullptr);
            // No property: the sender gave up and withdrew it.
            if (reply && reply->type != XCB_ATOM_NONE)
                PrintFrame(message->data.data32[1], static_cast<const uint8_t *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
            std::free(reply);
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    // The X server has gone (or closed the connection): nothing left to receive.
    xcb_disconnect(connection);
    return 0;
}
