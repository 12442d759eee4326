// What a feature folder adds to the program, as one record: its command rows and the worker
// message kinds it applies. Each folder exports its record from one function in its module.h;
// the list of features (frame/features.cpp) gathers them and checks at compile time that every
// command has exactly one row, that no two rows share a name or a default chord, and that every
// message kind has exactly one applier. A new feature is its folder plus one line in that list.
#pragma once

#include <span>
#include <string_view>

#include "app/commands/command_row.h"
#include "app/frame/message_route.h"

namespace quorvel {

struct FeatureRecord {
    // The folder under src/app/ the feature lives in.
    std::string_view folder;
    // Its lists of command rows (a folder with several files of commands has one list each).
    std::span<const std::span<const CommandRow>> commands;
    // Its lists of message routes.
    std::span<const std::span<const MessageRoute>> routes;
};

// Every feature's record, in the order of the list.
std::span<const FeatureRecord> features();

}  // namespace quorvel
