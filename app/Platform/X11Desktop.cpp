#include "app/Platform/X11Desktop.hpp"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace qg {

namespace {
// Windows can vanish between a query and the next; such errors are expected, never fatal.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r\n\v\f");
    if (begin == std::string::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(begin, end - begin + 1);
}
}  // namespace

struct X11Desktop::Connection {
    Display* display = nullptr;
    ::Window root = 0;
    Atom activeWindow = 0, wmPid = 0, wmName = 0, utf8 = 0, clientList = 0, clientListStacking = 0, gtkAppID = 0;
    // The state bits of Alt and of the key that stands for Command (see readModifierMapping).
    unsigned altMask = Mod1Mask, commandMask = Mod4Mask;
    bool keyboardFollowed = false;  // the masks are read, and read again when the mapping changes
    int xkbEvent = 0;               // the first event number of XKB, 0 without it
    ~Connection() {
        if (display) XCloseDisplay(display);
    }

    // Reads a property whole; `items` counts elements of the property's format.
    std::vector<unsigned char> property(::Window window, Atom name, Atom type, int* format,
                                        unsigned long* items) const {
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> bytes;
        *items = 0;
        if (XGetWindowProperty(display, window, name, 0, 1 << 16, False, type, &actualType, &actualFormat, &count,
                               &after, &data) == Success &&
            data && actualType != None) {
            size_t unit = actualFormat == 32 ? sizeof(long) : static_cast<size_t>(actualFormat / 8);
            bytes.assign(data, data + count * unit);
            *format = actualFormat;
            *items = count;
        }
        if (data) XFree(data);
        return bytes;
    }

    // Which of Mod1-Mod5 carry Alt and Meta, Super or Hyper in the server's keyboard
    // mapping. Meta counts as Command; where it has no modifier of its own, or shares
    // Alt's, Super and Hyper do. Without such keys the usual Mod1 and Mod4 stay.
    void readModifierMapping() {
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map) return;
        int first = 0, last = 0;
        XDisplayKeycodes(display, &first, &last);
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
        unsigned alt = 0, meta = 0, super = 0;
        for (int modifier = Mod1MapIndex; syms && modifier <= Mod5MapIndex; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                const int code = map->modifiermap[modifier * map->max_keypermod + k];
                if (code < first || code > last) continue;
                for (int level = 0; level < std::min(perCode, 2); ++level) {
                    const KeySym sym = syms[(code - first) * perCode + level];
                    const unsigned bit = 1u << modifier;
                    if (sym == XK_Alt_L || sym == XK_Alt_R) alt |= bit;
                    if (sym == XK_Meta_L || sym == XK_Meta_R) meta |= bit;
                    if (sym == XK_Super_L || sym == XK_Super_R || sym == XK_Hyper_L || sym == XK_Hyper_R) super |= bit;
                }
            }
        }
        if (syms) XFree(syms);
        XFreeModifiermap(map);
        if (meta == alt) meta = 0;
        if (!meta) meta = super & ~alt;
        altMask = alt ? alt : Mod1Mask;
        commandMask = meta ? meta : Mod4Mask;
    }

    // Reads the modifier masks, and asks for the notices that say when to read them again.
    void followKeyboard() {
        // An XKB client gets no core notice of a changed keyboard mapping: its own are asked for.
        int opcode = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &major, &minor)) {
            const unsigned long changes = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
            XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
        } else {
            xkbEvent = 0;
        }
        readModifierMapping();
        keyboardFollowed = true;
    }

    // Whether the event says that the keyboard mapping changed: XKB's notices, which
    // the connection asks for, else the core protocol's.
    bool keyboardChanged(XEvent& event) const {
        if (!keyboardFollowed) return false;
        if (xkbEvent && event.type == xkbEvent) {
            const int kind = reinterpret_cast<const XkbAnyEvent&>(event).xkb_type;
            return kind == XkbMapNotify || kind == XkbNewKeyboardNotify;
        }
        if (event.type != MappingNotify || event.xmapping.request == MappingPointer) return false;
        XRefreshKeyboardMapping(&event.xmapping);
        return true;
    }

    std::vector<unsigned long> cardinals(::Window window, Atom name, Atom type) const {
        int format = 0;
        unsigned long count = 0;
        auto bytes = property(window, name, type, &format, &count);
        std::vector<unsigned long> values;
        if (format != 32) return values;
        const long* longs = reinterpret_cast<const long*>(bytes.data());
        for (unsigned long i = 0; i < count; ++i) values.push_back(static_cast<unsigned long>(longs[i]));
        return values;
    }
};

