/*
 * Lists the declarations of a source text by matching regular expressions line by line.
 * symbols_job reads a bounded start of the document, decodes it and hands it to scan_symbols,
 * which runs the highlighter over the lines in order, blanks strings and comments, and tries the
 * language's rules until one is accepted. The patterns are written as plain tables and compiled on
 * first use into one shared table that stays unchanged afterwards. A language without a table
 * entry yields no symbols.
 */
#include "app/find/navigation/goto_symbol_scan.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "fatal.h"
#include "view/highlight/span.h"

namespace quorvel {

namespace {

using T = LanguageTag;
using K = SymbolKind;

// One pattern and what it finds. The first capture group has to be the name, as scan_symbols reads
// no other. A prefix is put before the shown name and also exempts a function rule from the
// statement filter.
struct RuleText {
    K kind;
    std::string_view pattern;  // "ID" stands for an identifier
    std::string_view prefix = {};
};

// The order of the rules matters: on each line the first accepted one wins.
struct LanguageRules {
    T tag;
    std::span<const RuleText> rules;
};

// Shared by the languages with C-like declarations.
constexpr std::string_view kCClass =
    R"(^\s*(?:(?:public|private|protected|internal|static|abstract|sealed|final|partial|readonly|export|typedef)\s+)*(?:class|struct|union|interface|enum(?:\s+class)?|record|namespace)\s+(ID))";
// Asks for at least one type-like word before the name, so "int main(" gives main and a bare call
// "foo(x)" gives nothing. "return f(x)" does fit the pattern and is turned away later by
// looks_like_statement.
constexpr std::string_view kCFunction = R"(^\s*(?:[\w:<>,\*&~\[\]]+\s+)+[\*&]*(~?[A-Za-z_][\w:]*)\s*\()";
constexpr std::string_view kJsFunction = R"(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*))";
constexpr std::string_view kJsClass = R"(^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+([A-Za-z_$][\w$]*))";
// Catches functions bound to a name: "const f = async (a) => a" gives f, whereas "const n = 3"
// does not match.
constexpr std::string_view kJsArrow =
    R"(^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]+)?=\s*(?:async\s+)?(?:function\b|\([^)]*\)\s*(?::[^=]+)?=>|[A-Za-z_$][\w$]*\s*=>))";

// The macro pattern allows blanks after the hash but none before it, so "# define MAX 1" gives
// MAX.
constexpr RuleText kC[] = {{K::Class, kCClass}, {K::Macro, R"(^#\s*define\s+(ID))"}, {K::Function, kCFunction}};
constexpr RuleText kCSharp[] = {{K::Class, kCClass}, {K::Function, kCFunction}};
constexpr RuleText kJava[] = {{K::Class, kCClass}, {K::Function, kCFunction}};
// The last rule finds methods, and needs indentation and an opening brace at the line's end. "
// render() {" gives render; "  if (x) {" has the same shape and is dropped because "if" is a stop
// word.
constexpr RuleText kJavaScript[] = {
    {K::Function, kJsFunction},
    {K::Class, kJsClass},
    {K::Function, kJsArrow},
    {K::Function,
     R"(^\s+(?:(?:public|private|protected|static|readonly|async|override|get|set)\s+)*([A-Za-z_$][\w$]*)\s*(?:<[^>]*>)?\s*\([^)]*\)\s*(?::\s*[^{=;]+)?\s*\{\s*$)"},
};
constexpr RuleText kTypeScript[] = {
    {K::Function, kJsFunction},
    {K::Class, kJsClass},
    {K::Type, R"(^\s*(?:export\s+)?(?:declare\s+)?(?:interface|enum|type)\s+([A-Za-z_$][\w$]*))"},
    {K::Function, kJsArrow},
    {K::Function,
     R"(^\s+(?:(?:public|private|protected|static|readonly|async|override|get|set|abstract)\s+)*([A-Za-z_$][\w$]*)\s*(?:<[^>]*>)?\s*\([^)]*\)\s*(?::\s*[^{=;]+)?\s*\{\s*$)"},
};
// A method's receiver is skipped: "func (s *Server) Run()" gives Run.
constexpr RuleText kGo[] = {{K::Function, R"(^func\s+(?:\([^)]*\)\s*)?(ID))"}, {K::Type, R"(^type\s+(ID))"}};
// The impl rule captures the rest of the header up to the brace or "where", so "impl<T> Display
// for Foo<T> {" is shown as "impl Display for Foo<T>".
constexpr RuleText kRust[] = {
    {K::Function, R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:(?:const|async|unsafe|extern|default)\s+)*fn\s+(ID))"},
    {K::Type, R"(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:struct|enum|trait|union|type|mod)\s+(ID))"},
    {K::Class, R"(^\s*(?:unsafe\s+)?impl(?:<[^{]*?>)?\s+([^{]+?)\s*(?:\{|\bwhere\b|$))", "impl "},
    {K::Macro, R"(^\s*macro_rules!\s*(ID))"},
};
constexpr RuleText kPhp[] = {
    {K::Function, R"(^\s*(?:(?:abstract|final|public|private|protected|static|readonly)\s+)*function\s+&?\s*(ID))"},
    {K::Class, R"(^\s*(?:(?:abstract|final|readonly)\s+)*(?:class|interface|trait|enum)\s+(ID))"},
};
constexpr RuleText kPython[] = {{K::Function, R"(^\s*(?:async\s+)?def\s+(ID))"}, {K::Class, R"(^\s*class\s+(ID))"}};
constexpr RuleText kShell[] = {
    {K::Function, R"(^\s*function\s+([A-Za-z_][\w.-]*))"},
    {K::Function, R"(^\s*([A-Za-z_][\w.-]*)\s*\(\s*\))"},
};
// The receiver type of an extension function is left out: "fun String.shorten()" gives shorten.
constexpr RuleText kKotlin[] = {
    {K::Function,
     R"(^\s*(?:(?:public|private|protected|internal|open|override|abstract|suspend|inline|operator|infix|tailrec|external|actual|expect)\s+)*fun\s+(?:<[^>]*>\s*)?(?:[\w.]+\.)?(ID))"},
    {K::Class,
     R"(^\s*(?:(?:public|private|protected|internal|open|abstract|data|sealed|enum|annotation|inner|value|companion)\s+)*(?:class|interface|object|typealias)\s+(ID))"},
};
constexpr RuleText kSwift[] = {
    {K::Function,
     R"(^\s*(?:(?:public|private|fileprivate|internal|open|static|class|final|override|mutating|nonisolated|@\w+)\s+)*func\s+(ID))"},
    {K::Class,
     R"(^\s*(?:(?:public|private|fileprivate|internal|open|final|indirect|@\w+)\s+)*(?:class|struct|enum|protocol|extension|actor|typealias)\s+(ID))"},
};
constexpr RuleText kDart[] = {
    {K::Class, R"(^\s*(?:(?:abstract|sealed|base|final|interface)\s+)*(?:class|mixin|enum|extension|typedef)\s+(ID))"},
    {K::Function, kCFunction},
};
// "def self.empty?" gives "empty?", as a Ruby method name may end in ?, ! or =.
constexpr RuleText kRuby[] = {
    {K::Function, R"(^\s*def\s+(?:self\.)?([A-Za-z_]\w*[?!=]?))"},
    {K::Class, R"(^\s*(?:class|module)\s+([A-Z][\w:]*))"},
};
// Both ways of writing a function give the same name: "function M.f()" and "M.f = function()" are
// each listed as M.f.
constexpr RuleText kLua[] = {
    {K::Function, R"(^\s*(?:local\s+)?function\s+([\w.:]+))"},
    {K::Function, R"(^\s*(?:local\s+)?([\w.]+)\s*=\s*function\b)"},
};
constexpr RuleText kPowerShell[] = {
    {K::Function, R"((?i)^\s*(?:function|filter|workflow)\s+([\w-]+))"},
    {K::Class, R"((?i)^\s*class\s+(\w+))"},
    {K::Type, R"((?i)^\s*enum\s+(\w+))"},
};
// The second rule refuses names that start with @, so at-rules outside the first rule's list, such
// as @font-face, are not shown as selectors.
constexpr RuleText kCss[] = {
    {K::Type, R"(^\s*(@(?:media|supports|container|layer|keyframes)[^{]*?)\s*\{)"},
    {K::Class, R"(^\s*([^{};/@\s][^{};]*?)\s*\{)"},
};
// Closing hashes are not part of the title: "## Setup ##" gives Setup.
constexpr RuleText kMarkdown[] = {{K::Class, R"(^#{1,6}\s+(.+?)\s*#*\s*$)"}};
// The colon must be followed by a blank or the line's end, which tells a key from a colon inside a
// plain value.
constexpr RuleText kYaml[] = {{K::Type, R"(^([A-Za-z_"'][^:#]*?)\s*:(?:\s|$))"}};
constexpr RuleText kDockerfile[] = {{K::Class, R"((?i)^\s*FROM\s+\S+\s+AS\s+(\S+))"}};
// "all: deps" gives all, while "CC := gcc" is an assignment and fails on the equals sign after the
// colon.
constexpr RuleText kMakefile[] = {{K::Function, R"(^([A-Za-z0-9_./%$()-][^:=#\t]*?)\s*::?(?:[^=]|$))"}};

constexpr LanguageRules kRuleTable[] = {
    {T::C, kC}, {T::CSharp, kCSharp}, {T::Java, kJava}, {T::JavaScript, kJavaScript},
    {T::TypeScript, kTypeScript}, {T::Go, kGo}, {T::Rust, kRust}, {T::Php, kPhp},
    {T::Python, kPython}, {T::Shell, kShell}, {T::Kotlin, kKotlin}, {T::Swift, kSwift},
    {T::Dart, kDart}, {T::Ruby, kRuby}, {T::Lua, kLua}, {T::PowerShell, kPowerShell},
    {T::Css, kCss}, {T::Markdown, kMarkdown}, {T::Yaml, kYaml}, {T::Dockerfile, kDockerfile},
    {T::Makefile, kMakefile},
};

// Words that can stand where a pattern expects a name. The comparison is exact, including case.
// The array size has to follow the list: too small does not compile, too large leaves empty
// entries.
constexpr std::array<std::string_view, 26> kStopWords = {
    "if", "do", "for", "new", "else", "case", "elif", "with", "lock", "when", "while", "catch", "throw",
    "using", "await", "match", "fixed", "switch", "return", "delete", "sizeof", "typeof", "assert", "foreach",
    "defined", "function",
};

bool is_stop_word(std::string_view word) {
    return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// RE2 objects can be neither copied nor moved, hence the pointer. The prefix views a string
// literal of the rule tables, so it stays valid.
struct CompiledRule {
    std::unique_ptr<RE2> regex;
    K kind;
    std::string_view prefix;
};

struct CompiledLanguage {
    T tag;
    std::vector<CompiledRule> rules;
};

// Replaces each "ID" pair wherever it stands, even inside a longer word, so a pattern cannot use
// these two capitals together for anything else.
std::string expand_identifier(std::string_view pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "ID") {
            out += "[A-Za-z_][A-Za-z0-9_]*";
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Built once by whichever thread asks first; read-only afterwards (RE2 matching is thread-safe).
const std::vector<CompiledLanguage>& symbol_regexes() {
    static const std::vector<CompiledLanguage> table = [] {
        std::vector<CompiledLanguage> out;
        RE2::Options options;
        // Errors are not logged by RE2 because ok() is checked right below; a pattern that does
        // not compile is a mistake in the tables and ends the program.
        options.set_log_errors(false);
        for (const LanguageRules& language : kRuleTable) {
            CompiledLanguage compiled{language.tag, {}};
            for (const RuleText& rule : language.rules) {
                auto regex = std::make_unique<RE2>(expand_identifier(rule.pattern), options);
                if (!regex->ok()) fatal("symbol pattern");
                compiled.rules.push_back(CompiledRule{std::move(regex), rule.kind, rule.prefix});
            }
            out.push_back(std::move(compiled));
        }
        return out;
    }();
    return table;
}

// Compares the tag alone. The pointer refers into the static table and stays valid; null means the
// language has no rules.
const CompiledLanguage* rules_of(Language language) {
    for (const CompiledLanguage& entry : symbol_regexes()) {
        if (entry.tag == language.tag) return &entry;
    }
    return nullptr;
}

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the same characters, so the result must not outlive the text passed in.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Inside these the line's start belongs to a string, comment, raw block or heredoc body.
bool starts_inside_text(HighlightMode mode) {
    switch (mode) {
    case HighlightMode::StringRaw:
    case HighlightMode::StringEscaped:
    case HighlightMode::BlockComment:
    case HighlightMode::Delimited:
    case HighlightMode::Heredoc:
    case HighlightMode::YamlBlock: return true;
    default: return false;
    }
}

// The languages whose function rule is kCFunction, which accepts prototypes and some statements as
// well.
bool has_statement_filter(T tag) { return tag == T::C || tag == T::CSharp || tag == T::Java || tag == T::Dart; }

// A declaration-looking call or statement: "return f(x);", "else if (a) {", a prototype.
bool looks_like_statement(std::string_view blanked) {
    // Expects the blanked line: with a trailing comment turned into spaces, "int f(); // note"
    // still ends in a semicolon.
    const std::string_view line = trim(blanked);
    if (!line.empty() && line.back() == ';') return true;
    std::size_t end = 0;
    while (end < line.size() && !is_space(line[end])) ++end;
    return is_stop_word(line.substr(0, end));
}

}  // namespace

std::string_view symbol_kind_mark(SymbolKind kind) {
    switch (kind) {
    case SymbolKind::Function: return "\xC6\x92";
    case SymbolKind::Class: return "C";
    case SymbolKind::Type: return "T";
    case SymbolKind::Macro: return "#";
    }
    return "?";
}

bool has_symbol_rules(Language language) {
    const CompiledLanguage* entry = rules_of(language);
    return entry && !entry->rules.empty();
}

// Gives at most one symbol per line, in text order, with line numbers counted from zero.
std::vector<Symbol> scan_symbols(std::string_view text, Language language, std::uint32_t indent_width) {
    std::vector<Symbol> out;
    const CompiledLanguage* entry = rules_of(language);
    if (!entry || entry->rules.empty()) return out;
    // An indent width of 0 would divide by zero below.
    const std::uint32_t unit = indent_width == 0 ? 1 : indent_width;
    HighlightState state = HighlightState::initial_for(language);
    SpanList spans;
    std::string blanked;
    std::uint64_t line_number = 0;
    std::size_t at = 0;
    // The <= lets an empty text, or the empty line after a final newline, through once; the `last`
    // flag then ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;

        // Saved before the highlighter replaces the state, as it is the mode at the line's start
        // that decides whether the line is skipped. Skipped lines are highlighted and counted too,
        // or the state and numbers of later lines would be wrong.
        const HighlightMode start_mode = state.mode;
        spans.clear();
        state = highlight_line(language, state, line, true, &spans);
        const std::uint64_t number = line_number++;
        if (starts_inside_text(start_mode) || trim(line).empty()) {
            if (last) break;
            continue;
        }
        // Blanking keeps the length, so an offset in `blanked` is the same offset in `line`, and
        // declarations quoted in strings or comments do not match.
        blanked.assign(line);
        for (const HighlightSpan& span : spans) {
            if (span.kind != std::uint8_t(SpanKind::String) && span.kind != std::uint8_t(SpanKind::Comment)) continue;
            const std::size_t from = std::min<std::size_t>(span.start, blanked.size());
            const std::size_t to = std::min<std::size_t>(span.end, blanked.size());
            std::fill(blanked.begin() + std::ptrdiff_t(from), blanked.begin() + std::ptrdiff_t(to), ' ');
        }
        // A tab counts as 4 columns whatever the indent width: a tab and two spaces make 6, which
        // is depth 1 at width 4.
        std::uint32_t columns = 0;
        std::size_t lead = 0;
        while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) {
            columns += line[lead] == '\t' ? 4 : 1;
            ++lead;
        }
        for (const CompiledRule& rule : entry->rules) {
            re2::StringPiece groups[2];
            if (!rule.regex->Match(blanked, 0, blanked.size(), RE2::UNANCHORED, groups, 2)) continue;
            if (groups[1].data() == nullptr || groups[1].empty()) continue;
            const std::size_t offset = std::size_t(groups[1].data() - blanked.data());
            // Cut from the original line, so a string inside the name is shown as written and not
            // as blanks.
            const std::string_view name = trim(line.substr(offset, groups[1].size()));
            // Refusing a name moves on to the next rule; the line may still match another one.
            if (name.empty() || is_stop_word(name)) continue;
            if (rule.kind == SymbolKind::Function && rule.prefix.empty() && has_statement_filter(language.tag) &&
                looks_like_statement(blanked))
                continue;
            std::uint32_t depth = columns / unit;
            // Only top-level keys are listed.
            if (language.tag == T::Yaml && lead > 0) continue;
            if (language.tag == T::Markdown) {
                std::size_t hashes = 0;
                while (hashes < line.size() && line[hashes] == '#') ++hashes;
                // Depth follows the heading level instead of the indentation: "### Notes" has
                // three hashes and gets depth 2.
                depth = hashes == 0 ? 0 : std::uint32_t(hashes - 1);
            }
            if (language.tag == T::Makefile && name.front() == '.') continue;
            std::string shown(rule.prefix);
            shown += name;
            // Depth is capped at 8 before it is narrowed to one byte.
            out.push_back(Symbol{std::move(shown), number, rule.kind, std::uint8_t(std::min<std::uint32_t>(depth, 8))});
            break;
        }
        if (last) break;
    }
    return out;
}

SymbolScanResult symbols_job(const PieceTree& text, Language language, std::uint32_t indent_width) {
    SymbolScanResult result;
    const std::uint64_t length = text.len();
    // Set before the read, so it holds even when the read fails and the symbol list comes back
    // empty.
    result.truncated = length > kSymbolScanLimit;
    const MaybeView bytes = text.read_range(0, std::min(length, kSymbolScanLimit));
    if (!bytes) return result;
    result.symbols = scan_symbols(text.encoding().decode_to_string(bytes->as_chars()), language, indent_width);
    return result;
}

}  // namespace quorvel
