// libFuzzer entry of the line index record: the first eight bytes are the size a source claims
// (a sparse file or a web server can claim any), each further byte one block's break count.
// Creating the index for any claimed size must not reserve memory for it; the table costs memory
// only for the entries that arrive, and its answers stay within the claimed size. A broken
// promise aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "broken_promise.h"
#include "index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::broken;
    if (size < 8) return 0;
    std::uint64_t claimed = 0;
    std::memcpy(&claimed, data, 8);
    auto index = LineIndex::from_blocks(claimed, {});
    if (index->memory_bytes() > (1u << 16)) broken("an index reserved memory for its claimed size");
    std::vector<std::uint64_t> counts;
    std::uint64_t lines = 0;
    for (std::size_t i = 8; i < size; ++i) {
        counts.push_back(data[i]);
        // Blocks past the claimed size are the indexer's to leave out; feed only those that fit.
        if (index->entry_count() + counts.size() - 1 > claimed / kIndexBlockSize + (claimed % kIndexBlockSize != 0)) {
            counts.pop_back();
            break;
        }
        lines += data[i];
    }
    index->append_blocks(counts);
    if (index->indexed_lines() != lines) broken("the running total lost breaks");
    if (index->indexed_bytes() > claimed) broken("the indexed part reaches past the claimed size");
    const std::uint64_t entries = index->entry_count();
    if (index->memory_bytes() > std::max<std::uint64_t>(entries * 8 * 4, 1u << 16))
        broken("the table holds far more memory than its entries need");
    return 0;
}
