/*
 * Ranks file names against a typed query and opens the chosen one, at a line if the query ends in
 * one. In each frame step refreshes the candidates (the open folder's files, or open and recent
 * paths without a folder), ranks them and moves the highlight; draw shows the rows and apply opens
 * the choice. Scores, natural ranks, narrowing and the choice all refer to candidates by index, so
 * they hold only for the list they were made from. Matched positions count code points, not bytes.
 */
#include "app/find/navigation/quick_open.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/document/document.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_tree.h"
#include "app/format.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/window_frame.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "json/unicode.h"

namespace quorvel {

namespace {

// One element per code point, with U+FFFD for ill-formed bytes. Scoring decodes wide candidates by
// the same rule, so the positions it reports fit the text decoded here for drawing.
std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::int32_t i = 0;
    const auto n = std::int32_t(text.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    return out;
}

// Maps one character to exactly one, which keeps the lower-cased text index for index with the
// written one; a full mapping may lengthen it.
char32_t lower_one(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return char32_t(u_tolower(UChar32(c)));
}

// A character after one of these starts a word, which scores higher.
bool separator(char32_t c) { return c == ' ' || c == '-' || c == '.' || c == '/' || c == '\\' || c == '_'; }

// A candidate as the scoring reads it: its characters as written and lower-cased. Most paths
// are ASCII and are read in place; the others are decoded into buffers kept between calls, so
// ranking 200,000 names allocates nothing per name.
struct AsciiText {
    // Only a view: the candidate must outlive it.
    std::string_view s;
    std::size_t size() const { return s.size(); }
    char32_t at(std::size_t i) const { return char32_t(static_cast<unsigned char>(s[i])); }
    char32_t low(std::size_t i) const { return lower_one(at(i)); }
    bool word_start(std::size_t i) const {
        if (i == 0) return true;
        const char before = s[i - 1];
        if (separator(char32_t(static_cast<unsigned char>(before)))) return true;
        // A capital after a small letter starts a word too: in "fileName" the N at 4 does. A digit
        // after a letter does not.
        return before >= 'a' && before <= 'z' && s[i] >= 'A' && s[i] <= 'Z';
    }
};

struct WideText {
    // Refers to the buffers in Scratch, so the next wide candidate scored with them changes what
    // this reads.
    const std::u32string& text;
    const std::u32string& lower;
    std::size_t size() const { return text.size(); }
    char32_t at(std::size_t i) const { return text[i]; }
    char32_t low(std::size_t i) const { return lower[i]; }
    bool word_start(std::size_t i) const {
        if (i == 0) return true;
        const char32_t before = text[i - 1];
        if (separator(before)) return true;
        // The same rule as for ASCII, with the Unicode case properties.
        return u_isULowercase(UChar32(before)) && u_isUUppercase(UChar32(text[i]));
    }
};

template <class Text>
std::size_t name_start_of(const Text& t) {
    // The index after the last separator: 8 for "src/app/main.cpp", 0 without a folder, and size()
    // when the text ends in a separator.
    std::size_t start = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t.at(i) == '/' || t.at(i) == '\\') start = i + 1;
    }
    return start;
}

// Compares with the lower-cased text, so c must be lower-cased already.
template <class Text>
std::optional<std::size_t> find_from(const Text& t, char32_t c, std::size_t from) {
    for (std::size_t k = from; k < t.size(); ++k) {
        if (t.low(k) == c) return k;
    }
    return std::nullopt;
}

// Whether query[from_q..] occurs in order (first occurrences) in the candidate after `from`.
template <class Text>
bool rest_fits(const Text& t, std::u32string_view q, std::size_t from_q, std::size_t from) {
    // Taking the earliest place for each letter leaves the most text for the rest, so a failure
    // here means no other choice would fit either.
    for (std::size_t qi = from_q; qi < q.size(); ++qi) {
        const auto at = find_from(t, q[qi], from);
        if (!at) return false;
        from = *at + 1;
    }
    return true;
}

