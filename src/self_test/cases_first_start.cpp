// The first-start page, toggling a line comment, following a log across both kinds of rotation,
// archives and compressed files, the question asked before unpacking or saving on a drive short
// of space, and the properties window's figures and hash.
#include "self_test/self_test_cases.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/frame/panel_host.h"
#include "app/side/properties/properties_window.h"
#include "self_test/case_support.h"
#include "app/tabs/archive_window.h"
#include "app/ui/confirm.h"
#include "compress_out.h"
#include "file/file_writer.h"
#include "file/path_compare.h"
#include "settings.h"
#include "table/zip_writer.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// A 632-byte Python source whose second line, at byte 48, is the only "import os".
constexpr std::string_view kSettingsPy =
    "# Settings of the report service, read at start\n"
    "import os\n"
    "import sys\n"
    "from pathlib import Path\n"
    "\n"
    "BASE_DIR = Path(__file__).resolve().parent\n"
    "DEBUG = os.environ.get(\"REPORT_DEBUG\", \"0\") == \"1\"\n"
    "HOST = os.environ.get(\"REPORT_HOST\", \"127.0.0.1\")\n"
    "PORT = int(os.environ.get(\"REPORT_PORT\", \"8080\"))\n"
    "\n"
    "LOG_DIR = BASE_DIR / \"logs\"\n"
    "LOG_LEVEL = \"DEBUG\" if DEBUG else \"INFO\"\n"
    "\n"
    "DATABASE = {\n"
    "    \"name\": os.environ.get(\"REPORT_DB\", \"reports\"),\n"
    "    \"user\": os.environ.get(\"REPORT_DB_USER\", \"reports\"),\n"
    "    \"timeout_s\": 3600,\n"
    "}\n"
    "\n"
    "\n"
    "def log_path(name):\n"
    "    return LOG_DIR / f\"{name}.log\"\n"
    "\n"
    "\n"
    "if __name__ == \"__main__\":\n"
    "    print(HOST, PORT, file=sys.stderr)\n";
// Stops the build when an edit changes the length, as a reminder that the offset below depends on
// the text. An edit that keeps the length passes unnoticed.
static_assert(kSettingsPy.size() == 632);
// The first line is 47 characters plus its newline, so the second starts at 48.
constexpr std::uint64_t kImportOs = 48;

// Longer than the 16 bytes the copytruncate case writes, so that rewriting it shrinks the file.
constexpr std::string_view kRotLog =
    "2024-05-01 10:00:00.000 INFO  rotation fixture started\n"
    "2024-05-01 10:00:01.000 INFO  worker 1 ready\n"
    "2024-05-01 10:00:02.000 WARN  worker 2 slow to start\n"
    "2024-05-01 10:00:03.000 INFO  serving requests\n";
constexpr std::string_view kFresh = "fresh 1\nfresh 2\n";
constexpr std::string_view kNewFile = "new file line\n";

constexpr std::string_view kPackedLine = "packed line\n";
constexpr std::string_view kNestedMember = "logs/old/app.log.gz";
// The expected tab name has the archive's name and the member's file name, without the folders
// logs/old. Tabs are matched by exact name, so a change to how they are titled has to be repeated
// here.
constexpr std::string_view kNestedTab = "bundle.zip \xE2\x80\xBA app.log.gz";
constexpr std::string_view kSingleTab = "single.zip \xE2\x80\xBA only.log";
constexpr std::string_view kSpaceSave = "save me\n";
// Its breaks are one \r\n and two \n, and the last line has none. That makes 4 lines, the longest
// being "the longest line" with 16 characters, at index 2 counted from 0.
constexpr std::string_view kProps = "one\r\ntwo\nthe longest line\nend";

std::string bool_text(bool b) { return b ? "true" : "false"; }

std::string optional_number(const std::optional<std::uint64_t>& n) {
    return n ? fmt::format("Some({})", *n) : std::string("None");
}

std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_text(texts[i]);
    }
    return out + "]";
}

