/*
 * Builds the scripted tours as lists of steps and writes the data they run over. A tour is put
 * together up front, but its steps are closures that run later, called again and again until they
 * stop asking to wait, with their progress kept in the test's call count and phase. The first step
 * makes the folder and any generated file, then come a title card, the opening of the file, the
 * scenes and a check that the document is unmodified. The generators draw from fixed seeds and
 * share one block writer; the growing log alone is also appended to by a worker thread during its
 * scene.
 */
#include "self_test/demo_scripts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/search_commands.h"
#include "app/format.h"
#include "app/logs/report/logreport_commands.h"
#include "app/structure/sqldump/sql_dump_commands.h"
#include "app/tabs/open_requested.h"
#include "self_test/case_support.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// A small deterministic generator: the same file for the same line count on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The multiplication wraps modulo 2^64, which is well defined for unsigned integers. The
        // low bits of such a generator repeat after short periods, so the shift drops 33 of them
        // and leaves a value from 0 to 2^31 - 1.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_ >> 33;
    }
    // The result lies in 0 to n - 1. `n` must not be zero, and above 2^31 the upper part of the
    // range would not be reached.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // Lets demo_log_line store where the generator stands and build a new one from there on its
    // next call.
    std::uint64_t state() const { return state_; }
    // The array's length comes from its type. Listing an item more than once is how the tables
    // here weight it: four "INFO" among eight levels make about half of the lines INFO.
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

// Writes the lines that `line` appends one at a time, in blocks, into a new file at `path`.
std::optional<std::string> write_lines(const fs::path& path, std::uint64_t count, const std::string& header,
                                       const std::function<void(std::uint64_t, std::string&)>& line) {
    // Opening with "wb" empties a file that is already there, so a second run does not add to the
    // first one's lines.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return std::error_code(errno, std::generic_category()).message();
    std::string block = header;
    bool ok = true;
    for (std::uint64_t i = 0; i < count && ok; ++i) {
        line(i, block);
        // Lines are gathered into blocks of about 1 MiB, so a large file takes few writes. The
        // size is tested after a line is added, so a block may run over by part of that line but
        // no line is ever left out.
        if (block.size() >= (1u << 20)) {
            ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
            block.clear();
        }
    }
    // Writes what the loop left below the block size. For a short file this is the only write, and
    // with a count of zero it writes just the header, if there is one.
    if (ok && !block.empty()) ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    // The error number is kept before fclose, which may overwrite it.
    const int saved = ok ? 0 : errno;
    // Closing flushes the stream's own buffer, so a full disk may show up here for the first time.
    // A write error found earlier takes precedence, and EIO stands in when that error left no
    // number.
    if (std::fclose(out) != 0 && ok) return std::error_code(errno, std::generic_category()).message();
    if (!ok) return std::error_code(saved ? saved : EIO, std::generic_category()).message();
    return std::nullopt;
}

// A time of day on 2026-03-14, `i` steps of about a third of a second from midnight.
std::string clock_text(std::uint64_t i, const char* format) {
    // For i = 10 this is 3370 ms, shown as 00:00:03.370 by a format with four fields. The modulo
    // below keeps the hour under 24: i = 256380 gives 86,400,060 ms and so 00:00:00.060.
    const std::uint64_t ms = i * 337;
    const std::uint64_t s = (ms / 1000) % 86'400;
    // The format is a parameter and not a constant, so it has to go through fmt::runtime and is
    // checked when it runs. A format may use the first three fields alone; fmt ignores arguments
    // left over.
    return fmt::format(fmt::runtime(format), s / 3600, (s / 60) % 60, s % 60, ms % 1000);
}

