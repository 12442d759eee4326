#include "app/recovery/recovery_window.h"


#include <imgui.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "app/app.h"
#include "app/ui/frames.h"
#include "app/ui/ui_context.h"
#include "recovery/journal.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "textutil.h"
#include "i18n.h"

namespace quorvel {

RecoveryState& recovery_state(App& app) { return app.windows.find<RecoveryWindow>().state(); }
const RecoveryState& recovery_state(const App& app) { return app.windows.find<RecoveryWindow>().state(); }

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kUnixEpochIn1601 = 116'444'736'000'000'000ULL;

// A file time as the local date and time.
std::string local_time_text(FileTime time) {
    if (time < kUnixEpochIn1601) return {};
    const std::time_t seconds = static_cast<std::time_t>((time - kUnixEpochIn1601) / 10'000'000);
    std::tm local {};
    if (!::localtime_r(&seconds, &local)) return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, n);
}

// On one row: a name holding a line break would push its buttons under the next row's.
std::string row_name(const RecoveredJournal& journal) {
    return one_row_text(journal.path ? display_path(*journal.path) : journal.title);
}

void refresh_fits(RecoveryState& r) {
    const auto now = std::chrono::steady_clock::now();
    // The check reads each file's metadata; once a second is enough and spares slow drives.
    if (r.fits_checked && r.fits.size() == r.recovered_journals.size() && now - *r.fits_checked < std::chrono::seconds(1))
        return;
    r.fits.clear();
    for (const RecoveredJournal& j : r.recovered_journals) r.fits.push_back(journal_matches_file(j));
    r.fits_checked = now;
}

}  // namespace

bool RecoveryWindow::shown(const App& app) const {
    return recovery_state(app).recovery_dir && !recovery_state(app).recovered_journals.empty();
}

void RecoveryWindow::draw(const App& app, WindowFrame&) {
    const RecoveryState& r = recovery_state(app);
    rows_.clear();
    chosen_.reset();
    const std::string title(translate("Unsaved edits from the last session"));
    ToolWindow frame("recovery", title, ToolWindowOptions{.close_box = false});
    hidden_ = false;
    if (!frame.visible()) return;
    hidden_ = current_window_hidden();
    ImGui::TextUnformatted(translate("Pendrasolve did not close properly. These documents had edits that were not saved:"));
    ImGui::Separator();
    for (std::size_t i = 0; i < r.recovered_journals.size(); ++i) {
        const RecoveredJournal& journal = r.recovered_journals[i];
        RecoveryRowPlace place;
        place.name = row_name(journal);
        place.restore_enabled = i < r.fits.size() && r.fits[i];
        ImGui::PushID(static_cast<int>(i));
        outside_text(place.name);
        if (journal.saved) {
            const std::string when = local_time_text(*journal.saved);
            ImGui::SameLine();
            ImGui::TextDisabled("%s", when.c_str());
        }
        const std::string index = std::to_string(i);
        const std::string restore = "restore/" + index, save = "save/" + index, discard = "discard/" + index;
        const RowButton buttons[] = {
            {restore, translate("Restore"), place.restore_enabled,
             place.restore_enabled ? std::string_view()
                                   : translate("The file changed on disk since; Save text as… keeps the text you typed.")},
            {save, translate("Save text as…")},
            {discard, translate("Discard")},
        };
        const ButtonRow drawn = button_row("recovery", buttons);
        ImGui::PopID();
        place.restore_x = drawn.centres[0].x, place.restore_y = drawn.centres[0].y;
        place.save_x = drawn.centres[1].x, place.save_y = drawn.centres[1].y;
        place.discard_x = drawn.centres[2].x, place.discard_y = drawn.centres[2].y;
        if (drawn.pressed) chosen_ = Chosen{static_cast<Action>(*drawn.pressed), i};
        // Only buttons on the screen are noted: in its first frame the window measures its rows
        // off screen and is placed (centred) in the next.
        if (!hidden_) rows_.push_back(std::move(place));
    }
}

void RecoveryWindow::apply(App& app) {
    if (!shown(app)) rows_.clear();
    if (std::exchange(hidden_, false)) notify(app.repaint);
    if (const auto chosen = std::exchange(chosen_, std::nullopt)) {
        switch (chosen->action) {
        case Action::Restore: app.restore_journal(chosen->index); break;
        case Action::Save: app.save_recovered_journal(chosen->index); break;
        case Action::Discard: app.discard_journal(chosen->index); break;
        }
        // The screen still shows the row the action took away, and the loop may go idle after
        // this frame (a discard starts nothing that would wake it): one more frame draws the
        // offer as it is.
        notify(app.repaint);
    }
    // Whether each journal still fits its file, for the next frame's Restore buttons.
    if (shown(app)) refresh_fits(recovery_state(app));
}

RecoveryOptions recovery_options_from_environment(const std::optional<fs::path>& state_file) {
    RecoveryOptions options;
    options.folder = recovery_folder_from_environment(state_file);
    if (const char* rest = std::getenv("QUORVEL_JOURNAL_REST_MS"); rest && *rest) {
        const std::string_view text(rest);
        unsigned ms = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        if (ec == std::errc() && end == text.data() + text.size()) options.timing.rest = std::chrono::milliseconds(ms);
    }
    return options;
}

}  // namespace quorvel
