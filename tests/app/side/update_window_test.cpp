// The update window's flow against a loopback HTTPS release feed: a check the user starts offers
// a newer release, "Update now" downloads it and replaces the program file (a copy here), a
// damaged download fails without touching it, a cancelled one returns to the offer; skipped
// versions, Escape and the check box follow their rules.
#include "app/side/update_window.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include <imgui.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/ui/error.h"
#include "settings.h"
#include "support/app_drain.h"
#include "support/digest.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/web_servers.h"
#include "update/release.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::sha256_hex;

// Runs real checks and downloads against a local server. Tests publish a release, start a check or
// an action, and let settles() carry the app on until the worker's result has arrived.
class UpdateFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here still runs TearDown, which therefore asks for the server again: without it
        // saved_ was never filled and must not be installed.
        if (!nginx_.available()) GTEST_SKIP() << "no nginx for this test: " << nginx_.why_not();
        saved_ = engine_settings();
        // The settings belong to the whole process, so they are copied, given the test server's
        // certificate authority for HTTPS, and put back in TearDown.
        EngineSettings with_ca = saved_;
        with_ca.remote.ca_bundle = nginx_.ca_file().string();
        install_engine_settings(with_ca);
        app_.new_untitled_tab();
        program_ = dir_ / "bin" / "quorvel";
        fs::create_directories(program_.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(program_) << "version 1";
        // The update replaces this file instead of the running test program.
        update_record(app_).program_override = program_;
        update_record(app_).feed = nginx_.https_url("/files/latest.json");
    }
    void TearDown() override {
        if (nginx_.available()) install_engine_settings(saved_);
    }
    // Publishes release `tag` whose archive holds `program` and whose record gives `digest`
    // (the true one when empty).
    void publish(const std::string& tag, const std::string& program, std::string digest = {}) {
        // The archive's only member is named "quorvel". The -C option below keeps the scratch
        // folder's path out of the archive.
        const fs::path member = dir_ / "quorvel";
        std::ofstream(member) << program;
        const fs::path archive = nginx_.www() / "files" / "quorvel-linux-x86_64.tar.gz";
        ASSERT_EQ(test::run_tool({"tar", "czf", archive.string(), "-C", dir_.path().string(), "quorvel"}).exit_code, 0);
        // The archive is built first because the record needs its size and digest. The size is the
        // true one even when a caller gives another digest.
        const std::string bytes = read_file(archive);
        if (digest.empty()) digest = sha256_hex(bytes);
        std::ofstream(nginx_.www() / "files" / "latest.json")
            << fmt::format(R"({{"tag_name":"{}","html_url":"https://example.invalid/r/{}","body":"- **New**: things.",)"
                           R"("assets":[{{"name":"quorvel-linux-x86_64.tar.gz","browser_download_url":"{}","size":{},)"
                           R"("digest":"sha256:{}"}}]}})",
                           tag, tag, nginx_.https_url("/files/quorvel-linux-x86_64.tar.gz"), bytes.size(), digest);
    }
    bool settles(auto done) { return drain_until(app_, done); }
    void run(const UpdateAction& action) { apply_update_action(app_, action); }

    // Members are destroyed in reverse order, so app_ goes before the scratch folder and the
    // server it works with.
    test::Nginx nginx_;
    test::ScratchDir dir_{"update-flow"};
    EngineSettings saved_;
    App app_{RepaintNotifier{}};
    fs::path program_;
};

