// The update state machine: the update check's and the update download's results, applied
// through the drain.
#include "app/side/apply_update.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/side/update_window.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

// Builds a release that has only a version; the null second field is enough, since these tests
// compare nothing but the version.
UpdateRelease release(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
    return UpdateRelease{{major, minor, patch}, nullptr};
}

// Wraps the result of a check in the message that also carries download results; the type inside
// UpdateResult tells them apart. An empty optional means there is no newer release, a string is
// the error text.
AppMessage checked(std::variant<std::optional<UpdateRelease>, std::string> value) {
    return msg::UpdateDownloaded{std::make_shared<UpdateResult>(UpdateResult{UpdateCheckResult{std::move(value)}})};
}

// Takes either the prepared package or an error text. A cancelled download also arrives as a
// string.
AppMessage downloaded(std::variant<std::shared_ptr<PreparedUpdate>, std::string> value) {
    return msg::UpdateDownloaded{std::make_shared<UpdateResult>(UpdateResult{UpdateDownloadResult{std::move(value)}})};
}

// Gives the position of the current alternative in the state variant, so that a table row can name
// the expected state as a plain number.
std::size_t state_index(const App& app) { return update_record(app).state.value.index(); }

TEST(ApplyUpdate, CheckResultsMoveTheStateByWhoAskedAndTheSkippedVersion) {
    // Compared with state_index, so these must stand in the order of the alternatives in
    // UpdateState; a state added or moved there has to be added or moved here too.
    enum : std::size_t { Hidden, Asking, Checking, Available, Downloading, Ready, UpToDate, Failed };
    struct Case {
        const char* what;
        UpdateState before;
        std::optional<VersionTriple> skip;
        std::variant<std::optional<UpdateRelease>, std::string> result;
        std::size_t after;
    };
    // The state before the result tells who asked: Checking is a check the user started, Hidden an
    // automatic one. A skipped version silences only the automatic check, and only on an exact
    // match: with 2.1.0 skipped, 2.1.1 is still offered. A dialog already in another state, such
    // as Ready, is left alone.
    const std::vector<Case> cases = {
        {"asked, nothing new", {UpdateState::Checking{}}, std::nullopt, std::optional<UpdateRelease>{}, UpToDate},
        {"automatic, nothing new", {UpdateState::Hidden{}}, std::nullopt, std::optional<UpdateRelease>{}, Hidden},
        {"asked, a release", {UpdateState::Checking{}}, std::nullopt, release(2, 1, 0), Available},
        {"automatic, a release", {UpdateState::Hidden{}}, std::nullopt, release(2, 1, 0), Available},
        {"automatic, the skipped release", {UpdateState::Hidden{}}, VersionTriple{2, 1, 0}, release(2, 1, 0), Hidden},
        {"asked, the skipped release", {UpdateState::Checking{}}, VersionTriple{2, 1, 0}, release(2, 1, 0), Available},
        {"automatic, another than the skipped", {UpdateState::Hidden{}}, VersionTriple{2, 1, 0}, release(2, 1, 1),
         Available},
        {"a dialog showing something else", {UpdateState::Ready{}}, std::nullopt, release(2, 1, 0), Ready},
        {"asked, failed", {UpdateState::Checking{}}, std::nullopt, std::string("no network"), Failed},
        {"automatic, failed", {UpdateState::Hidden{}}, std::nullopt, std::string("no network"), Hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app(RepaintNotifier{});
        int saves = 0;
        // Saving is switched on and replaced by a counter, so the test sees how often a save is
        // asked for.
        app.run.session_saving = true;
        app.services.save_session = [&](App&) { ++saves; };
        update_record(app).state = c.before;
        update_record(app).check_running = true;
        // A retry time is set beforehand so that a success has something to clear and a failure
        // something to move.
        update_record(app).retry_at = Clock::now();
        app.settings.skip_version = c.skip;
        const bool failure = std::holds_alternative<std::string>(c.result);
        // Taken before the message is sent. Together with the later Clock::now() it brackets the
        // moment the result was applied, so the one hour delay can be checked exactly however slow
        // the machine is.
        const auto before = Clock::now();
        send(app, checked(c.result));
        app.drain_messages();
        EXPECT_EQ(state_index(app), c.after);
        EXPECT_FALSE(update_record(app).check_running);
        if (failure) {
            ASSERT_TRUE(update_record(app).retry_at);
            EXPECT_GE(*update_record(app).retry_at, before + std::chrono::seconds(3600));
            EXPECT_LE(*update_record(app).retry_at, Clock::now() + std::chrono::seconds(3600));
            // A failed check does not count as a check: the time of the last one stays at zero,
            // nothing is saved, and only the retry time moves.
            EXPECT_EQ(app.settings.last_update_check, 0u);
            EXPECT_EQ(saves, 0);
        } else {
            EXPECT_FALSE(update_record(app).retry_at);
            EXPECT_GT(app.settings.last_update_check, 1'700'000'000u);
            EXPECT_EQ(saves, 1) << "the session is saved after every successful check";
        }
        // The pointer is null unless the row ended in Failed, so the other rows skip these checks.
        if (const auto* f = std::get_if<UpdateState::Failed>(&update_record(app).state.value)) {
            EXPECT_EQ(f->message, "no network");
            EXPECT_EQ(f->title, "Could not check for updates");
        }
    }
}

// Walks one App through four download results in turn. The state is set by hand before each of the
// last three, because a result is taken only in Downloading.
TEST(ApplyUpdate, DownloadResultsApplyOnlyWhileDownloading) {
    App app(RepaintNotifier{});
    // Kept in a variable because the last check compares pointers: the record must hold this very
    // object.
    auto prepared = std::make_shared<PreparedUpdate>(PreparedUpdate{1, "/tmp/update.deb"});

    send(app, downloaded(prepared));  // nothing is downloading: dropped
    app.drain_messages();
    EXPECT_TRUE(update_record(app).state.is<UpdateState::Hidden>());
    EXPECT_FALSE(update_record(app).ready);

    // The state receives a copy of running, and cancel is set on the original afterwards. The
    // cancel flag therefore has to be shared between copies for the state to see it.
    UpdateState::Downloading running{release(3, 0, 0), {}, {}, {}};
    update_record(app).state.value = running;
    running.cancel.set();  // the user pressed Cancel
    send(app, downloaded(std::string("cancelled")));
    app.drain_messages();
    const auto* offered = std::get_if<UpdateState::Available>(&update_record(app).state.value);
    ASSERT_NE(offered, nullptr) << "a cancelled download offers the update again";
    EXPECT_EQ(offered->release.version, (VersionTriple{3, 0, 0}));

    // A fresh Downloading has a cancel flag nobody has set, so the error string counts as a real
    // failure and ends in Failed, not in Available.
    update_record(app).state.value = UpdateState::Downloading{release(3, 0, 0), {}, {}, {}};
    send(app, downloaded(std::string("checksum mismatch")));
    app.drain_messages();
    const auto* failed = std::get_if<UpdateState::Failed>(&update_record(app).state.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "checksum mismatch");
    EXPECT_EQ(failed->title, "The update failed");

    update_record(app).state.value = UpdateState::Downloading{release(3, 0, 0), {}, {}, {}};
    send(app, downloaded(prepared));
    app.drain_messages();
    EXPECT_TRUE(update_record(app).state.is<UpdateState::Ready>());
    EXPECT_EQ(update_record(app).ready, prepared);
}

}  // namespace
}  // namespace quorvel
