/*
 * Gives paths the forms that system calls and messages need, finds the newest rotated sibling of a
 * file, and cuts texts for labels. Messages and name comparisons use a repaired UTF-8 text, while
 * the paths handed back for opening keep their raw bytes. The two cutters step through decoded
 * characters instead of bytes, so a cut does not split a sequence.
 */
#include "file/paths.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/drive_type.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Text of raw path bytes, each malformed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// The name up to its last ".", or the whole name when it has none or the dot leads.
std::string stem_of(const std::string& name) {
    // The last dot of ".." is at position 1, which would otherwise leave "." as its stem.
    if (name == "..") return name;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::chrono::system_clock::time_point mtime_of(const struct stat& st) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                          nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::filesystem::path wide_long_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return absolute;
}

std::string display_path(const std::filesystem::path& path) { return lossy_text(path.native()); }

bool is_remote_drive(const std::filesystem::path& path) { return platform::is_slow_or_remote_drive(path); }

std::optional<std::filesystem::path> find_rotated_successor(const std::filesystem::path& path,
                                                            std::chrono::system_clock::time_point now) {
    const auto folder = path.parent_path();
    const auto file_name = path.filename();
    // A bare file name has no folder to look in (the current folder is not its folder).
    if (folder.empty() || file_name.empty()) return std::nullopt;
    const std::string own_name = lossy_text(file_name.native());
    const std::string stem = stem_of(own_name);
    const auto cutoff = now - std::chrono::seconds(120);

    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<std::filesystem::path> best;
    std::chrono::system_clock::time_point best_time;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A listing that fails midway ends the search, and the best sibling found so far is still
        // returned.
        if (ec) break;
        const std::string name = lossy_text(it->path().filename().native());
        // For "app.log" the stem is "app", so "app.log.1" and "app-2.log" pass while "ap.log" does
        // not; a name shorter than the stem compares unequal.
        if (name == own_name || name.compare(0, stem.size(), stem) != 0) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
        const auto written = mtime_of(st);
        // Only the lower bound is tested: a file exactly 120 seconds old passes, and so does one
        // dated after `now`.
        if (written < cutoff) continue;
        if (!best || written >= best_time) {
            // Built from the entry's raw name and not from `name`, whose replaced bytes might no
            // longer open the file.
            best = folder / it->path().filename();
            best_time = written;
        }
    }
    return best;
}

std::string name_stem(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string truncate_to_40_chars(std::string_view text) {
    std::size_t i = 0;
    std::size_t count = 0;
    std::size_t cut_at = 0;  // byte offset after 39 characters
    while (i < text.size()) {
        utf8::next(text, i);
        ++count;
        if (count == 39) cut_at = i;
        // Only the 41st character proves the text too long. With 40 characters the loop ends and
        // the whole text is returned; with 41 the result is the first 39 and the ellipsis, again
        // 40.
        if (count > 40) {
            std::string out(text.substr(0, cut_at));
            out += "\u2026";
            return out;
        }
    }
    return std::string(text);
}

std::string preview_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < max_chars) {
        const std::size_t start = i;
        const char32_t c = utf8::next(text, i);
        // A control character becomes one space however many bytes it had: U+0085 takes two bytes
        // in UTF-8 and still counts as one character.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += ' ';
        } else {
            // Copies the source bytes instead of encoding the decoded character again, so a
            // malformed sequence stays as it was.
            out.append(text.substr(start, i - start));
        }
        ++count;
    }
    return out;
}

}  // namespace quorvel
