// The command text of a user-defined external tool is a template: placeholders are filled from
// the active tab before the text is run by a shell. File names and selected text are outside
// input (a log someone else wrote, a file named `a$(touch x)b`), so no value is ever spliced
// into the text the shell parses. Each placeholder becomes a reference to a positional
// parameter of the shell (`sh -c SCRIPT sh FILE DIR SELECTION`), written for the quoting it
// stands in: `"${1}"` between words, `${1}` inside double quotes, `'"${1}"'` inside single
// quotes. Whatever a value holds (quotes, `$`, backquotes, backslashes, line breaks), the shell
// sees it only as the value of a parameter, and templates people write read as they did:
// `grep -n "{selection}" {file}`, `cp {file} "{dir}/backup"`, `less +{line} '{file}'`.
//
// That holds for the first shell only. Where the text is handed to a second one (the script of
// `bash -c '…'`, `ssh host "…"`, `eval`, `su -c`, a terminal's `-e`), the parameter's value is
// spliced into what that shell parses; there the template must use the quoted form,
// `{selection:q}`: the value shell-quoted as one word, so that the second parse gives it back.
// A plain placeholder in such a place, and any placeholder inside `$(( ))`, `(( ))` or `[[ ]]`
// (where bash evaluates a value as arithmetic, array subscripts and their `$( )` included), makes
// the template refused with a message that says what to write instead. A backslash before a
// placeholder quotes its brace, so `\{file}` stays text.
//
// No form helps where a value would become program text: the script of sed or awk, the `-e`/`-c`
// program of perl, python, ruby and node, or the input of a command that runs what it reads
// (`echo … | sh`, `sh <<< …`, a here-document for `python3`); a variable assigned a value counts
// as the value wherever it is expanded (`x={selection}; eval "$x"`). Such a template is refused
// with a message that shows how to hand the value over as data (`grep -F -e`, `awk -v`).
#pragma once

#include <expected>
#include <optional>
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
// its folder and `$3` the selection; when a quoted form is used, `$4` to `$6` are those three
// shell-quoted.
struct ToolCommand {
    std::string script;
    std::vector<std::string> words;
};

// "{file}", "{dir}" and "{selection}" (and their ":q" forms) become parameter references;
// "{line}" and "{col}" are our own digits and go in as they are, quoted or not. The template is
// read once from left to right, so text a value brings in is never looked at. The error is the
// message of a refused template (see above), or names a value that holds a NUL byte, which no
// argument can carry.
std::expected<ToolCommand, std::string> expand_tool_placeholders(std::string_view template_text,
                                                                 const ToolValues& values);

// Why the template would be refused whatever the values are (the tool editor shows it before the
// tool is saved); none when it runs.
std::optional<std::string> tool_template_problem(std::string_view template_text);

}  // namespace quorvel
