// Quick open: a file found by a few letters of its name. The ranking (also used to order
// symbols), the natural order that breaks its ties, the ":line" suffix of the query, and the
// window that lists the best matches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/find/navigation/palette.h"
#include "app/ui/window.h"

namespace quorvel {

struct RankedRow {
    std::size_t index = 0;                // into the candidates
    std::vector<std::size_t> positions;   // the matched characters (code points), ascending
    bool operator==(const RankedRow&) const = default;
};

// The score of one candidate for an already normalised query (none: no match), with the matched
// positions; for tests and for the ranking.
struct ScoredMatch {
    std::int32_t score = 0;
    std::vector<std::size_t> positions;
};
std::optional<ScoredMatch> quick_open_score(std::u32string_view normalised_query, std::string_view candidate);
// The query without white space, lower-cased by the full mapping, as code points.
std::u32string normalise_quick_open_query(std::string_view query);

// The best `limit` matches of `query` among `candidates`, best first: the higher score, then
// the natural order of the texts.
std::vector<RankedRow> quick_open_rank(std::string_view query, const std::vector<std::string>& candidates,
                                       std::size_t limit);

// Each candidate's place in the natural order (below), for breaking ties by one number; empty
// when the candidates are in that order already (a folder's listing is).
std::vector<std::uint32_t> quick_open_natural_ranks(const std::vector<std::string>& candidates);

// What one ranking leaves for the next over the same candidates: the normalised query and every
// candidate it matched, ascending.
struct QuickOpenNarrowing {
    std::optional<std::u32string> query;
    std::vector<std::uint32_t> matched;
};
// The ranking above with the natural ranks of the candidates computed once, and a longer query
// that extends the last one scored only against the candidates that one matched.
std::vector<RankedRow> quick_open_rank(std::string_view query, const std::vector<std::string>& candidates,
                                       std::size_t limit, const std::vector<std::uint32_t>& natural_ranks,
                                       QuickOpenNarrowing& narrowing);

// The natural, case-insensitive order: digit runs by value ("file2" before "file10"), other
// characters lower-cased; texts equal so far are decided byte by byte. Negative, 0 or positive.
int quick_open_compare(std::string_view a, std::string_view b);

// "name:12" or "name:12:5" (only digits after the colons): the name part and the line and
// column; any other text is all name.
struct FileLineSuffix {
    std::string name;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
};
FileLineSuffix parse_file_line_suffix(std::string_view text);

// The candidates when no folder is open: the paths of the open tabs that have a file, in tab
// order, then the recent files, each once. With a folder open they are the files of its
// listing (relative to it), none while that listing belongs to another folder.
std::vector<std::string> open_and_recent_paths(const App& app);

class QuickOpenWindow : public Window {
public:
    static constexpr std::size_t kKeep = 60;

    std::string_view id() const override { return "quick-open"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens afresh: empty query, first row selected, the field focused, nothing ranked.
    void open();
    bool is_open() const { return query_.has_value(); }

    // The frame's steps without drawing: the candidates and their ranking for the query, the
    // selection kept inside it and moved by the keys; Enter chooses the selected row.
    void step(const App& app, const ListKeys& keys);
    void set_query(std::string query);
    const std::vector<RankedRow>& rows() const { return ranked_; }
    const std::vector<std::string>& candidates() const { return candidates_; }
    std::size_t selected() const { return selected_; }

private:
    std::optional<std::string> query_;
    std::size_t selected_ = 0;
    bool focus_request_ = false;
    bool focus_given_ = false;
    std::size_t drawn_rows_ = 0;
    bool resized_ = false;
    std::vector<std::string> candidates_;
    // The open folder the candidates are relative to (none: open and recent files), and the
    // generation of its file list they were copied from.
    std::optional<std::filesystem::path> candidates_root_;
    std::optional<std::uint64_t> candidates_generation_;
    std::vector<std::uint32_t> natural_ranks_;  // of the candidates
    QuickOpenNarrowing narrowing_;
    std::vector<RankedRow> ranked_;
    std::optional<std::string> ranked_query_;
    // Counts the changes of the candidates; the ranking is for the count it was made at.
    std::uint64_t candidates_version_ = 0;
    std::uint64_t ranked_version_ = 0;
    std::optional<std::size_t> chosen_;  // a candidate index
    bool escape_ = false;
    bool scroll_to_selected_ = false;
};

}  // namespace quorvel
