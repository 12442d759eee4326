// The texts the window put on the clipboard, newest first: at most 30, none twice, none empty or
// over 1 MiB. "Paste from history" offers them again; while "Keep across restarts" is on they are
// written into the state file. Also the frame's record of what was copied during it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

inline constexpr std::size_t kClipboardHistoryEntries = 30;
inline constexpr std::size_t kClipboardHistoryLargest = 1'048'576;
// The most characters of its first line an entry's label shows.
inline constexpr std::size_t kClipboardLabelChars = 80;

struct ClipboardHistory {
    std::deque<std::string> entries;  // newest first
    bool keep = false;                // written into the state file

    // Puts the text in front (an equal older entry goes); an empty text, one over 1 MiB or one
    // equal to the newest entry changes nothing.
    void record(std::string_view text);
    // The entries from the state file, in their saved order, under the same rules.
    void restore(const std::vector<std::string>& saved);
};

// One line for the list: the first line that is not blank, trimmed and cut to 80 characters
// ("…" when cut), followed by "  ({n} lines)" when the text has line feeds.
std::string label_with_line_count(std::string_view text);

// The clipboard copies made on this (the interface) thread since the last take, in order: the
// toolkit's clipboard setter notes each one, the end of the frame takes them into the history.
void note_copied_text(std::string_view text);
std::vector<std::string> take_copied_texts();

}  // namespace quorvel
