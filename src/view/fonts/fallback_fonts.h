// Fallback fonts loaded while the program runs: whoever draws text hands it over with a test
// for the characters its fonts lack; those characters are queued once per process, and one
// worker looks for a system font file that has each (fontconfig's answer, the table of
// well-known files, then a scan of the font folders), loads the first it finds into the
// fallback font list, sets `fonts_changed` and asks for a repaint. The drawing thread never
// reads a font file for this, and the worker never touches the font set being drawn with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "view/fonts/font_set.h"
#include "file.h"
#include "jobs.h"

namespace quorvel {

// Files a font worker examined in one run: the mapped bytes, or none when unusable.
using FontMapCache = std::unordered_map<std::string, std::optional<ByteView>>;

// Whether face 0 of the file at `path` maps `c`; the file is mapped once per cache.
bool font_file_has_char(char32_t c, FontMapCache& cache, const std::filesystem::path& path);

// Appends the font files of `folder` (.ttf, .otf, .ttc in any case) that are not styled
// variants, entering subfolders that are not links while depth is above 0.
void scan_fallback_fonts(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& list);

// Kana (hiragana, katakana and their extensions, half-width katakana).
bool is_kana(char32_t c);

// The font files tried for a character before the folder scan, in order: the Japanese table
// first when `kana`, then the candidate table, each name resolved by system_font_path.
std::vector<std::filesystem::path> table_candidates(bool kana, const FontDirSettings& dirs);

inline constexpr std::uint64_t kFolderScanLimit = 200;

struct FallbackLoaderOptions {
    FontDirSettings dirs;
    // Ask fontconfig which installed font has a character before trying the tables.
    bool fontconfig_query = true;
    RepaintNotifier repaint;
    // Starts the worker; empty: a named worker thread. Tests run it in place.
    std::function<void(std::function<void()>)> start_worker;
};

// Whether the character needs a font the current ones lack: never for characters up to U+009F,
// white space, characters of display width 0 and the private-use and special ranges (U+E000 to
// U+F8FF, U+FFF0 to U+FFFF but U+FFFD, U+F0000 on), which no fallback font would draw better; otherwise
// exactly when `font_has` says no current font has it.
bool lacks_glyph(char32_t c, const std::function<bool(char32_t)>& font_has);

class FallbackFontLoader : public std::enable_shared_from_this<FallbackFontLoader> {
public:
    FallbackFontLoader(FallbackFontList& list, FallbackLoaderOptions options);

    // Queues the characters of `text` that `font_has` says the caller's fonts lack and that
    // were never queued before, and starts the worker when none runs. Pure ASCII returns at
    // once. Never reads a file.
    void request(std::string_view text, const std::function<bool(char32_t)>& font_has);

    // The worker's body: batches until the queue is empty.
    void run_worker();

    const FontDirSettings& dirs() const { return options_.dirs; }
    std::uint64_t no_font_count() const;
    bool worker_running() const;
    std::size_t requested_count() const;
    // How many times the folder scan ran (test aid).
    std::uint64_t folder_scans() const;

private:
    bool handle_char(char32_t c, bool kana, bool scan, FontMapCache& cache, std::optional<std::vector<std::filesystem::path>>& system);

    FallbackFontList& list_;
    FallbackLoaderOptions options_;
    mutable std::mutex mutex_;  // the request lock
    std::vector<char32_t> pending_;
    std::unordered_set<char32_t> requested_;
    bool worker_running_ = false;
    std::uint64_t no_font_count_ = 0;
    std::uint64_t folder_scans_ = 0;
};

}  // namespace quorvel
