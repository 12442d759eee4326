// The texts of the single-instance hand-off: the lock file's one line ("{port} {token} {pid}"),
// the request a second launch sends to the running window, and the listener's reading of it.
// Pure: no sockets, no files. The token is a secret; nothing here logs or shows it.
//
// The request, UTF-8 lines each ended by "\n":
//   quorvel-open 1 {token}
//   file\t{path}\t{line or nothing}        one per file, in order
//   find\t{mode}\t{text}                   optional; mode letters r, c, w in that order
//   follow                                 optional
//   .
// The answer is "ok\n" when the request was accepted, nothing otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_request.h"

namespace quorvel {

inline constexpr std::string_view kHandOffProtocol = "quorvel-open 1";
inline constexpr std::size_t kHandOffTokenBytes = 16;  // 32 hexadecimal digits

// Where a running window listens and the token that proves a request may be sent to it.
struct LockFileInfo {
    std::uint16_t port = 0;
    std::string token;
    std::optional<std::uint32_t> pid;
    bool operator==(const LockFileInfo&) const = default;
};

// "{port} {token} {pid}\n".
std::string lock_file_text(std::uint16_t port, std::string_view token, std::uint32_t pid);

// The lock file's words: a port (digits with an optional "+", at most 65,535) and a token are
// needed; a third word that is not a 32-bit number is no pid; further words are ignored.
std::optional<LockFileInfo> parse_lock_file(std::string_view text);

// 32 lower-case hexadecimal digits of 16 random bytes.
std::string token_from_bytes(const unsigned char (&bytes)[kHandOffTokenBytes]);

// Equal texts, compared in a time that does not depend on where they differ.
bool tokens_equal(std::string_view a, std::string_view b);

// Whether the first line of a request is the protocol line with this token (the rest after the
// 14-byte protocol word, trimmed of white space, equals the token).
bool protocol_line_accepted(std::string_view line, std::string_view token);

// The mode letters of a search: "r" regular expression, "c" case-sensitive, "w" whole word.
std::string find_mode_letters(const OpenSearch& search);

// The request text for the files (paths as they go on the wire), search and follow switch of
// `request`; CR and LF in the search text become spaces. The standard-input file never goes.
std::string hand_off_request_text(const OpenRequest& request, std::string_view token);

// The listener's reading of the lines of one connection (each without its line break). None
// when the protocol line or the token is wrong, or any line is not one of the forms above (an
// empty line, "file" or "find" without a TAB, a find line without its second TAB, an unknown
// word). Lines after "." are ignored; lines that end without "." end the request.
std::optional<OpenRequest> parse_open_request(const std::vector<std::string>& lines, std::string_view token);

}  // namespace quorvel