std::unique_ptr<X11Desktop::Connection> X11Desktop::connectTo(const std::string& displayName, bool keyboard) {
    XSetErrorHandler(ignoreErrors);
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display = display;
    connection->root = DefaultRootWindow(display);
    // One round trip for all of them.
    char* names[] = {const_cast<char*>("_NET_ACTIVE_WINDOW"), const_cast<char*>("_NET_WM_PID"),
                     const_cast<char*>("_NET_WM_NAME"),       const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("_NET_CLIENT_LIST"),   const_cast<char*>("_NET_CLIENT_LIST_STACKING"),
                     const_cast<char*>("_GTK_APPLICATION_ID")};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display, names, static_cast<int>(std::size(names)), False, atoms);
    connection->activeWindow = atoms[0];
    connection->wmPid = atoms[1];
    connection->wmName = atoms[2];
    connection->utf8 = atoms[3];
    connection->clientList = atoms[4];
    connection->clientListStacking = atoms[5];
    connection->gtkAppID = atoms[6];
    if (keyboard) connection->followKeyboard();
    return connection;
}

std::unique_ptr<X11Desktop> X11Desktop::open(const std::string& displayName) {
    auto connection = connectTo(displayName);
    if (!connection) return nullptr;
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(connection)));
}

X11Desktop::Opening::Opening(std::string displayName)
    : connection_(std::async(std::launch::async, [name = std::move(displayName)] { return connectTo(name, true); })) {}

X11Desktop::Opening::Opening(Opening&&) noexcept = default;
X11Desktop::Opening& X11Desktop::Opening::operator=(Opening&&) noexcept = default;
// An opening never taken still waits for its thread, and the connection then closes.
X11Desktop::Opening::~Opening() = default;

std::unique_ptr<X11Desktop> X11Desktop::Opening::take() {
    if (!connection_.valid()) return nullptr;
    auto connection = connection_.get();
    if (!connection) return nullptr;
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(connection)));
}

