#include "remote/shell_readers.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvel {

namespace {

using Words = std::span<const CommandWord>;

// Commands that run the command after their own options and operands.
struct Prefix {
    std::string_view name;
    std::string_view options_with_value;  // single-letter options that take the next word
    int operands = 0;                     // words before the command (timeout's duration)
};
constexpr std::array<Prefix, 13> kPrefixes = {{
    {"sudo", "CDghprRtTUu", 0},
    {"doas", "Cu", 0},
    {"env", "CSu", 0},
    {"exec", "a", 0},
    {"nohup", "", 0},
    {"nice", "n", 0},
    {"time", "fo", 0},
    {"command", "", 0},
    {"builtin", "", 0},
    {"setsid", "", 0},
    {"timeout", "ks", 1},
    {"stdbuf", "eio", 0},
    {"xargs", "adEILnPs", 0},
}};

constexpr std::array<std::string_view, 11> kShells = {"sh",  "bash", "dash", "zsh", "ksh", "mksh",
                                                      "ash", "lksh", "posh", "yash", "rbash"};

// Terminals whose `-e` takes a command line (some parse it themselves, some hand it to a shell)
// and whose `-e`, `-x`, `--execute` or `--` is followed by the command to run.
constexpr std::array<std::string_view, 17> kTerminals = {
    "x-terminal-emulator", "xterm",       "uxterm",    "lxterm",  "gnome-terminal", "konsole",
    "xfce4-terminal",      "mate-terminal", "lxterminal", "terminator", "tilix",   "urxvt",
    "rxvt",                "alacritty",   "qterminal", "sakura",  "terminology"};

// Words that start a command without being its name.
constexpr std::array<std::string_view, 9> kReservedWords = {"!", "{", "if", "then", "else", "elif", "do", "while", "until"};

// ssh's single-letter options that take the next word.
constexpr std::string_view kSshOptionsWithValue = "BbcDEeFIiJLlmOoPpQRSWw";

// Interpreters whose program text is an argument, and how their options read.
struct Interpreter {
    std::string_view name;             // without a version suffix ("python" for python3.12)
    std::string_view program;          // short options whose value is program text
    std::string_view program_file;     // short options whose value names a program file
    std::string_view with_value;       // other short options with a value, attached or the next word
    std::string_view attached;         // short options whose value is the rest of their word
    std::string_view digits;           // short options followed by optional digits (`-0777`, `-l`)
    std::string_view ends_options;     // short options after whose value the words are arguments (`-m`)
    std::array<std::string_view, 2> long_program;     // long options whose value is program text
    std::array<std::string_view, 6> long_with_value;  // long options whose value may be the next word
    bool operand_is_program = false;   // sed, awk: the first operand is the program unless one was given
    bool clustered_values = true;      // a value may follow its option in the same word (not node's)
};
constexpr std::array<Interpreter, 6> kInterpreters = {{
    {"sed", "e", "f", "l", "i", "", "", {"--expression", ""}, {"--file", "--line-length", "", "", "", ""}, true, true},
    {"awk", "e", "fE", "FvilW", "dDop", "", "", {"--source", ""},
     {"--file", "--exec", "--assign", "--field-separator", "--include", "--load"}, true, true},
    {"perl", "eE", "", "", "iIxCdDFMmV", "0l", "", {"", ""}, {"", "", "", "", "", ""}, false, true},
    {"python", "c", "", "WX", "", "", "m", {"", ""}, {"--check-hash-based-pycs", "", "", "", "", ""}, false, true},
    {"ruby", "e", "", "rICE", "iFxTWKU", "0", "", {"", ""}, {"", "", "", "", "", ""}, false, true},
    {"node", "ep", "", "rC", "", "", "", {"--eval", "--print"},
     {"--require", "--import", "--input-type", "--conditions", "--loader", "--experimental-loader"}, false, false},
}};

const Interpreter* interpreter(std::string_view name) {
    // python3, python3.12, perl5.36, pypy3, gsed, gawk, mawk, nawk, nodejs: one entry each.
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.')) name.remove_suffix(1);
    if (name == "gsed") name = "sed";
    if (name == "gawk" || name == "mawk" || name == "nawk") name = "awk";
    if (name == "pypy") name = "python";
    if (name == "nodejs") name = "node";
    for (const Interpreter& i : kInterpreters)
        if (i.name == name) return &i;
    return nullptr;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view command_name(const CommandWord& word) {
    if (!word.literal) return {};
    const std::string_view text = word.text;
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

bool is_assignment(const CommandWord& word) {
    const std::string_view text = word.text;
    const auto equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos) return false;
    return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(equals), [](char c) {
               return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           }) &&
           !(text[0] >= '0' && text[0] <= '9');
}

bool is_option(const CommandWord& word) { return word.literal && word.text.size() > 1 && word.text[0] == '-'; }

// The index of the first word after the options of a getopt-style command (`--` ends them).
std::size_t after_options(Words words, std::size_t at, std::string_view with_value) {
    while (at < words.size() && is_option(words[at])) {
        const std::string_view option = words[at].text;
        ++at;
        if (option == "--") break;
        if (option.starts_with("--")) continue;
        for (std::size_t i = 1; i < option.size(); ++i) {
            if (with_value.find(option[i]) == std::string_view::npos) continue;
            if (i + 1 == option.size()) ++at;  // the value is the next word; else it is attached
            break;
        }
    }
    return at;
}

std::optional<ShellReaderHit> hit_in(Words words, std::size_t from, std::size_t to, std::string reader) {
    for (std::size_t i = from; i < std::min(to, words.size()); ++i) {
        if (!words[i].value_placeholder.empty()) return ShellReaderHit{words[i].value_placeholder, std::move(reader)};
    }
    return std::nullopt;
}

std::optional<ShellReaderHit> command_at(Words words, std::size_t at);

// What an interpreter's options and operands say: the first word of program text that holds a
// placeholder, and whether the program comes from standard input.
struct InterpreterReading {
    std::optional<ShellReaderHit> hit;
    bool reads_input = false;
};

// A long option (`--expression=…`, `--exp …`): true when it was one of `names`; `value` is then
// the index of the word that holds its value.
template <std::size_t N>
bool long_option(Words words, std::size_t at, const std::array<std::string_view, N>& names, std::size_t& value) {
    const std::string_view text = words[at].text;
    const auto equals = text.find('=');
    const std::string_view option = text.substr(0, equals);
    // getopt takes any unambiguous abbreviation; `--e` and longer are counted as the option.
    if (option.size() < 3) return false;
    for (const std::string_view name : names) {
        if (name.empty() || !name.starts_with(option)) continue;
        const bool attached = equals != std::string_view::npos || (!words[at].literal && option == text);
        value = attached ? at : at + 1;
        return true;
    }
    return false;
}

std::optional<ShellReaderHit> program_hit(Words words, std::size_t word, std::string reader) {
    if (word >= words.size()) return std::nullopt;
    const CommandWord& w = words[word];
    const std::string_view placeholder = w.value_placeholder.empty() ? w.quoted_placeholder : w.value_placeholder;
    if (placeholder.empty()) return std::nullopt;
    return ShellReaderHit{placeholder, std::move(reader), true};
}

// One word of single-letter options (`-ne`, `-i.bak`, `-0777`, `-c…`): the index of the next
// word to read; adds the words that hold program text to `programs`.
std::size_t short_options(Words words, std::size_t at, const Interpreter& tool, std::vector<std::size_t>& programs,
                          bool& given, bool& ends) {
    const std::string_view text = words[at].text;
    std::size_t next = at + 1;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (tool.digits.find(c) != std::string_view::npos) {
            while (i + 1 < text.size() && ((text[i + 1] >= '0' && text[i + 1] <= '9') || text[i + 1] == 'x')) ++i;
            continue;
        }
        if (tool.attached.find(c) != std::string_view::npos) break;
        const bool is_program = tool.program.find(c) != std::string_view::npos;
        const bool is_file = tool.program_file.find(c) != std::string_view::npos;
        const bool ends_here = tool.ends_options.find(c) != std::string_view::npos;
        if (!is_program && !is_file && !ends_here && tool.with_value.find(c) == std::string_view::npos) continue;
        given = given || is_program || is_file;
        ends = ends || ends_here;
        // Something after the letter, written or expanded, is its value; else the next word is.
        const bool in_word = tool.clustered_values && (i + 1 < text.size() || !words[at].literal);
        const std::size_t value = in_word ? at : at + 1;
        if (is_program) programs.push_back(value);
        next = std::max(next, value + 1);
        if (tool.clustered_values) break;
    }
    return next;
}

