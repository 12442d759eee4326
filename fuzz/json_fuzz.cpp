// libFuzzer entry of the JSON re-formatter and the structural flattening: any bytes as a JSON
// document, re-formatted (pretty and compact) in tiny chunks and output steps and compared with
// the text re-formatted in one piece, then flattened as jsondiff does. Deep nesting, whose pretty
// form grows with the square of the depth and whose flattening lists every level, must stay
// within bounded memory and time; a broken promise aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "broken_promise.h"
#include "decompress/unpacked.h"
#include "index.h"
#include "json_diff/flatten.h"
#include "textops.h"
#include "text/tree.h"

namespace {

// Output beyond this is cut by a failing write: a run must then end with that write's error.
constexpr std::uint64_t kMaxOutput = 64ULL << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::broken;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PieceTree tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}), Encoding{});
    tree.replace(0, 0, bytes);
    const PieceTree text = tree.snapshot();

    for (const TextOp op : {TextOp::JsonPretty, TextOp::JsonMinify}) {
        std::string streamed;
        std::uint64_t written = 0;
        std::size_t largest = 0;
        bool cut = false;
        const ByteWriter out = [&](std::string_view b) -> IoStatus {
            if (written + b.size() > kMaxOutput) {
                cut = true;
                return io_fail(IoError{IoErrorKind::StorageFull, "full", 28});
            }
            written += b.size();
            largest = std::max(largest, b.size());
            if (streamed.size() < (1u << 20)) streamed.append(b);
            return {};
        };
        TransformSizes sizes;
        sizes.chunk = 1 + size % 61;
        sizes.json_output = 1 + size % 257;
        auto r = transform_document(text, 0, text.len(), op, 4, out, CancelFlag(), nullptr, sizes);
        if (cut) {
            if (r || r.error().kind != IoErrorKind::StorageFull) broken("a failed write did not end the run with its error");
            continue;
        }
        // Pieces handed on stay near the output step (one chunk or one level's indent beyond it).
        if (largest > sizes.json_output + 2 * size + 64) broken("output was held instead of handed on");
        // Without CR the line break is LF however the text is cut, so the streamed form must
        // equal the text re-formatted in one piece.
        if (!r || written >= (1u << 20) || bytes.find('\r') != std::string_view::npos) continue;
        const auto indent = op == TextOp::JsonPretty ? std::optional<std::string_view>(kJsonPrettyIndent) : std::nullopt;
        auto whole = reformat_json_string(bytes, indent, "\n");
        if (!whole || *whole != streamed) broken("streamed and whole re-formatting differ");
    }

    auto flat = flatten_json_paths(text, "fuzz.flat", CancelFlag());
    if (flat) remove_temp_copy(*flat);
    return 0;
}
