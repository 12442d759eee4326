// Log-source commands as real processes: small programs put first on PATH stand in for docker,
// kubectl and systemctl, record the arguments they were given and print what the real ones
// print; and the real podman, docker, ssh and journalctl against loopback servers and journal
// files. Covers the listing of each kind (with the retry in the own namespace), the time-out, the
// failure texts, and the one-shot read into a file with its cancel.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/logs/live/sources_run.h"
#include "remote/temp_copy.h"
#include "support/engine_settings.h"
#include "support/log_source_servers.h"
#include "support/run_tool.h"
#include "support/ssh_server.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Tests run with a temporary folder first on PATH, so a script written there hides the real
// program of the same name, while sh, sleep, head and tr are still found further along. PATH
// belongs to the whole process and child processes inherit it, which is why TearDown has to put it
// back.
class FakePrograms : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time in separate folders. Tests
        // within one process reuse the name, so the folder is emptied before each of them.
        dir = fs::path(::testing::TempDir()) / ("quorvel-sources-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid once the variable changes.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(dir);
    }
    // A program `name` whose arguments are appended, one per line and then "--end--", to
    // calls.txt before `body` runs.
    void program(const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        // The stream is a temporary that closes at the end of this statement. A script still open
        // for writing could not be executed. The arguments are recorded before the body, so a body
        // that exits or replaces the shell with exec still leaves its call in the file. A call
        // without arguments leaves just the end mark.
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << (dir / "calls.txt").string()
                         << "'\necho --end-- >> '" << (dir / "calls.txt").string() << "'\n"
                         << body << "\n";
        ::chmod(p.c_str(), 0755);
    }
    // Turns calls.txt back into one argument list per call, in the order the calls were made. The
    // lines "config", "current-context", "--end--" become one list of two arguments. An argument
    // that holds a line break would come back as two, and one equal to the end mark would split
    // its call.
    std::vector<std::vector<std::string>> calls() const {
        std::ifstream in(dir / "calls.txt");
        std::vector<std::vector<std::string>> all(1);
        for (std::string line; std::getline(in, line);) {
            if (line == "--end--") {
                all.emplace_back();
            } else {
                all.back().push_back(line);
            }
        }
        // Each end mark opens a new list, so the last list is the one after the final mark and
        // holds no complete call. With no calls.txt at all, the single starting list is dropped
        // here and the result is empty.
        all.pop_back();
        return all;
    }
    fs::path dir;
    std::string old_path;
};

using Args = std::vector<std::string>;

// The fake output has three lines. The first ends in a carriage return that must not stay in the
// status, the second has two fields instead of five and is left out, and the third is an ordinary
// row. That leaves two containers.
TEST_F(FakePrograms, ListsContainersWithTheirArguments) {
    program("docker", "printf 'a1\\tweb\\tnginx\\trunning\\tUp 1 hour\\r\\nshort\\tline\\nb2\\tdb\\tpg\\texited\\tExited (1)\\n'");
    const LogListing listing = list_log_sources(LogListingRequest{LogSourceKind::Docker, ContainerTool::Docker, {}, {}});
    // The streamed operand is evaluated only when the check fails, and then error holds a value,
    // so the dereference never meets an empty optional. The same form is used for the other
    // listings.
    EXPECT_FALSE(listing.error) << *listing.error;
    EXPECT_FALSE(listing.running);
    ASSERT_EQ(listing.containers.size(), 2u);
    EXPECT_EQ(listing.containers[0], (ContainerRow{"a1", "web", "nginx", "running", "Up 1 hour"}));
    EXPECT_EQ(listing.containers[1].state, "exited");
    // The size is asserted before the list is indexed, so a listing that ran nothing ends the test
    // here instead of reading past the end.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], container_list_args());
}

// The script picks its answer from all arguments joined with spaces. The pattern for a trailing -A
// comes before the catch-all, so the listing over all namespaces fails as forbidden and the one
// without -A succeeds.
TEST_F(FakePrograms, ListsPodsInTheOwnNamespaceWhenAllAreForbidden) {
    program("kubectl", R"(case "$*" in
  "config get-contexts -o name") printf 'dev\nprod\n' ;;
  "config current-context") echo prod ;;
  *-A) echo 'Error from server (Forbidden): pods is forbidden: cannot list at the cluster scope' >&2; exit 1 ;;
  *) echo '{"items":[{"metadata":{"namespace":"team","name":"web"},"spec":{"containers":[{"name":"app"}]},"status":{"phase":"Running"}}]}' ;;