// Picks one position per query letter, preferring word starts and unbroken runs over the first
// occurrence. On false, positions holds a partial result; the next call clears it.
template <class Text>
bool place(const Text& t, std::u32string_view q, std::size_t start, std::vector<std::size_t>& positions) {
    positions.clear();
    std::size_t from = start;
    for (std::size_t qi = 0; qi < q.size(); ++qi) {
        const auto p = find_from(t, q[qi], from);
        if (!p) return false;
        std::size_t chosen = *p;
        // A letter right after the previous match is kept where it is, so a run is not broken up
        // for a word start further on.
        const bool follows = !positions.empty() && *p == positions.back() + 1;
        if (!t.word_start(*p) && !follows) {
            std::optional<std::size_t> j;
            for (std::size_t k = *p + 1; k < t.size(); ++k) {
                if (t.low(k) == q[qi] && t.word_start(k)) {
                    j = k;
                    break;
                }
            }
            // The jump to a word start is taken only if the remaining letters still fit behind it.
            // In "macro_action.cpp" the query "ac" moves its a from 1 to 6, and c follows at 7.
            // With "ar" the a stays at 1, since no r comes after 6.
            if (j && (qi + 1 == q.size() || rest_fits(t, q, qi + 1, *j + 1))) chosen = *j;
        }
        positions.push_back(chosen);
        // Searching on behind the chosen place keeps the positions strictly ascending, which the
        // binary search in draw needs.
        from = chosen + 1;
    }
    return true;
}

std::string encode(std::u32string_view s) {
    std::string out;
    for (const char32_t c : s) {
        char buf[4];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(buf, n, 4, UChar32(c), error);
        // A value that UTF-8 cannot encode, such as a lone surrogate, is left out.
        if (!error) out.append(buf, std::size_t(n));
    }
    return out;
}

// Whether the lower-cased name part begins with the query.
bool name_begins_with(const AsciiText& t, std::size_t name_start, std::u32string_view q) {
    // name_start is at most size(), so the subtraction cannot wrap; the check also keeps the reads
    // below in range.
    if (q.size() > t.size() - name_start) return false;
    for (std::size_t k = 0; k < q.size(); ++k) {
        if (t.low(name_start + k) != q[k]) return false;
    }
    return true;
}
bool name_begins_with(const WideText& t, std::size_t name_start, std::u32string_view q) {
    // The query was lower-cased by the full mapping, so the name is too, instead of reading
    // t.lower with its one-to-one mapping.
    const std::string name_lower = lower_full(encode(std::u32string_view(t.text).substr(name_start)));
    return name_lower.starts_with(encode(q));
}

// Empty means no match; a score itself may be negative. For "qo" in "find/quick_open.cpp", q at 5
// and o at 11 both start words in the name, giving 12 each; the length of 19 takes off 2, which
// leaves 22.
template <class Text>
std::optional<std::int32_t> score_text(std::u32string_view q, const Text& t, std::vector<std::size_t>& positions) {
    const auto length = std::int32_t(t.size());
    positions.clear();
    // With nothing typed every candidate matches, and shorter ones come first.
    if (q.empty()) return -length;
    if (t.size() == 0) return std::nullopt;
    // Settles whether there is a match at all before the costlier placing starts.
    if (!rest_fits(t, q, 0, 0)) return std::nullopt;
    const std::size_t name_start = name_start_of(t);
    // The name part is tried alone first, so letters land there if they all can. Otherwise the
    // whole path is searched, which succeeds because rest_fits held for it.
    if (!place(t, q, name_start, positions) && !place(t, q, 0, positions)) return std::nullopt;
    std::int32_t score = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::size_t at = positions[k];
        score += t.word_start(at) ? 9 : 1;
        // The run bonus makes adjacent letters worth more than the same letters scattered.
        if (k > 0 && at == positions[k - 1] + 1) score += 5;
        if (at >= name_start) score += 3;
    }
    if (name_begins_with(t, name_start, q)) score += 15;
    // Whole division: a text shorter than 8 characters loses nothing.
    return score - length / 8;
}

// Reused from one candidate to the next so that the buffers keep their capacity. The positions
// belong to the last candidate scored with it.
struct Scratch {
    std::u32string text;
    std::u32string lower;
    std::vector<std::size_t> positions;
};

