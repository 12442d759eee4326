/*
 * Builds three self-test steps that show the update window in a given install plan and check that
 * it stays up. The first call of a step writes an Available state with a made-up release straight
 * into the app's update record, so no check for updates is involved. Later calls wait out a short
 * hold and, when a picture is wanted, ask for it and wait for it to appear on disk. The last call
 * reads whether the state is still something other than Hidden, puts it back to Hidden and
 * reports.
 */
#include <fmt/format.h>

#include "app/app.h"
#include "app/side/update_window.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "update/release.h"
#include "version.h"

namespace quorvel {

namespace {

// Puts the update window into its offer of a made-up release one patch newer than this one,
// installed as `plan` says, keeps it up for a moment (and takes a screenshot when named), and
// checks that nothing closed it.
StepBody step_update_offer_body(InstallPlan plan, std::optional<std::string> screenshot) {
    return [plan = std::move(plan), screenshot](StepResult& result, App& app, SelfTest& test) {
        if (test.calls == 1) {
            const std::optional<Version> running = parse_version(version_text(kProgramVersion));
            // A running version of 1.4.2 gives an offer of 1.4.3; if the program's own version
            // text does not parse, the offer is 0.0.1.
            const Version offered = running ? Version{(*running)[0], (*running)[1], (*running)[2] + 1} : Version{0, 0, 1};
            auto data = std::make_shared<UpdateReleaseData>();
            data->page_url = std::string(kProjectPage) + "/releases/latest";
            data->notes.push_back(NotesEntry{offered, parse_notes_markdown("- **A note**: what changed.")});
            data->plan = plan;
            update_record(app).state.value = UpdateState::Available{UpdateRelease{offered, std::move(data)}};
            result = StepResult::wait();
            return;
        }
        if (!test.held(0.4)) {
            result = StepResult::wait();
            return;
        }
        if (screenshot) {
            const std::filesystem::path path = test.screenshot_dir / *screenshot;
            if (test.phase == 0) {
                std::error_code ec;
                std::filesystem::create_directories(test.screenshot_dir, ec);
                // An old picture has to go first: the later calls take the existence of this path
                // as the sign that the new one has been written.
                std::filesystem::remove(path, ec);
                test.screenshot_request = path;
                test.phase = 1;
                result = StepResult::wait();
                return;
            }
            std::error_code ec;
            if (!std::filesystem::exists(path, ec)) {
                result = StepResult::wait();
                return;
            }
        }
        const bool open = !update_record(app).state.is<UpdateState::Hidden>();
        // The state is read before this reset and reset whatever the outcome, so the next case
        // does not start with this offer still showing.
        update_record(app).state.value = UpdateState::Hidden{};
        result = step_outcome(open, "dialog open false");
    };
}

}  // namespace

std::vector<Step> update_offer_cases() {
    install_plan::ReplaceFile replace;
    replace.asset.name = fmt::format("quorvel-{}.AppImage", version_text(kProgramVersion));
    replace.asset.url = std::string(kProjectPage) + "/releases/download/v0/quorvel.AppImage";
    replace.asset.size = 1;
    replace.target = "quorvel";
    return {
        {"update offer: the program file is replaced in place",
         step_update_offer_body(replace, std::string("selftest-update-offer.png"))},
        {"update offer: a copy a package manager owns", step_update_offer_body(install_plan::PackageManager{}, std::nullopt)},
        {"update offer: no download for this copy", step_update_offer_body(install_plan::NoDownload{}, std::nullopt)},
    };
}

}  // namespace quorvel
