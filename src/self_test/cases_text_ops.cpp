// The sample log written through the welcome page's job; a journal a crashed instance left,
// offered and put back; and the text operations: deleting and keeping a filter's lines, a rewrite
// of a large file on disk, Base64 both ways, decoded values shown beside the text, a block from
// the keyboard, the column editor, counting and removing duplicate lines.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/side/sample_log_job.h"
#include "app/recovery/recovery_window.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "app/frame/panel_host.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "app/side/welcome_page.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/text_op_result_window.h"
#include "app/find/textops/text_op_runner.h"
#include "app/ui/confirm.h"
#include "file.h"
#include "recovery/journal.h"
#include "app/find/filter/filter_panel.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using Clock = SelfTest::Clock;

// ---- Fixtures --------------------------------------------------------------------------------

// The sample log's size here, instead of the welcome page's 1 GB.
constexpr std::uint64_t kSelfTestSampleBytes = 2'097'152;

// "abc def\n" 9,000,000 times.
constexpr std::string_view kBigCaseLine = "abc def\n";
constexpr std::uint64_t kBigCaseLines = 9'000'000;
// At 8 bytes a line this is 72,000,000. Uppercasing keeps every length, so the same number checks
// the fixture before the run and both the document and the file after it.
constexpr std::uint64_t kBigCaseBytes = kBigCaseLines * kBigCaseLine.size();

// 1,150 blocks of the 10,000 lines k0000 to k9999, each block in the order i × 7,919 mod 10,000.
constexpr std::uint64_t kSortBlockLines = 10'000;
// Each of the 10,000 different lines therefore occurs 1,150 times, once in every block.
constexpr std::uint64_t kSortBlocks = 1'150;
// One letter, four digits and a line feed. This holds only for numbers up to 9,999, because the
// width in sort_line is a minimum and a fifth digit would lengthen the line.
constexpr std::uint64_t kSortLineBytes = 6;
// 60,000 bytes: the size of one block, and also of what must be left of sort-big.txt once its
// duplicates are gone.
constexpr std::uint64_t kSortedUniqueBytes = kSortBlockLines * kSortLineBytes;
// 1,150 blocks of 60,000 bytes make 69,000,000.
constexpr std::uint64_t kSortBigBytes = kSortBlocks * kSortedUniqueBytes;

// The token of codec.txt: its header names the algorithm, its payload a subject and a name.
constexpr std::string_view kCodecTokenAlgorithm = "HS256";
// This value and the name below must agree with the encoded header and payload, since the decoded
// view case looks for them in the result window.
constexpr std::string_view kCodecTokenName = "Ann";
constexpr std::string_view kCodecTokenHeader = "eyJhbGciOiJIUzI1NiJ9";              // {"alg":"HS256"}
constexpr std::string_view kCodecTokenPayload = "eyJzdWIiOiIxIiwibmFtZSI6IkFubiJ9";  // {"sub":"1","name":"Ann"}
constexpr std::string_view kCodecTokenSignature = "AQIDBAUGBwgJCgs";

// Gives the bytes of codec.txt, the text that the round trip must end with, and the text in which
// caret_on looks up positions. Building all three here keeps them from drifting apart.
std::string codec_fixture_text() {
    // The first Base64 word follows the six bytes of "data: " and takes bytes 6 to 21. The round
    // trip case puts the caret at offset 10, so a longer label would move the word away from it.
    return fmt::format("data: aGVsbG8gd29ybGQ=\njwt {}.{}.{} end\nbin AAEC\n", kCodecTokenHeader, kCodecTokenPayload,
                       kCodecTokenSignature);
}

std::string sort_line(std::uint64_t n) { return fmt::format("k{:04}\n", n); }

// The 10,000 lines k0000 to k9999 in ascending order.
std::string sorted_unique_lines() {
    std::string out;
    out.reserve(kSortedUniqueBytes);
    for (std::uint64_t n = 0; n < kSortBlockLines; ++n) out += sort_line(n);
    return out;
}

// A missing or unreadable file counts as 0 bytes, which no expected size here equals, so callers
// need no separate error path.
std::uint64_t size_on_disk(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : std::uint64_t(size);
}

