// What a feature folder adds to the program, as one record: its command rows, the worker
// message kinds it applies, its panels and dialogs with their places in the docking and drawing
// orders, the steps it runs in the frame's slots, and the kinds of question it asks with their
// answers. Each folder exports its record from one function in its module.h; the list of features
// (frame/features.cpp) gathers them and checks at compile time that no command row is listed
// twice, that no two rows share a name, a default chord or a palette place, that every message kind
// has exactly one applier, that no two question rows share a kind, that no two panels or
// dialogs share a place, and that every frame step names a slot that takes features' steps. A new
// feature is its folder plus one line in that list.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "app/kit/command_row.h"
#include "app/kit/message_route.h"
#include "app/kit/frame_step.h"
#include "app/kit/question_row.h"
#include "app/ui/window_set.h"
#include "state/session_state.h"

namespace quorvel {

struct App;
struct FrameContext;

// A step a feature runs in one slot of the frame. The frame runs a slot's own work first, then the
// features' steps of that slot in the order of the list of features (frame/app_frame.cpp).
struct FrameStepRow {
    FrameStep slot = FrameStep::Start;
    void (*run)(App& app, FrameContext& ctx) = nullptr;
};

// The row of a step that needs nothing of the frame but the App.
template <void (*step)(App&)>
void app_step(App& app, FrameContext&) {
    step(app);
}

// The slots of the frame that run features' steps; the others are the frame's own.
constexpr bool takes_feature_steps(FrameStep slot) {
    switch (slot) {
    case FrameStep::PendingCompare:
    case FrameStep::SideBySide:
    case FrameStep::ScriptedRun:
    case FrameStep::SampleLog:
    case FrameStep::TabUpkeep:
    case FrameStep::JsonPath:
    case FrameStep::FollowEnded:
    case FrameStep::Alerts:
    case FrameStep::IndexJobs:
    case FrameStep::CompareMarks:
        return true;
    default:
        return false;
    }
}

struct FeatureRecord {
    // The name of the folder the feature lives in, its last part: "report" for src/app/logs/report/,
    // "self_test" for src/self_test/. The list checks it against the file the record is written in.
    std::string_view folder;
    // The file whose braces made the record (its module.h): in a default member initialiser the
    // builtin gives the place of the braces that make the object, not of this line.
    std::string_view written_in = __builtin_FILE();
    // Its lists of command rows, each a list of the named rows (cmd::k…) of one file (a folder
    // with several files of commands has one list each).
    std::span<const CommandList> commands;
    // Its lists of message routes.
    std::span<const std::span<const MessageRoute>> routes;
    // Its panels and dialogs, each with its place.
    std::span<const PanelRow> panels;
    std::span<const DialogRow> dialogs;
    // Its steps in the frame's slots, in the order they run within a slot.
    std::span<const FrameStepRow> frame_steps;
    // Its lists of the questions it asks.
    std::span<const std::span<const QuestionRow>> questions;
    // The keys its windows keep their own lines of the state file under.
    std::span<const StateKey> state_keys;
};

// Every feature's record, in the order of the list.
std::span<const FeatureRecord> features();

// Every feature's state-file keys, in the order of the list (gathered by frame/features.cpp):
// what the reader of the state file keeps besides the App's own keys.
std::span<const StateKey> window_state_keys();

// The features' steps of one slot, in the order of the list (gathered by frame/features.cpp).
std::span<const FrameStepRow> frame_steps_of(FrameStep slot);

// The makers the rows name: a panel or a dialog of type W, made once with the App's window set.
template <class W>
std::unique_ptr<Panel> make_panel() {
    return std::make_unique<W>();
}
template <class W>
constexpr DialogRow dialog_at(std::uint16_t place) {
    return {place, []() -> std::unique_ptr<Window> { return std::make_unique<W>(); }};
}

}  // namespace quorvel
