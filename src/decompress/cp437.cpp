/*
 * Maps each byte to one Unicode character and appends it to the result as UTF-8.
 */
#include "decompress/cp437.h"

#include "utf8.h"

namespace quorvel {

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        utf8::append(out, cp437_to_unicode(static_cast<unsigned char>(b)));
    }
    return out;
}

}  // namespace quorvel
