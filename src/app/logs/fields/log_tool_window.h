// The frame every log tool window is drawn in ("Merge logs by time", "Id patterns", "Time
// range", "Message patterns", "Web log report"): its title, its size the first time it shows,
// whether it can be resized and collapsed, and a close box that also answers Escape while the
// window has the focus. The rules are data (one row per window), so the five windows look and
// close alike; a window opens its frame, draws its body and reads `closed()` afterwards.
#pragma once

#include <imgui.h>

#include <optional>
#include <string_view>

namespace quorvel {

struct LogToolFrame {
    std::string_view id;     // the window's name, also the prefix of its named items
    std::string_view title;  // English; shown translated
    float width = 0;         // points, the first time the window shows
    std::optional<float> height;  // none: as tall as its content
    bool resizable = true;
    bool collapsible = false;
};

inline constexpr LogToolFrame kMergeLogsFrame{
    .id = "merge-logs", .title = "Merge logs by time", .width = 520, .resizable = true, .collapsible = false};
inline constexpr LogToolFrame kIdPatternsFrame{
    .id = "id-patterns", .title = "Id patterns", .width = 320, .resizable = true, .collapsible = false};
inline constexpr LogToolFrame kTimeRangeFrame{
    .id = "time-range", .title = "Time range", .width = 0, .resizable = false, .collapsible = false};
inline constexpr LogToolFrame kPatternsFrame{
    .id = "patterns", .title = "Message patterns", .width = 760, .resizable = true, .collapsible = true};
inline constexpr LogToolFrame kLogReportFrame{.id = "log-report",
                                              .title = "Web log report",
                                              .width = 880,
                                              .height = 500,
                                              .resizable = true,
                                              .collapsible = true};

// The toolkit flags of a frame: a fixed-size window fits its content; a resizable one keeps the
// size the user gives it.
ImGuiWindowFlags log_tool_flags(const LogToolFrame& frame);

// One log tool window for this frame, centred over the main window when it appears.
class LogToolWindow {
public:
    explicit LogToolWindow(const LogToolFrame& frame);
    ~LogToolWindow();
    LogToolWindow(const LogToolWindow&) = delete;
    LogToolWindow& operator=(const LogToolWindow&) = delete;

    // Whether the body is to be drawn (not collapsed or clipped away).
    bool visible() const { return visible_; }
    // After the body: the user closed the window this frame (its close box, or Escape while the
    // window or one of its children has the focus).
    bool closed() const;

private:
    std::string_view id_;
    bool open_ = true;
    bool visible_ = false;
};

}  // namespace quorvel
