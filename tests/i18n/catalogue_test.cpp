// The catalogue of interface texts (data/i18n/en.txt) against the program's sources. Every text
// of the catalogue is shown by some code: the English text is the lookup key, so a text that no
// string literal of src/ spells is one that nobody ever sees, and its translations are dead
// weight (or the code shows a different wording that no table translates). The short lists
// below name the texts this build never shows and why. And a shown text goes through the lookup:
// a catalogue text written with the formatter's "{}" where its placeholders stand is filled in
// without `translate_format`, so it stays English in every language; and a text handed to the
// lookup that the catalogue lacks is English in every language too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "i18n.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// --- the string literals of a C++ source ---

struct SourceLiteral {
    std::string text;  // the bytes the compiler makes of it, adjacent literals joined
    std::string file;  // relative to src/
    bool looked_up = false;  // handed straight to translate or translate_format
};

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The escape at s[i] (the backslash) appended to `out`; answers the index after it.
std::size_t read_escape(std::string_view s, std::size_t i, std::string& out) {
    const char e = i + 1 < s.size() ? s[i + 1] : '\\';
    std::size_t j = i + 2;
    switch (e) {
    case 'n': out += '\n'; return j;
    case 't': out += '\t'; return j;
    case 'r': out += '\r'; return j;
    case 'a': out += '\a'; return j;
    case 'b': out += '\b'; return j;
    case 'f': out += '\f'; return j;
    case 'v': out += '\v'; return j;
    case 'x': {
        const std::size_t start = j;
        while (j < s.size() && is_hex(s[j])) ++j;
        out += char(std::stoul(std::string(s.substr(start, j - start)), nullptr, 16));
        return j;
    }
    case 'u':
    case 'U': {
        const std::size_t digits = e == 'u' ? 4 : 8;
        append_utf8(out, std::stoul(std::string(s.substr(j, digits)), nullptr, 16));
        return j + digits;
    }
    default:
        if (e >= '0' && e <= '7') {
            unsigned v = 0;
            j = i + 1;
            for (int k = 0; k < 3 && j < s.size() && s[j] >= '0' && s[j] <= '7'; ++k) v = v * 8 + unsigned(s[j++] - '0');
            out += char(v);
            return j;
        }
        out += e;  // \\ \" \' \?
        return j;
    }
}

// Whether the word before s[i] is an encoding prefix (u8, u, U, L) standing alone.
bool prefixed(std::string_view s, std::size_t i) {
    std::size_t start = i;
    while (start > 0 && is_word_char(s[start - 1])) --start;
    const std::string_view word = s.substr(start, i - start);
    return word == "u8" || word == "u" || word == "U" || word == "L";
}

// A string literal of a source: literals that stand side by side (only blanks, line breaks and
// comments between them) are one text, as the compiler makes them.
struct ScannedLiteral {
    std::string text;
    bool looked_up = false;  // the whole argument of translate( or translate_format(
    bool operator==(const ScannedLiteral&) const = default;
};

bool is_lookup(std::string_view word) { return word == "translate" || word == "translate_format"; }

