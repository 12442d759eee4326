// Copying a long selection: above 4 MiB the copy runs as a job, and above 100 MiB the user is
// asked first, since the clipboard then holds that much memory.
#pragma once

#include <cstdint>

#include "app/kit/question_row.h"

namespace quorvel {

struct App;

// Copies at most this many bytes to the clipboard without asking first.
inline constexpr std::uint64_t kCopyWithoutAsking = 104'857'600;

namespace confirm {
// Copying (or cutting) a selection of more than kCopyWithoutAsking bytes to the clipboard.
struct LargeCopy {
    static constexpr std::string_view kKind = "large copy";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
    bool cut = false;
};
}  // namespace confirm

// Starts the copy job of a selection too long to copy at once (more than 4 MiB), asking
// "Large copy" first when it holds more than kCopyWithoutAsking bytes.
void request_large_copy(App& app, std::uint64_t document_id, bool cut, std::uint64_t length);
// "Large copy" confirmed: the copy job starts.
void copy_confirmed(App& app, const confirm::LargeCopy& copy, bool checked);

inline constexpr QuestionRow confirm::LargeCopy::kRow =
    confirmed_question_of<confirm::LargeCopy, copy_confirmed>("Copy");
inline constexpr QuestionRow kLargeCopyQuestions[] = {
    confirm::LargeCopy::kRow,
};

}  // namespace quorvel
