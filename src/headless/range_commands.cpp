// head, tail and slice: one range of whole lines cut out of a file of any size, read only from
// the end it needs, and written unchanged (or decoded to UTF-8 for the console).
#include <array>

#include <fmt/format.h>

#include "filter/output.h"
#include "headless/commands.h"
#include "headless/line_commands.h"
#include "headless/output.h"
#include "lines.h"
#include "log/times.h"
#include "utf8.h"

namespace quorvel {
namespace {

// tail reads back from the end in windows that start small, since most calls want a few short
// lines, and grow to 1 MiB for long lines or a large -n.
constexpr std::uint64_t kTailFirstWindow = 16 << 10;
constexpr std::uint64_t kTailWindow = 1 << 20;
// head reads forward in windows that grow the same way, to 16 MiB.
constexpr std::uint64_t kHeadFirstWindow = 64 << 10;
constexpr std::uint64_t kHeadWindow = 16 << 20;

struct LineRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

std::optional<std::filesystem::path> output_path(const CliOptions& options) {
    if (auto v = cli_option_value(options, {"-o", "--output"})) return std::filesystem::path(*v);
    return std::nullopt;
}

std::optional<std::uint64_t> parse_plain_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::expected<std::uint64_t, std::string> parse_cli_count(std::string_view word, std::string_view text) {
    std::string cleaned(utf8::trim_white_space(text));
    std::erase(cleaned, '_');
    if (auto n = parse_plain_count(cleaned)) return *n;
    return std::unexpected(fmt::format("{}: “{}” is not a number", word, text));
}

std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> parse_cli_range(std::string_view value,
                                                                                    std::string_view word) {
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::unexpected(fmt::format("{} needs A-B", word));
    auto a = parse_cli_count(word, value.substr(0, dash));
    if (!a) return std::unexpected(a.error());
    auto b = parse_cli_count(word, value.substr(dash + 1));
    if (!b) return std::unexpected(b.error());
    if (*b < *a) return std::unexpected(fmt::format("{}: {} is after {}", word, *a, *b));
    return std::pair{*a, *b};
}

// The start of the line after 0-based line `line`'s predecessor: the offset after the
// `line`-th break, or none when there are fewer breaks.
std::optional<std::uint64_t> start_of_line(const PieceTree& text, std::uint64_t line) {
    const FoundLineStart found = find_line_start(text, line, CancelFlag{});
    if (!found.found) return std::nullopt;
    return found.offset;
}

// Where the first `n` lines end: the offset after the n-th break, or none when there are fewer
// breaks or a read fails. The line walk (find_line_start) counts each window's breaks before it
// looks for the one it wants, a whole 64 KiB for the few lines a head mostly asks for: here the
// first window is searched for the n-th break itself, and only counted when it holds fewer.
std::optional<std::uint64_t> find_head_end(const PieceTree& text, std::uint64_t n) {
    const Encoding& enc = text.encoding();
    const std::uint64_t len = text.len();
    std::uint64_t seen = 0;
    std::uint64_t window = kHeadFirstWindow;
    for (std::uint64_t pos = 0; pos < len; window = std::min(window * 4, kHeadWindow)) {
        // Window sizes are even, so a UTF-16 unit never straddles two.
        const std::uint64_t end = std::min(pos + window, len);
        const MaybeView view = text.read_range(pos, end);
        if (!view) return std::nullopt;
        const std::string_view bytes = view->as_chars();
        if (pos == 0) {
            // A head of a few lines finds its end here, without counting the window.
            const NthBreak nth = enc.find_nth_break(bytes, pos, n);
            if (nth.found) return nth.pos + enc.unit();
            seen = count_line_breaks(enc, bytes, pos);
        } else {
            const std::uint64_t count = count_line_breaks(enc, bytes, pos);
            if (seen + count >= n) {
                const NthBreak nth = enc.find_nth_break(bytes, pos, n - seen);
                if (!nth.found) return std::nullopt;
                return pos + nth.pos + enc.unit();
            }
            seen += count;
        }
        pos = end;
    }
    return std::nullopt;
}

// Where the last `n` lines begin, walking back from the end in growing windows; none on a read
// failure. A final break does not make an empty last line.
std::optional<std::uint64_t> find_tail_start(const PieceTree& text, std::uint64_t n) {
    const std::uint64_t len = text.len();
    const Encoding& enc = text.encoding();
    const std::uint64_t d = std::min(enc.content_start, len);
    const std::uint64_t w = enc.utf16() ? 2 : 1;
    if (n == 0) return len;
    std::uint64_t e = len;
    if (len >= d + w) {
        auto last = text.read_vec(len - w, len);
        if (!last) return std::nullopt;
        if (enc.rfind_line_break(*last, len - w).has_value()) e = len - w;
    }
    std::uint64_t counted = 0;
    std::uint64_t window_size = kTailFirstWindow;
    while (e > d) {
        std::uint64_t start = e > d + window_size ? e - window_size : d;
        window_size = std::min(window_size * 4, kTailWindow);
        start = d + (start - d) / w * w;
        auto window = text.read_vec(start, e);
        if (!window) return std::nullopt;
        std::string_view bytes = *window;
        while (auto at = enc.rfind_line_break(bytes, start)) {
            if (++counted == n) return start + *at + w;
            bytes = bytes.substr(0, *at);
        }
        e = start;
    }
    return d;
}

// Writes the range (and a header line before it) through the output routine; 1 when empty.
CommandResult write_line_range(const CommandDocument& document, LineRange range, bool header,
                               const std::optional<std::filesystem::path>& target, CliStream& out) {
    const PieceTree& text = document.text;
    const std::uint64_t content = text.encoding().content_start;
    std::optional<LineRange> header_range;
    if (header && range.start > content) {
        if (auto end = scan_next_line_start(text, content)) header_range = LineRange{content, *end};
    }
    const bool raw = target.has_value() || text.encoding().kind == EncodingKind::Utf8;
    OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
        KeptErrorWriter kept{writer, std::nullopt};
        if (target && content > 0) {
            auto bom = text.read_vec(0, content);
            if (!bom) return std::unexpected(std::string(kFileReadError));
            if (!kept.put(*bom)) return std::unexpected(cli_error_text(*kept.error));
        }
        for (const auto& piece : {header_range, std::optional<LineRange>(range)}) {
            if (!piece) continue;
            const std::uint64_t from = std::max(piece->start, content);
            if (from >= piece->end) continue;
            if (!text.decode_range_into(from, piece->end, kept, raw)) return std::unexpected(std::string(kFileReadError));
            if (kept.error) return std::unexpected(cli_error_text(*kept.error));
        }
        return {};
    };
    if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
    return range.start >= range.end ? 1 : 0;
}

}  // namespace