// The string literals of a source, in order.
std::vector<ScannedLiteral> literals_of(std::string_view s) {
    std::vector<ScannedLiteral> out;
    bool joining = false;      // the last token was a string literal
    bool argument = false;     // the literal being joined opened a lookup's parentheses
    bool lookup_open = false;  // the last token was the "(" of a lookup
    std::string word;          // the last token, when it was a word
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (s.substr(i, 2) == "//") {
            i = std::min(s.find('\n', i), s.size());
            continue;
        }
        if (s.substr(i, 2) == "/*") {
            const std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? s.size() : close + 2;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string text;
            const bool raw = i > 0 && s[i - 1] == 'R' && (i == 1 || !is_word_char(s[i - 2]) || prefixed(s, i - 1));
            if (raw) {
                const std::size_t open = s.find('(', i);
                const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
                const std::size_t end = s.find(close, open);
                text = std::string(s.substr(open + 1, end - open - 1));
                i = end + close.size();
            } else {
                for (++i; i < s.size() && s[i] != '"';) {
                    if (s[i] == '\\') {
                        i = read_escape(s, i, text);
                    } else {
                        text += s[i++];
                    }
                }
                ++i;
            }
            if (joining) {
                out.back().text += text;
            } else {
                out.push_back({std::move(text), false});
                argument = lookup_open;
            }
            joining = true;
            lookup_open = false;
            word.clear();
            continue;
        }
        // Any other token ends the literal being joined, but an encoding prefix or R before the
        // next quote.
        if (is_word_char(c)) {
            const std::size_t start = i;
            while (i < s.size() && is_word_char(s[i])) ++i;
            const std::string_view next = s.substr(start, i - start);
            const bool prefix = i < s.size() && s[i] == '"' &&
                                (next == "u8" || next == "R" || next == "u8R" || next == "L" || next == "LR");
            // A quote right after a word that is no encoding prefix separates digits (1'000).
            if (i < s.size() && s[i] == '\'' && !prefixed(s, i)) ++i;
            if (prefix) continue;
            joining = false;
            lookup_open = false;
            word = std::string(next);
            continue;
        }
        if (joining && argument && (c == ',' || c == ')')) out.back().looked_up = true;
        joining = false;
        if (c == '\'') {
            // A character literal ('"' among them).
            for (++i; i < s.size() && s[i] != '\''; ++i) {
                if (s[i] == '\\') ++i;
            }
        }
        lookup_open = c == '(' && is_lookup(word);
        word.clear();
        ++i;
    }
    return out;
}

const std::vector<SourceLiteral>& source_literals() {
    static const std::vector<SourceLiteral> all = [] {
        std::vector<SourceLiteral> found;
        const fs::path src = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src";
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string file = fs::relative(e.path(), src).generic_string();
            for (ScannedLiteral& literal : literals_of(text.str()))
                found.push_back({std::move(literal.text), file, literal.looked_up});
        }
        return found;
    }();
    return all;
}

// --- what the catalogue holds that this build never shows ---

struct UnshownText {
    std::string_view text;
    std::string_view reason;
};

constexpr std::string_view kWindowsOnly = "Windows only: ";
constexpr std::string_view kNoPart = "only in the catalogue: ";

