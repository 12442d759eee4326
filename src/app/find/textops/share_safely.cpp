/*
 * Lets the user hide secrets in the selection or the whole document, then copy the result or save
 * it as a file. Opening the window draws a salt that the preview, the copy and the saved file
 * share. Each frame refresh_preview redacts the start of the scope if something it depends on has
 * changed, and draw records a pressed button for apply. Copying does its work at once, within a
 * size limit, while saving hands a snapshot to a background task. Both work out scope and rules
 * again from the current document and switches.
 */
#include "app/find/textops/share_safely.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ops/code/code_paint.h"
#include "app/commands/dispatcher.h"
#include "app/format.h"
#include "app/tabs/output_paths.h"
#include "app/task_outcome.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "textutil.h"
#include "utf8.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace fs = std::filesystem;

// Gives one field for each line that is not blank, without the white space around it: "a", an
// empty line and " b " give {"a", "b"}. Without a line feed, substr takes all that is left and the
// loop ends after that piece.
std::vector<std::string> collect_split_fields(std::string_view text) {
    std::vector<std::string> fields;
    while (true) {
        const std::size_t lf = text.find('\n');
        const std::string_view piece = utf8::trim_white_space(text.substr(0, lf));
        if (!piece.empty()) fields.emplace_back(piece);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return fields;
}

// Cuts just before the line feed that ends the last line allowed. If the limit were 2, "a\nb\nc"
// would give "a\nb". Text with fewer breaks than the limit comes back whole.
std::string preview_lines(std::string_view text) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < kSharePreviewLines; ++n) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) return std::string(text);
        if (n + 1 == kSharePreviewLines) return std::string(text.substr(0, lf));
        at = lf + 1;
    }
    return std::string(text);
}

// The mark goes before the last extension, so the file keeps its type: "app.log" becomes
// "app.shared.log" and "a.tar.gz" becomes "a.tar.shared.gz". A name with no dot, or with its only
// dot in front, has no extension to keep: ".env" becomes ".env.shared.txt".
std::string shared_copy_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + ".shared.txt";
    return std::string(name.substr(0, dot)) + ".shared" + std::string(name.substr(dot));
}

// Each piece keeps its break, so joining the pieces gives back the input byte for byte. The pieces
// are views into bytes and must not outlive them.
std::vector<std::string_view> cut_share_lines(std::string_view bytes, const Encoding& encoding, bool cr_only) {
    const char brk = cr_only ? '\r' : '\n';
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    if (!encoding.utf16()) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != brk) continue;
            lines.push_back(bytes.substr(start, i + 1 - start));
            start = i + 1;
        }
    } else {
        // A break is a whole unit: its low byte first in little endian, after a zero in big endian.
        const bool little = encoding.kind == EncodingKind::Utf16Le;
        // Going two bytes at a time keeps the test on whole units, so bytes must begin at a unit
        // boundary. A single byte left at the end is not tested, but still goes out with the last
        // piece.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char lo = little ? bytes[i] : bytes[i + 1];
            const char hi = little ? bytes[i + 1] : bytes[i];
            // The high byte must be zero: U+010A is stored as 0A 01 in little endian and would
            // otherwise pass for a line feed.
            if (lo != brk || hi != 0) continue;
            lines.push_back(bytes.substr(start, i + 2 - start));
            start = i + 2;
        }
    }
    // The last line often has no break. Text that ends in one adds no empty piece here.
    if (start < bytes.size()) lines.push_back(bytes.substr(start));
    return lines;
}

ShareScope share_scope(const Document& doc) {
    ShareScope scope;
    // A bare cursor counts as no selection, so the whole document is taken.
    if (doc.selection_end() > doc.selection_start()) {
        scope.start = doc.selection_start();
        scope.end = doc.selection_end();
        scope.selection = true;
        return scope;
    }
    scope.end = doc.tree.len();
    // Sharing starts after the byte-order mark. The min keeps start from passing end in a document
    // shorter than content_start, so that size() cannot wrap around.
    scope.start = std::min(doc.tree.encoding().content_start, scope.end);
    return scope;
}

