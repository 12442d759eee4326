/*
 * Maps a file name, a display name or the opening bytes of a text to a Language, and a Language to
 * its display name and comment style. The lookups are linear scans over constant tables, and a
 * file name is lowered before it is compared because those keys are lowercase. A file name or text
 * that matches nothing gives a default-built Language, which is Plain, while the shebang and
 * display name lookups give nullopt so that their callers can tell a miss from Plain. Content
 * detection goes through shebang, timestamps, markup and JSON in that order and stops at the first
 * hit. Nothing is kept between calls.
 */
#include "view/highlight/language.h"

#include <algorithm>
#include <array>
#include <string>

#include "log/timestamp.h"

namespace quorvel {

namespace {

using T = LanguageTag;

// The size is written out, so a new language needs both an entry and a larger count. A count
// raised without an entry would leave a default Language at the end, which shows as a second
// "Plain text". Csv takes two entries because its delimiter is part of the value.
constexpr std::array<Language, 29> kAll{
    Language::of(T::Plain), Language::of(T::Log), Language::of(T::Json), Language::of(T::Xml),
    Language::csv(','), Language::csv('\t'), Language::of(T::Sql), Language::of(T::Ini),
    Language::of(T::C), Language::of(T::CSharp), Language::of(T::Java), Language::of(T::JavaScript),
    Language::of(T::TypeScript), Language::of(T::Go), Language::of(T::Rust), Language::of(T::Php),
    Language::of(T::Python), Language::of(T::Shell), Language::of(T::Kotlin), Language::of(T::Swift),
    Language::of(T::Dart), Language::of(T::Ruby), Language::of(T::Lua), Language::of(T::PowerShell),
    Language::of(T::Css), Language::of(T::Markdown), Language::of(T::Yaml), Language::of(T::Dockerfile),
    Language::of(T::Makefile),
};

// Changes only the bytes A to Z, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through and the length stays the same.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// A file recognised by its whole name, for names that have no extension or begin with their only
// dot.
struct NameRule {
    std::string_view name;
    LanguageTag tag;
};
// The names are compared with an already lowered file name, so an entry with a capital letter
// would match nothing. The order has no effect on the result, since no name occurs twice.
constexpr NameRule kWholeNames[] = {
    {".zshrc", T::Shell}, {".bashrc", T::Shell}, {".zshenv", T::Shell}, {"gemfile", T::Ruby}, {"podfile", T::Ruby},
    {".profile", T::Shell}, {"pkgbuild", T::Shell}, {"rakefile", T::Ruby}, {"brewfile", T::Ruby},
    {"makefile", T::Makefile}, {".zprofile", T::Shell}, {"guardfile", T::Ruby}, {"dockerfile", T::Dockerfile},
    {"vagrantfile", T::Ruby}, {".bash_logout", T::Shell}, {".bash_profile", T::Shell}, {".bash_aliases", T::Shell},
    {"containerfile", T::Dockerfile},
};

// Holds a whole Language and not just a tag, because "csv" and "tsv" share a tag and differ in the
// delimiter.
struct ExtensionRule {
    std::string_view extension;
    Language language;
};
// Keys are lowercase and without the dot. They are matched whole against what follows the last
// dot, so "h" does not catch "hpp".
const ExtensionRule kExtensions[] = {
    {"c", Language::of(T::C)}, {"h", Language::of(T::C)},
    {"md", Language::of(T::Markdown)}, {"mk", Language::of(T::Makefile)}, {"cc", Language::of(T::C)},
    {"hh", Language::of(T::C)}, {"cs", Language::of(T::CSharp)}, {"js", Language::of(T::JavaScript)},
    {"ts", Language::of(T::TypeScript)}, {"go", Language::of(T::Go)}, {"rs", Language::of(T::Rust)},
    {"py", Language::of(T::Python)}, {"sh", Language::of(T::Shell)}, {"kt", Language::of(T::Kotlin)},
    {"rb", Language::of(T::Ruby)}, {"ru", Language::of(T::Ruby)},
    {"log", Language::of(T::Log)}, {"out", Language::of(T::Log)}, {"err", Language::of(T::Log)},
    {"har", Language::of(T::Json)}, {"xml", Language::of(T::Xml)}, {"htm", Language::of(T::Xml)},
    {"svg", Language::of(T::Xml)}, {"xsd", Language::of(T::Xml)}, {"csv", Language::csv(',')},
    {"tsv", Language::csv('\t')}, {"tab", Language::csv('\t')}, {"sql", Language::of(T::Sql)},
    {"ddl", Language::of(T::Sql)}, {"dml", Language::of(T::Sql)}, {"ini", Language::of(T::Ini)},
    {"cfg", Language::of(T::Ini)}, {"env", Language::of(T::Ini)}, {"inf", Language::of(T::Ini)},
    {"yml", Language::of(T::Yaml)}, {"css", Language::of(T::Css)}, {"mkd", Language::of(T::Markdown)},
    {"mdx", Language::of(T::Markdown)}, {"mak", Language::of(T::Makefile)}, {"cpp", Language::of(T::C)},
    {"cxx", Language::of(T::C)}, {"c++", Language::of(T::C)}, {"hpp", Language::of(T::C)},
    {"hxx", Language::of(T::C)}, {"h++", Language::of(T::C)}, {"inl", Language::of(T::C)},
    {"ipp", Language::of(T::C)}, {"ino", Language::of(T::C)}, {"csx", Language::of(T::CSharp)},
    {"mjs", Language::of(T::JavaScript)}, {"cjs", Language::of(T::JavaScript)}, {"jsx", Language::of(T::JavaScript)},
    {"tsx", Language::of(T::TypeScript)}, {"mts", Language::of(T::TypeScript)}, {"cts", Language::of(T::TypeScript)},
    {"php", Language::of(T::Php)}, {"pyw", Language::of(T::Python)}, {"pyi", Language::of(T::Python)},
    {"zsh", Language::of(T::Shell)}, {"ksh", Language::of(T::Shell)}, {"kts", Language::of(T::Kotlin)},
    {"erb", Language::of(T::Ruby)}, {"lua", Language::of(T::Lua)}, {"ps1", Language::of(T::PowerShell)},
    {"json", Language::of(T::Json)}, {"html", Language::of(T::Xml)}, {"xaml", Language::of(T::Xml)},
    {"wsdl", Language::of(T::Xml)}, {"toml", Language::of(T::Ini)}, {"conf", Language::of(T::Ini)},
    {"yaml", Language::of(T::Yaml)}, {"scss", Language::of(T::Css)}, {"less", Language::of(T::Css)},
    {"java", Language::of(T::Java)}, {"php3", Language::of(T::Php)}, {"php4", Language::of(T::Php)},
    {"php5", Language::of(T::Php)}, {"php7", Language::of(T::Php)}, {"php8", Language::of(T::Php)},
    {"phps", Language::of(T::Php)}, {"bash", Language::of(T::Shell)}, {"dart", Language::of(T::Dart)},
    {"rake", Language::of(T::Ruby)}, {"psm1", Language::of(T::PowerShell)}, {"psd1", Language::of(T::PowerShell)},
    {"jsonl", Language::of(T::Json)}, {"xhtml", Language::of(T::Xml)}, {"props", Language::of(T::Xml)},
    {"plist", Language::of(T::Xml)}, {"mdown", Language::of(T::Markdown)}, {"phtml", Language::of(T::Php)},
    {"swift", Language::of(T::Swift)}, {"ndjson", Language::of(T::Json)}, {"csproj", Language::of(T::Xml)},
    {"config", Language::of(T::Xml)}, {"geojson", Language::of(T::Json)}, {"vcxproj", Language::of(T::Xml)},
    {"gemspec", Language::of(T::Ruby)}, {"markdown", Language::of(T::Markdown)},
    {"properties", Language::of(T::Ini)},
};

// An empty line counts as blank, since all_of over nothing is true.
bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; });
}