// One pass over the bytes of a name: whether it is ASCII, and then whether the query's letters
// occur in it in order; most names of a large folder are turned away here.
enum class AsciiScan { NotAscii, Holds, Lacks };
AsciiScan scan_ascii(std::u32string_view q, std::string_view candidate) {
    std::size_t k = 0;
    for (const char ch : candidate) {
        const auto b = static_cast<unsigned char>(ch);
        // The loop goes on after the last query letter is found, because a later byte can still
        // show that the name needs the wide reading.
        if (b >= 0x80) return AsciiScan::NotAscii;
        const unsigned char lower = (b >= 'A' && b <= 'Z') ? b + 32 : b;
        // A query letter outside ASCII equals none of these bytes, so such a query ends as Lacks
        // for an ASCII name.
        if (k < q.size() && char32_t(lower) == q[k]) ++k;
    }
    return k == q.size() ? AsciiScan::Holds : AsciiScan::Lacks;
}

std::optional<std::int32_t> score_candidate(std::u32string_view q, std::string_view candidate, Scratch& scratch) {
    switch (scan_ascii(q, candidate)) {
    // Leaves scratch.positions as it was, so the positions may be read only after a score was
    // returned.
    case AsciiScan::Lacks: return std::nullopt;
    case AsciiScan::Holds: return score_text(q, AsciiText{candidate}, scratch.positions);
    case AsciiScan::NotAscii: break;
    }
    // Cleared, not replaced, to keep the memory for the next name.
    scratch.text.clear();
    std::int32_t i = 0;
    const auto n = std::int32_t(candidate.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(candidate.data(), i, n, c);
        scratch.text.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    scratch.lower.resize(scratch.text.size());
    // Built character by character to stay aligned with the written text, which word_start reads
    // at the same index.
    for (std::size_t k = 0; k < scratch.text.size(); ++k) scratch.lower[k] = lower_one(scratch.text[k]);
    return score_text(q, WideText{scratch.text, scratch.lower}, scratch.positions);
}

struct Match {
    std::int32_t score = 0;
    std::uint32_t index = 0;
};

}  // namespace

// White space is dropped, not used to split: "main cpp" becomes "maincpp" and still finds
// "main.cpp". Scoring expects queries in this form.
std::u32string normalise_quick_open_query(std::string_view query) {
    std::u32string out;
    for (const char32_t c : decode(lower_full(query))) {
        if (!u_isUWhiteSpace(UChar32(c))) out.push_back(c);
    }
    return out;
}

// Takes a query already normalised; capitals or spaces in it would be compared as they stand.
std::optional<ScoredMatch> quick_open_score(std::u32string_view q, std::string_view text) {
    Scratch scratch;
    const auto score = score_candidate(q, text, scratch);
    if (!score) return std::nullopt;
    return ScoredMatch{*score, std::move(scratch.positions)};
}

// Orders texts by letters without case and by digit runs as numbers: "File2" comes before
// "file10". Every round moves both indexes forward, so the loop ends.
int quick_open_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (true) {
        if (i >= a.size() || j >= b.size()) {
            // Texts equal up to here may still differ in case or leading zeros. The plain
            // comparison then decides, putting "a01" before "a1", so 0 comes back only for
            // identical texts.
            if (i >= a.size() && j >= b.size()) return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
            return i >= a.size() ? -1 : 1;
        }
        // Only two digit runs compare as numbers; a digit against another character is compared as
        // a character below.
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
            while (!ra.empty() && ra.front() == '0') ra.remove_prefix(1);
            while (!rb.empty() && rb.front() == '0') rb.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare digit by digit. Nothing is converted, so a run of any length cannot
            // overflow.
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        // One character each, lower-cased by the full mapping (ASCII directly).
        const auto next = [](std::string_view s, std::size_t& at) {
            std::int32_t k = std::int32_t(at);
            UChar32 c = 0;
            U8_NEXT(s.data(), k, std::int32_t(s.size()), c);
            at = std::size_t(k);
            return c < 0 ? UChar32(0xFFFD) : c;
        };
        const UChar32 ca = next(a, i), cb = next(b, j);
        if (ca == cb) continue;
        // ASCII pairs are settled without the string allocations of the full mapping below.
        if (ca < 0x80 && cb < 0x80) {
            const char32_t la = lower_one(char32_t(ca)), lb = lower_one(char32_t(cb));
            if (la != lb) return la < lb ? -1 : 1;
            continue;
        }
        // The full mapping may turn one character into several, so whole strings are compared.
        const std::u32string la = decode(lower_full(encode(std::u32string(1, char32_t(ca)))));
        const std::u32string lb = decode(lower_full(encode(std::u32string(1, char32_t(cb)))));
        if (la != lb) return la < lb ? -1 : 1;
    }
}