// Writes `block` `count` times, then `tail`, into a new file at `path` through a ".part" file;
// the error's text on failure.
std::optional<std::string> write_repeated(const fs::path& path, std::string_view block, std::uint64_t count,
                                          std::string_view tail = {}) {
    // The bytes gather under another name and get the real one only when complete, so an
    // interrupted run leaves no half-written fixture at the final path.
    fs::path part = path;
    part += ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return fmt::format("could not write {}", part.string());
    bool ok = true;
    // The first short write ends the loop; the later steps then only close and remove the partial
    // file.
    for (std::uint64_t i = 0; ok && i < count; ++i) ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    if (ok && !tail.empty()) ok = std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    // The close stands on the left of the && so that it runs even after a failed write. Its result
    // counts too, because buffered bytes may reach the disk only here.
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(part, path, ec);
    // Covers a failed write, a failed close and a failed rename alike. The removal reuses ec,
    // whose earlier value is no longer needed, as the message names only the path.
    if (!ok || ec) {
        fs::remove(part, ec);
        return fmt::format("could not write {}", path.string());
    }
    return std::nullopt;
}

// Whether the file has the size and begins and ends with the bytes given (a big fixture that an
// earlier run rewrote in place keeps its size but not its bytes).
bool file_matches(const fs::path& path, std::uint64_t size, std::string_view head, std::string_view tail) {
    // Comparing the size first also settles the missing file, and means that the seek to size
    // minus the tail's length lands inside the file.
    if (size_on_disk(path) != size) return false;
    std::ifstream in(path, std::ios::binary);
    std::string got_head(head.size(), '\0'), got_tail(tail.size(), '\0');
    in.read(got_head.data(), std::streamsize(got_head.size()));
    in.seekg(std::streamoff(size - tail.size()));
    in.read(got_tail.data(), std::streamsize(got_tail.size()));
    // A short read at either end puts the stream in a failed state, so the stream is tested along
    // with the two comparisons.
    return bool(in) && got_head == head && got_tail == tail;
}

// Writes the 72 MB file only when the one on disk does not match. After the uppercase case it has
// the right size but begins with "ABC DEF", so the next call writes it again.
std::optional<std::string> write_big_case(const fs::path& dir) {
    const fs::path path = dir / "big-case.txt";
    // A block is 8,000,000 bytes and goes out nine times. The line count must stay a multiple of
    // this number, since no tail is passed for a remainder.
    constexpr std::uint64_t kLinesPerBlock = 1'000'000;
    std::string block;
    block.reserve(kLinesPerBlock * kBigCaseLine.size());
    for (std::uint64_t i = 0; i < kLinesPerBlock; ++i) block += kBigCaseLine;
    // 64 bytes are eight whole lines, so the same piece fits both the beginning and the end of the
    // file.
    const std::string_view edge = std::string_view(block).substr(0, 64);
    if (file_matches(path, kBigCaseBytes, edge, edge)) return std::nullopt;
    return write_repeated(path, block, kBigCaseLines / kLinesPerBlock);
}

