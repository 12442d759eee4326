// Cases of the folder side bar's file operations, the three ways a remote file opens (downloaded
// whole, read in place over HTTP ranges from the self-test's own loopback server, read in place
// over ssh), and the alerts on new lines of a followed log with their notifications.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/name_dialog.h"
#include "app/logs/live/alerts_window.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/tabs/remote_location.h"
#include "app/ui/error.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "self_test/test_http_server.h"
#include "app/ui/confirm.h"
#include "file.h"
#include "file/read_worker.h"
#include "i18n.h"
#include "index.h"
#include "jobs.h"
#include "platform/loopback.h"
#include "platform/notify.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Both lines are there before a pattern is set, 21 bytes in all. "ERROR old" matches the pattern
// the alert cases use, so it shows that text already in the file raises no alert.
constexpr const char* kAlertsLog = "INFO start\nERROR old\n";
constexpr const char* kWholeOnlyText = "only whole\nfiles here\n";
// The title the notifier gives the alerts of the one tab alerts.log.
constexpr const char* kAlertsNotificationTitle = "Pendrasolve: alerts.log";

// Compares just the last two components, so where the fixture directory lies doesn't matter:
// /x/tree/new.txt matches "tree" and "new.txt". A document without a path gives false.
bool ends_with_components(const std::optional<fs::path>& path, const char* folder, const char* file) {
    return path && path->filename() == file && path->parent_path().filename() == folder;
}

// The error_code overload keeps a missing or unreadable path from throwing; it simply counts as no
// file, which the polling cases rely on while a file has yet to appear.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The reader of a document read in place from a remote file, or null.
const ReadWorker* remote_reader(const Document& doc) {
    // The source may be null, for which the answer is null too, as it is for a source that is not
    // remote. Callers can therefore take a null reader to mean "not read in place".
    const SharedSource& source = doc.tree.source();
    return source && source->is_remote() ? source->worker() : nullptr;
}

bool read_in_place(const Document& doc) { return remote_reader(doc) != nullptr; }

// Gives 0 for a document that has no remote reader, so a small number alone doesn't prove a
// sparing read. The cases that set an upper limit on it establish first that the document is a
// remote one.
std::uint64_t fetched_bytes(const Document& doc) {
    const ReadWorker* reader = remote_reader(doc);
    return reader ? reader->bytes_read() : 0;
}

// A document without a line index counts as complete. web_in_place demands the opposite right
// after opening, so there an index must exist and still be unfinished.
bool line_index_complete(const Document& doc) {
    const LineIndex* index = doc.tree.line_index().get();
    return !index || index->complete();
}

std::string flag(bool on) { return on ? "true" : "false"; }

std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + quote_text(texts[i]);
    return out + "]";
}

std::string notification_list(const std::vector<platform::Notification>& sent) {
    std::string out = "[";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        out += fmt::format("{}({}, {}, sound {})", i ? ", " : "", quote_text(sent[i].title), quote_text(sent[i].body),
                           flag(sent[i].sound));
    }
    return out + "]";
}

// The variable's presence decides, whatever its value. When it is set, alerts_set doesn't start
// the capture and the alert cases leave the captured list out of their verdicts.
bool notifications_shown() { return std::getenv("QUORVEL_SELFTEST_NOTIFY") != nullptr; }

// Appends to the file as a program writing a log does; the system's error text on failure.
std::optional<std::string> append_to_file(const fs::path& path, std::string_view bytes) {
    // O_APPEND puts each write at the current end of the file, behind the text the followed tab
    // has already read. Without O_CREAT a missing log is reported as an error instead of being
    // created anew.
    platform::OwnedFd file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!file.valid()) return IoError::from_errno(errno).message;
    while (!bytes.empty()) {
        const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
        // A write interrupted by a signal before it moved any bytes is repeated with the same
        // remaining text.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return IoError::from_errno(errno).message;
        // write may take fewer bytes than asked. If 10 of 29 were taken, the view now starts at
        // the eleventh byte and the loop sends the other 19.
        bytes.remove_prefix(std::size_t(n));
    }
    return std::nullopt;
}

