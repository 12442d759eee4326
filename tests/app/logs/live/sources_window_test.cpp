// The log sources window in the real program under Xvfb, driven with real input: the real docker,
// podman and kubectl clients list a container and a pod from loopback stand-ins of their servers
// (docker also on a server, through the real ssh and a loopback sshd), the real journalctl reads
// journal files the test writes, the chosen log opens in a followed tab, and a line the log gains
// shows up in it. A typed place that ssh could read as an option is refused in the window.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/log_source_servers.h"
#include "support/program_window.h"
#include "support/ssh_server.h"

namespace quorvel {
namespace {

class SourcesWindowTest : public ProgramWindowTest {
protected:
    void start_bound(const std::vector<std::pair<std::string, std::string>>& env) {
        keep_state = true;
        fs::create_directories(data_dir() / "Pendrasolve");
        std::ofstream(data_dir() / "Pendrasolve" / "state.txt")
            << "# Quorvel session state\nkey=open_log_source=ctrl+alt+L\n";
        std::vector<std::pair<std::string, std::string>> all = env;
        all.emplace_back("HOME", dir.string());
        start({}, all);
    }
    static bool has(const std::string& d, const std::string& part) { return d.find(part) != std::string::npos; }
    static std::string text_item(const std::string& d, const std::string& id) {
        return text_of(d, id).value_or("");
    }
    static bool has_row(const std::string& d, const std::string& text) {
        for (const auto& row : rows_of(d))
            if (row.text == text) return true;
        return false;
    }
    static void append(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    }
    fs::path log_file() {
        const fs::path log = dir / "served.log";
        std::ofstream(log, std::ios::binary | std::ios::trunc) << "first line\nsecond line\n";
        return log;
    }
};

// Keys typed right after the chord, with no wait, go to the window's first field: the server of
// the log sources window, the pattern of the alerts window; none edits the log behind them.
TEST_F(SourcesWindowTest, KeysTypedRightAfterTheChordGoToTheWindowsFirstField) {
    const fs::path log = log_file();
    keep_state = true;
    fs::create_directories(data_dir() / "Pendrasolve");
    std::ofstream(data_dir() / "Pendrasolve" / "state.txt")
        << "# Quorvel session state\nkey=open_log_source=ctrl+alt+L\nkey=alerts=ctrl+alt+K\n";
    start({log.string()}, {{"HOME", dir.string()}});
    wait_dump([](const std::string& t) { return has_row(t, "second line"); }, "the log", 60);
    const std::uint64_t length = fs::file_size(log);
    const struct {
        const char* chord;
        const char* field;
        const char* typed;
    } cases[] = {
        {"ctrl+alt+l", "log-sources/place", "ann@db1"},
        {"ctrl+alt+k", "alerts/pattern", "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        xdo({"key", c.chord, "type", "--delay", "15", c.typed});
        const std::string d = wait_dump(item_says(c.field, c.typed), c.field, 60);
        EXPECT_EQ(field(d, "length"), length) << "typing reached the log";
        EXPECT_EQ(field(d, "modified"), 0u);
    }
}

TEST_F(SourcesWindowTest, ListsAContainerOpensItsLogAndFollowsIt) {
    if (!test::tool_available("docker")) GTEST_SKIP() << "the docker client is not installed";
    const fs::path log = log_file();
    test::LogSourceServer engine = test::LogSourceServer::docker(dir, log);
    ASSERT_TRUE(engine.ready());
    start_bound({{"DOCKER_HOST", engine.docker_host()}});

    xdo({"key", "ctrl+alt+l"});
    std::string d = wait_dump([](const std::string& t) { return text_item(t, "log-sources/row/0").starts_with("web "); },
                              "the container list", 60);
    EXPECT_NE(text_item(d, "log-sources/row/1").find("exited"), std::string::npos);
    screenshot("log-sources-containers");

    // A place that would reach ssh as an option is refused, and the listing stays.
    click_item("log-sources/place");
    wait_dump([](const std::string& t) { return has(t, "\nitem log-sources/place-active "); }, "the place field");
    xdo({"type", "--", "-oProxyCommand=x"});
    click_item("log-sources/refresh");
    d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/error").has_value(); }, "the refusal");
    EXPECT_EQ(text_item(d, "log-sources/error"), "Not a server address: user@server, server or user@server:2222.");
    EXPECT_TRUE(text_item(d, "log-sources/row/0").starts_with("web "));
    click_item("log-sources/place");
    xdo({"key", "ctrl+a"});
    xdo({"key", "BackSpace"});
    wait_dump([](const std::string& t) { return text_of(t, "log-sources/place").value_or("").empty(); }, "the place cleared");
    // Opening uses the place of the last listing, so the list is read again for this computer
    // (Enter in the field lists, as the button does).
    xdo({"key", "Return"});
    wait_dump([](const std::string& t) {
        return !text_of(t, "log-sources/error") && text_item(t, "log-sources/row/0").starts_with("web ");
    }, "the list read again", 60);

    click_item("log-sources/row/0");
    d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/preview").has_value(); }, "the preview");
    EXPECT_EQ(text_item(d, "log-sources/preview"), "docker logs --tail 10000 --follow 5d1e0a7f3c2b");
    click_item("log-sources/open");
    d = wait_dump([](const std::string& t) { return has_row(t, "second line"); }, "the container's log", 60);
    EXPECT_NE(d.find(" web (docker)\n"), std::string::npos) << "the tab is named after the container";
    EXPECT_FALSE(text_of(d, "log-sources/row/0").has_value()) << "the window closed";

    append(log, "third line\n");
    d = wait_dump([](const std::string& t) { return has_row(t, "third line"); }, "the followed line", 60);
    screenshot("log-sources-container-followed");
}

TEST_F(SourcesWindowTest, ReadsAContainerLogOnceAndRemembersTheChoices) {
    if (!test::tool_available("docker")) GTEST_SKIP() << "the docker client is not installed";
    const fs::path log = log_file();
    test::LogSourceServer engine = test::LogSourceServer::docker(dir, log);
    ASSERT_TRUE(engine.ready());
    start_bound({{"DOCKER_HOST", engine.docker_host()}});

    xdo({"key", "ctrl+alt+l"});
    wait_dump([](const std::string& t) { return text_item(t, "log-sources/row/0").starts_with("web "); }, "the list", 60);
    click_item("log-sources/follow");
    wait_dump([](const std::string& t) { return text_of(t, "log-sources/follow") == "off"; }, "follow off");
    click_item("log-sources/range/all");
    wait_dump([](const std::string& t) { return text_of(t, "log-sources/range/all") == "on"; }, "everything chosen");
    click_item("log-sources/row/0");
    std::string d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/preview").has_value(); }, "the preview", 60);
    EXPECT_EQ(text_item(d, "log-sources/preview"), "docker logs 5d1e0a7f3c2b");
    click_item("log-sources/open");
    d = wait_dump([](const std::string& t) { return has_row(t, "second line") && has(t, "\nstatus "); }, "the read log", 60);
    EXPECT_NE(d.find("\nstatus Read web (docker) (23 B).\n"), std::string::npos) << d.substr(d.find("\nstatus "), 80);
    EXPECT_NE(d.find(" web (docker)\n"), std::string::npos);

    // The choices are kept in the state file: this computer, docker, everything, follow off.
    const fs::path state = data_dir() / "Pendrasolve" / "state.txt";
    std::string saved;
    test::wait_until([&] {
        std::ifstream in(state);
        saved.assign(std::istreambuf_iterator<char>(in), {});
        return saved.find("\nlog_sources=") != std::string::npos;
    });
    EXPECT_NE(saved.find("\nlog_sources=|docker|docker|all|10000|60|0|0\n"), std::string::npos) << saved;
}

// No service manager runs here, so a stand-in systemctl lists the units; the journal itself is
// real: journal files written by the journal's own writer, read by the real journalctl (a
// journalctl first on PATH hands the program's own arguments to it with the folder of those
// files), and an entry written while the tab follows shows up in it.
TEST_F(SourcesWindowTest, ListsJournalUnitsAndFollowsOneFromRealJournalFiles) {
    if (!test::tool_available("journalctl")) GTEST_SKIP() << "journalctl is not installed";
    if (!test::journal_writer_available()) GTEST_SKIP() << "no journal writer (Debian package systemd-journal-remote)";
    const fs::path journal = dir / "journal";
    // 2024-01-01 00:00:00 UTC and the seconds after it.
    constexpr std::uint64_t t0 = 1704067200ull * 1000000;
    ASSERT_EQ(test::append_journal(journal, {{t0, "nginx.service", "nginx", "first line", false},
                                             {t0 + 1000000, "cron.service", "CRON", "cron ran", false},
                                             {t0 + 2000000, "nginx.service", "nginx", "second line", false}}),
              "");
    const fs::path bin = dir / "bin";
    test::journalctl_over(bin, journal);
    std::ofstream(bin / "systemctl") << "#!/bin/sh\nprintf 'nginx.service loaded active running A web server\\n'\n";
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    start_bound({{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}, {"TZ", "UTC"}});

    xdo({"key", "ctrl+alt+l"});
    wait_dump([](const std::string& t) { return has(t, "\nitem log-sources/kind/journal "); }, "the window", 60);
    click_item("log-sources/kind/journal");
    std::string d = wait_dump([](const std::string& t) { return text_item(t, "log-sources/row/2").starts_with("nginx.service "); },
                              "the unit list", 60);
    EXPECT_EQ(text_item(d, "log-sources/row/0"), "The whole journal");
    EXPECT_EQ(text_item(d, "log-sources/row/1"), "Kernel messages");
    EXPECT_FALSE(text_of(d, "log-sources/timestamps").has_value()) << "the journal always prints times";
    click_item("log-sources/row/2");
    d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/preview").has_value(); }, "the preview");
    EXPECT_EQ(text_item(d, "log-sources/preview"), "journalctl -u nginx.service -o short-iso --no-pager -n 10000 --follow");
    click_item("log-sources/open");
    d = wait_dump([](const std::string& t) { return has_row(t, "2024-01-01T00:00:02+0000 box nginx: second line"); },
                  "the unit's journal", 60);
    EXPECT_TRUE(has_row(d, "2024-01-01T00:00:00+0000 box nginx: first line"));
    EXPECT_FALSE(has(d, "cron ran")) << "only the chosen unit's entries";
    EXPECT_NE(d.find(" nginx.service (journal)\n"), std::string::npos) << "the tab is named after the unit";
    screenshot("log-sources-journal-followed");

    ASSERT_EQ(test::append_journal(journal, {{t0 + 3000000, "cron.service", "CRON", "cron ran again", false},
                                             {t0 + 4000000, "nginx.service", "nginx", "third line", false}}),
              "");
    d = wait_dump([](const std::string& t) { return has_row(t, "2024-01-01T00:00:04+0000 box nginx: third line"); },
                  "the followed entry", 60);
    EXPECT_FALSE(has(d, "cron ran again"));
}

// The kernel messages of the real journal files, read once into a tab.
TEST_F(SourcesWindowTest, ReadsTheKernelMessagesOfRealJournalFilesOnce) {
    if (!test::tool_available("journalctl")) GTEST_SKIP() << "journalctl is not installed";
    if (!test::journal_writer_available()) GTEST_SKIP() << "no journal writer (Debian package systemd-journal-remote)";
    const fs::path journal = dir / "journal";
    constexpr std::uint64_t t0 = 1704067200ull * 1000000;
    ASSERT_EQ(test::append_journal(journal, {{t0, "", "", "usb 1-1: new device", true},
                                             {t0 + 1000000, "nginx.service", "nginx", "not from the kernel", false},
                                             {t0 + 2000000, "", "", "eth0: link up", true}}),
              "");
    const fs::path bin = dir / "bin";
    test::journalctl_over(bin, journal);
    std::ofstream(bin / "systemctl") << "#!/bin/sh\nprintf 'nginx.service loaded active running A web server\\n'\n";
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    start_bound({{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}, {"TZ", "UTC"}});

    xdo({"key", "ctrl+alt+l"});
    wait_dump([](const std::string& t) { return has(t, "\nitem log-sources/kind/journal "); }, "the window", 60);
    click_item("log-sources/kind/journal");
    wait_dump([](const std::string& t) { return text_item(t, "log-sources/row/1") == "Kernel messages"; }, "the rows", 60);
    click_item("log-sources/follow");
    wait_dump([](const std::string& t) { return text_of(t, "log-sources/follow") == "off"; }, "follow off");
    click_item("log-sources/range/all");
    wait_dump([](const std::string& t) { return text_of(t, "log-sources/range/all") == "on"; }, "everything chosen");
    click_item("log-sources/row/1");
    std::string d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/preview").has_value(); }, "the preview", 60);
    EXPECT_EQ(text_item(d, "log-sources/preview"), "journalctl -k -o short-iso --no-pager");
    click_item("log-sources/open");
    d = wait_dump([](const std::string& t) { return has_row(t, "2024-01-01T00:00:02+0000 box kernel: eth0: link up"); },
                  "the kernel messages", 60);
    EXPECT_TRUE(has_row(d, "2024-01-01T00:00:00+0000 box kernel: usb 1-1: new device"));
    EXPECT_FALSE(has(d, "not from the kernel"));
    EXPECT_NE(d.find(" kernel (journal)\n"), std::string::npos);
}

// The real podman client in its remote mode (CONTAINER_HOST) against a loopback stand-in of the
// libpod API: the containers are listed, the chosen log opens followed, and a line the
// container's log gains shows up.
TEST_F(SourcesWindowTest, ListsAPodmanContainerOpensItsLogAndFollowsIt) {
    if (!test::tool_available("podman")) GTEST_SKIP() << "the podman client is not installed";
    const fs::path log = log_file();
    test::LogSourceServer engine = test::LogSourceServer::podman(dir, log);
    ASSERT_TRUE(engine.ready());
    start_bound({{"CONTAINER_HOST", engine.container_host()}, {"DOCKER_HOST", "unix://" + (dir / "none.sock").string()}});

    xdo({"key", "ctrl+alt+l"});
    wait_dump([](const std::string& t) { return has(t, "\nitem log-sources/program/podman "); }, "the window", 60);
    click_item("log-sources/program/podman");
    std::string d = wait_dump([](const std::string& t) { return text_item(t, "log-sources/row/0").starts_with("web "); },
                              "the podman containers", 60);
    // podman words the state of a container itself ("Up 2 hours ago"); the row holds what it printed.
    EXPECT_NE(text_item(d, "log-sources/row/0").find("Up 2 hours"), std::string::npos) << text_item(d, "log-sources/row/0");
    EXPECT_TRUE(text_item(d, "log-sources/row/1").starts_with("old ")) << text_item(d, "log-sources/row/1");
    EXPECT_NE(text_item(d, "log-sources/row/1").find("Exited (0)"), std::string::npos);
    screenshot("log-sources-podman");

    click_item("log-sources/row/0");
    d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/preview").has_value(); }, "the preview");
    EXPECT_EQ(text_item(d, "log-sources/preview"), "podman logs --tail 10000 --follow 5d1e0a7f3c2b");
    click_item("log-sources/open");
    d = wait_dump([](const std::string& t) { return has_row(t, "second line"); }, "the container's log", 60);
    EXPECT_NE(d.find(" web (podman)\n"), std::string::npos) << "the tab is named after the container and podman";

    append(log, "third line\n");
    wait_dump([](const std::string& t) { return has_row(t, "third line"); }, "the followed line", 60);
}

// A listing on a server: the loopback sshd runs the real docker client there (its sessions get
// DOCKER_HOST naming the engine stand-in), the place is typed as user@server, and the chosen log
// is read through ssh into a followed tab that gains the appended line.
TEST_F(SourcesWindowTest, ListsContainersOnAServerOverSshAndFollowsOne) {
    if (!test::tool_available("docker")) GTEST_SKIP() << "the docker client is not installed";
    const fs::path log = log_file();
    test::LogSourceServer engine = test::LogSourceServer::docker(dir, log);
    ASSERT_TRUE(engine.ready());
    test::SshServer ssh("SetEnv DOCKER_HOST=" + engine.docker_host() + "\n");
    if (!ssh.available()) GTEST_SKIP() << "no sshd: " << ssh.why_not();
    // Here no engine is reachable: a row can only come from the server.
    start_bound({{"DOCKER_HOST", "unix://" + (dir / "none.sock").string()},
                 {"QUORVEL_SSH_CONFIG", ssh.client_config().string()}});
    const std::string place = std::string(::getpwuid(::getuid())->pw_name) + "@" + ssh.target();

    xdo({"key", "ctrl+alt+l"});
    wait_dump([](const std::string& t) { return text_of(t, "log-sources/listing-error").has_value(); },
              "the failed listing here", 60);
    click_item("log-sources/place");
    wait_dump([](const std::string& t) { return has(t, "\nitem log-sources/place-active "); }, "the place field");
    xdo({"type", "--", place});
    wait_dump([&](const std::string& t) { return text_of(t, "log-sources/place") == place; }, "the typed place");
    click_item("log-sources/refresh");
    std::string d = wait_dump([](const std::string& t) { return text_item(t, "log-sources/row/0").starts_with("web "); },
                              "the server's containers", 90);
    EXPECT_FALSE(text_of(d, "log-sources/listing-error").has_value());
    EXPECT_NE(text_item(d, "log-sources/row/1").find("exited"), std::string::npos);

    click_item("log-sources/row/0");
    d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/preview").has_value(); }, "the preview");
    EXPECT_EQ(text_item(d, "log-sources/preview"), "quorvel-test: docker logs --tail 10000 --follow 5d1e0a7f3c2b");
    click_item("log-sources/open");
    d = wait_dump([](const std::string& t) { return has_row(t, "second line"); }, "the container's log over ssh", 90);
    EXPECT_NE(d.find(" web (docker, quorvel-test)\n"), std::string::npos) << "the tab names the server";
    screenshot("log-sources-over-ssh-followed");

    append(log, "third line\n");
    wait_dump([](const std::string& t) { return has_row(t, "third line"); }, "the followed line over ssh", 90);
}

TEST_F(SourcesWindowTest, ListsAPodOpensItsLogAndFollowsIt) {
    if (!test::tool_available("kubectl")) GTEST_SKIP() << "the kubectl client is not installed";
    const fs::path log = log_file();
    test::LogSourceServer cluster = test::LogSourceServer::kube(dir, log);
    ASSERT_TRUE(cluster.ready());
    start_bound({{"KUBECONFIG", cluster.kubeconfig()}, {"DOCKER_HOST", "unix://" + (dir / "none.sock").string()}});

    xdo({"key", "ctrl+alt+l"});
    wait_dump([](const std::string& t) { return has(t, "\nitem log-sources/kind/kubernetes "); }, "the window", 60);
    click_item("log-sources/kind/kubernetes");
    std::string d = wait_dump([](const std::string& t) { return text_item(t, "log-sources/row/0").starts_with("shop "); },
                              "the pod list", 60);
    const std::string row = text_item(d, "log-sources/row/0");
    EXPECT_NE(row.find(" web "), std::string::npos) << row;
    EXPECT_NE(row.find("  1/1 Running "), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with("       2")) << row;
    EXPECT_EQ(text_item(d, "k8s-context"), "test");
    screenshot("log-sources-pods");

    click_item("log-sources/row/0");
    d = wait_dump([](const std::string& t) { return text_of(t, "log-sources/preview").has_value(); }, "the preview");
    EXPECT_EQ(text_item(d, "log-sources/preview"),
              "kubectl logs -n shop web --all-containers=true --prefix=true --tail=10000 --follow");
    EXPECT_EQ(text_item(d, "log-sources/previous"), "off");
    click_item("log-sources/open");
    d = wait_dump([](const std::string& t) { return has_row(t, "[pod/web/app] second line"); }, "the pod's log", 60);
    EXPECT_NE(d.find(" web (shop)\n"), std::string::npos) << "the tab is named after the pod and its namespace";

    append(log, "third line\n");
    wait_dump([](const std::string& t) { return has_row(t, "[pod/web/app] third line"); }, "the followed line", 60);
    screenshot("log-sources-pod-followed");
}

}  // namespace
}  // namespace quorvel