// Puts the whole set of figures in the failure message, so that one failed run shows which of them
// differ.
std::string stats_debug(const Stats& s) {
    return fmt::format(
        "Stats {{ scanned: {}, lines: {}, lf: {}, crlf: {}, cr: {}, longest: ({}, {}, {}), nul: {}, first_nul: {}, "
        "invalid_utf8: {}, first_invalid: {}, final_break: {}, done: {} }}",
        s.scanned, s.lines, s.lf, s.crlf, s.cr, s.longest.length, s.longest.line, s.longest.offset, s.nul,
        optional_number(s.first_nul), s.invalid_utf8, optional_number(s.first_invalid), bool_text(s.final_break),
        bool_text(s.done));
}

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// \r\n as it is on disk, which the hash comparison needs.
std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// At most `limit` bytes from the start, cut back so that no UTF-8 sequence is split.
std::string utf8_head(std::string_view bytes, std::size_t limit) {
    // With the three bytes of "aé" and a limit of 2, the byte at 2 is a continuation byte, so the
    // end moves back to 1 and "a" is left. A limit at or past the size returns the text whole.
    std::size_t end = std::min(limit, bytes.size());
    while (end > 0 && end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    return std::string(bytes.substr(0, end));
}

// Hashes with OpenSSL directly, as a second opinion on the hash shown by the properties window. A
// failure gives an empty string, which cannot equal a real hash of 64 hex digits. The context is
// freed on each way out.
std::string sha256_hex(std::string_view bytes) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        return {};
    std::string out;
    for (unsigned int i = 0; i < size; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

// The free space every check takes while a low-space case runs; none: the real disk's answer.
void set_fake_free(std::optional<std::uint64_t> bytes) {
    // Works on a copy of the current settings and installs it again, so the other settings keep
    // their values.
    EngineSettings settings = engine_settings();
    if (bytes) settings.fake_free = FreeSpaceOverride{*bytes};
    else settings.fake_free.reset();
    install_engine_settings(settings);
}

// A low-space case that ends in any way gives the real free space back: left in place, every
// later unpack and save would ask the question and fail for the wrong reason. (Each of their
// waits has a limit of its own well inside the runner's.)
StepBody restoring_free_space(StepBody body) {
    // The wrapped body is owned by the returned function. A Wait result leaves the figure in
    // place, as the case goes on with its next call; pass and fail both clear it.
    return [body = std::move(body)](StepResult& result, App& app, SelfTest& test) {
        body(result, app, test);
        if (result.kind != StepResult::Kind::Wait) set_fake_free(std::nullopt);
    };
}

// A document without a source is reported as "empty".
std::string source_kind_name(const Document& doc) {
    const SharedSource& source = doc.tree.source();
    return source ? std::string(source->kind_name()) : std::string("empty");
}

// Returns the first tab with exactly this name that is also ready. Null therefore means either no
// such tab or one still loading, and callers keep polling. `index` is written on a match and
// otherwise left alone.
Document* find_ready_tab(App& app, std::string_view name, std::size_t* index = nullptr) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        Document& doc = *app.tabs[i];
        if (doc.tab_name() == name && doc.ready()) {
            if (index) *index = i;
            return &doc;
        }
    }
    return nullptr;
}

// ---- 1 ------------------------------------------------------------------------------------

