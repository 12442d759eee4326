/*
 * Reads a document window by window and hands each window to SplitRun, which finds the cut points
 * and passes the pieces to write_to_part and finish_part. Those two keep the open part, the
 * staging folder and the byte and line counts in one SplitPartWriter. The counts and the quote
 * state live across windows, so windows must arrive in document order and without gaps. After the
 * last window the open part is finished, and only then is the whole set published; a failure
 * before that discards everything staged.
 */
#include "split.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "file/atomic_replace.h"
#include "file/file_set.h"

#include "table/scanner.h"
#include "text/tree.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

std::string_view compression_suffix(Compression compression) {
    switch (compression) {
        case Compression::Gzip: return ".gz";
        case Compression::Zstd: return ".zst";
        case Compression::Xz: return ".xz";
        case Compression::Bzip2: return ".bz2";
        case Compression::None: break;
    }
    return "";
}

// Where a record ends in the two table modes: the quote machine over whole units.
enum class QuoteState : std::uint8_t { FieldStart, Unquoted, InQuotes, AfterClose };

// Works on whole units, a byte or a 16-bit code unit, and keeps its state between calls, so a
// quoted field may run from one window into the next. For "a""<break>"<break>, the doubled quote
// returns to InQuotes, the first break is field data and the second ends the record.
struct TableWalker {
    QuoteState state = QuoteState::FieldStart;
    std::uint16_t delim = ',';
    std::uint16_t quote = '"';
    std::uint16_t brk = '\n';

    // Steps over one unit; true when a record ends with it.
    bool step(std::uint16_t unit) {
        switch (state) {
            case QuoteState::InQuotes:
                // This quote may close the field or be the first of a doubled pair; AfterClose
                // leaves that to the next unit.
                if (unit == quote) state = QuoteState::AfterClose;
                return false;
            case QuoteState::AfterClose:
                if (unit == quote) {
                    state = QuoteState::InQuotes;
                    return false;
                }
                break;
            case QuoteState::FieldStart:
                // Only a quote at the very start of a field opens quoting; in a"b it is plain
                // data.
                if (unit == quote) {
                    state = QuoteState::InQuotes;
                    return false;
                }
                break;
            case QuoteState::Unquoted: break;
        }
        if (unit == delim) {
            state = QuoteState::FieldStart;
            return false;
        }
        if (unit == brk) {
            state = QuoteState::FieldStart;
            return true;
        }
        // Text after a closing quote also lands here, so a further quote in that field no longer
        // opens quoting.
        state = QuoteState::Unquoted;
        return false;
    }
};

// `end` is an offset in the document, not in the sample; it is unset when no header was found.
struct HeaderRecord {
    std::string bytes;
    std::optional<std::uint64_t> end;
};

// Looks for the header in at most kSplitHeaderSample bytes. With start 3 and a first record whose
// `next` is 10, the header is the sample's first 10 bytes and ends at offset 13. A failed read or
// no record gives an empty header, and the split goes on with nothing repeated.
HeaderRecord read_header(const PieceTree& document, const Dialect& dialect) {
    const Encoding& enc = document.encoding();
    const std::uint64_t len = document.len();
    // std::clamp needs its lower bound not above its upper one, hence the inner min for a document
    // shorter than content_start.
    const std::uint64_t start = std::clamp(dialect.start, std::min(enc.content_start, len), len);
    const std::uint64_t stop = std::min(len, start + kSplitHeaderSample);
    auto sample = document.read_vec(start, stop);
    if (!sample) return {};
    const auto records = scan_records(enc, ScanOptions{true, dialect}, *sample, stop == len, 1);
    if (records.empty()) return {};
    return {sample->substr(0, records.front().next), start + records.front().next};
}

// Holds references to the options, the encoding and the writer, which must all outlive it.
class SplitRun {
public:
    SplitRun(const PieceTree& document, const SplitOptions& options, SplitPartWriter& writer,
             std::optional<std::uint64_t> header_end)
        : doc_(document), enc_(document.encoding()), options_(options), writer_(writer), header_end_(header_end) {
        walker_.delim = options.dialect.delim;
        walker_.quote = options.dialect.quote;
        walker_.brk = enc_.break_byte();
    }

