/*
 * Checks what prepare_startup decides from a command line, without opening a window or touching
 * real files. A Recorder supplies the services that start-up calls, notes each call and gives back
 * answers a test can change beforehand. The outcome is then read two ways: an exit code means the
 * program ends there, and no exit code means a window is to be opened from the creation data.
 * Tests compare that outcome with the recorded calls, so they also catch a service that was called
 * when it should have stayed idle.
 */
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

// Services that record what start-up asked of them.
struct Recorder {
    // Text and error flag of each message: false for help, true for wrong options and for a failed
    // capture.
    std::vector<std::pair<std::string, bool>> messages;
    std::vector<std::string> stderr_texts;
    std::vector<std::vector<std::string>> commands;
    std::vector<OpenRequest> hand_offs;
    // True means a running window accepted the files, so start-up ends with an exit code; false
    // makes it open its own window.
    bool hand_off_answer = true;
    std::optional<std::string> lock = "/run/instance.lock";
    IoResult<std::string> capture = std::string("/tmp/q/1-stdin");
    int capture_calls = 0;

    // The lambdas hold a pointer to this Recorder, so it must outlive the returned services and
    // stay where it is. They read the answer fields when called, not here: a test may change
    // `capture` or `lock` after this call and the next start-up sees the new value.
    StartupServices services() {
        StartupServices s;
        s.run_command_mode = [this](const std::vector<std::string>& a) {
            commands.push_back(a);
            // Not zero, so a test can tell that this code was passed on rather than replaced by a
            // plain success.
            return 1;
        };
        s.print_message = [this](const std::string& t, bool e) { messages.emplace_back(t, e); };
        s.print_stderr = [this](const std::string& t) { stderr_texts.push_back(t); };
        s.instance_lock_path = [this] { return lock; };
        s.hand_off = [this](const std::string&, const OpenRequest& r) {
            hand_offs.push_back(r);
            return hand_off_answer;
        };
        s.start_stdin_capture = [this] {
            ++capture_calls;
            return capture;
        };
        // The third value is the one read back as `lang` in the locale test.
        s.locale = LocaleVariables{"", "", "uz_UZ.UTF-8", ""};
        return s;
    }
};

const PathExists kExists = [](const std::string& p) {
    static const std::set<std::string> files = {"a.log", "b.log"};
    return files.count(p) > 0;
};

TEST(Startup, CommandWordRunsCommandModeWithArgumentsAsTyped) {
    Recorder r;
    auto s = r.services();
    const auto out = prepare_startup({"--grep", "x", "a.log"}, s, kExists);
    EXPECT_EQ(out.exit_code, 1);
    ASSERT_EQ(r.commands.size(), 1u);
    // The command word itself stays in the list.
    EXPECT_EQ(r.commands[0], (std::vector<std::string>{"--grep", "x", "a.log"}));
    EXPECT_TRUE(r.messages.empty());
}

TEST(Startup, HelpWinsOverErrorsAndErrorsShowUsage) {
    Recorder r;
    auto s = r.services();
    auto out = prepare_startup({"--bogus", "-h"}, s, kExists);
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].first, usage_text());
    EXPECT_FALSE(r.messages[0].second);

    // The Recorder keeps adding up, so the help text must go before the next call is counted.
    r.messages.clear();
    out = prepare_startup({"--bogus", "a.log", "--find"}, s, kExists);
    EXPECT_EQ(out.exit_code, 2);
    ASSERT_EQ(r.messages.size(), 1u);
    // Both errors share one message, a line each, followed by a blank line and the usage. The
    // valid a.log adds nothing and, as checked below, is not handed off either.
    EXPECT_EQ(r.messages[0].first, "Unknown option --bogus. Run quorvel --help.\n--find needs a pattern\n\n" +
                                       std::string(usage_text()));
    EXPECT_TRUE(r.messages[0].second);
    EXPECT_TRUE(r.hand_offs.empty());
}

