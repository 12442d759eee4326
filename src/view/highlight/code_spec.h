// The descriptions of the sixteen code languages (C to PowerShell) that drive the one code
// highlighter: comment markers, word lists, the line starts where highlighting may restart in a
// clean state, and a few switches. Looked up by the language's tag.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "view/highlight/language.h"

namespace quorvel {

struct CodeLanguageSpec {
    std::string_view block_open;   // empty: no block comments
    std::string_view block_close;
    std::span<const std::string_view> line_comments;
    std::span<const std::string_view> keywords;  // sorted
    std::span<const std::string_view> types;     // sorted
    std::span<const std::string_view> type_intro;
    std::span<const std::string_view> function_intro;
    std::span<const std::string_view> markers;
    bool nested_comments = false;
    bool capitalised_types = false;
    bool annotations = false;
    bool case_insensitive = false;  // the lists are in lower case
};

// The description of a code language; none outside tags 7 to 22.
const CodeLanguageSpec* code_language_spec(Language language);

// Shared sorted lists.
std::span<const std::string_view> literal_keywords();
std::span<const std::string_view> shell_builtins();
std::span<const std::string_view> powershell_operator_words();

// Whether `word` is in the sorted `list` (ASCII-lower-cased first when `case_insensitive`; a
// longer word than 32 bytes is then never found).
bool word_in_sorted_list(std::span<const std::string_view> list, std::string_view word, bool case_insensitive);
bool is_shell_builtin(std::string_view word);

// Whether the line begins with one of the language's markers, ending there as a word.
bool code_line_marker_match(Language language, std::string_view text);

}  // namespace quorvel