    // `base` is the document offset of bytes[0]. The table modes are tested first because
    // table_window handles by_lines itself, counting records instead of lines.
    IoStatus window(std::string_view bytes, std::uint64_t base) {
        if (options_.table_mode != SplitTableMode::Plain) return table_window(bytes, base);
        if (options_.by_lines) return lines_window(bytes, base);
        return size_window(bytes, base);
    }

private:
    // An amount of 0 counts as 1, which also keeps wanted_lines() - 1 from wrapping.
    std::uint64_t wanted_lines() const { return std::max<std::uint64_t>(options_.amount, 1); }

    IoStatus cut(std::string_view piece) {
        if (!piece.empty()) {
            if (auto w = write_to_part(writer_, piece); !w) return w;
        }
        return finish_part(writer_);
    }

    IoStatus lines_window(std::string_view bytes, std::uint64_t base) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::string_view rest = bytes.substr(i);
            // Breaks still missing from the open part, never below 1: with 3 lines wanted and 1
            // carried over from the last window, 2.
            const std::uint64_t need = wanted_lines() - std::min(writer_.lines_in_part(), wanted_lines() - 1);
            const NthBreak found = enc_.find_nth_break(rest, base + i, need);
            if (!found.found) {
                // Only breaks left in an open part are counted here; a cut resets the count in
                // finish_part.
                writer_.add_lines(count_line_breaks(enc_, rest, base + i));
                return write_to_part(writer_, rest);
            }
            // The break itself stays in the part it ends, so the cut falls one unit past it.
            const std::size_t end = std::min(rest.size(), found.pos + enc_.unit());
            if (auto c = cut(rest.substr(0, end)); !c) return c;
            i += end;
        }
        return {};
    }

    // Cuts after the first break that brings the part to `amount` bytes or more. With amount 100
    // and 30 bytes in the part, `ahead` is 69, so the search starts at the byte that would be the
    // part's 100th. If no break follows, the part grows past the amount and the next window
    // searches from its first byte.
    IoStatus size_window(std::string_view bytes, std::uint64_t base) {
        const std::uint64_t unit = enc_.unit();
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::string_view rest = bytes.substr(i);
            const std::uint64_t have = writer_.bytes_in_part();
            const std::uint64_t ahead = have + 1 >= options_.amount ? 0 : options_.amount - have - 1;
            const std::uint64_t at = base + i;
            if (ahead >= rest.size()) return write_to_part(writer_, rest);
            std::uint64_t search = at + ahead;
            // Rounds down to the start of a unit, so that a two-byte break is not looked for from
            // its middle.
            search -= search % unit;
            search = std::max(search, at);
            const auto after = enc_.find_line_break(rest, at, search);
            if (!after) return write_to_part(writer_, rest);
            const std::size_t end = static_cast<std::size_t>(*after - at);
            if (auto c = cut(rest.substr(0, end)); !c) return c;
            i += end;
        }
        return {};
    }

    // `written` marks the first byte of the window not yet given to the writer; bytes are handed
    // over only at a cut or at the end of the window.
    IoStatus table_window(std::string_view bytes, std::uint64_t base) {
        const std::size_t unit = enc_.unit();
        const bool big_endian = enc_.kind == EncodingKind::Utf16Be;
        std::size_t written = 0;
        // kSplitWindow is even, so a two-byte unit is not divided between windows; an odd last
        // byte of the document is not stepped over but still goes out with the tail.
        for (std::size_t i = 0; i + unit <= bytes.size(); i += unit) {
            std::uint16_t value = static_cast<unsigned char>(bytes[i]);
            if (unit == 2) {
                const auto b0 = static_cast<unsigned char>(bytes[i]);
                const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
                value = big_endian ? static_cast<std::uint16_t>(b0 << 8 | b1) : static_cast<std::uint16_t>(b1 << 8 | b0);
            }
            if (!walker_.step(value)) continue;
            const std::size_t end = i + unit;
            // The header record neither counts nor causes a cut. With 2 records wanted, a header
            // ending at 10 and records ending at 15 and 20, the first cut is at 20.
            if (header_end_ && base + end <= *header_end_) continue;
            bool cut_here = false;
            if (options_.by_lines) {
                writer_.add_lines(1);
                cut_here = writer_.lines_in_part() >= wanted_lines();
            } else {
                // The writer does not know the pending bytes yet, so they are added: 40 in the
                // part and 60 pending reach an amount of 100.
                cut_here = writer_.bytes_in_part() + (end - written) >= options_.amount;
            }
            if (!cut_here) continue;
            if (auto c = cut(bytes.substr(written, end - written)); !c) return c;
            written = end;
        }
        if (written < bytes.size()) return write_to_part(writer_, bytes.substr(written));
        return {};
    }

    const PieceTree& doc_;
    const Encoding& enc_;
    const SplitOptions& options_;
    SplitPartWriter& writer_;
    std::optional<std::uint64_t> header_end_;
    TableWalker walker_;
};

}  // namespace

