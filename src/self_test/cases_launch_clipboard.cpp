// A second launch handing its file to this window, Show in folder of an unpacked copy, the
// clipboard history, Copy as Markdown and exporting the lines between two times.
#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/textops/copy_as.h"
#include "app/logs/values/export_between.h"
#include "app/ops/clipboard/clipboard_commands.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/shell/instance.h"
#include "app/ui/ui_context.h"
#include "compress_out.h"
#include "file/file_writer.h"
#include "log/timestamp.h"
#include "platform/child_process.h"
#include "platform/system_open.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Returns nothing, so a case can write "return wait(result)" to set the answer and leave in one
// line.
void wait(StepResult& result) { result = StepResult::wait(); }

std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    // The separator goes before each text but the first; an empty list gives [].
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + quote_text(texts[i]);
    return out + "]";
}

std::string quoted_list(const std::deque<std::string>& texts) { return quoted_list(std::vector<std::string>(texts.begin(), texts.end())); }

// The first ready tab named `name`, made active.
Document* activate_ready_tab(App& app, std::string_view name) {
    // A tab whose go-to is still pending is passed over, since its caret has not reached its
    // place. Finding one also changes the active tab; without a match the active tab stays and the
    // result is null.
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i]->tab_name() == name && document_ready(app, *app.tabs[i]) && !app.tabs[i]->pending_goto) {
            app.active_tab = i;
            return app.tabs[i].get();
        }
    }
    return nullptr;
}

std::string read_whole(const fs::path& path) {
    // A file that cannot be opened reads as empty, which the export case takes as "not written
    // yet".
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- 1: a second launch ---------------------------------------------------------------------

// The second program of the case, kept between its calls (and released by the next run).
struct SecondLaunch {
    // Holds the running program; resetting it lets go of the process.
    std::optional<platform::ChildProcess> child;
    // The exit code is kept here once seen, so the child is not polled again after it has ended.
    std::optional<int> exit;
};

void second_launch_case(StepResult& result, App& app, SelfTest& test, SecondLaunch& launch) {
    // The lock file and the second program share this folder under the fixtures, which keeps the
    // case apart from a Quorvel the user has open.
    const fs::path instance_dir = test.fixture_dir / "instance";
    if (test.calls == 1) {
        // Clears what an earlier run of the same step left behind, so an old exit code cannot
        // count for this one.
        launch = SecondLaunch{};
        // The server has to be running before the second program starts, or that program would
        // find no window to hand its file to.
        app.instance_server = start_instance_server(instance_dir / "instance.lock", app.message_sender, app.repaint);
        // Our own program, never one found on the search path; without it nothing is started.
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty()) {
            result = StepResult::fail(fmt::format("could not start a second Quorvel: {}",
                                                  ec ? ec.message() : std::string("the program's own file is unknown")));
            return;
        }
        platform::ProcessCommand command;
        command.program = exe.string();
        command.args = {(test.fixture_dir / "inst.txt").string() + ":2"};
        // The second program gets no streams of its own, so its output cannot mix with the
        // self-test's.
        command.stdin_mode = command.stdout_mode = command.stderr_mode = platform::StreamMode::Null;
        command.environment = {"QUORVEL_INSTANCE_DIR=" + instance_dir.string(), "QUORVEL_NO_STATE=1"};
        auto child = platform::ChildProcess::spawn(command);
        if (!child) {
            result = StepResult::fail(fmt::format("could not start a second Quorvel: {}", std::strerror(child.error())));
            return;
        }
        // The child is moved into the shared state, because it must outlive this call and be
        // polled by the later ones.
        launch.child = std::move(*child);
        return wait(result);
    }
    if (launch.child && !launch.exit) {
        // Two layers are unwrapped: the poll has to succeed, and it has to hold a code. A program
        // still running gives a successful poll without one, and the next call tries again.
        if (auto ended = launch.child->try_wait(); ended && *ended) launch.exit = **ended;
    }
    // Loaded, with its go-to done: while the line index still counts, the caret may sit at an
    // estimate of the line's start.
    bool opened = false;
    for (const auto& tab : app.tabs) {
        opened = opened || (tab->tab_name() == "inst.txt" && document_ready(app, *tab) && !tab->pending_goto && !tab->after_load_line);
    }
    // The program's exit and the opened tab can come in either order, so neither alone ends the
    // case.
    if (launch.exit && opened) {
        Document* doc = activate_ready_tab(app, "inst.txt");
        // The tab is made active and the caret's line is worked out from its offset, so this
        // checks where the go-to really ended.
        const std::uint64_t line = doc->tree.line_of_offset(doc->caret()).line;
        result = step_outcome(*launch.exit == 0 && line == 1, fmt::format("exit Some({}), caret line {}", *launch.exit, line));
        launch.child.reset();
        return;
    }
    if (!test.after(15)) return wait(result);
    // This text tells the two failures apart: None for a program that never ended, a code for one
    // that ended without its tab being ready.
    const std::string exit = launch.exit ? fmt::format("Some({})", *launch.exit) : std::string("None");
    // Dropping the child ends it when it still runs.
    launch.child.reset();
    result = StepResult::fail(fmt::format("second launch exited {}, tab opened {}", exit, opened));
}

