#include "app/ops/clipboard/clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/ops/clipboard/incr_transfers.h"

namespace quorvel {

namespace {

struct Atoms {
    Atom clipboard, targets, utf8, html, text, plain_utf8, incr, atom_type;
};

Atoms intern(Display* d) {
    return Atoms{XInternAtom(d, "CLIPBOARD", False),
                 XInternAtom(d, "TARGETS", False),
                 XInternAtom(d, "UTF8_STRING", False),
                 XInternAtom(d, "text/html", False),
                 XInternAtom(d, "TEXT", False),
                 XInternAtom(d, "text/plain;charset=utf-8", False),
                 XInternAtom(d, "INCR", False),
                 XA_ATOM};
}

using SharedText = std::shared_ptr<const std::string>;

// The connection that owns the clipboard now. A paster that goes away in the middle of an answer
// leaves a request on a window that no longer exists; that error is the owner's to ignore, where
// Xlib's default answer to it would end the program. Errors of every other connection (the
// toolkit's) go where they went before.
std::atomic<Display*> serving_display{nullptr};
XErrorHandler earlier_error_handler = nullptr;
// The windows that the owner's thread found gone when it wrote to them (Xlib calls the handler on
// the thread that reads the error, in the middle of any call): the serving loop drops their
// transfers once the call is over.
thread_local std::vector<Window>* gone_windows = nullptr;

int owner_error(Display* d, XErrorEvent* e) {
    if (d == serving_display.load()) {
        if (e->error_code == BadWindow && gone_windows) gone_windows->push_back(Window(e->resourceid));
        return 0;
    }
    return earlier_error_handler ? earlier_error_handler(d, e) : 0;
}

// Serves the clipboard's contents on the owner's thread until another client takes the
// clipboard, the owner is stopped or the connection breaks. An answer longer than one request
// holds goes out in pieces: the paster is told its size (an INCR property), deletes the property
// to ask for each next piece, and an empty piece ends the answer. The answers in flight are kept
// within bounds whatever the pasters do (see IncrTransfers); a paster's window being destroyed
// ends its answers.
class Server {
public:
    Server(Display* d, Window window, int wake, SharedText html, SharedText text)
        : d_(d), window_(window), wake_(wake), atoms_(intern(d)), html_(std::move(html)), text_(std::move(text)) {
        const long units = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
        limit_ = std::size_t(units) * 4 - 1024;
        piece_ = std::min<std::size_t>(limit_, 1'048'576);
    }

    void run() {
        XSetIOErrorExitHandler(d_, end_owner_thread, nullptr);
        gone_windows = &gone_;
        serve();
        gone_windows = nullptr;
    }

private:
    void serve() {
        pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (true) {
            while (XPending(d_) > 0) {
                XEvent event;
                XNextEvent(d_, &event);
                if (event.type == SelectionClear && event.xselectionclear.window == window_) return;
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
                if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) next_piece(event.xproperty);
                if (event.type == DestroyNotify) window_gone(event.xdestroywindow.window);
                drop_gone_windows();
            }
            drop_gone_windows();
            transfers_.drop_stalled(IncrTransfers::Clock::now());
            release_windows();
            // Sends what the lines above asked and looks once more: any Xlib call that flushes
            // also reads what has arrived into its queue, where poll() no longer sees it.
            if (XPending(d_) > 0) continue;
            if (poll(fds, 2, poll_timeout()) < 0) continue;
            if (fds[1].revents & POLLIN) return;
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    }

    void drop_gone_windows() {
        // Taken out first: dropping makes no X call, but the list is the error handler's.
        std::vector<Window> gone;
        gone.swap(gone_);
        for (const Window w : gone) window_gone(w);
    }

    // Until the next transfer would stall (rounded up), or no end while none is in flight.
    int poll_timeout() const {
        const auto stall = transfers_.next_stall();
        if (!stall) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*stall - IncrTransfers::Clock::now());
        return int(std::clamp<long long>(left.count(), 0, INT_MAX));
    }

    void window_gone(Window w) {
        transfers_.drop_window(w);
        watched_.erase(w);
    }

    // The windows watched for pieces that no transfer goes to any more are left alone again.
    void release_windows() {
        for (auto w = watched_.begin(); w != watched_.end();) {
            if (transfers_.serves(*w)) {
                ++w;
                continue;
            }
            XSelectInput(d_, *w, NoEventMask);
            w = watched_.erase(w);
        }
    }

    // A lost X connection ends Xlib's IO error path in exit(); on this thread that would run the
    // program's exit from a helper thread (and join this thread from itself). The owner thread
    // ends instead: a broken connection has nothing left to serve.
    static void end_owner_thread(Display*, void*) { pthread_exit(nullptr); }

    void write(Window to, Atom property, Atom type, const char* bytes, std::size_t n) {
        XChangeProperty(d_, to, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes), int(n));
    }