esac)");
    const LogListing listing =
        list_log_sources(LogListingRequest{LogSourceKind::Kubernetes, ContainerTool::Docker, {}, std::string("dev")});
    EXPECT_FALSE(listing.error) << *listing.error;
    EXPECT_TRUE(listing.namespace_only);
    EXPECT_EQ(listing.contexts, (Args{"dev", "prod"}));
    // The request asks for dev while kubectl reports prod as current: the listing keeps kubectl's
    // own answer and does not replace it with the requested context.
    EXPECT_EQ(listing.current_context, "prod");
    ASSERT_EQ(listing.pods.size(), 1u);
    EXPECT_EQ(listing.pods[0].name, "web");
    const auto c = calls();
    // Four runs in a fixed order: the contexts, the current context, the pods of all namespaces,
    // then the retry. Both pod listings must carry the requested context, or the retry would ask a
    // different cluster.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[2], kubectl_pods_args(std::string("dev"), true));
    EXPECT_EQ(c[3], kubectl_pods_args(std::string("dev"), false));
}

TEST_F(FakePrograms, PodListingFailuresKeepWhatWasGathered) {
    // No context at all: nothing else runs.
    program("kubectl", "exit 0");
    LogListing listing = list_log_sources(LogListingRequest{LogSourceKind::Kubernetes, ContainerTool::Docker, {}, {}});
    EXPECT_EQ(listing.error, "The kubeconfig has no contexts: connect kubectl to a cluster first.");
    // One call means the listing stopped after the empty context list and asked neither for the
    // current context nor for pods.
    EXPECT_EQ(calls().size(), 1u);

    fs::remove(dir / "calls.txt");
    program("kubectl", R"(case "$*" in
  "config get-contexts -o name") echo only ;;
  "config current-context") echo 'error: current-context is not set' >&2; exit 1 ;;
  *-A) echo 'pods is Forbidden' >&2; exit 1 ;;
  *) echo 'Unable to connect to the server' >&2; exit 1 ;;
esac)");
    // The first pod listing is refused, so the retry runs and fails in its turn. The retry's
    // message is the one reported, namespace_only stays set although no pods came back, and the
    // contexts read earlier survive. A failing current-context gives no value and is not itself
    // reported as the error.
    listing = list_log_sources(LogListingRequest{LogSourceKind::Kubernetes, ContainerTool::Docker, {}, {}});
    EXPECT_EQ(listing.error, "Unable to connect to the server");
    EXPECT_TRUE(listing.namespace_only);
    EXPECT_EQ(listing.contexts, (Args{"only"}));
    EXPECT_EQ(listing.current_context, std::nullopt);

    program("kubectl", R"(case "$*" in
  "config get-contexts -o name") echo only ;;
  *) echo '{"items": [' ;;
esac)");
    // kubectl succeeds here but its JSON breaks off inside the items array, so the failure comes
    // from reading the output and not from an exit code.
    listing = list_log_sources(LogListingRequest{LogSourceKind::Kubernetes, ContainerTool::Docker, {}, {}});
    ASSERT_TRUE(listing.error);
    EXPECT_NE(listing.error->find("line"), std::string::npos) << *listing.error;
}

// kubectl would take a context that starts with dashes as one of its own options. The refusal
// quotes the value and comes before any kubectl run, even the harmless query for contexts, as the
// empty call record shows.
TEST_F(FakePrograms, AContextThatWouldBeReadAsAnOptionIsNotPassedOn) {
    program("kubectl", "echo only");
    const LogListing listing = list_log_sources(
        LogListingRequest{LogSourceKind::Kubernetes, ContainerTool::Docker, {}, std::string("--kubeconfig=/tmp/other")});
    ASSERT_TRUE(listing.error);
    EXPECT_NE(listing.error->find("--kubeconfig=/tmp/other"), std::string::npos) << *listing.error;
    EXPECT_TRUE(calls().empty());
}

