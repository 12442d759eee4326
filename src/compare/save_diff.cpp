/*
 * Opens the other file if the job has not done so, puts both sides into a DiffRequest, and lets
 * diff_to_unified push text through a CompressedWriter into a FileWriter on the temporary file.
 * Results come back as a SaveDiffOutcome: every error becomes a Failed message, while Cancelled
 * carries neither message nor path.
 */
#include "compare/save_diff.h"

#include <unistd.h>

#include "compare/unified_diff.h"
#include "compress_out.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "file/save.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

SaveDiffOutcome failed(std::string message) { return {SaveDiffOutcome::Kind::Failed, std::move(message), {}}; }

}  // namespace

SaveDiffOutcome save_diff(const SaveDiffJob& job, const DiffSizes& sizes) {
    SharedSource other = job.other_source;
    if (!other) {
        auto opened = open_source(job.other_path, false);
        if (!opened) return failed(io_error_message(opened.error(), job.other_path));
        other = *opened;
    }
    const std::string file_name = display_path(job.other_path);
    const TreeInput document(job.document.snapshot());
    const SourceInput file(other);
    // Inputs and names swap together, so that the "---" name belongs to side A whichever way round
    // the job is. The 3 is the number of context lines.
    const DiffRequest request = job.document_is_old
                                    ? DiffRequest{document, file, job.document_name, file_name, job.options, 3}
                                    : DiffRequest{file, document, file_name, job.document_name, job.options, 3};
    const std::string out_name = job.output.has_filename() ? path_to_string_lossy(job.output.filename()) : "";

    const fs::path temp = fresh_temp_beside(job.output);
    auto file_writer = FileWriter::create_new(temp, kOutputBuffer);
    if (!file_writer) return failed(describe_save_error(file_writer.error(), job.output));
    // For errors once the temporary file exists: removes it, then words the error for the path the
    // user chose, not the temporary one.
    const auto fail_with = [&](const IoError& e) {
        ::unlink(temp.c_str());
        return failed(describe_save_error(e, job.output));
    };
    // Taken from the output's name, as the temporary file's name need not end the same way.
    const Compression kind = compression_from_path(job.output);
    auto made = CompressedWriter::create(kind, std::move(*file_writer));
    if (!made) return fail_with(made.error());
    CompressedWriter writer = std::move(*made);

    const auto result = diff_to_unified(request, writer.byte_writer(), job.cancel, &job.progress, sizes);
    if (!result) {
        { CompressedWriter dropped = std::move(writer); }
        return fail_with(result.error());
    }
    if (*result == UnifiedResult::Cancelled) {
        { CompressedWriter dropped = std::move(writer); }
        ::unlink(temp.c_str());
        return {SaveDiffOutcome::Kind::Cancelled, {}, {}};
    }
    std::string message = *result == UnifiedResult::Same
                              ? std::string(translate("The files are the same; the diff is empty."))
                              : translate_format("Saved the differences as {file}.", {{"file", out_name}});

    // The order matters: finish() ends the compressed stream and gives the file writer back, and
    // the replace comes last, so that an error in any earlier step leaves the old output in place.
    auto inner = std::move(writer).finish();
    if (!inner) return fail_with(inner.error());
    if (auto synced = inner->sync(); !synced) return fail_with(synced.error());
    inner->close();
    if (auto replaced = replace_file_atomically(temp, job.output, false); !replaced) {
        ::unlink(temp.c_str());
        return failed(replaced.error());
    }

    // The save has already succeeded here, so a failed size query only drops this sentence from
    // the message.
    if (kind != Compression::None) {
        std::error_code ec;
        const auto size = fs::file_size(job.output, ec);
        if (!ec) {
            message += ' ';
            message += translate_format("Compressed to {size}.", {{"size", format_size(size)}});
        }
    }
    return {SaveDiffOutcome::Kind::Done, std::move(message), job.output};
}

}  // namespace quorvel
