/*
 * Searches the files of a folder on a worker thread and shows each match as a short piece of its
 * line. Starting a run checks the inputs, cancels the earlier run and gives the worker a request
 * with snapshots of the open tabs, so the worker never touches the App. Hits are appended in
 * batches to results shared under a mutex. Opening a result copies its path and offsets out under
 * that mutex, then selects the match, or returns the selection when the tab is not ready.
 */
#include "app/filter/find_in_files.h"

#include <algorithm>
#include <system_error>

#include "app/app.h"
#include "file/io_message.h"
#include "file/paths.h"
#include "file/path_compare.h"
#include "find_files.h"
#include "headless.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "lines.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kDot = "\xC2\xB7";
constexpr auto kPublishInterval = std::chrono::milliseconds(100);

// Reads and decodes the bytes from a to b for display; an empty or reversed range, or a failed
// read, gives an empty string. Control characters are replaced so that the result stays on one
// line: "a\tb\r\n" becomes "a b··".
std::string shown_piece(const PieceTree& text, std::uint64_t a, std::uint64_t b) {
    if (b <= a) return {};
    const std::optional<std::string> bytes = text.read_vec(a, b);
    if (!bytes) return {};
    const std::string decoded = text.encoding().decode_to_string(*bytes);
    std::string out;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(decoded[i]);
        if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            out += kDot;
        } else if (c == 0xC2 && i + 1 < decoded.size() && static_cast<unsigned char>(decoded[i + 1]) <= 0x9F) {
            // U+0080 to U+009F take two bytes in UTF-8, C2 and then 80 to 9F, so one dot stands
            // for both and the second byte is skipped.
            out += kDot;
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Trailing blanks and "·" (a line break shown) go.
void trim_shown_end(std::string& text) {
    while (!text.empty()) {
        if (text.back() == ' ') {
            text.pop_back();
        } else if (text.ends_with(kDot)) {
            text.resize(text.size() - kDot.size());
        } else {
            break;
        }
    }
}

// Holds one compiled matcher for each encoding met during a run. The query is not part of the key,
// so a cache must serve a single query.
struct MatcherCache {
    std::vector<std::pair<Encoding, std::shared_ptr<const Matcher>>> entries;
    std::shared_ptr<const Matcher> get(const SearchQuery& query, const Encoding& enc) {
        for (const auto& [key, m] : entries) {
            if (key.content_start == enc.content_start && key.kind == enc.kind && key.cr_only == enc.cr_only) return m;
        }
        auto made = Matcher::compile(query, enc);
        // A failed compile is stored as null, so later files in the same encoding get the same
        // answer without compiling again.
        std::shared_ptr<const Matcher> m = made ? std::make_shared<const Matcher>(std::move(*made)) : nullptr;
        entries.emplace_back(enc, m);
        return m;
    }
};

}  // namespace

// Builds the text in three pieces, before, match and after, and notes the size between them, so
// text_start and text_end are byte offsets into hit.text and not into the file. Only the piece
// after the match is trimmed, which leaves those offsets valid.
FindInFilesHit hit_text(const PieceTree& text, std::uint64_t start, std::uint64_t end) {
    const Encoding& enc = text.encoding();
    const std::uint64_t len = text.len();
    FindInFilesHit hit;
    hit.start = start;
    hit.end = end;
    const std::uint64_t line_start = std::max(scan_line_start_of(text, start).value_or(start), enc.content_start);
    const std::uint64_t line_end = scan_next_line_start(text, std::max(start, end)).value_or(end);
    const std::uint64_t reach = enc.utf16() ? 320 : 160;
    // The test against reach keeps the unsigned subtraction from wrapping near the start of the
    // file. With a match at 1000 in UTF-8 and a line start at 100, the piece begins at about 840
    // and gets an ellipsis; with a line start at 900 it begins there and gets none.
    const std::uint64_t shown_start = text.char_boundary_at(std::max(line_start, start < reach ? 0 : start - reach));
    const std::uint64_t shown_end = text.char_boundary_at(std::min(std::min(end + reach, line_end), len));
    if (shown_start > line_start) hit.text += kEllipsis;
    hit.text += shown_piece(text, shown_start, start);
    hit.text_start = hit.text.size();
    const std::uint64_t match_end = std::min(end, shown_end);
    hit.text += shown_piece(text, start, match_end);
    hit.text_end = hit.text.size();
    std::string rest = shown_piece(text, match_end, shown_end);
    trim_shown_end(rest);
    hit.text += rest;
    // The shown part ends before the line does: more follows (a break alone is no more text).
    if (shown_end < line_end && !shown_piece(text, shown_end, line_end).empty()) {
        std::string after = shown_piece(text, shown_end, line_end);
        trim_shown_end(after);
        if (!after.empty()) hit.text += kEllipsis;
    }
    return hit;
}