AlertsDialog& alerts_dialog(App& app) { return app.windows.find<AlertsDialog>(); }

// Null has two meanings here: no tab is active, or the active tab has no alerts. The cases that
// need alerts report both as "no alerts".
const TabAlerts* active_alerts(App& app) {
    const Document* doc = app.active_document();
    return doc ? alerts_dialog(app).tab_alerts(doc->id()) : nullptr;
}

std::vector<std::string> hit_lines(const TabAlerts& alerts) {
    std::vector<std::string> lines;
    for (const AlertHit& hit : alerts.hits) lines.push_back(hit.text);
    return lines;
}

// ---- 1. The side bar's New file…, Rename… and Move to the Recycle Bin -------------------------

void side_bar_files(StepResult& result, App& app, SelfTest& test) {
    // The case runs over many calls, with test.phase as its place: 0 opens the New file dialog, 1
    // types the name, 2 waits for the file and opens the Rename dialog, 3 types again, and 4,
    // handled by the default branch, checks the rename and the question asked before a move to the
    // bin.
    const fs::path tree = test.fixture_dir / "tree";
    const fs::path made = tree / "new.txt";
    const fs::path renamed = tree / "renamed.txt";
    NameDialogState& dialog = app.windows.find<NameDialog>().state();
    // Shared by the two waiting phases: it keeps the case polling until test.after(5) holds, then
    // fails with the phase and what the dialog still shows. A name the dialog refused thus appears
    // in the message with its error text.
    auto not_yet = [&] {
        if (test.after(5)) {
            const std::string d = dialog.target
                                      ? fmt::format("Some({}, {})", quote_text(dialog.name), some_quote_text(dialog.error))
                                      : std::string("None");
            result = StepResult::fail(fmt::format("step {} dialog {}", test.phase, d));
        } else {
            result = StepResult::wait();
        }
    };
    // Looked up again on each call, because creating or opening a file changes the active tab
    // between calls.
    const Document* active = app.active_document();
    switch (test.phase) {
    case 0: {
        std::error_code ec;
        // Files left by an interrupted run would spoil the checks: an old new.txt would satisfy
        // the wait of phase 2 before the dialog had done anything. Removing a file that isn't
        // there is not an error.
        fs::remove(made, ec);
        fs::remove(renamed, ec);
        open_folder(app, tree);
        open_name_dialog(app, NameDialogKind::NewFile, tree);
        test.phase = 1;
        // Restarted so that held_phase in the typing phase counts from the opening of the dialog,
        // not from the start of the case.
        test.phase_clock = SelfTest::Clock::now();
        result = StepResult::wait();
        return;
    }
    case 1:
    case 3:
        // The dialog takes the keyboard in its first frames; the name is typed once it has it.
        if (!test.held_phase(0.3)) {
            result = StepResult::wait();
            return;
        }
        // In the second round only the stem is typed, yet the last phase expects renamed.txt. The
        // check therefore also covers that the dialog keeps the extension.
        test.type_text(test.phase == 1 ? "new.txt" : "renamed");
        test.press_key(Key::Enter);
        // Leads from 1 to 2 and from 3 to 4, so each typing phase is followed by its own waiting
        // phase.
        ++test.phase;
        result = StepResult::wait();
        return;
    case 2:
        // The dialog closing, the file on disk and the ready tab are separate effects, so the case
        // waits until they hold together. Going on sooner could start the rename while the new tab
        // is still loading.
        if (dialog.target || !is_file(made) || !active || !active->ready() ||
            !ends_with_components(active->path(), "tree", "new.txt")) {
            not_yet();
            return;
        }
        open_name_dialog(app, NameDialogKind::Rename, made);
        test.phase = 3;
        test.phase_clock = SelfTest::Clock::now();
        result = StepResult::wait();
        return;
    default: {
        // new.txt has to be gone as well, otherwise a copy under the new name would pass for a
        // rename.
        if (dialog.target || !is_file(renamed) || is_file(made) || !active ||
            !ends_with_components(active->path(), "tree", "renamed.txt")) {
            not_yet();
            return;
        }
        // The question's text is read in this same call, so the request must have put it up by the
        // time it returns; a question that came a frame later would read as none.
        ask_move_to_trash(app, renamed);
        const std::optional<std::string> title = pending_confirm_text(app);
        // Dropping the question without answering it is a cancelled move.
        pending_confirm(app).reset();
        // Counts the tabs named renamed.txt: the rename has to carry the open tab along, and a
        // second tab for the new path would make this 2.
        std::size_t tabs = 0;
        for (const auto& tab : app.tabs) {
            if (tab->path() && tab->path()->filename() == "renamed.txt") ++tabs;
        }
        test.phase = 0;
        // Cleaning up comes before the verdict, so that a failed check also leaves no tab, file or
        // open folder for the cases that follow.
        app.close_tab(active->id(), true);
        std::error_code ec;
        fs::remove(renamed, ec);
        close_folder(app);
        // Compared with the translated text, so the check holds in whatever language the interface
        // runs. If no question was pending, title is empty and unequal to the string.
        const bool ok = title == std::string(translate("Move to the Recycle Bin")) && tabs == 1;
        result = step_outcome(ok, fmt::format("confirm {}, tabs {}", some_quote_text(title), tabs));
        return;
    }
    }
}

