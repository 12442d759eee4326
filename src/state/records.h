// The records packed into one line value of the state file and of named session files, beside
// the tab record (tab_record.h): per-file options (`fileopt=`), highlights (`mark=`), saved
// searches (`saved=`), the paste history's escaping (`clip=`), and the small list codecs of the
// status bar fields and id keys. Fields are separated by "|" and the free text (a path or a
// pattern) is always the last field, so it may itself hold "|". Readers give none for a value
// that cannot be the record; a damaged part that the record can do without is dropped alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding.h"
#include "search/query.h"

namespace quorvel {

// ---- Search flags ------------------------------------------------------------------------
// "r" regex, "c" match case, "w" whole word, "d" dot matches line breaks, in that order.
std::string flag_letters(const SearchQuery& query);
// Each flag is on when its letter occurs anywhere in the field; the pattern is left alone.
void query_from_flag_letters(std::string_view letters, SearchQuery& query);

// The letters of the flags that are set, in the list's order.
std::string collect_flagged_names(const std::vector<std::pair<bool, char>>& flags);

// ---- Search history (`find=`) ----------------------------------------------------------------
// "{letters}|{pattern}": the letters "r", "c", "w" of the regex, match-case and whole-word flags
// that are on, in that order ("rc|a|b", "|x"); the dot-matches-breaks flag is not kept.
std::string search_history_text(const SearchQuery& entry);
// Reads that form back. Earlier versions wrote the bare pattern, so a value whose text before
// its first "|" is not such a run of letters is a pattern with no flags ("a|b", "ERROR").
SearchQuery parse_search_history(std::string_view value);

// ---- Per-file options ----------------------------------------------------------------------
// The highlighting languages a file can be given, by their display names (the stored form).
enum class SavedLanguage : std::uint8_t {
    PlainText, Log, Json, XmlHtml, Table, Sql, IniToml, CCpp, CSharp, Java, JavaScript, TypeScript, Go,
    Rust, Php, Python, Shell, Kotlin, Swift, Dart, Ruby, Lua, PowerShell, Css, Markdown, Yaml,
    Dockerfile, Makefile,
};

struct LanguageChoice {
    SavedLanguage language = SavedLanguage::PlainText;
    std::uint8_t delimiter = 0;  // the table language's delimiter byte; 0 for the others
    bool operator==(const LanguageChoice&) const = default;
};

// The table view's remembered state; its fields mean what the table view says they mean.
struct TableViewState {
    std::uint8_t a = 0;
    bool b = false;
    std::uint64_t mask = 0;
    float offset = 0;
    std::vector<std::pair<std::uint16_t, float>> widths;  // column, width; at most 64
    bool operator==(const TableViewState&) const = default;
};
inline constexpr std::size_t kTableWidthsKept = 64;

struct FileOptions {
    std::optional<EncodingKind> encoding;  // none: detect
    std::optional<LanguageChoice> language;  // none: automatic
    bool table = false;
    bool hex = false;
    bool follow = false;
    bool read_only = false;  // the user's switch, never a file read-only on disk
    bool wrap = false;
    std::optional<TableViewState> table_state;
    std::string path;
    bool operator==(const FileOptions&) const = default;
};

std::string file_options_text(const FileOptions& options);
// None without four "|" or with an empty path; an unreadable table part drops only itself.
std::optional<FileOptions> parse_file_options(std::string_view value);
std::optional<TableViewState> parse_table_state(std::string_view text);

// The languages' display names ("Plain text", …; the table language as CSV or TSV). Encodings
// are stored by their display names (encoding_name).
std::string_view language_name(const LanguageChoice& choice);
std::optional<LanguageChoice> language_from_name(std::string_view name);

// ---- Highlights and saved searches -----------------------------------------------------------
struct Highlight {
    bool enabled = true;
    std::uint64_t colour = 0;  // index of the highlight colour
    SearchQuery query;
    bool operator==(const Highlight&) const = default;
};

std::string highlight_text(const Highlight& highlight);
std::optional<Highlight> parse_highlight(std::string_view value);

struct SavedSearch {
    std::string name;
    SearchQuery query;
    bool negate = false;                  // keep the lines that do not match
    std::optional<std::uint64_t> column;  // the table column the query was limited to
    bool operator==(const SavedSearch&) const = default;
};

// "{name}|{flags}|{negate}|{column}|{pattern}", every "|" of the name written as "/".
std::string saved_search_text(const SavedSearch& search);
// None with fewer than four "|".
std::optional<SavedSearch> parse_saved_search(std::string_view value);

// ---- Paste history ---------------------------------------------------------------------------
std::string escape_clip(std::string_view text);
std::string unescape_clip(std::string_view text);

// ---- Status bar fields and id keys -----------------------------------------------------------
// The seven status-bar fields in stored order: offset, selection, time, legend, access,
// index-time, path.
using StatusFields = std::array<bool, 7>;
inline constexpr std::array<std::string_view, 7> kStatusFieldNames = {"offset", "selection", "time", "legend",
                                                                      "access", "index-time", "path"};
std::string status_fields_text(const StatusFields& fields);
// Split at ",", pieces trimmed of white space, each field on when its name is a piece.
StatusFields parse_comma_list(std::string_view text);

// Split at ","; non-empty pieces kept as they are.
std::vector<std::string> parse_session_item(std::string_view text);
// The "Id patterns" editor's text: lines trimmed, empty lines and lines with "," dropped.
std::vector<std::string> parse_id_key_lines(std::string_view text);

// Whether the text holds a line feed or a carriage return (such values cannot be one line).
bool has_line_break(std::string_view text);

// The value split at its first `count` vertical bars; none when it has fewer. The last piece is
// the rest of the value.
std::optional<std::vector<std::string_view>> split_bars(std::string_view value, std::size_t count);

}  // namespace quorvel