// Runs on the worker. Each way out goes through finish, so done is also set after a failed
// listing, a cancel or a reached cap. The file counters include files that were skipped or could
// not be read.
void find_in_files_job(const FindInFilesRequest& request, SharedFindInFilesResults& shared, const CancelFlag& cancel,
                       const ProgressPair& progress, const RepaintNotifier& repaint) {
    const auto started = std::chrono::steady_clock::now();
    auto finish = [&](bool timed) {
        {
            std::lock_guard lock(shared.mutex);
            shared.results.done = true;
            if (timed) shared.results.elapsed = std::chrono::steady_clock::now() - started;
        }
        notify(repaint);
    };
    auto listed = collect_folder_files(request.folder, request.patterns, request.subfolders, cancel);
    if (!listed) {
        {
            std::lock_guard lock(shared.mutex);
            shared.results.errors.push_back(io_error_message(listed.error(), request.folder));
        }
        finish(false);
        return;
    }
    const std::vector<fs::path>& files = *listed;
    {
        std::lock_guard lock(shared.mutex);
        shared.results.files_total = files.size();
        shared.results.listing_cut = files.size() >= kMaxFolderFiles;
    }
    progress.total.store(files.size());
    MatcherCache matchers;
    std::uint64_t total_hits = 0;
    auto last_publish = std::chrono::steady_clock::now();
    std::uint64_t taken = 0;
    for (const fs::path& path : files) {
        if (cancel.is_set()) break;
        ++taken;
        auto mark_done = [&] {
            std::lock_guard lock(shared.mutex);
            shared.results.files_done = taken;
        };
        std::optional<PieceTree> text;
        const std::string key = normalize_path_for_compare(path);
        for (const OpenFileSnapshot& open : request.open_files) {
            // The snapshot of an open tab wins over the file on disk, so unsaved edits are
            // searched and the offsets fit the text in the tab.
            if (normalize_path_for_compare(open.path) == key) {
                text = open.text;
                break;
            }
        }
        if (!text) {
            auto opened = open_file_for_search(path);
            if (!opened) {
                std::lock_guard lock(shared.mutex);
                shared.results.errors.push_back(io_error_message(opened.error(), path));
                shared.results.files_done = taken;
                progress.done.store(taken);
                continue;
            }
            if (opened->binary) {
                std::lock_guard lock(shared.mutex);
                ++shared.results.binary_skipped;
                shared.results.files_done = taken;
                progress.done.store(taken);
                continue;
            }
            text = std::move(opened->text);
        }
        const std::shared_ptr<const Matcher> matcher = matchers.get(request.query, text->encoding());
        if (!matcher) {
            std::lock_guard lock(shared.mutex);
            shared.results.errors.push_back(translate_format("\xE2\x80\x9C{p}\xE2\x80\x9D: the pattern cannot be used for {enc}",
                                                             {{"p", display_path(path)},
                                                              {"enc", encoding_name(text->encoding().kind)}}));
            shared.results.files_done = taken;
            progress.done.store(taken);
            continue;
        }
        std::vector<FindInFilesHit> pending;
        std::optional<std::uint64_t> file_index;
        std::uint64_t line = 1;
        std::uint64_t counted = 0;
        auto publish = [&] {
            std::lock_guard lock(shared.mutex);
            // A file is listed with its first published hits, so files without hits get no entry,
            // and later batches of the same file reuse its index.
            if (!file_index) {
                file_index = shared.results.files.size();
                shared.results.files.push_back(path);
            }
            for (FindInFilesHit& h : pending) {
                h.file = *file_index;
                shared.results.hits.push_back(std::move(h));
            }
            pending.clear();
        };
        const PieceTree& t = *text;
        const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
            if (total_hits >= request.hit_cap) return false;
            std::uint64_t breaks = 0;
            (void)t.count_breaks_scan(counted, std::min(s, t.len()), breaks, t.encoding());
            line += breaks;
            counted = std::max(counted, std::min(s, t.len()));
            FindInFilesHit hit = hit_text(t, s, e);
            hit.line = line;
            ++total_hits;
            pending.push_back(std::move(hit));
            const auto now = std::chrono::steady_clock::now();
            if (now - last_publish >= kPublishInterval) {
                last_publish = now;
                publish();
                notify(repaint);
            }
            return true;
        };
        (void)search_local(t, *matcher, t.encoding().content_start, t.len(), cancel, nullptr, sink);
        if (!pending.empty()) publish();
        mark_done();
        progress.done.store(taken);
        if (total_hits >= request.hit_cap) {
            std::lock_guard lock(shared.mutex);
            shared.results.stopped = true;
            break;
        }
    }
    finish(true);
}