namespace {

// The document's name as a file name: its file's, or the tab's with ".txt" for a new tab.
std::string suggested_file_name(const Document& doc) {
    return doc.path() ? tab_name_of(*doc.path()) : doc.tab_name() + ".txt";
}

// Only documents with lone carriage returns are cut at them. With CR LF the cut falls after the
// line feed and the carriage return stays in the line.
bool cr_only(const Document& doc) { return doc.line_breaks == LineBreakKind::Cr; }

}  // namespace

void ShareSafelyWindow::open(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    open_ = true;
    // The salt changes with each opening and then stays, so that every use of the rules until the
    // next opening gets the same one.
    salt_ = new_redaction_salt();
    // The salt is not among the inputs that refresh_preview compares, so the old ones must be
    // forgotten here or a preview made with the previous salt would stay.
    last_.reset();
    notice_.reset();
}

// Preview, copy and saved file all take their options from here, so a new switch must be added
// here as well as in draw to have any effect.
RedactOptions ShareSafelyWindow::options() const {
    RedactOptions o;
    o.custom = collect_split_fields(custom_patterns_);
    o.tokens = hide_tokens_;
    o.urls = hide_url_secrets_;
    o.keys = hide_named_secrets_;
    o.emails = hide_emails_;
    o.ips = hide_ips_;
    return o;
}

void ShareSafelyWindow::refresh_preview(const App& app) {
    if (!open_) return;
    const Document* doc = app.active_document();
    if (!doc) {
        open_ = false;
        return;
    }
    const ShareScope scope = share_scope(*doc);
    PreviewInputs inputs{doc->id(), doc->version(), scope.start, scope.end, options()};
    // Reading and redacting are skipped while the document, its version, the scope and the options
    // are all the same; draw calls this on every frame.
    if (last_ && *last_ == inputs) return;
    // Only the first part of a large scope is read, which bounds the work of a frame in which a
    // pattern is being typed.
    const std::uint64_t end = std::min(scope.end, scope.start + kSharePreviewBytes);
    auto bytes = doc->tree.read_vec(scope.start, end);
    // An unreadable part (a file cut short, a source still loading) is tried again next frame.
    if (!bytes) return;
    auto redactor = build_redact_rules(inputs.options, salt_);
    // A pattern that does not compile empties the preview and the counts, so that no result of
    // earlier rules stays beside the error. The inputs are remembered too, so the same bad pattern
    // is not built again until something changes.
    if (!redactor) {
        pattern_error_ = redactor.error();
        preview_.clear();
        counts_ = {};
        last_ = std::move(inputs);
        return;
    }
    const Encoding& encoding = doc->tree.encoding();
    std::string out;
    // Redaction works line by line on the document's own bytes; the result is decoded only
    // afterwards, for display.
    for (const std::string_view line : cut_share_lines(*bytes, encoding, cr_only(*doc))) {
        redact_text(*redactor, encoding, line, out);
    }
    preview_ = preview_lines(encoding.decode_to_string(out));
    // The counts cover the whole part read, which can reach past the last line shown.
    counts_ = redactor->counts;
    pattern_error_.reset();
    last_ = std::move(inputs);
}

void ShareSafelyWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    // This must come before the test below, since it closes the window when no document is active.
    refresh_preview(app);
    const Document* doc = app.active_document();
    if (!open_ || !doc) return;
    scope_ = share_scope(*doc);
    ToolWindow window("share-safely", translate("Share safely"), ToolWindowOptions{.fit = ToolWindowFit::First});
    if (window.visible()) {
        const std::string scope_text =
            translate_format(scope_.selection ? "The selection ({size})" : "The whole document ({size})",
                             {{"size", format_size(scope_.size())}});
        // Strong text: the interface has one font, so the line is drawn twice a pixel apart.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 1, at.y), ImGui::GetColorU32(ImGuiCol_Text),
                                            scope_text.c_str());
        outside_text(scope_text);
        note_item("share-safely/scope", true, scope_text);

        // The pointers lead straight to the window's fields, so a click changes them at once and
        // the next frame's refresh sees other options.
        const struct {
            const char* label;
            const char* id;
            bool* flag;
        } switches[] = {
            {"Tokens, Authorization and Cookie headers", "share-safely/tokens", &hide_tokens_},
            {"Secrets in URLs", "share-safely/urls", &hide_url_secrets_},
            {"Named secrets (password=, \"secret\":)", "share-safely/keys", &hide_named_secrets_},
            {"E-mail addresses", "share-safely/emails", &hide_emails_},
            {"IP addresses", "share-safely/ips", &hide_ips_},
        };
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        for (std::size_t i = 0; i < std::size(switches); ++i) {
            // ImGui shows only the part before "##"; the rest keeps the box's id apart from others
            // with the same text.
            const std::string label = std::string(translate(switches[i].label)) + "##" + switches[i].id;
            if (i > 0) {
                // A wrapping row: the next box goes on this line while it fits.
                const float width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                                    ImGui::CalcTextSize(translate(switches[i].label)).x;
                ImGui::SameLine();
                // SameLine has already moved the cursor to where the box would start, so its right
                // edge can be tested. With the edge of the window at 500, a box 100 wide at 420
                // would end at 520 and goes to a new row.
                if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
            }
            ImGui::Checkbox(label.c_str(), switches[i].flag);
            note_item(switches[i].id, true, *switches[i].flag ? "1" : "0");
        }

        outside_text(translate("More patterns (regular expressions, one per line; the first group is hidden):"));
        ImGui::InputTextMultiline("##share-patterns", &custom_patterns_,
                                  ImVec2(-1, ImGui::GetTextLineHeightWithSpacing() * 3.5f));
        note_item("share-safely/patterns", true, custom_patterns_);

        const bool dark = interface_dark(app);
        if (pattern_error_) {
            ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Bad, dark)));
            outside_text(*pattern_error_);
            ImGui::PopStyleColor();
            note_item("share-safely/error", true, *pattern_error_);
        }

        std::string list;
        for (const std::string& part : redaction_summary_parts(counts_)) list += (list.empty() ? "" : ", ") + part;
        const std::string summary = list.empty() ? std::string(translate("Nothing hidden in the preview."))
                                                 : translate_format("Hidden in the preview: {list}", {{"list", list}});
        outside_text(summary);
        note_item("share-safely/summary", true, summary);
        ImGui::PushStyleColor(ImGuiCol_Text,
                              pack_abgr(role_text_colour(ColourRole::Warning, dark)));
        push_text_wrap(ImGui::GetFontSize() * 40);
        ImGui::TextUnformatted(translate("The rules find common secrets, not every one: look at the preview before you share."));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();

        // The first time: a preview of about fourteen lines, the switches on two rows.
        measure_at_least(ImVec2(ImGui::GetFontSize() * 46, 0));
        // While the window is being measured there is no real height to share out, so fourteen
        // rows are asked for. Later the preview takes what is left, less 36 for the buttons: 400
        // gives 364, while 100 would give 64 and is raised to 80.
        const float height =
            window_measuring() ? list_rows_height(14) : std::max(80.0f, ImGui::GetContentRegionAvail().y - 36.0f);
        if (ImGui::BeginChild("##share-preview", ImVec2(-1, height), true, ImGuiWindowFlags_HorizontalScrollbar)) {
            // The text is drawn without format handling, so a percent sign in the document is only
            // a character.
            ImGui::TextUnformatted(preview_.data(), preview_.data() + preview_.size());
        }
        // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
        ImGui::EndChild();
        note_item("share-safely/preview", true, preview_.substr(0, std::min<std::size_t>(preview_.find('\n'), 400)));

        // The limit applies to copying only; a scope of any size may be saved.
        const bool too_large = scope_.size() > kShareCopyLimit;
        // A save under way or a bad pattern blocks both buttons, so nothing leaves with rules the
        // user cannot see in the preview.
        const bool busy = saving(app) || pattern_error_.has_value();
        ImGui::BeginDisabled(too_large || busy);
        if (ImGui::Button(translate("Copy"))) choice_ = Copy{};
        ImGui::EndDisabled();
        if (too_large && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", translate("Too large to copy; save it to a file instead."));
        note_item("share-safely/copy", !too_large && !busy);
        ImGui::SameLine();
        ImGui::BeginDisabled(busy);
        if (ImGui::Button(translate("Save as…"))) choice_ = Save{};
        ImGui::EndDisabled();
        note_item("share-safely/save", !busy);
        if (notice_) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", notice_->c_str());
            note_item("share-safely/notice", true, *notice_);
        }
    }
    // A button pressed in the frame the window was closed in is still carried out.
    if (window.closed() && !choice_) choice_ = Close{};
}

