// The commands of the code view, as rows for the command table: the hex view and folding.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// Shows the active tab as a hex dump, or as text again.
void run_hex_view(CommandContext& context, Command command);
bool hex_view_on(const App& app, Command command);

// Fold starts the "fold" job for the block that opens on the caret's line; FoldAll1 and FoldAll2
// the "fold-all" job for the JSON containers at that level; Unfold opens the folds that start on
// the caret's line, UnfoldAll every fold.
void run_fold(CommandContext& context, Command command);
void run_fold_all(CommandContext& context, Command command);
void run_unfold(CommandContext& context, Command command);
void run_unfold_all(CommandContext& context, Command command);
bool when_foldable_text(const App& app, Command command);
bool when_foldable_json(const App& app, Command command);
bool when_folded(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kHexView{.palette = 1000, .name = "HexView", .title = "Hex view", .tab = "Edit",
    .chord = chords::ctrl(Key::H), .run = run_hex_view, .is_switch = true, .checked = hex_view_on};
inline constexpr CommandRow kFold{.palette = 1200, .name = "Fold", .title = "Fold", .tab = "View",
    .chord = chords::ctrl_shift(Key::OpenCurlyBracket), .run = run_fold, .enabled = when_foldable_text};
inline constexpr CommandRow kUnfold{.palette = 1210, .name = "Unfold", .title = "Unfold", .tab = "View",
    .chord = chords::ctrl_shift(Key::CloseCurlyBracket), .run = run_unfold, .enabled = when_folded};
inline constexpr CommandRow kFoldAll1{.palette = 1220, .name = "FoldAll1", .title = "Fold all at level 1",
    .tab = "View", .run = run_fold_all, .enabled = when_foldable_json};
inline constexpr CommandRow kFoldAll2{.palette = 1230, .name = "FoldAll2", .title = "Fold all at level 2",
    .tab = "View", .run = run_fold_all, .enabled = when_foldable_json};
inline constexpr CommandRow kUnfoldAll{.palette = 1240, .name = "UnfoldAll", .title = "Unfold all", .tab = "View",
    .run = run_unfold_all, .enabled = when_folded};
}  // namespace cmd

inline constexpr const CommandRow* kCodeRows[] = {&cmd::kHexView, &cmd::kFold, &cmd::kUnfold, &cmd::kFoldAll1,
    &cmd::kFoldAll2, &cmd::kUnfoldAll};

}  // namespace quorvel