TEST(Startup, StoppingOptionsWriteToStandardErrorOnly) {
    Recorder r;
    auto s = r.services();
    // The option comes last and so has no value; the a.log before it does not count as its file.
    const auto out = prepare_startup({"a.log", "--bench-ui"}, s, kExists);
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_EQ(r.stderr_texts, std::vector<std::string>{"--bench-ui needs a file\n"});
    EXPECT_TRUE(r.messages.empty());
}

TEST(Startup, HandOffOnlyForPlainLaunchesWithFiles) {
    struct Case {
        std::vector<std::string> args;
        bool tried;
    };
    // The first row shows that a line number, a search and following still allow a hand-off. The
    // rows after it have no file, or add one thing that rules it out.
    const std::vector<Case> cases = {
        {{"a.log:5", "--find", "err", "-f"}, true},
        {{"--find", "err"}, false},
        {{}, false},
        {{"a.log", "--new-window"}, false},
        {{"a.log", "-"}, false},
        {{"a.log", "--self-test"}, false},
        {{"a.log", "--demo", "d"}, false},
        {{"a.log", "--screenshots", "d"}, false},
        {{"a.log", "--bench-ui", "b.log"}, false},
    };
    for (const auto& c : cases) {
        // A fresh Recorder for each case, or a hand-off from an earlier row would count for the
        // later ones.
        Recorder r;
        auto s = r.services();
        const auto out = prepare_startup(c.args, s, kExists);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(!r.hand_offs.empty(), c.tried) << label;
        EXPECT_EQ(out.exit_code.has_value(), c.tried) << label;  // the running window took it
    }
    Recorder r;
    auto s = r.services();
    prepare_startup({"a.log:5", "--find", "err", "-f"}, s, kExists);
    ASSERT_EQ(r.hand_offs.size(), 1u);
    EXPECT_EQ(r.hand_offs[0].files, (std::vector<FileTarget>{{"a.log", 5}}));
    EXPECT_EQ(r.hand_offs[0].find, (OpenSearch{"err", false}));
    EXPECT_TRUE(r.hand_offs[0].follow);
}

TEST(Startup, FailedOrImpossibleHandOffOpensAWindow) {
    for (int variant = 0; variant < 3; ++variant) {
        Recorder r;
        if (variant == 0) r.hand_off_answer = false;
        // Without a lock path there is no instance to address, even though the hand-off service
        // would answer yes.
        if (variant == 1) r.lock.reset();
        auto s = r.services();
        // An unset service must be noticed before it is called.
        if (variant == 2) s.hand_off = nullptr;
        const auto out = prepare_startup({"a.log"}, s, kExists);
        EXPECT_FALSE(out.exit_code) << variant;
        EXPECT_EQ(out.creation.request.files.size(), 1u) << variant;
        EXPECT_TRUE(out.creation.normal_run) << variant;
    }
}

TEST(Startup, OnlyANormalRunGetsTheInstanceServersLockFile) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> lock;
        bool expected;
    };
    // Standard input and --new-window rule out a hand-off, yet their windows still get the lock
    // file. It is missing when no path is available or the run is a scripted one.
    const std::vector<Case> cases = {
        {{}, "/run/instance.lock", true},
        {{"-"}, "/run/instance.lock", true},
        {{"a.log", "--new-window"}, "/run/instance.lock", true},
        {{"a.log", "--new-window"}, std::nullopt, false},
        {{"--self-test"}, "/run/instance.lock", false},
        {{"--demo", "d"}, "/run/instance.lock", false},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.lock = c.lock;
        auto s = r.services();
        const auto out = prepare_startup(c.args, s, kExists);
        ASSERT_FALSE(out.exit_code) << ::testing::PrintToString(c.args);
        EXPECT_EQ(out.creation.instance_lock.has_value(), c.expected) << ::testing::PrintToString(c.args);
        if (c.expected) {
            EXPECT_EQ(*out.creation.instance_lock, "/run/instance.lock");
        }
    }
}

