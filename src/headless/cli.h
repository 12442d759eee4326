// The pieces every command of command mode shares: the byte streams it writes to, the option
// reader, the per-thread JSON switch, the error texts of the system, and the compact JSON
// records whose members stand in name order.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "file/file_writer.h"
#include "json/error.h"
#include "spill.h"

namespace quorvel {

// A byte stream of command mode: the process's standard output or error, or a buffer in memory
// when the dispatcher runs a command once per input file.
class CliStream {
public:
    virtual ~CliStream() = default;
    virtual IoStatus write(std::string_view bytes) = 0;
    virtual IoStatus flush() { return {}; }
    // The text this stream puts in front of every line it is given, when it does. A writer of
    // whole lines may put it there itself and hand such lines to write_prefixed, which saves
    // the stream a second pass over every byte.
    virtual std::optional<std::string_view> line_prefix() const { return std::nullopt; }
    // Lines that already carry line_prefix(), passed on as they are.
    virtual IoStatus write_prefixed(std::string_view bytes) { return write(bytes); }
};

// A file descriptor, written unbuffered (callers buffer). A closed pipe is an EPIPE error.
class FdStream final : public CliStream {
public:
    explicit FdStream(int fd) : fd_(fd) {}
    IoStatus write(std::string_view bytes) override;

private:
    int fd_;
};

class BufferStream final : public CliStream {
public:
    IoStatus write(std::string_view bytes) override {
        text_.append(bytes);
        return {};
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The output of one file of a run over several files, held back until that file is done: in
// memory up to `memory_limit` bytes, past that in a spill file, so a file whose every line
// matches does not take the size of its output in memory.
class HeldStream final : public CliStream {
public:
    static constexpr std::size_t kMemoryLimit = 8u << 20;
    explicit HeldStream(std::size_t memory_limit = kMemoryLimit) : limit_(memory_limit) {}
    IoStatus write(std::string_view bytes) override;
    // Hands every held byte to `each` in order, in pieces of any size; the first failure ends it.
    IoStatus replay(const std::function<IoStatus(std::string_view)>& each);
    // The held bytes as one text: for outputs known to be short (a count).
    IoResult<std::string> text();

private:
    std::size_t limit_;
    std::string memory_;
    std::optional<SpillDir> dir_;
    std::optional<FileWriter> file_;
};

// What a handler gives back: an exit code, or the one message the dispatcher reports.
using CommandResult = std::expected<int, std::string>;
inline std::unexpected<std::string> command_error(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

struct CliOptions {
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> positionals;

    bool has_flag(std::string_view word) const;
    bool has_any_flag(std::initializer_list<std::string_view> words) const;
};

using WordList = std::span<const std::string_view>;

// "--" ends the options; a dash word that reads as a number is positional.
std::expected<CliOptions, std::string> parse_cli_options(const std::vector<std::string>& arguments, WordList flag_words,
                                                         WordList value_words);
// The last value of any of the names, in argument order.
std::optional<std::string> cli_option_value(const CliOptions& options, std::initializer_list<std::string_view> names);

// Whether a dash word reads as a decimal floating-point number ("-5", "-0.5", "-1e3", "-inf").
bool reads_as_number(std::string_view text);

// The per-thread switch that turns results and errors into JSON records.
bool json_output();
void set_json_output(bool on);

// The text a person sees for an operating-system error: the system's message and
// " (os error N)"; the program's own failures keep their sentence.
std::string cli_error_text(const IoError& error);
// The same for an engine's failure that may carry the system's error behind its sentence: that
// error's text when it does, else the sentence.
std::string cli_error_text(const std::optional<IoError>& io, std::string_view message);
std::string cli_error_text(const JsonError& error);

// A handler's message as the one line a script reads: the engine's multi-line account of a
// refused pattern rewritten on one line, and any other line break with the indentation after it
// joined into one space.
std::string one_line_message(std::string_view message);

// A compact JSON record (members in name order, no white space, UTF-8 as it is, invalid bytes
// replaced) followed by a line break.
std::string json_record(const nlohmann::json& record);

}  // namespace quorvel
