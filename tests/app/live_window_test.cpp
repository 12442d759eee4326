// Following logs and alerts in the real program under Xvfb, driven with real keys: the Follow
// command (bound to keys through the state file) reads what is appended and follows a rotation
// by rename and by copytruncate; the alerts window takes a pattern typed into it, lists the
// appended lines that match, and the notifications reach a listener on a session bus the test
// starts, no more than one every 10 seconds; a click on the notification goes to the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_window.h"
#include "support/session_bus.h"
#include "support/wait.h"

namespace quorvel {
namespace {

class LiveWindowTest : public ProgramWindowTest {
protected:
    // The program with chords for Follow and Alerts, which have none by default.
    void start_bound(const std::vector<std::string>& files, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        keep_state = true;
        fs::create_directories(data_dir() / "Pendrasolve");
        std::ofstream(data_dir() / "Pendrasolve" / "state.txt")
            << "# Quorvel session state\nkey=follow=ctrl+alt+J\nkey=alerts=ctrl+alt+K\n";
        start(files, env);
    }
    static std::string notice_of(const std::string& d) {
        const auto at = d.find("\nnotice ");
        if (at == std::string::npos) return {};
        const auto end = d.find('\n', at + 1);
        return d.substr(at + 8, end - at - 8);
    }
    static std::string first_row(const std::string& d) {
        const auto rows = rows_of(d);
        return rows.empty() ? std::string() : rows[0].text;
    }
    // The text an item carries in the dump ("text {id}\t{text}"), or none.
    static std::optional<std::string> item_text(const std::string& d, const std::string& id) {
        const std::string key = "\ntext " + id + "\t";
        const auto at = d.find(key);
        if (at == std::string::npos) return std::nullopt;
        const auto end = d.find('\n', at + key.size());
        return d.substr(at + key.size(), end - at - key.size());
    }
    // The window places itself over its first frames: the item's place is taken once two dumps
    // a little apart agree on it.
    void click_item(const std::string& d, const std::string& id) {
        auto at = item_at(d, id);
        ASSERT_TRUE(at) << "no item " << id << "\n" << d;
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::ifstream in(dump);
            const auto again = item_at(std::string(std::istreambuf_iterator<char>(in), {}), id);
            if (!again || again == at) break;
            at = again;
        }
        xdo({"mousemove", "--window", window, std::to_string(at->first), std::to_string(at->second)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdo({"click", "1"});
    }
    static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    static void append(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::app) << bytes; }
};

TEST_F(LiveWindowTest, FollowReadsGrowthAndFollowsRotationByRenameAndByCopytruncate) {
    const fs::path log = dir / "app.log";
    write(log, numbered_lines("entry", 5));
    start_bound({log.string()});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "entry 1 of the file"; }, "the log shown");

    xdo({"key", "ctrl+alt+j"});
    append(log, "entry 6\n");
    d = wait_dump([&](const std::string& t) { return field(t, "length") == fs::file_size(log); }, "the appended line", 30);
    EXPECT_EQ(notice_of(d), "") << "a followed log grows without the changed-on-disk notice";
    EXPECT_EQ(field(d, "caret"), fs::file_size(log));

    // Rotation by rename: the log moves aside and a new one starts.
    fs::rename(log, dir / "app.log.1");
    write(log, "fresh 1\n");
    d = wait_dump([](const std::string& t) { return first_row(t) == "fresh 1"; }, "the renamed-away log's successor", 30);
    EXPECT_EQ(notice_of(d), "The log was rotated; following the new file.");
    append(log, "fresh 2\n");
    d = wait_dump([&](const std::string& t) { return field(t, "length") == fs::file_size(log); }, "growth after the rename", 30);
    EXPECT_EQ(field(d, "caret"), fs::file_size(log));

