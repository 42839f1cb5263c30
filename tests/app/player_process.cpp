/*
 * Starts the real player binary as a child process under unshare, with its own HOME and network
 * namespace, and inspects its top-level windows through Xlib. XDisplay installs an error handler
 * that ignores X errors before opening the display, so windows that vanish mid-query do not end
 * the test. FindPlayerWindow polls the root window's children until one matches by title,
 * visibility and _NET_WM_PID, then fills in its place and size through Geometry. RequestClose and
 * Move flush their requests so the server acts on them at once. The header keeps the connection as
 * an opaque pointer that Dpy casts back.
 */
#include "app/player_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace QELTest {
namespace {

Display* Dpy(void* d) {
    return static_cast<Display*>(d);
}

// Windows of other tests on the same display come and go while this one looks at them; an error
// about a window that vanished is expected, and Xlib's default handler would end the process.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

bool ReadCardinal(Display* d, Window w, const char* name, unsigned long& value) {
    // With only_if_exists set, an atom nobody has interned yet comes back as None; no window can
    // carry it, so the read fails without a server round trip for the property.
    Atom atom = XInternAtom(d, name, True);
    if (atom == None) return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Asks for one 32-bit unit of type CARDINAL; Xlib hands format-32 data back as an array of C
    // longs, which is why the value is read as unsigned long below.
    if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
        Success)
        return false;
    // Rejects an absent property (count 0) or one stored in another format, leaving value
    // untouched.
    bool ok = data && count == 1 && format == 32;
    if (ok) value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return ok;
}

// A network namespace of its own (loopback only, down): without a program the player announces
// itself to the IDE, and those datagrams must never leave the test. unshare execs the player in
// place, so the child's id is the player's.
std::vector<std::string> UnsharedPlayerWords() {
    std::vector<std::string> words = {"unshare", "--net", "--", QEL_PLAYER_BINARY};
    // Without root a network namespace needs a user namespace that maps the caller to root;
    // inserting after "unshare" gives unshare --user --map-root-user --net -- player.
    if (geteuid() != 0) words.insert(words.begin() + 1, {"--user", "--map-root-user"});
    return words;
}

} // namespace

std::string PlayerWriteFolder(const std::string& home) {
    return home + "/data/QELApps/qelplayer/";
}

PlayerProcess::PlayerProcess(const std::string& home, const std::string& display)
    : ChildProcess(UnsharedPlayerWords(), OwnHomeEnvironment(home, display), home + "/player-stderr.txt") {}

XDisplay::XDisplay() {
    // The handler is process-wide and set before opening, so it covers every request made through
    // this connection.
    XSetErrorHandler(&IgnoreXError);
    display_ = XOpenDisplay(nullptr);
}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(Dpy(display_));
}

int XDisplay::ScreenWidth() const {
    return DisplayWidth(Dpy(display_), DefaultScreen(Dpy(display_)));
}
int XDisplay::ScreenHeight() const {
    return DisplayHeight(Dpy(display_), DefaultScreen(Dpy(display_)));
}

std::string XDisplay::Title(unsigned long id) {
    char* name = nullptr;
    std::string title;
    // XFetchName returns zero when the window has no name; the title then stays empty.
    if (XFetchName(Dpy(display_), id, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

bool XDisplay::FindPlayerWindow(pid_t pid, int timeoutMs, XWindowInfo& info) {
    Display* d = Dpy(display_);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        // Only direct children of the root are scanned, which are the top-level windows when no
        // window manager reparents them.
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                unsigned long owner = 0;
                char* name = nullptr;
                // "QEL" at creation; the IDE-connected player then calls itself "Orvalis Player".
                bool named = XFetchName(d, children[i], &name) && name &&
                             (std::strcmp(name, "QEL") == 0 || std::strcmp(name, "Orvalis Player") == 0);
                if (name) XFree(name);
                XWindowAttributes attributes;
                bool viewable =
                    XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable;
                if (named && viewable && ReadCardinal(d, children[i], "_NET_WM_PID", owner) &&
                    owner == static_cast<unsigned long>(pid)) {
                    info.id = children[i];
                    // The child list is freed before returning, since Geometry is the last use of
                    // the match.
                    XFree(children);
                    return Geometry(info.id, info);
                }
            }
            if (children) XFree(children);
        }
        // Polls every 20 ms; the do-while scans at least once even with a zero timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool XDisplay::Geometry(unsigned long id, XWindowInfo& info) {
    Display* d = Dpy(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, id, &attributes)) return false;
    Window child;
    int x = 0, y = 0;
    // Translating the origin (0,0) to root coordinates gives the window's place on the screen
    // regardless of its parent.
    XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    info.id = id;
    info.x = x;
    info.y = y;
    info.width = attributes.width;
    info.height = attributes.height;
    info.overrideRedirect = attributes.override_redirect;
    return true;
}

void XDisplay::RequestClose(unsigned long id) {
    Display* d = Dpy(display_);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The standard delete message: l[0] is WM_DELETE_WINDOW and l[1] the timestamp.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, XSendEvent delivers the message to the client that created the
    // window.
    XSendEvent(d, id, False, NoEventMask, &event);
    XFlush(d);
}

void XDisplay::Move(unsigned long id, int x, int y) {
    XMoveWindow(Dpy(display_), id, x, y);
    XFlush(Dpy(display_));
}

} // namespace QELTest
