// Which words of a simple command another shell parses again: the script of `sh -c`, every
// argument of `eval`, the remote command of `ssh` (the remote login shell runs it), the command
// of `su -c` and the command line of a terminal's `-e`, also behind `sudo`, `env`, `nohup`,
// `xargs` and the like. A value that lands in such a word as plain text is parsed by that second
// shell, so `$(…)` or a backquote in a file name would run there; the tool templates refuse it.
//
// The same goes for the program text of the interpreters that commonly sit in a tool: the
// script of sed (whose `e` command runs a shell) and awk, and what `-e`/`-c` hand to perl,
// python, ruby and node. No quoting makes a value safe there, so any placeholder in such a word
// is a hit, its quoted form too; the value has to reach the program as data (`grep -F -e`,
// `awk -v`). And a command that reads its program from standard input (`sh`, `python3` with
// no script) runs whatever is piped or redirected into it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// One word of a simple command as the first shell reads it.
struct CommandWord {
    std::string text;      // with the quotes removed (what the command gets when `literal`)
    bool literal = true;   // no expansion in it: `text` is exactly the word's value
    std::string_view value_placeholder;  // a placeholder in it that stands for outside text, else empty
    std::string_view quoted_placeholder;  // a quoted-form placeholder (`{file:q}`) in it, else empty
};

// A word that another shell reads and that holds a placeholder.
struct ShellReaderHit {
    std::string_view placeholder;  // "{file}", "{dir}" or "{selection}"
    std::string reader;            // how the command names it: "sh -c", "eval", "ssh", "su -c", "xterm -e", "sed"
    bool program = false;          // the word is an interpreter's program: no quoting helps, only data
};

// A command that reads the commands it runs from its standard input.
struct InputReader {
    std::string name;    // as the command names it: "sh", "python3"
    bool shell = false;  // a shell, for which the quoted form of a value reads back as one word
};

// The first word of `words` (a whole simple command, redirections left out) that a second
// shell parses and that holds a placeholder; none when there is none.
std::optional<ShellReaderHit> second_shell_word(std::span<const CommandWord> words);

// The program that `words` (a whole simple command) runs if it reads its own commands from
// standard input: a shell without `-c` or a script, an interpreter without a program or a
// script (or with `-` for it), also behind `sudo`, `env` and the like.
std::optional<InputReader> input_reader(std::span<const CommandWord> words);

}  // namespace quorvel
