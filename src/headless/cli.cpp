/*
 * Sorts a command's argument words into flags, values and positionals, and carries its output and
 * error texts back out. The parser fills a CliOptions, which the flag and value lookups then
 * search by exact word. Output either goes straight to a descriptor or is held, first in memory
 * and then in a spill file, until replay hands it on in the order written. The JSON switch is the
 * one piece of state shared between calls, and it is kept per thread.
 */
#include "headless/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "search/regex.h"

namespace quorvel {
namespace {

// Each thread starts with false, so turning the switch on in one thread does not reach a worker
// started from it.
thread_local bool g_json_output = false;

bool in_list(WordList words, std::string_view w) {
    for (const auto& x : words) {
        if (x == w) return true;
    }
    return false;
}

}  // namespace

IoStatus FdStream::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may accept only part of the bytes, so the loop drops what was taken and
        // offers the rest. An interrupted call took nothing and is repeated unchanged.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_fail(IoError::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoStatus HeldStream::write(std::string_view bytes) {
    if (!file_) {
        // A write that lands exactly on the limit stays in memory: with a limit of 10 and 6 bytes
        // held, 4 more are kept, while 5 more move everything to the file.
        if (memory_.size() + bytes.size() <= limit_) {
            memory_.append(bytes);
            return {};
        }
        auto dir = create_spill_dir("held-output");
        if (!dir) return io_fail(dir.error());
        dir_.emplace(std::move(*dir));
        auto file = spill_run(*dir_, "held");
        if (!file) return io_fail(file.error());
        file_.emplace(std::move(*file));
        // The bytes held so far must enter the file before the new ones, or replay would hand them
        // out of order. Emptying memory_ also frees the buffer once this block ends.
        const std::string held = std::exchange(memory_, std::string());
        if (auto w = file_->write(held); !w) return w;
    }
    return file_->write(bytes);
}

IoStatus HeldStream::replay(const std::function<IoStatus(std::string_view)>& each) {
    if (!file_) return memory_.empty() ? IoStatus{} : each(memory_);
    if (auto f = file_->flush(); !f) return f;
    // Closing ends the writing phase: once output has spilled, every write must come before
    // replay.
    file_->close();
    auto reader = spill_file_path(*dir_, "held");
    if (!reader) return io_fail(reader.error());
    std::vector<std::uint8_t> piece(kSpillReadBufferSize);
    for (;;) {
        auto got = reader->read(piece);
        if (!got) return io_fail(got.error());
        if (*got == 0) return {};
        if (auto w = each(std::string_view(reinterpret_cast<const char*>(piece.data()), *got)); !w) return w;
        // A piece shorter than the buffer is taken as the end of the file, which saves one more
        // read.
        if (*got < piece.size()) return {};
    }
}

IoResult<std::string> HeldStream::text() {
    std::string all;
    // The appending callback cannot report failure, so an error here comes from the spill file,
    // and the partial text is dropped.
    if (auto r = replay([&](std::string_view piece) -> IoStatus {
            all.append(piece);
            return {};
        });
        !r) {
        return io_fail(r.error());
    }
    return all;
}

bool CliOptions::has_flag(std::string_view word) const {
    for (const auto& f : flags) {
        if (f == word) return true;
    }
    return false;
}

bool CliOptions::has_any_flag(std::initializer_list<std::string_view> words) const {
    for (const auto w : words) {
        if (has_flag(w)) return true;
    }
    return false;
}

bool reads_as_number(std::string_view text) {
    if (text.empty()) return false;
    // Decimal only: the C reader would also take hexadecimal forms.
    if (text.find_first_of("xXpP") != std::string_view::npos && text.find("inf") == std::string_view::npos) return false;
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    (void)std::strtod(s.c_str(), &end);
    // The whole text must be consumed: "-5" passes, "-5x" stops at the x and fails. The value is
    // ignored, so an overflowing "-1e999" still counts as a number.
    return end == s.c_str() + s.size() && end != s.c_str();
}

std::expected<CliOptions, std::string> parse_cli_options(const std::vector<std::string>& arguments, WordList flag_words,
                                                         WordList value_words) {
    CliOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--") {
            options.positionals.insert(options.positionals.end(), arguments.begin() + static_cast<long>(i) + 1,
                                       arguments.end());
            break;
        }
        // Listed words are tested before the number rule, so a command could list a word such as
        // "-5" as a flag.
        if (in_list(flag_words, a)) {
            options.flags.push_back(a);
            continue;
        }
        if (in_list(value_words, a)) {
            if (i + 1 == arguments.size()) return std::unexpected(fmt::format("{} needs a value", a));
            // The next word is taken unexamined, even if it is "--" or looks like an option.
            options.values.emplace_back(a, arguments[i + 1]);
            ++i;
            continue;
        }
        // A lone "-" and an empty word both fall through to the positionals.
        if (a.size() > 1 && a.front() == '-' && !reads_as_number(a)) {
            return std::unexpected(fmt::format("unknown option {}", a));
        }
        options.positionals.push_back(a);
    }
    return options;
}

std::optional<std::string> cli_option_value(const CliOptions& options, std::initializer_list<std::string_view> names) {
    std::optional<std::string> value;
    // The outer loop follows the arguments, so a later word overrides an earlier one whichever
    // order the names are given in.
    for (const auto& [word, v] : options.values) {
        for (const auto n : names) {
            if (word == n) value = v;
        }
    }
    return value;
}

bool json_output() { return g_json_output; }
void set_json_output(bool on) { g_json_output = on; }

std::string cli_error_text(const IoError& error) { return system_error_text(error); }

std::string cli_error_text(const std::optional<IoError>& io, std::string_view message) {
    return io ? cli_error_text(*io) : std::string(message);
}

std::string cli_error_text(const JsonError& error) { return cli_error_text(error.io, error.message); }

std::string one_line_message(std::string_view message) {
    const std::string text = regex_error_on_one_line(message);
    if (text.find_first_of("\r\n") == std::string::npos) return text;
    std::string line;
    line.reserve(text.size());
    bool joining = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
            joining = true;
            continue;
        }
        if (joining && (c == ' ' || c == '\t')) continue;
        // The space is added only when more text follows, so breaks at either end leave none and a
        // run of breaks gives one: "bad \n\n  here" becomes "bad here".
        if (joining && !line.empty()) line += ' ';
        joining = false;
        line += c;
    }
    return line;
}

std::string json_record(const nlohmann::json& record) {
    // Indent -1 selects the compact form. The replace handler matters because the default one
    // throws on invalid UTF-8.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quorvel
