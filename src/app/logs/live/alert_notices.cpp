/*
 * Merges alert notices per document, works out how long they still have to wait, and folds the
 * list into one title and body. No state is held here: the caller owns the pending list and the
 * time of the last announcement.
 */
#include "app/logs/live/alert_notices.h"

#include <algorithm>

#include "app/format.h"
#include "i18n.h"

namespace quorvel {

void merge_notices(std::vector<AlertNotice>& pending, const std::vector<AlertNotice>& fresh) {
    for (const AlertNotice& notice : fresh) {
        auto same = std::find_if(pending.begin(), pending.end(),
                                 [&](const AlertNotice& p) { return p.document_id == notice.document_id; });
        if (same != pending.end()) {
            // The title, first line and offset stay those of the earlier notice; 3 pending and 2
            // fresh lines give 5.
            same->lines += notice.lines;
        } else {
            pending.push_back(notice);
        }
    }
}

std::optional<std::chrono::steady_clock::duration> notice_wait(
    std::optional<std::chrono::steady_clock::time_point> last, std::chrono::steady_clock::time_point now) {
    if (!last) return std::nullopt;
    const auto elapsed = now - *last;
    if (elapsed >= kNoticeGap) return std::nullopt;
    // Four seconds after the last announcement, six are left.
    return std::chrono::steady_clock::duration(kNoticeGap) - elapsed;
}

namespace {

// The first `count` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        // Steps over the lead byte, then over continuation bytes (10xxxxxx), so the cut never
        // splits a character.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

}  // namespace

Announcement compose_announcement(const std::vector<AlertNotice>& notices) {
    Announcement out;
    if (notices.empty()) return out;
    std::uint64_t total = 0;
    for (const AlertNotice& notice : notices) total += notice.lines;
    out.body = first_chars(notices.front().first_line, kNoticeBodyChars);
    // The body already shows one line, so a total of 5 over all tabs reads "+4".
    if (total > 1) out.body += "\n" + translate_format("(+{n} more lines)", {{"n", group_thousands(total - 1)}});
    // One tab's title is the tab's own name, which is never translated.
    out.title = notices.size() == 1 ? "Pendrasolve: " + notices.front().title
                                    : translate_format("Pendrasolve: {n} tabs", {{"n", std::to_string(notices.size())}});
    return out;
}

}  // namespace quorvel
