/*
 * Converts queries, file options, highlights, saved searches and small lists to compact text and
 * back. Records are fields joined by "|" with the free text (a pattern or path) last, so
 * split_bars can cut at a fixed number of bars and leave further ones inside that text. Flags are
 * stored as letters whose presence means on. Input that cannot be read gives none, a default or a
 * shorter list, and a damaged optional part need not cost the whole record.
 */
#include "state/records.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "state/tab_record.h"
#include "utf8.h"

namespace quorvel {

namespace {


// A finite decimal float; none for anything else.
std::optional<float> parse_finite_float(std::string_view text) {
    if (text.empty()) return std::nullopt;
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so ptr must reach the end: "1.5x" is
    // refused. It also accepts "inf" and "nan", which is why isfinite is checked as well.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string float_text(float value) {
    // {fmt} writes the shortest text that reads back to the same float.
    return fmt::format("{}", value);
}

// In display order; the table language is written CSV or TSV by its delimiter.
constexpr std::array<std::pair<SavedLanguage, std::string_view>, 28> kLanguageNames = {{
    {SavedLanguage::PlainText, "Plain text"}, {SavedLanguage::Log, "Log"},
    {SavedLanguage::Json, "JSON"},            {SavedLanguage::XmlHtml, "XML / HTML"},
    {SavedLanguage::Table, "CSV"},            {SavedLanguage::Sql, "SQL"},
    {SavedLanguage::IniToml, "INI / TOML"},   {SavedLanguage::CCpp, "C / C++"},
    {SavedLanguage::CSharp, "C#"},            {SavedLanguage::Java, "Java"},
    {SavedLanguage::JavaScript, "JavaScript"}, {SavedLanguage::TypeScript, "TypeScript"},
    {SavedLanguage::Go, "Go"},                {SavedLanguage::Rust, "Rust"},
    {SavedLanguage::Php, "PHP"},              {SavedLanguage::Python, "Python"},
    {SavedLanguage::Shell, "Shell (Bash)"},   {SavedLanguage::Kotlin, "Kotlin"},
    {SavedLanguage::Swift, "Swift"},          {SavedLanguage::Dart, "Dart"},
    {SavedLanguage::Ruby, "Ruby"},            {SavedLanguage::Lua, "Lua"},
    {SavedLanguage::PowerShell, "PowerShell"}, {SavedLanguage::Css, "CSS / SCSS / Less"},
    {SavedLanguage::Markdown, "Markdown"},    {SavedLanguage::Yaml, "YAML"},
    {SavedLanguage::Dockerfile, "Dockerfile"}, {SavedLanguage::Makefile, "Makefile"},
}};

}  // namespace

// Records take one line each, and a line break inside a value would split it into two rows on
// reading. write_session_file uses this to leave such values out instead of escaping them.
bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string flag_letters(const SearchQuery& q) {
    return collect_flagged_names({{q.regex, 'r'}, {q.case_sensitive, 'c'}, {q.whole_word, 'w'}, {q.multiline, 'd'}});
}

// Sets all four flags, so whatever q held before is overwritten. Letter order, repeats and unknown
// letters make no difference here, unlike in parse_search_history.
void query_from_flag_letters(std::string_view letters, SearchQuery& q) {
    q.regex = letters.find('r') != std::string_view::npos;
    q.case_sensitive = letters.find('c') != std::string_view::npos;
    q.whole_word = letters.find('w') != std::string_view::npos;
    q.multiline = letters.find('d') != std::string_view::npos;
}

// The bar is written even when no flag is on, so a pattern with its own bar survives: "a|b"
// becomes "|a|b". The multiline flag is not part of this form.
std::string search_history_text(const SearchQuery& q) {
    return collect_flagged_names({{q.regex, 'r'}, {q.case_sensitive, 'c'}, {q.whole_word, 'w'}}) + "|" + q.pattern;
}

// Tells flagged entries from bare patterns by what stands before the first bar. "rw|foo|bar" gives
// regex, whole word and the pattern "foo|bar"; "a|b" has a letter outside the set, so all of it is
// the pattern.
SearchQuery parse_search_history(std::string_view value) {
    SearchQuery q;
    const std::size_t bar = value.find('|');
    const std::string_view letters = value.substr(0, bar == std::string_view::npos ? 0 : bar);
    // Each letter at most once and in the written order: anything else was a bare pattern.
    static constexpr std::string_view kOrder = "rcw";
    // Searching from just past the last match enforces order and uniqueness in one step. In "cr",
    // c is found at 1, r is then sought from 2 and missed, so the text counts as a bare pattern.
    std::size_t next = 0;
    bool flagged = bar != std::string_view::npos;
    for (const char c : letters) {
        const std::size_t at = kOrder.find(c, next);
        if (at == std::string_view::npos) {
            flagged = false;
            break;
        }
        next = at + 1;
    }
    if (!flagged) {
        q.pattern = std::string(value);
        return q;
    }
    q.regex = letters.find('r') != std::string_view::npos;
    q.case_sensitive = letters.find('c') != std::string_view::npos;
    q.whole_word = letters.find('w') != std::string_view::npos;
    q.pattern = std::string(value.substr(bar + 1));
    return q;
}

std::string collect_flagged_names(const std::vector<std::pair<bool, char>>& flags) {
    std::string letters;
    for (const auto& [on, letter] : flags) {
        if (on) letters += letter;
    }
    return letters;
}

std::string_view language_name(const LanguageChoice& choice) {
    // The table language is settled here by its delimiter, before the list is searched. Every
    // delimiter other than tab is written as CSV, which language_from_name reads back as a comma.
    if (choice.language == SavedLanguage::Table) return choice.delimiter == '\t' ? "TSV" : "CSV";
    for (const auto& [l, name] : kLanguageNames) {
        if (l == choice.language) return name;
    }
    // Reached for a language that is not in kLanguageNames, so the caller gets a valid name in
    // every case.
    return "Plain text";
}

std::optional<LanguageChoice> language_from_name(std::string_view name) {
    if (name == "CSV") return LanguageChoice{SavedLanguage::Table, ','};
    if (name == "TSV") return LanguageChoice{SavedLanguage::Table, '\t'};
    if (name == "INI / TOML / YAML") return LanguageChoice{SavedLanguage::IniToml, 0};  // the former name
    for (const auto& [l, n] : kLanguageNames) {
        if (n == name && l != SavedLanguage::Table) return LanguageChoice{l, 0};
    }
    return std::nullopt;
}

std::string file_options_text(const FileOptions& o) {
    const std::string flags = collect_flagged_names(
        {{o.table, 't'}, {o.hex, 'h'}, {o.follow, 'f'}, {o.read_only, 'r'}, {o.wrap, 'w'}});
    std::string table;
    if (o.table_state) {
        const TableViewState& t = *o.table_state;
        std::string widths;
        std::size_t n = 0;
        for (const auto& [column, width] : t.widths) {
            // Only the first kTableWidthsKept widths are written, in the order they are stored;
            // parse_table_state applies the same limit.
            if (n++ == kTableWidthsKept) break;
            if (!widths.empty()) widths += ',';
            widths += fmt::format("{}:{}", column, float_text(width));
        }
        table = fmt::format("{}/{}/{:x}/{}/{}", t.a, t.b ? '1' : '0', t.mask, float_text(t.offset), widths);
    }
    return fmt::format("{}|{}|{}|{}|{}", o.encoding ? encoding_name(*o.encoding) : "",
                       o.language ? language_name(*o.language) : "", flags, table, o.path);
}

// The first four fields must be sound or the whole state is refused, while a damaged width costs
// only itself. The fifth field is whatever follows the fourth slash and may be empty.
std::optional<TableViewState> parse_table_state(std::string_view text) {
    std::vector<std::string_view> fields;
    for (int i = 0; i < 4; ++i) {
        const auto slash = text.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        fields.push_back(text.substr(0, slash));
        text.remove_prefix(slash + 1);
    }
    fields.push_back(text);
    TableViewState t;
    const auto a = parse_state_number(fields[0]);
    if (!a || *a > 255) return std::nullopt;
    t.a = static_cast<std::uint8_t>(*a);
    t.b = fields[1] == "1";
    const std::string_view mask = fields[2];
    if (mask.empty()) return std::nullopt;
    // The mask is hexadecimal without a prefix: "ff" reads as 255, while "0xff" stops at the x and
    // is refused by the end check.
    const auto [end, ec] = std::from_chars(mask.data(), mask.data() + mask.size(), t.mask, 16);
    if (ec != std::errc() || end != mask.data() + mask.size()) return std::nullopt;
    const auto offset = parse_finite_float(fields[3]);
    if (!offset) return std::nullopt;
    // A negative offset is raised to 0 instead of refusing the state.
    t.offset = *offset < 0 ? 0 : *offset;
    std::string_view widths = fields[4];
    while (!widths.empty() && t.widths.size() < kTableWidthsKept) {
        const auto comma = widths.find(',');
        const std::string_view piece = widths.substr(0, comma);
        widths = comma == std::string_view::npos ? std::string_view() : widths.substr(comma + 1);
        const auto colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        const auto column = parse_state_number(piece.substr(0, colon));
        const auto width = parse_finite_float(piece.substr(colon + 1));
        // Columns above 65535 are skipped because the cast below would wrap them: 65537 would turn
        // into column 1. Skipped pieces do not count towards the limit.
        if (!column || *column > UINT16_MAX || !width) continue;
        t.widths.emplace_back(static_cast<std::uint16_t>(*column), *width);
    }
    return t;
}

std::optional<FileOptions> parse_file_options(std::string_view value) {
    const auto parts = split_bars(value, 4);
    // Options belong to a file, so a record without a path is useless and is refused.
    if (!parts || (*parts)[4].empty()) return std::nullopt;
    const auto& p = *parts;
    FileOptions o;
    o.encoding = encoding_from_name(p[0]);
    o.language = language_from_name(p[1]);
    o.table = p[2].find('t') != std::string_view::npos;
    o.hex = p[2].find('h') != std::string_view::npos;
    o.follow = p[2].find('f') != std::string_view::npos;
    o.read_only = p[2].find('r') != std::string_view::npos;
    o.wrap = p[2].find('w') != std::string_view::npos;
    // A table state that cannot be parsed leaves table_state empty, and the other options are
    // still kept.
    if (!p[3].empty()) o.table_state = parse_table_state(p[3]);
    o.path = std::string(p[4]);
    return o;
}

std::string highlight_text(const Highlight& h) {
    return fmt::format("{}|{}|{}|{}", h.enabled ? '1' : '0', h.colour, flag_letters(h.query), h.query.pattern);
}

std::optional<Highlight> parse_highlight(std::string_view value) {
    const auto parts = split_bars(value, 3);
    if (!parts) return std::nullopt;
    // A colour that is not a number refuses the whole highlight, whereas an enabled field other
    // than "1" just means off.
    const auto colour = parse_state_number((*parts)[1]);
    if (!colour) return std::nullopt;
    Highlight h;
    h.enabled = (*parts)[0] == "1";
    h.colour = *colour;
    query_from_flag_letters((*parts)[2], h.query);
    h.query.pattern = std::string((*parts)[3]);
    return h;
}

std::string saved_search_text(const SavedSearch& s) {
    // The name is the first field, so a bar in it would shift all the fields after it. It is
    // changed in a copy, and reading does not turn it back: "a|b" returns as "a/b".
    std::string name = s.name;
    for (char& c : name) {
        if (c == '|') c = '/';
    }
    return fmt::format("{}|{}|{}|{}|{}", name, flag_letters(s.query), s.negate ? '1' : '0',
                       s.column ? std::to_string(*s.column) : std::string(), s.query.pattern);
}

std::optional<SavedSearch> parse_saved_search(std::string_view value) {
    const auto parts = split_bars(value, 4);
    if (!parts) return std::nullopt;
    const auto& p = *parts;
    SavedSearch s;
    s.name = std::string(p[0]);
    query_from_flag_letters(p[1], s.query);
    s.negate = p[2] == "1";
    // An empty or unreadable column means no column; the search itself is kept.
    s.column = parse_state_number(p[3]);
    s.query.pattern = std::string(p[4]);
    return s;
}

// Puts text on one line by escaping line breaks. Backslashes are doubled so that a backslash
// followed by n in the original stays distinct from an escaped line break, and unescape_clip can
// restore the exact text.
std::string escape_clip(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape_clip(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // Any letter other than n and r stands for itself. This turns a doubled backslash back
        // into one and makes an unknown escape such as \t a plain t.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string status_fields_text(const StatusFields& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i]) continue;
        if (!text.empty()) text += ',';
        // Names are written in array order, so equal settings give equal text whatever order they
        // were switched on in.
        text += kStatusFieldNames[i];
    }
    return text;
}

// Starts with every field off and switches on those named. Unknown names are ignored, repeats
// change nothing, and spaces around a name are allowed.
StatusFields parse_comma_list(std::string_view text) {
    StatusFields fields{};
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view piece = utf8::trim_white_space(text.substr(0, comma));
        for (std::size_t i = 0; i < kStatusFieldNames.size(); ++i) {
            if (piece == kStatusFieldNames[i]) fields[i] = true;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return fields;
}

// Splits at commas and drops empty pieces, so ",a,,b" gives "a" and "b". Pieces are not trimmed,
// unlike in parse_comma_list, and repeats are kept.
std::vector<std::string> parse_session_item(std::string_view text) {
    std::vector<std::string> items;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        if (!piece.empty()) items.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::vector<std::string> parse_id_key_lines(std::string_view text) {
    std::vector<std::string> keys;
    for (;;) {
        const auto lf = text.find('\n');
        const std::string_view line = utf8::trim_white_space(text.substr(0, lf));
        // A key containing a comma is dropped, since a comma-separated list such as
        // parse_session_item reads would split it in two.
        if (!line.empty() && line.find(',') == std::string_view::npos) keys.emplace_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return keys;
}

// Gives exactly count + 1 parts, or none when there are fewer than count bars. With count 3,
// "1|0|r|a|b" gives "1", "0", "r" and "a|b". The parts are views into value, so its text must
// outlive them.
std::optional<std::vector<std::string_view>> split_bars(std::string_view value, std::size_t count) {
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bar = value.find('|');
        if (bar == std::string_view::npos) return std::nullopt;
        parts.push_back(value.substr(0, bar));
        value.remove_prefix(bar + 1);
    }
    parts.push_back(value);
    return parts;
}

}  // namespace quorvel
