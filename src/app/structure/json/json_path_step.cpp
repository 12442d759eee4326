/*
 * Keeps the JSON path at the caret up to date for the status bar, doing the reading on workers.
 * json_path_step runs update_json_path, which waits until the caret and the text have rested,
 * picks a place to start reading from and starts a path job. In a long text that place comes from
 * a list of checkpoints, which a job of its own builds once per version. Both jobs answer with a
 * JsonIndexReady message, and the tab's JsonCrumbState records what was seen, what is known and
 * what is running.
 */
#include "app/structure/json/json_path_step.h"

#include <algorithm>
#include <cctype>

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/status_bar/status_bar.h"
#include "jobs/thread_names.h"
#include "json/path.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF. Texts of different length compare as unequal.
bool equal_no_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether the step looks after this tab at all.
bool wants_json_path(const Document& doc) {
    return doc.ready() && !doc.hex_view() && !doc.table_view && !doc.tree.encoding().utf16() &&
           doc.language().tag == LanguageTag::Json;
}

// The message goes out before the repaint is requested, so the frame that is woken can already
// find it.
void send_index(const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint, msg::JsonIndexReady::Checkpoints c) {
    sender.send(msg::JsonIndexReady{
        std::make_unique<std::variant<msg::JsonIndexReady::Checkpoints, msg::JsonIndexReady::CaretPath>>(std::move(c))});
    notify(repaint);
}

void send_index(const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint, msg::JsonIndexReady::CaretPath p) {
    sender.send(msg::JsonIndexReady{
        std::make_unique<std::variant<msg::JsonIndexReady::Checkpoints, msg::JsonIndexReady::CaretPath>>(std::move(p))});
    notify(repaint);
}

void start_checkpoint_job(App& app, Document& doc, JsonCrumbState& crumb) {
    // The older job is told to stop before its record is replaced; afterwards its flag could no
    // longer be reached from here.
    if (crumb.checkpoint_job) crumb.checkpoint_job->cancel.set();
    const std::uint64_t version = doc.version();
    crumb.checkpoint_job = JsonCheckpointJob{version, CancelFlag{}, ProgressPair::new_pair(doc.text_length())};
    spawn_worker(thread_names::json_checkpoints,
                 [sender = app.message_sender, repaint = app.repaint, tree = doc.tree.snapshot(), version, id = doc.id(),
                  cancel = crumb.checkpoint_job->cancel, progress = crumb.checkpoint_job->progress] {
                     msg::JsonIndexReady::Checkpoints done;
                     done.document_id = id;
                     done.version = version;
                     auto built = build_json_checkpoints(tree, kJsonCheckpointInterval, cancel, &progress);
                     // A newer version's job took over; this one's result would only be dropped.
                     if (cancel.is_set()) return;
                     if (built) {
                         JsonCheckpointList list;
                         list.reserve(built->size());
                         // Each checkpoint becomes a shared constant object, so copying the list
                         // copies pointers and not the checkpoints.
                         for (JsonCheckpoint& c : *built) list.push_back(std::make_shared<const JsonCheckpoint>(std::move(c)));
                         done.result = std::move(list);
                     } else {
                         done.result = built.error().message;
                     }
                     send_index(sender, repaint, std::move(done));
                 });
}

void start_path_job(App& app, Document& doc, JsonCrumbState& crumb, JsonCheckpoint from) {
    // A set path_job also marks a job as under way: update_json_path starts no other while it
    // holds a value.
    crumb.path_job = CancelFlag{};
    spawn_worker(thread_names::json_path, [sender = app.message_sender, repaint = app.repaint, tree = doc.tree.snapshot(),
                                           from = std::move(from), version = doc.version(), caret = doc.caret(),
                                           id = doc.id(), cancel = *crumb.path_job] {
        msg::JsonIndexReady::CaretPath done;
        done.document_id = id;
        // Version and caret travel with the answer, because both may have moved on by the time it
        // arrives.
        done.version = version;
        done.offset = caret;
        auto path = json_path_at_offset(tree, from, caret, cancel);
        if (path) {
            std::vector<JsonPathStep> steps;
            // Splits the pairs into two lists with matching indexes, so starts[i] belongs to step
            // i. After a failure starts stays empty.
            for (auto& [step, start] : *path) {
                steps.push_back(std::move(step));
                done.starts.push_back(start);
            }
            done.result = std::move(steps);
        } else {
            done.result = path.error().message;
        }
        send_index(sender, repaint, std::move(done));
    });
}

