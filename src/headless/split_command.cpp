// split: a file cut into numbered parts of a number of lines or of at least a size, written
// beside it (or into --out-dir), and the parts' paths printed in order.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "file/paths.h"
#include "headless/commands.h"
#include "input_document.h"
#include "split.h"
#include "table/dialect.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Turns the split arguments into one call to split_document and prints the paths it returns. The
// option syntax and the single FILE are checked first, then the amount, then the folder for the
// parts, and the input is opened after that, so a mistyped amount or a missing folder is reported
// before any text is read. The choices gather in one SplitOptions value that governs the cut. The
// number parsers return nullopt for text they cannot use, and the command turns that into a
// message quoting what was typed.
constexpr std::array<std::string_view, 6> kSplitFlags = {"--gz", "--zst", "--xz", "--bz2", "--csv", "--repeat-header"};
constexpr std::array<std::string_view, 3> kSplitValues = {"--size", "--lines", "--out-dir"};

// Takes plain decimal digits with an optional leading plus: "+500" gives 500, while "", "+", "-5"
// and "1k" give nullopt.
std::optional<std::uint64_t> parse_line_amount(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently. After
        // 1844674407370955161 a last digit 5 still fits and gives UINT64_MAX; a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return value;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The size rule: white space trimmed, letters lower-cased, trailing "b"s dropped, an optional
// binary unit letter k, m, g or t, and a decimal number greater than 0.
std::optional<std::uint64_t> parse_split_size(std::string_view typed) {
    // " 10 KB" becomes "10 kb", then "10 k"; the k sets the unit to 1024 and is removed, the
    // second trim leaves "10", and the result is 10240.
    std::string text = lower_ascii(utf8::trim_white_space(typed));
    while (!text.empty() && text.back() == 'b') text.pop_back();
    if (text.empty()) return std::nullopt;
    double unit = 1;
    switch (text.back()) {
        case 'k': unit = 1024.0; break;
        case 'm': unit = 1048576.0; break;
        case 'g': unit = 1073741824.0; break;
        case 't': unit = 1099511627776.0; break;
        default: break;
    }
    if (unit != 1) text.pop_back();
    const std::string_view number = utf8::trim_white_space(text);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars stops at the first character that does not fit, so the end must be checked too,
    // or "10x" would pass as 10.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    if (std::isnan(value) || !(value > 0)) return std::nullopt;
    const double bytes = std::floor(value * unit);
    // The limit is 2 to the power 64. Converting a double that large to uint64_t is undefined, so
    // larger sizes, infinity included, become UINT64_MAX.
    if (bytes >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

}  // namespace

CommandResult split_command(const Args& args, CliStream& out) {
    auto parsed = parse_cli_options(args, kSplitFlags, kSplitValues);
    if (!parsed) return command_error(parsed.error());
    const CliOptions& options = *parsed;
    if (options.positionals.size() != 1) return command_error("needs FILE");
    const std::filesystem::path file(options.positionals.front());

    const auto size = cli_option_value(options, {"--size"});
    const auto lines = cli_option_value(options, {"--lines"});
    // Equal presence means both options or neither were given; past this line exactly one of them
    // holds a value, which the branches below rely on.
    if (size.has_value() == lines.has_value()) return command_error("give --size or --lines");
    SplitOptions split;
    if (lines) {
        const auto n = parse_line_amount(*lines);
        if (!n) return command_error(fmt::format("not a line count: {}", *lines));
        split.by_lines = true;
        split.amount = *n;
    } else {
        const auto n = parse_split_size(*size);
        if (!n) return command_error(fmt::format("not a size: {}", *size));
        split.by_lines = false;
        split.amount = *n;
    }
    // A pipe's folder (/dev/fd, /proc/self/fd) is no place for parts: they go to the current one.
    const bool stream = is_stream_input(file);
    if (auto dir = cli_option_value(options, {"--out-dir"})) {
        split.folder = *dir;
    } else if (!stream) {
        // A bare name such as app.log has an empty parent path, so the folder stays empty and the
        // check below is skipped.
        split.folder = file.parent_path();
    }
    if (!split.folder.empty()) {
        struct stat st {};
        // errno is read right after a failed stat; a path that exists but is no directory is
        // reported as ENOTDIR.
        const int err = ::stat(split.folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        if (err != 0) {
            return command_error(fmt::format("{}: {}", display_path(split.folder), cli_error_text(IoError::from_errno(err))));
        }
    }

    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    // The parts hold the unpacked text: app.log.gz gives app.part001.log, not parts that claim
    // a compression they do not have.
    std::filesystem::path name = file.filename();
    if (document->compression != Compression::None) name = name.stem();
    split.name = file.has_filename() && file != "-" ? path_to_string_lossy(name) : std::string("part");

    // When several compression flags are given, the first in this order wins: gzip, zstd, xz,
    // bzip2.
    split.compression = options.has_flag("--gz")    ? Compression::Gzip
                        : options.has_flag("--zst") ? Compression::Zstd
                        : options.has_flag("--xz")  ? Compression::Xz
                        : options.has_flag("--bz2") ? Compression::Bzip2
                                                    : Compression::None;

    const std::string lowered = lower_ascii(file.native());
    // The extension is compared in lower case, so DATA.CSV is cut as a table without --csv.
    // --repeat-header has an effect only inside this branch.
    if (options.has_flag("--csv") || lowered.ends_with(".csv") || lowered.ends_with(".tsv")) {
        auto guess = resolve_cli_dialect(document->text, file.native(), TableCommandOptions{});
        if (!guess) return command_error(guess.error().message);
        split.dialect = guess->dialect;
        split.table_mode = options.has_flag("--repeat-header") ? SplitTableMode::RepeatedHeader : SplitTableMode::Table;
    }

    const CancelFlag never_set;
    const ProgressPair progress = ProgressPair::new_pair(0);
    auto parts = split_document(document->text, split, never_set, progress);
    if (!parts) {
        const SplitFailure& failure = parts.error();
        // A failure without a path is printed as the bare error text, so the message does not
        // start with an empty name and a colon.
        if (failure.path.empty()) return command_error(cli_error_text(failure.error));
        return command_error(fmt::format("{}: {}", display_path(failure.path), cli_error_text(failure.error)));
    }
    // The listing is built after the split has succeeded, so a failed split prints no part paths.
    std::string listing;
    for (const auto& part : *parts) {
        listing += display_path(part);
        listing += '\n';
    }
    if (auto w = out.write(listing); !w) return command_error(cli_error_text(w.error()));
    return 0;
}

}  // namespace quorvel