void first_start_case(StepResult& result, App& app, SelfTest& test) {
    // Three calls: show the page and type, check that it is gone and undo, check that it is back.
    // Each check is made once, without a wait, so the typed text and the undo have to take effect
    // by the next call.
    if (test.calls == 1) {
        app.windows.host.welcome_on = true;
        if (!welcome_shown(app)) {
            result = StepResult::fail("not shown on the empty start");
            return;
        }
        const TextViewState& view = app.tabs.front()->view;
        float left = 60, top = 80;
        // Before the first paint the view has no measured text origin, so a fixed point stands in
        // for it.
        if (view.first_paint) left = view.text_left, top = view.text_top;
        // Aims just past the first character cell, with the horizontal scroll taken off, and at
        // half the height of the first row.
        test.click_at(left + view.char_width - view.hscroll + 1, top + view.row_height / 2);
        test.type_text("x");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (welcome_shown(app)) {
            result = StepResult::fail("still shown with text " + quote_text(active_document_text(app)));
            return;
        }
        test.press_key(Key::Z, ctrl_mods());
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    result = step_outcome(welcome_shown(app), "not shown again once the text was undone");
}

// ---- 2 ------------------------------------------------------------------------------------

void toggle_comment_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "settings.py");
        result = StepResult::wait();
        return;
    }
    // 48 + 3 = 51, between "imp" and "ort". A caret inside the word shows whether it moves with
    // the text, which a caret at the start of the line would leave open.
    const std::uint64_t at = kImportOs + 3;
    if (test.phase == 0) {
        if (Document* doc = active_ready(app)) {
            doc->set_selection(at, at);
            doc->scroll_to_caret = true;
            test.press_key(Key::Slash, ctrl_alt_mods());
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    const std::uint64_t caret = doc ? doc->caret() : 0;
    const std::string text = doc ? document_text(*doc) : std::string();
    // The "# " put in before the caret shifts it by two, from 51 to 53. The newline in the
    // searched text makes sure the mark stands at the very start of the line.
    if (test.phase == 1 && text.find("\n# import os\n") != std::string::npos && caret == at + 2) {
        test.press_key(Key::Slash, ctrl_alt_mods());
        test.phase = 2;
        result = StepResult::wait();
        return;
    }
    // The second toggle has to bring back the whole file, not just this line, with the caret at 51
    // again.
    if (test.phase == 2 && text == kSettingsPy && caret == at) {
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    // Both toggles end up here while their result has not appeared. The message names the phase,
    // which tells whether adding or removing the mark got stuck.
    result = test.after(3) ? StepResult::fail(fmt::format("step {} caret {} at {}", test.phase, caret, at))
                           : StepResult::wait();
}

// ---- 3 to 5: one followed tab across two rotations ------------------------------------------

void follow_in_chunks_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "rot.log");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (Document* doc = active_ready(app)) {
            // Following is switched on once the file is loaded. The tab then stays open and
            // following, because the next two cases rotate the file under it.
            doc->follow = true;
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    const std::string kind = doc ? source_kind_name(*doc) : std::string("empty");
    // The change of backing does not have to be there at once, so the kind of source is polled
    // until it is "chunked" and no reload is pending. On a timeout the message names the kind
    // still in use.
    if (doc && kind == "chunked" && !doc->reload_pending && doc->ready()) {
        result = step_outcome(doc->text_length() > 0 && doc->follow, "following");
        return;
    }
    result = test.after(5) ? StepResult::fail("backing " + kind) : StepResult::wait();
}

void follow_copytruncate_case(StepResult& result, App& app, SelfTest& test) {
    const fs::path rot = test.fixture_dir / "rot.log";
    if (test.calls == 1) {
        // Rewritten in place: the same file, shorter than before.
        std::ofstream out(rot, std::ios::binary | std::ios::trunc);
        out.write(kFresh.data(), std::streamsize(kFresh.size()));
        out.close();
        // Checked after close(), since buffered bytes may reach the file only then and a failed
        // write would otherwise go unseen.
        if (!out) {
            const std::error_code ec(errno, std::generic_category());
            result = StepResult::fail("could not truncate the followed file: " + ec.message());
            return;
        }
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    const std::string text = doc ? document_text(*doc) : std::string();
    const std::uint64_t rotations = doc ? doc->rotations : 0;
    // The new text alone is not enough: the document also has to have counted a rotation and
    // finished its reload.
    if (doc && text == kFresh && rotations != 0 && !doc->reload_pending) {
        const bool rotated_banner = doc->notice && doc->notice->kind == DocNotice::Kind::Rotated;
        // Following keeps the caret at the end of the text, here 16 of 16, and the banner has to
        // be of the Rotated kind.
        result = step_outcome(doc->caret() == doc->text_length() && rotated_banner,
                              fmt::format("caret {} of {}, banner {}", doc->caret(), doc->text_length(),
                                          bool_text(doc->notice.has_value())));
        return;
    }
    result = test.after(8) ? StepResult::fail(fmt::format("rotations {}, text {}", rotations, quote_text(text)))
                           : StepResult::wait();
}

void follow_renamed_case(StepResult& result, App& app, SelfTest& test) {
    const fs::path rot = test.fixture_dir / "rot.log";
    Document* doc = app.active_document();
    if (test.calls == 1) {
        // Drops the banner left by the truncation, which would otherwise be taken for the one this
        // case waits for.
        if (doc) doc->notice.reset();
        std::error_code ec;
        fs::rename(rot, test.fixture_dir / "rot.log.1", ec);
        // The new file is written only if the rename succeeded. After a failed rename, writing
        // would replace the contents of the old log and test something else.
        std::optional<std::string> error = ec ? std::optional(ec.message()) : write_fixture_file(rot, kNewFile);
        if (error) {
            result = StepResult::fail("could not rotate the followed file: " + *error);
            return;
        }
        result = StepResult::wait();
        return;
    }
    std::optional<fs::path> earlier;
    // The earlier file's path is taken from a Rotated banner and no other kind.
    if (doc && doc->notice && doc->notice->kind == DocNotice::Kind::Rotated) earlier = doc->notice->previous;
    const std::string earlier_text =
        earlier ? fmt::format("Some({})", quote_text(earlier->string())) : std::string("None");
    const std::string text = doc ? document_text(*doc) : std::string();
    if (doc && text == kNewFile && earlier && !doc->reload_pending) {
        // No later case in this file uses the log, so following ends here.
        doc->follow = false;
        // The count carries on from the truncation case, which left it above zero, so this second
        // rotation has to bring it past 1. Run without that case, this check would not hold.
        result = step_outcome(earlier->filename() == "rot.log.1" && doc->rotations > 1,
                              fmt::format("rotated to {}, rotations {}", earlier_text, doc->rotations));
        return;
    }
    result = test.after(8) ? StepResult::fail(fmt::format("text {}, rotated to {}", quote_text(text), earlier_text))
                           : StepResult::wait();
}

// ---- 6, 7: archives and compressed files --------------------------------------------------

void archive_picker_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "bundle.zip");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        const std::optional<ArchiveWindow>& picker = app.windows.find<ArchiveChooser>().state();
        // The three members are those write_first_start_fixtures() packs into bundle.zip. Until
        // the list is complete the picker counts as not ready, and the timeout message gives the
        // number seen.
        if (picker && picker->members.size() == 3) {
            // The member is opened by its full path inside the archive, without a click in the
            // list.
            open_archive_entry(app, std::string(kNestedMember));
            test.phase = 1;
            result = StepResult::wait();
            return;
        }
        const std::optional<std::uint64_t> count = picker ? std::optional<std::uint64_t>(picker->members.size()) : std::nullopt;
        result = test.after(8) ? StepResult::fail("picker " + optional_number(count)) : StepResult::wait();
        return;
    }
    std::size_t index = 0;
    if (Document* doc = find_ready_tab(app, kNestedTab, &index)) {
        app.active_tab = index;
        const std::string text = document_text(*doc);
        // The text is plain only if both layers, the zip and the gzip inside it, were unpacked.
        // The copy has to be read-only and marked as unpacked, and must remember the full member
        // path although the tab shows just the file name.
        const bool ok = text == kPackedLine && doc->read_only() && doc->is_unpacked_copy &&
                        doc->archive_member == std::string(kNestedMember);
        result = step_outcome(ok, fmt::format("text {}, read-only {}, temporary {}, member {}", quote_text(text),
                                              bool_text(doc->read_only()), bool_text(doc->is_unpacked_copy),
                                              some_quote_text(doc->archive_member)));
        return;
    }
    if (!test.after(8)) {
        result = StepResult::wait();
        return;
    }
    // Listing the open tabs separates a member that never opened from one that opened under
    // another name.
    std::vector<std::string> names;
    for (const auto& tab : app.tabs) names.push_back(tab->tab_name());
    result = StepResult::fail("tabs " + quoted_list(names));
}

