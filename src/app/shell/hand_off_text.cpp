/*
 * Writes and reads the lock file's line and the request sent to a running window, each reader
 * taking the form its writer produces. One token ties them together: it is made from bytes, stored
 * in the lock file, read back, and sent at the head of a request, where the parser checks it
 * before any other line. Input that does not fit gives no result, except that an unreadable pid or
 * line number is merely left out.
 */
#include "app/shell/hand_off_text.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace quorvel {

namespace {

// A fixed set, independent of the locale and fit for negative char values, which std::isspace
// cannot take.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Decimal digits with an optional leading '+', fitting in T.
template <class T>
std::optional<T> unsigned_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    T value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A value too large for T is refused, not cut: as a 16-bit number, 65535 passes and 65536
    // gives none.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Returns views into `text`, which must outlive them; runs of white space, also at the ends, give
// no empty words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A line break inside a path or search text would end its line early, and the rest would be read
// as another line of the request. Each character becomes one space, so CR LF gives two.
std::string without_line_breaks(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

}  // namespace

std::string lock_file_text(std::uint16_t port, std::string_view token, std::uint32_t pid) {
    return fmt::format("{} {} {}\n", port, token, pid);
}

std::optional<LockFileInfo> parse_lock_file(std::string_view text) {
    const std::vector<std::string_view> words = words_of(text);
    if (words.size() < 2) return std::nullopt;
    const auto port = unsigned_number<std::uint16_t>(words[0]);
    if (!port) return std::nullopt;
    LockFileInfo info;
    info.port = *port;
    info.token = std::string(words[1]);
    // A missing or unreadable pid leaves the rest usable: "4711 ab x" gives port 4711, token "ab"
    // and no pid.
    if (words.size() >= 3) info.pid = unsigned_number<std::uint32_t>(words[2]);
    return info;
}

std::string token_from_bytes(const unsigned char (&bytes)[kHandOffTokenBytes]) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * kHandOffTokenBytes);
    // The high half comes first: 0xa7 gives kHex[10] and kHex[7], so "a7".
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool tokens_equal(std::string_view a, std::string_view b) {
    // The length is no secret (always 32 digits); the digits are.
    if (a.size() != b.size()) return false;
    // Gathers the differing bits of all pairs without leaving the loop early; a single mismatch
    // anywhere makes it non-zero.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool protocol_line_accepted(std::string_view line, std::string_view token) {
    // An empty token must be refused here: a line holding the protocol word alone trims to nothing
    // and would equal it.
    if (token.empty() || !line.starts_with(kHandOffProtocol)) return false;
    return tokens_equal(trimmed(line.substr(kHandOffProtocol.size())), token);
}

std::string find_mode_letters(const OpenSearch& search) {
    std::string mode;
    if (search.regex) mode += 'r';
    if (search.case_sensitive) mode += 'c';
    if (search.whole_word) mode += 'w';
    return mode;
}

std::string hand_off_request_text(const OpenRequest& request, std::string_view token) {
    std::string text = fmt::format("{} {}\n", kHandOffProtocol, token);
    for (const FileTarget& target : request.files) {
        text += fmt::format("file\t{}\t", without_line_breaks(target.path));
        // Without a line number the field stays empty after its TAB, which the parser reads as no
        // line.
        if (target.line) text += std::to_string(*target.line);
        text += '\n';
    }
    if (request.find) {
        text += fmt::format("find\t{}\t{}\n", find_mode_letters(*request.find), without_line_breaks(request.find->text));
    }
    if (request.follow) text += "follow\n";
    text += ".\n";
    return text;
}

std::optional<OpenRequest> parse_open_request(const std::vector<std::string>& lines, std::string_view token) {
    if (lines.empty() || !protocol_line_accepted(lines[0], token)) return std::nullopt;
    OpenRequest request;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t tab = line.find('\t');
        const std::string_view tag = line.substr(0, tab);
        if (tag == ".") break;
        if (tag == "follow") {
            request.follow = true;
            continue;
        }
        if (tab == std::string_view::npos) return std::nullopt;
        const std::string_view rest = line.substr(tab + 1);
        if (tag == "file") {
            const std::size_t second = rest.find('\t');
            FileTarget target{std::string(rest.substr(0, second)), std::nullopt};
            // A number that cannot be read drops only the number; the file stays in the request.
            if (second != std::string_view::npos) target.line = unsigned_number<std::uint64_t>(rest.substr(second + 1));
            request.files.push_back(std::move(target));
        } else if (tag == "find") {
            const std::size_t second = rest.find('\t');
            if (second == std::string_view::npos) return std::nullopt;
            const std::string_view mode = rest.substr(0, second);
            OpenSearch search;
            // Everything after the second TAB is the text, so TABs inside it survive.
            search.text = std::string(rest.substr(second + 1));
            search.regex = mode.find('r') != std::string_view::npos;
            search.case_sensitive = mode.find('c') != std::string_view::npos;
            search.whole_word = mode.find('w') != std::string_view::npos;
            // File lines add up, but a later find line replaces an earlier one.
            request.find = std::move(search);
        } else {
            return std::nullopt;
        }
    }
    return request;
}

}  // namespace quorvel