CommandResult head_tail_command(const Args& args, CliStream& out, LineEnd which) {
    static constexpr std::array<std::string_view, 4> kValues = {"-n", "--lines", "-o", "--output"};
    auto options = parse_cli_options(args, {}, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    std::uint64_t n = 10;
    if (auto value = cli_option_value(*options, {"-n", "--lines"})) {
        auto parsed = parse_plain_count(*value);
        if (!parsed) return command_error(fmt::format("-n needs a number of lines, not {}", *value));
        n = *parsed;
    }
    auto document = open_document_for_command(options->positionals[0]);
    if (!document) return command_error(document.error());
    const PieceTree& text = document->text;
    LineRange range;
    if (which == LineEnd::Head) {
        if (n > 0) {
            range.start = text.encoding().content_start;
            range.end = find_head_end(text, n).value_or(text.len());
        }
    } else {
        auto start = find_tail_start(text, n);
        if (!start) return command_error(std::string(kFileReadError));
        range = LineRange{*start, text.len()};
    }
    return write_line_range(*document, range, false, output_path(*options), out);
}

CommandResult slice_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 1> kFlags = {"--header"};
    static constexpr std::array<std::string_view, 6> kValues = {"--lines", "--bytes", "--from", "--to", "-o", "--output"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    if (options->positionals.size() != 1) return command_error("needs FILE");
    auto document = open_document_for_command(options->positionals[0]);
    if (!document) return command_error(document.error());
    const PieceTree& text = document->text;
    const auto lines = cli_option_value(*options, {"--lines"});
    const auto bytes = cli_option_value(*options, {"--bytes"});
    const auto from = cli_option_value(*options, {"--from"});
    const auto to = cli_option_value(*options, {"--to"});
    const int kinds = (lines ? 1 : 0) + (bytes ? 1 : 0) + ((from || to) ? 1 : 0);
    if (kinds != 1) return command_error("give one of --lines A-B, --bytes A-B, or --from (and --to)");

    LineRange range;
    if (lines) {
        auto ab = parse_cli_range(*lines, "--lines");
        if (!ab) return command_error(ab.error());
        const std::uint64_t a = std::max<std::uint64_t>(ab->first, 1);
        const std::uint64_t b = std::max<std::uint64_t>(ab->second, 1);
        if (auto start = start_of_line(text, a - 1)) {
            range.start = std::max(*start, text.encoding().content_start);
            range.end = start_of_line(text, std::max(a, b)).value_or(text.len());
            range.end = std::max(range.end, range.start);
        }
    } else if (bytes) {
        auto ab = parse_cli_range(*bytes, "--bytes");
        if (!ab) return command_error(ab.error());
        const std::uint64_t n = text.len();
        const std::uint64_t a = std::min(ab->first, n);
        range.start = scan_line_start_of(text, a).value_or(a);
        const std::uint64_t b = std::min(ab->second, n);
        const std::uint64_t x = b == 0 ? 0 : b - 1;
        range.end = scan_next_line_start(text, std::max(a, x)).value_or(b);
        range.end = std::max(range.end, range.start);
    } else {
        std::optional<Timestamp> from_time;
        std::optional<Timestamp> to_time;
        if (from) {
            auto t = parse_cli_time(*from);
            if (!t) return command_error(t.error());
            from_time = *t;
        }
        if (to) {
            auto t = parse_cli_time(*to);
            if (!t) return command_error(t.error());
            to_time = *t;
        }
        if (from_time && to_time && from_time->has_date && !to_time->has_date) {
            // A --to without a date is on --from's day, or the next one when it would come first.
            Timestamp on_day = *to_time;
            on_day.has_date = true;
            on_day.zone = from_time->zone;
            on_day.offset_minutes = from_time->offset_minutes;
            on_day.ms = day_of_ms(from_time->ms) * kMsPerDay + to_time->time_of_day();
            if (on_day.ms < from_time->ms) on_day.ms += kMsPerDay;
            to_time = on_day;
        }
        auto found = time_range_to_byte_range(text, from_time, to_time, CancelFlag{});
        if (!found) return command_error("the file has no timestamps");
        range = LineRange{found->start, found->end};
    }
    return write_line_range(*document, range, options->has_flag("--header"), output_path(*options), out);
}

}  // namespace quorvel
