// The JSON path of the caret: when the frame's step starts its jobs (with an injected clock),
// what the jobs find, and how their results are applied.
#include "app/structure/json/json_path_step.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/status_bar/status_bar.h"
#include "app/structure/json/apply_json.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The tab's language is forced to JSON, because the path is computed only for tabs that count as
// JSON; the tests change the override again to get a tab that does not.
Document& add_json_tab(App& app, const std::string& text) {
    Document& doc = add_text_tab(app, text);
    doc.language_override = static_cast<std::uint8_t>(LanguageTag::Json);
    return doc;
}

// `{"a": [1, {"b": 2}], "n": [0,0,…]}` of `length` bytes (spaces fill the last few).
std::string padded_json(std::uint64_t length) {
    // The tests place carets by offsets into this 27-byte prefix: the member "a" begins at 1, the
    // number 1 stands at 7 and the number 2 at 16.
    std::string text = R"({"a": [1, {"b": 2}], "n": [)";
    while (text.size() + 5 < length) text += "0,";
    text += "0]}";
    // One or two blanks are left to fill. For 100 bytes the loop stops at 95, the closing "0]}"
    // makes 98 and two blanks follow. So the last byte is a blank that can be replaced without
    // changing the JSON, while a length below 30 would cut off the closing brackets.
    text.resize(length, ' ');
    return text;
}

// Each part of the breadcrumb pairs a step with the offset where its value or member starts; the
// text needs the steps alone.
std::string path_text(const JsonCrumbState& crumb) {
    std::vector<JsonPathStep> steps;
    for (const auto& [step, start] : crumb.parts) steps.push_back(step);
    return json_path_text(steps);
}

// The status bar's breadcrumb of the tab, once its path was wanted.
JsonCrumbState* crumb_of(App& app, const Document& doc) { return app.windows.find<StatusBar>().json_crumbs().find(doc.id()); }
const JsonCrumbState* crumb_of(const App& app, const Document& doc) {
    return app.windows.find<StatusBar>().json_crumbs().find(doc.id());
}

// A missing path job means either "not started yet" or "answered", so the version, set once a
// result was applied, tells the two apart.
bool path_arrived(const App& app, const Document& doc) {
    const JsonCrumbState* crumb = crumb_of(app, doc);
    return crumb && !crumb->path_job && crumb->version;
}

TEST(JsonPathStep, APathStartsOnlyAfterTheCaretRested150Ms) {
    App app(RepaintNotifier{});
    Document& doc = add_json_tab(app, padded_json(100));
    const Clock::time_point t0 = Clock::now();
    doc.set_caret(16);  // on the 2 of "b"
    // The first frame that sees the caret only notes the time and returns how long to wait until
    // the next useful frame.
    EXPECT_EQ(update_json_path(app, t0), 150ms);
    ASSERT_TRUE(crumb_of(app, doc));
    EXPECT_FALSE(crumb_of(app, doc)->path_job);
    EXPECT_EQ(update_json_path(app, t0 + 100ms), 50ms) << "the repaint is asked for the end of the rest";
    doc.set_caret(7);  // a move restarts the rest
    // The rest counts from the frame that notices the move, not from set_caret: seen at 140 ms, it
    // ends at 140 + 150 = 290 ms, so 1 ms is left at 289.
    EXPECT_EQ(update_json_path(app, t0 + 140ms), 150ms);
    EXPECT_EQ(update_json_path(app, t0 + 289ms), 1ms);
    EXPECT_FALSE(crumb_of(app, doc)->path_job);
    // With the job started there is no time to wait for, so no repaint is asked for.
    EXPECT_EQ(update_json_path(app, t0 + 290ms), std::nullopt);
    EXPECT_TRUE(crumb_of(app, doc)->path_job) << "rested 150 ms: the job runs";
    ASSERT_TRUE(drain_until(app, [&] { return path_arrived(app, doc); }));
    EXPECT_EQ(path_text(*crumb_of(app, doc)), "$.a[0]");
    EXPECT_EQ(crumb_of(app, doc)->caret, 7u);
    EXPECT_FALSE(crumb_of(app, doc)->stale);
    ASSERT_EQ(crumb_of(app, doc)->parts.size(), 2u);
    EXPECT_EQ(crumb_of(app, doc)->parts[0].second, 1u) << "where the member \"a\" begins";
    EXPECT_EQ(crumb_of(app, doc)->parts[1].second, 7u);
    // Computed for this caret and version: nothing more starts.
    EXPECT_EQ(update_json_path(app, t0 + 10s), std::nullopt);
    EXPECT_FALSE(crumb_of(app, doc)->path_job);
}