    bool put(const XSelectionRequestEvent& req, Atom property, Atom type, const SharedText& bytes) {
        if (!bytes) return false;
        if (bytes->size() <= limit_) {
            write(req.requestor, property, type, bytes->data(), bytes->size());
            return true;
        }
        // Told the size, the paster deletes the property to ask for the first piece. Its window's
        // destruction ends the transfer.
        XSelectInput(d_, req.requestor, PropertyChangeMask | StructureNotifyMask);
        watched_.insert(req.requestor);
        const long size = long(std::min<std::size_t>(bytes->size(), std::size_t(LONG_MAX)));
        XChangeProperty(d_, req.requestor, property, atoms_.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers_.start(IncrTransfer{req.requestor, property, type, bytes}, IncrTransfers::Clock::now());
        return true;
    }

    void answer(const XSelectionRequestEvent& req) {
        const Atom property = req.property == None ? req.target : req.property;
        // A new request on the property takes it over: the pieces of an earlier answer still
        // going out there would land in the new one.
        transfers_.drop(req.requestor, property);
        bool ok = false;
        if (req.target == atoms_.targets) {
            std::vector<Atom> list = {atoms_.targets, atoms_.utf8, atoms_.plain_utf8, XA_STRING, atoms_.text};
            if (html_) list.insert(list.begin() + 1, atoms_.html);
            XChangeProperty(d_, req.requestor, property, atoms_.atom_type, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            ok = true;
        } else if (req.target == atoms_.html) {
            ok = put(req, property, atoms_.html, html_);
        } else if (req.target == atoms_.utf8 || req.target == atoms_.plain_utf8 || req.target == atoms_.text) {
            ok = put(req, property, atoms_.utf8, text_);
        } else if (req.target == XA_STRING) {
            ok = put(req, property, XA_STRING, text_);
        }
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.display = d_;
        notify.requestor = req.requestor;
        notify.selection = req.selection;
        notify.target = req.target;
        notify.property = ok ? property : None;
        notify.time = req.time;
        XSendEvent(d_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
        XFlush(d_);
    }

    // The paster took a piece (or the size): the next one, or the empty piece after the last.
    void next_piece(const XPropertyEvent& event) {
        const std::optional<IncrPiece> piece =
            transfers_.next_piece(event.window, event.atom, piece_, IncrTransfers::Clock::now());
        if (!piece) return;
        write(event.window, event.atom, piece->type, piece->bytes->data() + piece->from, piece->size);
        XFlush(d_);
    }

    Display* d_;
    Window window_;
    int wake_;
    Atoms atoms_;
    SharedText html_;
    SharedText text_;
    std::size_t limit_ = 0;  // the longest property written in one request
    std::size_t piece_ = 0;
    IncrTransfers transfers_;
    std::set<Window> watched_;  // the pasters' windows selected for property and destroy events
    std::vector<Window> gone_;  // windows found gone by a failed request (see gone_windows)
};

// One owner of the clipboard: its own connection and window, served on a thread of its own so
// that pasting works whatever the interface thread is doing.
class Owner {
public:
    std::optional<std::string> take(SharedText html, SharedText text) {
        stop();
        static const bool handler_installed = [] {
            earlier_error_handler = XSetErrorHandler(owner_error);
            return true;
        }();
        (void)handler_installed;
        Display* display = XOpenDisplay(nullptr);
        // A display that is named but takes no connection (every client slot of its server taken,
        // the server gone) is told apart from none at all.
        if (!display) return std::string(*XDisplayName(nullptr) ? "the X server took no further connection" : "no X display");
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window, CurrentTime);
        if (XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) != window) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
            return std::string("the X server did not hand over the clipboard");
        }
        XFlush(display);
        const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
            return std::string("could not start the clipboard owner");
        }
        wake_ = wake;
        owning_ = std::make_shared<std::atomic<bool>>(true);
        text_ = text;
        serving_display.store(display);
        thread_ = std::thread([display, window, wake, html = std::move(html), text = std::move(text), owning = owning_] {
            Server(display, window, wake, html, text).run();
            owning->store(false);
            serving_display.store(nullptr);
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        });
        return std::nullopt;
    }

    SharedText owned_text() const { return owning_ && owning_->load() ? text_ : nullptr; }

    void stop() {
        if (owning_) owning_->store(false);
        text_.reset();
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
            return;
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
        close(wake_);
        wake_ = -1;
    }

private:
    std::thread thread_;
    int wake_ = -1;
    std::shared_ptr<std::atomic<bool>> owning_;
    SharedText text_;
};

std::mutex owner_mutex;

// Never destroyed: at the program's exit the owner thread may sit in a dead X connection, and
// joining it from an exit handler would hang the exit; the thread ends with the process.
Owner& owner() {
    static Owner* instance = new Owner;
    return *instance;
}

}  // namespace

std::optional<std::string> put_html_on_clipboard(std::string html, std::string text) {
    std::lock_guard lock(owner_mutex);
    return owner().take(std::make_shared<const std::string>(std::move(html)),
                        std::make_shared<const std::string>(std::move(text)));
}

std::optional<std::string> put_text_on_clipboard(std::string text) {
    std::lock_guard lock(owner_mutex);
    return owner().take(nullptr, std::make_shared<const std::string>(std::move(text)));
}

std::shared_ptr<const std::string> owned_clipboard_text() {
    std::lock_guard lock(owner_mutex);
    return owner().owned_text();
}

void release_clipboard() {
    std::lock_guard lock(owner_mutex);
    owner().stop();
}

}  // namespace quorvel
