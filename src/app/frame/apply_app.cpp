#include "app/frame/apply_app.h"

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/live/alerts_window.h"
#include "app/side/update_window.h"
#include "app/tabs/low_space.h"
#include "app/tabs/open_requested.h"
#include "app/ui/error.h"
#include "i18n.h"

namespace quorvel {

namespace {

// The wall clock in whole seconds since 1970 (0 when it reads earlier).
std::uint64_t wall_clock_seconds() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

void apply_check_result(App& app, UpdateCheckResult& check) {
    UpdateRecord& update = update_record(app);
    update.check_running = false;
    if (auto* error = std::get_if<std::string>(&check.value)) {
        update.retry_at = std::chrono::steady_clock::now() + kUpdateRetryAfter;
        // A check in the background fails without a word.
        if (update.state.is<UpdateState::Checking>())
            update.state.value = UpdateState::Failed{std::move(*error), std::string(translate("Could not check for updates"))};
        return;
    }
    app.settings.last_update_check = wall_clock_seconds();
    update.retry_at.reset();
    auto& release = std::get<std::optional<UpdateRelease>>(check.value);
    const bool asked = update.state.is<UpdateState::Checking>();
    if (!release) {
        if (asked) update.state.value = UpdateState::UpToDate{};
    } else if (asked || (update.state.is<UpdateState::Hidden>() &&
                         (!app.settings.skip_version || *app.settings.skip_version != release->version))) {
        update.state.value = UpdateState::Available{std::move(*release)};
    }
    app.session_changed();
}

void apply_download_result(App& app, UpdateDownloadResult& download) {
    UpdateRecord& update = update_record(app);
    auto* running = std::get_if<UpdateState::Downloading>(&update.state.value);
    if (!running) return;
    UpdateState::Downloading ended = std::move(*running);
    if (auto* error = std::get_if<std::string>(&download.value)) {
        if (ended.cancel.is_set()) {
            update.state.value = UpdateState::Available{std::move(ended.release)};
        } else {
            update.state.value = UpdateState::Failed{std::move(*error), std::string(translate("The update failed"))};
        }
        return;
    }
    update.ready = std::move(std::get<std::shared_ptr<PreparedUpdate>>(download.value));
    update.state.value = UpdateState::Ready{};
}

}  // namespace

WindowRaise window_raise(bool minimized, bool attention) { return WindowRaise{minimized, true, attention}; }

void apply_open_request(App& app, Document*, AppMessage& message) {
    auto& m = std::get<msg::OpenRequest>(message);
    if (m.request) handle_open_request(app, *m.request);
    if (app.services.raise_window) app.services.raise_window(true);
}

void apply_low_disk_space(App& app, Document*, AppMessage& message) {
    confirm_free_space(app, std::move(std::get<msg::LowDiskSpace>(message).request));
}

void apply_notice_text(App& app, Document*, AppMessage& message) {
    show_error(app, std::move(std::get<msg::NoticeText>(message).text));
}

void apply_notification_clicked(App& app, Document*, AppMessage&) {
    const std::optional<NoticeTarget> target = app.windows.find<AlertsDialog>().notice_target();
    if (!target) return;
    if (const auto index = app.tab_index_of(target->document_id)) {
        app.active_tab = *index;
        Document& doc = *app.tabs[*index];
        if (target->offset < doc.text_length()) doc.jump_to_offset(target->offset);
    }
    if (app.services.raise_window) app.services.raise_window(false);
}

void apply_update_result(App& app, Document*, AppMessage& message) {
    auto& m = std::get<msg::UpdateDownloaded>(message);
    if (!m.result) return;
    std::visit(
        [&](auto& result) {
            if constexpr (std::is_same_v<std::decay_t<decltype(result)>, UpdateCheckResult>) {
                apply_check_result(app, result);
            } else {
                apply_download_result(app, result);
            }
        },
        m.result->value);
}

}  // namespace quorvel
