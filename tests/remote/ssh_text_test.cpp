/*
 * Pins the text that the ssh code produces: argument lists, quoted paths, the remote tail and read
 * scripts, and the messages shown when a program fails or cannot start. No ssh connection is made;
 * the tests of waiting and of the watchdog use short local children. The UI language outlasts a
 * test, so the one that switches it to German sets it back to English.
 */
#include "remote/ssh.h"
#include "remote/ssh_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "i18n.h"

namespace quorvel {
namespace {

std::vector<std::string> full_argv(const ProcessCommand& c) {
    std::vector<std::string> v{c.program};
    v.insert(v.end(), c.args.begin(), c.args.end());
    return v;
}

TEST(SshCommand, FixedOptionsConfigAndPort) {
    RemoteSettings settings;
    using V = std::vector<std::string>;
    // BatchMode makes ssh fail instead of prompting for a password. The closing -- ends ssh's
    // options, so a remote command added after it is not taken for one.
    EXPECT_EQ(full_argv(ssh_command("u@h", std::nullopt, settings)),
              (V{"ssh", "-o", "BatchMode=yes", "-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=30", "u@h", "--"}));
    settings.ssh_config = "/tmp/cfg";
    EXPECT_EQ(full_argv(ssh_command("u@h", 2222, settings)),
              (V{"ssh", "-F", "/tmp/cfg", "-o", "BatchMode=yes", "-o", "ConnectTimeout=15", "-o",
                 "ServerAliveInterval=30", "-p", "2222", "u@h", "--"}));
}

// A leading ~/ stays outside the quotes so that the server's shell expands it to the home folder;
// a lone ~ is quoted and names a file. A single quote closes the string, adds an escaped quote and
// opens it again. An empty path becomes '' and so remains an argument.
TEST(SshCommand, QuotingOfPathsAndScripts) {
    const struct {
        const char* path;
        const char* quoted;
    } cases[] = {
        {"/var/log/app.log", "'/var/log/app.log'"},
        {"~/logs/a b.log", "~/'logs/a b.log'"},
        {"it's", "'it'\\''s'"},
        {"~/", "~/''"},
        {"~", "'~'"},
        {"", "''"},
        {"$(reboot)`id`", "'$(reboot)`id`'"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_quote_path(c.path), c.quoted) << c.path;
    EXPECT_EQ(sh_c_command("echo 'x'"), "sh -c 'echo '\\''x'\\'''");
}

// Without a byte count the whole file is wanted: following it starts at byte 1 with tail -c +1,
// and not following needs just cat.
TEST(SshCommand, TailForms) {
    RemoteSettings s;
    EXPECT_EQ(ssh_tail_command("h", {}, "/a b", 100, true, s).args.back(), "tail -c 100 -F -- '/a b'");
    EXPECT_EQ(ssh_tail_command("h", {}, "/a", 100, false, s).args.back(), "tail -c 100 -- '/a'");
    EXPECT_EQ(ssh_tail_command("h", {}, "/a", std::nullopt, true, s).args.back(), "tail -c +1 -F -- '/a'");
    const auto cat = ssh_tail_command("h", {}, "~/x", std::nullopt, false, s);
    EXPECT_EQ(cat.args.back(), "cat -- ~/'x'");
    EXPECT_EQ(cat.args[cat.args.size() - 2], "--");
    EXPECT_EQ(cat.stdin_mode, platform::StreamMode::Null);
}

// The message is the last line that is not blank, without its carriage return. ssh uses 255 for
// its own failures and otherwise passes on the remote command's status, so 1 and 3 here get no
// sign-in hint. With false as the second argument the given code is ignored and -1 is shown.
TEST(SshFailureMessage, LastLineAndHint) {
    const std::string hint(kSshSignInHint);
    EXPECT_EQ(ssh_failure_message("  \n\t", true, 255), "ssh exited with code 255");
    EXPECT_EQ(ssh_failure_message("", false, 7), "ssh exited with code -1");
    EXPECT_EQ(ssh_failure_message("Warning: Permanently added 'h' to the list of known hosts.\r\n"
                                  "u@h: Permission denied (publickey).\r\n",
                                  true, 255),
              "u@h: Permission denied (publickey).\n" + hint);
    EXPECT_EQ(ssh_failure_message("permission denied\n", true, 1), "permission denied");
    EXPECT_EQ(ssh_failure_message("Host key verification failed.\n", true, 255),
              "Host key verification failed.\n" + hint);
    EXPECT_EQ(ssh_failure_message("/x: No such file\n", true, 3), "/x: No such file");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(ssh_failure_message_translated("a\nPermission denied", true, 255),
              ssh_failure_message("a\nPermission denied", true, 255));
    set_ui_language(UiLanguage::German);
    const std::string de = ssh_failure_message_translated("Permission denied", true, 255);
    // The hint is translated, while the line from ssh stays as it came.
    EXPECT_EQ(de.find(hint), std::string::npos);
    EXPECT_TRUE(de.starts_with("Permission denied\n"));
    set_ui_language(UiLanguage::English);
}

TEST(SshFailureMessage, StartErrors) {
    EXPECT_EQ(spawn_error_message(ENOENT, "ssh"), kSshMissingHint);
    EXPECT_EQ(spawn_error_message(ENOENT, "docker"),
              "docker was not found on this computer. Install it, or give a server to run it on.");
    EXPECT_EQ(spawn_error_message(EACCES, "ssh"), std::strerror(EACCES));
    auto missing = spawn_ssh(ProcessCommand{"quorvel-no-such-program-xyz", {}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), kSshMissingHint);
}

// A failed log-source listing: a missing local program gets its hint only when the text is one
// word and " was not found"; everything else is read as ssh's own failure.
TEST(SshFailureMessage, LogSourceErrors) {
    set_ui_language(UiLanguage::English);
    const std::string hint(kSshSignInHint);
    struct Case {
        const char* error;
        std::string shown;
    };
    const Case cases[] = {
        {"ssh was not found", std::string(kSshMissingHint)},
        {"docker was not found", "docker was not found on this computer. Install it, or give a server to run it on."},
        {"kubectl was not found", "kubectl was not found on this computer. Install it, or give a server to run it on."},
        {"the unit nginx was not found", "the unit nginx was not found"},
        {" was not found", "was not found"},
        {"warning: x\nu@h: Permission denied (publickey).", "u@h: Permission denied (publickey).\n" + hint},
        {"Host key verification failed.", "Host key verification failed.\n" + hint},
    };
    // No exit code is available here, so the hint follows from the text alone. Three words before
    // " was not found" leave the text as it is, and no word at all just loses the leading blank.
    for (const Case& c : cases) EXPECT_EQ(log_source_error_message(c.error), c.shown) << c.error;
}

TEST(WaitChildExit, EmptySlotAndLingeringChild) {
    auto empty = std::make_shared<SharedChild>();
    EXPECT_EQ(wait_child_exit(empty), std::nullopt);

    auto done = ChildProcess::spawn(ProcessCommand{"sh", {"-c", "exit 4"}});
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(wait_child_exit(share_child(std::move(*done))), 4);

    auto sleeper = ChildProcess::spawn(ProcessCommand{"sleep", {"30"}});
    ASSERT_TRUE(sleeper.has_value());
    auto shared = share_child(std::move(*sleeper));
    const auto t0 = std::chrono::steady_clock::now();
    // The child sleeps for 30 seconds, so the wait gives up with nullopt, but not before 1.5
    // seconds have passed.
    EXPECT_EQ(wait_child_exit(shared), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

TEST(ChildWatchdog, KillsOnCancelAndEndsOnDone) {
    auto sleeper = ChildProcess::spawn(ProcessCommand{"sleep", {"30"}});
    ASSERT_TRUE(sleeper.has_value());
    auto shared = share_child(std::move(*sleeper));
    auto done = std::make_shared<std::atomic<bool>>(false);
    CancelFlag cancel;
    // std::thread copies its arguments, and the cancel.set() below still reaches the watchdog:
    // copies of a CancelFlag share one state.
    std::thread watchdog(child_watchdog, done, cancel, shared);
    cancel.set();
    watchdog.join();
    std::lock_guard lock(shared->mutex);
    // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(shared->child->wait().value(), 128 + SIGKILL);

    done->store(true);
    // The fresh flag is not cancelled, so done alone ends this watchdog. The lock above is still
    // held, so it must finish without taking that mutex, or the join would hang.
    std::thread quiet(child_watchdog, done, CancelFlag{}, shared);
    quiet.join();  // ends at once: the job no longer needs it
}

// The size comes from GNU stat, then BSD stat, then wc; the unquoted echo drops the blanks wc may
// add. Each request is an offset and a length, and tail gets o+1 because it counts from 1. Zeros
// are appended and the whole cut to n, so an answer has n bytes even past the end: 8 asked with 3
// left gives 3 and 5 zeros.
TEST(ReadServer, ScriptText) {
    EXPECT_EQ(read_server_script("~/a b"),
              "f=~/'a b'; [ -f \"$f\" ] || { echo \"$f: No such file\" >&2; exit 3; }; "
              "s=$(stat -c %s -- \"$f\" 2>/dev/null || stat -f %z -- \"$f\" 2>/dev/null || wc -c < \"$f\") || exit 3; "
              "echo $s; while read o n; do { tail -c +$((o+1)) -- \"$f\" 2>/dev/null | head -c \"$n\"; "
              "head -c \"$n\" /dev/zero; } | head -c \"$n\"; done");
}

}  // namespace
}  // namespace quorvel
