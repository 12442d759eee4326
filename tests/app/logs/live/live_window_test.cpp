// Following logs and alerts in the real program under Xvfb, driven with real keys: the Follow
// command (bound to keys through the state file) reads what is appended (and shows it at the end
// of a large log) and follows a rotation by rename and by copytruncate; the alerts window takes a pattern typed into it, lists the
// appended lines that match, and the notifications reach a listener on a session bus the test
// starts, no more than one every 10 seconds; a click on the notification goes to the line.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_window.h"
#include "support/session_bus.h"
#include "support/ssh_server.h"
#include "support/web_servers.h"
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

// A followed log takes no edits: Enter, typing, Backspace, Delete and a paste leave the text and
// the following alone, the status says why, and with Follow off again the keys edit.
TEST_F(LiveWindowTest, AFollowedLogTakesNoEditsAndSaysWhy) {
    const fs::path log = dir / "app.log";
    write(log, numbered_lines("entry", 5));
    const std::uint64_t size = fs::file_size(log);
    start_bound({log.string()});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "entry 1 of the file"; }, "the log shown");
    xdo({"key", "ctrl+alt+j"});
    d = wait_dump([](const std::string& t) { return item_at(t, "status/follow").has_value(); }, "following", 30);

    xdo({"key", "Down", "Right", "Return", "BackSpace", "Delete", "ctrl+v", "type", "QQ"});
    d = wait_dump([](const std::string& t) { return t.find("\nstatus This tab follows its file and takes no edits.") != std::string::npos; },
                  "the refusal said", 30);
    EXPECT_EQ(field(d, "modified"), 0u) << d;
    EXPECT_EQ(field(d, "length"), size);
    append(log, "entry 6\n");
    d = wait_dump([&](const std::string& t) { return field(t, "length") == fs::file_size(log); }, "the appended line", 30);
    EXPECT_EQ(notice_of(d), "") << "still following, without the reload banner";
    EXPECT_EQ(field(d, "modified"), 0u);

    xdo({"key", "ctrl+alt+j"});
    d = wait_dump([](const std::string& t) { return !item_at(t, "status/follow"); }, "follow off", 30);
    xdo({"type", "Z"});
    d = wait_dump([](const std::string& t) { return field(t, "modified") == 1; }, "the edit once follow is off", 30);
    EXPECT_EQ(field(d, "length"), fs::file_size(log) + 1);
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
    click_item("alerts/follow");
    d = wait_dump([](const std::string& t) { return item_at(t, "alerts/following") && !item_at(t, "alerts/follow"); }, "following");

    // An empty pattern is refused in the window.
    click_item("alerts/add");
    d = wait_dump([](const std::string& t) { return item_text(t, "alerts/error").has_value(); }, "the refusal");
    EXPECT_EQ(item_text(d, "alerts/error"), "Type a pattern first.");

    click_item("alerts/pattern");
    d = wait_dump([](const std::string& t) { return item_at(t, "alerts/pattern-active").has_value(); }, "the field active");
    xdo({"type", "ERROR"});
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return item_text(t, "alerts/rule/0").has_value(); }, "the rule");
    EXPECT_EQ(item_text(d, "alerts/rule/0"), "\u201cERROR\u201d  Aa");
    EXPECT_FALSE(item_text(d, "alerts/pattern").has_value()) << "the field is emptied by the add";
    EXPECT_EQ(item_text(d, "alerts/matched"), "0 lines matched");
    d = wait_dump([](const std::string& t) { return item_text(t, "status/alerts").has_value(); }, "the bell in the status bar");
    EXPECT_EQ(item_text(d, "status/alerts"), "\U0001F514 0");

    append(log, "ERROR boom\nINFO fine\n");
    d = wait_dump([](const std::string& t) { return item_text(t, "alerts/hit/0").has_value(); }, "the first hit", 30);
    EXPECT_EQ(item_text(d, "alerts/hit/0"), "ERROR boom");
    EXPECT_EQ(item_text(d, "alerts/matched"), "1 lines matched");
    d = wait_dump([](const std::string& t) { return item_text(t, "status/alerts") == "\U0001F514 1"; }, "the hit counted in the status bar");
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
    // The listener notes the first before it answers, and the program counts the 10 seconds
    // from the answer: however slow the bus, the second arrives 10 seconds or more later.
    EXPECT_GE(got[1].at - got[0].at, std::chrono::seconds(10));

    // A click on the notification moves the caret to the announced line. The alert scan can see
    // the new line before the followed tab shows it, and the tab then follows to its end: the key
    // goes once the line is shown, so that nothing moves the caret after it.
    wait_dump([](const std::string& t) {
        for (const auto& row : rows_of(t)) {
            if (row.text == "ERROR second") return true;
        }
        return false;
    }, "the second line shown");
    xdo({"key", "ctrl+Home"});
    d = wait_dump([](const std::string& t) { return field(t, "caret") == 0; }, "the caret at the start");
    listener->click(got[1].id);
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == second_at; }, "the caret on the announced line", 30);
}

// A followed log too large to be read at once: its bytes reach the view through a block cache,
// so the end is not readable in the frame that asks to show it. The appended line is still shown.
TEST_F(LiveWindowTest, AFollowedLargeLogShowsTheAppendedLineAtTheEnd) {
    const fs::path log = dir / "large.log";
    std::string text;
    for (int i = 0; text.size() < 8u * 1024 * 1024; ++i) text += "2026-12-20T09:00:00Z INFO entry " + std::to_string(i) + "\n";
    write(log, text);
    start_bound({log.string()});
    std::string d = wait_dump([](const std::string& t) { return first_row(t) == "2026-12-20T09:00:00Z INFO entry 0"; }, "the log shown");
    xdo({"key", "ctrl+alt+j"});
    append(log, "2026-12-20T10:00:00Z ERROR the appended line\n");
    d = wait_dump([&](const std::string& t) {
        const auto rows = rows_of(t);
        return field(t, "length") == fs::file_size(log) && std::any_of(rows.begin(), rows.end(), [](const Row& r) {
                   return r.text == "2026-12-20T10:00:00Z ERROR the appended line";
               });
    }, "the appended line shown", 60);
    EXPECT_EQ(field(d, "caret"), fs::file_size(log));
    screenshot("live-follow-large");
}

