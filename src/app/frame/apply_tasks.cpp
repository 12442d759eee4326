#include "app/frame/apply_tasks.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tabs/low_space.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "file/paths.h"
#include "i18n.h"
#include "app/logs/tools/merge_logs.h"
#include "utf8.h"

namespace quorvel {

namespace {

namespace fs = std::filesystem;

std::string valid_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// A new tab's file belongs to the tab alone: closing the tab deletes it.
void mark_temporary_copy(Document& doc, const std::string& name, bool read_only) {
    doc.name = name;
    doc.is_unpacked_copy = true;
    if (read_only) {
        doc.set_read_only(true);
        doc.read_only_forced = true;
    }
}

void apply_merged(App& app, TaskOutcome::Merged& merged) {
    app.open_path(merged.path);
    if (Document* doc = app.active_document()) {
        mark_temporary_copy(*doc, merged_tab_name(merged.inputs), true);
        doc->language_override = static_cast<std::uint8_t>(LanguageTag::Log);
        app.windows.find<MergeLogsDialog>().keep_merged_log(app, doc->id(), std::move(merged.inputs));
    }
    app.set_status(std::move(merged.text));
}

void apply_open_output(App& app, TaskOutcome::OpenOutput& output) {
    app.open_path(output.path);
    if (Document* doc = app.active_document()) {
        mark_temporary_copy(*doc, output.name, true);
        doc->table_view = true;
    }
    app.set_status(std::move(output.text));
}

void apply_open_downloaded(App& app, TaskOutcome::OpenDownloaded& downloaded) {
    app.open_path(downloaded.path);
    if (Document* doc = app.active_document()) {
        mark_temporary_copy(*doc, downloaded.name, true);
        doc->remote_location = downloaded.remote;
    }
    app.set_status(
        translate_format("Read {name} ({size}).", {{"name", downloaded.name}, {"size", format_size(downloaded.size)}}));
}

void apply_patch(App& app, TaskOutcome::PatchApplied& patch) {
    Document* doc = app.find_tab(patch.document_id);
    if (!doc) return;
    if (doc->version() != patch.version || doc->disk_op_running()) {
        show_error(app, std::string(translate("The document changed while the patch was being placed; nothing was changed.")));
        return;
    }
    if (!patch.edits.empty()) {
        std::vector<BatchEdit> edits;
        edits.reserve(patch.edits.size());
        for (PatchEdit& e : patch.edits) edits.push_back(BatchEdit{e.start, e.end, std::move(e.bytes)});
        const std::uint64_t first = edits.front().start;
        const std::uint64_t at = doc->selection_start();
        PieceEdit edit = doc->tree.apply_batch(doc->tree.build_batch(edits));
        const std::uint64_t collapsed = std::min(at, doc->text_length());
        doc->apply_batch_edit(std::move(edit), collapsed, collapsed);
        doc->move_caret(std::min(first, doc->text_length()), false);
        doc->scroll_to_caret = true;
        doc->center_caret = true;
    }
    std::string status = translate_format("Applied {n} of {total} hunks from {file} (undo with Ctrl+Z).",
                                          {{"n", std::to_string(patch.applied)},
                                           {"total", std::to_string(patch.total)},
                                           {"file", patch.file}});
    if (patch.shifted > 0)
        status += " " + translate_format("{n} were found a few lines away.", {{"n", std::to_string(patch.shifted)}});
    if (!patch.not_applied.empty()) {
        std::string list;
        for (std::size_t i = 0; i < patch.not_applied.size() && i < kPatchBannerHunks; ++i) {
            if (i > 0) list += "; ";
            list += patch.not_applied[i];
        }
        doc->set_info_banner(translate_format("Patch hunks not applied: {list}", {{"list", list}}));
    }
    app.set_status(std::move(status));
}

// The output file's bytes; an error text when it cannot be read.
std::expected<std::string, std::string> read_output(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        return std::unexpected(translate_format("Could not read {name}", {{"name", path_to_string_lossy(path)}}));
    }
    return bytes;
}

void apply_command_finished(App& app, TaskOutcome::CommandFinished& run) {
    using Mode = TaskOutcome::CommandFinished::Mode;
    const std::string cmd = truncate_to_40_chars(run.command);
    const std::string code = run.exited ? std::to_string(run.code) : std::string("?");
    if (!run.exited || run.code != 0) {
        remove_temp_copy(run.output);
        std::string text = translate_format("\xE2\x80\x9C{cmd}\xE2\x80\x9D exited with {code}; nothing was changed.",
                                            {{"cmd", cmd}, {"code", code}});
        if (!run.stderr_bytes.empty()) text += "\n\n" + valid_utf8(run.stderr_bytes);
        show_error(app, std::move(text));
        return;
    }
    std::error_code size_error;
    const std::uintmax_t measured = fs::file_size(run.output, size_error);
    const std::uint64_t size = size_error ? 0 : measured;
    Mode mode = run.mode;
    if (mode == Mode::Replace && size > kCommandOutputReplaceLimit) mode = Mode::OpenOutput;
    if (mode == Mode::Report) {
        remove_temp_copy(run.output);
        app.set_status(translate_format("\xE2\x80\x9C{cmd}\xE2\x80\x9D exited with {code} and wrote {size}.",
                                        {{"cmd", cmd}, {"code", code}, {"size", format_size(size)}}));
        return;
    }
    if (mode == Mode::OpenOutput) {
        app.open_path(run.output);
        if (Document* doc = app.active_document()) mark_temporary_copy(*doc, cmd, false);
        return;
    }
    auto text = read_output(run.output);
    remove_temp_copy(run.output);
    Document* doc = app.find_tab(run.document_id);
    if (!doc) return;
    const bool fresh = doc->version() == run.version && doc->ready() && !doc->read_only() && !doc->hex_view() &&
                       !doc->disk_op_running();
    if (!fresh) {
        show_error(app, std::string(translate("The document changed while the command ran; nothing was changed.")));
        return;
    }
    if (!text) {
        show_error(app, text.error());
        return;
    }
    const std::string bytes = doc->tree.encoding().encode(valid_utf8(*text));
    const std::uint64_t start = std::min(run.start, doc->text_length());
    const std::uint64_t end = std::clamp(run.end, start, doc->text_length());
    doc->set_selection(start, end);
    doc->replace_range(start, end, bytes, EditKind::Other);
    doc->set_selection(start, start + bytes.size());
    app.set_status(translate_format("\xE2\x80\x9C{cmd}\xE2\x80\x9D: done (Ctrl+Z undoes it).", {{"cmd", cmd}}));
}

}  // namespace

