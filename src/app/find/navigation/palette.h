// The command palette: a query field over the list of every command whose texts hold all the
// typed words, each row with its ribbon tab, title and current chord. Enter or a click runs the
// highlighted command through the dispatcher; Escape closes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command.h"
#include "app/ui/ui_context.h"
#include "app/ui/window.h"

struct ImGuiContext;

namespace quorvel {

struct FrameInput;

// Whether every word of `query` (split at Unicode white space) occurs in `text`, both
// lower-cased by the full Unicode mapping; a query of no words matches everything.
bool text_matches_words(std::string_view query, std::string_view text);

// Whether the command's translated title, English title and translated tab name hold every
// word of the query.
bool command_matches_query(Command command, std::string_view query);

// Whether every word of `query` has its letters in order inside one word of `text` (words split
// and lower-cased as above): "wrp" abbreviates "wrap". A query of no words matches everything.
bool text_abbreviates_words(std::string_view query, std::string_view text);

// The commands of all_commands that match, in that order (no ranking). When none does, those
// whose texts `text_abbreviates_words` finds the query in, in the same order.
std::vector<Command> palette_matches(std::string_view query);

class CommandPalette : public Window {
public:
    std::string_view id() const override { return "palette"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens with an empty query and the first row highlighted (also when open already).
    void open();
    bool is_open() const { return query_.has_value(); }
    const std::optional<std::string>& query() const { return query_; }
    std::size_t selected() const { return selected_; }

    // The query as typed into the field: the first row is highlighted again.
    void set_query(std::string query);

    // The steps of a frame before the window is drawn: the matches, the highlight kept inside
    // them and moved by the list keys; Enter chooses the highlighted command, which `apply` runs
    // when it may run now.
    std::vector<Command> step_keys(const ListKeys& keys);

private:
    std::optional<std::string> query_;
    std::size_t selected_ = 0;
    bool focus_request_ = false;
    bool focus_given_ = false;
    std::size_t drawn_rows_ = 0;
    bool resized_ = false;

    // The frame's context and input of the last draw, which a chosen command runs with.
    ImGuiContext* ui_ = nullptr;
    FrameInput* input_ = nullptr;
    std::optional<Command> chosen_;
    bool escape_ = false;
    bool scroll_to_selected_ = false;
};

}  // namespace quorvel