InterpreterReading interpreter_program(Words words, std::size_t at, const Interpreter& tool, std::string_view name) {
    std::vector<std::size_t> programs;
    bool given = false;
    bool ends = false;
    bool operands = false;
    bool input_operand = false;
    bool options_ended = false;
    while (at < words.size() && !ends) {
        const CommandWord& word = words[at];
        const std::string_view text = word.text;
        std::size_t value = 0;
        if (word.literal && text == "--") {
            ++at;
            options_ended = true;
            break;
        }
        if (text.starts_with("--") && long_option(words, at, tool.long_program, value)) {
            given = true;
            programs.push_back(value);
            at = std::max(at + 1, value + 1);
        } else if (text.starts_with("--")) {
            at = long_option(words, at, tool.long_with_value, value) ? std::max(at + 1, value + 1) : at + 1;
        } else if (text.size() > 1 && text[0] == '-') {
            at = short_options(words, at, tool, programs, given, ends);
        } else if (tool.operand_is_program && !given) {
            given = true;
            programs.push_back(at++);
        } else {
            // A script file, or the program's data: a script ends the interpreter's own options.
            if (!tool.operand_is_program && !operands) input_operand = word.literal && text == "-";
            operands = true;
            ++at;
            if (!tool.operand_is_program) break;
        }
    }
    if (options_ended && at < words.size()) {
        // After `--` every word is an operand: sed's script, or python's script file.
        if (tool.operand_is_program && !given) {
            given = true;
            programs.push_back(at);
        } else if (!tool.operand_is_program && !operands) {
            operands = true;
            input_operand = words[at].literal && words[at].text == "-";
        }
    }
    InterpreterReading reading;
    std::string reader(name);
    if (!tool.operand_is_program) reader += " -" + std::string(1, tool.program[0]);
    for (const std::size_t program : programs) {
        if (!reading.hit) reading.hit = program_hit(words, program, reader);
    }
    reading.reads_input = !given && !ends && !tool.operand_is_program && (!operands || input_operand);
    return reading;
}

