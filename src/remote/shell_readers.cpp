#include "remote/shell_readers.h"

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

using Words = std::span<const CommandWord>;

// Commands that run the command after their own options and operands.
struct Prefix {
    std::string_view name;
    std::string_view options_with_value;  // single-letter options that take the next word
    int operands = 0;                     // words before the command (timeout's duration)
};
constexpr std::array<Prefix, 12> kPrefixes = {{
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

// `sh [options] -c SCRIPT [name [args]]`: options may come on either side of `-c`; `-o` and `-O`
// take a value.
std::optional<ShellReaderHit> shell_script(Words words, std::size_t at, std::string_view name) {
    bool script = false;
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
        if (option[0] == '-' && option.find('c') != std::string_view::npos) script = true;
        const char last = option.back();
        if (last == 'o' || last == 'O') ++at;
    }
    if (!script) return std::nullopt;
    return hit_in(words, at, at + 1, std::string(name) + " -c");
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

std::optional<ShellReaderHit> command_at(Words words, std::size_t at) {
    while (at < words.size() && words[at].literal &&
           (is_assignment(words[at]) || listed(kReservedWords, words[at].text)))
        ++at;
    if (at >= words.size()) return std::nullopt;
    const std::string_view name = command_name(words[at]);
    if (name.empty()) return std::nullopt;
    ++at;
    for (const Prefix& prefix : kPrefixes) {
        if (name != prefix.name) continue;
        at = after_options(words, at, prefix.options_with_value);
        while (at < words.size() && words[at].literal && is_assignment(words[at])) ++at;  // env NAME=value
        return command_at(words, at + std::size_t(prefix.operands));
    }
    if (name == "busybox") return command_at(words, at);
    if (listed(kShells, name)) return shell_script(words, at, name);
    if (name == "eval") return hit_in(words, at, words.size(), "eval");
    if (name == "su") return su_command(words, at);
    if (name == "ssh") return ssh_command(words, at);
    if (listed(kTerminals, name)) return terminal_command(words, at, name);
    return std::nullopt;
}

}  // namespace

std::optional<ShellReaderHit> second_shell_word(std::span<const CommandWord> words) { return command_at(words, 0); }

}  // namespace quorvel