// Gives each candidate's place in the natural order. An empty result means the list is already in
// that order and the index itself serves as the rank.
std::vector<std::uint32_t> quick_open_natural_ranks(const std::vector<std::string>& candidates) {
    bool in_order = true;
    for (std::size_t i = 1; i < candidates.size() && in_order; ++i) {
        in_order = quick_open_compare(candidates[i - 1], candidates[i]) <= 0;
    }
    if (in_order) return {};
    std::vector<std::uint32_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
    // Stable, so identical texts keep the order they have in the list.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return quick_open_compare(candidates[a], candidates[b]) < 0;
    });
    std::vector<std::uint32_t> ranks(candidates.size());
    // Turns "which candidate is at place k" into "which place has this candidate": for {"b", "c",
    // "a"} the order {2, 0, 1} becomes the ranks {1, 2, 0}.
    for (std::size_t k = 0; k < order.size(); ++k) ranks[order[k]] = std::uint32_t(k);
    return ranks;
}

// The ranks and the narrowing must come from this same candidate list, as both are read by its
// indexes. The narrowing is updated for the next call.
std::vector<RankedRow> quick_open_rank(std::string_view query, const std::vector<std::string>& candidates,
                                       std::size_t limit, const std::vector<std::uint32_t>& natural_ranks,
                                       QuickOpenNarrowing& narrowing) {
    const std::u32string q = normalise_quick_open_query(query);
    // Every name that holds the letters of a longer query in order holds those of the shorter
    // one it extends: typing on only rescores the names the last query matched.
    const bool narrow = narrowing.query && !narrowing.query->empty() && q.size() > narrowing.query->size() &&
                        q.starts_with(*narrowing.query);
    Scratch scratch;
    std::vector<Match> matches;
    // Kept apart from matches, which is cut and reordered below, while narrowing needs every index
    // that matched.
    std::vector<std::uint32_t> matched;
    const auto consider = [&](std::uint32_t i) {
        if (const auto score = score_candidate(q, candidates[i], scratch)) {
            matches.push_back(Match{*score, i});
            matched.push_back(i);
        }
    };
    if (narrow) {
        for (const std::uint32_t i : narrowing.matched) consider(i);
    } else {
        // Room for all is set aside only for an empty query, which matches every name.
        matches.reserve(q.empty() ? candidates.size() : 0);
        for (std::size_t i = 0; i < candidates.size(); ++i) consider(std::uint32_t(i));
    }
    // Stored before the cut to limit, so a name too low to be shown now can still come up when the
    // query grows.
    narrowing.query = q;
    narrowing.matched = std::move(matched);

    // Equal scores go by the natural order of the texts, looked up as a number per name.
    const auto rank = [&](std::uint32_t i) { return natural_ranks.empty() ? i : natural_ranks[i]; };
    // No two candidates share a rank, so the order is total and the same input gives the same
    // rows.
    const auto better = [&](const Match& x, const Match& y) {
        if (x.score != y.score) return x.score > y.score;
        return rank(x.index) < rank(y.index);
    };
    if (matches.size() > limit) {
        // Moves the best rows to the front without sorting the rest, so only those kept are
        // sorted.
        std::nth_element(matches.begin(), matches.begin() + std::ptrdiff_t(limit), matches.end(), better);
        matches.resize(limit);
    }
    std::sort(matches.begin(), matches.end(), better);
    std::vector<RankedRow> out;
    out.reserve(matches.size());
    // Positions were not stored during the ranking, since each score overwrites them; scoring the
    // few kept rows again costs less than storing them for every match.
    for (const Match& m : matches) {
        (void)score_candidate(q, candidates[m.index], scratch);  // the kept rows' positions
        out.push_back(RankedRow{m.index, scratch.positions});
    }
    return out;
}

std::vector<RankedRow> quick_open_rank(std::string_view query, const std::vector<std::string>& candidates,
                                       std::size_t limit) {
    // A narrowing without a query makes this a full pass, and it is thrown away afterwards.
    QuickOpenNarrowing fresh;
    return quick_open_rank(query, candidates, limit, quick_open_natural_ranks(candidates), fresh);
}

