#include "file/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "file/file_writer.h"
#include "file/paths.h"
#include "settings.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr int kReplaceAttempts = 40;
constexpr auto kReplaceRetryDelay = std::chrono::milliseconds(50);

// Errors that a program holding the file briefly may cause; worth another attempt.
bool is_transient_replace_error(int code) { return code == EBUSY || code == ETXTBSY || code == EAGAIN; }

IoStatus rename_with_retries(const fs::path& from, const fs::path& to) {
    int code = 0;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        code = errno;
        if (!is_transient_replace_error(code)) break;
        std::this_thread::sleep_for(kReplaceRetryDelay);
    }
    return io_fail(IoError::from_errno(code));
}

void sync_folder_of(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void remove_quietly(const fs::path& p) {
    if (!p.empty()) ::unlink(p.c_str());
}

// Copies the target's bytes into a new file at `to` (used where the file system refuses links).
IoStatus copy_file_contents(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return io_fail(IoError::from_errno(errno));
    auto out = FileWriter::create_new(to, 1 << 20);
    if (!out) {
        ::close(in);
        return io_fail(out.error());
    }
    std::string buf(1 << 20, '\0');
    IoStatus status;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            status = io_fail(IoError::from_errno(errno));
            break;
        }
        if (n == 0) break;
        status = out->write({buf.data(), static_cast<std::size_t>(n)});
        if (!status) break;
    }
    ::close(in);
    if (status) status = out->sync();
    out->close();
    if (!status) remove_quietly(to);
    return status;
}

// Backup made before the rename: a hard link shares the old content without copying it.
IoStatus make_backup_copy(const fs::path& target, const fs::path& backup_tmp) {
    ::unlink(backup_tmp.c_str());
    if (::link(target.c_str(), backup_tmp.c_str()) == 0) return {};
    return copy_file_contents(target, backup_tmp);
}

fs::path temporary_backup_path(const fs::path& temp) {
    fs::path p = temp;
    p.replace_extension("bak.tmp");
    return p;
}

}  // namespace

fs::path temp_path_beside(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string name = target.has_filename() ? display_path(target.filename()) : std::string();
    if (name.empty()) name = "file";
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const unsigned long long time = nanos > 0 ? static_cast<unsigned long long>(nanos) : 0ull;
    return folder / fmt::format(".{}.{}-{}.quorvel.tmp", name, static_cast<long>(::getpid()), time);
}

fs::path backup_path(const fs::path& target) {
    fs::path p = target;
    p += ".bak";
    return p;
}

std::string describe_save_error(const IoError& error, const fs::path& target) {
    const std::string path = display_path(target);
    switch (error.os_code) {
    case ENOSPC:
    case EDQUOT: return fmt::format("Not enough disk space to save “{}”.", path);
    case EBUSY:
    case ETXTBSY: return fmt::format("“{}” is in use by another process. Close it there and try again.", path);
    case EACCES:
    case EPERM:
    case EROFS: return fmt::format("Access denied writing “{}”. The file may be read-only or protected.", path);
    default: break;
    }
    if (error.kind == IoErrorKind::NotFound || error.os_code == ENOTDIR)
        return fmt::format("Folder not found for “{}”.", path);
    if (error.kind == IoErrorKind::PermissionDenied) return fmt::format("Access denied writing “{}”.", path);
    return fmt::format("Could not save “{}”: {}", path, error.message);
}

std::string save_error_message(const fs::path& target, IoError error) { return describe_save_error(error, target); }