TEST_F(UpdateFlow, ACheckOffersTheReleaseAndUpdateNowReplacesTheProgramFile) {
    publish("v0.99.0", "version 2");
    CommandContext context{app_};
    // Started through the command, as a user would. The state is already Checking when the command
    // returns, and nothing drains the app before the next line looks at it.
    ASSERT_EQ(execute_command(context, Command(cmd::kCheckUpdates)), CommandOutcome::Ran);
    EXPECT_TRUE(update_record(app_).state.is<UpdateState::Checking>());
    ASSERT_TRUE(settles([&] { return !update_record(app_).state.is<UpdateState::Checking>(); }));
    // This points into the state's variant, so it is good only until the state changes; it is not
    // used after UpdateNow below.
    const auto* offer = std::get_if<UpdateState::Available>(&update_record(app_).state.value);
    ASSERT_NE(offer, nullptr) << (update_record(app_).state.is<UpdateState::Failed>()
                                      ? std::get<UpdateState::Failed>(update_record(app_).state.value).message
                                      : "another state");
    EXPECT_EQ(offer->release.version, (VersionTriple{0, 99, 0}));
    // The plan decides what UpdateNow does: here the program file can be replaced in place.
    EXPECT_TRUE(std::holds_alternative<install_plan::ReplaceFile>(offer->release.data->plan));
    EXPECT_NE(app_.settings.last_update_check, 0u);

    run(update_action::UpdateNow{});
    ASSERT_TRUE(update_record(app_).state.is<UpdateState::Downloading>());
    ASSERT_TRUE(settles([&] { return !update_record(app_).state.is<UpdateState::Downloading>(); }));
    ASSERT_TRUE(update_record(app_).state.is<UpdateState::Ready>());
    // The finished update is recorded beside the state as well, with the version that was
    // installed.
    ASSERT_TRUE(update_record(app_).ready);
    EXPECT_EQ(update_record(app_).ready->version, (VersionTriple{0, 99, 0}));
    EXPECT_EQ(read_file(program_), "version 2");
    // The replaced program is kept next to the new one with ".old" added to its name.
    EXPECT_EQ(read_file(program_.string() + ".old"), "version 1");
}

TEST_F(UpdateFlow, ADamagedDownloadFailsAndLeavesTheProgramFile) {
    // A well-formed digest of other bytes. The archive is intact and its size is right, so only
    // the comparison of digests can refuse it.
    publish("v0.99.0", "version 2", sha256_hex("something else"));
    start_update_check(app_, true);
    // The wrong digest does not prevent the offer; it is noticed only once the bytes have been
    // downloaded.
    ASSERT_TRUE(settles([&] { return update_record(app_).state.is<UpdateState::Available>(); }));
    run(update_action::UpdateNow{});
    ASSERT_TRUE(settles([&] { return !update_record(app_).state.is<UpdateState::Downloading>(); }));
    const auto* failed = std::get_if<UpdateState::Failed>(&update_record(app_).state.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->title, "The update failed");
    EXPECT_EQ(failed->message, "The downloaded file is damaged (its SHA-256 does not match the release).");
    EXPECT_EQ(read_file(program_), "version 1");
}

TEST_F(UpdateFlow, NothingNewerIsUpToDateAndASkippedVersionIsOfferedOnlyWhenAsked) {
    // The feed names the running version itself: an equal version is not a newer one.
    publish("v" + version_text(kProgramVersion), "same");
    start_update_check(app_, true);
    ASSERT_TRUE(settles([&] { return update_record(app_).state.is<UpdateState::UpToDate>(); }));
    // The result is put away first, so that the Hidden expected below describes the background
    // check and not a leftover window.
    run(update_action::Dismiss{});

    publish("v0.99.0", "version 2");
    app_.settings.skip_version = VersionTriple{0, 99, 0};
    start_update_check(app_, false);  // a check in the background
    // Waits for check_running and not for a change of state, since a background check that finds
    // only a skipped version never leaves Hidden.
    ASSERT_TRUE(settles([&] { return !update_record(app_).check_running; }));
    EXPECT_TRUE(update_record(app_).state.is<UpdateState::Hidden>());
    // The same release and the same skipped version: only the second argument differs, and it
    // alone brings the offer up.
    start_update_check(app_, true);  // the user asks
    ASSERT_TRUE(settles([&] { return update_record(app_).state.is<UpdateState::Available>(); }));
    run(update_action::SkipVersion{});
    EXPECT_TRUE(update_record(app_).state.is<UpdateState::Hidden>());
    EXPECT_EQ(app_.settings.skip_version, (VersionTriple{0, 99, 0}));
}

TEST_F(UpdateFlow, ACheckThatFailsIsShownOnlyWhenAskedAndHoldsOffTheNextOne) {
    // No test publishes this name, so the server answers 404.
    update_record(app_).feed = nginx_.https_url("/files/none.json");
    start_update_check(app_, false);
    ASSERT_TRUE(settles([&] { return !update_record(app_).check_running; }));
    EXPECT_TRUE(update_record(app_).state.is<UpdateState::Hidden>());
    // The failure leaves no window, only a time for the next attempt. That time does not hold back
    // the check the user asks for next, which runs and shows its error.
    EXPECT_TRUE(update_record(app_).retry_at.has_value());
    start_update_check(app_, true);
    ASSERT_TRUE(settles([&] { return update_record(app_).state.is<UpdateState::Failed>(); }));
    EXPECT_EQ(std::get<UpdateState::Failed>(update_record(app_).state.value).message, "GitHub answered with HTTP status 404.");
}

