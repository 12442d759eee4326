// Fuzz target of the zip reader: any bytes as an archive; list every entry and unpack it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "decompress/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto zip = quorvel::ZipArchive::open_bytes(std::string(reinterpret_cast<const char*>(data), size));
    if (!zip) return 0;
    const quorvel::CancelFlag cancel;
    for (std::uint64_t i = 0; i < zip->entry_count() && i < 512; ++i) {
        auto e = zip->entry(i);
        if (!e) break;
        std::uint64_t total = 0;
        (void)zip->read_entry(*e, [&](std::string_view piece) { return (total += piece.size()) < (32u << 20); }, cancel);
    }
    (void)zip->find("a");
    return 0;
}
