// The command text of a user-defined external tool is a template: placeholders are filled from
// the active tab before the text is run by a shell. File names and selected text are outside
// input (a log someone else wrote, a file named `a$(touch x)b`), so no value is ever spliced
// into the text the shell parses. Each placeholder becomes a reference to a positional
// parameter of the shell (`sh -c SCRIPT sh FILE DIR SELECTION`), written for the quoting it
// stands in: `"${1}"` between words, `${1}` inside double quotes, `'"${1}"'` inside single
// quotes. Whatever a value holds (quotes, `$`, backquotes, backslashes, line breaks), the shell
// sees it only as the value of a parameter, and templates people write read as they did:
// `grep -n "{selection}" {file}`, `cp {file} "{dir}/backup"`, `less +{line} '{file}'`.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The texts the placeholders stand for.
struct ToolValues {
    std::string file;       // {file}: the file that holds the document (its temporary copy when shown from one)
    std::string dir;        // {dir}: that file's folder
    std::string line;       // {line}: the caret's line, from 1 (decimal digits)
    std::string col;        // {col}: the caret's byte column in its line, from 1 (decimal digits)
    std::string selection;  // {selection}: the selected text up to 65,536 bytes, else empty
};

// A filled template: the script for `-c` and the words that follow it on the shell's argument
// list, `$0` first ("sh", which the shell names in its own messages), then `$1` the file, `$2`
// its folder and `$3` the selection.
struct ToolCommand {
    std::string script;
    std::vector<std::string> words;
};

// "{file}", "{dir}" and "{selection}" become parameter references; "{line}" and "{col}" are
// our own digits and go in as they are. The template is read once from left to right, so text
// a value brings in is never looked at. The error names a value that holds a NUL byte, which no
// argument can carry.
std::expected<ToolCommand, std::string> expand_tool_placeholders(std::string_view template_text,
                                                                 const ToolValues& values);

}  // namespace quorvel
