/*
 * Finds fonts for characters the current fonts lack, with the slow part kept off the calling
 * thread. request decodes the text and puts characters not seen before into pending_; run_worker
 * swaps that queue out a batch at a time, and handle_char goes through candidate files for one
 * character until one maps it. mutex_ guards the queue, the set of seen characters, the running
 * flag and the counters, and is not held while font files are read. The cache of mapped files and
 * the folder listing belong to one worker run, so a later run maps and scans afresh.
 */
#include "view/fonts/fallback_fonts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "encoding.h"
#include "view/fonts/font_lookup.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The order here is the order of trial, so an earlier file wins when several have the character.
// Bare names go through system_font_path; those starting with a slash are used as they are. The
// count must be kept in step with the list: too low does not compile, too high leaves empty names
// at the end.
constexpr std::array<std::string_view, 29> kCandidateTable = {
    "segoeui.ttf",
    "Nirmala.ttc",
    "LeelawUI.ttf",
    "seguisym.ttf",
    "msyh.ttc",
    "simsun.ttc",
    "malgun.ttf",
    "YuGothR.ttc",
    "msgothic.ttc",
    "ebrima.ttf",
    "gadugi.ttf",
    "himalaya.ttf",
    "monbaiti.ttf",
    "mmrtext.ttf",
    "mvboli.ttf",
    "seguihis.ttf",
    "msyi.ttf",
    "taile.ttf",
    "ntailu.ttf",
    "phagspa.ttf",
    "javatext.ttf",
    "arial.ttf",
    "sylfaen.ttf",
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/System/Library/Fonts/PingFang.ttc",
    "/System/Library/Fonts/AppleSDGothicNeo.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
};

// Tried before the general table when a batch has kana, so that Han characters queued along with
// the kana can also come from a Japanese font instead of from msyh.ttc, which stands earlier in
// the general table.
constexpr std::array<std::string_view, 3> kJapaneseTable = {
    "YuGothR.ttc",
    "msgothic.ttc",
    "/System/Library/Fonts/\xE3\x83\x92\xE3\x83\xA9\xE3\x82\xAE\xE3\x83\x8E\xE8\xA7\x92\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83"
    "\xE3\x82\xAF W3.ttc",
};

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// Whether every byte is below 0x80, looking at 64 (or, for short texts, 8) bytes at a time.
bool all_ascii(std::string_view text) {
    // The top bit of each of the eight bytes in a word: a byte has it set exactly when it is 0x80
    // or above.
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    const std::size_t step = text.size() >= 64 ? 64 : 8;
    std::size_t i = 0;
    // Whole steps only; the loop below takes the rest byte by byte. A text of 70 bytes is one step
    // of 64 and 6 single bytes, one of 20 bytes is two steps of 8 and 4 single bytes.
    for (; i + step <= text.size(); i += step) {
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < step; k += 8) {
            std::uint64_t word = 0;
            // memcpy because the text may start at any address, where reading through a 64-bit
            // pointer would be undefined.
            std::memcpy(&word, text.data() + i + k, 8);
            bits |= word;
        }
        if (bits & high) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool font_file_has_char(char32_t c, FontMapCache& cache, const fs::path& path) {
    auto it = cache.find(path.string());
    if (it == cache.end()) {
        std::optional<ByteView> mapped;
        SourceTuning tuning;
        tuning.force_chunked = false;
        tuning.force_pread = false;
        tuning.remote_drive = false;
        if (auto source = open_source(path, false, tuning); source && (*source)->is_mapped()) {
            // Only a mapped source is used. When opening, mapping or reading fails, `mapped` stays
            // empty and is cached like that, so an unusable file is not opened again for the next
            // character of this run.
            if (MaybeView view = (*source)->read_range(0, (*source)->size(), true)) mapped = std::move(*view);
        }
        it = cache.emplace(path.string(), std::move(mapped)).first;
    }
    if (!it->second) return false;
    return font_bytes_have_char(it->second->as_slice(), c);
}

void scan_fallback_fonts(const fs::path& folder, int depth, std::vector<fs::path>& list) {
    visit_font_files(folder, depth, [&](const fs::path& path) {
        const std::string name = ascii_lower(path.filename().string());
        // The name is lowered before the test, and the part from the last dot on is cut off;
        // without a dot rfind gives npos and the whole name is kept.
        if (!is_styled_font_stem(name.substr(0, name.rfind('.')))) list.push_back(path);
    });
}

bool is_kana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

std::vector<fs::path> table_candidates(bool kana, const FontDirSettings& dirs) {
    std::vector<fs::path> out;
    auto add = [&](std::string_view name) {
        // A name that does not resolve is left out, but a resolved path need not exist:
        // font_file_has_char answers false for a file it cannot open.
        if (auto p = system_font_path(name, dirs)) out.push_back(*p);
    };
    if (kana) {
        for (std::string_view name : kJapaneseTable) add(name);
    }
    for (std::string_view name : kCandidateTable) add(name);
    return out;
}

namespace {

bool is_white_space(char32_t c) {
    return c == 0x1680 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F;
}

}  // namespace

bool lacks_glyph(char32_t c, const std::function<bool(char32_t)>& font_has) {
    if (c <= 0x9F || is_white_space(c)) return false;
    // U+FFFD stays: the view draws it for invalid bytes, which must not show as blanks.
    if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFFF0 && c <= 0xFFFF && c != 0xFFFD) || c >= 0xF0000) return false;
    // Asked before font_has, so a combining mark or other zero-width character does not start a
    // font search by itself.
    if (char_display_width(c, 0, false) == 0) return false;
    return !font_has(c);
}