void open_straight_away_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // Both files are opened in the same call, and the case waits until each has its tab.
        open_fixture(app, test, "single.zip");
        open_fixture(app, test, "small.log.xz");
        result = StepResult::wait();
        return;
    }
    const std::optional<std::string> zip = tab_text_by_name(app, kSingleTab);
    const std::optional<std::string> xz = tab_text_by_name(app, "small.log.xz");
    const std::string message = fmt::format("zip {}, xz {}", some_quote_text(zip), some_quote_text(xz));
    if (zip && xz) {
        // With one file inside there is nothing to choose, so the picker must be closed. That also
        // covers the picker of the case before, which has to be gone by now.
        const bool no_picker = !app.windows.find<ArchiveChooser>().state().has_value();
        result = step_outcome(*zip == "only\n" && *xz == "from xz\n" && no_picker, message);
        return;
    }
    result = test.after(8) ? StepResult::fail(message) : StepResult::wait();
}

// ---- 8, 9: low free space -----------------------------------------------------------------

void low_space_unpack_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // Set before the file is opened, because the room is checked on the way to unpacking it.
        // The 330,000 bytes of text are far more than the 1,000 said to be free.
        set_fake_free(1000);
        open_fixture(app, test, "space.log.gz");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (pending_confirm(app)) {
            accept_pending_confirm(app);
            test.phase = 1;
            result = StepResult::wait();
            return;
        }
        result = test.after(8) ? StepResult::fail("no low-space question") : StepResult::wait();
        return;
    }
    if (Document* doc = active_ready(app)) {
        // The question has been answered, so the real figure comes back before the checks.
        set_fake_free(std::nullopt);
        const std::optional<fs::path> origin = doc->origin_path();
        const bool from_packed = origin && paths_equal(*origin, test.fixture_dir / "space.log.gz");
        // 330,000 is 30,000 lines of 11 bytes, so a copy cut short is noticed. The tab shows an
        // unpacked copy, yet its origin has to lead back to the .gz file.
        result = step_outcome(doc->text_length() == 330'000 && from_packed, fmt::format("{} bytes", doc->text_length()));
        return;
    }
    result = test.after(8) ? StepResult::fail("the copy did not open after Continue") : StepResult::wait();
}

