/*
 * Writes a named session as key=value lines and reads it back, and finds the files that hold such
 * text. Lines refer to tabs by position, so a tab line must come before its pinned, filter and
 * filterterm lines, and a filter line before its filterterm lines; the writer keeps this order and
 * the reader depends on it. Separately, a typed name passes through safe_session_name to
 * session_file_path, while list_sessions walks the folder, selects entries by name and sorts them
 * by time.
 */
#include "state/named_session.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "file/paths.h"
#include "state/records.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {


// A position is usable only when it is below count, so callers may index with the result
// unchecked. With no tabs read yet, count is 0 and every position is refused.
std::optional<std::uint64_t> position_below(std::string_view text, std::size_t count) {
    const auto n = parse_state_number(text);
    if (!n || *n >= count) return std::nullopt;
    return n;
}

FilterTerm read_term(std::string_view drop, std::string_view flags, std::string_view pattern) {
    FilterTerm term;
    term.drop = drop == "1";
    query_from_flag_letters(flags, term.query);
    term.query.pattern = std::string(pattern);
    return term;
}

std::string_view trim_chars(std::string_view text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string write_session_file(const NamedSession& session) {
    std::string text = std::string(kSessionHeader) + "\n";
    const auto line = [&](std::string_view key, const std::string& value) {
        text += fmt::format("{}={}\n", key, value);
    };
    std::size_t i = 0;
    // Starts as the position in session.tabs and drops by one for each tab left out before the
    // active one. With three tabs, the third active (2) and the second left out, the third is
    // written at position 1 and active becomes 1.
    std::uint64_t active = session.active;
    for (std::size_t at = 0; at < session.tabs.size(); ++at) {
        const SessionTab& tab = session.tabs[at];
        // Later lines refer to a tab by its position among the tabs written.
        const std::string record = tab_record_text(tab.record);
        if (has_line_break(record)) {
            if (at < session.active && active > 0) --active;
            continue;
        }
        line("tab", record);
        if (tab.pinned) line("pinned", std::to_string(i));
        // A first pattern that cannot stay on one line drops the whole filter, further terms
        // included, because filterterm lines need a filter line to attach to.
        if (tab.filter && !has_line_break(tab.filter->first.query.pattern)) {
            const SessionFilter& f = *tab.filter;
            line("filter", fmt::format("{}|{}|{}|{}|{}", i, f.levels ? std::to_string(*f.levels) : std::string(),
                                       f.first.drop ? '1' : '0', flag_letters(f.first.query), f.first.query.pattern));
            for (const FilterTerm& term : f.terms) {
                if (has_line_break(term.query.pattern)) continue;
                line("filterterm",
                     fmt::format("{}|{}|{}|{}", i, term.drop ? '1' : '0', flag_letters(term.query), term.query.pattern));
            }
        }
        ++i;
    }
    for (const FileOptions& o : session.file_options) {
        const std::string value = file_options_text(o);
        if (!has_line_break(value)) line("fileopt", value);
    }
    for (const Highlight& h : session.highlights) {
        if (!has_line_break(h.query.pattern)) line("mark", highlight_text(h));
    }
    line("active", std::to_string(active));
    return text;
}

NamedSession read_session_file(std::string_view text) {
    NamedSession s;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view row = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        // Accepts CRLF files. The "\r" is removed only when a "\n" followed it, so a last row
        // without a line end keeps its text unchanged.
        if (lf != std::string_view::npos && row.ends_with('\r')) row.remove_suffix(1);
        const auto eq = row.find('=');
        // Skips rows without "=", among them the header line, which is therefore not required for
        // reading.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = row.substr(0, eq);
        const std::string_view value = row.substr(eq + 1);
        if (key == "tab") {
            if (auto record = parse_tab_record(value)) s.tabs.push_back(SessionTab{std::move(*record), false, std::nullopt});
        } else if (key == "pinned") {
            if (const auto at = position_below(value, s.tabs.size())) s.tabs[*at].pinned = true;
        } else if (key == "filter") {
            // Four bars give five fields, and the pattern comes last, so a regex such as a|b keeps
            // its own bar.
            const auto p = split_bars(value, 4);
            if (!p) continue;
            const auto at = position_below((*p)[0], s.tabs.size());
            if (!at) continue;
            SessionFilter filter;
            if (!(*p)[1].empty()) {
                const auto levels = parse_state_number((*p)[1]);
                if (!levels || *levels > 255) continue;
                // Only the low four bits are level flags: 19 (binary 10011) becomes 3. Numbers
                // above 255 were refused above, which drops the whole filter line.
                filter.levels = static_cast<std::uint8_t>(*levels & 0x0F);
            }
            filter.first = read_term((*p)[2], (*p)[3], (*p)[4]);
            // A second filter line for the same tab replaces the first together with any terms
            // already added to it.
            s.tabs[*at].filter = std::move(filter);
        } else if (key == "filterterm") {
            const auto p = split_bars(value, 3);
            if (!p) continue;
            const auto at = position_below((*p)[0], s.tabs.size());
            if (!at || !s.tabs[*at].filter) continue;
            s.tabs[*at].filter->terms.push_back(read_term((*p)[1], (*p)[2], (*p)[3]));
        } else if (key == "fileopt") {
            if (auto o = parse_file_options(value)) s.file_options.push_back(std::move(*o));
        } else if (key == "mark") {
            if (auto h = parse_highlight(value)) s.highlights.push_back(std::move(*h));
        } else if (key == "active") {
            // Text that is not a number selects the first tab. The value is not compared with the
            // number of tabs, so check it before indexing.
            s.active = parse_state_number(value).value_or(0);
        }
    }
    return s;
}

