/*
 * Gathers the texts copied on a thread, keeps the history's list within its limits and builds the
 * one-line label of a text. note_copied_text and take_copied_texts share a per-thread list that
 * knows nothing of ClipboardHistory: the caller passes what it takes on to record. record adds at
 * the front and restore at the back, so both leave the newest text first.
 */
#include "app/ops/clipboard/clipboard_history.h"

#include <algorithm>

#include "i18n.h"
#include "utf8.h"

namespace quorvel {

namespace {

thread_local std::vector<std::string> copied_this_frame;

// Unicode White_Space at either end of a line.
std::size_t white_space_length(std::string_view s, std::size_t at) {
    // UTF-8 forms of the white space outside ASCII, two or three bytes each; the ASCII ones are
    // tested by range below.
    static constexpr std::string_view kWide[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    const char c = s[at];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (std::string_view w : kWide) {
        // substr stops at the end of the text, so a sequence cut short there matches nothing.
        if (s.substr(at, w.size()) == w) return w.size();
    }
    return 0;
}

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = white_space_length(s, 0);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    // From the back: find the last character that is not white space.
    std::size_t end = s.size();
    while (end > 0) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, since white space may be
        // several bytes long: for a trailing U+3000, start ends up three bytes before end.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (white_space_length(s, start) != end - start) break;
        end = start;
    }
    return s.substr(0, end);
}

}  // namespace

void ClipboardHistory::record(std::string_view text) {
    if (text.empty() || text.size() > kClipboardHistoryLargest) return;
    if (!entries.empty() && entries.front() == text) return;
    std::erase_if(entries, [&](const std::string& e) { return e == text; });
    entries.emplace_front(text);
    // One text is added per call, so this drops at most the oldest entry.
    if (entries.size() > kClipboardHistoryEntries) entries.resize(kClipboardHistoryEntries);
}

void ClipboardHistory::restore(const std::vector<std::string>& saved) {
    entries.clear();
    for (const std::string& text : saved) {
        if (text.empty() || text.size() > kClipboardHistoryLargest) continue;
        if (std::find(entries.begin(), entries.end(), text) != entries.end()) continue;
        entries.push_back(text);
        if (entries.size() == kClipboardHistoryEntries) break;
    }
}

// Pieces are counted between line feeds, blank ones included: "\n foo\nbar" shows "foo" with 3
// lines, and "a\n" counts as 2. A text of nothing but white space gets an empty line.
std::string label_with_line_count(std::string_view text) {
    std::size_t pieces = 1;
    std::string_view shown;
    bool found = false;
    std::size_t from = 0;
    while (true) {
        const std::size_t lf = text.find('\n', from);
        const std::string_view piece = text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
        if (!found) {
            const std::string_view trimmed = trim_white_space(piece);
            if (!trimmed.empty()) {
                shown = trimmed;
                found = true;
            }
        }
        if (lf == std::string_view::npos) break;
        ++pieces;
        from = lf + 1;
    }
    std::string line;
    std::size_t chars = 0, at = 0;
    // Counts code points, not bytes, so the cut never splits a character: of 81 two-byte
    // characters the first 160 bytes stay, and the rest becomes the ellipsis.
    while (at < shown.size() && chars < kClipboardLabelChars) {
        std::size_t next = at + 1;
        while (next < shown.size() && (static_cast<unsigned char>(shown[next]) & 0xC0) == 0x80) ++next;
        ++chars;
        at = next;
    }
    line.assign(shown.substr(0, at));
    if (at < shown.size()) line += "\xE2\x80\xA6";
    if (pieces < 2) return line;
    return translate_format("{text}  ({n} lines)", {{"text", line}, {"n", std::to_string(pieces)}});
}

void note_copied_text(std::string_view text) { copied_this_frame.emplace_back(text); }

std::vector<std::string> take_copied_texts() { return std::exchange(copied_this_frame, {}); }

}  // namespace quorvel
