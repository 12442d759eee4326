/*
 * Streams a document into a fresh temporary file beside the target and returns that file's path
 * with the counts for the operation; the target itself is not written here. save_document creates
 * the file, picks one write function by the type held in the SaveOp variant, then syncs on success
 * or unlinks the file on failure. The write functions share one KeptErrorWriter over the
 * FileWriter, except that unchanged runs of a mapped source may be copied straight to the file
 * descriptor. Line-break conversion is a stream: LineBreakWriter carries state between
 * write_with_line_breaks calls, which must arrive in document order and be closed by
 * finish_line_breaks. free_disk_space stands apart and only queries the file system.
 */
#include "file/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdlib>

#include "cli/interrupt_cleanup.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "settings.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// The result of unlink is ignored, so a failed removal never replaces the save error that led
// here.
void remove_quietly(const fs::path& p) {
    if (!p.empty()) ::unlink(p.c_str());
}

}  // namespace

// Climbs from the path towards its root until a directory is found, because the target, and even
// its folders, may not exist yet. A file is not a directory, so its parent is the one measured.
std::optional<std::uint64_t> free_disk_space(const fs::path& path) {
    if (const auto fake = engine_settings().fake_free) return fake->bytes;
    fs::path probe = path;
    for (;;) {
        std::error_code ec;
        if (!probe.empty() && fs::is_directory(probe, ec)) break;
        if (!probe.has_parent_path() || probe.parent_path() == probe) {
            // A relative path runs out of parents without reaching a root: "a/b" goes to "a" and
            // then to ".", the current directory. An absolute path that gets here has failed at
            // its root, and the answer is unknown.
            if (probe.empty() || !probe.is_absolute()) {
                probe = ".";
                if (fs::is_directory(probe, ec)) break;
            }
            return std::nullopt;
        }
        probe = probe.parent_path();
    }
    struct statvfs info {};
    if (::statvfs(probe.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; 1,000 blocks of
    // 4,096 bytes give 4,096,000. Both factors are widened first so that the product is computed
    // in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// The count is added to, never reset, so a caller that encodes window by window passes the same
// variable each time and ends up with the total. The text is examined character by character only
// when the check of the whole text fails.
std::string encode_for_save(const Encoding& target, std::string_view text, std::uint64_t& unencodable) {
    if (!target.can_encode(text)) {
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t start = i;
            // Step one UTF-8 scalar (lead byte plus continuation bytes).
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
            // Each slice is one whole character, so a three-byte character the target lacks adds
            // 1, not 3.
            if (!target.can_encode(text.substr(start, i - start))) ++unencodable;
        }
    }
    return target.encode(text);
}

namespace {

enum class Unit { Cr, Lf, Other };

}  // namespace

// Collects unchanged bytes as a run and writes it only when a break or the end of the chunk is
// reached. A CR is held back, since the next unit decides whether it is half of a pair. With an LF
// target, "a\r" followed by "\nb" writes "a" in the first call, then "\n" and "b" in the second,
// so written is 3. A UTF-16 chunk must start on a two-byte unit, as the scan counts units from its
// first byte.
IoStatus write_with_line_breaks(LineBreakWriter& st, std::string_view bytes) {
    const auto put = [&](std::string_view b) -> IoStatus {
        // Runs between adjacent breaks are empty; they are dropped here and do not reach the
        // writer.
        if (b.empty()) return {};
        if (!st.out->put(b)) return io_fail(*st.out->error);
        st.written += b.size();
        return {};
    };
    if (!st.target_break) return put(bytes);

    const std::size_t unit = st.encoding.unit();
    const bool le = st.encoding.kind == EncodingKind::Utf16Le;
    const auto unit_at = [&](std::size_t i) -> Unit {
        if (unit == 1) {
            if (bytes[i] == '\r') return Unit::Cr;
            if (bytes[i] == '\n') return Unit::Lf;
            return Unit::Other;
        }
        if (i + 1 >= bytes.size()) return Unit::Other;  // a trailing odd byte matches nothing
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        // Whole units are compared, not bytes, so the big-endian character 0D 0A gives 0x0D0A and
        // is not taken for a CR or an LF. The little-endian pair 0D 00 gives 0x0D and is a CR.
        const unsigned v = le ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
        if (v == 0x0D) return Unit::Cr;
        if (v == 0x0A) return Unit::Lf;
        return Unit::Other;
    };
    // The UTF-16 forms need the explicit length 2, because a zero byte would otherwise end the
    // string early.
    const std::string cr_unit = unit == 1 ? std::string("\r") : (le ? std::string("\r\0", 2) : std::string("\0\r", 2));
    const std::string& brk = *st.target_break;
    const bool cr_becomes_break = st.encoding.cr_only || st.convert_lone_cr;

    std::size_t i = 0;
    std::size_t run = 0;  // start of the unchanged run being collected
    while (i < bytes.size()) {
        const std::size_t len = std::min(unit, bytes.size() - i);
        const Unit u = unit_at(i);
        // Settles the CR held from the previous unit, possibly from the previous call, before the
        // current unit is looked at. Without convert_lone_cr, "\r\r\n" writes the first CR as it
        // is, holds the second, and the LF then turns that one into a single break.
        if (st.pending_cr) {
            st.pending_cr = false;
            if (u == Unit::Lf) {
                if (auto r = put(brk); !r) return r;
                i += len;
                run = i;
                continue;
            }
            // No continue here: the current unit is still unhandled and may itself be a CR that
            // has to be held. The run is empty at this point, so nothing is written out of order.
            if (auto r = put(cr_becomes_break ? std::string_view(brk) : std::string_view(cr_unit)); !r) return r;
        }
        if (u == Unit::Other) {
            i += len;
            continue;
        }
        if (auto r = put(bytes.substr(run, i - run)); !r) return r;
        if (u == Unit::Cr) {
            st.pending_cr = true;
        } else if (st.encoding.cr_only) {
            // In a CR-only document a lone LF is ordinary content and is copied unchanged.
            if (auto r = put(bytes.substr(i, len)); !r) return r;
        } else {
            if (auto r = put(brk); !r) return r;
        }
        i += len;
        run = i;
    }
    return put(bytes.substr(run, i - run));
}

// Must run once after the last chunk, or a document ending in CR loses that byte. The flag is
// cleared before writing, so a second call does nothing.
IoStatus finish_line_breaks(LineBreakWriter& st) {
    if (!st.target_break || !st.pending_cr) return {};
    st.pending_cr = false;
    const bool le = st.encoding.kind == EncodingKind::Utf16Le;
    const std::string cr_unit =
        st.encoding.unit() == 1 ? std::string("\r") : (le ? std::string("\r\0", 2) : std::string("\0\r", 2));
    const std::string& out = (st.encoding.cr_only || st.convert_lone_cr) ? *st.target_break : cr_unit;
    if (!st.out->put(out)) return io_fail(*st.out->error);
    st.written += out.size();
    return {};
}

}  // namespace quorvel

// ---- save_document ----------------------------------------------------------------------------

#include "text/tree.h"

namespace quorvel {
namespace {

constexpr std::size_t kSaveBuffer = 8'388'608;
// The most bytes handled between two looks at the cancel flag. A document of 40,000,000 bytes is
// written in three steps, ending at 16,777,216, 33,554,432 and 40,000,000.
constexpr std::uint64_t kPlainStep = 16'777'216;
// Measured in source bytes. A whole window is held in memory in raw, decoded and encoded form at
// once, so a larger value multiplies the memory used.
constexpr std::uint64_t kReencodeWindow = 4'194'304;

constexpr std::string_view kReadWhileSaving = "Could not read the document while saving.";

using SaveResult = std::expected<SavedTemp, SaveFailure>;

std::unexpected<SaveFailure> failed(std::string message) { return std::unexpected(SaveFailure{false, std::move(message)}); }
std::unexpected<SaveFailure> cancelled() { return std::unexpected(SaveFailure{true, {}}); }

// The document's bytes, with line breaks converted when `breaks` is given.
SaveResult write_plain(const PieceTree& doc, const fs::path& target, const LineBreakSave* breaks,
                       const CancelFlag& cancel, const ProgressPair* progress, KeptErrorWriter& file,
                       SavedTemp& saved) {
    const Encoding& enc = doc.encoding();
    // With no `breaks`, target_break stays empty and the bytes pass through unchanged, which lets
    // a plain save share this path.
    LineBreakWriter state;
    state.encoding = enc;
    state.out = &file;
    if (breaks) {
        Encoding plain = enc;
        plain.cr_only = false;
        state.target_break = enc.cr_only ? plain.encode("\r") : plain.encode(line_break_text(breaks->target));
        state.convert_lone_cr = breaks->convert_lone_cr;
    }
    KeptErrorWriter converter;
    // Bytes go from the tree to this converter, through write_with_line_breaks, and on to `file`.
    // The lambda refers to the local `state`, so the converter must not outlive this call.
    converter.write = [&state](std::string_view bytes) { return write_with_line_breaks(state, bytes); };

    const std::uint64_t length = doc.len();
    std::uint64_t handed = 0;
    for (std::uint64_t pos = 0; pos < length; pos += kPlainStep) {
        if (cancel.is_set()) return cancelled();
        const std::uint64_t end = std::min(pos + kPlainStep, length);
        const bool ok = doc.write_converted(pos, end, converter, handed);
        // The kept write error is tested first so that a full disk, for example, is reported as
        // such; a false result without one is reported as a failed read.
        if (converter.error) return failed(describe_save_error(*converter.error, target));
        if (!ok) return failed(std::string(kReadWhileSaving));
        if (progress) progress->done.store(handed);
    }
    if (auto r = finish_line_breaks(state); !r) return failed(describe_save_error(r.error(), target));
    saved.extra = length;
    saved.written = state.written;
    return saved;
}

// Copies [offset, offset + len) of the opened file into the writer's file inside the kernel
// (no pass through this process's memory). False when the system cannot copy between these two
// files (the caller copies the rest itself); a short copy means the file shrank while open.
enum class KernelCopy { Done, Unsupported, Shrank, WriteError };
// Reads at its own offset `in`, which leaves the position of `from` alone, while the null output
// offset makes the kernel write at the current position of `to` and advance it. One call may copy
// less than asked, so the loop subtracts what was really copied.
KernelCopy copy_in_kernel(int from, std::uint64_t offset, std::uint64_t len, int to, const CancelFlag& cancel,
                          const ProgressPair* progress, std::uint64_t& handed, int& error) {
    loff_t in = static_cast<loff_t>(offset);
    while (len > 0) {
        // Done is also the answer on cancel, so the caller must look at the flag again before it
        // counts the piece as copied.
        if (cancel.is_set()) return KernelCopy::Done;
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(len, kPlainStep));
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, step, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // These codes mean that this pair of files or this kernel cannot do the copy, so they
            // are kept apart from real write errors such as a full disk.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
                return KernelCopy::Unsupported;
            error = errno;
            return KernelCopy::WriteError;
        }
        if (n == 0) return KernelCopy::Shrank;
        len -= static_cast<std::uint64_t>(n);
        handed += static_cast<std::uint64_t>(n);
        if (progress) progress->done.store(handed);
    }
    return KernelCopy::Done;
}

// The document's bytes, unchanged, with the runs of a mapped file copied inside the kernel and
// the inserted text written through the buffer. None when this path does not apply (the caller
// writes through the tree instead); it applies only before anything was written.
std::optional<SaveResult> write_plain_by_pieces(const PieceTree& doc, const fs::path& target, const CancelFlag& cancel,
                                                const ProgressPair* progress, FileWriter& writer,
                                                KeptErrorWriter& file, SavedTemp& saved) {
    const SharedSource& source = doc.source();
    // The kernel copy needs the descriptor of the mapped original. Returning none here comes
    // before the first write, so the caller can still start write_plain on an empty file.
    if (!source || !source->is_mapped() || !source->mapped()) return std::nullopt;
    const int from = source->mapped()->fd();
    std::uint64_t pos = 0;
    std::uint64_t handed = 0;
    bool kernel = true;
    for (const auto& leaf : *doc.leaves()) {
        for (const Piece& piece : leaf->pieces) {
            if (cancel.is_set()) return cancelled();
            if (!piece.from_add && kernel) {
                // The kernel writes at the descriptor's position and knows nothing of the writer's
                // buffer. Without this flush, inserted text still in the buffer would land after
                // the run that follows it in the document.
                if (auto r = writer.flush(); !r) return failed(describe_save_error(r.error(), target));
                int error = 0;
                const std::uint64_t before = handed;
                switch (copy_in_kernel(from, piece.offset, piece.len, writer.fd(), cancel, progress, handed, error)) {
                case KernelCopy::Done:
                    if (cancel.is_set()) return cancelled();
                    pos += piece.len;
                    // Moves on to the next piece, whereas the break in the Unsupported case only
                    // leaves the switch and lets the loop below write the same piece.
                    continue;
                case KernelCopy::Shrank: return failed(std::string(kReadWhileSaving));
                case KernelCopy::WriteError: return failed(describe_save_error(IoError::from_errno(error), target));
                case KernelCopy::Unsupported:
                    // The loop below restarts at `pos`, the start of this piece, so it may take
                    // over only if none of the piece was copied; otherwise those bytes would
                    // appear twice.
                    if (handed != before) return failed(std::string(kReadWhileSaving));
                    // Stays off for the remaining pieces, so a refused copy is tried once and not
                    // for each of them.
                    kernel = false;
                    break;
                }
            }
            // Inserted text, or a file run the kernel cannot copy: through the tree.
            for (std::uint64_t at = pos, end = pos + piece.len; at < end;) {
                if (cancel.is_set()) return cancelled();
                const std::uint64_t stop = std::min(at + kPlainStep, end);
                if (!doc.write_range_kept(at, stop, file)) return failed(std::string(kReadWhileSaving));
                if (file.error) return failed(describe_save_error(*file.error, target));
                handed += stop - at;
                if (progress) progress->done.store(handed);
                at = stop;
            }
            pos += piece.len;
        }
    }
    saved.extra = doc.len();
    saved.written = handed;
    return saved;
}

// Decoded and encoded again, optionally with another break and a byte-order mark.
SaveResult write_reencoded(const PieceTree& doc, const fs::path& target, const ReencodeSave& op,
                           const CancelFlag& cancel, const ProgressPair* progress, KeptErrorWriter& file,
                           SavedTemp& saved) {
    const Encoding& enc = doc.encoding();
    Encoding out_enc;
    out_enc.kind = op.target;
    const auto put = [&](std::string_view b) -> bool {
        if (!file.put(b)) return false;
        saved.written += b.size();
        return true;
    };
    const auto write_error = [&] { return failed(describe_save_error(*file.error, target)); };

    // The mark is written before any text and is counted in `written`. Code pages have none, so
    // the request is ignored for them.
    if (op.byte_order_mark && !is_code_page(out_enc.kind)) {
        if (!put(bom_bytes(out_enc.kind))) return write_error();
    }
    std::optional<std::string> target_break;
    if (op.line_break) target_break = out_enc.encode(line_break_text(*op.line_break));
    const std::uint64_t length = doc.len();
    std::uint64_t pos = 0;
    bool held_cr = false;
    while (pos < length) {
        if (cancel.is_set()) return cancelled();
        std::uint64_t end = doc.char_boundary_at(std::min(pos + kReencodeWindow, length));
        // Rounding down to a character boundary can give `pos` itself; taking one whole character
        // instead keeps the loop moving.
        if (end <= pos) end = doc.next_char_offset(pos);
        auto bytes = doc.read_vec(pos, end);
        if (!bytes) return failed(describe_save_error(document_read_error(), target));
        std::string text = enc.decode_to_string(*bytes);
        if (!target_break) {
            // Without a target break the decoded text keeps its CRs and LFs, so a pair split
            // between windows needs no care.
            if (!put(encode_for_save(out_enc, text, saved.count))) return write_error();
        } else {
            // A CR held from the previous window is put back in front, so a pair split as "x\r"
            // and "\ny" is seen whole and gives one break.
            if (held_cr) text.insert(text.begin(), '\r');
            held_cr = false;
            // The last window keeps its final CR, since no later window would write it.
            if (end < length && !text.empty() && text.back() == '\r') {
                text.pop_back();
                held_cr = true;
            }
            std::string lf_text;
            lf_text.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                // Brings CR LF, lone CR and LF all down to LF. Unlike a line-break save, a lone CR
                // counts as a break here without any option.
                if (text[i] == '\r') {
                    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                    lf_text.push_back('\n');
                } else {
                    lf_text.push_back(text[i]);
                }
            }
            // Encoding the whole window also counts the unencodable characters, so this call is
            // needed even when the lines are encoded one by one below; those calls do not count
            // again.
            std::string encoded = encode_for_save(out_enc, lf_text, saved.count);
            if (out_enc.encode("\n") == *target_break) {
                if (!put(encoded)) return write_error();
            } else {
                // Text and breaks are written in turn: "a\nb" with a CR LF target gives "a", the
                // break, "b". The part after the last LF gets no break, because the next window
                // may continue that line.
                std::size_t start = 0;
                for (;;) {
                    const std::size_t nl = lf_text.find('\n', start);
                    const std::string_view line =
                        std::string_view(lf_text).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                    if (!put(out_enc.encode(line))) return write_error();
                    if (nl == std::string::npos) break;
                    if (!put(*target_break)) return write_error();
                    start = nl + 1;
                }
            }
        }
        pos = end;
        if (progress) progress->done.store(end);
    }
    saved.extra = length;
    return saved;
}