TEST_F(FakePrograms, ListsServicesAndNamesAMissingProgram) {
    program("systemctl", "printf 'cron.service loaded active running Cron daemon\\n* bullet line here\\n'");
    LogListing listing = list_log_sources(LogListingRequest{LogSourceKind::Journal, ContainerTool::Docker, {}, {}});
    // Two lines are printed but one service is expected: the line that starts with a bullet is not
    // a unit row.
    ASSERT_EQ(listing.services.size(), 1u);
    EXPECT_EQ(listing.services[0].description, "Cron daemon");
    EXPECT_EQ(calls()[0], systemctl_list_args());

    // Only the fake programs are on PATH now.
    ::setenv("PATH", dir.c_str(), 1);
    // The request names Podman under the Docker kind, and the message must name the program that
    // was looked for. With the old PATH still in place, a podman installed on this machine would
    // be found and the check would depend on the machine.
    listing = list_log_sources(LogListingRequest{LogSourceKind::Docker, ContainerTool::Podman, {}, {}});
    EXPECT_EQ(listing.error, "podman was not found");
    listing = list_log_sources(LogListingRequest{LogSourceKind::Kubernetes, ContainerTool::Docker, {}, {}});
    EXPECT_EQ(listing.error, "kubectl was not found");
}

TEST_F(FakePrograms, RunWithTimeoutKillsASilentCommandAndWordsFailures) {
    // Each use rewrites the same script and returns a command for it. Standard input is null, so a
    // script cannot wait for typing; both outputs are pipes, so the caller can collect the text
    // and the error separately.
    const auto command = [&](const std::string& script) {
        program("tool", script);
        platform::ProcessCommand c;
        c.program = "tool";
        c.stdin_mode = platform::StreamMode::Null;
        c.stdout_mode = platform::StreamMode::Pipe;
        c.stderr_mode = platform::StreamMode::Pipe;
        return c;
    };
    const auto start = std::chrono::steady_clock::now();
    // exec makes sleep take the place of the shell, so ending the process ends sleep itself. As a
    // child of the shell it could live on and hold the pipes open after the shell was gone.
    auto r = run_with_timeout(command("exec sleep 600"), "tool", std::chrono::seconds(1), false);
    EXPECT_EQ(r.error(), "tool did not answer in 1 s");
    // The limit is wide to allow for a slow machine, yet well below the 600 seconds that waiting
    // for sleep would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));  // it did not wait for sleep

    r = run_with_timeout(command("exit 3"), "tool", std::chrono::seconds(60), false);
    // The script writes nothing to its error output, so the exit code is all there is to report.
    // In the next case there is output, and its last line is used, not "first".
    EXPECT_EQ(r.error(), "tool exited with code 3");
    r = run_with_timeout(command("echo first >&2; echo 'Permission denied here' >&2; exit 1"), "tool",
                         std::chrono::seconds(60), false);
    EXPECT_EQ(r.error(), "Permission denied here");  // no ssh sign-in hint for a local program
    r = run_with_timeout(command("echo 'Permission denied (publickey).' >&2; exit 255"), "ssh",
                         std::chrono::seconds(60), true);
    EXPECT_NE(r.error().find('\n'), std::string::npos) << r.error();  // at a server the hint follows
    // The byte 377 (octal) is not valid UTF-8 and comes back as the three-byte replacement
    // character, so later code gets well-formed text.
    r = run_with_timeout(command("printf 'ok\\377\\n'"), "tool", std::chrono::seconds(60), false);
    EXPECT_EQ(*r, "ok\xEF\xBF\xBD\n");
    // Output far larger than a pipe holds does not stall the command.
    r = run_with_timeout(command("head -c 3000000 /dev/zero | tr '\\0' x; head -c 300000 /dev/zero >&2"), "tool",
                         std::chrono::seconds(120), false);
    // Only standard output is counted: the 300000 bytes of error output are not part of the
    // result. Both streams exceed a usual pipe buffer, so both have to be drained while the
    // command runs, or it would block on a write and hit the time-out.
    EXPECT_EQ(r->size(), 3'000'000u);
}

