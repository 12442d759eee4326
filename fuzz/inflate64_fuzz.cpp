// Fuzz target of the raw inflater. The first byte picks the variant (bit 0) and the size of
// the input pieces (the rest), so that refills land everywhere. Plain deflate is checked
// against zlib: a stream zlib reads to its end must give the same bytes here.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decompress/inflate64.h"

namespace {

constexpr std::size_t kMaxOutput = 32u << 20;

// zlib's reading of the stream, or none when it fails or runs past the cap.
bool zlib_inflate(const std::uint8_t* data, std::size_t size, std::string& out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    std::string buf(65536, '\0');
    int ret = Z_OK;
    while (ret == Z_OK && out.size() <= kMaxOutput) {
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        ret = inflate(&zs, Z_NO_FLUSH);
        out.append(buf.data(), buf.size() - zs.avail_out);
        if (ret == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    inflateEnd(&zs);
    return ret == Z_STREAM_END && out.size() <= kMaxOutput;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto variant = (data[0] & 1) != 0 ? quorvel::DeflateVariant::Deflate64 : quorvel::DeflateVariant::Deflate;
    const std::size_t piece = 1 + (data[0] >> 1) * 37;
    ++data;
    --size;
    std::size_t at = 0;
    std::string ours;
    bool too_large = false;
    auto r = quorvel::inflate_raw(
        variant,
        [&](std::span<std::uint8_t> buf) -> quorvel::IoResult<std::size_t> {
            const std::size_t n = std::min({buf.size(), piece, size - at});
            std::copy_n(data + at, n, buf.data());
            at += n;
            return n;
        },
        [&](std::string_view p) {
            if (ours.size() + p.size() > kMaxOutput) {
                too_large = true;
                return false;
            }
            ours.append(p);
            return true;
        });
    if (variant == quorvel::DeflateVariant::Deflate && !too_large) {
        std::string theirs;
        if (zlib_inflate(data, size, theirs) && (!r || ours != theirs)) std::abort();
    }
    return 0;
}
