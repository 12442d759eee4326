/*
 * Runs the caller's body against a compressing writer over a fresh temporary file, then finishes,
 * syncs and closes that file before it takes the target's place. The body's result decides between
 * Done, Cancelled and Failed.
 */
#include "app/ops/convert/output_beside.h"

#include <system_error>

#include "app/format.h"
#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

TaskOutcome write_output_beside(const fs::path& target, const std::function<OutputBodyResult(const ByteWriter& out)>& body) {
    const fs::path temp = fresh_temp_beside(target);
    auto file = FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return {TaskOutcome::Failed{describe_save_error(file.error(), target)}};
    // Errors are described for the target, the name the user knows, rather than for the temporary
    // file.
    const auto fail = [&](const IoError& e) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return TaskOutcome{TaskOutcome::Failed{describe_save_error(e, target)}};
    };
    const Compression compression = compression_from_path(target);
    auto made = CompressedWriter::create(compression, std::move(*file));
    if (!made) return fail(made.error());
    CompressedWriter writer = std::move(*made);
    OutputBodyResult result = body(writer.byte_writer());
    // Moving the writer into an inner scope destroys it before fail removes its file.
    if (result.error) {
        { CompressedWriter dropped = std::move(writer); }
        return fail(*result.error);
    }
    auto finished = std::move(writer).finish();
    if (!finished) return fail(finished.error());
    // Synced before the replacement, so a crash just after it cannot leave the target's name on
    // data that never reached the disk.
    if (auto synced = finished->sync(); !synced) return fail(synced.error());
    finished->close();
    // A cancelled body still passes through finish and sync, so an error there gives Failed, not
    // Cancelled.
    if (result.cancelled) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return {TaskOutcome::Cancelled{}};
    }
    if (auto replaced = replace_file_atomically(temp, target, false); !replaced) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return {TaskOutcome::Failed{replaced.error()}};
    }
    // The output is already in place here: an unreadable size only drops the sentence.
    if (compression != Compression::None) {
        std::error_code ec;
        const auto size = fs::file_size(target, ec);
        if (!ec) result.message += " " + translate_format("Compressed to {size}.", {{"size", format_size(size)}});
    }
    return {TaskOutcome::Done{std::move(result.message), target}};
}

}  // namespace quorvel