    // Rotation by copytruncate: the lines are copied aside and the same file is cut to nothing.
    fs::copy_file(log, dir / "app.log.2");
    fs::resize_file(log, 0);
    append(log, "cut 1\n");
    d = wait_dump([](const std::string& t) { return first_row(t) == "cut 1"; }, "the truncated log", 30);
    append(log, "cut 2\n");
    d = wait_dump([&](const std::string& t) { return field(t, "length") == fs::file_size(log); }, "growth after the cut", 30);
    EXPECT_EQ(field(d, "caret"), fs::file_size(log));
    const auto rows = rows_of(d);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, "cut 2");
    screenshot("live-follow-copytruncate");

    // Follow off again: growth brings the notice back.
    xdo({"key", "ctrl+alt+j"});
    append(log, "cut 3\n");
    d = wait_dump([](const std::string& t) { return notice_of(t) == "The file grew on disk."; }, "the grew notice", 30);
}

TEST_F(LiveWindowTest, AnAppendedMatchingLineAlertsAndNotificationsComeAtMostEveryTenSeconds) {
    std::string error;
    auto bus = test::SessionBus::start(dir, error);
    ASSERT_TRUE(bus) << error;
    auto listener = test::NotificationListener::start(bus->address(), error);
    ASSERT_TRUE(listener) << error;

    const fs::path log = dir / "app.log";
    write(log, "INFO ok\n");
    start_bound({log.string()}, {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "INFO ok"; }, "the log shown");

    xdo({"key", "ctrl+alt+k"});
    d = wait_dump([](const std::string& t) { return item_at(t, "alerts/follow") && item_at(t, "alerts/pattern"); }, "the alerts window");
    // "Follow it" switches following on; the hint goes and FOLLOW shows.
    click_item(d, "alerts/follow");
    d = wait_dump([](const std::string& t) { return item_at(t, "alerts/following") && !item_at(t, "alerts/follow"); }, "following");

    // An empty pattern is refused in the window.
    click_item(d, "alerts/add");
    d = wait_dump([](const std::string& t) { return item_text(t, "alerts/error").has_value(); }, "the refusal");
    EXPECT_EQ(item_text(d, "alerts/error"), "Type a pattern first.");

    click_item(d, "alerts/pattern");
    xdo({"type", "ERROR"});
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return item_text(t, "alerts/rule/0").has_value(); }, "the rule");
    EXPECT_EQ(item_text(d, "alerts/rule/0"), "\u201cERROR\u201d  Aa");
    EXPECT_FALSE(item_text(d, "alerts/pattern").has_value()) << "the field is emptied by the add";
    EXPECT_EQ(item_text(d, "alerts/matched"), "0 lines matched");

    append(log, "ERROR boom\nINFO fine\n");
    d = wait_dump([](const std::string& t) { return item_text(t, "alerts/hit/0").has_value(); }, "the first hit", 30);
    EXPECT_EQ(item_text(d, "alerts/hit/0"), "ERROR boom");
    EXPECT_EQ(item_text(d, "alerts/matched"), "1 lines matched");
    ASSERT_TRUE(test::wait_until([&] { return listener->received().size() >= 1; })) << "no notification arrived";
    screenshot("live-alerts-window");

    const std::uint64_t second_at = fs::file_size(log);
    append(log, "ERROR second\n");
    d = wait_dump([](const std::string& t) { return item_text(t, "alerts/hit/1").has_value(); }, "the second hit", 30);
    EXPECT_EQ(item_text(d, "alerts/hit/1"), "ERROR second");
    ASSERT_TRUE(test::wait_until([&] { return listener->received().size() >= 2; })) << "no second notification";
    const auto got = listener->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].title, "Pendrasolve: app.log");
    EXPECT_EQ(got[0].body, "ERROR boom");
    EXPECT_EQ(got[1].body, "ERROR second");
    // Measured where they arrive, so the delivery of each adds a little either way.
    EXPECT_GE(got[1].at - got[0].at, std::chrono::milliseconds(9500));

    // A click on the notification moves the caret to the announced line.
    xdo({"key", "ctrl+Home"});
    d = wait_dump([](const std::string& t) { return field(t, "caret") == 0; }, "the caret at the start");
    listener->click(got[1].id);
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == second_at; }, "the caret on the announced line", 30);
}

}  // namespace
}  // namespace quorvel