void low_space_save_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "space-save.txt");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (active_ready(app)) {
            // A save asks only when the text needs more room than the drive has, so the drive is
            // given less than the 9 bytes saved; 1,000 bytes would let the save through unasked.
            set_fake_free(4);
            // Ctrl+Home first, so that the x lands in front of the text and the file has to begin
            // with "xsave me".
            test.press_key(Key::Home, ctrl_mods());
            test.type_text("x");
            test.press_key(Key::S, ctrl_mods());
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    if (test.phase == 1) {
        if (pending_confirm(app)) {
            // The real figure returns before the acceptance, so the save that goes on does not
            // meet the pretended shortage again.
            set_fake_free(std::nullopt);
            accept_pending_confirm(app);
            test.phase = 2;
            result = StepResult::wait();
            return;
        }
        result = test.after(8) ? StepResult::fail("no low-space question") : StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    // The save counts as finished when no disk operation runs, the modified mark is gone and the
    // document is ready. Reading the file earlier could find the old contents.
    if (doc && !doc->disk_op_running() && !doc->modified() && document_ready(app, *doc)) {
        // Read from the disk and not from the editor, whose text would show the x even if nothing
        // had been saved.
        const std::string disk = read_whole_file(test.fixture_dir / "space-save.txt");
        result = step_outcome(disk.starts_with("xsave me\n"), "disk starts " + quote_text(utf8_head(disk, 12)));
        return;
    }
    result = test.after(8) ? StepResult::fail("the save did not finish after Continue") : StepResult::wait();
}

// ---- 10 -----------------------------------------------------------------------------------

void properties_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "props.txt");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (active_ready(app)) {
            test.press_key(Key::P, ctrl_alt_mods());
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    // A reference to the window's own job, so the reset at the end clears it in the window as
    // well.
    std::optional<PropertiesJob>& job = app.windows.find<PropertiesWindow>().job();
    if (!job) {
        result = test.after(8) ? StepResult::fail("the properties window did not open") : StepResult::wait();
        return;
    }
    // One copy of the state serves the whole call, so the figures and the hash come from the same
    // moment. It also outlives the job, which is dropped before the hash is compared.
    const PropertiesState state = job->state.get();
    // Figures exist before the scan is through, so they are not judged until `done` is set.
    if (!state.stats || !state.stats->done) {
        result = test.after(8) ? StepResult::fail("no figures") : StepResult::wait();
        return;
    }
    const Stats& s = *state.stats;
    switch (test.phase) {
    case 1:
        // The lone \n breaks are counted apart from the \r\n one, hence lf 2 and crlf 1. The
        // figures are final at this point, so a mismatch fails at once and does not wait.
        if (s.lines == 4 && s.lf == 2 && s.crlf == 1 && s.longest.length == 16 && s.longest.line == 2 && !s.final_break) {
            test.phase = 2;
            result = StepResult::wait();
        } else {
            result = StepResult::fail(stats_debug(s));
        }
        return;
    case 2:
        start_sha256(app);
        test.phase = 3;
        result = StepResult::wait();
        return;
    default: {
        if (!state.sha256) {
            result = test.after(8) ? StepResult::fail("no SHA-256") : StepResult::wait();
            return;
        }
        const std::string computed = sha256_hex(read_whole_file(test.fixture_dir / "props.txt"));
        // Both background tasks are told to stop before the job is dropped. The hash has a cancel
        // flag of its own, which may be null.
        job->cancel.set();
        if (job->sha_cancel) job->sha_cancel->set();
        job.reset();
        result = step_outcome(*state.sha256 == computed, fmt::format("{} != {}", *state.sha256, computed));
        return;
    }
    }
}

