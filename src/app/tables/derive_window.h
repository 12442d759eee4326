// The "Add a column" window: a column expression compiled while it is typed, its value shown for
// the table rows on screen, and "Add the column" handing the computed column to the table
// rewrite (an undoable edit, or a file rewrite after a confirmation for a large table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/window.h"
#include "table/dialect_types.h"
#include "table/expressions.h"

namespace quorvel {

struct App;
class Document;
class PieceTree;

inline constexpr std::size_t kDerivePreviewRows = 10;

struct DeriveWindowState {
    std::string name;
    std::string expression;
    std::vector<std::string> names;  // the table's column names when the window opened
    std::string compiled_text;
    // Nothing yet, the compiled expression, or the compile error.
    std::variant<std::monostate, std::shared_ptr<const ExprNode>, std::string> compiled;
    bool focus_expression = false;
    // The expression is selected when its field next takes the keyboard (a frame after it is
    // asked to).
    bool select_expression = false;
};

// The cells (decoded, unquoted) of at most 10 complete records from the table view's top row
// (or the table's start, after the header record when there is one); empty after a failed read.
std::vector<std::vector<std::string>> derive_preview_rows(const PieceTree& tree, const Dialect& dialect, bool header,
                                                          std::uint64_t top);

// The first three cells of a preview row joined by ", ".
std::string derive_row_summary(const std::vector<std::string>& cells);

// Compiles the expression again when its text changed since the last compile.
void derive_compile(DeriveWindowState& state);

// Whether "Add the column" is enabled: an expression compiled and a name that is not blank.
bool derive_can_add(const DeriveWindowState& state);

class DeriveWindow : public Window {
public:
    std::string_view id() const override { return "derive"; }
    bool shown(const App&) const override { return state_.has_value(); }
    // Edits the name and expression in place and compiles the expression; "Add the column" and
    // closing are carried out by apply.
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens (or replaces) the window for the tab: "new column", the first column as the expression.
    void open(const App& app, const Document& doc);
    const std::optional<DeriveWindowState>& state() const { return state_; }

private:
    std::optional<DeriveWindowState> state_;
    // What the user chose in the last draw, carried out by apply.
    struct Close {};
    struct Add {};
    std::optional<std::variant<Close, Add>> choice_;
};

}  // namespace quorvel
