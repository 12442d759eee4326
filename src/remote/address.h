// Remote addresses: the texts that name a file on a web server, a public S3 object or a file on
// a server reached with ssh. Parsing only looks at the characters; it does no input or output.
//
// A target that ssh could read as one of its own options (a leading "-" in the whole text, the
// user or the host) or that carries white space, control characters or shell metacharacters is
// refused: the user's ssh configuration may hand %r/%h expansions to a shell. Remote paths with
// control characters or a backslash before a quote are refused too, since the server's login
// shell parses the commands built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel {

// The host of S3's global endpoint; s3://bucket/key reads https://bucket.<host>/key.
inline constexpr std::string_view kS3GlobalEndpoint = "s3.amazonaws.com";

struct RemoteAddress {
    // A file on a web server: "http://" or "https://" and the rest, exactly as typed.
    struct Web {
        std::string url;
        friend bool operator==(const Web&, const Web&) = default;
    };
    // A file on a server reached with ssh. `target` goes to ssh as it is ("user@host").
    struct Ssh {
        std::string target;
        std::string path;  // never empty; may begin with "~"
        std::optional<std::uint16_t> port;
        friend bool operator==(const Ssh&, const Ssh&) = default;
    };

    std::variant<Web, Ssh> form;

    const Web* web() const { return std::get_if<Web>(&form); }
    const Ssh* ssh() const { return std::get_if<Ssh>(&form); }
    friend bool operator==(const RemoteAddress&, const RemoteAddress&) = default;
};

// The address a text names, or none. `s3_endpoint` is the host that s3:// addresses map onto
// (a setting, so tests can point it at a local server).
std::optional<RemoteAddress> parse_remote_address(std::string_view text,
                                                  std::string_view s3_endpoint = kS3GlobalEndpoint);

// Whether ssh may be given this target: no leading "-" in it, its user or its host, and no white
// space, control characters or shell metacharacters.
bool is_safe_ssh_target(std::string_view target);

// Whether a remote path can be quoted safely for any POSIX login shell.
bool is_safe_remote_path(std::string_view path);

// The name a remote file goes by in its tab and messages. Web: the URL without its query or
// fragment and trailing "/", from its last "/" on. Ssh: "{name} ({host})", the last part of the
// path (the whole path when that part is empty) and the target after its last "@".
std::string remote_location_label(const RemoteAddress& address);

// The address as typed with the password of its user part left out ("https://ann:pw@host/x"
// gives "https://ann@host/x"): the form to show or hand on, which never carries the secret.
std::string address_without_password(std::string_view text);

// The file-name part of a remote address: the web label, or the last part of the ssh path (the
// whole path when that part is empty).
std::string remote_file_name(const RemoteAddress& address);

}  // namespace quorvel