// ---- 2: Show in folder of an unpacked copy --------------------------------------------------

void show_in_folder_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "packed.log.gz");
        return wait(result);
    }
    Document* doc = active_ready(app);
    if (!doc) {
        if (test.after(5)) result = StepResult::fail("the .gz did not open");
        else wait(result);
        return;
    }
    // An unpacked copy has a path of its own, so the origin is preferred where there is one; a
    // plainly opened file falls back to its path.
    const std::optional<fs::path> source_path = doc->origin_path() ? doc->origin_path() : doc->path();
    const std::optional<std::string> source = source_path ? std::optional<std::string>(source_path->string()) : std::nullopt;
    std::vector<std::string> args;
    if (source_path) {
        // The command is built and its arguments inspected, but it is not run, so no file manager
        // opens during the test.
        const auto commands = platform::system_commands(platform::SystemAction::ShowInFolder, *source_path, app.system_programs);
        if (!commands.empty()) args = commands.front().args;
    }
    // The source and the arguments were copied out before this, because doc must not be used once
    // its tab is closed.
    app.close_tab(doc->id(), true);
    // The file manager is asked to show the item itself: the request names it by its file URI.
    bool names_item = false;
    // One argument has to meet both conditions: the form of a file URI list, and the archive's
    // name inside it.
    for (const std::string& arg : args) {
        names_item = names_item || (arg.starts_with("array:string:file://") && arg.find("packed.log.gz") != std::string::npos);
    }
    const bool ok = source && source->ends_with("packed.log.gz") && names_item;
    result = step_outcome(ok, some_quote_text(source) + " " + quoted_list(args));
}

// ---- 3: the clipboard history ---------------------------------------------------------------

void paste_history_case(StepResult& result, App& app, SelfTest& test) {
    PasteHistoryWindow& window = app.windows.find<PasteHistoryWindow>();
    ClipboardHistory& history = window.history();
    if (test.calls == 1) {
        // Emptied first, so the entries counted below come from this case.
        history.entries.clear();
        open_fixture(app, test, "cols.txt");
        return wait(result);
    }
    if (test.phase == 0) {
        Document* doc = active_ready(app);
        if (!doc) return wait(result);
        if (thread_ui_context()) {
            // Two copies in this order make "second clip" the newest, which leaves "first clip"
            // one step down the list.
            set_clipboard_through_ui("first clip");
            set_clipboard_through_ui("second clip");
        }
        test.phase = 1;
        return wait(result);
    }
    Document* doc = app.active_document();
    if (test.phase == 1) {
        if (history.entries.size() > 1 && doc) {
            // With the caret at the start, pasted text shows up as the beginning of the document,
            // which the check below looks for.
            doc->set_caret(doc->text_start());
            // The shortcut is looked up in the key bindings, so the case also works when the
            // command is bound to another key.
            const Chord chord = app.key_bindings.chord_for_command(Command(cmd::kPasteHistory));
            Modifiers mods = chord.modifiers();
            // The Control key sets both.
            if (mods.command || mods.ctrl) mods.ctrl = mods.command = true;
            test.press_key(chord.key_value(), mods);
            // The list opens on the newest entry; Down moves to the one before it and Enter pastes
            // that.
            test.press_key(Key::Down);
            test.press_key(Key::Enter);
            test.phase = 2;
            return wait(result);
        }
        if (test.after(3)) result = StepResult::fail("history " + quoted_list(history.entries));
        else wait(result);
        return;
    }
    const std::string text = doc ? document_text(*doc) : std::string();
    if (text.starts_with("first clip")) {
        // Pasting must also close the window and bring the pasted entry to the front, ahead of
        // "second clip".
        const bool ok = !window.is_open() && !history.entries.empty() && history.entries.front() == "first clip";
        result = step_outcome(ok, quoted_list(history.entries));
        return;
    }
    if (test.after(3)) {
        result = StepResult::fail(fmt::format("{}, window {}", quote_text(text.substr(0, 20)), window.is_open()));
    } else {
        wait(result);
    }
}

// ---- 4: Copy as Markdown --------------------------------------------------------------------

