// The one-line status message (optionally about a file), the interface actions that widgets
// record while they are drawn and the frame applies afterwards in order, and the font choice.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "encoding.h"

struct ImGuiContext;

namespace quorvel {

struct App;

struct StatusMessage {
    std::string text;
    std::optional<std::filesystem::path> path;  // the file the message is about
    std::chrono::steady_clock::time_point set_at;
    bool refused = false;  // it says that what was asked for was not done (not shown as a success)
};

// A status message older than this is no longer shown (and is dropped by the status bar).
inline constexpr std::chrono::seconds kStatusMessageLifetime{12};

// Whether `message` still shows at `now` (at most 12 seconds after it was set).
bool status_message_visible(const StatusMessage& message, std::chrono::steady_clock::time_point now);

namespace ui_action {
struct OpenGoTo {};
struct OpenGoToByOffset {};
struct ReopenWithEncoding {
    Encoding encoding;
    bool detect = false;  // forget the choice and detect the encoding again
};
struct EncodingForSaving {
    std::uint8_t encoding = 255;  // 255 keeps the document's encoding
};
struct LineEndingsForSaving {
    LineBreakKind line_breaks = LineBreakKind::None;  // None keeps the document's line breaks
};
struct LoneCrBreaks {
    bool on = false;
};
struct ToggleReadOnly {};
struct CopyPath {};
struct StatusBarFields {
    std::array<bool, 7> fields{};
};
struct TimeLinkSkew {
    std::int64_t milliseconds = 0;
};
struct Jump {
    std::uint64_t version = 0;
    std::uint64_t offset = 0;
};
struct CopyText {
    std::string text;
    std::shared_ptr<const std::string> shared;  // copied instead of `text` when set (a long path)
};
struct OpenAlerts {};
}  // namespace ui_action

using UiAction = std::variant<ui_action::OpenGoTo, ui_action::OpenGoToByOffset, ui_action::ReopenWithEncoding,
                              ui_action::EncodingForSaving, ui_action::LineEndingsForSaving, ui_action::LoneCrBreaks,
                              ui_action::ToggleReadOnly,
                              ui_action::CopyPath, ui_action::StatusBarFields, ui_action::TimeLinkSkew, ui_action::Jump,
                              ui_action::CopyText, ui_action::OpenAlerts>;

// Applies one recorded action to the App. `ui` serves the clipboard; without one the copy
// actions copy nothing (their other effects still happen).
void apply_ui_action(App& app, ImGuiContext* ui, UiAction action);

// Applies and empties the App's recorded actions, in the order they were recorded.
void apply_recorded_ui_actions(App& app, ImGuiContext* ui);

// The font choice: a font file, or none for the built-in font.
using FontChoice = std::optional<std::filesystem::path>;

}  // namespace quorvel
