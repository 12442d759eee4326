// The "Highlights" window: the patterns every document paints in a colour of its own, each
// switched on and off, given the next colour by a click on its swatch, or removed; "Remove all";
// and a row that adds a pattern (checked by compiling it first). The window records what was
// asked while drawing; `apply` changes the App's list afterwards and saves the session state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/window.h"
#include "search/query.h"
#include "state/records.h"

namespace quorvel {

struct App;

// What one frame of the window asked for.
struct HighlightEdits {
    bool changed = false;               // a switch, a colour or "Remove all"
    std::optional<std::size_t> remove;  // the row whose "×" was clicked
    std::optional<SearchQuery> add;     // a pattern that compiles
};

// The weak marks after a pattern: " .*" for a regular expression, " Aa" when case sensitive,
// " W" for whole words.
std::string highlight_flag_marks(const SearchQuery& query);

// Applies the edits to the list (a removal first, then the addition through add_highlight);
// answers whether the list changed and has to be saved.
bool apply_highlight_edits(std::vector<Highlight>& highlights, const HighlightEdits& edits);

class HighlightsWindow : public Window {
public:
    std::string_view id() const override { return "highlights"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The `Highlights` command.
    void open() { open_ = true; }

private:
    struct Close {};
    bool open_ = false;
    // The add row keeps its text and toggles while the program runs.
    std::string add_text_;
    bool add_regex_ = false, add_case_ = false;
    // Why the last pattern added did not compile; shown until the row is edited or used again.
    std::string add_error_;
    // The list as drawn this frame, with the user's changes of switches and colours.
    std::vector<Highlight> rows_;
    // What the frame asked for: closing the window wins over the edits of the same frame.
    std::optional<std::variant<Close, HighlightEdits>> choice_;
};

}  // namespace quorvel
