/*
 * Lists a JSON or XML document as a tree, batch by batch, and runs the path tools over the same
 * text. The functions that start work find the tab's StructureState, give a worker a snapshot with
 * the document's id and version, and return; the worker sends back a StructureResult.
 * apply_structure_result merges that into the state if the version still matches, and
 * structure_lines flattens the state for drawing. Rows sit in one vector and name their children
 * by index; they are only appended, so an index held by a running job stays good for as long as
 * its state exists.
 */
#include "app/structure/json/structure.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/shell/repaint.h"
#include "app/structure/json/structure_panel.h"
#include "i18n.h"
#include "jobs.h"
#include "jobs/thread_names.h"
#include "json/cursor.h"
#include "json/path.h"
#include "utf8.h"
#include "xml/structure.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// Bytes are limited first, characters second: 120 bytes fill the 80 characters only at 1.5 bytes
// each or less, so a value of three-byte characters shows at most 40.
constexpr std::uint64_t kJsonSummaryBytes = 120;
constexpr std::uint64_t kXmlSummaryBytes = 400;
constexpr std::size_t kSummaryChars = 80;
const std::string kEllipsis = "\xE2\x80\xA6";

void send_result(const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint, std::uint64_t id,
                 std::uint64_t version, StructureResult result) {
    sender.send(msg::JsonPathResult{std::make_shared<StructureResult>(std::move(result)), id, version});
    notify(repaint);
}

bool expandable(const OutlineNode& row) {
    return row.child.kind == ChildKind::Object || row.child.kind == ChildKind::Array;
}

// A path job of the active tab: cancels the one that runs and starts `body` on a snapshot.
template <class Body>
void start_path_job(App& app, Document& doc, StructureState& state, Body body) {
    // The worker's copy of the flag shares its state with this one, so the older job has to be
    // told to stop before the member is replaced.
    if (state.path_job) state.path_job->set();
    state.path_job = CancelFlag{};
    state.message.clear();
    // Everything is captured by value: the worker outlives this call, and the document may be
    // edited or closed meanwhile.
    spawn_worker(thread_names::json_path, [sender = app.message_sender, repaint = app.repaint, tree = doc.tree.snapshot(),
                                           cancel = *state.path_job, id = doc.id(), version = doc.version(),
                                           is_xml = state.is_xml, body = std::move(body)] {
        std::optional<StructureResult> result = body(tree, is_xml, cancel);
        // A newer request replaced this one: its outcome, success or not, is never shown.
        if (cancel.is_set() || !result) return;
        result->job = cancel;
        send_result(sender, repaint, id, version, std::move(*result));
    });
}

}  // namespace

StructureState* structure_state(App& app, std::uint64_t document_id) {
    return app.windows.find<StructurePanel>().state(document_id);
}

const StructureState* structure_state(const App& app, std::uint64_t document_id) {
    return app.windows.find<StructurePanel>().state(document_id);
}

bool structure_reads_xml(const Document& doc) { return doc.language().tag == LanguageTag::Xml; }

void open_json_structure(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    // StructurePanel::apply calls this repeatedly, and this check keeps the repeat cheap. A state
    // that holds only an error counts as built too, so a failed start is tried again only once the
    // version changes.
    if (const StructureState* built = structure_state(app, doc->id()); built && built->version == doc->version()) return;
    StructureState state;
    state.version = doc->version();
    state.is_xml = structure_reads_xml(*doc);
    const CancelFlag never;
    const auto top = state.is_xml ? open_xml_root(doc->tree, never) : json_document_start(doc->tree, never);
    if (top) {
        OutlineNode root;
        root.child.start = *top;
        // The end of the text serves as the root's end, since the value's own end is not known
        // without reading it all.
        root.child.end = doc->text_length();
        // One byte decides the kind: "[" gives Array, "{" gives Object, and "<" gives Object only
        // in XML. A failed or empty read gives Other, which leaves a root row that cannot be
        // opened.
        const std::optional<std::string> first = doc->tree.read_vec(*top, *top + 1);
        const char c = first && !first->empty() ? (*first)[0] : '\0';
        root.child.kind = c == '[' ? ChildKind::Array
                          : c == '{' || (c == '<' && state.is_xml) ? ChildKind::Object
                                                                    : ChildKind::Other;
        if (root.child.kind == ChildKind::Other) state.error = std::string(translate("This is not a JSON object or array."));
        state.rows.push_back(std::move(root));
    } else {
        state.error = top.error().message;
    }
    // A path job of the old state still runs; its result carries the old version and is dropped.
    app.windows.find<StructurePanel>().put_state(doc->id(), std::move(state));
    // Has to come after the state is stored, because it looks the state up again. If no top-level
    // value was found there is no row 0, and the call returns at once.
    expand_structure_node(app, 0);
}