// What a shell's options say of where its commands come from.
struct ShellOptionsSeen {
    std::size_t end = 0;      // the first word after the options
    bool script = false;      // `-c`: the commands are a word of the line
    bool from_input = false;  // `-s`: the commands are read from the input
};

// `sh [options] …`: options may come on either side of `-c`; `-o` and `-O` take a value, and so
// do `--rcfile` and `--init-file`.
ShellOptionsSeen shell_options(Words words, std::size_t at) {
    ShellOptionsSeen seen;
    while (at < words.size() && words[at].literal && words[at].text.size() > 1 &&
           (words[at].text[0] == '-' || words[at].text[0] == '+')) {
        const std::string_view option = words[at].text;
        ++at;
        if (option == "--") break;
        if (option == "--rcfile" || option == "--init-file") {
            ++at;
            continue;
        }
        if (option.starts_with("--")) continue;
        if (option[0] == '-' && option.find('c') != std::string_view::npos) seen.script = true;
        if (option[0] == '-' && option.find('s') != std::string_view::npos) seen.from_input = true;
        const char last = option.back();
        if (last == 'o' || last == 'O') ++at;
    }
    seen.end = at;
    return seen;
}

// `sh [options] -c SCRIPT [name [args]]`.
std::optional<ShellReaderHit> shell_script(Words words, std::size_t at, std::string_view name) {
    const ShellOptionsSeen seen = shell_options(words, at);
    if (!seen.script) return std::nullopt;
    return hit_in(words, seen.end, seen.end + 1, std::string(name) + " -c");
}

// `su [options] [user] -c COMMAND`, also `--command COMMAND` and `--command=COMMAND`.
std::optional<ShellReaderHit> su_command(Words words, std::size_t at) {
    for (; at < words.size(); ++at) {
        // `--command=` is seen also when a placeholder follows it in the word.
        const std::string_view text = words[at].text;
        if (text.starts_with("--command=") || text.starts_with("--session-command=")) return hit_in(words, at, at + 1, "su -c");
        if (text == "--command" || text == "--session-command") return hit_in(words, at + 1, at + 2, "su -c");
        if (text.size() < 2 || text[0] != '-' || text[1] == '-') continue;
        const auto c = text.find('c');
        if (c == std::string_view::npos) continue;
        // `-c` or `-lc`: the next word; `-cCOMMAND`: the rest of this one.
        return c + 1 == text.size() ? hit_in(words, at + 1, at + 2, "su -c") : hit_in(words, at, at + 1, "su -c");
    }
    return std::nullopt;
}