// Like write_big_case, keeps a file that matches. The duplicate removal case shrinks it to 60,000
// bytes, so the size alone then calls for a new one.
std::optional<std::string> write_sort_big(const fs::path& dir) {
    const fs::path path = dir / "sort-big.txt";
    std::string one;
    one.reserve(kSortedUniqueBytes);
    // 7,919 shares no factor with 10,000, so the products run through every remainder once before
    // repeating: 0, 7919, 5838, 3757 and so on. Each block thus holds every line exactly once, out
    // of order.
    for (std::uint64_t i = 0; i < kSortBlockLines; ++i) one += sort_line((i * 7'919) % kSortBlockLines);
    const std::string_view view = one;
    // 60 bytes are ten lines at either end of a block; the file begins and ends with a whole
    // block, so both ends can be taken from this one.
    if (file_matches(path, kSortBigBytes, view.substr(0, 60), view.substr(view.size() - 60))) return std::nullopt;
    // Joins 100 blocks into writes of 6,000,000 bytes. 1,150 blocks give 11 such writes, and the
    // 50 left over form the tail.
    constexpr std::uint64_t kBlocksPerWrite = 100;
    std::string many;
    many.reserve(kBlocksPerWrite * one.size());
    for (std::uint64_t i = 0; i < kBlocksPerWrite; ++i) many += one;
    std::string tail;
    for (std::uint64_t i = 0; i < kSortBlocks % kBlocksPerWrite; ++i) tail += one;
    return write_repeated(path, many, kSortBlocks / kBlocksPerWrite, tail);
}

// ---- Helpers of the cases ----------------------------------------------------------------------

// The journal a process that no longer runs left for its document 7.
constexpr std::string_view kCrashedJournalKey = "999999-7";

std::string truth(bool value) { return value ? "true" : "false"; }

// The document's first `n` bytes (fewer when it is shorter) as text.
std::string text_head(const Document& doc, std::uint64_t n) {
    // The length is capped so that the read stays within the text. A failed read gives an empty
    // string, which a polling case sees as a text that has not arrived yet.
    const std::optional<std::string> bytes = doc.tree.read_vec(0, std::min(n, doc.tree.len()));
    return bytes ? *bytes : std::string();
}

// The whole file as bytes; none when it cannot be read.
std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Gives the first tab with this name, or null. The pointer is borrowed from the tab list, so the
// cases look it up again on each call and read what they need before closing the tab.
Document* tab_named(App& app, std::string_view name) {
    for (const auto& tab : app.tabs) {
        if (tab->tab_name() == name) return tab.get();
    }
    return nullptr;
}

bool filter_complete(const App& app, const Document& doc) {
    // No run at all counts as not complete, so a case that asks before its filter exists goes on
    // waiting instead of reading a result that is not there.
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    return run && !run->job->is_running();
}

// The selection state as a developer reads it.
std::string selection_debug(const Document& doc) {
    // A block takes precedence: the plain anchor and caret are given only when there is none. The
    // keyboard block case puts this text in its failure message.
    if (doc.block) {
        const Block& b = *doc.block;
        return fmt::format("Block {{ anchor: {}, anchor_cell: {}, caret: {}, caret_cell: {} }}", b.anchor, b.anchor_cell,
                           b.caret, b.caret_cell);
    }
    return fmt::format("Plain {{ anchor: {}, caret: {} }}", doc.anchor(), doc.caret());
}

// The caret on the first place `needle` is found in `fixture`, clamped to the tab's text, with
// no selection.
void caret_on(Document& doc, std::string_view fixture, std::string_view needle) {
    // The offset comes from the fixture, not from the document, so it is right only while the
    // document still has the fixture's text up to that place. A needle that is not found leads to
    // offset 0.
    const std::size_t found = fixture.find(needle);
    const std::uint64_t at = found == std::string_view::npos ? 0 : std::uint64_t(found);
    doc.move_caret(std::max(doc.text_start(), doc.clamp_offset(at)), false);
}

// ---- Case 1 ----------------------------------------------------------------------------------

void sample_log_body(StepResult& result, App& app, SelfTest& test) {
    const fs::path path = test.fixture_dir / "sample.log";
    // The body is called again for as long as its result is to wait. The first call does the
    // setup, and later calls only look whether the tab has arrived.
    if (test.calls == 1) {
        std::error_code ec;
        // A file from an earlier run must go first, or it could be taken for the one this job
        // writes.
        fs::remove(path, ec);
        // Size and path are set before the start, so that the job begins with the small size and
        // writes into the fixture folder.
        sample_log(app).size = kSelfTestSampleBytes;
        sample_log(app).path_override = path;
        start_sample_log(app);
        result = sample_log(app).job ? StepResult::wait() : StepResult::fail("not started");
        return;
    }
    Document* doc = tab_named(app, "sample.log");
    if (!doc || !document_ready(app, *doc)) {
        result = StepResult::wait();
        return;
    }
    // Counts, length and the page's visibility are read before the tab is closed, because doc must
    // not be used after that.
    const std::uint64_t lines = doc->tree.line_count().lines;
    const std::uint64_t bytes = doc->tree.len();
    const bool shown = welcome_shown(app);
    app.close_tab(doc->id(), true);
    app.windows.host.welcome_on = false;
    const std::size_t tabs = app.tabs.size();
    // The size is a lower bound, as the log need not end exactly at 2,097,152 bytes. The one tab
    // expected is what remains besides the sample log's own.
    const bool ok = lines >= 10'001 && bytes >= kSelfTestSampleBytes && !shown && tabs == 1;
    result = step_outcome(ok, fmt::format("{} lines, {} bytes, page shown {}, {} tabs", lines, bytes, truth(shown), tabs));
}

// ---- Case 2 ----------------------------------------------------------------------------------

// The App's journal folder: the one the journal case set up, or, when this case runs without
// it, the same folder set up here.
fs::path journal_folder(App& app, const SelfTest& test) {
    // Recovery is set up only when no folder is known yet, so a folder chosen by an earlier case
    // stays in use. If the setup yields none, the fixture path is returned and the case fails
    // later with its own message.
    if (!recovery_state(app).recovery_dir) {
        RecoveryOptions options;
        options.folder = test.fixture_dir / "recovery";
        app.init_recovery(options);
    }
    return recovery_state(app).recovery_dir ? *recovery_state(app).recovery_dir : test.fixture_dir / "recovery";
}

// Writes the journal of "NEW " followed by the whole of journal.txt, as a crashed process with
// the id 999999 would have left it for its document 7. A journal that cannot be written is not
// offered, which the case reports.
void write_crashed_journal(const fs::path& folder, const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return;
    JournalHeader header;
    header.journal_key = std::string(kCrashedJournalKey);
    header.title = "journal.txt";
    header.path = fs::absolute(file);
    // Time and length are taken from the file as it is now, so the header describes the very file
    // that the pieces refer to.
    header.mtime = journal_time_of(file_time_from_unix(st.st_mtim.tv_sec, std::uint32_t(st.st_mtim.tv_nsec)));
    header.encoding = Encoding{};
    header.len = std::uint64_t(st.st_size);
    header.add = 4;
    // The document is the 4 added bytes "NEW " followed by the file from offset 0 to its end. With
    // the 23 bytes of journal.txt that makes 27. The add count and the first piece must both equal
    // the length of the text passed below.
    header.pieces = {JournalPiece{0, true, 4}, JournalPiece{0, false, header.len}};
    (void)write_journal(folder, header, false, "NEW ", CancelFlag{});
}

void crashed_journal_body(StepResult& result, App& app, SelfTest& test) {
    const fs::path folder = journal_folder(app, test);
    // The journal has to be on disk before the folder is scanned, since the offer is built by that
    // scan. The key picks it out, as other journals may be offered beside it.
    if (test.calls == 1) {
        write_crashed_journal(folder, test.fixture_dir / "journal.txt");
        app.scan_orphan_journals();
        const auto& offered = recovery_state(app).recovered_journals;
        for (std::size_t i = 0; i < offered.size(); ++i) {
            if (offered[i].journal_key == kCrashedJournalKey) {
                // The index refers to the list as it stands now, so the body returns right after
                // the call and does not go on through a list that the restore may have changed.
                app.restore_journal(i);
                result = StepResult::wait();
                return;
            }
        }
        std::string names;
        for (const RecoveredJournal& j : offered) names += (names.empty() ? "" : ", ") + quote_text(j.journal_key);
        result = StepResult::fail(fmt::format("not offered: [{}]", names));
        return;
    }
    std::error_code ec;
    const bool gone = !fs::exists(journal_pieces_path(folder, kCrashedJournalKey), ec);
    // Phase 0 waits for the restored text, then closes the tab. Phase 1 waits for the journal's
    // file to disappear.
    if (test.phase == 0) {
        Document* doc = app.active_document();
        const std::string text = doc && doc->ready() ? document_text(*doc) : std::string();
        // The document must also count as modified: "NEW " exists only in the journal and not in
        // journal.txt, so an unmodified state would hide unsaved text.
        if (doc && doc->ready() && text == "NEW first line\nsecond line\n" && doc->modified()) {
            // While the restored tab is open the crashed journal must still be there, since it is
            // what holds the edits until the document has a journal of its own.
            if (gone) {
                result = StepResult::fail("the journal went before the document's own one");
                return;
            }
            app.close_tab(doc->id(), true);
            // The clock restarts at the close, so the later limit measures the removal alone and
            // not the time spent on restoring.
            test.phase_clock = Clock::now();
            test.phase = 1;
            result = StepResult::wait();
            return;
        }
        result = test.after(5) ? StepResult::fail(fmt::format("text {}", quote_text(text))) : StepResult::wait();
        return;
    }
    if (gone) {
        // The file's removal is not enough: the list of offers must be empty too, or the same
        // journal could be offered again.
        result = step_outcome(recovery_state(app).recovered_journals.empty(), "journal removed true");
        return;
    }
    result = test.after_phase(3) ? StepResult::fail("journal removed false") : StepResult::wait();
}

// ---- Case 3 ----------------------------------------------------------------------------------

void filter_delete_keep_body(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "drop.log");
        result = StepResult::wait();
        return;
    }
    Document* doc = active_ready(app);
    // Keeps polling until the limit and only then fails, so the message describes the last state
    // seen. The phase stays as it is, and the next call repeats the same check.
    const auto waiting = [&](std::string message) {
        result = test.after(8) ? StepResult::fail(std::move(message)) : StepResult::wait();
    };
    switch (test.phase) {
    case 0:
        result = StepResult::wait();
        if (!doc) return;
        put_in_search_bar(app, SearchQuery{"DEBUG", false, true, false, false}, false);
        start_filter(app);
        test.phase = 1;
        return;
    case 1:
        if (!doc || !filter_complete(app, *doc)) return waiting("the filter did not finish");
        // Three of the six lines of drop.log contain DEBUG: b, c and f. Deleting them must leave
        // a, d and e in their order.
        collect_lines(app, CollectMode::DeleteKept);
        test.phase = 2;
        result = StepResult::wait();
        return;
    case 2: {
        const std::string text = doc ? document_text(*doc) : std::string();
        if (text != "10:00 INFO a\n10:03 INFO d\n10:04 WARN e\n") return waiting(fmt::format("after delete {}", quote_text(text)));
        // Undo is pressed once only. If the deletion were several undo steps, the document would
        // still be modified in the next phase and the case would time out.
        test.press_key(Key::Z, ctrl_mods());
        test.phase = 3;
        result = StepResult::wait();
        return;
    }
    case 3:
        if (!doc || doc->modified()) return waiting("undo did not bring the lines back");
        // The search bar still holds DEBUG, so this filters the restored lines again, this time to
        // keep them.
        start_filter(app);
        test.phase = 4;
        result = StepResult::wait();
        return;
    case 4:
        if (!doc || !filter_complete(app, *doc)) return waiting("the filter did not finish");
        collect_lines(app, CollectMode::KeepOnly);
        test.phase = 5;
        result = StepResult::wait();
        return;
    default: {
        const std::string text = doc ? document_text(*doc) : std::string();
        if (text != "10:01 DEBUG b\n10:02 DEBUG c\n10:05 DEBUG f\n") return waiting(fmt::format("after keep {}", quote_text(text)));
        // Switches off the panel and empties the query, so that the filter does not carry over
        // into the next cases.
        app.windows.find<FilterPanel>().set_switched_on(false);
        search_bar_state(app).query = SearchQuery{};
        result = StepResult::pass();
        return;
    }
    }
}

