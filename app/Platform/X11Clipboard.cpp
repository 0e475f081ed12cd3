/*
 * Reads, writes and watches the X server's CLIPBOARD selection over an Xlib connection with one
 * hidden window. Opening it sets up the atoms and the XFixes reports; from then on a socket
 * notifier runs drain, which counts ownership changes, serves other programs' requests and notices
 * when ownership is lost. While owned_ is set, reads come straight from it; otherwise convert asks
 * the current owner and blocks for a limited time. A write fills owned_ and ownedTargets_ before
 * it claims the selection, so drain has the answers ready.
 */
#include "app/Platform/X11Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qg {

namespace {

// How long the owner of a copy may take to hand it over.
constexpr std::chrono::milliseconds convertLimit{1000};
// Longer content is no copied link; the property is not read beyond it.
constexpr long readLongs = static_cast<long>(ClipboardCleaning::maxLength);  // 4 bytes each

// Xlib's default handler ends the process on a protocol error, such as writing a property on a
// requestor's window that is already gone. The handler is set for the whole process, not per
// connection.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// A copy made in our own windows: Qt answers for it only once we stop waiting, so it is
// not asked for.
bool copiedByQt() {
    // The cast gives null without an application or with a plain QCoreApplication, so the GUI
    // clipboard is not touched in a program without one.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::clipboard()->ownsClipboard();
}

}  // namespace

// Owns the display and the window, so each early return in open releases whatever was made up to
// then.
struct X11Clipboard::Connection {
    Display* display = nullptr;
    ::Window window = 0;
    // Number of the extension's first event, assigned by the server; event types are compared with
    // this plus XFixesSelectionNotify.
    int fixesEvents = 0;
    Atom clipboard = 0, targets = 0, utf8 = 0, text = 0, plainUtf8 = 0, plain = 0, property = 0, incr = 0;