// ---- 2. A web address downloaded as a task ------------------------------------------------------

void web_download(StepResult& result, App& app, SelfTest& test) {
    // The first call sets up the server and starts the opening; the later calls poll for the
    // finished document.
    if (test.calls == 1) {
        auto listener = platform::listen_on_loopback();
        if (!listener) {
            result = StepResult::skip("no local port");
            return;
        }
        const std::uint16_t port = listener->port;
        // The socket is held through a shared pointer because the lambda has to remain copyable
        // while the descriptor itself is move-only. The body moves it out, so it can serve one run
        // only.
        auto shared = std::make_shared<platform::OwnedFd>(std::move(listener->fd));
        if (!try_spawn_worker("test-http", [shared] { serve_fixed_http_answer(std::move(*shared)); })) {
            result = StepResult::skip("no local port");
            return;
        }
        if (auto error = app.open_remote(fmt::format("http://127.0.0.1:{}/logs/served.log", port), 1)) {
            result = StepResult::fail(*error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    // Name and text alone would not tell a download from a file read in place, so the flags for
    // read-only and for an unpacked copy are required too. The tab's name is the last part of the
    // address path, served.log.
    if (doc && doc->ready() && doc->tab_name() == "served.log" && doc->read_only() && doc->is_unpacked_copy &&
        document_text(*doc) == "served 1\nserved 2\n") {
        app.close_tab(doc->id(), true);
        result = StepResult::pass();
        return;
    }
    if (test.after(8)) {
        const std::string d =
            doc ? fmt::format("Some({}, {})", quote_text(doc->tab_name()), flag(doc->ready())) : std::string("None");
        result = StepResult::fail(fmt::format("doc {}", d));
        return;
    }
    result = StepResult::wait();
}

// ---- 3. The 24 MB web file read in place --------------------------------------------------------

// The receiving end of the fixture job's one message, held between the case's calls.
using FixtureReply = std::shared_ptr<std::optional<MessageReceiver<RemoteFixtureResult>>>;

// Three stages follow one another: while *reply holds a receiver, the fixture is being made; after
// that the document is opening; test.phase then separates the check of the opening (0) from the
// check of the file's end (1).
void web_in_place(StepResult& result, App& app, SelfTest& test, const FixtureReply& reply) {
    if (test.calls == 1) {
        auto [sender, receiver] = make_channel<RemoteFixtureResult>();
        *reply = std::move(receiver);
        // The sender is moved into the lambda and moved on from there, which is why the lambda has
        // to be mutable.
        spawn_worker("test-http", [path = test.fixture_dir / "remote-in-place.log", sender = std::move(sender)]() mutable {
            prepare_remote_in_place_fixture(path, std::move(sender));
        });
        result = StepResult::wait();
        return;
    }
    if (*reply) {
        // try_recv returns at once, so the frames go on while the worker writes the large file. An
        // empty outer optional means no answer yet; the value inside it is either the address or
        // an error.
        std::optional<RemoteFixtureResult> answer = (*reply)->try_recv();
        if (!answer) {
            result = StepResult::wait();
            return;
        }
        // Emptied before the answer is examined, so that the next call passes this block and goes
        // on to the document.
        reply->reset();
        if (!*answer) {
            result = StepResult::fail(answer->error());
            return;
        }
        if (auto error = app.open_remote(**answer, 0)) {
            result = StepResult::fail(*error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    // A file that was downloaded whole also ends up here, ready but not read in place. It runs
    // into the time limit and shows as "remote false" in the message.
    if (!doc || !doc->ready() || !read_in_place(*doc)) {
        if (test.after(10)) {
            result = StepResult::fail(fmt::format("doc {} ready {} remote {}", quote_text(doc ? doc->tab_name() : ""),
                                                  flag(doc && doc->ready()), flag(doc && read_in_place(*doc))));
        } else {
            result = StepResult::wait();
        }
        return;
    }
    const std::uint64_t fetched = fetched_bytes(*doc);
    const std::uint64_t length = doc->text_length();
    if (test.phase == 0) {
        // At most 1 MiB (1,048,576 bytes) may have been fetched although the full length is
        // already known. The line index must still be unfinished, since a complete one would mean
        // that the whole file had been read.
        if (fetched <= 1'048'576 && doc->read_only() && doc->tab_name() == "remote-in-place.log" &&
            !line_index_complete(*doc) && doc->notice.has_value() && length == kRemoteFixtureSize) {
            // The caret goes to the very end, behind the last byte, far from the blocks already
            // fetched. The next calls wait for that end to arrive.
            doc->move_caret(kRemoteFixtureSize, false);
            test.phase = 1;
            result = StepResult::wait();
            return;
        }
        // There is no waiting here: the first call that finds the document ready decides, because
        // further reading could only raise the count.
        result = StepResult::fail(fmt::format("read {}, read-only {}, title {}, indexed {}, len {}", fetched,
                                              flag(doc->read_only()), quote_text(doc->tab_name()),
                                              flag(line_index_complete(*doc)), length));
        return;
    }
    // A read of blocks not fetched yet asks for them and answers nothing until they came.
    const std::optional<std::string> end = doc->tree.read_vec(length - kRemoteFixtureLineBytes, length);
    if (!end) {
        result = test.after(10) ? StepResult::fail("the end never came") : StepResult::wait();
        return;
    }
    test.phase = 0;
    // Taken after the end has arrived, so it includes both reads. The limit of 1,572,864 bytes is
    // the first 1,048,576 plus 524,288 for the end. Lines count from 0, hence the last one is
    // kRemoteFixtureLines - 1.
    const std::uint64_t total = fetched_bytes(*doc);
    const bool ok = *end == remote_fixture_line(kRemoteFixtureLines - 1) && total <= 1'572'864;
    // The tab stays open on purpose: the screenshot step and web_find_next both work on it.
    result = step_outcome(ok, fmt::format("{} bytes read of {}; end {}", total, kRemoteFixtureSize, quote_text(*end)));
}

// ---- 4. Find next through the web file ----------------------------------------------------------

void web_find_next(StepResult& result, App& app, SelfTest& test) {
    Document* doc = app.active_document();
    // The product gives the line length of 64 bytes: 196,608 × 64 = 12,582,912. Since lines are
    // numbered from 0, this is where the line numbered 0196608 begins.
    constexpr std::uint64_t kStart = 196'608 * kRemoteFixtureLineBytes;  // 12,582,912
    if (test.calls == 1) {
        if (!doc || !read_in_place(*doc)) {
            result = StepResult::fail("no remote document");
            return;
        }
        search_bar_state(app).query.pattern = "line 0196608 of";
        search_bar_state(app).query.regex = false;
        // The case before left the caret at the end of the file, so it is put back to where the
        // content starts. The clamp to the text length keeps the offset valid in a document
        // shorter than that.
        const std::uint64_t start =
            doc->tree.char_boundary_at(std::min(doc->tree.encoding().content_start, doc->text_length()));
        doc->move_caret(start, false);
        find_next(app, true);
        result = StepResult::wait();
        return;
    }
    if (doc && doc->selection_start() == kStart && doc->selection_end() == kStart + 15) {
        // Read before the tab closes, as the counter belongs to the document's reader. Coming from
        // the start, the search has to pass all the text before the match, so fewer than kStart
        // bytes would mean that some of it was skipped.
        const std::uint64_t fetched = fetched_bytes(*doc);
        app.close_tab(doc->id(), true);
        result = step_outcome(fetched >= kStart, fmt::format("found at {}, {} bytes read", kStart, fetched));
        return;
    }
    if (test.after(20)) {
        const std::optional<std::string> status =
            app.status.message ? std::optional<std::string>(app.status.message->text) : std::nullopt;
        result = StepResult::fail(fmt::format("selection {}..{}, status {}", doc ? doc->selection_start() : 0,
                                              doc ? doc->selection_end() : 0, some_quote_text(status)));
        return;
    }
    result = StepResult::wait();
}

// ---- 5. In place over ssh, Find All on the server ----------------------------------------------

void ssh_in_place(StepResult& result, App& app, SelfTest& test) {
    const char* variable = std::getenv("QUORVEL_SELFTEST_SSH");
    // This case needs a real server, named by the variable. Without it, or with a value that isn't
    // valid UTF-8, the case is skipped and doesn't fail.
    if (!variable || !utf8::is_valid(variable)) {
        result = StepResult::skip("QUORVEL_SELFTEST_SSH is not set");
        return;
    }
    if (test.calls == 1) {
        if (auto error = app.open_remote(variable, 0)) {
            result = StepResult::fail(*error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    // Asked on each later call, so that a refused connection ends the case with its own message
    // and not with a time-out.
    if (error_shown(app)) {
        result = StepResult::fail(*error_text(app));
        return;
    }
    Document* doc = app.active_document();
    if (!doc || !doc->ready() || !ssh_location(doc->tree.source().get())) {
        if (test.after(20)) {
            result = StepResult::fail(
                fmt::format("doc {} ready {}", quote_text(doc ? doc->tab_name() : ""), flag(doc && doc->ready())));
        } else {
            result = StepResult::wait();
        }
        return;
    }
    // The opening is judged once, before Find All starts, so that bytes read later don't count
    // against the limit of 1 MiB.
    if (test.phase == 0) {
        if (const std::uint64_t fetched = fetched_bytes(*doc); fetched > 1'048'576) {
            result = StepResult::fail(fmt::format("{} bytes read at open", fetched));
            return;
        }
        search_bar_state(app).query.pattern = "ERROR";
        search_bar_state(app).query.regex = false;
        find_all(app);
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    // The shared pointer keeps the job alive beyond close_tab below, after which on_server is
    // still read.
    const std::shared_ptr<FindAllJob> job = find_all_run(app, doc->id());
    if (!job) {
        result = StepResult::fail("no results");
        return;
    }
    std::size_t count = 0;
    std::optional<std::string> error;
    {
        // The search fills its state from elsewhere, so the state is read under the job's mutex.
        // Count and error are copied out, and the lock is released before the tab is closed.
        std::lock_guard lock(job->mutex);
        if (!job->state.done) {
            result = StepResult::wait();
            return;
        }
        count = job->state.matches.size();
        error = job->state.error;
    }
    const std::uint64_t fetched = fetched_bytes(*doc);
    app.close_tab(doc->id(), true);
    test.phase = 0;
    // The server's file has to contain ERROR at least once, or the case fails even when the search
    // worked. The limit of 4 MiB on fetched bytes covers the opening and whatever was read to show
    // the results.
    const bool ok = job->on_server && !error && count >= 1 && fetched < 4'194'304;
    result = step_outcome(ok, fmt::format("{} matches on the server, error {}, {} bytes read", count,
                                          some_quote_text(error), fetched));
}

// ---- 6. A server that sends only whole files ----------------------------------------------------

void web_whole_only(StepResult& result, App& app, SelfTest& test) {
    // The file is written before the server starts, and the same constant is later compared with
    // the tab's text, so a cut or doubled download fails.
    if (test.calls == 1) {
        const fs::path path = test.fixture_dir / "whole-only.log";
        if (write_fixture_file(path, kWholeOnlyText)) {
            result = StepResult::fail("could not write the file");
            return;
        }
        auto address = start_test_http_server(path, false);
        if (!address) {
            result = StepResult::skip(fmt::format("no local server: {}", address.error().message));
            return;
        }
        if (auto error = app.open_remote(*address, 0)) {
            result = StepResult::fail(*error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    // Here the document must not be read in place: the application has to notice that the server
    // gives no ranges and fall back to a downloaded copy, without showing this as a failure.
    if (doc && doc->ready() && doc->tab_name() == "whole-only.log" && !read_in_place(*doc) && doc->is_unpacked_copy &&
        document_text(*doc) == kWholeOnlyText) {
        app.close_tab(doc->id(), true);
        result = StepResult::pass();
        return;
    }
    if (test.after(10)) {
        const std::string d = doc ? fmt::format("Some({}, {}, {})", quote_text(doc->tab_name()), flag(doc->ready()),
                                                flag(read_in_place(*doc)))
                                  : std::string("None");
        result = StepResult::fail(fmt::format("doc {}", d));
        return;
    }
    result = StepResult::wait();
}

// ---- 7 to 10. Alerts on new lines --------------------------------------------------------------

void alerts_set(StepResult& result, App& app, SelfTest&) {
    // The capture has to begin before the pattern is set, so that no alert of the following cases
    // can go out to the desktop uncaptured.
    if (!notifications_shown()) platform::capture_notifications();
    Document* doc = app.active_document();
    if (!doc) {
        result = StepResult::fail("scanned None of 0");
        return;
    }
    // The next cases append to the file on disk and expect the new lines in this tab, which it
    // gets by following the file.
    doc->follow = true;
    SearchQuery rule;
    rule.pattern = "ERROR";
    rule.regex = false;
    rule.case_sensitive = true;
    rule.whole_word = false;
    rule.multiline = false;
    if (auto added = alerts_dialog(app).start_alerts(app, rule); !added) {
        result = StepResult::fail(added.error());
        return;
    }
    const TabAlerts* alerts = alerts_dialog(app).tab_alerts(doc->id());
    const std::string shown = alerts ? fmt::format("Some({})", alerts->scan_offset) : std::string("None");
    // Right after the pattern is set, the scan position must be at the end of the text, 21 for the
    // unchanged fixture. "ERROR old" lies before it and so is never scanned.
    result = step_outcome(alerts && alerts->scan_offset == doc->text_length(),
                          fmt::format("scanned {} of {}", shown, doc->text_length()));
}

void alerts_one_line(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // One write brings three situations: a line that doesn't match, a complete line that does,
        // and "ERROR half" without its line break, which must not count yet.
        if (auto error = append_to_file(test.fixture_dir / "alerts.log", "INFO ok\nERROR boom\nERROR half")) {
            result = StepResult::fail(*error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    const TabAlerts* alerts = active_alerts(app);
    if (!alerts) {
        result = StepResult::fail("no alerts");
        return;
    }
    if (alerts->matched == 0) {
        const Document* doc = app.active_document();
        result = test.after(10) ? StepResult::fail(fmt::format("no alert; doc {} bytes", doc ? doc->text_length() : 0))
                                : StepResult::wait();
        return;
    }
    // A notification, once due, goes out in a later frame: give it its time.
    if (test.phase == 0) {
        test.phase = 1;
        test.phase_clock = SelfTest::Clock::now();
    }
    if (!test.held_phase(0.6)) {
        result = StepResult::wait();
        return;
    }
    const std::vector<platform::Notification> sent = platform::captured_notifications();
    const std::vector<std::string> hits = hit_lines(*alerts);
    const platform::Notification expected{kAlertsNotificationTitle, "ERROR boom", true};
    // Counter, list and notification are checked separately, since each could go wrong alone. The
    // body must be the bare line, without its line break, and the notification must ask for sound.
    const bool ok = alerts->matched == 1 && hits == std::vector<std::string>{"ERROR boom"} &&
                    (notifications_shown() || (sent.size() == 1 && sent.front() == expected));
    result = step_outcome(
        ok, fmt::format("total {}, hits {}, sent {}", alerts->matched, quoted_list(hits), notification_list(sent)));
}

void alerts_finished_line(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // The leading line break completes "ERROR half" from the case before, which makes this
        // case depend on that one having run.
        if (auto error = append_to_file(test.fixture_dir / "alerts.log", "\nINFO done\n")) {
            result = StepResult::fail(*error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    const TabAlerts* alerts = active_alerts(app);
    if (!alerts) {
        result = StepResult::fail("no alerts");
        return;
    }
    // The total carries over from the case before, where it reached 1, so a value of 1 still means
    // that the finished line hasn't been scanned.
    if (alerts->matched <= 1) {
        result = test.after(10) ? StepResult::fail(fmt::format("total {}", alerts->matched)) : StepResult::wait();
        return;
    }
    const std::vector<platform::Notification> sent = platform::captured_notifications();
    const std::optional<std::string> last =
        alerts->hits.empty() ? std::nullopt : std::optional<std::string>(alerts->hits.back().text);
    // The captured list also runs on from the case before. A size of 1 means that the second match
    // was counted while its notification was held back.
    const bool ok = alerts->matched == 2 && last == std::string("ERROR half") && (notifications_shown() || sent.size() == 1);
    result = step_outcome(ok, fmt::format("total {}, last {}, sent {}", alerts->matched,
                                          last ? quote_text(*last) : std::string("None"), sent.size()));
}

void alerts_window(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // Opening clears the active tab's unseen count; nothing asked to add a pattern.
        alerts_dialog(app).open(app);
        result = StepResult::wait();
        return;
    }
    // The window gets a few frames before it is checked, so that one which closes itself again
    // right after opening is noticed.
    if (!test.held(0.3)) {
        result = StepResult::wait();
        return;
    }
    if (!app.windows.find<AlertsDialog>().is_open()) {
        result = StepResult::fail("window not open");
        return;
    }
    // The window stayed open; what it lists is the two lines that matched, all of them seen.
    const TabAlerts* alerts = active_alerts(app);
    // Missing alerts turn into an empty list and a count of 0, so the message can still be built;
    // the verdict tests the pointer itself.
    const std::vector<std::string> hits = alerts ? hit_lines(*alerts) : std::vector<std::string>{};
    const std::uint64_t unseen = alerts ? alerts->unseen : 0;
    const bool ok = alerts && hits == std::vector<std::string>{"ERROR boom", "ERROR half"} && unseen == 0;
    result = step_outcome(ok, fmt::format("hits {}, unseen {}", quoted_list(hits), unseen));
}

// The last pattern removed (as the window's "×" does): the tab has no alerts left, and a matching
// line the followed log gets afterwards is shown but neither counted nor announced.
void alerts_removed(StepResult& result, App& app, SelfTest& test, std::size_t& sent_before) {
    Document* doc = app.active_document();
    if (test.calls == 1) {
        const TabAlerts* alerts = active_alerts(app);
        if (!doc || !alerts) {
            result = StepResult::fail("no alerts");
            return;
        }
        // Noted before the new line is appended. The reference leads to storage that outlives this
        // call, so later calls can compare against the same number.
        sent_before = platform::captured_notifications().size();
        while (alerts_dialog(app).tab_alerts(doc->id())) alerts_dialog(app).remove_alert(app, 0);
        if (auto error = append_to_file(test.fixture_dir / "alerts.log", "ERROR after the last pattern\n")) {
            result = StepResult::fail(*error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    // The search text includes the line break, so the wait lasts until the complete line has
    // arrived; an unfinished one would not be scanned and would prove nothing.
    const bool shown = doc && document_text(*doc).find("ERROR after the last pattern\n") != std::string::npos;
    const bool ended = doc && !alerts_dialog(app).tab_alerts(doc->id());
    const std::size_t sent = platform::captured_notifications().size();
    // The line is shown first; a frame later any alert of it would have been scanned.
    if (shown && test.phase == 0) {
        test.phase = 1;
        test.phase_clock = SelfTest::Clock::now();
    }
    const std::string message = fmt::format("line shown {}, alerts ended {}, notifications {} then {}", shown, ended,
                                            sent_before, sent);
    // Nothing happening can only be shown by waiting: the line has to be visible for a while
    // before the unchanged count is taken as proof that it raised no notification.
    if (shown && test.held_phase(0.6)) {
        result = step_outcome(ended && (notifications_shown() || sent == sent_before), message);
        return;
    }
    result = test.after(10) ? StepResult::fail(message) : StepResult::wait();
}

}  // namespace

// The order matters, because the cases hand state on: web_find_next needs the tab that
// web_in_place opened, and the alert cases share alerts.log, its pattern and its running totals
// from the opening step to the removal.
std::vector<Step> remote_alert_cases() {
    // The step outlives this function and is called many times, so the receiver lives on the heap
    // and the lambda keeps a share in it.
    auto reply = std::make_shared<std::optional<MessageReceiver<RemoteFixtureResult>>>();
    std::vector<Step> steps;
    // The escapes are the UTF-8 bytes of the ellipsis. A hex escape takes in every hex digit that
    // follows, so the space after \xA6 also keeps it from swallowing the next word's letters.
    steps.push_back({"side bar: New file\xE2\x80\xA6 creates and opens a file, Rename\xE2\x80\xA6 renames it with its "
                     "tab, Move to the Recycle Bin asks first",
                     side_bar_files});
    steps.push_back({"open remote: a web address downloads as a task and opens read-only", web_download});
    steps.push_back({"remote in place: a 24 MB web file opens with its first megabyte read, and its end with a block more",
                     [reply](StepResult& result, App& app, SelfTest& test) { web_in_place(result, app, test, reply); }});
    steps.push_back(screenshot_step("screenshot: a web file read in place", "selftest-web-in-place.png"));
    steps.push_back({"remote in place: Find next reads the web file as it goes and finds a line in its middle",
                     web_find_next});
    steps.push_back({"remote in place over SSH: opens with its first megabyte, and Find All runs on the server (needs "
                     "QUORVEL_SELFTEST_SSH)",
                     ssh_in_place});
    steps.push_back({"remote in place: a web server that sends only whole files gets a download", web_whole_only});
    steps.push_back(open_fixture_step("alerts.log"));
    steps.push_back({"alerts on new lines: a pattern set on a followed log", alerts_set});
    steps.push_back({"alerts: a matching line added alerts once; the line already there and an unfinished one do not",
                     alerts_one_line});
    steps.push_back({"alerts: the finished line alerts; its notification waits for the ten seconds", alerts_finished_line});
    steps.push_back({"alerts: the window with the lines that matched", alerts_window});
    steps.push_back(screenshot_step("screenshot: alerts on new lines", "selftest-alerts.png"));
    auto sent_before = std::make_shared<std::size_t>(0);
    steps.push_back({"alerts: removing the last pattern ends the alerts",
                     [sent_before](StepResult& result, App& app, SelfTest& test) {
                         alerts_removed(result, app, test, *sent_before);
                     }});
    return steps;
}

std::optional<std::string> write_remote_alert_fixtures(const fs::path& dir) {
    // The files of tree\ are the folder cases' own; the side bar case needs the folder itself.
    std::error_code ec;
    // Creates dir as well if it is missing, so this has to come before the log is written. A
    // folder that already exists is not an error.
    fs::create_directories(dir / "tree", ec);
    if (ec) return ec.message();
    // The alert cases append to this file, so each run has to begin with the short text again. The
    // files for the web cases are written by those cases themselves.
    return write_fixture_file(dir / "alerts.log", kAlertsLog);
}

}  // namespace quorvel
