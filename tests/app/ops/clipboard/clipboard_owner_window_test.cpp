// Our own clipboard owner, seen from a pasting program on a display of its own: a text longer than
// one request of the X server goes out in pieces, and a paster that gives up half-way and asks
// again on the same window and property gets the whole new answer from its start, not the rest of
// the abandoned one; a paster whose window is destroyed mid-way leaves the owner serving the next.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/ops/clipboard/clipboard_owner.h"
#include "support/wait.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvel {
namespace {

// A pasting program: a connection and a window of its own, reading the clipboard as ICCCM says.
class Paster {
public:
    Paster() : d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        incr_ = XInternAtom(d_, "INCR", False);
    }
    ~Paster() {
        if (d_) XCloseDisplay(d_);
    }
    Paster(const Paster&) = delete;
    Paster& operator=(const Paster&) = delete;
    bool connected() const { return d_ != nullptr; }
    Display* display() const { return d_; }
    Window window() const { return window_; }

    // Asks for the clipboard's text into `property`; answers whether the owner wrote an answer
    // there, and its type in `type`.
    bool ask(Atom property, Atom& type) {
        XConvertSelection(d_, clipboard_, utf8_, property, window_, CurrentTime);
        XFlush(d_);
        const std::optional<XEvent> told = next_event([&](const XEvent& e) { return e.type == SelectionNotify; });
        if (!told || told->xselection.property != property) return false;
        (void)read(property, False, &type);
        return true;
    }
    // An INCR answer was announced on `property`: deleting it asks for the first piece.
    void start_reading(Atom property) {
        XDeleteProperty(d_, window_, property);
        XFlush(d_);
    }
    // The next piece written on `property`; deleting it (`take`) asks for the one after. None when
    // no piece comes.
    std::optional<std::string> next_piece(Atom property, bool take) {
        const std::optional<XEvent> written = next_event([&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        });
        if (!written) return std::nullopt;
        return read(property, take ? True : False, nullptr);
    }
    // Every piece to the empty one that ends the answer.
    std::optional<std::string> rest(Atom property) {
        std::string all;
        while (true) {
            const std::optional<std::string> piece = next_piece(property, true);
            if (!piece) return std::nullopt;
            if (piece->empty()) return all;
            all += *piece;
        }
    }
    Atom incr() const { return incr_; }
    Atom atom(const char* name) { return XInternAtom(d_, name, False); }

private:
    std::string read(Atom property, Bool remove, Atom* type_out) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(d_, window_, property, 0, 1L << 24, remove, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            out.assign(reinterpret_cast<const char*>(data), items * std::size_t(format / 8));
        }
        if (data) XFree(data);
        if (type_out) *type_out = type;
        XFlush(d_);
        return out;
    }
    // The first event that `wanted` takes, within a generous bound; the others are passed over.
    std::optional<XEvent> next_event(const std::function<bool(const XEvent&)>& wanted) {
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(d_) > 0) {
                XEvent e;
                XNextEvent(d_, &e);
                if (wanted(e)) return e;
            }
            pollfd fd{ConnectionNumber(d_), POLLIN, 0};
            (void)poll(&fd, 1, 100);
        }
        return std::nullopt;
    }

    Display* d_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, incr_ = 0;
};

class ClipboardOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!paster.connected()) GTEST_SKIP() << "no X display";
        for (int i = 0; text.size() < 20'000'000; ++i) text += "line " + std::to_string(i) + " of the long copy\n";
        Display* d = paster.display();
        const long units = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
        ASSERT_GT(text.size(), std::size_t(units) * 4) << "the text must be too long for one request";
        ASSERT_EQ(put_text_on_clipboard(text), std::nullopt);
    }
    void TearDown() override { release_clipboard(); }

    Paster paster;
    std::string text;
};

TEST_F(ClipboardOwnerTest, APasterThatAsksAgainOnTheSamePropertyGetsTheWholeNewAnswer) {
    const Atom property = paster.atom("QUORVEL_TEST_PASTE");
    Atom type = 0;
    ASSERT_TRUE(paster.ask(property, type));
    ASSERT_EQ(type, paster.incr()) << "the text goes out in pieces";
    paster.start_reading(property);
    const std::optional<std::string> first = paster.next_piece(property, false);
    ASSERT_TRUE(first && !first->empty());
    EXPECT_TRUE(text.starts_with(*first));

    // Given up after the first piece, asked again into the same property.
    ASSERT_TRUE(paster.ask(property, type));
    ASSERT_EQ(type, paster.incr());
    paster.start_reading(property);
    const std::optional<std::string> pasted = paster.rest(property);
    ASSERT_TRUE(pasted.has_value()) << "the answer stopped";
    EXPECT_EQ(pasted->size(), text.size());
    EXPECT_TRUE(*pasted == text) << "the second answer is not the text";
}

TEST_F(ClipboardOwnerTest, APasterWhoseWindowIsDestroyedMidWayLeavesTheOwnerServingTheNext) {
    {
        Paster leaving;
        ASSERT_TRUE(leaving.connected());
        const Atom property = leaving.atom("QUORVEL_TEST_PASTE");
        Atom type = 0;
        ASSERT_TRUE(leaving.ask(property, type));
        ASSERT_EQ(type, leaving.incr());
        leaving.start_reading(property);
        ASSERT_TRUE(leaving.next_piece(property, false).has_value());
        // The piece is taken and the window destroyed at once: the owner's next write finds no
        // window.
        XDeleteProperty(leaving.display(), leaving.window(), property);
        XDestroyWindow(leaving.display(), leaving.window());
        XSync(leaving.display(), False);
    }
    const Atom property = paster.atom("QUORVEL_TEST_PASTE");
    Atom type = 0;
    ASSERT_TRUE(paster.ask(property, type));
    ASSERT_EQ(type, paster.incr());
    paster.start_reading(property);
    const std::optional<std::string> pasted = paster.rest(property);
    ASSERT_TRUE(pasted.has_value());
    EXPECT_TRUE(*pasted == text);
}

}  // namespace
}  // namespace quorvel