// The open-remote dialog (its default chord) over the loopback nginx and sshd: a web file in
// place and whole, an ssh file in place and whole, and an ssh file followed as it grows.
TEST_F(LiveWindowTest, TheOpenRemoteDialogOpensWebAndSshFilesInPlaceWholeAndFollowed) {
    test::Nginx nginx;
    if (!nginx.available()) GTEST_SKIP() << "no nginx: " << nginx.why_not();
    test::SshServer ssh;
    if (!ssh.available()) GTEST_SKIP() << "no sshd: " << ssh.why_not();
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "served line " + std::to_string(i) + "\n";
    fs::create_directories(nginx.www() / "files");
    write(nginx.www() / "files" / "served.log", text);
    const fs::path remote_log = dir / "remote.log";
    write(remote_log, "remote line 1\nremote line 2\n");
    const std::string user = ::getpwuid(::getuid())->pw_name;
    const std::string ssh_address = user + "@" + ssh.target() + ":" + remote_log.string();
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    start({}, {{"TMPDIR", tmp.string()}, {"QUORVEL_SSH_CONFIG", ssh.client_config().string()}});
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 Untitled-"); }, "the empty tab");
    struct Step {
        const char* name;
        const char* mode;  // the radio item
        std::string first_row;
        const char* tab;
    };
    // One address typed per run of the program; the dialog keeps it between openings.
    const auto open_steps = [&](const std::string& address, std::initializer_list<Step> steps) {
        int tabs = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            xdo({"key", "ctrl+alt+u"});
            std::string d = wait_dump([](const std::string& t) { return item_at(t, "remote/address-active").has_value(); }, "the dialog");
            if (tabs == 0) {
                xdo({"type", address});
                d = wait_dump([&](const std::string& t) { return item_text(t, "remote/address") == address; }, "the address typed");
            } else {
                EXPECT_EQ(item_text(d, "remote/address"), address) << "the dialog keeps the address";
            }
            click_item(step.mode);
            d = wait_dump([&](const std::string& t) { return item_text(t, step.mode) == "on"; }, "the mode chosen");
            click_item("remote/open");
            ++tabs;
            const std::string tab_line = "tab " + std::to_string(tabs) + "/" + std::to_string(tabs) + " " + step.tab;
            d = wait_dump([&](const std::string& t) { return t.starts_with(tab_line) && first_row(t) == step.first_row; },
                          "the remote file in its tab", 60);
            EXPECT_FALSE(item_at(d, "remote/address").has_value()) << "the dialog closes on success";
            EXPECT_EQ(d.find("\nerror "), std::string::npos) << d;
        }
    };
    const std::string web_address = nginx.http_url("/files/served.log");
    open_steps(web_address, {{"web, in place", "remote/in-place", "served line 1", "served.log"},
                             {"web, whole", "remote/whole", "served line 1", "served.log"}});
    // A web address has no follow choice: a click on it leaves the last choice.
    xdo({"key", "ctrl+alt+u"});
    d = wait_dump([](const std::string& t) { return item_at(t, "remote/address-active").has_value(); }, "the dialog");
    click_item("remote/follow");
    d = wait_dump([](const std::string& t) { return !item_at(t, "remote/address-active").has_value(); }, "the click seen");
    EXPECT_EQ(item_text(d, "remote/whole"), "on");
    EXPECT_EQ(item_text(d, "remote/follow"), "off");
    click_item("remote/cancel");
    d = wait_dump([](const std::string& t) { return !item_at(t, "remote/address").has_value(); }, "the dialog cancelled");

    stop();
    start({}, {{"TMPDIR", tmp.string()}, {"QUORVEL_SSH_CONFIG", ssh.client_config().string()}});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 Untitled-"); }, "the empty tab again");
    open_steps(ssh_address, {{"ssh, in place", "remote/in-place", "remote line 1", "remote.log"},
                             {"ssh, whole", "remote/whole", "remote line 1", "remote.log"},
                             {"ssh, followed", "remote/follow", "remote line 1", "remote.log"}});
    screenshot("live-remote-follow");

    // The followed file grows on the server; the tab shows the growth at its end.
    append(remote_log, "remote line 3\n");
    d = wait_dump([&](const std::string& t) { return field(t, "length") == fs::file_size(remote_log); }, "the followed growth", 60);
    const auto rows = rows_of(d);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2].text, "remote line 3");
    EXPECT_EQ(field(d, "caret"), fs::file_size(remote_log));

    // The dialog reopens as it was left; Escape closes it.
    xdo({"key", "ctrl+alt+u"});
    d = wait_dump([](const std::string& t) { return item_at(t, "remote/address-active").has_value(); }, "the dialog again");
    EXPECT_EQ(item_text(d, "remote/address"), ssh_address);
    EXPECT_EQ(item_text(d, "remote/follow"), "on");
    xdo({"key", "Escape"});
    d = wait_dump([](const std::string& t) { return !item_at(t, "remote/address").has_value(); }, "the dialog closed");
}

}  // namespace
}  // namespace quorvel
