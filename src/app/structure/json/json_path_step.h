// The frame's step that keeps the active tab's JSON path (the status bar's breadcrumb) current:
// once the caret has rested 150 ms after a move or an edit, a "json-path" job reads the path of
// the value under it, from the text start in a document of up to 8 MiB, from the last checkpoint
// before the caret in a larger one (a "json-checkpoints" job places them every 8 MiB, once per
// version), and within the caret's line in JSON Lines.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

struct App;
class Document;
struct FrameContext;

inline constexpr std::chrono::milliseconds kJsonPathRest{150};
// Documents longer than this get checkpoints.
inline constexpr std::uint64_t kJsonCheckpointsAbove = 8'388'608;
// A JSON Lines record longer than this gets no path.
inline constexpr std::uint64_t kJsonLinesLineLimit = 64ull << 20;

// Whether the tab's file name ends in ".jsonl" or ".ndjson" (in any case).
bool is_json_lines(const Document& doc);

// Runs the step for the active tab at `now`: notes a move, starts the jobs that are due. Answers
// how long until the caret's rest is over when a path is waiting for it (the frame asks for a
// repaint then).
std::optional<std::chrono::milliseconds> update_json_path(App& app, std::chrono::steady_clock::time_point now);

// The frame's step: the update at this frame's time, a repaint asked for when the caret's rest ends.
void json_path_step(App& app, FrameContext& ctx);

}  // namespace quorvel