void expand_structure_node(App& app, std::size_t index) {
    Document* doc = app.active_document();
    StructureState* built = doc ? structure_state(app, doc->id()) : nullptr;
    if (!built || index >= built->rows.size()) return;
    StructureState& state = *built;
    OutlineNode& row = state.rows[index];
    // Without the loading check a second request would start from the same cursor and append the
    // same children twice.
    if (!expandable(row) || row.loading) return;
    row.expanded = true;
    // A fully listed row reopens without a job; otherwise each call asks for one more batch, so
    // 450 children take three calls: 200, 200 and 50.
    if (row.loaded && row.cursor.is_end()) return;
    row.loading = true;
    // Listings are never cancelled: a closed tab or a rebuilt state drops the result.
    spawn_worker(thread_names::json_children,
                 [sender = app.message_sender, repaint = app.repaint, tree = doc->tree.snapshot(), is_xml = state.is_xml,
                  start = row.child.start, cursor = row.cursor, index, id = doc->id(), version = doc->version()] {
                     const CancelFlag never;
                     auto listed = is_xml ? list_xml_children(tree, start, cursor, kStructureBatch, never)
                                          : list_json_children(tree, start, cursor, kStructureBatch, never);
                     // The row's index travels rather than a pointer, since the rows may move in
                     // memory when the vector grows.
                     StructureResult::Children children{index, std::string()};
                     if (listed) {
                         children.value = std::move(*listed);
                     } else {
                         children.value = std::move(listed.error().message);
                     }
                     send_result(sender, repaint, id, version, StructureResult{std::move(children)});
                 });
}

void start_path_at_caret(App& app) {
    Document* doc = app.active_document();
    StructureState* state = doc ? structure_state(app, doc->id()) : nullptr;
    if (!state) return;
    start_path_job(app, *doc, *state,
                   [caret = doc->caret()](const PieceTree& tree, bool is_xml,
                                          const CancelFlag& cancel) -> std::optional<StructureResult> {
                       if (is_xml) {
                           auto steps = xml_path_at_offset(tree, caret, cancel);
                           if (!steps) return StructureResult{StructureResult::CaretPath{true, steps.error().message}};
                           return StructureResult{StructureResult::CaretPath{false, format_element_path(*steps)}};
                       }
                       auto steps = json_path_from_start(tree, caret, cancel);
                       if (!steps) return StructureResult{StructureResult::CaretPath{true, steps.error().message}};
                       return StructureResult{StructureResult::CaretPath{false, json_path_text(*steps)}};
                   });
}