const UnshownText kUnshown[] = {
    {"Add Edit with Pendrasolve to File Explorer", "Windows only: the File Explorer verb"},
    {"Add extensions, then choose Pendrasolve in Windows Default Apps.", "Windows only: Default Apps"},
    {"Choose another default app for this extension in Windows before removing it.", "Windows only: Default Apps"},
    {"Could not open Windows Default Apps.", "Windows only: Default Apps"},
    {"Open Windows Default Apps", "Windows only: Default Apps"},
    {"Git Bash was not found (it comes with Git for Windows).",
     "Windows only: here the bash on the search path runs, with a text of its own"},
    {"Windows could not move it to the Recycle Bin",
     "Windows only: the shell operation's failure; the Trash reports the system's error"},
    {"The operation was cancelled.", "Windows only: the shell operation's cancellation; a Trash move has none"},
    {"The installer runs when Quorvel closes. Restart now to install it; Quorvel then reopens with your files.",
     "Windows only: an update here replaces the program in place, it never downloads an installer"},
    {"Move to the Trash", "only in the catalogue: the Trash keeps the Recycle Bin wording of the folder side bar"},
    {"Move \xE2\x80\x9C{name}\xE2\x80\x9D to the Trash? It can be put back from there.",
     "only in the catalogue: the Trash keeps the Recycle Bin wording of the folder side bar"},
    {"Moved {name} to the Trash.",
     "only in the catalogue: the Trash keeps the Recycle Bin wording of the folder side bar"},
    {"A fast, non-freezing large-file text editor.", "only in the catalogue: no window shows a tag line"},
    {"Pendrasolve is free software, released under the MIT License.",
     "only in the catalogue: the about box shows the version and the maker's link"},
    {"Author", "only in the catalogue: the about box shows the version and the maker's link"},
    {"E-mail", "only in the catalogue: the about box shows the version and the maker's link"},
    {"GitHub", "only in the catalogue: the about box shows the version and the maker's link"},
    {"Repository", "only in the catalogue: the about box shows the version and the maker's link"},
    {"Telegram", "only in the catalogue: the about box shows the version and the maker's link"},
    {"Add next occurrence (another cursor)", "only in the catalogue: no command of that title"},
    {"Insert date and time", "only in the catalogue: no command of that title"},
    {"Click a shortcut, then press the new keys (Esc cancels). Editing keys of the text are fixed.",
     "only in the catalogue: the shortcuts window words its line otherwise"},
    {"press keys\xE2\x80\xA6", "only in the catalogue: the shortcuts window words its prompt otherwise"},
    {"{key} is used by \xE2\x80\x9C{cmd}\xE2\x80\x9D, which cannot be changed.",
     "only in the catalogue: the shortcuts window words its conflicts otherwise"},
    {"{key} was moved from \xE2\x80\x9C{cmd}\xE2\x80\x9D.",
     "only in the catalogue: the shortcuts window words its conflicts otherwise"},
    {"Comparing the saved file; unsaved edits are not included", "only in the catalogue: no comparison says it"},
    {"Open a saved file first; the comparison reads both files from disk.",
     "only in the catalogue: no comparison says it"},
    {"Edit \xE2\x86\x92 External tools runs it; {file}, {dir}, {line}, {col} and {selection} are filled in",
     "only in the catalogue: the run command window words its hint otherwise"},
    {"Export selected columns\xE2\x80\xA6", "only in the catalogue: the column menu's submenu has no ellipsis"},
    {"Export this column\xE2\x80\xA6", "only in the catalogue: the column menu's submenu has no ellipsis"},
    {"On the selection, or the whole document up to 64 MB", "only in the catalogue: no hover text says it"},
    {"Sorting and removing duplicates work on up to {size}. Select a smaller part.",
     "only in the catalogue: larger ranges are sorted on disk instead"},
    {"Text operations work on up to {size}. Select a smaller part.",
     "only in the catalogue: larger ranges are rewritten on disk instead"},
    {"More than {n} separate runs of lines; no line was deleted.",
     "only in the catalogue: so many runs are deleted on disk instead"},
};

// The literals shaped like a catalogue text with "{}" for its placeholders that are no
// interface text, by file.
struct UnlookedShape {
    std::string_view file;
    std::string_view text;
    std::string_view reason;
};

const UnlookedShape kNotShown[] = {
    {"app/menus/document_menus.cpp", "column {}", "the menu line's name that tests find it by"},
    {"table/compare_by_key.cpp", "column {}", "a column heading inside the comparison's output file"},
};

// The self-test's scripts compare what the window shows in English; they show nothing.
bool self_test_file(std::string_view file) { return file.starts_with("self_test/"); }

std::string with_positional_placeholders(std::string_view key) {
    std::string out(key);
    for (std::string_view name : placeholder_names(key)) {
        const std::string placeholder = "{" + std::string(name) + "}";
        const std::size_t at = out.find(placeholder);
        if (at != std::string::npos) out.replace(at, placeholder.size(), "{}");
    }
    return out;
}

std::string list_of(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += "\n  " + item;
    return out;
}