// Strips the same five bytes that is_blank accepts, so a line that is not blank keeps at least one
// byte here. The result is a view into the caller's text.
std::string_view trim_left(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\f' || s.front() == '\v'))
        s.remove_prefix(1);
    return s;
}

// The language a shebang's interpreter names, or none.
std::optional<Language> shebang_language(std::string_view text) {
    // This check also keeps the subtraction below in range: with "#!" in front, the first LF is at
    // index 2 or later, so "#!" followed at once by LF gives an empty line and, further down, no
    // words.
    if (!text.starts_with("#!")) return std::nullopt;
    std::string_view line = text.substr(2, text.find('\n') == std::string_view::npos ? std::string_view::npos : text.find('\n') - 2);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Splits at spaces and tabs; runs of them yield no empty words. "#! /usr/bin/env -S python3
    // -u" gives "/usr/bin/env", "-S", "python3", "-u".
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.empty()) return std::nullopt;
    // Keeps what follows the last slash. Trailing digits and dots go later, so
    // "/usr/bin/python3.11" becomes "python3.11" and then "python", and the table needs no
    // versions.
    std::string_view name = words[0];
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    // With env the interpreter is the first argument that is not an option, so "-S" is passed over
    // in favour of "python3". If there are only options, the name stays empty and matches nothing
    // in the table.
    if (name == "env") {
        name = {};
        for (std::size_t k = 1; k < words.size(); ++k) {
            if (!words[k].starts_with('-')) {
                name = words[k];
                break;
            }
        }
    }
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) name.remove_suffix(1);
    struct Interpreter {
        std::string_view name;
        LanguageTag tag;
    };
    // Compared byte for byte after the version is cut, so a name ending in a digit could not match
    // here.
    static constexpr Interpreter kInterpreters[] = {
        {"sh", T::Shell}, {"zsh", T::Shell}, {"ksh", T::Shell}, {"ash", T::Shell}, {"bash", T::Shell},
        {"dash", T::Shell}, {"node", T::JavaScript}, {"deno", T::JavaScript}, {"bun", T::JavaScript},
        {"python", T::Python}, {"pypy", T::Python}, {"php", T::Php}, {"ruby", T::Ruby}, {"lua", T::Lua},
        {"luajit", T::Lua}, {"pwsh", T::PowerShell}, {"powershell", T::PowerShell},
    };
    for (const Interpreter& i : kInterpreters) {
        if (i.name == name) return Language::of(i.tag);
    }
    return std::nullopt;
}

}  // namespace