// One scene of a tour: a caption over input that a user would give, then a wait until the
// window shows the result (when `shown` is given) and the caption has been up for `hold`
// seconds; the screenshot script then takes a picture of it.
struct Scene {
    std::string name;
    std::string caption;
    std::vector<std::function<void(App&, SelfTest&)>> inputs;  // one batch a frame, in order
    // Asked again on later calls until it returns true; when it is null, the hold alone decides.
    std::function<bool(App&)> shown;
    double hold = 1.5;
    std::string screenshot;  // file name; empty: none
};

// Looks the chord up in the app's key bindings, so a scene names a command and the script presses
// whatever key is bound to it at that moment.
void queue_command_chord(App& app, SelfTest& test, Command kind) {
    const Chord chord = app.key_bindings.chord_for_command(Command(kind));
    Modifiers m = chord.modifiers();
    // A chord with either of these two modifiers is sent with both set, so a reader of either one
    // sees it as held.
    if (m.command || m.ctrl) m.ctrl = m.command = true;
    test.press_key(chord.key_value(), m);
}

// This helper and the three after it return closures with the signature of a scene input. They
// hold their arguments by value because they run long after the scene was built.
auto chord_of(Command kind) {
    return [kind](App& app, SelfTest& test) { queue_command_chord(app, test, kind); };
}
auto key(Key k, Modifiers m = {}) {
    return [k, m](App&, SelfTest& test) { test.press_key(k, m); };
}
auto typed(std::string text) {
    return [text = std::move(text)](App&, SelfTest& test) { test.type_text(text); };
}
// Runs the command directly within the call, without a key press, whereas the helpers above queue
// input for the window to receive.
auto command(Command kind) {
    return [kind](App& app, SelfTest&) {
        CommandContext context{app};
        execute_command(context, Command(kind));
    };
}

// Turns a scene into a step driven by the phase. With three inputs, as in "go to the middle",
// phase 0 presses the chord, 1 types "50%", 2 presses Enter, 3 waits for the caret and the hold,
// and 4 waits for the picture. Without a picture the step passes in phase 3.
Step scene_step(Scene scene, bool screenshots) {
    const std::string name = "scene: " + scene.name;
    return Step{name, [scene = std::move(scene), screenshots](StepResult& result, App& app, SelfTest& test) {
                    // Waiting is the default, so each plain return below means "call again"; just
                    // the places that set a pass end the step.
                    result = StepResult::wait();
                    if (test.calls == 1) {
                        *test.caption = scene.caption;
                        test.phase = 0;
                    }
                    // Phases 0..n-1 give the input batches, one call each (the runner waits for a
                    // batch to be delivered before it calls again).
                    if (test.phase < scene.inputs.size()) {
                        // One batch a call matters: the chord has to reach the window and open its
                        // field before the text for that field is typed.
                        scene.inputs[test.phase](app, test);
                        ++test.phase;
                        return;
                    }
                    const std::uint64_t waiting = scene.inputs.size();
                    if (test.phase == waiting) {
                        // An empty function counts as false here, so a scene without a condition
                        // goes straight on to the hold.
                        if (scene.shown && !scene.shown(app)) return;
                        if (!test.held(scene.hold)) return;
                        if (!screenshots || scene.screenshot.empty()) {
                            result = StepResult::pass();
                            return;
                        }
                        const fs::path path = test.screenshot_dir / scene.screenshot;
                        std::error_code ec;
                        // Without this removal, a picture from an earlier run would satisfy the
                        // size test below before the new one exists.
                        fs::remove(path, ec);
                        test.screenshot_request = path;
                        ++test.phase;
                        return;
                    }
                    std::error_code ec;
                    const fs::path path = test.screenshot_dir / scene.screenshot;
                    // On failure file_size returns the largest value of its type, which is also
                    // above zero, so the error code must be tested too. A file that is there but
                    // still empty keeps the step waiting.
                    if (fs::file_size(path, ec) > 0 && !ec) result = StepResult::pass();
                }};
}