TEST(Catalogue, TheSourceReaderSeesLiteralsAsTheCompilerDoes) {
    const struct {
        std::string_view source;
        std::vector<ScannedLiteral> literals;
    } cases[] = {
        {R"(f("a" "b"); g("c");)", {{"ab"}, {"c"}}},
        {"f(\"Swap A\\xE2\\x86\\x94\" \"B\");", {{"Swap A\xE2\x86\x94" "B"}}},
        {R"(x = U'"' + 'a' + 1'000; y = "q\"\n\t\101\u2026";)", {{"q\"\n\tA\xE2\x80\xA6"}}},
        {"s = R\"(raw \"x\" \\n)\"; t = u8\"u\" // \"no\"\n /* \"no\" */ \"v\";", {{"raw \"x\" \\n"}, {"uv"}}},
        {R"(a = "one"; b = LR"x(two)x";)", {{"one"}, {"two"}}},
        // Handed to the lookup: the whole argument, joined or not; not a part of one.
        {R"(translate("a"); translate_format("b" "c", {}); translate(x ? "d" : "e"); translate("f") + "g";)",
         {{"a", true}, {"bc", true}, {"d"}, {"e"}, {"f", true}, {"g"}}},
        {R"(untranslate("h"); quorvel::translate( /* why */ "i"); translate(u8"j");)",
         {{"h"}, {"i", true}, {"j", true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(literals_of(c.source), c.literals) << c.source;
    EXPECT_GT(source_literals().size(), 10000u) << "the reader found hardly any literal in src/";
}

TEST(Catalogue, EveryTextIsShownByTheCodeOrListedWithItsReason) {
    std::set<std::string_view> literals;
    for (const SourceLiteral& literal : source_literals()) literals.insert(literal.text);
    std::map<std::string_view, std::string_view> unshown;
    for (const UnshownText& entry : kUnshown) {
        EXPECT_TRUE(entry.reason.starts_with(kWindowsOnly) || entry.reason.starts_with(kNoPart)) << entry.text;
        EXPECT_TRUE(unshown.emplace(entry.text, entry.reason).second) << "listed twice: " << entry.text;
    }
    const auto keys = translation_keys();
    const std::set<std::string_view> catalogue(keys.begin(), keys.end());
    std::vector<std::string> never_shown;
    std::vector<std::string> stale;
    for (std::string_view key : keys) {
        const bool shown = literals.contains(key);
        if (!shown && !unshown.contains(key)) never_shown.push_back("\"" + std::string(key) + "\"");
        if (shown && unshown.contains(key)) stale.push_back("\"" + std::string(key) + "\" is shown now");
    }
    for (const auto& [text, reason] : unshown) {
        if (!catalogue.contains(text)) stale.push_back("\"" + std::string(text) + "\" is no catalogue text");
    }
    EXPECT_TRUE(never_shown.empty()) << "catalogue texts that no code shows:" << list_of(never_shown);
    EXPECT_TRUE(stale.empty()) << "entries of the list of unshown texts to take off:" << list_of(stale);
}

TEST(Catalogue, NoShownTextIsFilledInWithoutTheLookup) {
    std::map<std::string, std::string_view> shapes;  // "{}" form -> the catalogue text
    for (std::string_view key : translation_keys()) {
        if (!placeholder_names(key).empty()) shapes.emplace(with_positional_placeholders(key), key);
    }
    std::vector<std::string> bypassed;
    for (const SourceLiteral& literal : source_literals()) {
        const auto shape = shapes.find(literal.text);
        if (shape == shapes.end() || self_test_file(literal.file)) continue;
        const bool known = std::any_of(std::begin(kNotShown), std::end(kNotShown), [&](const UnlookedShape& e) {
            return e.file == literal.file && e.text == literal.text;
        });
        if (!known) bypassed.push_back(literal.file + ": \"" + literal.text + "\" fills in \"" + std::string(shape->second) + "\"");
    }
    EXPECT_TRUE(bypassed.empty()) << "texts filled in without translate_format, English in every language:"
                                  << list_of(bypassed);
}

// A text handed straight to the lookup is one the tables translate: one missing from the
// catalogue is English in every language.
TEST(Catalogue, EveryTextHandedToTheLookupIsInTheCatalogue) {
    const auto keys = translation_keys();
    const std::set<std::string_view> catalogue(keys.begin(), keys.end());
    std::vector<std::string> missing;
    std::size_t looked_up = 0;
    for (const SourceLiteral& literal : source_literals()) {
        if (!literal.looked_up) continue;
        ++looked_up;
        if (!catalogue.contains(literal.text)) missing.push_back(literal.file + ": \"" + literal.text + "\"");
    }
    EXPECT_GT(looked_up, 500u) << "the reader found hardly any lookup in src/";
    EXPECT_TRUE(missing.empty()) << "texts looked up that the catalogue lacks:" << list_of(missing);
}

}  // namespace
}  // namespace quorvel