TEST(JsonPathStep, OnlyTextViewsOfJsonOutsideUtf16GetAPath) {
    struct Case {
        const char* what;
        std::function<void(App&, Document&)> change;
    };
    // Each case breaks one condition on a tab that would otherwise get a path, so a job started
    // here points at the one check that is missing.
    const std::vector<Case> cases = {
        {"the setting is off", [](App& app, Document&) { app.settings.json_crumb = false; }},
        {"not JSON", [](App&, Document& d) { d.language_override = static_cast<std::uint8_t>(LanguageTag::Plain); }},
        {"hex view", [](App&, Document& d) { d.set_hex_view(true); }},
        {"table view", [](App&, Document& d) { d.table_view = true; }},
        {"still loading", [](App&, Document& d) { d.load_state.phase = LoadPhase::Loading; }},
        {"UTF-16", [](App&, Document& d) {
             d.tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}),
                                      Encoding{0, EncodingKind::Utf16Le, false});
             // The length is passed because the text holds NUL bytes: seven characters of two
             // bytes make 14. The literal is split before the 1, since "\0" directly followed by a
             // digit would be read as one longer octal escape.
             d.tree.replace(0, 0, std::string("{\0\"\0a\0\"\0:\0" "1\0}\0", 14));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app(RepaintNotifier{});
        Document& doc = add_json_tab(app, padded_json(100));
        c.change(app, doc);
        EXPECT_EQ(update_json_path(app, Clock::now()), std::nullopt);
        // The second call comes a full second later, well past the 150 ms rest, so a job that was
        // merely waiting would have started by now.
        EXPECT_EQ(update_json_path(app, Clock::now() + 1s), std::nullopt);
        // Both outcomes are fine: no breadcrumb state at all, or a state without jobs.
        const JsonCrumbState* crumb = crumb_of(app, doc);
        EXPECT_FALSE(crumb && (crumb->path_job || crumb->checkpoint_job));
    }
}

TEST(JsonPathStep, CheckpointsStartOneByteAbove8MiBAndOncePerVersion) {
    // The limit itself still belongs to the small files; only the byte after it brings in
    // checkpoints.
    for (const std::uint64_t length : {kJsonCheckpointsAbove, kJsonCheckpointsAbove + 1}) {
        SCOPED_TRACE(length);
        App app(RepaintNotifier{});
        Document& doc = add_json_tab(app, padded_json(length));
        doc.set_caret(16);
        const Clock::time_point t0 = Clock::now();
        update_json_path(app, t0);
        // The first call notes the caret and this one, 200 ms later, finds it rested, so whichever
        // job is due starts here.
        update_json_path(app, t0 + 200ms);
        JsonCrumbState& crumb = *crumb_of(app, doc);
        if (length == kJsonCheckpointsAbove) {
            EXPECT_FALSE(crumb.checkpoint_job);
            EXPECT_TRUE(crumb.path_job) << "up to 8 MiB the path is read from the start";
            ASSERT_TRUE(drain_until(app, [&] { return path_arrived(app, doc); }));
            EXPECT_EQ(path_text(crumb), "$.a[1].b");
            continue;
        }
        ASSERT_TRUE(crumb.checkpoint_job);
        EXPECT_EQ(crumb.checkpoint_job->version, doc.version());
        EXPECT_FALSE(crumb.path_job) << "no path job in the frame that starts the checkpoints";
        // Copies of a CancelFlag share one flag. This copy identifies the job in same_as and still
        // shows its cancellation after the state holds another job.
        const CancelFlag first = crumb.checkpoint_job->cancel;
        update_json_path(app, t0 + 300ms);
        EXPECT_TRUE(crumb.checkpoint_job->cancel.same_as(first)) << "one checkpoint job per version";

        // An edit: the old version's job is cancelled and a new one starts.
        doc.replace_range(length - 1, length, " ", EditKind::Typing);
        // The caret is set back to 16 whatever the edit did to it. The edit put a blank in place
        // of the trailing blank, so the path is still $.a[1].b and only the version differs.
        doc.set_caret(16);
        update_json_path(app, t0 + 400ms);
        update_json_path(app, t0 + 600ms);
        ASSERT_TRUE(crumb.checkpoint_job);
        EXPECT_TRUE(first.is_set());
        EXPECT_EQ(crumb.checkpoint_job->version, doc.version());

        // Two jobs must run in turn: the checkpoints first, then the path, which a later frame has
        // to start. The loop therefore plays the frames itself, with a clock one hour ahead so
        // that the rest is always over.
        ASSERT_TRUE(drain_until(app, [&] {
            update_json_path(app, Clock::now() + 1h);
            return path_arrived(app, doc);
        }));
        ASSERT_TRUE(crumb.checkpoints);
        EXPECT_EQ(crumb.checkpoints_version, doc.version());
        EXPECT_FALSE(crumb.checkpoints->empty());
        EXPECT_FALSE(crumb.checkpoint_job);
        EXPECT_EQ(path_text(crumb), "$.a[1].b");
    }
}