FallbackFontLoader::FallbackFontLoader(FallbackFontList& list, FallbackLoaderOptions options)
    : list_(list), options_(std::move(options)) {}

void FallbackFontLoader::request(std::string_view text, const std::function<bool(char32_t)>& font_has) {
    if (all_ascii(text)) return;
    std::vector<char32_t> missing;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        // utf8::next moves `i` on, so the loop has no step of its own. font_has runs here without
        // mutex_ held.
        if (c < 0x80 || font_has(c)) continue;
        missing.push_back(c);
    }
    if (missing.empty()) return;
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        for (char32_t c : missing) {
            // requested_ never shrinks, so a character is looked for once in the life of this
            // loader, even when no font was found. The insert also drops repeats within `missing`.
            if (requested_.insert(c).second) pending_.push_back(c);
        }
        // A running worker looks at pending_ again under this same lock before it stops, so it
        // will take the new characters and no second worker is needed.
        if (!pending_.empty() && !worker_running_) {
            worker_running_ = true;
            start = true;
        }
    }
    if (!start) return;
    // The worker holds a shared_ptr to the loader, which keeps it alive until the run ends. The
    // loader must therefore itself be owned by a shared_ptr, or shared_from_this throws. The start
    // comes after the lock is released because start_worker may run the body in place, and
    // run_worker locks mutex_ itself.
    std::function<void()> body = [self = shared_from_this()] { self->run_worker(); };
    if (options_.start_worker) options_.start_worker(std::move(body));
    else spawn_worker("", std::move(body));  // an engine helper: unnamed
}

bool FallbackFontLoader::handle_char(char32_t c, bool kana, bool scan, FontMapCache& cache,
                                     std::optional<std::vector<fs::path>>& system) {
    // A font added for an earlier character of the batch may have this one too; then nothing is
    // read and no new font is reported.
    if (list_.any_has_char(c)) return false;
    std::vector<fs::path> candidates;
    if (options_.fontconfig_query) {
        if (auto file = FontLookup().font_for_code_point(std::uint32_t(c))) candidates.push_back(file->path);
    }
    for (fs::path& p : table_candidates(kana, options_.dirs)) candidates.push_back(std::move(p));
    // The folders are walked at most once per worker run, when the first character that gets this
    // far needs them; `system` then serves the rest of the run.
    if (scan && !system) {
        system.emplace();
        for (const FontDir& d : font_dirs(options_.dirs)) scan_fallback_fonts(d.folder, d.depth, *system);
        // Files with "noto" anywhere in their path come first, then plain path order, which makes
        // the choice repeatable: /z/NotoSans.ttf goes before /a/x.ttf.
        std::stable_sort(system->begin(), system->end(), [](const fs::path& a, const fs::path& b) {
            const bool noto_a = ascii_lower(a.string()).find("noto") != std::string::npos;
            const bool noto_b = ascii_lower(b.string()).find("noto") != std::string::npos;
            if (noto_a != noto_b) return noto_a;
            return a < b;
        });
        std::lock_guard lock(mutex_);
        ++folder_scans_;
    }
    if (scan) candidates.insert(candidates.end(), system->begin(), system->end());
    for (const fs::path& p : candidates) {
        // The mapped bytes are tested first, so only the file that has the character is read into
        // memory in full.
        if (font_file_has_char(c, cache, p)) return add_fallback_font(list_, p, c, false);
    }
    std::lock_guard lock(mutex_);
    ++no_font_count_;
    return false;
}

void FallbackFontLoader::run_worker() {
    FontMapCache cache;
    std::optional<std::vector<fs::path>> system;
    for (;;) {
        std::vector<char32_t> batch;
        std::uint64_t count = 0;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                // Cleared under the lock that saw the queue empty. If the lock were released in
                // between, request could queue a character, still see a running worker, and leave
                // that character waiting with nobody to take it.
                worker_running_ = false;
                return;
            }
            batch.swap(pending_);
            count = no_font_count_;
        }
        // One kana character puts the Japanese table first for the whole batch.
        const bool kana = std::any_of(batch.begin(), batch.end(), is_kana);
        // The count is from the start of the batch. With 200 failures so far this batch still
        // scans the folders, however many more fail in it; at 201 the next batch uses only
        // fontconfig and the tables.
        const bool scan = count <= kFolderScanLimit;
        bool added = false;
        // handle_char stands on the left of || so that it runs for every character; the other way
        // round, the first success would skip the rest.
        for (char32_t c : batch) added = handle_char(c, kana, scan, cache, system) || added;
        if (added) {
            // Set after the fonts are in the list and before the repaint is asked for, so the
            // frame that follows can find both. One repaint serves the whole batch.
            fonts_changed().store(true, std::memory_order_release);
            notify(options_.repaint);
        }
    }
}

std::uint64_t FallbackFontLoader::no_font_count() const {
    std::lock_guard lock(mutex_);
    return no_font_count_;
}

bool FallbackFontLoader::worker_running() const {
    std::lock_guard lock(mutex_);
    return worker_running_;
}

std::size_t FallbackFontLoader::requested_count() const {
    std::lock_guard lock(mutex_);
    return requested_.size();
}

std::uint64_t FallbackFontLoader::folder_scans() const {
    std::lock_guard lock(mutex_);
    return folder_scans_;
}

}  // namespace quorvel