// Covers the three ways a read can end: on success the file is handed over, on failure or cancel
// it is deleted.
TEST_F(FakePrograms, ReadsALogOnceIntoAFileOrRemovesIt) {
    const auto command = [&](const std::string& script) {
        program("tool", script);
        platform::ProcessCommand c;
        c.program = "tool";
        c.stdin_mode = platform::StreamMode::Null;
        c.stdout_mode = platform::StreamMode::Pipe;
        c.stderr_mode = platform::StreamMode::Pipe;
        return c;
    };
    {
        auto copy = create_temp_file("web.log");
        ASSERT_TRUE(copy.has_value());
        TaskEntry task;
        TaskOutcome outcome = read_log_once(command("echo out; echo err >&2"), "web (docker)", *copy, "tool", false, task);
        auto* opened = std::get_if<TaskOutcome::OpenDownloaded>(&outcome.value);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->name, "web (docker)");
        std::ifstream in(opened->path);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Searched for separately, because the order in which the two streams reach the file is
        // not fixed.
        EXPECT_NE(text.find("out\n"), std::string::npos);
        EXPECT_NE(text.find("err\n"), std::string::npos);  // the error output lands in the file too
        // "out" and "err" with their line breaks are 4 bytes each, 8 together. The task's progress
        // counter must arrive at the same number.
        EXPECT_EQ(opened->size, 8u);
        EXPECT_EQ(task.done.get(), 8u);
        // After a successful read the file is left to the receiver, so the test deletes it
        // together with its folder.
        fs::remove_all(opened->path.parent_path());
    }
    {
        auto copy = create_temp_file("web.log");
        TaskEntry task;
        // The Failed outcome is only checked for its text, so the path is noted beforehand to look
        // for the file afterwards.
        const fs::path path = copy->path;
        TaskOutcome outcome = read_log_once(command("exit 1"), "web (docker)", *copy, "tool", false, task);
        auto* failed = std::get_if<TaskOutcome::Failed>(&outcome.value);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->text, "Could not read web (docker): tool exited with code 1");
        EXPECT_FALSE(fs::exists(path));
    }
    {
        auto copy = create_temp_file("web.log");
        TaskEntry task;
        const fs::path path = copy->path;
        // read_log_once blocks until the command ends, so the cancel has to come from a second
        // thread. That thread uses task by reference and must be joined before the block ends.
        std::thread cancel([&] {
            // Cancel once the command has shown it runs.
            (void)test::wait_until([&] { return task.done.get() != 0; });
            task.cancel.set();
        });
        TaskOutcome outcome = read_log_once(command("echo started; exec sleep 600"), "w", *copy, "tool", false, task);
        cancel.join();
        // The stopped command must count as cancelled, not as a failed read, although it did not
        // finish by itself.
        EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(outcome.value));
        EXPECT_FALSE(fs::exists(path));
    }
}