void start_go_to_path(App& app, const std::string& text) {
    Document* doc = app.active_document();
    StructureState* built = doc ? structure_state(app, doc->id()) : nullptr;
    if (!built) return;
    StructureState& state = *built;
    const auto found = [](auto range) -> std::optional<StructureResult> {
        if (!range) return StructureResult{StructureResult::PathFound{range.error().message}};
        return StructureResult{StructureResult::PathFound{std::pair{range->first, range->second}}};
    };
    // Syntax is checked before any job starts: a malformed path is reported at once, and a path
    // job already running goes on. The slash is taken off before parsing, so "/catalog/item[1]" is
    // parsed as "catalog/item[1]".
    if (state.is_xml) {
        const std::string_view trimmed = utf8::trim_white_space(text);
        if (trimmed.empty() || trimmed.front() != '/') {
            state.message = "a path starts with /";
            return;
        }
        auto steps = parse_xml_path(trimmed.substr(1));
        if (!steps) {
            state.message = steps.error().message;
            return;
        }
        start_path_job(app, *doc, state,
                       [steps = std::move(*steps), found](const PieceTree& tree, bool, const CancelFlag& cancel) {
                           return found(find_xml_path(tree, steps, cancel));
                       });
        return;
    }
    auto path = JsonPath::parse(text);
    if (!path) {
        state.message = path.error().message;
        return;
    }
    start_path_job(app, *doc, state,
                   [steps = std::move(path->steps)](const PieceTree& tree, bool,
                                                    const CancelFlag& cancel) -> std::optional<StructureResult> {
                       auto range = find_json_path(tree, steps, cancel);
                       if (!range) return StructureResult{StructureResult::PathFound{range.error().message}};
                       return StructureResult{StructureResult::PathFound{std::pair{range->start, range->end}}};
                   });
}

void apply_structure_result(StructureState* built, Document& doc, StructureResult&& result, std::uint64_t version) {
    if (!built || built->version != version) return;
    StructureState& state = *built;
    if (auto* children = std::get_if<StructureResult::Children>(&result.value)) {
        if (children->row >= state.rows.size()) return;
        state.rows[children->row].loaded = true;
        // Cleared on failure as well, or expand_structure_node would refuse the row from then on.
        state.rows[children->row].loading = false;
        if (auto* error = std::get_if<std::string>(&children->value)) {
            // The row keeps its cursor: a later expand retries the failed batch.
            state.error = std::move(*error);
            return;
        }
        ChildBatch& batch = std::get<ChildBatch>(children->value);
        state.rows[children->row].cursor = batch.next;
        for (StructureChild& child : batch.children) {
            OutlineNode row;
            row.child = std::move(child);
            // The size before the push is the index the new row gets: with the root alone, its
            // first three children become rows 1, 2 and 3. The parent is looked up again each time
            // because push_back may move the vector and leave a reference dangling.
            state.rows[children->row].children.push_back(state.rows.size());
            state.rows.push_back(std::move(row));
        }
        return;
    }
    if (!state.path_job || !result.job || !state.path_job->same_as(*result.job)) return;
    state.path_job.reset();
    if (auto* found = std::get_if<StructureResult::PathFound>(&result.value)) {
        if (auto* error = std::get_if<std::string>(&found->value)) {
            state.message = std::move(*error);
            return;
        }
        const auto [start, end] = std::get<std::pair<std::uint64_t, std::uint64_t>>(found->value);
        const std::uint64_t length = doc.text_length();
        // The document can be edited after this state was built and before it is rebuilt, so the
        // range is held within the present text length.
        select_and_centre(doc, std::min(start, length), std::min(end, length));
        return;
    }
    auto& caret = std::get<StructureResult::CaretPath>(result.value);
    if (caret.error) {
        state.message = std::move(caret.text);
        return;
    }
    // The path stays shown either way; the message says whether the clipboard holds it.
    const std::optional<std::string> refused = copy_through_ui_or_refusal(caret.text);
    state.message = refused ? *refused : translate_format("Copied {path}", {{"path", caret.text}});
    // Moved last, as the message above still reads it. The changed path_text makes the panel
    // refill its field.
    state.path_text = std::move(caret.text);
}

