// Shared pieces of the search-engine tests (search, replace, extraction): the encodings the
// cases run under, query and matcher makers, and a document read directly over a temporary
// file, as a job's snapshot reads it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "encoding.h"
#include "search/query.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel::test {

inline constexpr Encoding kUtf8{0, EncodingKind::Utf8, false};
inline constexpr Encoding kUtf8Bom{3, EncodingKind::Utf8, false};
inline constexpr Encoding kCr{0, EncodingKind::Utf8, true};
inline constexpr Encoding kLeBom{2, EncodingKind::Utf16Le, false};
inline constexpr Encoding kBe{0, EncodingKind::Utf16Be, false};
inline constexpr Encoding k1252{0, EncodingKind::Windows1252, false};

inline SearchQuery plain(std::string p, bool case_sensitive = true, bool whole_word = false) {
    return {std::move(p), false, case_sensitive, whole_word, false};
}
inline SearchQuery regex(std::string p, bool case_sensitive = true) {
    return {std::move(p), true, case_sensitive, false, false};
}

inline Matcher compile(const SearchQuery& q, const Encoding& e) {
    auto m = Matcher::compile(q, e);
    EXPECT_TRUE(m.has_value()) << q.pattern << ": " << (m ? "" : m.error());
    return std::move(*m);
}

// A document over a temporary file, read directly (as a job's snapshot does).
struct Doc {
    TextFile file;
    PieceTree text;
    Doc(const std::string& bytes, const Encoding& enc)
        : file(bytes, enc), text(PieceTree::open(file.source, file.index, enc).snapshot()) {}
};

// `utf8` encoded in `enc`, behind its byte-order mark when the encoding has one.
inline std::string with_bom(const Encoding& enc, const std::string& utf8) {
    return std::string(bom_bytes(enc.kind).substr(0, enc.content_start)) + enc.encode(utf8);
}

}  // namespace quorvel::test