void copy_markdown_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "md.log");
        return wait(result);
    }
    if (test.phase == 0) {
        Document* doc = active_ready(app);
        if (!doc) return wait(result);
        doc->select_range(0, doc->text_length());
        // Cleared just before the copy, so the last text in the list can come from nothing
        // earlier.
        test.copied_texts.clear();
        if (thread_ui_context()) copy_selection_as_markdown(app);
        test.phase = 1;
        return wait(result);
    }
    // Without a UI context no copy is made, the list stays empty, and the case ends here as a
    // failure once the time is up.
    if (test.copied_texts.empty()) {
        if (test.after(3)) result = StepResult::fail("nothing copied");
        else wait(result);
        return;
    }
    const std::string& copied = test.copied_texts.back();
    // The whole text is compared: the caption with file and line, the fence tagged log, and <boom>
    // left as it is, without escaping.
    result = step_outcome(copied ==
                              "md.log:1\n```log\n2024-05-01 10:00:00 INFO start\n2024-05-01 10:00:01 ERROR <boom>\n```\n",
                          quote_text(copied));
}

// ---- 5: exporting the lines between two times ----------------------------------------------

void export_between_case(StepResult& result, App& app, SelfTest& test) {
    const fs::path target = test.fixture_dir / "levels-between.log";
    if (test.calls == 1) {
        std::error_code ec;
        // A result from an earlier run would satisfy the wait below at once, so it is removed
        // first.
        fs::remove(target, ec);
        open_fixture(app, test, "levels.log");
        return wait(result);
    }
    if (test.phase == 0) {
        if (!active_ready(app)) return wait(result);
        // The second time has no date, so this also covers a bound given by its clock time alone.
        export_lines_between_times(app, scan_timestamp_in_text("2024-05-01 10:00:01"), scan_timestamp_in_text("10:00:03"), target);
        test.phase = 1;
        return wait(result);
    }
    const std::string text = read_whole(target);
    // Text in the file is not enough, since the export may still be writing; the task list has to
    // be empty too.
    if (!text.empty() && app.tasks.tasks.empty()) {
        // Counts line feeds and adds one for a last line without its own: "a\nb" has one line feed
        // but two lines. The text is known not to be empty, so reading its last character is
        // allowed.
        std::size_t lines = std::size_t(std::count(text.begin(), text.end(), '\n'));
        if (text.back() != '\n') ++lines;
        // The expected start is 25 characters long, and the three lines are those between the two
        // bounds.
        result = step_outcome(text.size() > 24 && text.starts_with("2024-05-01 10:00:01 DEBUG") && lines == 3, quote_text(text));
        return;
    }
    if (test.after(5)) result = StepResult::fail("nothing written");
    else wait(result);
}

// A gzip file written by the program's own compressed writer.
std::optional<std::string> write_gzip_fixture(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    // An old file is removed so that a new one can be created; if there was none, the error is
    // ignored.
    fs::remove(path, ec);
    auto file = FileWriter::create_new(path, kOutputBuffer);
    if (!file) return fmt::format("could not write {}: {}", path.string(), file.error().message);
    // The file passes into the compressed writer and comes back from finish, which ends the gzip
    // stream. It is then flushed, with the error checked, before it is closed, so a failed write
    // is reported and not lost.
    auto writer = CompressedWriter::create(Compression::Gzip, std::move(*file));
    if (!writer) return fmt::format("could not write {}: {}", path.string(), writer.error().message);
    if (auto written = writer->write_all(bytes); !written) return fmt::format("could not write {}: {}", path.string(), written.error().message);
    auto finished = std::move(*writer).finish();
    if (!finished) return fmt::format("could not write {}: {}", path.string(), finished.error().message);
    if (auto flushed = finished->flush(); !flushed) return fmt::format("could not write {}: {}", path.string(), flushed.error().message);
    finished->close();
    return std::nullopt;
}

}  // namespace

std::vector<Step> launch_clipboard_cases() {
    // The state is shared by pointer, so the step's function finds the same child in each call,
    // even after the step has been copied. It goes when the last copy of the step does.
    auto launch = std::make_shared<SecondLaunch>();
    std::vector<Step> steps;
    steps.push_back({"a second launch opens its file here, at its line",
                     [launch](StepResult& result, App& app, SelfTest& test) { second_launch_case(result, app, test, *launch); }});
    steps.push_back({"Show in folder points at the file, or the archive an unpacked copy came from", show_in_folder_case});
    steps.push_back({"Ctrl+Shift+V lists what was copied; Down, Enter pastes the one before", paste_history_case});
    steps.push_back({"Copy as Markdown: a fenced log block captioned file:line", copy_markdown_case});
    steps.push_back({"Export lines between two times", export_between_case});
    return steps;
}

std::optional<std::string> write_launch_clipboard_fixtures(const fs::path& dir) {
    if (auto error = write_fixture_file(dir / "inst.txt", "handed over\nby a second launch\n")) return error;
    if (auto error = write_fixture_file(dir / "md.log", "2024-05-01 10:00:00 INFO start\n2024-05-01 10:00:01 ERROR <boom>\n"))
        return error;
    // The archive is made last and its error, if any, is passed on; an empty optional means all
    // three files were written.
    return write_gzip_fixture(dir / "packed.log.gz", "packed line one\npacked line two\n");
}

}  // namespace quorvel