// ---- Fixtures -----------------------------------------------------------------------------

std::optional<std::string> io_text(const fs::path& path, const IoError& error) {
    return fmt::format("could not write {}: {}", path.string(), error.message);
}

// Returns nothing on success and the error text of the first step that fails. The file writer is
// moved into the compressor, and finish() gives it back.
std::optional<std::string> write_compressed(const fs::path& path, Compression compression, std::string_view bytes) {
    std::error_code ec;
    // Clears away a file from an earlier run. That there may be none is no error, so `ec` is not
    // looked at.
    fs::remove(path, ec);
    IoResult<FileWriter> file = FileWriter::create_new(path, 65'536);
    if (!file) return io_text(path, file.error());
    IoResult<CompressedWriter> writer = CompressedWriter::create(compression, std::move(*file));
    if (!writer) return io_text(path, writer.error());
    if (IoStatus wrote = writer->write_all(bytes); !wrote) return io_text(path, wrote.error());
    // Finishing comes before flush and close, because a compressed stream is complete only with
    // its end part written.
    IoResult<FileWriter> finished = std::move(*writer).finish();
    if (!finished) return io_text(path, finished.error());
    if (IoStatus flushed = finished->flush(); !flushed) return io_text(path, flushed.error());
    finished->close();
    return std::nullopt;
}

// The name is a view and has to outlive the call, which the literals and constants used here do.
// The bytes are owned, since the nested member's are made at run time.
struct ZipMember {
    std::string_view name;
    std::string bytes;
};

std::optional<std::string> write_zip(const fs::path& path, const std::vector<ZipMember>& members) {
    std::string archive;
    // The archive is built in memory and the sink cannot report a failure of its own. The file is
    // written after finish() has succeeded, so an error in the zip writer leaves no half-made
    // archive in the folder.
    ZipWriter zip([&](std::string_view bytes) -> IoStatus {
        archive += bytes;
        return {};
    });
    for (const ZipMember& m : members) {
        IoStatus ok = zip.begin_entry(m.name);
        // The first failure skips the remaining calls for this member and is the one reported.
        if (ok) ok = zip.write(m.bytes);
        if (ok) ok = zip.end_entry();
        if (!ok) return io_text(path, ok.error());
    }
    // A zip's directory of members stands at its end, so the bytes are not a readable archive
    // before this call.
    if (IoStatus done = zip.finish(); !done) return io_text(path, done.error());
    return write_fixture_file(path, archive);
}

}  // namespace

