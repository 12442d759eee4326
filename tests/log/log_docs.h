// Documents for the log engine tests: one UTF-8 text with LF breaks, written in each encoding a
// log may come in (UTF-8 with and without a byte-order mark, CR-only, UTF-16 LE and BE, an 8-bit
// code page) and opened over each kind of byte source, each case labelled. Offsets of the
// original text's lines are mapped to the encoded document's offsets so that one expectation
// serves every case.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "index.h"
#include "support/source_kinds.h"
#include "text/tree.h"

namespace quorvel::test {

struct LogEncoding {
    const char* name;
    Encoding encoding;
    bool bom;
};

inline const std::vector<LogEncoding>& log_encodings() {
    static const std::vector<LogEncoding> all = {
        {"utf8", {0, EncodingKind::Utf8, false}, false},
        {"utf8-bom", {3, EncodingKind::Utf8, false}, true},
        {"utf8-cr", {0, EncodingKind::Utf8, true}, false},
        {"utf16le", {2, EncodingKind::Utf16Le, false}, true},
        {"utf16be", {2, EncodingKind::Utf16Be, false}, true},
        {"utf16le-cr", {2, EncodingKind::Utf16Le, true}, true},
        {"latin1", {0, EncodingKind::Iso8859_1, false}, false},
    };
    return all;
}

// `text` (UTF-8, LF breaks) in the document encoding, with its mark.
inline std::string encode_log(std::string_view text, const LogEncoding& e) {
    std::string t(text);
    if (e.encoding.cr_only) {
        for (char& c : t) {
            if (c == '\n') c = '\r';
        }
    }
    std::string out = e.bom ? std::string(bom_bytes(e.encoding.kind)) : std::string();
    out += e.encoding.encode(t);
    return out;
}

// The document offset of UTF-8 offset `utf8_offset` of `text` (a character boundary).
inline std::uint64_t encoded_offset(std::string_view text, std::uint64_t utf8_offset, const LogEncoding& e) {
    return encode_log(text.substr(0, utf8_offset), e).size();
}

// A document over a real file, opened once per source kind.
class LogDoc {
public:
    LogDoc(std::string_view text, const LogEncoding& e) : bytes_(encode_log(text, e)), kinds_(bytes_) {
        for (const auto& c : kinds_.cases()) {
            trees_.push_back(
                {c.name, PieceTree::open(c.source, LineIndex::from_blocks(c.source->size(), {0}), e.encoding)
                             .snapshot()});
        }
    }
    struct Case {
        std::string name;
        PieceTree tree;
    };
    const std::vector<Case>& cases() const { return trees_; }
    const PieceTree& first() const { return trees_.front().tree; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    SourceKinds kinds_;
    std::vector<Case> trees_;
};

// A text whose reads all fail.
inline PieceTree failing_tree(std::string_view bytes, Encoding encoding) {
    auto reader = std::make_unique<FakeReader>(to_bytes(bytes));
    reader->shared()->fail_all = true;
    SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                         SourceKinds::tiny_worker_tuning());
    return PieceTree::open(source, LineIndex::from_blocks(source->size(), {0}), encoding).snapshot();
}

}  // namespace quorvel::test