// ---- Case 4 ----------------------------------------------------------------------------------

void uppercase_on_disk_body(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "big-case.txt");
        result = StepResult::wait();
        return;
    }
    // Waiting is the default, so each early return below simply asks for another call. This body
    // sets no time limit of its own.
    result = StepResult::wait();
    switch (test.phase) {
    case 0:
        if (active_ready(app)) {
            run_text_op(app, TextOp::Upper);
            test.phase = 1;
        }
        return;
    case 1:
        // The phase moves on only once the question has appeared and been accepted, so a rewrite
        // that starts without asking leaves the case waiting here.
        if (pending_confirm(app)) {
            accept_pending_confirm(app);
            test.phase = 2;
        }
        return;
    default: {
        Document* doc = app.active_document();
        // 16 bytes are two lines of 8. The disk operation must have ended and the document be
        // ready as well, because uppercase text at the beginning alone does not show that the
        // rewrite is finished.
        if (!doc || doc->disk_op_running() || !doc->ready() || text_head(*doc, 16) != "ABC DEF\nABC DEF\n") return;
        const std::uint64_t length = doc->tree.len();
        const std::uint64_t size = size_on_disk(test.fixture_dir / "big-case.txt");
        app.close_tab(doc->id(), true);
        // Document and file are measured separately, so a rewrite that reached only one of them,
        // or lost or added bytes, does not pass.
        result = step_outcome(length == kBigCaseBytes && size == kBigCaseBytes,
                              fmt::format("{} bytes, {} on disk", length, size));
        return;
    }
    }
}

