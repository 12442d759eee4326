#include "compare/compare_options.h"

namespace quorvel {
namespace {

bool in_timestamp_run(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    switch (c) {
        case ' ': case '+': case ',': case '-': case '.': case '/': case ':': case 'T': case 'Z': case '[': case ']':
            return true;
        default:
            return false;
    }
}

// Appends `text` without the mask's matches, found left to right without overlapping. An empty
// match deletes nothing and the search goes on one byte further. A match call that fails (the
// engine's backtracking limits) ends the masking there: the rest of the line is kept as it is.
void append_unmasked(const Regex& mask, std::string_view text, std::string& out) {
    std::size_t kept_from = 0;
    std::size_t search_at = 0;
    while (search_at <= text.size()) {
        auto found = mask.find(text, search_at);
        if (!found || !found->has_value()) break;
        const RegexSpan span = **found;
        out.append(text.substr(kept_from, span.start - kept_from));
        kept_from = span.end;
        search_at = span.end > span.start ? span.end : span.end + 1;
    }
    if (kept_from < text.size()) out.append(text.substr(kept_from));
}

}  // namespace

std::size_t timestamp_prefix_len(std::string_view line) {
    std::size_t run = 0;
    bool colon = false;
    while (run < line.size() && in_timestamp_run(static_cast<unsigned char>(line[run]))) {
        colon = colon || line[run] == ':';
        ++run;
    }
    return run >= 8 && colon ? run : 0;
}

std::string normalize_line(const CompareOptions& options, std::string_view line) {
    if (options.ignore_timestamps) line.remove_prefix(timestamp_prefix_len(line));
    std::string masked;
    if (options.mask) {
        masked.reserve(line.size());
        append_unmasked(*options.mask, line, masked);
        line = masked;
    }
    std::string out;
    out.reserve(line.size());
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (options.ignore_white_space && (c == '\t' || c == '\r' || c == ' ')) continue;
        if (options.ignore_case && c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c + ('a' - 'A')));
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace quorvel
