// What the alerts announce and when: the notices that tabs contribute, merged while they wait,
// and the one notification made of them once 10 seconds have passed since the previous one.
// Pure functions over values and an injected clock, so that the throttle is tested without
// waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr std::chrono::seconds kNoticeGap{10};
inline constexpr std::size_t kNoticeBodyChars = 180;

// What one tab contributes to the next announcement.
struct AlertNotice {
    std::string title;       // the tab's title
    std::string first_line;  // the first kept hit of the batch
    std::uint64_t document_id = 0;
    std::uint64_t lines = 0;
    std::uint64_t first_offset = 0;
    friend bool operator==(const AlertNotice&, const AlertNotice&) = default;
};

// The place a click on the last notification opens.
struct NoticeTarget {
    std::uint64_t document_id = 0;
    std::uint64_t offset = 0;
};

// Appends `fresh` to `pending`: a notice for a document already pending only adds its lines.
void merge_notices(std::vector<AlertNotice>& pending, const std::vector<AlertNotice>& fresh);

// How long the pending notices still wait; none when they may be announced now (never
// announced, or 10 s or more ago).
std::optional<std::chrono::steady_clock::duration> notice_wait(
    std::optional<std::chrono::steady_clock::time_point> last, std::chrono::steady_clock::time_point now);

struct Announcement {
    std::string title;
    std::string body;
    friend bool operator==(const Announcement&, const Announcement&) = default;
};

// The notification of a non-empty list: the first line cut to 180 characters, "(+{n} more
// lines)" under it when there is more than one line, titled after the tab or the tab count.
Announcement compose_announcement(const std::vector<AlertNotice>& notices);

}  // namespace quorvel