// ---- Case 5 ----------------------------------------------------------------------------------

void base64_round_trip_body(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "codec.txt");
        result = StepResult::wait();
        return;
    }
    Document* doc = active_ready(app);
    // A document that is not ready reads as empty text. It matches neither expected state, so the
    // later phases wait without a check for null.
    const std::string text = doc ? document_text(*doc) : std::string();
    const auto waiting = [&](std::string_view what) {
        result = test.after(5) ? StepResult::fail(fmt::format("{} {}", what, quote_text(text.substr(0, 30))))
                               : StepResult::wait();
    };
    switch (test.phase) {
    case 0:
        result = StepResult::wait();
        if (!doc) return;
        doc->move_caret(10, false);
        run_text_op(app, TextOp::B64Decode);
        test.phase = 1;
        return;
    case 1:
        // Only the first line's word may change, from 16 characters to the 11 of "hello world",
        // while its label stays in front.
        if (text.size() <= 17 || !text.starts_with("data: hello world\n")) return waiting("decoded");
        // The caret and selection are used just as the decoding left them. The encoding has to
        // take in both words and the space between them, or the fixture's text does not come back.
        run_text_op(app, TextOp::B64Encode);
        test.phase = 2;
        result = StepResult::wait();
        return;
    default:
        if (text != codec_fixture_text()) return waiting("encoded");
        result = StepResult::pass();
        return;
    }
}

