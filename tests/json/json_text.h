// Texts for the JSON engine tests: one document as every kind of snapshot the engines must agree
// on (held in the add buffer, over each kind of file source) and with cursor windows from the
// program's 1 MiB down to a single byte, so every seam falls inside small texts. Each case is
// labelled for SCOPED_TRACE.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "index.h"
#include "json/cursor.h"
#include "support/source_kinds.h"
#include "support/typed_text.h"
#include "text/tree.h"

namespace quorvel::test {

inline constexpr Encoding kUtf8Text{0, EncodingKind::Utf8, false};

// A text held in the add buffer only (no file).
inline PieceTree add_text(std::string_view bytes, Encoding encoding = kUtf8Text) {
    return typed(bytes, encoding).snapshot();
}

struct JsonTextCase {
    std::string name;
    PieceTree tree;
    std::size_t window = kJsonWindow;
};

// The same bytes as several snapshots and window sizes.
class JsonTexts {
public:
    explicit JsonTexts(std::string_view bytes, Encoding encoding = kUtf8Text, bool all_sources = true)
        : kinds_(std::make_unique<SourceKinds>(bytes)) {
        cases_.push_back({"add-buffer", add_text(bytes, encoding), kJsonWindow});
        cases_.push_back({"add-buffer/window-1", add_text(bytes, encoding), 1});
        cases_.push_back({"add-buffer/window-3", add_text(bytes, encoding), 3});
        for (const auto& c : kinds_->cases()) {
            PieceTree tree = PieceTree::open(c.source, LineIndex::from_blocks(c.source->size(), {0}), encoding).snapshot();
            cases_.push_back({c.name, tree, kJsonWindow});
            if (!all_sources) break;
            cases_.push_back({c.name + "/window-5", tree, 5});
        }
    }
    const std::vector<JsonTextCase>& cases() const { return cases_; }

private:
    std::unique_ptr<SourceKinds> kinds_;
    std::vector<JsonTextCase> cases_;
};

}  // namespace quorvel::test