// Needs no server: the states are set by hand and only the reaction to an action is looked at.
TEST(UpdateActions, AnswersToTheQuestionAndRestartRules) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    update_record(app).state.value = UpdateState::Asking{};
    apply_update_action(app, update_action::SetAutoCheck{true});
    EXPECT_TRUE(app.settings.update_check);
    // Answering sets update_asked together with the choice, which keeps put_update_question() from
    // asking again.
    EXPECT_TRUE(app.settings.update_asked);
    EXPECT_TRUE(update_record(app).state.is<UpdateState::Hidden>());

    // A save running, or a file being put in its target's place, refuses the restart in the
    // error window; the update stays ready and comes back when the error is dismissed.
    const std::string refused = "A file is being saved. Restart Quorvel when saving has finished.";
    // One round for each cause of refusal: first a running disk operation on the tab's document,
    // then a document in its Finalizing phase.
    for (const bool finalizing : {false, true}) {
        SCOPED_TRACE(finalizing ? "finalizing" : "saving");
        Document& doc = *app.tabs.front();
        if (finalizing) doc.load_state.phase = LoadPhase::Finalizing;
        else doc.on_disk_op.emplace(RunningDiskOp{"Saving", "/tmp/x", CancelFlag(), ProgressPair::new_pair(0)});
        // Set anew in each round, so a round does not depend on the state the one before left.
        update_record(app).state.value = UpdateState::Ready{};
        apply_update_action(app, update_action::RestartNow{});
        EXPECT_EQ(error_text(app), std::optional<std::string>(refused));
        EXPECT_TRUE(update_record(app).state.is<UpdateState::Ready>());
        // Neither flag may be set on a refusal: a close request left behind would end the program
        // while the file is still being saved.
        EXPECT_FALSE(update_record(app).restart_requested);
        EXPECT_FALSE(app.run.close_window_requested);
        // A newly made window has no memory of earlier frames, so the answer comes from the app
        // alone.
        EXPECT_FALSE(UpdateWindow().shown(app)) << "the error is on screen first";
        clear_error(app);
        EXPECT_TRUE(UpdateWindow().shown(app));
        // Both causes are cleared whichever was set, so the next round has only its own and the
        // restart after the loop has none.
        doc.on_disk_op.reset();
        doc.load_state.phase = LoadPhase::Ready;
    }

    // The same action with nothing in the way sets both flags: one to close the window, one to
    // start again.
    update_record(app).state.value = UpdateState::Ready{};
    apply_update_action(app, update_action::RestartNow{});
    EXPECT_TRUE(update_record(app).restart_requested);
    EXPECT_TRUE(app.run.close_window_requested);
}