// The first call puts up the card and clears the caption; the calls after it only wait for the
// hold, and the last one takes the title down so that the scenes are not covered by it.
Step title_step(std::string title, std::string lines, double hold) {
    return Step{"title card", [title = std::move(title), lines = std::move(lines), hold](StepResult& result, App&,
                                                                                       SelfTest& test) {
                    if (test.calls == 1) {
                        *test.title = title;
                        *test.title_lines = lines;
                        *test.caption = std::nullopt;
                    }
                    if (!test.held(hold)) {
                        result = StepResult::wait();
                        return;
                    }
                    *test.title = std::nullopt;
                    result = StepResult::pass();
                }};
}

// The tour only looks: a key that reached the text instead of the field it was typed for (a
// chord's field not yet holding the keyboard) would have changed the document.
Step ending_step() {
    return Step{"end of the demo", [](StepResult& result, App& app, SelfTest& test) {
                    *test.caption = std::nullopt;
                    *test.title = std::nullopt;
                    const Document* doc = app.active_document();
                    // With no active document there is nothing that can have been changed, and the
                    // step passes.
                    result = doc && doc->modified()
                                 ? StepResult::fail("the tour changed " + doc->tab_name() + ": a key reached the text")
                                 : StepResult::pass();
                }};
}

// Opens the capture's file and waits until its first page is drawn.
Step open_step(fs::path file, std::string caption, bool screenshots, std::string shot) {
    Scene scene;
    scene.name = "open " + file.filename().string();
    scene.caption = std::move(caption);
    scene.inputs.push_back([file](App& app, SelfTest&) { app.open_path(file); });
    scene.shown = [file](App& app) {
        const Document* doc = active_ready(app);
        // The comparison asks whether both paths lead to the same file, not whether they are
        // spelled alike, so a relative path or a link still matches. Testing the path at all keeps
        // another ready document from being taken for this one.
        return doc && doc->path() && fs::equivalent(*doc->path(), file);
    };
    scene.hold = 2.0;
    scene.screenshot = std::move(shot);
    return scene_step(std::move(scene), screenshots);
}

// Half of the lines need not be half of the text when lines differ in length, so a range is
// accepted: a caret at 5,200 of 10,000 gives 0.52 and passes. The test for an empty text also
// prevents a division by zero.
bool caret_in_middle(App& app) {
    const Document* doc = app.active_document();
    if (!doc || doc->text_length() == 0) return false;
    const double share = double(doc->caret()) / double(doc->text_length());
    return share > 0.4 && share < 0.6;
}

bool caret_at_end(App& app) {
    const Document* doc = app.active_document();
    return doc && doc->caret() == doc->text_length();
}

// Tests whether there is a result, not what it says.
bool filter_finished(App& app) { return filter_kept_lines(app).has_value(); }

// The scenes every log demo shows: the end, a line in the middle, a search and a filter.
std::vector<Scene> log_scenes(const std::string& needle, const std::string& shot_prefix) {
    std::vector<Scene> scenes;
    scenes.push_back({"jump to the end", "Ctrl+End goes to the last line at once, whatever the file's size.",
                      {key(Key::End, ctrl_mods())}, caret_at_end,
                      1.5, shot_prefix + "-end.png"});
    scenes.push_back({"go to the middle", "Ctrl+G goes to a line, a byte offset, a time or a share of the file: 50%.",
                      {chord_of(cmd::kGotoLine), typed("50%"), key(Key::Enter)}, caret_in_middle, 1.5,
                      shot_prefix + "-goto.png"});
    scenes.push_back({"find", "Ctrl+F finds the next \"" + needle + "\"; F3 the one after.",
                      {chord_of(cmd::kFind), typed(needle), key(Key::Enter), key(Key::Escape)},
                      [](App& app) {
                          const Document* doc = app.active_document();
                          return doc && doc->has_selection();
                      },
                      1.5, shot_prefix + "-find.png"});
    scenes.push_back({"filter", "Ctrl+Alt+F keeps only the lines with \"" + needle + "\", searched on every core.",
                      // The search bar still holds the needle: the filter runs on it at once.
                      {chord_of(cmd::kFilter)}, filter_finished, 2.0,
                      shot_prefix + "-filter.png"});
    scenes.push_back({"histogram", "The time histogram shows when the lines were written.",
                      {key(Key::Escape), command(cmd::kTimeline)}, nullptr, 2.0, shot_prefix + "-timeline.png"});
    return scenes;
}