bool start_find_in_files(App& app, const FindInFilesInputs& inputs, std::optional<FindInFilesRun>& run) {
    if (inputs.query.pattern.empty()) return false;
    // Compiled for a default encoding only to reject a bad pattern at once; the worker compiles
    // again for the encodings it meets. The checks come before run is touched, so a refusal leaves
    // the earlier run going.
    if (auto m = Matcher::compile(inputs.query, Encoding{}); !m) {
        app.error_text = m.error();
        return false;
    }
    const std::string folder = std::string(utf8::trim_white_space(inputs.folder));
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        app.error_text = translate_format("\xE2\x80\x9C{dir}\xE2\x80\x9D is not a folder.", {{"dir", inputs.folder}});
        return false;
    }
    // The flag has to be set before emplace replaces the run, since afterwards nothing here
    // reaches the old worker, which goes on with the handles it captured.
    if (run) run->cancel.set();
    run.emplace();
    run->query = inputs.query;
    run->folder = folder;
    FindInFilesRequest request;
    request.folder = folder;
    request.patterns = split_glob_list(inputs.names);
    request.subfolders = inputs.subfolders;
    request.query = inputs.query;
    for (const auto& tab : app.tabs) {
        if (tab->ready() && tab->path()) request.open_files.push_back({*tab->path(), tab->tree.snapshot()});
    }
    spawn_worker(thread_names::find_in_files, [request = std::move(request), shared = run->results,
                                               cancel = run->cancel, progress = run->progress, repaint = app.repaint] {
        find_in_files_job(request, *shared, cancel, progress, repaint);
    });
    return true;
}

void select_hit(Document& doc, std::uint64_t start, std::uint64_t end) {
    // The text may have become shorter since the search, so both ends are clamped: a hit from 900
    // to 910 in a text of 905 bytes selects 900 to 905.
    const std::uint64_t len = doc.text_length();
    doc.select_range(std::min(start, len), std::min(end, len));
    doc.scroll_to_caret = true;
    doc.center_caret = true;
}

// Returns a selection only when the tab is not ready yet; the caller must keep it and apply it
// once the text is there. An empty result means either that the hit is selected or that there was
// nothing to select it in.
std::optional<HitSelection> open_find_in_files_result(App& app, const FindInFilesRun& run, std::size_t index) {
    fs::path path;
    std::uint64_t start = 0, end = 0;
    {
        std::lock_guard lock(run.results->mutex);
        const FindInFilesResults& r = run.results->results;
        if (index >= r.hits.size()) return std::nullopt;
        path = r.files[r.hits[index].file];
        start = r.hits[index].start;
        end = r.hits[index].end;
    }
    app.open_path(path);
    Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    if (!doc->ready()) return HitSelection{doc->id(), start, end};
    select_hit(*doc, start, end);
    return std::nullopt;
}

}  // namespace quorvel
