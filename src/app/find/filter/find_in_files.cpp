#include "app/find/filter/find_in_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <system_error>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/result_row.h"
#include "app/find/search/search_bar.h"
#include "app/ui/error.h"
#include "file/io_message.h"
#include "file/paths.h"
#include "file/path_compare.h"
#include "find_files.h"
#include "headless.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "lines.h"
#include "search/parallel.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kDot = "\xC2\xB7";
constexpr auto kPublishInterval = std::chrono::milliseconds(100);

std::string shown_piece(const Encoding& encoding, std::string_view bytes) {
    if (bytes.empty()) return {};
    const std::string decoded = encoding.decode_to_string(bytes);
    std::string out;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(decoded[i]);
        if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            out += kDot;
        } else if (c == 0xC2 && i + 1 < decoded.size() && static_cast<unsigned char>(decoded[i + 1]) <= 0x9F) {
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

struct MatcherCache {
    std::vector<std::pair<Encoding, std::shared_ptr<const Matcher>>> entries;
    std::shared_ptr<const Matcher> get(const SearchQuery& query, const Encoding& enc) {
        for (const auto& [key, m] : entries) {
            if (key.content_start == enc.content_start && key.kind == enc.kind && key.cr_only == enc.cr_only) return m;
        }
        auto made = Matcher::compile(query, enc);
        std::shared_ptr<const Matcher> m = made ? std::make_shared<const Matcher>(std::move(*made)) : nullptr;
        entries.emplace_back(enc, m);
        return m;
    }
};

}  // namespace

FindInFilesHit hit_text(const PieceTree& text, std::uint64_t start, std::uint64_t end) {
    const Encoding& enc = text.encoding();
    const std::uint64_t len = text.len();
    FindInFilesHit hit;
    hit.start = start;
    hit.end = end;
    // However long the line (one line can be the whole of a many-GB file), a hit reads one
    // bounded stretch round its match: `reach` before it, the match up to a result row's read,
    // `reach` after it, and as much again to see whether the line goes on.
    const std::uint64_t reach = enc.utf16() ? 320 : 160;
    const std::uint64_t margin = 4 * enc.unit();  // a character boundary is at most this far back
    const std::uint64_t w0 = std::max(enc.content_start, start > reach + margin ? start - reach - margin : 0);
    const std::uint64_t match_limit = text.char_boundary_at(std::min({std::max(start, end), start + kRowReadLimit, len}));
    const std::uint64_t w1 = std::min(len, match_limit + 2 * reach + margin);
    const std::optional<std::string> read = start < w0 || w1 <= w0 ? std::nullopt : text.read_vec(w0, w1);
    if (!read) return hit;
    const std::string_view bytes = *read;
    const auto piece = [&](std::uint64_t a, std::uint64_t b) {
        return b <= a ? std::string() : shown_piece(enc, bytes.substr(std::size_t(a - w0), std::size_t(b - a)));
    };
    // Where the line starts, if within the stretch; else it starts before it.
    const auto before = enc.rfind_line_break(bytes.substr(0, std::size_t(start - w0)), w0);
    const std::uint64_t line_start = before ? w0 + *before + enc.unit() : w0;
    // Where the line ends (just past its break), if within the stretch; a match longer than a
    // row's read goes on past it.
    const bool match_cut = match_limit < std::max(start, end);
    const auto after = match_cut ? std::nullopt : enc.find_line_break(bytes, w0, match_limit);
    const std::uint64_t line_end = after ? *after : (w1 == len && !match_cut ? len : w1 + 1);
    const std::uint64_t shown_start = text.char_boundary_at(std::max(line_start, start < reach ? 0 : start - reach));
    const std::uint64_t shown_end =
        match_cut ? match_limit : text.char_boundary_at(std::min({end + reach, line_end, w1}));
    if (shown_start > line_start) hit.text += kEllipsis;
    hit.text += piece(shown_start, start);
    hit.text_start = hit.text.size();
    const std::uint64_t match_end = std::min(end, shown_end);
    hit.text += piece(start, match_end);
    hit.text_end = hit.text.size();
    std::string rest = piece(match_end, shown_end);
    trim_shown_end(rest);
    hit.text += rest;
    // The shown part ends before the line does: more follows (a break alone is no more text).
    if (shown_end < line_end) {
        std::string more = piece(shown_end, std::min(line_end, w1));
        trim_shown_end(more);
        if (!more.empty() || line_end > w1) hit.text += kEllipsis;
    }
    return hit;
}

