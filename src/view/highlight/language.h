// The highlighting language of a document: chosen from the file name, or detected from the
// start of the text when the name says nothing; it also decides the comment style.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "view/highlight/comment.h"

namespace quorvel {

enum class LanguageTag : std::uint8_t {
    Plain = 0, Log, Json, Xml, Csv, Sql, Ini,
    C, CSharp, Java, JavaScript, TypeScript, Go, Rust, Php, Python, Shell, Kotlin, Swift, Dart, Ruby, Lua, PowerShell,
    Css, Markdown, Yaml, Dockerfile, Makefile,
};
inline constexpr std::uint8_t kLanguageAutomatic = 255;  // the tag of "no override"

struct Language {
    LanguageTag tag = LanguageTag::Plain;
    std::uint8_t delimiter = 0;  // Csv only: ',' or TAB

    static constexpr Language of(LanguageTag t) { return {t, 0}; }
    static constexpr Language csv(char delimiter) { return {LanguageTag::Csv, std::uint8_t(delimiter)}; }
    // "Plain text", "CSV" or "TSV", "Shell (Bash)", … as menus and the status bar show them.
    std::string_view display_name() const;
    // The code languages (tags 7 to 22).
    bool is_code() const { return tag >= LanguageTag::C && tag <= LanguageTag::PowerShell; }
    // The languages shown in the code look (tags 7 and above: the code languages, stylesheets,
    // Markdown, YAML and the build files): the code colours, taller rows, indent guides.
    bool has_code_look() const { return tag >= LanguageTag::C; }
    // Whether the highlighting state is carried from one line to the next.
    bool carries_state() const { return tag == LanguageTag::Xml || tag == LanguageTag::Sql || tag >= LanguageTag::C; }
    friend constexpr bool operator==(Language, Language) = default;
};

// Every language in tag order, Csv twice (comma, then TAB).
std::span<const Language> all_languages();

// By the file name (never fails: unknown names give Plain).
Language language_from_file_name(const std::optional<std::filesystem::path>& path);

// The first of `candidates` whose display name is `text`, byte for byte.
std::optional<Language> language_from_display_name(std::span<const Language> candidates, std::string_view text);

// The comment style of a language; none for Plain, Log, Json and Csv.
std::optional<CommentStyle> comment_style_of(Language language);

// The language the start of a text suggests (decoded to UTF-8, at most 16 KiB): a shebang's
// interpreter, a log's timestamps, markup, JSON, else Plain.
Language sniff_content_language(std::string_view text);

}  // namespace quorvel
