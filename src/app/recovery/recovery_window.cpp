#include "app/recovery/recovery_window.h"


#include <imgui.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "app/app.h"
#include "app/ui/ui_context.h"
#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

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

std::string row_name(const RecoveredJournal& journal) {
    return journal.path ? display_path(*journal.path) : journal.title;
}

ImVec2 item_centre() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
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

void draw_recovery_window(App& app) {
    RecoveryState& r = app.recovery;
    r.rows_drawn.clear();
    if (!r.recovery_dir || r.recovered_journals.empty()) return;
    refresh_fits(r);

    enum class Action { None, Restore, Save, Discard };
    struct Chosen {
        Action action = Action::None;
        std::size_t index = 0;
    };
    Chosen restore, save, discard;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const std::string title = std::string(translate("Unsaved edits from the last session")) + "###recovery";
    bool hidden = false;
    if (ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        hidden = current_window_hidden();
        ImGui::TextUnformatted(translate("Pendrasolve did not close properly. These documents had edits that were not saved:"));
        ImGui::Separator();
        for (std::size_t i = 0; i < r.recovered_journals.size(); ++i) {
            const RecoveredJournal& journal = r.recovered_journals[i];
            RecoveryRowPlace place;
            place.name = row_name(journal);
            place.restore_enabled = i < r.fits.size() && r.fits[i];
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextUnformatted(place.name.c_str());
            if (journal.saved) {
                const std::string when = local_time_text(*journal.saved);
                ImGui::SameLine();
                ImGui::TextDisabled("%s", when.c_str());
            }
            ImGui::BeginDisabled(!place.restore_enabled);
            if (ImGui::Button(translate("Restore"))) restore = {Action::Restore, i};
            ImGui::EndDisabled();
            ImVec2 c = item_centre();
            place.restore_x = c.x, place.restore_y = c.y;
            if (!place.restore_enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", translate("The file changed on disk since; Save text as… keeps the text you typed."));
            ImGui::SameLine();
            if (ImGui::Button(translate("Save text as…"))) save = {Action::Save, i};
            c = item_centre();
            place.save_x = c.x, place.save_y = c.y;
            ImGui::SameLine();
            if (ImGui::Button(translate("Discard"))) discard = {Action::Discard, i};
            c = item_centre();
            place.discard_x = c.x, place.discard_y = c.y;
            ImGui::PopID();
            // Only buttons on the screen are noted: in its first frame the window measures its
            // rows off screen and is placed (centred) in the next.
            if (!hidden) r.rows_drawn.push_back(std::move(place));
        }
    }
    ImGui::End();
    if (hidden) notify(app.repaint);

    if (restore.action != Action::None) {
        app.restore_journal(restore.index);
    } else if (save.action != Action::None) {
        app.save_recovered_journal(save.index);
    } else if (discard.action != Action::None) {
        app.discard_journal(discard.index);
    } else {
        return;
    }
    // The screen still shows the row the action took away, and the loop may go idle after this
    // frame (a discard starts nothing that would wake it): one more frame draws the offer as it is.
    notify(app.repaint);
}

RecoveryOptions recovery_options_from_environment(const std::optional<fs::path>& state_file) {
    RecoveryOptions options;
    // An empty value is taken as unset: it would name whatever folder the program runs in.
    if (const char* dir = std::getenv("QUORVEL_RECOVERY_DIR"); dir && *dir) {
        options.folder = fs::path(dir);
    } else if (state_file && state_file->has_parent_path()) {
        options.folder = state_file->parent_path() / "recovery";
    }
    if (const char* rest = std::getenv("QUORVEL_JOURNAL_REST_MS"); rest && *rest) {
        const std::string_view text(rest);
        unsigned ms = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        if (ec == std::errc() && end == text.data() + text.size()) options.timing.rest = std::chrono::milliseconds(ms);
    }
    return options;
}

}  // namespace quorvel