// "data.csv" with 7 gives "data.part007.csv", "a.tar.gz" with 1 gives "a.tar.part001.gz", and
// ".env" gives ".env.part001". Three digits are a minimum: part 1000 has four.
fs::path part_file_path(const fs::path& folder, std::string_view name, std::uint64_t number) {
    std::string_view stem = name;
    std::string_view ext;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    const std::string file = ext.empty() ? fmt::format("{}.part{:03}", stem, number)
                                         : fmt::format("{}.part{:03}.{}", stem, number, ext);
    return folder / file;
}

fs::path compressed_part_path(const fs::path& folder, std::string_view name, std::uint64_t number,
                              Compression compression) {
    fs::path path = part_file_path(folder, name, number);
    // += appends to the file name itself; /= would add a new path component.
    path += std::string(compression_suffix(compression));
    return path;
}

// Keeps a reference to the options, so they must outlive the writer.
SplitPartWriter::SplitPartWriter(const SplitOptions& options, std::string bom, std::string header)
    : options_(options), bom_(std::move(bom)), header_(std::move(header)) {}

SplitPartWriter::~SplitPartWriter() = default;

// May run twice, as it does after a failed publish: once staging_ is empty there is nothing left
// to delete. failed_path_ is kept for the caller.
void SplitPartWriter::discard_all() {
    current_.reset();
    if (!staging_.empty()) {
        discard_staged_set(staging_);
        staging_.clear();
    }
    temps_.clear();
    parts_.clear();
    bytes_ = 0;
    lines_ = 0;
}

