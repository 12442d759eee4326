// Helpers of the filter and snippet tests (their texts over every source kind come from
// support/text_kinds.h): a text whose reads fail from one offset on,
// matchers, the collected output of a run, and a stand-in for the log engine's timestamp test
// (a line is an entry head when it starts with a digit).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"
#include "file.h"
#include "index.h"
#include "search/query.h"
#include "snippets.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel::test {

inline constexpr Encoding kUtf8{0, EncodingKind::Utf8, false};
inline constexpr Encoding kUtf8Bom{3, EncodingKind::Utf8, false};
inline constexpr Encoding kCrOnly{0, EncodingKind::Utf8, true};
inline constexpr Encoding kLe{2, EncodingKind::Utf16Le, false};
inline constexpr Encoding kBe{2, EncodingKind::Utf16Be, false};

// A text over a remote reader whose reads touching `fail_at` fail (none: all reads work).
struct FailingText {
    std::shared_ptr<FakeReader::Shared> shared;
    PieceTree text;
    FailingText(const std::string& bytes, const Encoding& enc, std::optional<std::uint64_t> fail_at) {
        auto reader = std::make_unique<FakeReader>(to_bytes(bytes));
        shared = reader->shared();
        // Before any read: the loader thread must never cache a block that should fail.
        set_fail_at(*shared, fail_at);
        const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                                   SourceKinds::tiny_worker_tuning());
        text = tree_over(source, enc);
    }
};

inline Matcher compile(const SearchQuery& q, const Encoding& enc) {
    auto m = Matcher::compile(q, enc);
    EXPECT_TRUE(m.has_value()) << q.pattern;
    return std::move(*m);
}
inline SearchQuery plain(std::string p) { return {std::move(p), false, true, false, false}; }
inline SearchQuery regex(std::string p) { return {std::move(p), true, true, false, false}; }
inline LineCondition condition(const SearchQuery& q, const Encoding& enc, bool negated = false) {
    return {std::make_shared<const Matcher>(compile(q, enc)), negated};
}

// Text in the document encoding from ASCII/UTF-8 (with its byte-order mark when it has one).
inline std::string encoded(const Encoding& enc, std::string_view text) {
    std::string out(bom_bytes(enc.kind).substr(0, enc.content_start));
    out += enc.encode(text);
    return out;
}

// A line is a log-entry head when its first character (after a byte-order mark) is a digit.
inline bool digit_head(const PieceTree& text, std::uint64_t line_start) {
    const Encoding& enc = text.encoding();
    const std::uint64_t at = std::max(line_start, enc.content_start);
    const auto bytes = text.read_vec(at, at + enc.unit());
    if (!bytes || bytes->empty()) return false;
    const std::string decoded = enc.decode_to_string(*bytes);
    return !decoded.empty() && decoded[0] >= '0' && decoded[0] <= '9';
}

}  // namespace quorvel::test