// ---- Case 6 ----------------------------------------------------------------------------------

bool shows_member(std::string_view text, std::string_view key, std::string_view value) {
    // The pattern has a space after the colon, which the JSON inside the token lacks, so it
    // matches only JSON that the window has laid out anew.
    return text.find(fmt::format("\"{}\": \"{}\"", key, value)) != std::string_view::npos;
}

void decoded_view_body(StepResult& result, App& app, SelfTest& test) {
    TextOpResultWindow& view = app.windows.find<TextOpResultWindow>();
    const std::string fixture = codec_fixture_text();
    if (test.calls == 1) {
        // Drops any earlier result first, so that the one found later comes from this decoding. No
        // file is opened here: the case works in the codec.txt tab that the round trip case leaves
        // active with its original text.
        view.close();
        if (Document* doc = app.active_document()) {
            // Seven characters are enough to find the payload and not the header: both begin with
            // "eyJ", but the fourth character is z in one and h in the other.
            caret_on(*doc, fixture, kCodecTokenPayload.substr(0, 7));
            run_text_op(app, TextOp::B64Decode);
        }
        result = StepResult::wait();
        return;
    }
    const std::optional<DecodedResult>& shown = view.result();
    if (test.phase == 0) {
        if (!shown) {
            result = test.after(5) ? StepResult::fail("no JWT window") : StepResult::wait();
            return;
        }
        // The algorithm is in the header and the name in the payload, so finding both shows that
        // the whole token was decoded though the caret stood in one part.
        if (!shows_member(shown->text, "alg", kCodecTokenAlgorithm) || !shows_member(shown->text, "name", kCodecTokenName)) {
            result = StepResult::fail(shown->text);
            return;
        }
        // Closing comes before the second decoding, otherwise the next call could read the token's
        // result as that of the bytes.
        view.close();
        if (Document* doc = app.active_document()) {
            caret_on(*doc, fixture, "AAEC");
            run_text_op(app, TextOp::B64Decode);
        }
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    if (!shown) {
        result = test.after(5) ? StepResult::fail("no window for the bytes") : StepResult::wait();
        return;
    }
    // The length 3 is given because the string begins with a zero byte and would otherwise be
    // empty. The 18 characters are eight digits of offset, two spaces and three bytes in hex.
    const bool right = shown->hex && shown->bytes == std::string("\x00\x01\x02", 3) && shown->text.size() >= 18 &&
                       shown->text.starts_with("00000000  00 01 02");
    const Document* doc = app.active_document();
    const bool unchanged = doc && document_text(*doc) == fixture;
    result = step_outcome(right && unchanged, fmt::format("result ok {}, document unchanged {}", truth(right), truth(unchanged)));
}

// ---- Case 7 ----------------------------------------------------------------------------------

void keyboard_block_body(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "cols.txt");
        result = StepResult::wait();
        return;
    }
    Document* doc = active_ready(app);
    if (test.phase == 0) {
        if (doc) {
            // Offset 1 is behind the first a. Two steps down take in three rows and one to the
            // right makes the block one cell wide, so X replaces the second letter of the first
            // three rows and dddd stays as it is.
            doc->move_caret(1, false);
            const Modifiers alt_shift{true, false, true, false, false};
            test.press_key(Key::Down, alt_shift);
            test.press_key(Key::Down, alt_shift);
            test.press_key(Key::Right, alt_shift);
            test.type_text("X");
            // The phase changes in the same call as the keys, so they are sent once; a repeat
            // would type a second X.
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    const std::string text = doc ? document_text(*doc) : std::string();
    if (text == "aXaa\nbXbb\ncXcc\ndddd\n") {
        result = StepResult::pass();
        return;
    }
    result = test.after(3) ? StepResult::fail(fmt::format("{}, block {}", quote_text(text),
                                                          doc ? selection_debug(*doc) : std::string("None")))
                           : StepResult::wait();
}

// ---- Case 8 ----------------------------------------------------------------------------------

void column_editor_body(StepResult& result, App& app, SelfTest& test) {
    const fs::path file = test.fixture_dir / "cols.txt";
    Document* doc = app.active_document();
    const auto waiting = [&](std::string message) {
        result = test.after(8) ? StepResult::fail(std::move(message)) : StepResult::wait();
    };
    switch (test.phase) {
    case 0: {
        // Counting from 1 in steps of 1 with two digits gives 01, 02 and 03 for the three rows,
        // placed right behind each X.
        ColumnEditorFields numbers;
        numbers.first = "1";
        numbers.step = "1";
        numbers.digits = "2";
        numbers.numbers = true;
        numbers.hexadecimal = false;
        // Without a block the editor would fill the caret's row: that is not the block case 7 left.
        if (!doc || !doc->block || !apply_column_editor(app, numbers, false)) {
            result = StepResult::fail("no block to fill");
            return;
        }
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    case 1: {
        const std::string text = doc && doc->ready() ? document_text(*doc) : std::string();
        // A match also proves that doc is not null, since a missing document reads as empty text;
        // the lines below rely on that.
        if (text != "aX01aa\nbX02bb\ncX03cc\ndddd\n") return waiting(fmt::format("numbered {}", quote_text(text)));
        doc->block.reset();
        // The first row, "aX01aa" and its line feed, is now 7 bytes long, so offset 7 is the start
        // of the second row. The block has to go first, so that the column starts from the caret.
        doc->move_caret(std::max(doc->text_start(), doc->clamp_offset(7)), false);
        ColumnEditorFields mark;
        mark.numbers = false;
        mark.text = ">";
        apply_column_editor(app, mark, true);
        test.phase = 2;
        result = StepResult::wait();
        return;
    }
    case 2:
        if (!pending_confirm(app)) return waiting("no question before rewriting");
        accept_pending_confirm(app);
        test.phase = 3;
        result = StepResult::wait();
        return;
    default: {
        // The file itself is read, not the tab. It must have the X and the numbers, which until
        // now were only in the document, and a ">" on every row but the first.
        const std::string bytes = read_whole_file(file).value_or(std::string());
        if (bytes == "aX01aa\n>bX02bb\n>cX03cc\n>dddd\n" && doc && !doc->disk_op_running() && doc->ready()) {
            result = StepResult::pass();
            return;
        }
        return waiting(fmt::format("disk {}", quote_text(bytes)));
    }
    }
}

// ---- Case 9 ----------------------------------------------------------------------------------

void count_duplicates_body(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "dups.txt");
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (active_ready(app)) {
            run_text_op(app, TextOp::CountDuplicates);
            test.phase = 1;
        }
        result = StepResult::wait();
        return;
    }
    // The counts open in a tab of their own, so it is looked up by its title; dups.txt itself is
    // not examined.
    Document* counts = tab_named(app, "Line counts of dups.txt");
    if (!counts) {
        result = test.after(8) ? StepResult::fail("no counts table") : StepResult::wait();
        return;
    }
    if (const auto index = app.tab_index_of(counts->id())) app.active_tab = *index;
    if (!counts->ready()) {
        result = StepResult::wait();
        return;
    }
    const std::string text = document_text(*counts);
    // Of the six lines apple occurs three times, pear twice and fig once, which fixes the order.
    // The tab must also be shown as a table and not as plain text.
    result = step_outcome(text == "count,line\n3,apple\n2,pear\n1,fig\n" && counts->table_view, text);
}