namespace {

bool name_taken(const fs::path& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link also takes the name. An error other
    // than ENOENT counts as taken too.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

IoError exists_error() { return IoError::from_errno(EEXIST); }

}  // namespace

IoStatus write_to_part(SplitPartWriter& writer, std::string_view bytes) {
    if (bytes.empty()) return {};
    if (!writer.current_) {
        const fs::path path = compressed_part_path(writer.options_.folder, writer.options_.name,
                                                   writer.parts_.size() + 1, writer.options_.compression);
        // Set before the first step that can fail, so that errors name the part's final path and
        // not its temporary one; finish_part's errors rely on it too.
        writer.set_failed_path(path);
        // A taken name ends the run before anything is written for it; the final move checks
        // again, as the name may be taken meanwhile.
        if (name_taken(path)) return io_fail(exists_error());
        // A signal that ends command mode stops the run here, before the next part.
        pause_if_sets_undone();
        // The parts are written into one hidden folder and published from there as one set.
        if (writer.staging_.empty()) {
            const fs::path where = path.parent_path().empty() ? fs::path(".") : path.parent_path();
            auto staging = create_staging_folder(where, writer.options_.name);
            if (!staging) return io_fail(staging.error());
            writer.staging_ = std::move(*staging);
        }
        // The temporary keeps the final file name, since publish_parts passes on only file names.
        const fs::path temp = writer.staging_ / path.filename();
        auto file = FileWriter::create_new(temp, kOutputBuffer);
        if (!file) return io_fail(file.error());
        writer.parts_.push_back(path);
        writer.temps_.push_back(temp);
        auto stream = CompressedWriter::create(writer.options_.compression, std::move(*file));
        if (!stream) return io_fail(stream.error());
        writer.current_.emplace(std::move(*stream));
        // The windows start after the byte order mark, so each part gets it here. The first part
        // receives the header with the document's own bytes, later ones from header_.
        if (auto w = writer.current_->write_all(writer.bom_); !w) return w;
        if (writer.parts_.size() > 1) {
            if (auto w = writer.current_->write_all(writer.header_); !w) return w;
        }
    }
    // Counts document bytes before compression, without the mark or a repeated header.
    writer.bytes_ += bytes.size();
    return writer.current_->write_all(bytes);
}

IoStatus finish_part(SplitPartWriter& writer) {
    writer.bytes_ = 0;
    writer.lines_ = 0;
    if (!writer.current_) return {};
    // Moved out first, so current_ is empty even when finishing fails and nothing more can be
    // written to that stream.
    CompressedWriter stream = std::move(*writer.current_);
    writer.current_.reset();
    auto file = std::move(stream).finish();
    if (!file) return io_fail(file.error());
    if (auto s = file->sync(); !s) return s;
    file->close();
    return {};
}

// Every part must have gone through finish_part before this. An empty staging_ means no part was
// ever created, which is a success.
IoStatus publish_parts(SplitPartWriter& writer) {
    if (writer.staging_.empty()) return {};
    std::vector<fs::path> names;
    for (const fs::path& part : writer.parts_) names.push_back(part.filename());
    fs::path failed;
    // Once staging_ is emptied, discard_all no longer deletes the folder; from here
    // publish_staged_set deals with it.
    const fs::path staging = std::exchange(writer.staging_, fs::path());
    writer.temps_.clear();
    // A failure has undone the set already.
    if (auto published = publish_staged_set(staging, names, &failed); !published) {
        writer.set_failed_path(failed);
        writer.discard_all();
        return published;
    }
    return {};
}

std::expected<std::vector<fs::path>, SplitFailure> split_document(const PieceTree& document, const SplitOptions& options,
                                                                   const CancelFlag& cancel, const ProgressPair& progress) {
    const Encoding& enc = document.encoding();
    const std::uint64_t len = document.len();
    const std::uint64_t content = std::min(enc.content_start, len);
    progress.total.store(len);
    // What a split into this folder that was killed left there is undone first.
    undo_interrupted_sets_in(options.folder.empty() ? fs::path(".") : options.folder);

    std::string bom;
    if (content > 0) bom = document.read_vec(0, content).value_or(std::string());
    HeaderRecord header;
    if (options.table_mode == SplitTableMode::RepeatedHeader) header = read_header(document, options.dialect);

    SplitPartWriter writer(options, std::move(bom), std::move(header.bytes));
    SplitRun run(document, options, writer, header.end);
    // `path` is taken by value, so it stays valid while discard_all resets the writer.
    auto fail = [&](IoError error, fs::path path) -> std::expected<std::vector<fs::path>, SplitFailure> {
        writer.discard_all();
        return std::unexpected(SplitFailure{std::move(error), std::move(path)});
    };

    std::string window;
    for (std::uint64_t at = content; at < len;) {
        if (cancel.is_set()) return fail(IoError::cancelled(), {});
        pause_if_sets_undone();
        const std::uint64_t end = std::min(len, at + kSplitWindow);
        const auto [ok, n] = document.read_into(at, end, window);
        // A short read is a failure as well; going on would leave bytes out of the parts.
        if (!ok || n != end - at) return fail(IoError::other("Could not read the document"), {});
        if (auto w = run.window(std::string_view(window.data(), n), at); !w) return fail(w.error(), writer.failed_path());
        at = end;
        progress.done.store(end);
    }
    // Closes the part left open after the last cut; it does nothing when the document ended
    // exactly at a cut.
    if (auto f = finish_part(writer); !f) return fail(f.error(), writer.failed_path());
    if (auto p = publish_parts(writer); !p) return fail(p.error(), writer.failed_path());
    return writer.parts();
}

}  // namespace quorvel
