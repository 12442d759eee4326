// What a feature folder adds to the program, as one record: its command rows, the worker
// message kinds it applies, its panels and dialogs with their places in the docking and drawing
// orders, and the kinds of question it asks with their answers. Each folder exports its record
// from one function in its module.h; the list of features (frame/features.cpp) gathers them and
// checks at compile time that every command has exactly one row, that no two rows share a name,
// a default chord or a palette place, that every message kind has exactly one applier, that every question
// kind has exactly one row, and that no two panels or dialogs share a place. A new feature is its
// folder plus one line in that list.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "app/commands/command_row.h"
#include "app/frame/message_route.h"
#include "app/ui/question_row.h"
#include "app/ui/window_set.h"

namespace quorvel {

struct FeatureRecord {
    // The folder under src/app/ the feature lives in.
    std::string_view folder;
    // Its lists of command rows (a folder with several files of commands has one list each).
    std::span<const std::span<const CommandRow>> commands;
    // Its lists of message routes.
    std::span<const std::span<const MessageRoute>> routes;
    // Its panels and dialogs, each with its place.
    std::span<const PanelRow> panels;
    std::span<const DialogRow> dialogs;
    // Its lists of the questions it asks.
    std::span<const std::span<const QuestionRow>> questions;
};

// Every feature's record, in the order of the list.
std::span<const FeatureRecord> features();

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