std::optional<std::uint64_t> free_disk_space(const fs::path& path) {
    if (const auto fake = engine_settings().fake_free) return fake->bytes;
    fs::path probe = path;
    for (;;) {
        std::error_code ec;
        if (!probe.empty() && fs::is_directory(probe, ec)) break;
        if (!probe.has_parent_path() || probe.parent_path() == probe) {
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
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::expected<void, std::string> replace_file_atomically(const fs::path& temp, const fs::path& target,
                                                         bool keep_backup) {
    const auto fail = [&](const IoError& e) -> std::expected<void, std::string> {
        remove_quietly(temp);
        return std::unexpected(describe_save_error(e, target));
    };
    struct stat target_info {};
    if (::stat(target.c_str(), &target_info) != 0) {
        if (auto r = rename_with_retries(temp, target); !r) return fail(r.error());
        sync_folder_of(target);
        return {};
    }
    // The new file takes the old one's permissions (and owner where we may set it).
    ::chmod(temp.c_str(), target_info.st_mode & 07777);
    if (::chown(temp.c_str(), target_info.st_uid, target_info.st_gid) != 0) {
        // Only the owner or root may give a file away; the mode is what matters here.
    }
    fs::path backup_tmp;
    if (keep_backup) {
        backup_tmp = temporary_backup_path(temp);
        if (auto r = make_backup_copy(target, backup_tmp); !r) return fail(r.error());
    }
    if (auto r = rename_with_retries(temp, target); !r) {
        remove_quietly(backup_tmp);
        return fail(r.error());
    }
    if (keep_backup) {
        // The old backup is replaced only now, so a failed save never loses it.
        if (::rename(backup_tmp.c_str(), backup_path(target).c_str()) != 0) remove_quietly(backup_tmp);
    }
    sync_folder_of(target);
    return {};
}

std::string encode_for_save(const Encoding& target, std::string_view text, std::uint64_t& unencodable) {
    if (!target.can_encode(text)) {
        std::size_t i = 0;
        while (i < text.size()) {
            const std::size_t start = i;
            // Step one UTF-8 scalar (lead byte plus continuation bytes).
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
            if (!target.can_encode(text.substr(start, i - start))) ++unencodable;
        }
    }
    return target.encode(text);
}

namespace {

enum class Unit { Cr, Lf, Other };

}  // namespace

IoStatus write_with_line_breaks(LineBreakWriter& st, std::string_view bytes) {
    const auto put = [&](std::string_view b) -> IoStatus {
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
        const unsigned v = le ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
        if (v == 0x0D) return Unit::Cr;
        if (v == 0x0A) return Unit::Lf;
        return Unit::Other;
    };
    const std::string cr_unit = unit == 1 ? std::string("\r") : (le ? std::string("\r\0", 2) : std::string("\0\r", 2));
    const std::string& brk = *st.target_break;
    const bool cr_becomes_break = st.encoding.cr_only || st.convert_lone_cr;

    std::size_t i = 0;
    std::size_t run = 0;  // start of the unchanged run being collected
    while (i < bytes.size()) {
        const std::size_t len = std::min(unit, bytes.size() - i);
        const Unit u = unit_at(i);
        if (st.pending_cr) {
            st.pending_cr = false;
            if (u == Unit::Lf) {
                if (auto r = put(brk); !r) return r;
                i += len;
                run = i;
                continue;
            }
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
            if (auto r = put(bytes.substr(i, len)); !r) return r;
        } else {
            if (auto r = put(brk); !r) return r;
        }
        i += len;
        run = i;
    }
    return put(bytes.substr(run, i - run));
}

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
constexpr std::uint64_t kPlainStep = 16'777'216;
constexpr std::uint64_t kReencodeWindow = 4'194'304;

constexpr std::string_view kReadWhileSaving = "Could not read the document while saving.";

using SaveResult = std::expected<SavedTemp, SaveFailure>;

std::unexpected<SaveFailure> failed(std::string message) { return std::unexpected(SaveFailure{false, std::move(message)}); }
std::unexpected<SaveFailure> cancelled() { return std::unexpected(SaveFailure{true, {}}); }

// Kinds 0 and 1: the document's bytes, with line breaks converted for kind 1.
SaveResult write_plain(const PieceTree& doc, const fs::path& target, const SaveOp& op, const CancelFlag& cancel,
                       const ProgressPair* progress, KeptErrorWriter& file, SavedTemp& saved) {
    const Encoding& enc = doc.encoding();
    LineBreakWriter state;
    state.encoding = enc;
    state.out = &file;
    if (op.kind == kSaveLineBreaks) {
        const auto kind = static_cast<LineBreakKind>(std::min<std::uint32_t>(op.flags & 0xFF, 4));
        Encoding plain = enc;
        plain.cr_only = false;
        state.target_break = enc.cr_only ? plain.encode("\r") : plain.encode(line_break_text(kind));
        state.convert_lone_cr = ((op.flags >> 8) & 0xFF) != 0;
    }
    KeptErrorWriter converter;
    converter.write = [&state](std::string_view bytes) { return write_with_line_breaks(state, bytes); };

    const std::uint64_t length = doc.len();
    std::uint64_t handed = 0;
    for (std::uint64_t pos = 0; pos < length; pos += kPlainStep) {
        if (cancel.is_set()) return cancelled();
        const std::uint64_t end = std::min(pos + kPlainStep, length);
        const bool ok = doc.write_converted(pos, end, converter, handed);
        if (converter.error) return failed(describe_save_error(*converter.error, target));
        if (!ok) return failed(std::string(kReadWhileSaving));
        if (progress) progress->done.store(handed);
    }
    if (auto r = finish_line_breaks(state); !r) return failed(describe_save_error(r.error(), target));
    saved.extra = length;
    saved.written = state.written;
    return saved;
}

// Kind 4: decoded and encoded again, optionally with another break and a byte-order mark.
SaveResult write_reencoded(const PieceTree& doc, const fs::path& target, const SaveOp& op, const CancelFlag& cancel,
                           const ProgressPair* progress, KeptErrorWriter& file, SavedTemp& saved) {
    const Encoding& enc = doc.encoding();
    Encoding out_enc;
    out_enc.kind = static_cast<EncodingKind>(std::min<std::uint32_t>(op.flags & 0xFF, kEncodingKindCount - 1));
    const std::uint32_t break_choice = (op.flags >> 8) & 0xFF;
    const bool want_bom = ((op.flags >> 16) & 1) != 0;
    const auto put = [&](std::string_view b) -> bool {
        if (!file.put(b)) return false;
        saved.written += b.size();
        return true;
    };
    const auto write_error = [&] { return failed(describe_save_error(*file.error, target)); };

    if (want_bom && !is_code_page(out_enc.kind)) {
        if (!put(bom_bytes(out_enc.kind))) return write_error();
    }
    std::optional<std::string> target_break;
    if (break_choice <= 4) {
        const std::string_view text = (break_choice == 0 || break_choice == 3) ? "\n"
                                      : (break_choice == 1 || break_choice == 4) ? "\r\n"
                                                                                  : "\r";
        target_break = out_enc.encode(text);
    }
    const std::uint64_t length = doc.len();
    std::uint64_t pos = 0;
    bool held_cr = false;
    while (pos < length) {
        if (cancel.is_set()) return cancelled();
        std::uint64_t end = doc.char_boundary_at(std::min(pos + kReencodeWindow, length));
        if (end <= pos) end = doc.next_char_offset(pos);
        auto bytes = doc.read_vec(pos, end);
        if (!bytes) return failed(describe_save_error(document_read_error(), target));
        std::string text = enc.decode_to_string(*bytes);
        if (!target_break) {
            if (!put(encode_for_save(out_enc, text, saved.count))) return write_error();
        } else {
            if (held_cr) text.insert(text.begin(), '\r');
            held_cr = false;
            if (end < length && !text.empty() && text.back() == '\r') {
                text.pop_back();
                held_cr = true;
            }
            std::string lf_text;
            lf_text.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r') {
                    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                    lf_text.push_back('\n');
                } else {
                    lf_text.push_back(text[i]);
                }
            }
            std::string encoded = encode_for_save(out_enc, lf_text, saved.count);
            if (out_enc.encode("\n") == *target_break) {
                if (!put(encoded)) return write_error();
            } else {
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

// Kinds 2, 3 and 5 to 9: the operation's own writer fills the file.
SaveResult write_by_operation(const PieceTree& doc, const fs::path& target, const SaveOp& op, const CancelFlag& cancel,
                              const ProgressPair* progress, KeptErrorWriter& file, SavedTemp& saved) {
    if (!op.run) return failed(describe_save_error(IoError::other("no writer for this save operation"), target));
    const ByteWriter out = [&file](std::string_view bytes) -> IoStatus {
        if (!file.put(bytes)) return io_fail(*file.error);
        return {};
    };
    SaveOpOutcome outcome = op.run(doc, out, cancel, progress);
    if (outcome.cancelled) return cancelled();
    if (outcome.error) {
        if (op.kind == 7 && outcome.error->kind == IoErrorKind::InvalidData) return failed(outcome.error->message);
        if (op.kind == 7) return failed(save_error_message(target, std::move(*outcome.error)));
        return failed(describe_save_error(*outcome.error, target));
    }
    const SaveOpNumbers& n = outcome.numbers;
    switch (op.kind) {
    case 2:
    case 3:
    case 5: saved.count = n.first, saved.extra = n.second, saved.written = n.last; break;
    case 6: saved.count = n.first, saved.extra = doc.len(), saved.written = n.last; break;
    case 7: saved.count = 0, saved.extra = doc.len(), saved.written = n.last; break;
    default: saved.count = n.first, saved.extra = doc.len(), saved.written = 0; break;  // 8 and 9
    }
    return saved;
}

}  // namespace

std::expected<SavedTemp, SaveFailure> save_document(const PieceTree& doc, const fs::path& target, const SaveOp& op,
                                                    const CancelFlag& cancel, const ProgressPair* progress) {
    const fs::path temp = temp_path_beside(target);
    auto created = FileWriter::create_new(temp, kSaveBuffer);
    if (!created) return failed(describe_save_error(created.error(), target));
    FileWriter writer = std::move(*created);
    if (progress) progress->total.store(doc.len());

    KeptErrorWriter file;
    file.write = [&writer](std::string_view bytes) { return writer.write(bytes); };
    SavedTemp saved;
    saved.temp_path = temp;

    SaveResult result = [&]() -> SaveResult {
        switch (op.kind) {
        case kSavePlain:
        case kSaveLineBreaks: return write_plain(doc, target, op, cancel, progress, file, saved);
        case kSaveReencode: return write_reencoded(doc, target, op, cancel, progress, file, saved);
        default: return write_by_operation(doc, target, op, cancel, progress, file, saved);
        }
    }();
    if (result) {
        if (auto r = writer.sync(); !r) result = failed(describe_save_error(r.error(), target));
    }
    writer.close();
    if (!result) remove_quietly(temp);
    return result;
}

}  // namespace quorvel