TEST(Startup, DemoTakesTheLastFileOrItsDefault) {
    Recorder r;
    auto s = r.services();
    auto out = prepare_startup({"a.log", "b.log", "--demo"}, s, kExists);
    ASSERT_FALSE(out.exit_code);
    // With no value after --demo, the last of the two files is taken out of the request and
    // becomes the demo file, so a.log alone remains to be opened.
    EXPECT_EQ(out.creation.test.demo_file, "b.log");
    EXPECT_EQ(out.creation.request.files, (std::vector<FileTarget>{{"a.log", std::nullopt}}));
    EXPECT_FALSE(out.creation.normal_run);
    EXPECT_TRUE(r.hand_offs.empty());

    // With no file to take, each option falls back to its own default, and the two defaults
    // differ.
    out = prepare_startup({"--demo"}, s, kExists);
    EXPECT_EQ(out.creation.test.demo_file, "testdata/random-lines-50g.txt");
    out = prepare_startup({"--screenshots"}, s, kExists);
    EXPECT_EQ(out.creation.test.demo_file, "testdata/random-lines-10g.txt");
}

TEST(Startup, ScriptedRunsStartTheirWindowWithoutAHandOff) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bench-ui", "b.log", "--scenario", "edit"},
        {"--demo"},
        {"--demo", "--self-test"},  // the folder is "--self-test"
        {"a.log", "--screenshots", "d"},
        {"--demo", "d", "--demo-for", "SOC"},
    };
    for (const auto& args : cases) {
        Recorder r;
        auto s = r.services();
        const auto out = prepare_startup(args, s, kExists);
        const std::string label = ::testing::PrintToString(args);
        EXPECT_FALSE(out.exit_code) << label;
        EXPECT_TRUE(r.stderr_texts.empty()) << label;
        EXPECT_TRUE(r.messages.empty()) << label;
        EXPECT_TRUE(r.hand_offs.empty()) << label;
        EXPECT_FALSE(out.creation.normal_run) << label;
    }
    // Help and wrong options still come first.
    for (const auto& [args, code] : std::vector<std::pair<std::vector<std::string>, std::optional<int>>>{
             {{"--self-test", "-h"}, 0},
             {{"--demo", "d", "--bogus"}, 2}}) {
        Recorder r;
        auto s = r.services();
        const auto out = prepare_startup(args, s, kExists);
        EXPECT_EQ(out.exit_code, code) << ::testing::PrintToString(args);
    }
}

TEST(Startup, TheWindowGetsTheLocaleVariablesOfStartUp) {
    Recorder r;
    auto s = r.services();
    const auto out = prepare_startup({"a.log", "--new-window"}, s, kExists);
    ASSERT_FALSE(out.exit_code);
    EXPECT_EQ(out.creation.locale.lang, "uz_UZ.UTF-8");
}

TEST(Startup, StandardInputCaptureAndItsFailure) {
    Recorder r;
    auto s = r.services();
    auto out = prepare_startup({"-"}, s, kExists);
    ASSERT_FALSE(out.exit_code);
    EXPECT_EQ(out.creation.request.stdin_file, "/tmp/q/1-stdin");
    EXPECT_EQ(r.capture_calls, 1);

    // Takes effect in the services made above, because their lambda reads the field at each call.
    r.capture = io_fail(IoError::other("Bad file descriptor"));
    out = prepare_startup({"-"}, s, kExists);
    ASSERT_FALSE(out.exit_code);  // the window still opens
    EXPECT_FALSE(out.creation.request.stdin_file);
    // One message after two runs also proves that the successful capture reported nothing.
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], (std::pair<std::string, bool>{"Could not read standard input: Bad file descriptor", true}));
}

TEST(Startup, WindowFailureText) {
    EXPECT_EQ(window_failure_text("x11 not available"),
              "Pendrasolve could not open its window:\n\nx11 not available\n\nPendrasolve draws with OpenGL 2.0 or "
              "newer; updating the graphics driver usually helps.");
    // A brace pair in the library's text is not a placeholder.
    EXPECT_EQ(window_failure_text("{}").find("{}"), 40u);
}

}  // namespace
}  // namespace quorvel
