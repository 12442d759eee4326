/*
 * Settles what becomes of a command's output file once the command has ended. A failed run is
 * sorted out first, then a reported one, then one whose output opens in a tab; what is left
 * replaces text in the document. That last path checks that the tab is still as it was, makes the
 * output valid UTF-8, encodes it for the document and edits. Each branch either removes the
 * temporary file or opens it in a tab.
 */
#include "app/find/textops/apply_command.h"

#include <algorithm>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tabs/apply_tabs.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "file/paths.h"
#include "i18n.h"
#include "utf8.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

// Valid text is copied as it stands; other text is decoded and written again one character at a
// time. The loop has no increment because next moves i itself.
std::string valid_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// The output file's bytes; an error text when it cannot be read.
std::expected<std::string, std::string> read_output(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without the end-of-file bit and ends here; an empty file
    // opens normally and gives an empty string.
    if (!in && !in.eof()) {
        return std::unexpected(translate_format("Could not read {name}", {{"name", path_to_string_lossy(path)}}));
    }
    return bytes;
}

}  // namespace

void apply_command_finished(App& app, TaskOutcome::CommandFinished& run) {
    using Mode = TaskOutcome::CommandFinished::Mode;
    const std::string cmd = truncate_to_40_chars(run.command);
    const std::string code = run.exited ? std::to_string(run.code) : std::string("?");
    if (!run.exited || run.code != 0) {
        remove_temp_copy(run.output);
        // The notice names the whole command: it is read to find what went wrong.
        std::string text = translate_format("\xE2\x80\x9C{cmd}\xE2\x80\x9D exited with {code}; nothing was changed.",
                                            {{"cmd", run.command}, {"code", code}});
        if (!run.stderr_bytes.empty()) text += "\n\n" + valid_utf8(run.stderr_bytes);
        show_error(app, std::move(text));
        return;
    }
    std::error_code size_error;
    const std::uintmax_t measured = fs::file_size(run.output, size_error);
    // On failure file_size returns the largest value of its type, which would pass for an output
    // over the limit; 0 leaves the mode as it was asked.
    const std::uint64_t size = size_error ? 0 : measured;
    Mode mode = run.mode;
    // An output of exactly the limit still replaces. The switch comes before the branches below so
    // that a larger one takes the same path as a requested tab.
    if (mode == Mode::Replace && size > kCommandOutputReplaceLimit) mode = Mode::OpenOutput;
    if (mode == Mode::Report) {
        remove_temp_copy(run.output);
        app.set_status(translate_format("\xE2\x80\x9C{cmd}\xE2\x80\x9D exited with {code} and wrote {size}.",
                                        {{"cmd", cmd}, {"code", code}, {"size", format_size(size)}}));
        return;
    }
    const auto open_output = [&] {
        app.open_path(run.output);
        if (Document* doc = app.active_document()) mark_temporary_copy(*doc, cmd, false);
    };
    if (mode == Mode::OpenOutput) {
        open_output();
        return;
    }
    auto text = read_output(run.output);
    Document* doc = app.find_tab(run.document_id);
    // The range's offsets hold only for the version the command ran on, so an equal version is
    // required besides a tab that can be edited now.
    const bool fresh = doc && doc->version() == run.version && doc->ready() && !doc->read_only() && !doc->hex_view() &&
                       !doc->disk_op_running();
    // Removed ahead of the three returns below, none of which needs the file. Otherwise it stays
    // for now, since the encoding check may still open it in a tab.
    if (!fresh || !text) remove_temp_copy(run.output);
    if (!doc) return;
    if (!fresh) {
        show_error(app, std::string(translate("The document changed while the command ran; nothing was changed.")));
        return;
    }
    if (!text) {
        show_error(app, text.error());
        return;
    }
    const Encoding& encoding = doc->tree.encoding();
    const std::string output = valid_utf8(*text);
    const std::string bytes = encoding.encode(output);
    // An 8-bit code page cannot hold every character: the output goes to a tab of its own rather
    // than into the document with characters lost.
    if (encoding.decode_to_string(bytes) != output) {
        const std::string enc(encoding_name(encoding.kind));
        open_output();
        app.set_status(translate_format("The output holds characters that {enc} cannot hold; it opened in a new tab.",
                                        {{"enc", enc}}));
        return;
    }
    remove_temp_copy(run.output);
    // With a length of 100, a range of 120 to 130 becomes 100 to 100, an insertion at the end.
    // Limiting start first also keeps clamp's lower bound from exceeding its upper one.
    const std::uint64_t start = std::min(run.start, doc->text_length());
    const std::uint64_t end = std::clamp(run.end, start, doc->text_length());
    doc->set_selection(start, end);
    doc->replace_range(start, end, bytes, EditKind::Other);
    // The new end counts encoded bytes, not the UTF-8 output's: "é" is two bytes in UTF-8 but one
    // in Windows-1252.
    doc->set_selection(start, start + bytes.size());
    app.set_status(translate_format("\xE2\x80\x9C{cmd}\xE2\x80\x9D: done (Ctrl+Z undoes it).", {{"cmd", cmd}}));
}

}  // namespace quorvel