// These strings are also the keys of language_from_display_name. They have to stay distinct, or
// the lookup would return the earlier language for both.
std::string_view Language::display_name() const {
    switch (tag) {
    case T::Plain: return "Plain text";
    case T::Log: return "Log";
    case T::Json: return "JSON";
    case T::Xml: return "XML / HTML";
    // A TAB is the only delimiter shown as TSV; with another value the name is CSV.
    case T::Csv: return delimiter == '\t' ? "TSV" : "CSV";
    case T::Sql: return "SQL";
    case T::Ini: return "INI / TOML";
    case T::C: return "C / C++";
    case T::CSharp: return "C#";
    case T::Java: return "Java";
    case T::JavaScript: return "JavaScript";
    case T::TypeScript: return "TypeScript";
    case T::Go: return "Go";
    case T::Rust: return "Rust";
    case T::Php: return "PHP";
    case T::Python: return "Python";
    case T::Shell: return "Shell (Bash)";
    case T::Kotlin: return "Kotlin";
    case T::Swift: return "Swift";
    case T::Dart: return "Dart";
    case T::Ruby: return "Ruby";
    case T::Lua: return "Lua";
    case T::PowerShell: return "PowerShell";
    case T::Css: return "CSS / SCSS / Less";
    case T::Markdown: return "Markdown";
    case T::Yaml: return "YAML";
    case T::Dockerfile: return "Dockerfile";
    case T::Makefile: return "Makefile";
    }
    // Reached for a tag value that no enumerator has, such as kLanguageAutomatic (255).
    return "Plain text";
}

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const Language> all_languages() { return kAll; }