// The top of the stack is drawn next. With rows 1 and 2 under an open, fully listed root, and row
// 1 open with child 3 and more to list, the lines are 0, 1, 3, the show-more line of 1 at depth 2,
// then 2.
std::vector<StructureLine> structure_lines(const StructureState& state) {
    std::vector<StructureLine> lines;
    if (state.rows.empty()) return lines;
    // An explicit stack: a deeply nested document must not deepen the call stack.
    std::vector<StructureLine> stack{{0, 0, false}};
    while (!stack.empty()) {
        const StructureLine top = stack.back();
        stack.pop_back();
        lines.push_back(top);
        const OutlineNode& row = state.rows[top.row];
        if (!top.show_more && row.expanded) {
            // Pushed before the children so that it comes out after them; the children go on in
            // reverse so that the first ends up on top. While a batch is loading the line is left
            // out.
            if (!row.cursor.is_end() && !row.loading) stack.push_back({top.row, top.depth + 1, true});
            for (auto it = row.children.rbegin(); it != row.children.rend(); ++it) {
                if (*it < state.rows.size()) stack.push_back({*it, top.depth + 1, false});
            }
        }
    }
    return lines;
}

std::string structure_row_label(const StructureState& state, std::size_t index) {
    if (index == 0) return state.is_xml ? "/" : "$";
    const StructureChild& child = state.rows[index].child;
    if (child.name) return *child.name;
    return "[" + std::to_string(child.ordinal) + "]";
}

// The panel calls this for each row it draws, so only a bounded prefix of the value is read. For a
// value shown as text, a failed read gives an empty summary.
std::string structure_value_summary(const PieceTree& tree, const OutlineNode& row, bool is_xml) {
    const StructureChild& child = row.child;
    if (is_xml) {
        if (child.kind == ChildKind::Object) return kEllipsis;
    } else {
        if (child.kind == ChildKind::Object) return "{" + kEllipsis + "}";
        if (child.kind == ChildKind::Array) return "[" + kEllipsis + "]";
    }
    const std::uint64_t limit = is_xml ? kXmlSummaryBytes : kJsonSummaryBytes;
    const std::string bytes = tree.read_vec(child.start, std::min(child.end, child.start + limit)).value_or("");
    std::string text;
    std::size_t chars = 0;
    bool more = false;
    if (is_xml) {
        const std::size_t open = bytes.find('>');
        std::string_view inner;
        if (open != std::string::npos) {
            inner = std::string_view(bytes).substr(open + 1);
            inner = inner.substr(0, inner.find('<'));
        }
        // Words joined by single blanks: the layout of the text inside the element is not shown.
        std::string joined;
        std::size_t i = 0;
        bool pending_blank = false;
        while (i < inner.size()) {
            const std::size_t at = i;
            const char32_t c = utf8::next(inner, i);
            if (utf8::is_white_space(c)) {
                // A blank is only noted here and written before the next word, so blanks at either
                // end vanish: two blanks, "12", three blanks, "50" and a line break become "12
                // 50".
                pending_blank = !joined.empty();
                continue;
            }
            if (pending_blank) joined += ' ';
            pending_blank = false;
            joined.append(inner.substr(at, i - at));
        }
        std::vector<std::size_t> starts;
        for (std::size_t j = 0; j < joined.size();) {
            starts.push_back(j);
            utf8::next(joined, j);
        }
        if (starts.size() <= kSummaryChars) return joined;
        // The ellipsis takes the place of the 80th character, starts[79] being where that one
        // begins; cutting at a recorded start never splits a character.
        return joined.substr(0, starts[kSummaryChars - 1]) + kEllipsis;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = utf8::next(bytes, i);
        // Tested before appending, so 80 characters pass whole and the 81st brings the ellipsis,
        // which here comes on top of the 80.
        if (chars == kSummaryChars) {
            more = true;
            break;
        }
        // Control characters, line breaks among them, become blanks so that the row stays on one
        // line.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = ' ';
        utf8::append(text, c);
        ++chars;
    }
    if (child.start + limit < child.end) more = true;
    if (more) text += kEllipsis;
    return text;
}

}  // namespace quorvel
