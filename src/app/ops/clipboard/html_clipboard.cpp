#include "app/ops/clipboard/html_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

// One owner of the clipboard: its own connection and window, served on a thread of its own so
// that pasting works whatever the interface thread is doing.
class HtmlOwner {
public:
    std::optional<std::string> take(std::string html, std::string text) {
        stop();
        Display* display = XOpenDisplay(nullptr);
        if (!display) return std::string("no X display");
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        Atoms atoms = intern(display);
        XSetSelectionOwner(display, atoms.clipboard, window, CurrentTime);
        if (XGetSelectionOwner(display, atoms.clipboard) != window) {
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
        thread_ = std::thread([display, window, atoms, wake, html = std::move(html), text = std::move(text)] {
            serve(display, window, atoms, wake, html, text);
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        });
        return std::nullopt;
    }

private:
    struct Atoms {
        Atom clipboard, targets, utf8, html, text, plain_utf8, atom_type;
    };

    static Atoms intern(Display* d) {
        return Atoms{XInternAtom(d, "CLIPBOARD", False),
                     XInternAtom(d, "TARGETS", False),
                     XInternAtom(d, "UTF8_STRING", False),
                     XInternAtom(d, "text/html", False),
                     XInternAtom(d, "TEXT", False),
                     XInternAtom(d, "text/plain;charset=utf-8", False),
                     XA_ATOM};
    }

    static void answer(Display* d, const Atoms& a, const XSelectionRequestEvent& req, const std::string& html,
                       const std::string& text) {
        Atom property = req.property == None ? req.target : req.property;
        // Larger answers would need the incremental protocol; the HTML of the largest selection
        // copied this way stays far below the server's request limit.
        const std::size_t limit = std::size_t(XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d)) * 4 - 1024;
        auto put = [&](Atom type, const std::string& bytes) {
            if (bytes.size() > limit) return false;
            XChangeProperty(d, req.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
            return true;
        };
        bool ok = false;
        if (req.target == a.targets) {
            const Atom list[] = {a.targets, a.html, a.utf8, a.plain_utf8, XA_STRING, a.text};
            XChangeProperty(d, req.requestor, property, a.atom_type, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), int(std::size(list)));
            ok = true;
        } else if (req.target == a.html) {
            ok = put(a.html, html);
        } else if (req.target == a.utf8 || req.target == a.plain_utf8 || req.target == a.text) {
            ok = put(a.utf8, text);
        } else if (req.target == XA_STRING) {
            ok = put(XA_STRING, text);
        }
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.display = d;
        notify.requestor = req.requestor;
        notify.selection = req.selection;
        notify.target = req.target;
        notify.property = ok ? property : None;
        notify.time = req.time;
        XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
        XFlush(d);
    }

    // A lost X connection ends Xlib's IO error path in exit(); on this thread that would run the
    // program's exit from a helper thread (and join this thread from itself). The owner thread
    // ends instead: a broken connection has nothing left to serve.
    static void end_owner_thread(Display*, void*) { pthread_exit(nullptr); }

    static void serve(Display* d, Window window, Atoms atoms, int wake, const std::string& html, const std::string& text) {
        XSetIOErrorExitHandler(d, end_owner_thread, nullptr);
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake, POLLIN, 0}};
        while (true) {
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == SelectionClear && event.xselectionclear.window == window) return;
                if (event.type == SelectionRequest) answer(d, atoms, event.xselectionrequest, html, text);
            }
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return;
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    }

    void stop() {
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
            return;
        }
        const std::uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
        close(wake_);
        wake_ = -1;
    }

    std::thread thread_;
    int wake_ = -1;
};

std::mutex owner_mutex;

// Never destroyed: at the program's exit the owner thread may sit in a dead X connection, and
// joining it from an exit handler would hang the exit; the thread ends with the process.
HtmlOwner& owner() {
    static HtmlOwner* instance = new HtmlOwner;
    return *instance;
}

}  // namespace

std::optional<std::string> put_html_on_clipboard(std::string html, std::string text) {
    std::lock_guard lock(owner_mutex);
    return owner().take(std::move(html), std::move(text));
}

}  // namespace quorvel
