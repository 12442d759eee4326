// "Top values…" and "Save matches…" of a Find All run: every matched text (or the text of one
// capture group) saved one per line into a file the user names, or the distinct texts counted,
// most frequent first, into a CSV table that opens in a new tab. A pattern with capture groups
// first asks which group to use (the group chooser window); any other starts at once. The work
// runs as a task over a snapshot of the document, so later edits do not change what it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ui/window.h"
#include "error.h"
#include "extract.h"
#include "log/walk.h"

namespace quorvel {

struct App;
class Matcher;

// "The whole match" for 0; "Group {n} ({name})" for a named group, "Group {n}" for another.
std::string group_caption(std::uint64_t group, const std::vector<std::string>& names);

// The names of groups 1 to N of a regular expression (an unnamed group gives an empty text);
// empty for a literal matcher or an expression without groups.
std::vector<std::string> capture_group_names(const Matcher& matcher);

// The table of counted values: "value,matches,percent", then one row per value in list order,
// the percentage against the counted matches with two decimals (0.00 when none were counted).
IoStatus write_values_csv(const ValueCounts& counts, const ByteSink& sink);

// The status text of a finished count.
std::string match_values_message(const ValueCounts& counts);

// The buttons of the results panel: save (true) or count (false) the matched texts of the active
// tab's Find All run. A query that no longer compiles becomes the App's notice.
void start_match_values(App& app, bool save);

// Starts the save or the count of `group` for the active tab's Find All run; nothing without a
// run, when its query does not compile, or when the save dialog is cancelled.
void start_save_matches(App& app, bool save, std::uint64_t group);

// "Save matches" or "Top values" for a pattern with capture groups: "Of", the group, and "OK".
class MatchGroupWindow : public Window {
public:
    std::string_view id() const override { return "match-groups"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Asks for one of these groups (1 to names.size()), group 1 chosen first.
    void open(std::vector<std::string> names, bool save);
    // Closes it without starting anything (as its close button does).
    void close() {
        open_ = false;
        names_.clear();
    }
    bool save() const { return save_; }
    std::uint64_t group() const { return group_; }

private:
    bool open_ = false;
    bool save_ = false;
    std::vector<std::string> names_;
    std::uint64_t group_ = 1;
    struct Ok {};
    struct Close {};
    std::optional<std::variant<Ok, Close>> choice_;  // what the last frame chose
    bool appearing_ = false;
};

}  // namespace quorvel