// Works on whole UTF-8 characters, so a refused character of several bytes becomes a single "_".
// "../a" first becomes ".._a" and then "_a", while ".." leaves nothing. Different names can meet:
// "a/b" and "a:b" both give "a_b".
std::string safe_session_name(std::string_view name) {
    const std::string_view trimmed = utf8::trim_white_space(name);
    std::string safe;
    for (std::size_t i = 0; i < trimmed.size();) {
        const std::size_t start = i;
        const char32_t c = utf8::next(trimmed, i);
        const bool kept = c == ' ' || c == '-' || c == '_' || c == '.' ||
                          (c != utf8::kReplacement && u_isalnum(static_cast<UChar32>(c)));
        if (kept) {
            safe.append(trimmed.substr(start, i - start));
        } else {
            safe += '_';
        }
    }
    return std::string(trim_chars(safe, ". "));
}

std::optional<fs::path> session_file_path(std::string_view name, const std::optional<fs::path>& sessions_folder) {
    const std::string safe = safe_session_name(name);
    if (safe.empty() || !sessions_folder) return std::nullopt;
    return *sessions_folder / (safe + ".session");
}

std::optional<SessionFileEntry> session_file_entry(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    const std::size_t dot = name.rfind('.');
    // ".." and ".session" have no extension: a leading dot is part of the name.
    if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
    if (std::string_view(name).substr(dot + 1) != "session") return std::nullopt;
    std::error_code ec;
    const fs::file_time_type modified = entry.last_write_time(ec);
    if (ec) return std::nullopt;
    // Only the final extension is cut off: "a.b.session" is listed as "a.b".
    return SessionFileEntry{modified, display_path(fs::path(name.substr(0, dot)))};
}

std::vector<SessionFileEntry> collect_session_files(fs::directory_iterator listing) {
    std::vector<SessionFileEntry> entries;
    entries.reserve(4);
    std::error_code ec;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) break;
        if (auto entry = session_file_entry(*listing)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<std::string> list_sessions(const std::optional<fs::path>& sessions_folder) {
    if (!sessions_folder) return {};
    std::error_code ec;
    fs::directory_iterator listing(*sessions_folder, ec);
    if (ec) return {};
    std::vector<SessionFileEntry> entries = collect_session_files(std::move(listing));
    // The times were collected during the walk, so the comparison touches no files and its order
    // cannot change while sorting.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SessionFileEntry& a, const SessionFileEntry& b) { return a.modified > b.modified; });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (SessionFileEntry& e : entries) names.push_back(std::move(e.stem));
    return names;
}

}  // namespace quorvel