// Reads up to two numbers from the end: "main.cpp:12:5" gives the name, 12 and 5, and
// "main.cpp:12" the name and 12. Text without such an ending is returned whole as the name.
FileLineSuffix parse_file_line_suffix(std::string_view text) {
    const auto digits_after = [&](std::size_t colon) -> std::optional<std::uint64_t> {
        const std::string_view d = text.substr(colon + 1);
        // Nineteen digits always fit in 64 bits, so std::stoull cannot throw; a longer run counts
        // as part of the name.
        if (d.empty() || d.size() > 19 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoull(std::string(d));
    };
    FileLineSuffix out{std::string(text), std::nullopt, std::nullopt};
    const std::size_t last = text.rfind(':');
    if (last == std::string_view::npos) return out;
    const auto tail = digits_after(last);
    // A trailing colon with nothing after it, as while "main.cpp:12" is being typed, leaves the
    // colon in the name.
    if (!tail) return out;
    const std::string_view before = text.substr(0, last);
    const std::size_t prev = before.rfind(':');
    if (prev != std::string_view::npos) {
        const std::string_view mid = before.substr(prev + 1);
        // The earlier colon counts only with digits between the two: in "C:\src\a.cpp:12" the
        // middle is no number, so the drive letter stays in the name.
        if (!mid.empty() && mid.size() <= 19 && std::all_of(mid.begin(), mid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return FileLineSuffix{std::string(before.substr(0, prev)), std::stoull(std::string(mid)), tail};
        }
    }
    return FileLineSuffix{std::string(before), tail, std::nullopt};
}

// Open tabs come first, then recent files; a file in both is listed once, and tabs without a path
// are skipped.
std::vector<std::string> open_and_recent_paths(const App& app) {
    std::vector<std::string> out;
    const auto add = [&](const std::filesystem::path& p) {
        std::string text = display_path(p);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    };
    for (const auto& tab : app.tabs) {
        if (const auto path = tab->path()) add(*path);
    }
    for (const auto& p : app.memory.recent_files) add(p);
    return out;
}

bool QuickOpenWindow::shown(const App&) const { return query_.has_value(); }

void QuickOpenWindow::open() {
    query_ = std::string();
    selected_ = 0;
    focus_request_ = true;
    // Clearing ranked_query_ makes the next step rank again; the candidates and their ranks stay,
    // since they do not depend on the query.
    ranked_.clear();
    ranked_query_.reset();
}

void QuickOpenWindow::set_query(std::string query) {
    query_ = std::move(query);
    selected_ = 0;
}

// Brings candidates, ranking and highlight up to date in this order, as each is read by index into
// the one before.
void QuickOpenWindow::step(const App& app, const ListKeys& keys) {
    const auto replace = [&](std::vector<std::string> candidates) {
        // Ranks and narrowing hold indexes into the old list, so they are renewed with it; the new
        // version number makes the ranking below run again.
        candidates_ = std::move(candidates);
        natural_ranks_ = quick_open_natural_ranks(candidates_);
        narrowing_ = {};
        ++candidates_version_;
    };
    if (folder_side_bar(app).root) {
        const FolderFiles& files = folder_tree(app).files;
        // The file list may still belong to another folder; until it is this one's, the candidates
        // are empty rather than wrong.
        const bool current = files.root && paths_equal(*files.root, *folder_side_bar(app).root);
        const std::optional<std::uint64_t> generation = current ? std::optional<std::uint64_t>(files.generation) : std::nullopt;
        // The list can hold 200,000 files: it is copied only when it changed.
        if (!candidates_root_ || *candidates_root_ != *folder_side_bar(app).root || candidates_generation_ != generation) {
            replace(current ? files.files : std::vector<std::string>{});
            candidates_root_ = folder_side_bar(app).root;
            candidates_generation_ = generation;
        }
    } else {
        std::vector<std::string> paths = open_and_recent_paths(app);
        // A set candidates_root_ means the last list came from a folder, whose entries are
        // relative, so it is replaced when the folder closes.
        if (candidates_root_ || paths != candidates_) replace(std::move(paths));
        candidates_root_.reset();
        candidates_generation_.reset();
    }
    const FileLineSuffix split = parse_file_line_suffix(query_ ? *query_ : std::string());
    // Only the name part is ranked, so typing ":120" after a name, once the colon has its first
    // digit, changes no rows.
    if (!ranked_query_ || *ranked_query_ != split.name || ranked_version_ != candidates_version_) {
        ranked_ = quick_open_rank(split.name, candidates_, kKeep, natural_ranks_, narrowing_);
        ranked_query_ = split.name;
        ranked_version_ = candidates_version_;
    }
    // A shorter ranking can leave the highlight past its end; with no rows it goes to 0, since
    // size() - 1 would wrap.
    selected_ = ranked_.empty() ? 0 : std::min(selected_, ranked_.size() - 1);
    const std::size_t before = selected_;
    for (int i = 0; i < keys.up; ++i) {
        if (selected_ > 0) --selected_;
    }
    for (int i = 0; i < keys.down; ++i) {
        if (selected_ + 1 < ranked_.size()) ++selected_;
    }
    if (selected_ != before) scroll_to_selected_ = true;
    escape_ = keys.escape;
    chosen_.reset();
    // Holds the index into candidates_, not the row number, as the rows are only a ranked
    // selection.
    if (keys.enter && selected_ < ranked_.size()) chosen_ = ranked_[selected_].index;
}

void QuickOpenWindow::draw(const App& app, WindowFrame& window_frame) {
    // Comes first: the drawing below reads ranked_ and candidates_, and a click may then override
    // what Enter chose.
    step(app, window_frame.list_keys);
    ChooserFrame frame("quick-open", {.top = 60, .width = 600});
    // The open folder's file list: still being read, or cut at the walk's limit.
    const FolderFiles* files = folder_side_bar(app).root ? &folder_tree(app).files : nullptr;
    const bool reading = files && files->job.has_value();
    // The root is compared too, so the note does not appear for a list left from another folder.
    const bool truncated = files && files->truncated && files->root && paths_equal(*files->root, *folder_side_bar(app).root);
    const std::string reading_text(translate("Reading\xE2\x80\xA6"));
    const float reading_width = ImGui::GetFrameHeight() + ImGui::CalcTextSize(reading_text.c_str()).x + 2 * ImGui::GetStyle().ItemSpacing.x;
    // A negative width reaches to that distance from the right edge, which leaves room for the arc
    // and its word.
    ImGui::SetNextItemWidth(reading ? -reading_width : -1.0f);
    const bool focus = std::exchange(focus_request_, false);
    if (focus) focus_given_ = true;
    if (frame.query(*query_, translate("Go to file (name:line)"), focus)) {
        selected_ = 0;
        scroll_to_selected_ = true;
    }
    if (reading) {
        // A turning arc and the word say the folder's files are still being listed.
        ImGui::SameLine();
        const float size = ImGui::GetFrameHeight();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(size, size));
        const ImVec2 centre(at.x + size / 2, at.y + size / 2);
        const float turn = float(ImGui::GetTime() * 6.0);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PathArcTo(centre, size * 0.3f, turn, turn + 4.5f, 16);
        draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(reading_text.c_str());
        note_item("quick-open/reading", true, reading_text);
    }
    ImGui::Separator();

    // The theme is taken as dark when the red part of the window background is under one half.
    const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
    const Rgba accent_rgba = role_text_colour(ColourRole::Info, dark);
    const ImVec4 accent(accent_rgba.r / 255.0f, accent_rgba.g / 255.0f, accent_rgba.b / 255.0f, 1);
    const ImVec4 normal = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    const float row_height = ImGui::GetTextLineHeightWithSpacing();
    const float list_height = std::min(400.0f, std::max(1.0f, float(ranked_.size())) * row_height + 4);
    ImGui::BeginChild("quick-open-list", ImVec2(0, list_height));
    // While the folder is being read an empty list proves nothing yet, so only the reading sign
    // shows.
    if (ranked_.empty() && !reading) {
        const bool no_folder = !folder_side_bar(app).root.has_value();
        const std::string open_folder = chord_display_text(app.key_bindings.chord_for_command(Command(cmd::kOpenFolder)));
        // The hint to open a folder appears only when there is neither a folder nor a candidate;
        // in other cases the query simply found nothing.
        const std::string none = !(candidates_.empty() && no_folder) ? std::string(translate("No file matches."))
                                 : open_folder.empty()
                                     ? std::string(translate("Open a folder to find its files here."))
                                     : translate_format("Open a folder ({key}) to find its files here.", {{"key", open_folder}});
        ImGui::TextUnformatted(none.c_str());
        note_item("quick-open/none", true, none);
    }
    for (std::size_t r = 0; r < ranked_.size(); ++r) {
        const RankedRow& row = ranked_[r];
        const std::string& text = candidates_[row.index];
        // Decoded again because row.positions count code points, which are not byte offsets in a
        // name outside ASCII.
        const std::u32string chars = decode(text);
        std::size_t name_start = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (chars[i] == '/' || chars[i] == '\\') name_start = i + 1;
        }
        ImGui::PushID(int(r));
        const ImVec2 start = ImGui::GetCursorPos();
        // The selectable carries no visible text and is drawn first; the coloured pieces then go
        // over it from the same start. The row number pushed above keeps the equal labels apart.
        if (ImGui::Selectable("##row", r == selected_, 0, ImVec2(ImGui::GetContentRegionAvail().x, 0))) chosen_ = row.index;
        note_item(fmt::format("quick-open/row/{}", r), true, text);
        if (r == selected_ && std::exchange(scroll_to_selected_, false)) ImGui::SetScrollHereY(0.5f);
        ImGui::SetCursorPos(start);
        // Runs of one colour: the name part, then the folder part, matched letters highlighted.
        const auto draw_span = [&](std::size_t from, std::size_t to, const ImVec4& base, bool& first) {
            std::size_t i = from;
            while (i < to) {
                // Each pass takes the longest stretch that is all matched or all unmatched, so a
                // row needs few text calls. The positions keep their index in the whole path, also
                // for the name part.
                const bool hit = std::binary_search(row.positions.begin(), row.positions.end(), i);
                std::size_t k = i;
                while (k < to && std::binary_search(row.positions.begin(), row.positions.end(), k) == hit) ++k;
                const std::string piece = encode(std::u32string_view(chars).substr(i, k - i));
                if (!first) ImGui::SameLine(0, 0);
                first = false;
                ImGui::PushStyleColor(ImGuiCol_Text, hit ? accent : base);
                ImGui::TextUnformatted(piece.c_str());
                ImGui::PopStyleColor();
                i = k;
            }
        };
        bool first = true;
        draw_span(name_start, chars.size(), normal, first);
        if (name_start > 0) {
            ImGui::SameLine(0, 0);
            ImGui::TextUnformatted("   ");
            // Ends at name_start - 1 to leave out the separator between folder and name, which are
            // shown apart and in reverse order here.
            draw_span(0, name_start - 1, weak, first);
        }
        ImGui::PopID();
    }
    // The window takes its height from the last frame's content: a list of another length
    // needs one more frame to be shown whole.
    resized_ = std::exchange(drawn_rows_, ranked_.size()) != ranked_.size();
    ImGui::EndChild();
    if (truncated) {
        const std::string note = translate_format("Only the first {n} files of the folder are listed.",
                                                  {{"n", group_thousands(folder_walk_limit())}});
        ImGui::TextUnformatted(note.c_str());
        note_item("quick-open/truncated", true, note);
    }
}

// Opens or closes after the drawing, where App may be changed.
void QuickOpenWindow::apply(App& app) {
    if (!query_) return;
    if (std::exchange(focus_given_, false) || std::exchange(resized_, false)) notify(app.repaint);
    // The index is checked against the current list before it is used, and the exchange makes a
    // choice count once.
    if (const auto chosen = std::exchange(chosen_, std::nullopt); chosen && *chosen < candidates_.size()) {
        // Parsed before query_ is reset, because the line number is in the text.
        const FileLineSuffix split = parse_file_line_suffix(*query_);
        // Entries of a folder's list are joined to its root; those from tabs and recent files are
        // used as they stand.
        const std::filesystem::path path = candidates_root_ ? *candidates_root_ / candidates_[*chosen] : std::filesystem::path(candidates_[*chosen]);
        query_.reset();
        app.open_path_at_line(path, split.line);
        notify(app.repaint);
        return;
    }
    // Reached only without a usable choice, so when Escape and a choice fall in one frame the file
    // is opened.
    if (std::exchange(escape_, false)) {
        query_.reset();
        notify(app.repaint);
    }
}

}  // namespace quorvel