// The id stays set after the save; what ends the busy state is that the task list no longer finds
// it.
bool ShareSafelyWindow::saving(const App& app) const { return saving_task_ && app.tasks.find(*saving_task_); }

void ShareSafelyWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    // A press that reached the window while its copy is written does nothing.
    const bool busy = saving(app);
    if (chosen<Copy>(choice) && !busy) copy_redacted(app);
    if (chosen<Save>(choice) && !busy) save_redacted_copy(app);
    if (chosen<Close>(choice)) open_ = false;
}

void ShareSafelyWindow::copy_redacted(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    const ShareScope scope = share_scope(*doc);
    // Checked again because the scope is worked out anew and may differ from the one the button
    // was drawn for. The redaction below runs in this call, without a task and with a cancel flag
    // nobody else holds.
    if (scope.size() > kShareCopyLimit) return;
    auto redactor = build_redact_rules(options(), salt_);
    if (!redactor) return;
    std::string out;
    const RedactOutcome done = redact_range_to_vec(doc->tree.snapshot(), scope.start, scope.end, *redactor, out, CancelFlag{});
    // A partial result is never copied: on anything but Done the text is dropped and only the
    // notice changes.
    if (done.kind != RedactOutcome::Kind::Done) {
        notice_ = std::string(translate("Could not read the document."));
        return;
    }
    // A returned text is the reason the copy was refused; no value means that it went through.
    if (std::optional<std::string> refused = copy_through_ui_or_refusal(doc->tree.encoding().decode_to_string(out))) {
        notice_ = std::move(*refused);
        return;
    }
    notice_ = translate_format("Copied with {n} values hidden.", {{"n", std::to_string(done.hidden)}});
}

void ShareSafelyWindow::save_redacted_copy(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    const RedactOptions opts = options();
    // A pattern that does not compile leaves the button disabled; a request that still comes
    // (a test, a stale frame) starts nothing.
    if (!build_redact_rules(opts, salt_)) return;
    const ShareScope scope = share_scope(*doc);
    // The request is shared because it has to outlive this call: first the path callback holds it,
    // then the task.
    auto request = std::make_shared<ShareSafelyRequest>();
    request->options = opts;
    request->salt = salt_;
    // Taken before the path is asked for, so edits made while the user picks a file do not reach
    // the copy, and start and end still fit the text.
    request->text = doc->tree.snapshot();
    request->start = scope.start;
    request->end = scope.end;
    ask_output_path_then(app, translate("Save safely as"), shared_copy_name(suggested_file_name(*doc)),
                         [request](App& app, const fs::path& target) {
        request->target = target;
        // The window is looked up again through the app, since the callback may run after this
        // call has returned. Keeping the task's id is what lets saving() hold the buttons
        // disabled.
        app.windows.find<ShareSafelyWindow>().saving_task_ = start_task(app.tasks, std::string(translate("Hiding secrets")),
                   [request, sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                       // The cancel flag, progress and id exist only once the task runs, so the
                       // request is completed here, before the save reads it.
                       request->cancel = task.cancel;
                       request->progress = ProgressPair{task.done, task.total};
                       request->task_id = task.id;
                       ShareSafelyOutcome saved = share_safely_save(*request);
                       TaskOutcome outcome;
                       // The save's own outcome is turned into the common task outcome, so that it
                       // is reported in the same message as other tasks.
                       switch (saved.kind) {
                           case ShareSafelyOutcome::Kind::Done:
                               outcome = {TaskOutcome::Done{std::move(saved.message), saved.saved_path}};
                               break;
                           case ShareSafelyOutcome::Kind::Cancelled:
                               outcome = {TaskOutcome::Cancelled{}};
                               break;
                           case ShareSafelyOutcome::Kind::Failed:
                               outcome = {TaskOutcome::Failed{std::move(saved.message)}};
                               break;
                       }
                       (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                       notify(repaint);
                   });
                         });
}

void run_share_safely(CommandContext& context, Command) {
    context.app.windows.find<ShareSafelyWindow>().open(context.app);
}

}  // namespace quorvel