// ---- Case 10 ---------------------------------------------------------------------------------

void unique_on_disk_body(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "sort-big.txt");
        result = StepResult::wait();
        return;
    }
    result = StepResult::wait();
    switch (test.phase) {
    case 0:
        if (active_ready(app)) {
            run_text_op(app, TextOp::Unique);
            test.phase = 1;
        }
        return;
    case 1:
        if (pending_confirm(app)) {
            accept_pending_confirm(app);
            test.phase = 2;
        }
        return;
    default: {
        Document* doc = app.active_document();
        // The length falls from 69,000,000 to 60,000 bytes, so it cannot match before the
        // operation has taken effect.
        if (!doc || doc->disk_op_running() || !doc->ready() || doc->tree.len() != kSortedUniqueBytes) return;
        const std::string bytes = read_whole_file(test.fixture_dir / "sort-big.txt").value_or(std::string());
        app.close_tab(doc->id(), true);
        // The bytes are compared with the ascending list, since the right size alone would also
        // fit lines that are unsorted or still contain repeats.
        result = step_outcome(bytes == sorted_unique_lines(), fmt::format("{} bytes on disk", bytes.size()));
        return;
    }
    }
}

}  // namespace

std::vector<Step> sample_log_case() {
    return {Step{"first start: the sample log (2 MB here) is written and opened", sample_log_body}};
}