// A list of its own, because the case needs the empty start: it fails at once if the page is not
// shown, so it has to run before a file is opened.
std::vector<Step> first_start_cases() {
    return {{"first start: the page over the empty document, gone while it has text", first_start_case}};
}

// The order matters for the three follow cases, which share one tab and its count of rotations.
// The two low-space cases are wrapped so that the pretended figure ends with them.
std::vector<Step> editing_follow_archive_cases() {
    return {
        {"toggle comment (Ctrl+Alt+/): the caret's line gets `# ` and loses it again, the caret moving with the text",
         toggle_comment_case},
        {"follow reads the file in chunks, not mapped", follow_in_chunks_case},
        {"follow: a log truncated and written again (copytruncate) is followed from its end", follow_copytruncate_case},
        {"follow: a log renamed away and created again is followed in the new file", follow_renamed_case},
        {"an archive lists its files; the one picked (a .gz inside) opens unpacked", archive_picker_case},
        {"a zip with one file and an .xz file open straight away", open_straight_away_case},
        {"low free space: unpacking asks first, Continue goes on", restoring_free_space(low_space_unpack_case)},
        {"low free space: saving asks first, Continue saves", restoring_free_space(low_space_save_case)},
        {"File \xE2\x86\x92 Properties counts lines and breaks and hashes the file", properties_case},
    };
}

std::optional<std::string> write_first_start_fixtures(const fs::path& dir) {
    const std::pair<std::string_view, std::string_view> plain[] = {
        {"settings.py", kSettingsPy}, {"rot.log", kRotLog}, {"space-save.txt", kSpaceSave}, {"props.txt", kProps}};
    for (const auto& [name, bytes] : plain) {
        // The first failure ends the writing and is returned, leaving the later fixtures unmade.
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }

    // The .gz member of bundle.zip is made as a file by the program's own gzip writer first.
    const fs::path nested = dir / "bundle-member.gz";
    if (auto error = write_compressed(nested, Compression::Gzip, kPackedLine)) return error;
    std::string nested_bytes = read_whole_file(nested);
    std::error_code ec;
    // The bytes are in memory by now, so the helper file goes away and does not lie among the
    // fixtures.
    fs::remove(nested, ec);
    // The picker case counts these members: adding or removing one means changing the 3 it waits
    // for.
    if (auto error = write_zip(dir / "bundle.zip", {{"logs/app.log", "2024-05-01 10:00:00.000 INFO  bundle current log\n"},
                                                    {kNestedMember, std::move(nested_bytes)},
                                                    {"readme.txt", "Logs of the bundle service.\n"}}))
        return error;
    if (auto error = write_zip(dir / "single.zip", {{"only.log", "only\n"}})) return error;
    if (auto error = write_compressed(dir / "small.log.xz", Compression::Xz, "from xz\n")) return error;

    std::string room;
    room.reserve(330'000);
    // 11 bytes times 30,000 is 330,000. So repetitive a text packs small, but what counts for the
    // low-space case is its unpacked size.
    for (int i = 0; i < 30'000; ++i) room += "needs room\n";
    return write_compressed(dir / "space.log.gz", Compression::Gzip, room);
}

}  // namespace quorvel