namespace {

// The line breaks in [from, to) of `text`, counted in the search's window where it holds them
// rather than read again.
std::uint64_t breaks_before(const PieceTree& text, std::uint64_t from, std::uint64_t to, std::string_view window,
                            std::uint64_t base) {
    if (to <= from) return 0;
    std::uint64_t breaks = 0;
    const std::uint64_t window_end = base + window.size();
    if (window.empty() || to > window_end || to <= base) {
        (void)text.count_breaks_scan(from, to, breaks, text.encoding());
        return breaks;
    }
    if (from < base) {
        (void)text.count_breaks_scan(from, base, breaks, text.encoding());
        from = base;
    }
    return breaks + count_line_breaks(text.encoding(), window.substr(std::size_t(from - base), std::size_t(to - from)), from);
}

// What the search of one file gave, kept until every file before it is in the results.
struct FileOutcome {
    bool ready = false;
    bool searched = false;  // its text was searched (not unreadable, binary or refused)
    bool binary = false;
    std::optional<std::string> error;
    std::vector<FindInFilesHit> hits;  // those not yet in the results
    std::uint64_t kept = 0;            // how many of them were found before the file was the head
};

// The files of one run, searched by several threads at once while the results grow exactly as
// one thread searching them in order would make them: a file's hits, errors and counts go in
// only after every file before it (the head of the run). The thread on the head file publishes
// its hits as it finds them; the others keep theirs, and wait when what they keep would pass
// the hit cap (or they are too far ahead of the head), so that the memory of a run stays that
// of its cap.
class OrderedFileSearch {
public:
    OrderedFileSearch(const FindInFilesRequest& request, const std::vector<fs::path>& files,
                      SharedFindInFilesResults& shared, const CancelFlag& cancel, const ProgressPair& progress,
                      const RepaintNotifier& repaint, std::size_t threads)
        : request_(request), files_(files), shared_(shared), cancel_(cancel), progress_(progress), repaint_(repaint),
          lookahead_(std::max<std::size_t>(threads, 1) * 16), outcomes_(lookahead_) {
        for (const OpenFileSnapshot& open : request.open_files)
            open_keys_.emplace_back(normalize_path_for_compare(open.path), &open.text);
    }

    // Claims and searches files until none is left or the run stops; any number of threads.
    void work() {
        MatcherCache matchers;
        try {
            while (const std::optional<std::size_t> i = claim()) complete(*i, search(*i, matchers));
        } catch (...) {
            // A file that can never be completed would hold every later one back: the run ends
            // with what it has, and says that it failed rather than that it is done.
            failed_.store(true);
            stop();
        }
    }

    // A search thread failed in a way no file's error tells.
    bool failed() const { return failed_.load(); }

private:
    void stop() {
        {
            std::lock_guard lock(shared_.mutex);
            stopping_.store(true);
        }
        turn_.notify_all();
    }

    bool stopping() const { return stopping_.load() || cancel_.is_set(); }