// tour_run calls this while it builds the steps, before the first step has written anything. A
// file that does not exist yet therefore gets its name alone, without a size.
std::string size_and_name(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? file.filename().string() : fmt::format("{} ({})", file.filename().string(), format_size(size));
}

// A whole run: prepare the folder and the file, the title card, the file opened, the scenes.
std::unique_ptr<SelfTestRun> tour_run(const fs::path& folder, const fs::path& report, fs::path file,
                                      std::optional<CaptureWriter> writer, std::string title_lines,
                                      std::vector<Scene> scenes, bool screenshots, std::string prefix,
                                      std::vector<Step> closing = {}) {
    std::vector<Step> steps;
    const std::string file_name = file.filename().string();
    steps.push_back(Step{"prepare the capture folder",
                         [file_name, writer](StepResult& result, App&, SelfTest& test) {
                             // A demo file that exists is opened as it is; nothing is written then.
                             const CaptureWriter none = [](const fs::path&) { return std::optional<std::string>(); };
                             result = prepare_capture_folder(test, writer ? file_name : "", writer ? *writer : none);
                         }});
    steps.push_back(title_step("Quorvel", std::move(title_lines), 2.5));
    steps.push_back(open_step(file, "Quorvel shows " + size_and_name(file) +
                                        " at once and indexes its lines in the background.",
                              screenshots, prefix + "-open.png"));
    for (Scene& scene : scenes) steps.push_back(scene_step(std::move(scene), screenshots));
    // Closing steps come after the scenes over the main file, because they may open a file of
    // their own, and before the final check.
    for (Step& step : closing) steps.push_back(std::move(step));
    steps.push_back(ending_step());
    return std::make_unique<SelfTestRun>(std::move(steps), report, folder, folder);
}

std::uint64_t env_count(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // `end` points at the first character that was not read, so it must be the terminator.
    // "250000" gives 250000, while "12x", "abc" and "0" give the fallback.
    return end && *end == 0 && n > 0 ? n : fallback;
}

// The "follow a growing log" scene and the steps around it: a log of its own is written and
// opened as "-f" on the command line opens one, a writer thread appends to it, and the view
// keeps its end in sight as it grows; the writer stops after the scene.
std::vector<Step> growing_log_steps(bool screenshots) {
    // Shared by the steps below, which run one after another long after this function has
    // returned: the first fills in the path and size, the scene reads them, and the last sets the
    // flag.
    struct Growing {
        fs::path path;
        // The worker holds a copy of this flag while the last step sets the one here, so the stop
        // relies on copies sharing their state.
        CancelFlag stop;
        std::uint64_t first_size = 0;
    };
    auto growing = std::make_shared<Growing>();
    std::vector<Step> steps;
    steps.push_back(Step{"start a growing log", [growing](StepResult& result, App&, SelfTest& test) {
                             growing->path = fs::absolute(test.fixture_dir / "growing.log");
                             if (auto error = write_growing_log_start(growing->path)) {
                                 result = StepResult::fail(*error);
                                 return;
                             }
                             std::error_code ec;
                             // Measured before the worker starts, so growth is counted from
                             // exactly the first lines.
                             growing->first_size = fs::file_size(growing->path, ec);
                             const bool started =
                                 try_spawn_worker("demo-log", [path = growing->path, stop = growing->stop] {
                                     run_growing_log_writer(path, stop);
                                 });
                             result = started ? StepResult::pass()
                                              : StepResult::fail("could not start the log's writer");
                         }});
    Scene scene;
    scene.name = "follow a growing log";
    scene.caption = "Opened with -f, a growing log is followed: new lines come into view as they are written.";
    scene.inputs.push_back(
        [growing](App& app, SelfTest&) { open_requested_file(app, true, growing->path, std::nullopt); });
    // Some lines written after it opened have come in, and the view is at the end.
    scene.shown = [growing](App& app) {
        const Document* doc = active_ready(app);
        std::error_code ec;
        // A line here is a little over 70 characters long, so 600 more means about eight new
        // lines, or roughly a second and a half at the average delay of 180 ms. The caret must
        // also be at the end, which shows that the view has followed them.
        return doc && doc->follow && doc->path() && fs::equivalent(*doc->path(), growing->path, ec) &&
               doc->text_length() > growing->first_size + 600 && doc->caret() == doc->text_length();
    };
    scene.hold = 3.0;
    scene.screenshot = "demo-follow.png";
    steps.push_back(scene_step(std::move(scene), screenshots));
    steps.push_back(Step{"stop the growing log", [growing](StepResult& result, App&, SelfTest&) {
                             // This sets the flag and does not wait. The writer looks at it once a
                             // line, so it can sleep for up to 299 ms more before it ends.
                             growing->stop.set();
                             result = StepResult::pass();
                         }});
    return steps;
}

