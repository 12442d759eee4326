#include "table/number_text.h"

#include <charconv>
#include <cmath>

namespace quorvel {

void append_number_text(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    // Fixed notation of the largest double needs 309 digits before the point; the shortest
    // round-trip form of the smallest needs 1074 after it.
    char buf[1100];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec == std::errc()) out.append(buf, ptr);
}

std::string shortest_number_text(double value) {
    std::string out;
    append_number_text(out, value);
    return out;
}

}  // namespace quorvel