// Another engine's operation: its own writer fills the file.
SaveResult write_by_operation(const PieceTree& doc, const fs::path& target, const EngineSave& op,
                              const CancelFlag& cancel, const ProgressPair* progress, KeptErrorWriter& file,
                              SavedTemp& saved) {
    if (!op.run) return failed(describe_save_error(IoError::other("no writer for this save operation"), target));
    const ByteWriter out = [&file](std::string_view bytes) -> IoStatus {
        if (!file.put(bytes)) return io_fail(*file.error);
        return {};
    };
    // The operation writes through `out`, so a write failure is kept in `file` and also returned
    // to the operation, which can stop and report it. Cancellation is checked before the error and
    // wins if both are set.
    SaveOpOutcome outcome = op.run(doc, out, cancel, progress);
    if (outcome.cancelled) return cancelled();
    const bool transform = op.kind == EngineSaveKind::Transform;
    if (outcome.error) {
        // Invalid data from a transform concerns the content, not the disk, so its message goes to
        // the user unchanged.
        if (transform && outcome.error->kind == IoErrorKind::InvalidData) return failed(outcome.error->message);
        if (transform) return failed(save_error_message(target, std::move(*outcome.error)));
        return failed(describe_save_error(*outcome.error, target));
    }
    const SaveOpNumbers& n = outcome.numbers;
    // The kind decides where each number goes. For {3, 1000, 1006}, Replace gives count 3, extra
    // 1000 and written 1006, while SortLines gives count 3, the document's length as extra, and
    // written 0.
    switch (op.kind) {
    case EngineSaveKind::Replace:
    case EngineSaveKind::CsvRewrite:
    case EngineSaveKind::TableRewrite: saved.count = n.first, saved.extra = n.second, saved.written = n.last; break;
    case EngineSaveKind::FilteredLines: saved.count = n.first, saved.extra = doc.len(), saved.written = n.last; break;
    case EngineSaveKind::Transform: saved.count = 0, saved.extra = doc.len(), saved.written = n.last; break;
    case EngineSaveKind::ColumnEdit:
    case EngineSaveKind::SortLines: saved.count = n.first, saved.extra = doc.len(), saved.written = 0; break;
    }
    return saved;
}

}  // namespace