X11Desktop::X11Desktop(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

X11Desktop::~X11Desktop() = default;

std::optional<X11Desktop::Window> X11Desktop::activeWindow() const {
    if (std::exchange(synced_, false)) return active_;
    return readActiveWindow();
}

std::optional<X11Desktop::Window> X11Desktop::readActiveWindow() const {
    auto values = x_->cardinals(x_->root, x_->activeWindow, XA_WINDOW);
    if (values.empty() || values[0] == 0) return std::nullopt;
    return values[0];
}

std::optional<pid_t> X11Desktop::windowPid(Window window) const {
    auto values = x_->cardinals(window, x_->wmPid, XA_CARDINAL);
    if (values.empty() || values[0] == 0) return std::nullopt;
    return static_cast<pid_t>(values[0]);
}

std::optional<std::string> X11Desktop::windowTitle(Window window) const {
    int format = 0;
    unsigned long count = 0;
    auto bytes = x_->property(window, x_->wmName, x_->utf8, &format, &count);
    if (format == 8 && !bytes.empty()) return std::string(bytes.begin(), bytes.end());
    bytes = x_->property(window, XA_WM_NAME, AnyPropertyType, &format, &count);
    if (format == 8 && !bytes.empty()) return std::string(bytes.begin(), bytes.end());
    return std::nullopt;
}

WindowClass X11Desktop::windowClass(Window window) const {
    WindowClass result;
    int format = 0;
    unsigned long count = 0;
    auto bytes = x_->property(window, x_->gtkAppID, x_->utf8, &format, &count);
    if (format == 8) result.applicationID.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0'));
    // WM_CLASS: the instance and the class, each ended by a NUL.
    bytes = x_->property(window, XA_WM_CLASS, XA_STRING, &format, &count);
    if (format == 8) {
        auto end = std::find(bytes.begin(), bytes.end(), '\0');
        result.instance.assign(bytes.begin(), end);
        if (end != bytes.end()) result.className.assign(end + 1, std::find(end + 1, bytes.end(), '\0'));
    }
    return result;
}

std::vector<X11Desktop::Window> X11Desktop::clients() const {
    auto stacking = x_->cardinals(x_->root, x_->clientListStacking, XA_WINDOW);
    if (!stacking.empty()) return stacking;
    return x_->cardinals(x_->root, x_->clientList, XA_WINDOW);
}

std::optional<pid_t> X11Desktop::activePid() const {
    const bool synced = synced_;
    auto window = activeWindow();
    if (!window) return std::nullopt;
    // A window's process is set once by its program: read once for each activation.
    if (synced && activePid_) return activePid_;
    auto pid = windowPid(*window);
    if (synced) activePid_ = pid;
    return pid;
}

std::optional<std::string> X11Desktop::frontTitle(pid_t pid) const {
    if (pid <= 0) return std::nullopt;
    auto titleOf = [&](Window window) -> std::optional<std::string> {
        if (windowPid(window) != pid) return std::nullopt;
        auto title = windowTitle(window);
        if (!title) return std::nullopt;
        auto text = trimmed(*title);
        if (text.empty()) return std::nullopt;
        return text;
    };
    if (auto active = activeWindow())
        if (auto title = titleOf(*active)) return title;
    auto windows = clients();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (auto title = titleOf(*it)) return title;
    return std::nullopt;
}

WindowClass X11Desktop::frontClass(pid_t pid) const {
    if (pid <= 0) return {};
    if (auto active = activeWindow(); active && windowPid(*active) == pid) {
        auto found = windowClass(*active);
        if (!found.empty()) return found;
    }
    auto windows = clients();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (windowPid(*it) == pid)
            if (auto found = windowClass(*it); !found.empty()) return found;
    return {};
}

std::vector<std::string> X11Desktop::windowTitles(pid_t pid) const {
    std::vector<std::string> titles;
    if (pid <= 0) return titles;
    for (Window window : x_->cardinals(x_->root, x_->clientList, XA_WINDOW)) {
        if (windowPid(window) != pid) continue;
        auto title = windowTitle(window);
        if (!title) continue;
        auto text = trimmed(*title);
        if (!text.empty()) titles.push_back(std::move(text));
    }
    return titles;
}

ModifierKeys X11Desktop::modifierKeys() {
    if (!x_->keyboardFollowed) x_->followKeyboard();
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned state = 0;
    // The state holds on any screen: false only says the pointer is on another one.
    XQueryPointer(x_->display, x_->root, &root, &child, &rootX, &rootY, &x, &y, &state);
    if (following_) {
        // The changes sent before the answer were read in with it.
        if (XQLength(x_->display) > 0) drain();
        synced_ = true;
    }
    ModifierKeys keys;
    if (state & ShiftMask) keys = keys | ModifierKeys::shift();
    if (state & ControlMask) keys = keys | ModifierKeys::control();
    if (state & x_->altMask) keys = keys | ModifierKeys::option();
    if (state & x_->commandMask) keys = keys | ModifierKeys::command();
    return keys;
}

bool X11Desktop::activate(pid_t pid) const {
    if (pid <= 0) return false;
    auto windows = clients();
    auto top = std::find_if(windows.rbegin(), windows.rend(), [&](Window w) { return windowPid(w) == pid; });
    if (top == windows.rend()) return false;
    activateWindow(*top);
    return true;
}

void X11Desktop::activateWindow(Window window) const {
    // The EWMH request of a pager: source indication 2.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x_->activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_->display, x_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x_->display);
}

void X11Desktop::watchActivations() {
    if (selected_ & PropertyChangeMask) return;
    lastActive_ = readActiveWindow();
    selected_ |= PropertyChangeMask;
    listen();
    // Read again now that every later change is reported.
    active_ = readActiveWindow();
    following_ = true;
}

void X11Desktop::watchActivationRequests() {
    if (selected_ & SubstructureNotifyMask) return;
    // A client message to the root window reaches every client that selected either
    // mask of the message there: the window manager takes the redirection, others see it.
    selected_ |= SubstructureNotifyMask;
    listen();
}

std::vector<X11Desktop::Window> X11Desktop::takeRequests() {
    drain();
    return std::exchange(requests_, {});
}

void X11Desktop::listen() {
    XSelectInput(x_->display, x_->root, selected_);
    // Once the server has the selection, every later event is reported: a flush alone
    // lets another client's change overtake it.
    XSync(x_->display, False);
    if (!notifier_) {
        notifier_ = new QSocketNotifier(ConnectionNumber(x_->display), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
        // A round trip of any query here reads the events that came before its reply into
        // Xlib's queue, where the notifier cannot see them: they are taken before the
        // thread next waits.
        if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                synced_ = false;  // changes may come while the thread waits
                if (XQLength(x_->display) > 0) drain();
            });
    }
    drain();  // what the round trip moved into Xlib's queue
}

void X11Desktop::drain() {
    // The round trips below can move further events into Xlib's queue, where the
    // socket notifier would not see them: keep going until the queue is empty.
    while (true) {
        bool changed = false, remapped = false;
        while (XPending(x_->display) > 0) {
            XEvent event;
            XNextEvent(x_->display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == x_->activeWindow) changed = true;
            remapped = x_->keyboardChanged(event) || remapped;
            if (event.type == ClientMessage && event.xclient.message_type == x_->activeWindow &&
                (selected_ & SubstructureNotifyMask)) {
                // The last ones only: requests nobody asks about do not pile up.
                if (requests_.size() >= 64) requests_.erase(requests_.begin());
                requests_.push_back(event.xclient.window);
            }
        }
        if (remapped) x_->readModifierMapping();  // once for a burst of notices
        if (!changed || !(selected_ & PropertyChangeMask)) return;
        auto active = readActiveWindow();
        active_ = active;
        activePid_.reset();
        if (!active || active == lastActive_) continue;
        lastActive_ = active;
        const auto pid = windowPid(*active);
        activePid_ = pid;
        if (pid) Q_EMIT activated(*pid);
    }
}

}  // namespace qg