// The last checkpoint at or before the offset; none before the first.
const JsonCheckpoint* checkpoint_before_offset(const JsonCheckpointList& list, std::uint64_t offset) {
    // Needs the list in ascending order of offset. With checkpoints at 100, 200 and 300, offset
    // 200 finds 300 as the first one after it and returns 200, while offset 50 returns null. The
    // pointer is good as long as the list keeps that checkpoint.
    const auto after = std::upper_bound(list.begin(), list.end(), offset,
                                        [](std::uint64_t o, const auto& c) { return o < c->offset; });
    return after == list.begin() ? nullptr : std::prev(after)->get();
}

}  // namespace

bool is_json_lines(const Document& doc) {
    const std::optional<std::filesystem::path> path = doc.path();
    // A name that only begins with a dot (".jsonl") has no extension.
    const std::string extension = std::filesystem::path(path ? path->filename().string() : doc.tab_name()).extension().string();
    // Only the last extension counts, in any letter case: log.JSONL is accepted and log.jsonl.gz
    // is not.
    return equal_no_case(extension, ".jsonl") || equal_no_case(extension, ".ndjson");
}

std::optional<std::chrono::milliseconds> update_json_path(App& app, Clock::time_point now) {
    if (!app.settings.json_crumb) return std::nullopt;
    Document* doc = app.active_document();
    if (!doc || !wants_json_path(*doc)) return std::nullopt;
    JsonCrumbState& crumb = app.windows.find<StatusBar>().json_crumbs().get_or_add(doc->id());
    const std::uint64_t version = doc->version();
    const std::uint64_t caret = doc->caret();
    // An edit or a caret move starts the rest period again, so no job is started while the user is
    // still typing or moving.
    if (crumb.seen_version != version || crumb.seen_caret != caret) {
        crumb.seen_version = version;
        crumb.seen_caret = caret;
        crumb.changed_at = now;
    }
    // version and caret belong to the path already known, unlike the seen pair above, which only
    // times the rest.
    if ((crumb.version == version && crumb.caret == caret) || crumb.path_job) return std::nullopt;
    const auto rested = now - crumb.changed_at;
    // Rounded up, so the next call does not come too early: 12.3 ms left give 13, where rounding
    // down could wake the step before the rest is over.
    if (rested < kJsonPathRest) return std::chrono::ceil<std::chrono::milliseconds>(kJsonPathRest - rested);

    JsonCheckpoint from{{}, doc->text_start()};
    // Each line is a JSON text of its own, so reading can begin at the caret's line and needs no
    // checkpoints.
    if (is_json_lines(*doc)) {
        const std::optional<LineSpan> line = line_around(*doc, caret, kJsonLinesLineLimit);
        if (!line) return std::nullopt;
        from.offset = line->start;
    } else if (doc->text_length() > kJsonCheckpointsAbove) {
        // Checkpoints of another version are not used, since an edit can shift their offsets. A
        // caret before the first one keeps the start of the text.
        if (crumb.checkpoints && crumb.checkpoints_version == version) {
            if (const JsonCheckpoint* before = checkpoint_before_offset(*crumb.checkpoints, caret)) from = *before;
        } else {
            // One job per version is enough. The path job has to wait for a later call that finds
            // the list.
            if (!crumb.checkpoint_job || crumb.checkpoint_job->version != version) start_checkpoint_job(app, *doc, crumb);
            return std::nullopt;
        }
    }
    start_path_job(app, *doc, crumb, std::move(from));
    return std::nullopt;
}

void json_path_step(App& app, FrameContext& ctx) {
    const auto wait = update_json_path(app, Clock::now());
    // A resting caret may bring no further frame by itself, so one is requested for the moment the
    // wait ends.
    if (wait && ctx.repaint) ctx.repaint->request_after(*wait);
}

}  // namespace quorvel