// The order matters: the decoded view works in the tab of the Base64 case, and the column editor
// in the tab and block of the keyboard case, so neither step can run alone or be moved.
std::vector<Step> crash_journal_text_cases() {
    return {
        Step{"a journal a crashed Quorvel left is offered and puts the edits back", crashed_journal_body},
        Step{"filter DEBUG, delete these lines in place (one undo), then keep only them", filter_delete_keep_body},
        Step{"UPPERCASE on 72 MB: asks, then rewrites the file on disk", uppercase_on_disk_body},
        Step{"Base64 decode the word at the caret, then encode the result back", base64_round_trip_body},
        Step{"a JWT and bytes that are not text are shown, not put in the document", decoded_view_body},
        Step{"Shift+Alt+arrows make a block from the keyboard; typing fills every row", keyboard_block_body},
        Step{"Column editor: numbers on the block's rows, then a column down to the end on disk", column_editor_body},
        Step{"Count duplicate lines opens a table, most frequent first", count_duplicates_body},
        Step{"Remove duplicate lines on 69 MB: sorted on disk through temporary runs", unique_on_disk_body},
    };
}

// The small files are handed over for writing on every call, since a case may have changed them on
// disk, as the column editor does with cols.txt. The two big ones are kept when they still match.
// The first error ends the work and is returned.
std::optional<std::string> write_text_op_fixtures(const fs::path& dir) {
    // The cases spell out their expected texts from these bytes, so a change here needs the same
    // change there.
    const std::pair<std::string_view, std::string> small[] = {
        {"journal.txt", "first line\nsecond line\n"},
        {"drop.log", "10:00 INFO a\n10:01 DEBUG b\n10:02 DEBUG c\n10:03 INFO d\n10:04 WARN e\n10:05 DEBUG f\n"},
        {"codec.txt", codec_fixture_text()},
        {"cols.txt", "aaaa\nbbbb\ncccc\ndddd\n"},
        {"dups.txt", "apple\npear\napple\nfig\napple\npear\n"},
    };
    for (const auto& [name, bytes] : small) {
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }
    if (auto error = write_big_case(dir)) return error;
    return write_sort_big(dir);
}

}  // namespace quorvel