std::unique_ptr<SelfTestRun> data_tour(const fs::path& folder, const fs::path& demo_file, bool screenshots) {
    const bool given = fs::exists(demo_file);
    // A missing file keeps just its name and moves into the run's folder: "logs/big.log" with the
    // folder "out" becomes "out/big.log", made absolute.
    const fs::path file = given ? fs::absolute(demo_file) : fs::absolute(folder) / demo_file.filename();
    std::optional<CaptureWriter> writer;
    // For a file that exists the writer stays empty, and this is what keeps tour_run from writing
    // over the user's file.
    if (!given) writer = [](const fs::path& path) { return write_random_lines_log(path, demo_line_count()); };
    const fs::path report = folder / (screenshots ? "screenshots-report.txt" : "demo-report.txt");
    return tour_run(folder, report, file, writer, "Files of any size, opened at once\nScroll, search and filter without waiting",
                    log_scenes("ERROR", "demo"), screenshots, "demo", growing_log_steps(screenshots));
}

}  // namespace

StepResult prepare_capture_folder(SelfTest& test, std::string_view file_name, const CaptureWriter& writer) {
    if (test.calls == 1) {
        std::error_code ec;
        fs::create_directories(test.fixture_dir, ec);
        if (ec) return StepResult::fail(ec.message());
        if (!file_name.empty()) {
            // The writer runs to its end within this call, so the steps that follow find the file
            // complete.
            if (auto error = writer(test.fixture_dir / fs::path(std::string(file_name)))) return StepResult::fail(*error);
        }
        test.window_size_request = std::pair<int, int>(1280, 720);
        return StepResult::wait();
    }
    return test.held(0.8) ? StepResult::pass() : StepResult::wait();
}