// The real clients, not stand-in programs: podman in its remote mode against a loopback libpod
// API, and docker and journalctl run on a server through the real ssh and a loopback sshd.
class RealClients : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("quorvel-sources-real-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The loopback engines serve this file as the container log, and the tests compare what
        // they read with exactly these two lines.
        std::ofstream(dir / "served.log", std::ios::binary) << "first line\nsecond line\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    // Taken from the password database by user id, so it does not depend on a USER variable that
    // may be missing or different.
    static std::string user() { return ::getpwuid(::getuid())->pw_name; }
    // Reads the log of `source` once at `place` into a file; its text, or the failure.
    static std::string read_once(const LogSource& source, const std::optional<LogPlace>& place, FirstRead range) {
        auto copy = create_temp_file("read.log");
        if (!copy) return "no temporary file: " + copy.error();
        const ProgramLine line = log_read_command(source, range, 10000, false, false);
        TaskEntry task;
        // Without a place the command runs on this computer; with one it goes through ssh. The
        // same condition is passed as the flag that allows the ssh sign-in hint in a failure text.
        TaskOutcome outcome = read_log_once(log_place_command(place, line), "read", *copy, message_name(place, line),
                                            place.has_value(), task);
        // Failures come back as text too, with a prefix, so a comparison with the expected log
        // fails and prints the reason.
        if (auto* failed = std::get_if<TaskOutcome::Failed>(&outcome.value)) return "failed: " + failed->text;
        auto* opened = std::get_if<TaskOutcome::OpenDownloaded>(&outcome.value);
        if (!opened) return "not opened";
        std::ifstream in(opened->path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        fs::remove_all(opened->path.parent_path());
        return text;
    }
    fs::path dir;
};

TEST_F(RealClients, PodmanListsAndReadsContainersOfALibpodService) {
    if (!test::tool_available("podman")) GTEST_SKIP() << "the podman client is not installed";
    test::LogSourceServer engine = test::LogSourceServer::podman(dir, dir / "served.log");
    ASSERT_TRUE(engine.ready());
    // Set for this test only, also when an assertion ends it early.
    struct ScopedVariable {
        ScopedVariable(const char* name, const std::string& value) : name(name) {
            // The old value is copied before setenv changes it. A variable that was not set stays
            // an empty optional, and the destructor then removes it instead of leaving it set to
            // nothing.
            if (const char* v = std::getenv(name)) saved = v;
            ::setenv(name, value.c_str(), 1);
        }
        ~ScopedVariable() {
            if (saved) {
                ::setenv(name, saved->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        // Only the pointer is kept, so the name must outlive the object, as a string literal does.
        const char* name;
        std::optional<std::string> saved;
    } container_host("CONTAINER_HOST", engine.container_host());

    const LogListing listing = list_log_sources(LogListingRequest{LogSourceKind::Docker, ContainerTool::Podman, {}, {}});
    EXPECT_FALSE(listing.error) << *listing.error;
    ASSERT_EQ(listing.containers.size(), 2u);
    EXPECT_EQ(listing.containers[0].id, "5d1e0a7f3c2b");
    EXPECT_EQ(listing.containers[0].name, "web");
    EXPECT_EQ(listing.containers[0].image, "docker.io/library/nginx:1");
    // Only the start of the wording is looked for, as podman phrases the status itself and may add
    // to it.
    EXPECT_NE(listing.containers[0].status.find("Up 2 hours"), std::string::npos) << listing.containers[0].status;
    EXPECT_EQ(listing.containers[1].name, "old");
    EXPECT_NE(listing.containers[1].status.find("Exited (0)"), std::string::npos) << listing.containers[1].status;

    // The id comes from the listing, so the test also shows that a listed id is accepted by the
    // command that reads the log.
    const LogSource web{LogSource::Container{ContainerTool::Podman, listing.containers[0].id, "web"}};
    EXPECT_EQ(read_once(web, std::nullopt, FirstRead::All), "first line\nsecond line\n");
}

TEST_F(RealClients, DockerAndPodmanListAndReadContainersOnAServer) {
    if (!test::tool_available("docker")) GTEST_SKIP() << "the docker client is not installed";
    test::LogSourceServer engine = test::LogSourceServer::docker(dir, dir / "served.log");
    ASSERT_TRUE(engine.ready());
    // Started even where podman is not installed, because the server's session settings name both
    // engines.
    test::LogSourceServer libpod = test::LogSourceServer::podman(dir, dir / "served.log");
    ASSERT_TRUE(libpod.ready());
    // The server's sessions name both stand-ins.
    test::SshServer ssh("SetEnv DOCKER_HOST=" + engine.docker_host() + " CONTAINER_HOST=" + libpod.container_host() + "\n");
    if (!ssh.available()) GTEST_SKIP() << "no sshd: " << ssh.why_not();
    // Points the program's ssh at the test's client configuration for the length of this test, so
    // the user's own one is not used.
    test::ScopedEngineSettings settings([&](EngineSettings& s) { s.remote.ssh_config = ssh.client_config().string(); });
    const LogPlace place{user() + "@" + ssh.target(), std::nullopt};

    const LogListing listing =
        list_log_sources(LogListingRequest{LogSourceKind::Docker, ContainerTool::Docker, place, {}});
    EXPECT_FALSE(listing.error) << *listing.error;
    ASSERT_EQ(listing.containers.size(), 2u);
    EXPECT_EQ(listing.containers[0], (ContainerRow{"5d1e0a7f3c2b", "web", "nginx:1", "running", "Up 2 hours"}));
    EXPECT_EQ(listing.containers[1].state, "exited");

    const LogSource web{LogSource::Container{ContainerTool::Docker, listing.containers[0].id, "web"}};
    EXPECT_EQ(read_once(web, place, FirstRead::All), "first line\nsecond line\n");

    // A plain return, not a skip, keeps the docker half above reported as passed.
    if (!test::tool_available("podman")) return;
    const LogListing podman_listing =
        list_log_sources(LogListingRequest{LogSourceKind::Docker, ContainerTool::Podman, place, {}});
    EXPECT_FALSE(podman_listing.error) << *podman_listing.error;
    ASSERT_EQ(podman_listing.containers.size(), 2u);
    EXPECT_EQ(podman_listing.containers[0].name, "web");
    const LogSource podman_web{LogSource::Container{ContainerTool::Podman, podman_listing.containers[0].id, "web"}};
    // The line limit passed by read_once is 10000, far above the two lines served, so the whole
    // log is expected here as well.
    EXPECT_EQ(read_once(podman_web, place, FirstRead::Lines), "first line\nsecond line\n");
}

// The journal on a server: journal files written here, read by the real journalctl that the
// server's sessions find first on PATH. A unit name full of shell syntax reaches journalctl as
// one word: the remote shell runs nothing of it.
TEST_F(RealClients, ReadsAUnitsJournalOnAServerAndNoNameReachesItsShell) {
    if (!test::tool_available("journalctl")) GTEST_SKIP() << "journalctl is not installed";
    if (!test::journal_writer_available()) GTEST_SKIP() << "no journal writer (Debian package systemd-journal-remote)";
    // Microseconds since 1970, for midnight UTC on 2024-01-01. The unsigned long long suffix
    // matters: the product is about 1.7e15, beyond 32 bits.
    constexpr std::uint64_t t0 = 1704067200ull * 1000000;
    ASSERT_EQ(test::append_journal(dir / "journal", {{t0, "nginx.service", "nginx", "first line", false},
                                                     {t0 + 1000000, "cron.service", "CRON", "cron ran", false}}),
              "");
    test::journalctl_over(dir / "bin", dir / "journal");
    const char* path = std::getenv("PATH");
    test::SshServer ssh("SetEnv PATH=" + (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin") + " TZ=UTC\n");
    if (!ssh.available()) GTEST_SKIP() << "no sshd: " << ssh.why_not();
    test::ScopedEngineSettings settings([&](EngineSettings& s) { s.remote.ssh_config = ssh.client_config().string(); });
    const LogPlace place{user() + "@" + ssh.target(), std::nullopt};

    const LogSource nginx{LogSource::Journal{std::string("nginx.service"), false}};
    // The comparison is exact, so the cron entry one second later must be absent. The +0000 offset
    // depends on TZ=UTC in the server's session.
    EXPECT_EQ(read_once(nginx, place, FirstRead::All), "2024-01-01T00:00:00+0000 box nginx: first line\n");

    const fs::path marker = dir / "ran";
    // Each name breaks out of a different kind of quoting: single quotes, command substitution,
    // backticks, double quotes, and a bare tilde with an ampersand. If the first were merely put
    // between single quotes, its own quote would close them and touch would create the marker.
    for (const std::string& unit : {"x.service'; touch '" + marker.string() + "'; '",
                                    "x.service$(touch " + marker.string() + ")",
                                    "x.service`touch " + marker.string() + "`",
                                    "x.service\" ; touch " + marker.string() + " ; \"",
                                    "~/x.service & touch " + marker.string()}) {
        const LogSource odd{LogSource::Journal{unit, false}};
        // These names must pass the check on values. Were they refused there, nothing would reach
        // the remote shell and the marker test below would prove nothing.
        ASSERT_EQ(unsafe_source_value(odd), std::nullopt) << unit;
        const std::string text = read_once(odd, place, FirstRead::All);
        EXPECT_EQ(text.find("first line"), std::string::npos) << unit << ": " << text;
        EXPECT_FALSE(fs::exists(marker)) << unit;
    }
}

}  // namespace
}  // namespace quorvel