// Tries whole names first, then the Dockerfile and Makefile variants, then the extension. The
// order decides names that fit twice: "Dockerfile.py" is a Dockerfile and not Python.
Language language_from_file_name(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    const std::string name = path->filename().string();
    // A path that ends in a separator has no file name part.
    if (name.empty()) return {};
    const std::string lower = ascii_lower(name);
    for (const NameRule& rule : kWholeNames) {
        if (rule.name == lower) return Language::of(rule.tag);
    }
    // Eleven is the length of "dockerfile.", "gnumakefile" and "bsdmakefile", so a shorter name
    // cannot match any of the tests inside.
    if (lower.size() >= 11) {
        if (lower.starts_with("dockerfile.") || lower.ends_with(".dockerfile")) return Language::of(T::Dockerfile);
        if (lower == "gnumakefile" || lower == "bsdmakefile") return Language::of(T::Makefile);
    }
    const auto dot = name.rfind('.');
    // A dot in first place marks a hidden file and not an extension, so ".gitignore" stays Plain.
    // A name ending in a dot goes on with an empty extension, which no rule has.
    if (dot == std::string::npos || dot == 0) return {};
    const std::string extension = ascii_lower(std::string_view(name).substr(dot + 1));
    for (const ExtensionRule& rule : kExtensions) {
        if (rule.extension == extension) return rule.language;
    }
    return {};
}

std::optional<Language> language_from_display_name(std::span<const Language> candidates, std::string_view text) {
    for (const Language& l : candidates) {
        if (l.display_name() == text) return l;
    }
    return std::nullopt;
}

// Kept in step with LanguageTag by hand: a new tag that is not listed falls into the default and
// gets "//".
std::optional<CommentStyle> comment_style_of(Language language) {
    switch (language.tag) {
    case T::Plain:
    case T::Log:
    case T::Json:
    case T::Csv:
        return std::nullopt;
    case T::Xml:
    case T::Markdown:
        return CommentStyle::block("<!--", "-->");
    // The block form also suits plain CSS, where "//" does not start a comment; SCSS and Less
    // accept it as well.
    case T::Css:
        return CommentStyle::block("/*", "*/");
    case T::Sql:
    case T::Lua:
        return CommentStyle::line("--");
    case T::Ini:
    case T::Python:
    case T::Shell:
    case T::Ruby:
    case T::PowerShell:
    case T::Yaml:
    case T::Dockerfile:
    case T::Makefile:
        return CommentStyle::line("#");
    default:
        return CommentStyle::line("//");
    }
}

// A leading UTF-8 byte order mark is dropped first, since it would hide the "#!" and the first
// line's opening bytes. The views collected below point into `text`, so nothing is copied.
Language sniff_content_language(std::string_view text) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (auto by_shebang = shebang_language(text)) return *by_shebang;
    std::vector<std::string_view> lines;
    // Blank lines are passed over without counting towards the eight, so empty lines at the top do
    // not weaken the evidence.
    for (std::size_t from = 0; from < text.size() && lines.size() < 8;) {
        const std::size_t lf = text.find('\n', from);
        std::string_view line = text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!is_blank(line)) lines.push_back(line);
        // The last line counts even without an LF, and it may be cut short where the sample ends.
        if (lf == std::string_view::npos) break;
        from = lf + 1;
    }
    if (lines.empty()) return {};
    std::size_t stamped = 0;
    for (const std::string_view line : lines) {
        if (scan_timestamp_in_text(line)) ++stamped;
    }
    // At least half of the lines must carry a timestamp: 4 of 8 is enough (8 >= 8), 3 of 8 is not
    // (6 < 8), and a single stamped line is. Coming before the JSON test, this makes a file of
    // stamped JSON lines a log.
    if (stamped > 0 && 2 * stamped >= lines.size()) return Language::of(T::Log);
    const std::string_view first = trim_left(lines.front());
    if ((first.size() > 4 && (first.starts_with("<?xml") || first.starts_with("<html"))) ||
        (first.size() >= 9 && first.starts_with("<!DOCTYPE")))
        return Language::of(T::Xml);
    // An opening bracket alone is weak evidence, since an INI section such as "[main]" starts with
    // one too. It counts only when "{" follows directly or when it is the whole line, as in a
    // pretty-printed array.
    if (first.starts_with("{") || (first.size() > 1 && first.starts_with("[{")) || first == "[") return Language::of(T::Json);
    return {};
}

}  // namespace quorvel
