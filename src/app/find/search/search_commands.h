// The search bar's commands, as rows for the command table, and the run of a launch's search
// once its tab has loaded.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

struct App;
struct OpenSearch;

// The rows below all name this one handler, so the command argument is what tells them apart; a
// row added here needs its own case there.
void run_search_command(CommandContext& context, Command command);
// Find next, Find previous and Find all name this as their enabled check. The other rows leave the
// field at its default, so whatever this answers has no bearing on them.
bool search_command_enabled(const App& app, Command command);

namespace cmd {

// An inline constexpr row is one object across all the sources that include this header, so its
// address in kSearchRows is the same everywhere. The second chord sits in keys, apart from the
// main one.
inline constexpr CommandRow kFind{.palette = 680, .name = "Find", .title = "Find…", .tab = "Home",
    .chord = chords::ctrl(Key::F), .keys = {.second = chords::alt(Key::F3)}, .run = run_search_command};
inline constexpr CommandRow kReplace{.palette = 690, .name = "Replace", .title = "Replace…", .tab = "Home",
    .chord = chords::ctrl(Key::R), .run = run_search_command};
inline constexpr CommandRow kFindNext{.palette = 700, .name = "FindNext", .title = "Find next", .tab = "Home",
    .chord = chords::plain(Key::F3), .keys = {.second = chords::shift(Key::F3)}, .run = run_search_command, .enabled = search_command_enabled};
inline constexpr CommandRow kFindPrev{.palette = 710, .name = "FindPrev", .title = "Find previous", .tab = "Home",
    .chord = chords::ctrl(Key::F3), .run = run_search_command, .enabled = search_command_enabled};
// No chord is given here, so the field keeps its default; the same goes for kHighlights.
inline constexpr CommandRow kFindAll{.palette = 720, .name = "FindAll", .title = "Find all", .tab = "Home",
    .run = run_search_command, .enabled = search_command_enabled};
inline constexpr CommandRow kNextResult{.palette = 810, .name = "NextResult", .title = "Next entry of the list",
    .tab = "Home", .chord = chords::plain(Key::F4), .run = run_search_command};
inline constexpr CommandRow kPrevResult{.palette = 820, .name = "PrevResult", .title = "Previous entry of the list",
    .tab = "Home", .chord = chords::shift(Key::F4), .run = run_search_command};
inline constexpr CommandRow kMatchBracket{.palette = 980, .name = "MatchBracket", .title = "Go to matching bracket",
    .tab = "Coding", .chord = chords::ctrl(Key::CloseBracket), .run = run_search_command};
inline constexpr CommandRow kSelectMatchingBrace{.palette = 550, .name = "SelectMatchingBrace",
    .title = "Select to matching brace", .tab = "Coding", .chord = chords::ctrl(Key::B), .run = run_search_command};
inline constexpr CommandRow kAddNextOccurrence{.palette = 560, .name = "AddNextOccurrence",
    .title = "Select next occurrence", .tab = "Edit", .chord = chords::ctrl(Key::Semicolon), .run = run_search_command};
inline constexpr CommandRow kHighlights{.palette = 1260, .name = "Highlights", .title = "Highlights…", .tab = "View",
    .run = run_search_command};
}  // namespace cmd

// The list holds pointers to the rows, not copies. Its order does not follow the palette numbers:
// kMatchBracket with 980 stands before kSelectMatchingBrace with 550. A new row has to be added
// here as well to be part of the list.
inline constexpr const CommandRow* kSearchRows[] = {&cmd::kFind, &cmd::kReplace, &cmd::kFindNext, &cmd::kFindPrev,
    &cmd::kFindAll, &cmd::kNextResult, &cmd::kPrevResult, &cmd::kMatchBracket, &cmd::kSelectMatchingBrace,
    &cmd::kAddNextOccurrence, &cmd::kHighlights};

// A launch's search, once its tab has loaded and is active: it becomes the bar's query and runs
// forward from the caret.
void run_launch_search(App& app, const OpenSearch& search);

}  // namespace quorvel