// `ssh [options] destination command…`: ssh joins the command words with spaces and the remote
// shell parses the line.
std::optional<ShellReaderHit> ssh_command(Words words, std::size_t at) {
    const std::size_t destination = after_options(words, at, kSshOptionsWithValue);
    return hit_in(words, destination + 1, words.size(), "ssh");
}

std::optional<ShellReaderHit> terminal_command(Words words, std::size_t at, std::string_view name) {
    for (; at < words.size(); ++at) {
        if (!words[at].literal) continue;
        const std::string_view option = words[at].text;
        const bool line = option == "-e" || option == "--command";
        if (!line && option != "-x" && option != "--execute" && option != "--") continue;
        if (line) {
            if (auto hit = hit_in(words, at + 1, at + 2, std::string(name) + " " + std::string(option))) return hit;
        }
        return command_at(words, at + 1);
    }
    return std::nullopt;
}

// A command's name, past the assignments and reserved words before it (`x=1 if sh …`), and the
// place after it.
struct NamedCommand {
    std::string_view name;
    std::size_t after = 0;
};
std::optional<NamedCommand> named_command(Words words, std::size_t at) {
    while (at < words.size() && words[at].literal &&
           (is_assignment(words[at]) || listed(kReservedWords, words[at].text)))
        ++at;
    if (at >= words.size()) return std::nullopt;
    const std::string_view name = command_name(words[at]);
    if (name.empty()) return std::nullopt;
    return NamedCommand{name, at + 1};
}

// Where the command that a prefix (`sudo -u x`, `env NAME=value`, `timeout 5`) runs begins.
std::size_t after_prefix(Words words, std::size_t at, const Prefix& prefix) {
    at = after_options(words, at, prefix.options_with_value);
    while (at < words.size() && words[at].literal && is_assignment(words[at])) ++at;
    return at + std::size_t(prefix.operands);
}

std::optional<ShellReaderHit> command_at(Words words, std::size_t at) {
    const std::optional<NamedCommand> command = named_command(words, at);
    if (!command) return std::nullopt;
    const std::string_view name = command->name;
    at = command->after;
    for (const Prefix& prefix : kPrefixes) {
        if (name == prefix.name) return command_at(words, after_prefix(words, at, prefix));
    }
    if (name == "busybox") return command_at(words, at);
    if (listed(kShells, name)) return shell_script(words, at, name);
    if (name == "eval") return hit_in(words, at, words.size(), "eval");
    if (name == "su") return su_command(words, at);
    if (name == "ssh") return ssh_command(words, at);
    if (listed(kTerminals, name)) return terminal_command(words, at, name);
    if (const Interpreter* tool = interpreter(name)) return interpreter_program(words, at, *tool, name).hit;
    return std::nullopt;
}

// `sh` with neither `-c` nor a script operand (or with `-s`) reads its commands from its input.
bool shell_reads_input(Words words, std::size_t at) {
    const ShellOptionsSeen seen = shell_options(words, at);
    return !seen.script && (seen.from_input || seen.end >= words.size());
}

std::optional<InputReader> input_reader_at(Words words, std::size_t at) {
    const std::optional<NamedCommand> command = named_command(words, at);
    if (!command) return std::nullopt;
    const std::string_view name = command->name;
    at = command->after;
    for (const Prefix& prefix : kPrefixes) {
        // xargs hands its input to the command as arguments, not as its input.
        if (name == prefix.name && name != "xargs") return input_reader_at(words, after_prefix(words, at, prefix));
    }
    if (name == "busybox") return input_reader_at(words, at);
    if (listed(kShells, name)) {
        if (shell_reads_input(words, at)) return InputReader{std::string(name), true};
        return std::nullopt;
    }
    if (const Interpreter* tool = interpreter(name)) {
        if (interpreter_program(words, at, *tool, name).reads_input) return InputReader{std::string(name), false};
    }
    return std::nullopt;
}

}  // namespace

std::optional<ShellReaderHit> second_shell_word(std::span<const CommandWord> words) { return command_at(words, 0); }

std::optional<InputReader> input_reader(std::span<const CommandWord> words) { return input_reader_at(words, 0); }

}  // namespace quorvel