    std::optional<std::size_t> claim() {
        std::unique_lock lock(shared_.mutex);
        for (;;) {
            if (stopping() || next_ >= files_.size()) return std::nullopt;
            if (next_ < head_.load() + lookahead_) return next_++;
            turn_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    // The head publishes at once; another file waits for its turn while the hits kept ahead of
    // the head could already fill the cap. False when the run stops.
    bool wait_for_room(std::size_t i) {
        const auto room = [&] { return head_.load() == i || committed_.load() + kept_.load() < request_.hit_cap; };
        if (room()) return true;
        std::unique_lock lock(shared_.mutex);
        for (;;) {
            if (stopping()) return false;
            if (room()) return true;
            turn_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    std::optional<PieceTree> open_text(const fs::path& path) const {
        if (open_keys_.empty()) return std::nullopt;
        const std::string key = normalize_path_for_compare(path);
        for (const auto& [open_key, text] : open_keys_) {
            if (open_key == key) return *text;
        }
        return std::nullopt;
    }

    FileOutcome search(std::size_t i, MatcherCache& matchers) {
        const fs::path& path = files_[i];
        FileOutcome out;
        std::optional<PieceTree> text = open_text(path);
        if (!text) {
            auto opened = open_file_for_search(path);
            if (!opened) {
                out.error = io_error_message(opened.error(), path);
                return out;
            }
            if (opened->binary) {
                out.binary = true;
                return out;
            }
            text = std::move(opened->text);
        }
        const std::shared_ptr<const Matcher> matcher = matchers.get(request_.query, text->encoding());
        if (!matcher) {
            out.error = translate_format("\xE2\x80\x9C{p}\xE2\x80\x9D: the pattern cannot be used for {enc}",
                                         {{"p", display_path(path)}, {"enc", encoding_name(text->encoding().kind)}});
            return out;
        }
        out.searched = true;
        std::uint64_t line = 1;
        std::uint64_t counted = 0;
        std::uint64_t found = 0;
        auto last_publish = std::chrono::steady_clock::now();
        const PieceTree& t = *text;
        const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
            // The file alone has filled the cap, or earlier files have.
            if (found >= request_.hit_cap || stopping()) return false;
            if (head_.load() != i && !wait_for_room(i)) return false;
            line += breaks_before(t, counted, std::min(s, t.len()), window, base);
            counted = std::max(counted, std::min(s, t.len()));
            FindInFilesHit hit = hit_text(t, s, e);
            hit.line = line;
            ++found;
            out.hits.push_back(std::move(hit));
            if (head_.load() != i) {
                kept_.fetch_add(1);
                ++out.kept;
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - last_publish < kPublishInterval) return true;
            last_publish = now;
            bool room = true;
            {
                std::lock_guard lock(shared_.mutex);
                room = publish_head(i, out);
            }
            notify(repaint_);
            return room;
        };
        std::string engine_error;
        SearchStatus status = SearchStatus::Done;
        try {
            status = search_local(t, *matcher, t.encoding().content_start, t.len(), cancel_, nullptr, sink, {},
                                  &engine_error);
        } catch (const std::bad_alloc&) {
            // The hits found so far stay; the file says why the rest of it is not searched.
            out.error = io_error_message(IoError::from_errno(ENOMEM), path);
            return out;
        }
        if (status == SearchStatus::ReadFailed) {
            out.error = display_path(path) + ": " + std::string(kSearchReadError);
        } else if (status == SearchStatus::PatternFailed || status == SearchStatus::WorkerFailed) {
            out.error = display_path(path) + ": " + (engine_error.empty() ? std::string(kSearchReadError) : engine_error);
        }
        return out;
    }

    // Moves the hits of the head file `i` into the results, as many as the cap leaves room for;
    // whether there is room for more. With the mutex held.
    bool publish_head(std::size_t i, FileOutcome& outcome) {
        FindInFilesResults& r = shared_.results;
        kept_.fetch_sub(outcome.kept);
        outcome.kept = 0;
        const std::uint64_t room = request_.hit_cap - std::min(committed_.load(), request_.hit_cap);
        const std::size_t take = std::size_t(std::min<std::uint64_t>(room, outcome.hits.size()));
        if (take > 0) {
            if (!head_file_) {
                head_file_ = r.files.size();
                r.files.push_back(files_[i]);
            }
            for (std::size_t k = 0; k < take; ++k) {
                outcome.hits[k].file = *head_file_;
                r.hits.push_back(std::move(outcome.hits[k]));
            }
            committed_.fetch_add(take);
        }
        outcome.hits.clear();
        return committed_.load() < request_.hit_cap;
    }

    void complete(std::size_t i, FileOutcome&& outcome) {
        bool shown = false;
        {
            std::lock_guard lock(shared_.mutex);
            const std::uint64_t hits_before = committed_.load();
            outcome.ready = true;
            outcomes_[i % lookahead_] = std::move(outcome);
            std::size_t head = head_.load();
            FindInFilesResults& r = shared_.results;
            while (head < files_.size() && outcomes_[head % lookahead_].ready && !stopping_.load()) {
                FileOutcome& done = outcomes_[head % lookahead_];
                if (done.error) r.errors.push_back(std::move(*done.error));
                if (done.binary) ++r.binary_skipped;
                (void)publish_head(head, done);
                const bool searched = done.searched;
                r.files_done = head + 1;
                progress_.done.store(head + 1);
                done = FileOutcome{};
                head_file_.reset();
                ++head;
                head_.store(head);
                // The cap ends the run after the file that reached it, as it would in order.
                if (searched && committed_.load() >= request_.hit_cap) {
                    r.stopped = true;
                    stopping_.store(true);
                }
            }
            // New hits are shown at most every publish interval.
            const auto now = std::chrono::steady_clock::now();
            if (committed_.load() > hits_before && now - last_shown_ >= kPublishInterval) {
                last_shown_ = now;
                shown = true;
            }
        }
        turn_.notify_all();
        if (shown) notify(repaint_);
    }

    const FindInFilesRequest& request_;
    const std::vector<fs::path>& files_;
    SharedFindInFilesResults& shared_;
    const CancelFlag& cancel_;
    const ProgressPair& progress_;
    const RepaintNotifier& repaint_;
    const std::size_t lookahead_;
    std::vector<std::pair<std::string, const PieceTree*>> open_keys_;
    // Behind shared_.mutex:
    std::condition_variable turn_;
    std::vector<FileOutcome> outcomes_;  // file i in slot i % lookahead_: claims stay within a lookahead of the head
    std::size_t next_ = 0;            // the next file to claim
    std::optional<std::uint64_t> head_file_;  // the head file's index in the results' files
    std::chrono::steady_clock::time_point last_shown_ = std::chrono::steady_clock::now();
    // Read without the mutex as well:
    std::atomic<std::size_t> head_{0};  // the first file not yet in the results
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> committed_{0};  // hits in the results (changed with the mutex held)
    std::atomic<std::uint64_t> kept_{0};       // hits found in files after the head, not yet in them
};

}  // namespace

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
    // This thread searches too, beside the search threads.
    const std::size_t threads = std::min<std::size_t>(search_thread_count(), files.size() > 0 ? files.size() - 1 : 0);
    OrderedFileSearch search(request, files, shared, cancel, progress, repaint, threads + 1);
    if (threads == 0 ||
        !spawn_search_workers(threads, [&](std::size_t) { search.work(); },
                              [&] {
                                  search.work();
                                  return SearchStatus::Done;
                              },
                              [] {})) {
        search.work();
    }
    if (search.failed()) {
        std::lock_guard lock(shared.mutex);
        shared.results.errors.push_back(io_error_message(IoError::from_errno(ENOMEM), request.folder));
    }
    finish(true);
}

bool start_find_in_files(App& app, const FindInFilesInputs& inputs, std::optional<FindInFilesRun>& run) {
    if (inputs.query.pattern.empty()) return false;
    if (auto m = Matcher::compile(inputs.query, Encoding{}); !m) {
        show_error(app, m.error());
        return false;
    }
    const std::string folder = std::string(utf8::trim_white_space(inputs.folder));
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        show_error(app, translate_format("\xE2\x80\x9C{dir}\xE2\x80\x9D is not a folder.", {{"dir", inputs.folder}}));
        return false;
    }
    if (run) run->cancel.set();
    remember_search(app, inputs.query);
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
    const std::uint64_t len = doc.text_length();
    doc.select_range(std::min(start, len), std::min(end, len));
    doc.scroll_to_caret = true;
    doc.center_caret = true;
}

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