TEST(JsonPathStep, JsonLinesPathsAreReadWithinTheCaretsLine) {
    App app(RepaintNotifier{});
    // The second line alone is valid; read from the start, the first line's unclosed array would
    // put the caret inside it.
    Document& doc = add_json_tab(app, "[1, 2\n{\"k\": {\"deep\": true}}\n");
    doc.set_path("events.NDJSON");
    doc.set_caret(17);  // on "true"
    const Clock::time_point t0 = Clock::now();
    update_json_path(app, t0);
    update_json_path(app, t0 + 150ms);
    ASSERT_TRUE(drain_until(app, [&] { return path_arrived(app, doc); }));
    EXPECT_EQ(path_text(*crumb_of(app, doc)), "$.k.deep");
    // Only the last extension counts, and upper or lower case makes no difference.
    const std::vector<std::pair<const char*, bool>> names = {
        {"events.NDJSON", true}, {"a.b.jsonl", true}, {"events.json", false},
        {".jsonl", false},  // a dot file has no extension
        {"x.jsonl.gz", false}, {"jsonl", false},
    };
    for (const auto& [name, lines] : names) {
        doc.set_path(name);
        EXPECT_EQ(is_json_lines(doc), lines) << name;
    }
}

TEST(JsonIndexResults, AStaleCheckpointResultLeavesTheNewerJobRunning) {
    App app(RepaintNotifier{});
    Document& doc = add_json_tab(app, padded_json(64));
    const std::uint64_t old_version = doc.version();
    doc.replace_range(0, 0, " ", EditKind::Typing);
    // The state is made by hand, without update_json_path, so that no real job can answer in
    // between; the job set next is only a record with a fresh flag.
    app.windows.find<StatusBar>().json_crumbs().get_or_add(doc.id());
    crumb_of(app, doc)->checkpoint_job = JsonCheckpointJob{doc.version(), CancelFlag{}, {}};
    using Ready = std::variant<msg::JsonIndexReady::Checkpoints, msg::JsonIndexReady::CaretPath>;
    JsonCheckpointList list{std::make_shared<const JsonCheckpoint>()};
    // The result carries the version from before the edit, while the job in the state belongs to
    // the version after it.
    send(app, msg::JsonIndexReady{std::make_unique<Ready>(msg::JsonCheckpoints{list, doc.id(), old_version})});
    app.drain_messages();
    EXPECT_TRUE(crumb_of(app, doc)->checkpoint_job) << "the result of an older version must not release the newer job";
    EXPECT_FALSE(crumb_of(app, doc)->checkpoints) << "and is not stored";

    send(app, msg::JsonIndexReady{std::make_unique<Ready>(msg::JsonCheckpoints{list, doc.id(), doc.version()})});
    app.drain_messages();
    EXPECT_FALSE(crumb_of(app, doc)->checkpoint_job);
    EXPECT_TRUE(crumb_of(app, doc)->checkpoints);

    // A failed path keeps the parts shown but marks them as not the caret's.
    crumb_of(app, doc)->path_job = CancelFlag{};
    crumb_of(app, doc)->parts = {{JsonPathStep::of_key("a"), 6}};
    // The outcome is an error text instead of a list of steps. The caret of the request, 9, is
    // still taken over, so the failure is known to belong to that position.
    send(app, msg::JsonIndexReady{std::make_unique<Ready>(
                  msg::JsonCaretPath{std::string("unterminated string"), doc.id(), doc.version(), 9, {}})});
    app.drain_messages();
    EXPECT_FALSE(crumb_of(app, doc)->path_job);
    EXPECT_TRUE(crumb_of(app, doc)->stale);
    EXPECT_EQ(crumb_of(app, doc)->caret, 9u);
    EXPECT_EQ(crumb_of(app, doc)->parts.size(), 1u);
}

TEST(JsonPathStep, AClosedTabsBreadcrumbGoesAndItsJobsStop) {
    App app(RepaintNotifier{});
    add_json_tab(app, padded_json(100));
    Document& doc = add_json_tab(app, padded_json(100));
    const std::uint64_t id = doc.id();
    // Only the tab added last is active here, so it alone gets a breadcrumb state.
    update_json_path(app, Clock::now());
    JsonCrumbState& crumb = *crumb_of(app, doc);
    crumb.path_job = CancelFlag{};  // jobs still running
    crumb.checkpoint_job = JsonCheckpointJob{doc.version(), CancelFlag{}, {}};
    // The flags are copied before the tab is closed, because closing removes the state that the
    // reference crumb points to.
    const CancelFlag path = *crumb.path_job, checkpoints = crumb.checkpoint_job->cancel;
    app.close_tab(id, true);
    ASSERT_FALSE(app.find_tab(id));
    EXPECT_TRUE(path.is_set());
    EXPECT_TRUE(checkpoints.is_set());
    EXPECT_TRUE(app.windows.find<StatusBar>().json_crumbs().empty()) << "the other tab's path was never wanted";
}

}  // namespace
}  // namespace quorvel