// The question comes by itself on a later start with nothing asked for, until it is answered;
// it never covers the first start's welcome page, files being opened, or another update state.
TEST(UpdateQuestion, IsPutOnALaterStartUntilAnswered) {
    // The first row is the one case that asks; each other row changes a single condition of it, so
    // a failure points at that condition.
    struct Case {
        const char* name;
        bool earlier_start, files_asked, answered, put_off, checking;
        bool asks;
    };
    const Case cases[] = {
        {"a later start", true, false, false, false, false, true},
        {"the first start", false, false, false, false, false, false},
        {"files asked for", true, true, false, false, false, false},
        {"already answered", true, false, true, false, false, false},
        {"put off in this run", true, false, false, true, false, false},
        {"a check shown", true, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each row, since a question put in one row would still stand in the next.
        App app{RepaintNotifier{}};
        app.settings.update_asked = c.answered;
        update_record(app).question_put_off = c.put_off;
        if (c.checking) update_record(app).state.value = UpdateState::Checking{};
        put_update_question(app, c.earlier_start, c.files_asked);
        // In the last row the state has to stay Checking: the question does not replace it.
        EXPECT_EQ(update_record(app).state.is<UpdateState::Asking>(), c.asks);
    }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The offer's buttons by how this copy installs: a copy of its own offers "Update now"; one a
// Debian package owns shows the package manager's command instead, with the download page.
TEST(UpdateWindowDraw, TheOffersButtonsFollowHowThisCopyIsInstalled) {
    // "present" and "absent" need not cover every button: the row without a download says nothing
    // about "update/skip".
    const struct {
        const char* name;
        InstallPlan plan;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"own copy", install_plan::ReplaceFile{ReleaseAsset{"q.tar.gz", "https://x/q.tar.gz", "00", 1}, "/tmp/q"},
         {"update/update-now", "update/later", "update/skip"}, {"update/copy", "update/download-page"}},
        {"a .deb package", install_plan::PackageManager{5}, {"update/copy", "update/download-page", "update/later", "update/skip"},
         {"update/update-now"}},
        {"no file for this platform", install_plan::NoDownload{}, {"update/download-page", "update/later"},
         {"update/update-now", "update/copy"}},
    };
    // Taken by reference, because the address of c tells the first case from the others further
    // down.
    for (const auto& c : cases) {
        App app{RepaintNotifier{}};
        app.new_untitled_tab();
        test::HeadlessUi ui;
        // The release is put together by hand, so no feed or check is involved and only the plan
        // varies.
        auto data = std::make_shared<UpdateReleaseData>();
        data->page_url = "https://example.invalid/r";
        data->notes.push_back(NotesEntry{{0, 99, 0}, parse_notes_markdown("- **New**: things.")});
        data->plan = c.plan;
        update_record(app).state.value = UpdateState::Available{UpdateRelease{{0, 99, 0}, data}};
        UpdateWindow& window = app.windows.find<UpdateWindow>();
        // Every row has "update/later", so it can serve as the sign that the offer is drawn;
        // looking for absent buttons before that would prove nothing.
        ASSERT_TRUE(ui.frames_until([&] { test::draw_window(window, app); window.apply(app); },
                                    [&] { return ui.probe().find("update/later") != nullptr; }))
            << c.name;
        for (const std::string& id : c.present) EXPECT_NE(ui.probe().find(id), nullptr) << c.name << ": " << id;
        for (const std::string& id : c.absent) EXPECT_EQ(ui.probe().find(id), nullptr) << c.name << ": " << id;
        // Escape dismisses an offer, and so does a click outside the window.
        if (&c == &cases[0]) ui.key(ImGuiKey_Escape);
        else ui.click_at(ImVec2(4, 4));
        // Applying the dismissal hides the window between two frames, so each frame asks whether
        // it is still shown before drawing it.
        EXPECT_TRUE(ui.frames_until([&] { if (window.shown(app)) { test::draw_window(window, app); window.apply(app); } },
                                    [&] { return update_record(app).state.is<UpdateState::Hidden>(); }))
            << c.name;
    }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// A click outside the window dismisses the question (put off, not answered) like Escape, but
// never a running download, which only its Cancel button stops.
TEST(UpdateWindowDraw, AClickOutsidePutsTheQuestionOffAndLeavesADownload) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    test::HeadlessUi ui;
    UpdateWindow& window = app.windows.find<UpdateWindow>();
    // Both halves of the test share this frame step, which does nothing once the window is hidden.
    const auto frame = [&] {
        if (!window.shown(app)) return;
        test::draw_window(window, app);
        window.apply(app);
    };
    // No worker stands behind this download, so it cannot end by itself: if the state changes, the
    // click did it.
    update_record(app).state.value =
        UpdateState::Downloading{UpdateRelease{{0, 99, 0}, nullptr}, ProgressCounter(0), ProgressCounter(10), CancelFlag()};
    ASSERT_TRUE(ui.frames_until(frame, [&] { return ui.probe().find("update/cancel") && ui.probe().find("update/cancel")->visible; }));
    ui.click_at(ImVec2(4, 4));
    // First the queued click has to be used up, then three more frames give a dismissal time to
    // show. That something does not happen cannot be waited for.
    ASSERT_TRUE(ui.frames_until(frame, [&] { return !ui.pending(); }));
    for (int i = 0; i < 3; ++i) ui.frame(frame);
    EXPECT_TRUE(update_record(app).state.is<UpdateState::Downloading>());

    update_record(app).state.value = UpdateState::Asking{};
    // The same window now draws another state, so the click waits until the question's own button
    // is visible.
    ASSERT_TRUE(ui.frames_until(frame, [&] {
        return ui.probe().find("update/dont-check") && ui.probe().find("update/dont-check")->visible;
    }));
    ui.click_at(ImVec2(4, 4));
    EXPECT_TRUE(ui.frames_until(frame, [&] { return update_record(app).state.is<UpdateState::Hidden>(); }));
    // Only question_put_off is set, which silences this run; with update_asked still false a later
    // start asks again.
    EXPECT_TRUE(update_record(app).question_put_off);
    EXPECT_FALSE(app.settings.update_asked);
    EXPECT_FALSE(app.settings.update_check);
}

}  // namespace
}  // namespace quorvel