std::expected<SavedTemp, SaveFailure> save_document(const PieceTree& doc, const fs::path& target, const SaveOp& op,
                                                    const CancelFlag& cancel, const ProgressPair* progress) {
    const fs::path temp = fresh_temp_beside(target);
    // Command mode removes it when a signal ends the process; its caller takes it back.
    remove_on_interrupt(temp);
    // The path is registered for interrupt cleanup before the file exists, so there is no moment
    // when a signal could leave an unregistered file behind.
    auto created = FileWriter::create_new(temp, kSaveBuffer);
    if (!created) {
        // Nothing was created by this call, so the path is only taken off the list and not
        // unlinked. The message is built from the target, not from the temporary name.
        forget_on_interrupt(temp);
        return failed(describe_save_error(created.error(), target));
    }
    FileWriter writer = std::move(*created);
    if (progress) progress->total.store(doc.len());

    KeptErrorWriter file;
    file.write = [&writer](std::string_view bytes) { return writer.write(bytes); };
    SavedTemp saved;
    saved.temp_path = temp;

    SaveResult result = std::visit(
        [&](const auto& chosen) -> SaveResult {
            using Op = std::decay_t<decltype(chosen)>;
            if constexpr (std::is_same_v<Op, PlainSave>) {
                // This tests whether the piece path applied, not whether it succeeded: a failure
                // or cancellation inside it is returned too, and only none falls through to
                // write_plain.
                if (auto by_pieces = write_plain_by_pieces(doc, target, cancel, progress, writer, file, saved))
                    return std::move(*by_pieces);
                return write_plain(doc, target, nullptr, cancel, progress, file, saved);
            } else if constexpr (std::is_same_v<Op, LineBreakSave>) {
                return write_plain(doc, target, &chosen, cancel, progress, file, saved);
            } else if constexpr (std::is_same_v<Op, ReencodeSave>) {
                return write_reencoded(doc, target, chosen, cancel, progress, file, saved);
            } else {
                return write_by_operation(doc, target, chosen, cancel, progress, file, saved);
            }
        },
        op);
    if (result) {
        // A save counts as done only once the sync succeeds; an error that shows up this late
        // turns the result into a failure and the file is removed below.
        if (auto r = writer.sync(); !r) result = failed(describe_save_error(r.error(), target));
    }
    writer.close();
    if (!result) {
        // The file is unlinked before its path is forgotten, so an interrupt between the two steps
        // still finds it registered. On success the registration stays in place for the caller.
        remove_quietly(temp);
        forget_on_interrupt(temp);
    }
    return result;
}

}  // namespace quorvel