std::string merged_tab_name(const std::vector<std::string>& inputs) {
    std::string name = std::string(translate("Merged:")) + " ";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) name += " + ";
        name += inputs[i];
    }
    if (take_chars(name, kMergedNameChars).size() == name.size()) return name;
    return take_chars(name, kMergedNameChars - 1) + "\xE2\x80\xA6";
}

void App::apply_task_outcome(TaskOutcome& outcome, const std::string& label) {
    std::visit(
        [&](auto& o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, TaskOutcome::Done>) {
                set_status(std::move(o.message), o.target);
            } else if constexpr (std::is_same_v<O, TaskOutcome::Cancelled>) {
                set_status(translate_format("{task}: cancelled.", {{"task", label}}));
            } else if constexpr (std::is_same_v<O, TaskOutcome::Failed>) {
                show_error(*this, std::move(o.text));
            } else if constexpr (std::is_same_v<O, TaskOutcome::ColumnStats> ||
                                 std::is_same_v<O, TaskOutcome::Grouped> || std::is_same_v<O, TaskOutcome::JsonFields>) {
                // The windows that show these take them from the drain; none reaches the App.
            } else if constexpr (std::is_same_v<O, TaskOutcome::Merged>) {
                apply_merged(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::OpenOutput>) {
                apply_open_output(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::OpenDownloaded>) {
                apply_open_downloaded(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::PatchApplied>) {
                apply_patch(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::CommandFinished>) {
                apply_command_finished(*this, o);
            } else {
                static_assert(std::is_same_v<O, TaskOutcome::DownloadHeld>);
                confirm_free_space(*this, std::make_shared<LowSpaceRequest>(LowSpaceRequest{DownloadSpaceRequest{
                    std::move(o.address), std::move(o.name), o.size, o.free, std::move(o.folder)}}));
            }
        },
        outcome.value);
}

void apply_task_finished(App& app, Document* doc, AppMessage& message) {
    // A tool window that waits for its task's outcome takes it first (in the window set's order:
    // one may only look and let the next one take it).
    for (const auto& window : app.windows.all()) {
        if (window->take(app, doc, message)) return;
    }
    auto& finished = std::get<msg::TaskFinished>(message);
    if (app.apply_recovery_task(finished)) return;
    // A task that ended without an outcome (cancelled, or with nothing to report) leaves only its
    // row, which the drain has removed.
    if (!finished.outcome) return;
    app.apply_task_outcome(*finished.outcome, finished.label);
}

}  // namespace quorvel
