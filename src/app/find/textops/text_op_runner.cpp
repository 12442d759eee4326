/*
 * Runs a text operation on the active document and picks its route by kind and size. run_text_op()
 * refuses documents that take no edits, settles the byte range, and then starts a worker or asks
 * before the file is rewritten. Within the limit, text_op_outcome() computes the result from a
 * snapshot and a message brings it back. Above it, a confirmed request reaches
 * change_text_on_disk() or sort_text_on_disk(), which start a save job. Counting duplicates has
 * its own path, a task that writes a temporary CSV file.
 */
#include "app/find/textops/text_op_runner.h"

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/find/search/search_bar.h"
#include "app/find/textops/text_op_commands.h"
#include "app/format.h"
#include "app/tabs/saving.h"
#include "app/ui/error.h"
#include "codec.h"
#include "compare/external_sort.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {

namespace {

std::string op_title(TextOp op) { return std::string(translate(text_op_title(op))); }

// A character that has no place in a text shown as text: the C0 controls but TAB, LF and CR,
// DEL and the C1 controls.
bool has_control_character(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
        // In UTF-8 the C1 controls U+0080 to U+009F are C2 followed by 80 to 9F: U+0085 is C2 85.
        // C2 A0, the no-break space, is not one of them.
        if (c == 0xC2 && i + 1 < utf8.size()) {
            const unsigned char d = static_cast<unsigned char>(utf8[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
    }
    return false;
}

// Works in two passes so that existing pairs are not doubled: "a\r\nb\nc" becomes "a\nb\nc" and
// then "a\r\nb\r\nc". A CR with no LF after it stays as it is.
std::string with_crlf(std::string_view text) {
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf += text[i];
    }
    std::string out;
    for (const char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TextOpOutcome codec_outcome(const Encoding& enc, TextOp op, const std::string& text, const std::string& bytes,
                            bool crlf) {
    if (op == TextOp::B64Decode) {
        // A token is tried before plain Base64 and is shown in the window, so it does not replace
        // the selected text.
        if (std::optional<std::string> token = decode_jwt(text)) return {TextOpShown{*token, *token, false}};
    }
    CodecResult<std::string> coded = apply_codec(op, text);
    if (!coded) return {TextOpFailed{coded.error()}};
    // Tested on the codec's own output, before line breaks or encoding change it, so the hex dump
    // and the bytes kept with it are exact.
    if (!utf8::is_valid(*coded) || has_control_character(*coded)) return {TextOpShown{hex_dump_text(*coded), *coded, true}};
    const std::string out = crlf ? with_crlf(*coded) : *coded;
    const std::string encoded = enc.encode(out);
    // A character that the document's encoding cannot hold does not survive encoding and decoding;
    // the result is then shown instead of being put in damaged.
    if (enc.decode_to_string(encoded) != out) return {TextOpShown{out, out, false}};
    if (encoded == bytes) return {TextOpUnchanged{}};
    return {TextOpReplaced{encoded}};
}

// The buffer of the line counts' output file.
constexpr std::size_t kCountsBuffer = 8'388'608;

void start_count_duplicates(App& app, const Document& doc) {
    const std::string title = translate_format("Line counts of {name}", {{"name", doc.tab_name()}});
    const std::filesystem::path output = temp_output_path("line-counts.csv");
    // The task works on a snapshot and on copies of the title and path, so it does not depend on
    // the tab staying open or unedited.
    start_task(app.tasks, std::string(translate("Counting duplicate lines")),
               [text = doc.tree.snapshot(), output, title, sender = app.message_sender,
                repaint = app.repaint](TaskEntry task) {
                   const ProgressPair progress{task.done, task.total};
                   TaskOutcome outcome = count_duplicate_lines(text, output, title, task.cancel, progress);
                   (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                   notify(repaint);
               });
}

// Besides the read-only switch, loading, the hex view and a running disk operation keep a document
// from being changed.
bool busy_or_read_only(const Document& doc) {
    return !doc.ready() || doc.read_only() || doc.hex_view() || doc.disk_op_running();
}

void start_in_memory(App& app, Document& doc, TextOp op, std::uint64_t start, std::uint64_t end) {
    set_search_bar_message(app, translate_format("{op}\xE2\x80\xA6", {{"op", op_title(op)}}));
    const bool crlf = doc.line_breaks == LineBreakKind::Crlf;
    const bool cr = doc.tree.encoding().cr_only;
    // The worker holds a snapshot and plain values, no reference to the document, which may be
    // edited or closed meanwhile. The id, version and range go back with the result to tell which
    // state of which document it was computed from.
    spawn_worker(thread_names::text_op, [text = doc.tree.snapshot(), start, end, op, crlf, cr, id = doc.id(),
                                         version = doc.version(), sender = app.message_sender, repaint = app.repaint] {
        msg::TextOpDone done;
        done.result = std::make_unique<TextOpOutcome>(text_op_outcome(text, start, end, op, crlf, cr));
        done.document_id = id;
        done.version = version;
        done.start = start;
        done.end = end;
        done.op = op;
        (void)sender.send(std::move(done));
        notify(repaint);
    });
}

// The external sort's options for a sort command: every line, or each line once for Unique.
confirm::SortOnDisk sort_request(const Document& doc, TextOp op) {
    confirm::SortOnDisk sort;
    sort.document_id = doc.id();
    const Encoding& enc = doc.tree.encoding();
    const std::string_view brk = doc.line_breaks == LineBreakKind::Crlf ? "\r\n" : enc.cr_only ? "\r" : "\n";
    // The sort writes raw bytes, so the break is stored in the document's encoding; in UTF-16, for
    // instance, a line feed takes two bytes.
    sort.line_break = enc.encode(brk);
    sort.reverse = op == TextOp::SortDesc;
    sort.numeric = op == TextOp::SortNumeric;
    // These numbers are read back in sort_text_on_disk(), where 1 means Unique.
    sort.mode = op == TextOp::Unique ? 1 : 0;
    return sort;
}

void ask_sort_on_disk(App& app, Document& doc, TextOp op, std::uint64_t length) {
    PendingConfirm question;
    question.title = op_title(op);
    const std::string what(translate(op == TextOp::Unique ? "The lines are sorted and each kept once" : "The lines are sorted"));
    question.message = translate_format(
        "{what} through temporary files ({size}); the result atomically replaces “{file}” and undo will not be "
        "available.",
        {{"what", what}, {"size", format_size(length)}, {"file", doc.tab_name()}});
    if (doc.modified()) question.message += translate(" Your unsaved edits are included.");
    question.checkbox = std::string(translate("Keep a backup (.bak)"));
    question.checked = true;
    question.action = sort_request(doc, op);
    ask_confirm(app, std::move(question));
}

// Above the in-memory limit: the whole text of a file is sorted on disk, the streamable
// operations rewrite the file after a question; the others are refused with the text that says
// what works instead.
void ask_change_on_disk(App& app, Document& doc, TextOp op, std::uint64_t start, std::uint64_t end) {
    const std::string limit = format_size(kInMemoryTextOpLimit);
    // A selection that begins at or before the start of the text and reaches its end counts as
    // whole, so selecting everything sorts on disk just as selecting nothing does.
    const bool whole = start <= doc.text_start() && end == doc.text_length();
    if (sorts_on_disk(op) && whole && doc.path()) {
        ask_sort_on_disk(app, doc, op, end - start);
        return;
    }
    if (!is_streamable(op)) {
        show_error(app, translate_format(
            "Sorting a selection works on up to {size}; with nothing selected the whole document is sorted on disk.",
            {{"size", limit}}));
        return;
    }
    // The rewrite replaces the document's own file, so a document without a path has nothing to
    // replace.
    if (!doc.path()) {
        show_error(app, translate_format("Text over {size} is changed on disk: save the document to a file first.", {{"size", limit}}));
        return;
    }
    PendingConfirm question;
    question.title = op_title(op);
    question.message = translate_format(
        "{op} on {size}: the result is written to a new file that atomically replaces “{file}”; undo will not be "
        "available.",
        {{"op", question.title}, {"size", format_size(end - start)}, {"file", doc.tab_name()}});
    if (doc.modified()) question.message += translate(" Your unsaved edits are included.");
    question.checkbox = std::string(translate("Keep a backup (.bak)"));
    question.checked = true;
    // Keeps the id, not the document: the answer comes later, and the tab is looked up again then.
    question.action = confirm::ChangeOnDisk{doc.id(), std::uint8_t(op), start, end};
    ask_confirm(app, std::move(question));
}

}  // namespace

// Reads from the given text and returns what should happen, without changing a document, so it can
// run on a worker. Here crlf matters to the codecs and cr to Join lines; the other operations use
// neither.
TextOpOutcome text_op_outcome(const PieceTree& text, std::uint64_t start, std::uint64_t end, TextOp op, bool crlf,
                              bool cr) {
    const Encoding& enc = text.encoding();
    const std::optional<std::string> bytes = text.read_vec(start, end);
    if (!bytes) return {TextOpFailed{std::string(translate("Could not read the text."))}};
    const std::string decoded = enc.decode_to_string(*bytes);
    // Decoding and encoding must give back the same bytes. Otherwise writing the result would also
    // alter bytes that the operation itself left alone.
    if (enc.encode(decoded) != *bytes) {
        return {TextOpFailed{translate_format("The text contains bytes that are not valid {enc}; the operation would "
                                              "change them.",
                                              {{"enc", encoding_name(enc.kind)}})}};
    }
    if (is_codec(op)) return codec_outcome(enc, op, decoded, *bytes, crlf);
    std::string changed;
    if (op == TextOp::JoinLines) {
        changed = join_lines_with_spaces(decoded, cr);
    } else {
        TextOpResult r = apply_text_op(op, decoded, kTabWidth);
        if (!r) return {TextOpFailed{r.error()}};
        changed = std::move(*r);
    }
    // An unchanged text is reported as such, so no replacement is made that would differ in
    // nothing.
    if (changed == decoded) return {TextOpUnchanged{}};
    return {TextOpReplaced{enc.encode(changed)}};
}

TaskOutcome count_duplicate_lines(const PieceTree& text, const std::filesystem::path& output, const std::string& title,
                                  const CancelFlag& cancel, const ProgressPair& progress) {
    const auto fail = [&](std::string message) {
        // Removes a partly written output. Paths that fail with the file open close it before they
        // come here.
        remove_temp_copy(output);
        return TaskOutcome{TaskOutcome::Failed{std::move(message)}};
    };
    if (auto made = create_temp_output_folder(output); !made) return fail(made.error().message);
    auto file = FileWriter::create_new(output, kCountsBuffer);
    if (!file) return fail(file.error().message);
    progress.total.store(text.len());
    const ByteWriter out = [&](std::string_view bytes) { return file->write(bytes); };
    SortOptions options;
    options.mode = SortMode::Count;
    options.csv = true;
    auto counted = sort_lines(text, options, "\n", out, cancel, &progress);
    // Cancelling arrives as a successful value, so it needs its own test; it removes the output
    // too but is not reported as a failure.
    if (counted && counted->kind == SortOutcome::Kind::Cancelled) {
        file->close();
        remove_temp_copy(output);
        return {TaskOutcome::Cancelled{}};
    }
    if (!counted) {
        file->close();
        return fail(counted.error().message);
    }
    // Up to 8 MiB can still wait in the buffer, so a write error such as a full disk may first
    // show here. Without this test an incomplete file could be offered as the result.
    if (auto flushed = file->flush(); !flushed) {
        file->close();
        return fail(flushed.error().message);
    }
    file->close();
    return {TaskOutcome::OpenOutput{
        output, title,
        translate_format("{n} different lines, most frequent first.", {{"n", group_thousands(counted->written)}})}};
}

void run_text_op(App& app, TextOp op) {
    Document* doc = app.active_document();
    if (!doc) return;
    // Tested before the general check, so a followed tab gets the message that names Follow and
    // not the read-only one.
    if (doc->follow) {
        app.set_refusal(std::string(translate("This tab follows its file and takes no edits. Turn Follow off to edit it.")));
        return;
    }
    if (busy_or_read_only(*doc)) {
        show_error(app, std::string(translate("The document is read-only (Edit → Read-only).")));
        return;
    }
    std::uint64_t start = doc->selection_start();
    std::uint64_t end = doc->selection_end();
    if (op == TextOp::JoinLines) {
        // Joining needs one plain selection; a bare caret, the table view, a block or several
        // selections end the command silently. Too long a selection is refused below and does not
        // go on to the disk route.
        if (start == end || doc->table_view || doc->block || !doc->selections.empty()) return;
        if (end - start > kInMemoryTextOpLimit) {
            show_error(app, translate_format("Joining lines works on selections up to {size}.",
                                              {{"size", format_size(kInMemoryTextOpLimit)}}));
            return;
        }
    } else if (op == TextOp::CountDuplicates) {
        // Takes the whole document whatever is selected, and leaves before the size limit is
        // applied.
        start_count_duplicates(app, *doc);
        return;
    } else if (start == end && is_codec(op)) {
        // With nothing selected a codec takes the token at the caret, while the operations further
        // down take the whole text.
        const std::optional<ByteRange> word = token_at_caret(*doc);
        if (!word) {
            app.set_refusal(std::string(translate("Select the text, or put the caret on the word to change.")));
            return;
        }
        start = word->start;
        end = word->end;
    } else if (start == end) {
        start = doc->text_start();
        end = doc->text_length();
    }
    // A range of exactly the limit still runs in memory.
    if (end - start <= kInMemoryTextOpLimit) {
        start_in_memory(app, *doc, op, start, end);
        return;
    }
    ask_change_on_disk(app, *doc, op, start, end);
}

void change_text_on_disk(App& app, const confirm::ChangeOnDisk& change, bool keep_backup) {
    // The tab may have closed since the question was asked, so it is found again by id, and
    // nothing happens when it or its path is gone.
    Document* doc = app.find_tab(change.document_id);
    if (!doc || !doc->path()) return;
    const TextOp op = TextOp(change.text_op);
    DiskOpKind summary;
    summary.kind = DiskOpKind::Kind::TextOp;
    summary.text_op = op;
    EngineSave write{EngineSaveKind::Transform,
                     [op, start = change.start, end = change.end](const PieceTree& text, const ByteWriter& out,
                                                                  const CancelFlag& cancel, const ProgressPair* progress) {
                         SaveOpOutcome outcome;
                         // The result travels in SaveOpOutcome as an error, a cancelled flag or
                         // the amount written. That amount goes into numbers.last here, but into
                         // numbers.first for a sort.
                         auto r = transform_document(text, start, end, op, kTabWidth, out, cancel, progress);
                         if (!r) {
                             outcome.error = std::move(r.error());
                         } else if (r->cancelled) {
                             outcome.cancelled = true;
                         } else {
                             outcome.numbers.last = r->written;
                         }
                         return outcome;
                     }};
    // A file changed on disk since it was opened stops the rewrite.
    start_save_job(app, doc->id(), *doc->path(), DiskOp{std::move(write), summary}, keep_backup, true,
                   DiskCheck::UnsavedOwnPath);
}

void sort_text_on_disk(App& app, const confirm::SortOnDisk& sort, bool keep_backup) {
    Document* doc = app.find_tab(sort.document_id);
    if (!doc || !doc->path()) return;
    DiskOpKind summary;
    summary.kind = DiskOpKind::Kind::Sort;
    SortOptions options;
    options.reverse = sort.reverse;
    options.numeric = sort.numeric;
    options.ignore_case = sort.ignore_case;
    // A count request wins over the mode: with count set, mode 1 still gives Count; without it, 1
    // gives Unique and 0 gives All.
    options.mode = sort.count ? SortMode::Count : sort.mode == 1 ? SortMode::Unique : SortMode::All;
    EngineSave write{EngineSaveKind::SortLines,
                     [options, line_break = sort.line_break](const PieceTree& text, const ByteWriter& out,
                                                             const CancelFlag& cancel, const ProgressPair* progress) {
                         SaveOpOutcome outcome;
                         // The line break arrives already encoded by sort_request(), so it is
                         // passed on as bytes and must not be encoded again.
                         auto r = sort_lines(text, options, line_break, out, cancel, progress);
                         if (!r) {
                             outcome.error = std::move(r.error());
                         } else if (r->kind == SortOutcome::Kind::Cancelled) {
                             outcome.cancelled = true;
                         } else {
                             outcome.numbers.first = r->written;
                         }
                         return outcome;
                     }};
    // Uses the same disk check as the other rewrite, so a file changed on disk since it was opened
    // stops the sort too.
    start_save_job(app, doc->id(), *doc->path(), DiskOp{std::move(write), summary}, keep_backup, true,
                   DiskCheck::UnsavedOwnPath);
}

}  // namespace quorvel