std::uint64_t demo_line_count() { return env_count("QUORVEL_DEMO_LINES", 400'000); }

std::optional<std::string> write_random_lines_log(const fs::path& path, std::uint64_t lines) {
    // One level in eight is ERROR, the needle of the data tour, so about 50,000 of the default
    // 400,000 lines match its search and filter.
    static constexpr const char* kLevels[] = {"INFO", "INFO", "INFO", "INFO", "DEBUG", "DEBUG", "WARN", "ERROR"};
    static constexpr const char* kServices[] = {"api", "worker", "billing", "auth", "search", "mailer"};
    static constexpr const char* kEvents[] = {"request served", "job finished", "cache miss", "retrying upstream",
                                              "connection reset by peer", "slow query", "user signed in",
                                              "payment declined", "queue drained"};
    Random random(42);
    return write_lines(path, lines, "", [&](std::uint64_t i, std::string& out) {
        const char* level = random.pick(kLevels);
        out += clock_text(i, "2026-03-14 {:02}:{:02}:{:02}.{:03} ");
        // Levels are padded to five characters, so the column after them starts at the same place
        // for "WARN" and "ERROR".
        out += fmt::format("{:<5} [{}-{}] {} id={} in {} ms\n", level, random.pick(kServices), random.below(8),
                           random.pick(kEvents), 100'000 + random.below(900'000), random.below(2'000));
    });
}

DemoLogLine demo_log_line(DemoLogState& state) {
    static constexpr const char* kLevels[] = {"INFO", "INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    static constexpr const char* kServices[] = {"api", "worker", "billing", "auth"};
    static constexpr const char* kEvents[] = {"request served", "job finished", "cache miss", "retrying upstream",
                                              "user signed in", "queue drained"};
    // The generator is rebuilt from the saved state and stored back below. Two states that start
    // equal therefore give the same lines, which run_growing_log_writer depends on.
    Random random(state.random);
    const std::uint64_t ms = state.clock_ms % 86'400'000;
    DemoLogLine line;
    line.text = fmt::format("2026-03-14 {:02}:{:02}:{:02}.{:03} ", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1000) % 60,
                            ms % 1000);
    line.text += fmt::format("{:<5} [{}-{}] {} id={} in {} ms\n", random.pick(kLevels), random.pick(kServices),
                             random.below(4), random.pick(kEvents), 100'000 + random.below(900'000), random.below(900));
    // The delay is 60 to 299 ms. It moves the clock after this line's time has been printed, so it
    // is the gap to the next line: with a first delay of 150, the lines read 09:00:00.000 and
    // 09:00:00.150.
    line.delay_ms = 60 + random.below(240);
    state.random = random.state();
    state.clock_ms += line.delay_ms;
    return line;
}

std::optional<std::string> write_growing_log_start(const fs::path& path) {
    DemoLogState state;
    return write_lines(path, kGrowingLogFirstLines, "",
                       [&](std::uint64_t, std::string& out) { out += demo_log_line(state).text; });
}

void run_growing_log_writer(const fs::path& path, CancelFlag stop) {
    // Append mode keeps the lines written before the log was opened and puts new ones after them.
    std::FILE* out = std::fopen(path.c_str(), "ab");
    if (!out) return;
    // The same generator from its start, moved past the lines already in the file.
    DemoLogState state;
    // Replaying must use the same count that write_growing_log_start wrote. Fewer rounds would
    // repeat lines already in the file, and more would leave a gap in the times.
    for (std::uint64_t i = 0; i < kGrowingLogFirstLines; ++i) (void)demo_log_line(state);
    while (!stop.is_set()) {
        // The line is flushed before the sleep; otherwise it would sit in the stream's buffer and
        // the view would see many lines arrive at once.
        const DemoLogLine line = demo_log_line(state);
        (void)std::fwrite(line.text.data(), 1, line.text.size(), out);
        (void)std::fflush(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(line.delay_ms));
    }
    (void)std::fclose(out);
}

std::optional<std::string> write_access_log(const fs::path& path, std::uint64_t lines) {
    static constexpr const char* kPaths[] = {"/", "/api/orders", "/api/orders/17", "/login", "/static/app.js",
                                             "/static/site.css", "/search?q=disk", "/health", "/api/cart"};
    // Status 500 is one entry in eleven, so the needle of the devops tour is found in about nine
    // per cent of the lines.
    static constexpr int kStatus[] = {200, 200, 200, 200, 200, 200, 304, 301, 404, 500, 502};
    static constexpr const char* kAgents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "curl/7.88.1", "Prometheus/2.45"};
    Random random(7);
    return write_lines(path, lines, "", [&](std::uint64_t i, std::string& out) {
        out += fmt::format("10.{}.{}.{} - - [14/Mar/2026:", random.below(4), random.below(256), random.below(256));
        // Takes the first three fields of clock_text; this log format has no milliseconds.
        out += clock_text(i, "{:02}:{:02}:{:02}");
        out += fmt::format(" +0000] \"GET {} HTTP/1.1\" {} {} \"-\" \"{}\"\n", random.pick(kPaths), random.pick(kStatus),
                           200 + random.below(40'000), random.pick(kAgents));
    });
}

std::optional<std::string> write_orders_table(const fs::path& path, std::uint64_t rows) {
    static constexpr const char* kCountries[] = {"DE", "FR", "US", "BR", "JP", "IN", "TR", "ES"};
    static constexpr const char* kStates[] = {"paid", "paid", "paid", "shipped", "refund", "open"};
    Random random(11);
    return write_lines(path, rows, "order_id,day,country,state,items,amount\n", [&](std::uint64_t i, std::string& out) {
        // Order numbers rise by one from 500000 and so are unique, while the day is drawn at
        // random and rows are not in order of date. Amounts run from 0.00 to 899.99, with the
        // cents padded to two digits.
        out += fmt::format("{},2026-03-{:02},{},{},{},{}.{:02}\n", 500'000 + i, 1 + random.below(28), random.pick(kCountries),
                           random.pick(kStates), 1 + random.below(9), random.below(900), random.below(100));
    });
}

std::optional<std::string> write_sql_dump(const fs::path& path, std::uint64_t rows) {
    Random random(5);
    // At least one row a table: with fewer than three rows the division gives zero, and the
    // division and remainder below would then divide by it.
    const std::uint64_t per_table = std::max<std::uint64_t>(1, rows / 3);
    static constexpr const char* kTables[] = {"customers", "orders", "payments"};
    return write_lines(path, rows, "-- dump of the shop database\nSET NAMES utf8mb4;\n", [&](std::uint64_t i, std::string& out) {
        // The rounding can leave rows over, and the cap keeps them in the last table and the index
        // inside kTables: with 10 rows and 3 a table, row 9 would give 3 and becomes 2.
        const std::uint64_t table = std::min<std::uint64_t>(2, i / per_table);
        if (i % per_table == 0) {
            out += fmt::format("\nDROP TABLE IF EXISTS `{0}`;\nCREATE TABLE `{0}` (\n  `id` int NOT NULL,\n  `name` "
                               "varchar(64) DEFAULT NULL,\n  `amount` decimal(10,2) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\n",
                               kTables[table]);
        }
        out += fmt::format("INSERT INTO `{}` VALUES ({},'name {}',{}.{:02});\n", kTables[table], i, random.below(100'000),
                           random.below(5'000), random.below(100));
    });
}

std::optional<std::string> write_auth_log(const fs::path& path, std::uint64_t lines) {
    static constexpr const char* kUsers[] = {"root", "admin", "deploy", "alice", "bob", "oracle", "test"};
    Random random(3);
    return write_lines(path, lines, "", [&](std::uint64_t i, std::string& out) {
        out += clock_text(i, "Mar 14 {:02}:{:02}:{:02} ");
        // Ten values choose the kind of line: 0 to 3 are failed passwords, 4 and 5 accepted keys,
        // and 6 to 9 cron sessions, or about 40, 20 and 40 per cent.
        const std::uint64_t kind = random.below(10);
        // Drawn for each line though one branch uses it. Moving it into that branch would change
        // the sequence of draws and with it the rest of the generated file.
        const std::string from = fmt::format("203.0.113.{}", random.below(256));
        if (kind < 4) {
            out += fmt::format("gw sshd[{}]: Failed password for {} from {} port {} ssh2\n", 1000 + random.below(9000),
                               random.pick(kUsers), from, 30'000 + random.below(30'000));
        } else if (kind < 6) {
            out += fmt::format("gw sshd[{}]: Accepted publickey for deploy from 198.51.100.{} port {} ssh2\n",
                               1000 + random.below(9000), random.below(256), 30'000 + random.below(30'000));
        } else {
            out += fmt::format("gw CRON[{}]: pam_unix(cron:session): session opened for user root\n", 1000 + random.below(9000));
        }
    });
}

std::unique_ptr<SelfTestRun> demo_script_demo_data(const fs::path& folder, const fs::path& demo_file) {
    return data_tour(folder, demo_file, false);
}

std::unique_ptr<SelfTestRun> demo_script_screens_data(const fs::path& folder, const fs::path& demo_file) {
    return data_tour(folder, demo_file, true);
}

std::unique_ptr<SelfTestRun> demo_targets(const fs::path& folder, DemoTarget target) {
    // Read once here and copied into the writers below, since they run in the first step, after
    // this function has returned.
    const std::uint64_t lines = demo_line_count();
    const fs::path report = folder / "demo-report.txt";
    const fs::path base = fs::absolute(folder);
    switch (target) {
    case DemoTarget::Devops: {
        // The quote that closes the request and the spaces around the number tie the needle to the
        // status column: it matches `HTTP/1.1" 500 1234` but not a response size of 500, which
        // follows the status and not a quote.
        std::vector<Scene> scenes = log_scenes("\" 500 ", "devops");
        scenes.push_back({"web log report", "The web log report counts statuses, pages and clients.",
                          {key(Key::Escape), command(cmd::kLogReport)}, nullptr, 2.5, ""});
        return tour_run(folder, report, base / "access.log",
                        CaptureWriter([lines](const fs::path& p) { return write_access_log(p, lines); }),
                        "For operators\nA web server's access log, searched as it is", std::move(scenes), false,
                        "devops");
    }
    case DemoTarget::Data: {
        std::vector<Scene> scenes;
        scenes.push_back({"go to the middle", "Ctrl+G goes to any row of the table: 50%.",
                          {chord_of(cmd::kGotoLine), typed("50%"), key(Key::Enter)}, caret_in_middle, 2.0, ""});
        scenes.push_back({"find", "Ctrl+F finds a value in any column.",
                          {chord_of(cmd::kFind), typed("refund"), key(Key::Enter), key(Key::Escape)}, nullptr, 2.0,
                          ""});
        // A writer is given in each of these cases, so the data file is written anew on every run,
        // even when one is already in the folder.
        return tour_run(folder, report, base / "orders.csv",
                        CaptureWriter([lines](const fs::path& p) { return write_orders_table(p, lines); }),
                        "For analysts\nA table of orders, shown as a grid", std::move(scenes), false, "data");
    }
    case DemoTarget::Dba: {
        std::vector<Scene> scenes;
        scenes.push_back({"tables of the dump", "SQL dump tables lists every table with its rows and size.",
                          {command(cmd::kSqlDump)}, nullptr, 2.5, ""});
        scenes.push_back({"find", "Ctrl+F finds the next CREATE TABLE.",
                          {key(Key::Escape), chord_of(cmd::kFind), typed("CREATE TABLE"), key(Key::Enter),
                           key(Key::Escape)},
                          nullptr, 2.0, ""});
        return tour_run(folder, report, base / "shop.sql",
                        CaptureWriter([lines](const fs::path& p) { return write_sql_dump(p, lines); }),
                        "For database administrators\nA SQL dump, read without loading it", std::move(scenes), false,
                        "dba");
    }
    case DemoTarget::Soc: {
        std::vector<Scene> scenes = log_scenes("Failed password", "soc");
        return tour_run(folder, report, base / "auth.log",
                        CaptureWriter([lines](const fs::path& p) { return write_auth_log(p, lines); }),
                        "For security analysts\nAn authentication log, filtered in seconds", std::move(scenes), false,
                        "soc");
    }
    }
    // Reached by a target without a case above; it gets the general tour over random lines.
    return data_tour(folder, "random-lines.txt", false);
}

}  // namespace quorvel
