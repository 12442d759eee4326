/*
 * Gives back a text as one CSV field, unchanged unless it needs quotes. needs_quotes holds the
 * shared test, where white space at the ends counts only on request, and quoted builds the quoted
 * form for the three public functions.
 */
#include "csv_quote.h"

#include "utf8.h"

namespace quorvel {
namespace {

bool needs_quotes(std::string_view text, bool white_space_rule) {
    if (text.find_first_of("\r\n,\"") != std::string_view::npos) return true;
    return white_space_rule && utf8::trim_white_space(text).size() != text.size();
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t from = 0;
    for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', from)) {
        // Copies up to and including the quote, then adds a second one, so a"b comes out as
        // "a""b".
        out.append(text.substr(from, at + 1 - from));
        out.push_back('"');
        from = at + 1;
    }
    out.append(text.substr(from));
    out.push_back('"');
    return out;
}

}  // namespace

std::string csv_quote(std::string_view text) {
    if (!needs_quotes(text, false)) return std::string(text);
    return quoted(text);
}

std::string csv_quote_trimmed(std::string_view text) {
    if (!needs_quotes(text, true)) return std::string(text);
    return quoted(text);
}

std::string csv_quote_spaced(std::string_view text) {
    const bool spaced = !text.empty() && (text.front() == ' ' || text.back() == ' ');
    if (!spaced && !needs_quotes(text, false)) return std::string(text);
    return quoted(text);
}

}  // namespace quorvel
