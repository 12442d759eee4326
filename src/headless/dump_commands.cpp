// sqldump: the tables of a SQL dump as CSV, the statements of some tables as a dump of their
// own, or the whole dump split into files that restore it in the order of their names. The dump
// is scanned once; every operation copies statement spans from the document.
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "headless/commands.h"
#include "headless/output.h"
#include "input_document.h"
#include "sqldump/extract.h"
#include "sqldump/split.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// FILE's name without its compression and ".sql" endings, each removed as often as it repeats.
std::string split_base_name(const fs::path& file) {
    // A path that ends in a separator has no file name, so the base is empty then.
    std::string base = file.has_filename() ? path_to_string_lossy(file.filename()) : std::string();
    // The endings are tried in this order and a finished one is not tried again: "shop.sql.gz"
    // loses ".gz", then ".sql", and gives "shop", while "shop.gz.sql" loses just ".sql" and gives
    // "shop.gz".
    for (const std::string_view ending : {".gz", ".zst", ".xz", ".bz2", ".sql"}) {
        while (base.size() >= ending.size() && std::string_view(base).ends_with(ending)) {
            base.resize(base.size() - ending.size());
        }
    }
    return base;
}

// Splits the operand at commas, trims the pieces and drops the empty ones, so "users, ,orders,"
// gives "users" and "orders". Order and repeated names are kept; an operand of nothing but commas
// gives an empty list.
std::vector<std::string> table_names(std::string_view operand) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto comma = operand.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? operand.size() : comma;
        const std::string_view piece = utf8::trim_white_space(operand.substr(start, end - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

// Returns 1 when there is nothing to report (no tables, or no files from a split), 0 when output
// was written, and a command error otherwise. The operation word is compared after the scan, so a
// dump that can't be opened or scanned is reported ahead of a wrong operation.
CommandResult sqldump_command(const Args& args, CliStream& out) {
    static constexpr std::array<std::string_view, 1> kFlags = {"--no-settings"};
    static constexpr std::array<std::string_view, 3> kValues = {"-o", "--output", "--out-dir"};
    auto options = parse_cli_options(args, kFlags, kValues);
    if (!options) return command_error(options.error());
    const auto& positionals = options->positionals;
    if (positionals.empty() || positionals.size() > 3) {
        return command_error("needs FILE [tables | extract TABLE | split]");
    }
    const std::string& file = positionals[0];
    const std::string operation = positionals.size() > 1 ? positionals[1] : std::string("tables");
    const std::optional<std::string> operand =
        positionals.size() > 2 ? std::optional<std::string>(positionals[2]) : std::nullopt;
    const bool with_settings = !options->has_flag("--no-settings");
    std::optional<fs::path> target;
    if (auto v = cli_option_value(*options, {"-o", "--output"})) target = fs::path(*v);

    auto document = open_document_for_command(file);
    if (!document) return command_error(document.error());
    const PieceTree& text = document->text;
    const CancelFlag cancel;
    auto scan = scan_sql_dump_cli(text, cancel);
    if (!scan) return command_error(scan.error().message);

    // The operand is part of the match: "tables" or "split" with a third word, or "extract"
    // without one, falls through to the usage error at the end.
    if (operation == "tables" && !operand) {
        OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
            if (auto wrote = write_sql_table_list_csv(*scan, writer); !wrote) {
                return std::unexpected(cli_error_text(wrote.error()));
            }
            return {};
        };
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
        return scan->tables.empty() ? 1 : 0;
    }
    if (operation == "extract" && operand) {
        // Names are looked up before run_job_to_output is called, so one unknown table ends the
        // command with nothing extracted. The indexes follow the order of the operand, and a table
        // named twice is listed twice.
        std::vector<std::size_t> chosen;
        for (const std::string& name : table_names(*operand)) {
            const auto index = find_sql_table(scan->tables, name);
            if (!index) {
                return command_error(
                    fmt::format("no table {} in {} (quorvel-cli sqldump {} tables lists them)", name, file, file));
            }
            chosen.push_back(*index);
        }
        OutputBody body = [&](const ByteWriter& writer) -> std::expected<void, std::string> {
            auto wrote = write_sql_extract(text, *scan, chosen, with_settings, writer, cancel);
            if (!wrote) return std::unexpected(cli_error_text(wrote.error()));
            // Cancellation comes back inside a successful result, so it has to be turned into an
            // error here or a partial extract would pass as complete.
            if (wrote->cancelled) return std::unexpected(std::string("cancelled"));
            return {};
        };
        if (auto done = run_job_to_output(target, out, body); !done) return command_error(done.error());
        return 0;
    }
    if (operation == "split" && !operand) {
        fs::path folder;
        if (auto dir = cli_option_value(*options, {"--out-dir"})) {
            folder = *dir;
        } else {
            // "/data/shop.sql" gives "/data", but a bare "shop.sql" has an empty parent, which
            // create_directories would reject; "." stands for the current folder.
            folder = fs::path(file).parent_path();
            if (folder.empty()) folder = ".";
        }
        // create_directories returns false for a folder that already exists, so the error code
        // decides, not the return value.
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return command_error(fmt::format("{}: {}", folder.string(), cli_error_text(IoError::from_errno(ec.value()))));
        auto written = split_sql_dump(text, *scan, folder, split_base_name(fs::path(file)), with_settings, cancel);
        if (!written) return command_error(cli_error_text(written.error()));
        BufferedStreamWriter writer(out, 8192);
        for (const WrittenSqlFile& part : *written) {
            if (auto wrote = writer.write(fmt::format("{}\t{}\n", part.path.string(), format_size(part.bytes))); !wrote) {
                return command_error(cli_error_text(wrote.error()));
            }
        }
        // The writer holds back up to a buffer of text, so a failure on the last part of the list
        // shows up here.
        if (auto flushed = writer.flush(); !flushed) return command_error(cli_error_text(flushed.error()));
        return written->empty() ? 1 : 0;
    }
    return command_error("needs tables, extract TABLE[,TABLE...] or split");
}

}  // namespace quorvel
