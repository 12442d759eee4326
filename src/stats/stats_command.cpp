// The stats command: the Stats record of each input file, as text or one JSON record per file.
#include <array>

#include <fmt/format.h>

#include "file/paths.h"
#include "headless/commands.h"
#include "input_document.h"
#include "json_fields/outputs.h"
#include "json_fields/stats.h"
#include "log/times.h"
#include "stats.h"
#include "textutil.h"

namespace quorvel {
namespace {

std::string_view encoding_report_name(EncodingKind kind) {
    switch (kind) {
        case EncodingKind::Utf8: return "UTF-8";
        case EncodingKind::Utf16Le: return "UTF-16 LE";
        case EncodingKind::Utf16Be: return "UTF-16 BE";
        case EncodingKind::Windows1252: return "Windows-1252";
        case EncodingKind::Windows1251: return "Windows-1251";
        case EncodingKind::Iso8859_1: return "ISO-8859-1";
    }
    // Reached only with a value that has no case above; it is reported as UTF-8.
    return "UTF-8";
}

std::string_view line_break_report_name(LineBreakKind kind) {
    switch (kind) {
        case LineBreakKind::Lf: return "LF";
        case LineBreakKind::Crlf: return "CRLF";
        case LineBreakKind::Cr: return "CR";
        case LineBreakKind::Mixed: return "Mixed";
        case LineBreakKind::None: return "—";
    }
    return "—";
}

std::string time_text(const Timestamp& t) { return format_timestamp(t.ms, t.has_date, true); }

}  // namespace

// Handles the files in the order given and writes each block before opening the next file. The
// first failure ends the command: if the third of five files cannot be opened, the blocks of the
// first two are already out and the last two are never looked at.
CommandResult stats_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 1> kFlags = {"--fields"};
    auto options = parse_cli_options(args, kFlags, {});
    if (!options) return command_error(options.error());
    if (options->positionals.empty()) return command_error("needs FILE");
    // Branches off before any document is opened: with this flag neither the byte scan nor the
    // text and JSON layouts below take part.
    if (options->has_flag("--fields")) return stats_fields_command(options->positionals, out);
    const bool several = options->positionals.size() > 1;
    for (const auto& file : options->positionals) {
        auto document = open_document_for_command(file);
        if (!document) return command_error(document.error());
        const PieceTree& text = document->text;
        // Nothing else holds this new flag, so the scan cannot be cancelled and an empty result
        // can only mean a failed read.
        const auto stats = stats_scan(text, CancelFlag{});
        if (!stats) return command_error(fmt::format("{}: could not read the file", display_path(file)));
        // Empty when no time was found: JSON then carries null under both keys, while the text
        // block leaves the lines out.
        const auto times = first_last_timestamps(text);
        const std::string name(encoding_report_name(text.encoding().kind));
        std::string block;
        if (json_output()) {
            // Both arms of each time value are wrapped in nlohmann::json because the conditional
            // operator needs one common type. The scanner counts lines from 0, so a longest line
            // stored as 0 is reported as 1.
            nlohmann::json record = {
                {"bytes", text.len()},
                {"cr", stats->cr},
                {"crlf", stats->crlf},
                {"encoding", name},
                {"file", display_path(file)},
                {"final_line_break", stats->final_break},
                {"first_time", times ? nlohmann::json(time_text(times->first)) : nlohmann::json(nullptr)},
                {"last_time", times ? nlohmann::json(time_text(times->last)) : nlohmann::json(nullptr)},
                {"lf", stats->lf},
                {"lines", stats->lines},
                {"longest_line", {{"bytes", stats->longest.length}, {"line", stats->longest.line + 1}}},
                {"not_utf8", stats->invalid_utf8},
                {"nul", stats->nul},
            };
            block = json_record(record);
        } else {
            block += fmt::format("file: {}\n", display_path(file));
            block += fmt::format("size: {} ({} bytes)\n", format_size(text.len()), text.len());
            block += fmt::format("lines: {}\n", stats->lines);
            block += fmt::format("encoding: {}\n", name);
            // The name comes from the guess kept with the opened document, the three counts from
            // the full scan.
            block += fmt::format("line endings: {} (LF {}, CRLF {}, CR {})\n",
                                 line_break_report_name(document->guess.line_break), stats->lf, stats->crlf, stats->cr);
            block += fmt::format("final line break: {}\n", stats->final_break ? "yes" : "no");
            block += fmt::format("longest line: {} bytes (line {})\n", stats->longest.length, stats->longest.line + 1);
            // Dereferencing `first_nul` relies on the scanner setting it whenever the count is
            // above zero. The offset is printed as stored, without the + 1 that line numbers get.
            if (stats->nul > 0) block += fmt::format("NUL bytes: {} (first at byte {})\n", stats->nul, *stats->first_nul);
            if (stats->invalid_utf8 > 0) {
                block += fmt::format("bytes that are not UTF-8: {} (first at byte {})\n", stats->invalid_utf8,
                                     *stats->first_invalid);
            }
            if (times) {
                block += fmt::format("first time: {}\n", time_text(times->first));
                block += fmt::format("last time: {}\n", time_text(times->last));
                // Unless both times carry a date they may belong to different days, and their
                // difference would mean nothing.
                if (times->first.has_date && times->last.has_date) {
                    std::string span = format_duration(times->last.ms - times->first.ms);
                    // Takes out the plus sign a formatted duration may carry; a minus sign would
                    // stay.
                    std::erase(span, '+');
                    block += fmt::format("span: {}\n", span);
                }
            }
            // The blank line follows each block, the last one too.
            if (several) block += '\n';
        }
        if (auto st = out.write(block); !st) return command_error(cli_error_text(st.error()));
    }
    return 0;
}

}  // namespace quorvel

namespace quorvel {

// Writes the CSV of each file straight after the one before, adding no separator or file name
// itself. The first error ends the run, and output of earlier files stays written.
CommandResult stats_fields_command(const std::vector<std::string>& files, CliStream& out) {
    for (const auto& file : files) {
        auto document = open_document_for_command(file);
        if (!document) return command_error(document.error());
        auto fields = scan_json_fields(document->text, CancelFlag{});
        if (!fields) return command_error(fields.error().message);
        IoStatus written = write_field_stats_csv(*fields, [&](std::string_view bytes) { return out.write(bytes); });
        if (!written) return command_error(cli_error_text(written.error()));
    }
    return 0;
}

}  // namespace quorvel
