// libFuzzer entry of the SQL dump scan and split: any bytes as a dump, scanned and split into a
// fresh folder. A split either writes one file per planned part and reports each, or fails and
// leaves the folder empty. Dumps of many tables must cost time in proportion to their tables; a
// broken promise aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "broken_promise.h"
#include "decompress/unpacked.h"
#include "index.h"
#include "sqldump/extract.h"
#include "sqldump/split.h"
#include "text/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::broken;
    namespace fs = std::filesystem;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PieceTree tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}), Encoding{});
    tree.replace(0, 0, bytes);
    const PieceTree text = tree.snapshot();
    auto scan = scan_sql_dump_cli(text, CancelFlag());
    if (!scan) return 0;

    const fs::path marker = temp_output_path("split");
    if (!create_temp_output_folder(marker)) return 0;
    const fs::path folder = marker.parent_path() / "parts";
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) return 0;
    auto written = split_sql_dump(text, *scan, folder, "dump", (size & 1) != 0, CancelFlag());
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        (void)e;
        ++files;
    }
    if (written) {
        if (files != written->size()) broken("the folder does not hold exactly the files the split reported");
        for (const auto& f : *written) {
            if (fs::file_size(f.path, ec) != f.bytes) broken("a reported size differs from the file's");
        }
    } else if (files != 0) {
        broken("a failed split left files behind");
    }
    fs::remove_all(marker.parent_path(), ec);
    return 0;
}
