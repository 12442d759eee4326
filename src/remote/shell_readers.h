// Which words of a simple command another shell parses again: the script of `sh -c`, every
// argument of `eval`, the remote command of `ssh` (the remote login shell runs it), the command
// of `su -c` and the command line of a terminal's `-e`, also behind `sudo`, `env`, `nohup` and
// the like. A value that lands in such a word as plain text is parsed by that second shell, so
// `$(…)` or a backquote in a file name would run there; the tool templates refuse it.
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
};

// A word that another shell reads and that holds a placeholder.
struct ShellReaderHit {
    std::string_view placeholder;  // "{file}", "{dir}" or "{selection}"
    std::string reader;            // how the command names it: "sh -c", "eval", "ssh", "su -c", "xterm -e"
};

// The first word of `words` (a whole simple command, redirections left out) that a second
// shell parses and that holds a placeholder; none when there is none.
std::optional<ShellReaderHit> second_shell_word(std::span<const CommandWord> words);

}  // namespace quorvel