    ~Connection() {
        if (!display) return;
        if (window) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

// The text targets our own content is offered as, in the order a reader asks for them.
const std::vector<std::string_view> textTargets{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING",
                                                "TEXT"};

struct ConvertedProperty {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    std::string bytes;  // format 32 items are longs, as Xlib hands them over
};

std::unique_ptr<X11Clipboard> X11Clipboard::open(const std::string& displayName) {
    XSetErrorHandler(ignoreErrors);  // a reader that went away before its answer is no failure of ours
    auto x = std::make_unique<Connection>();
    x->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!x->display) return nullptr;
    int errorBase = 0;
    if (!XFixesQueryExtension(x->display, &x->fixesEvents, &errorBase)) return nullptr;
    // The order here must match the indices used below: atoms[0] is CLIPBOARD, atoms[7] is INCR.
    char* names[] = {const_cast<char*>("CLIPBOARD"),
                     const_cast<char*>("TARGETS"),
                     const_cast<char*>("UTF8_STRING"),
                     const_cast<char*>("TEXT"),
                     const_cast<char*>("text/plain;charset=utf-8"),
                     const_cast<char*>("text/plain"),
                     const_cast<char*>("QUILLGATE_CLIPBOARD"),
                     const_cast<char*>("INCR")};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(x->display, names, static_cast<int>(std::size(names)), False, atoms);
    x->clipboard = atoms[0], x->targets = atoms[1], x->utf8 = atoms[2], x->text = atoms[3];
    x->plainUtf8 = atoms[4], x->plain = atoms[5], x->property = atoms[6], x->incr = atoms[7];
    // Not mapped, so it stays invisible. It receives the XFixes reports, holds converted content
    // in its property and acts as selection owner after a write.
    x->window = XCreateSimpleWindow(x->display, DefaultRootWindow(x->display), 0, 0, 1, 1, 0, 0, 0);
    // Besides a new owner, this reports an owner whose window or connection went away, since that
    // empties the clipboard too.
    XFixesSelectSelectionInput(x->display, x->window, x->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Once the server has the selection, every later copy is reported.
    XSync(x->display, False);
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(x)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(x_->display), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11Clipboard::drain);
}

// The notifier goes before the connection closes the socket it watches.
X11Clipboard::~X11Clipboard() { notifier_.reset(); }

void X11Clipboard::drain() {
    // XPending also reads what the socket holds, without blocking, so the loop ends once nothing
    // more has arrived.
    while (XPending(x_->display) > 0) {
        XEvent event;
        XNextEvent(x_->display, &event);
        if (event.type == x_->fixesEvents + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            // The loss of our own ownership is told by SelectionClear.
            if (notify.selection == x_->clipboard) countChange();
        } else if (event.type == SelectionClear && event.xselectionclear.window == x_->window) {
            // From here on reads ask the new owner. ownedTargets_ may stay stale, as it is
            // consulted only while owned_ is set.
            owned_.reset();
        } else if (event.type == SelectionRequest) {
            // Someone pastes what we wrote (XWayland, for a Wayland window among them).
            const XSelectionRequestEvent& request = event.xselectionrequest;
            // Starts out as a refusal (property None). Only a branch that stored data sets the
            // property, so an unknown target or lost content still gets an answer and the
            // requestor need not wait for its timeout.
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.display = x_->display;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = None;
            // Older clients may leave the property out; by convention the target's atom then names
            // it.
            const Atom property = request.property == None ? request.target : request.property;
            if (owned_ && request.selection == x_->clipboard) {
                if (request.target == x_->targets) {
                    // TARGETS lists itself as well: with two owned targets, three atoms are sent.
                    // Atom is a long, which is how Xlib expects format 32 items.
                    std::vector<Atom> offered{x_->targets};
                    offered.insert(offered.end(), ownedTargets_.begin(), ownedTargets_.end());
                    XChangeProperty(x_->display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(offered.data()),
                                    static_cast<int>(offered.size()));
                    reply.property = property;
                } else if (const auto at = std::find(ownedTargets_.begin(), ownedTargets_.end(), request.target);
                           at != ownedTargets_.end()) {
                    // ownedTargets_ runs parallel to types(): a match at index 2 is served with
                    // the bytes of types()[2].
                    const std::string bytes = owned_->bytes(owned_->types()[at - ownedTargets_.begin()]).value_or("");
                    // TEXT leaves the encoding to the owner, so the reply names the actual one,
                    // UTF8_STRING.
                    const Atom type = request.target == x_->text ? x_->utf8 : request.target;
                    XChangeProperty(x_->display, request.requestor, property, type, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
                    reply.property = property;
                }
            }
            XSendEvent(x_->display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(x_->display);
        }
    }
}

// Must not run while our window owns the selection: the request would sit in the queue unanswered
// until the limit passed.
std::optional<std::pair<unsigned long, std::string>> X11Clipboard::convert(unsigned long target) {
    Display* display = x_->display;
    // Clears leftovers, such as content too long to be read whole, which the read below does not
    // delete.
    XDeleteProperty(display, x_->window, x_->property);
    XConvertSelection(display, x_->clipboard, target, x_->property, x_->window, CurrentTime);
    XFlush(display);
    // Other events stay queued meanwhile; they are handled once this returns.
    QMetaObject::invokeMethod(this, &X11Clipboard::drain, Qt::QueuedConnection);
    // One deadline for the whole wait: if an unrelated event wakes the poll after 300 ms, 700 ms
    // remain.
    const auto deadline = std::chrono::steady_clock::now() + convertLimit;
    XEvent event;
    for (;;) {
        if (XCheckTypedWindowEvent(display, x_->window, SelectionNotify, &event)) {
            // A late answer to an earlier request for another target is dropped here.
            if (event.xselection.selection == x_->clipboard && event.xselection.target == target) break;
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        // An interrupted poll is no failure; the loop goes round with the time that is left.
        if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return std::nullopt;
    }
    if (event.xselection.property == None) return std::nullopt;  // the owner has no such form
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Deletes the property once it is read to the end; a remainder is reported in after.
    if (XGetWindowProperty(display, x_->window, x_->property, 0, readLongs, True, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success)
        return std::nullopt;
    std::string bytes;
    if (data) {
        // Xlib hands 32-bit items over as longs.
        const std::size_t size = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        bytes.assign(reinterpret_cast<const char*>(data), items * size);
        XFree(data);
    }
    // Content handed over in parts (INCR) or longer than a link is not looked at.
    if (type == x_->incr || after > 0) return std::nullopt;
    return std::make_pair(static_cast<unsigned long>(type), std::move(bytes));
}

std::vector<std::string> X11Clipboard::types() {
    std::vector<std::string> result;
    std::vector<Atom> atoms;
    if (owned_) {
        return owned_->types();
    } else if (copiedByQt()) {
        // An empty list at once, instead of blocking until the limit for an answer Qt cannot give
        // meanwhile.
        return result;
    } else if (auto targets = convert(x_->targets); targets && targets->first == XA_ATOM) {
        const auto* values = reinterpret_cast<const long*>(targets->second.data());
        for (std::size_t i = 0; i < targets->second.size() / sizeof(long); ++i)
            atoms.push_back(static_cast<Atom>(values[i]));
    }
    if (atoms.empty()) return result;
    std::vector<char*> names(atoms.size(), nullptr);
    if (!XGetAtomNames(x_->display, atoms.data(), static_cast<int>(atoms.size()), names.data())) return result;
    for (char* name : names) {
        if (!name) continue;
        // Targets that belong to the selection protocol rather than to the content are left out,
        // but their names are freed all the same.
        if (!isProtocolTarget(name)) result.emplace_back(name);
        XFree(name);
    }
    return result;
}

std::optional<std::string> X11Clipboard::readString() {
    // Our own content is not asked of ourselves: we could not answer while waiting.
    if (owned_) return owned_->text();
    // The second target is tried also after a timeout, so a silent owner can block the caller for
    // about two seconds.
    for (Atom target : {x_->utf8, x_->plainUtf8}) {
        auto converted = convert(target);
        if (converted) return std::move(converted->second);
    }
    return std::nullopt;
}

std::optional<std::string> X11Clipboard::read(const std::string& type) {
    if (owned_) return owned_->bytes(type);
    const Atom target = XInternAtom(x_->display, type.c_str(), False);
    auto converted = convert(target);
    if (!converted) return std::nullopt;
    return std::move(converted->second);
}

int64_t X11Clipboard::write(const std::vector<ClipboardFlavour>& flavours) {
    owned_.emplace(flavours, textTargets);
    const std::vector<std::string>& types = owned_->types();
    std::vector<char*> names;
    // The pointers refer to strings held by owned_, which must stay unchanged until the atoms are
    // interned.
    for (const std::string& type : types) names.push_back(const_cast<char*>(type.c_str()));
    ownedTargets_.assign(types.size(), None);
    if (!types.empty())
        XInternAtoms(x_->display, names.data(), static_cast<int>(names.size()), False, ownedTargets_.data());
    XSetSelectionOwner(x_->display, x_->clipboard, x_->window, CurrentTime);
    // Claiming the selection returns no result, so the server is asked who owns it. If it is not
    // our window, the content is dropped and reads go to the real owner.
    if (XGetSelectionOwner(x_->display, x_->clipboard) != x_->window) owned_.reset();
    // The server reports our ownership like any other: the count after it is the write's.
    const int64_t before = changeCount();
    // Waits until the server has handled the claim, so its report is queued and drain counts it
    // now rather than in a later turn of the event loop.
    XSync(x_->display, False);
    drain();
    return countedWrite(before);
}

}  // namespace qg
