/*
 * Turns text naming a remote file into a RemoteAddress, which is either a web URL or an ssh target
 * with a path and an optional port, and builds display strings from it. parse_remote_address trims
 * the text and picks a form by its prefix; s3 addresses are rewritten as https URLs, while both
 * ssh forms end in ssh_address, where target and path are checked before an address is built. Text
 * that fits no form gives nullopt. The display functions take a parsed address, except
 * address_without_password, which works on raw text. No state is kept between calls.
 */
#include "remote/address.h"

#include <algorithm>

#include <charconv>

#include "utf8.h"

namespace quorvel {
namespace {

std::optional<RemoteAddress> ssh_address(std::string target, std::string path, std::optional<std::uint16_t> port) {
    if (!is_safe_ssh_target(target) || !is_safe_remote_path(path)) return std::nullopt;
    return RemoteAddress{RemoteAddress::Ssh{std::move(target), std::move(path), port}};
}

// Takes what follows the scheme: "user@host:2222/var/x" gives target "user@host", port 2222 and
// path "/var/x".
std::optional<RemoteAddress> parse_url_form(std::string_view rest) {
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path_rest = rest.substr(slash + 1);
    std::string_view target = authority;
    std::optional<std::uint16_t> port;
    // The last colon starts a port only when digits alone follow it; otherwise the suffix stays
    // part of the target.
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        if (all_digits) {
            target = authority.substr(0, colon);
            std::uint16_t value = 0;
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ec == std::errc() && ptr == digits.data() + digits.size()) port = value;
        }
    }
    if (path_rest.empty() || target.empty()) return std::nullopt;
    // The separating slash was cut off, so it is put back to make the path absolute, but a path
    // starting with '~' goes without it: "host/~/x" gives "~/x".
    std::string path = path_rest.front() == '~' ? std::string(path_rest) : "/" + std::string(path_rest);
    return ssh_address(std::string(target), std::move(path), port);
}

std::optional<RemoteAddress> parse_short_form(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view target = s.substr(0, colon);
    const std::string_view path = s.substr(colon + 1);
    if (target.find('@') == std::string_view::npos) return std::nullopt;
    if (target.find_first_of("/\\ ") != std::string_view::npos) return std::nullopt;
    if (target.front() == '@' || target.back() == '@' || path.empty()) return std::nullopt;
    return ssh_address(std::string(target), std::string(path), std::nullopt);
}

}  // namespace

bool is_safe_ssh_target(std::string_view target) {
    // A leading '-' would make ssh read the target as an option.
    if (target.empty() || target.front() == '-') return false;
    for (const char ch : target) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == ' ') return false;
        if (std::string_view(";&|<>()$`'\"\\*?[]{}!#~\t").find(ch) != std::string_view::npos) return false;
    }
    // The user and the host each: "user@-oProxyCommand=..." must not reach ssh either.
    std::size_t part_start = 0;
    while (part_start <= target.size()) {
        const auto at = target.find('@', part_start);
        const std::size_t end = at == std::string_view::npos ? target.size() : at;
        // The length test comes first: after a trailing '@' the part is empty and part_start
        // equals the size.
        if (end > part_start && target[part_start] == '-') return false;
        if (at == std::string_view::npos) break;
        part_start = at + 1;
    }
    return true;
}

bool is_safe_remote_path(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (path[i] == '\\' && i + 1 < path.size() && (path[i + 1] == '\'' || path[i + 1] == '"')) return false;
    }
    return true;
}

std::optional<RemoteAddress> parse_remote_address(std::string_view text, std::string_view s3_endpoint) {
    const std::string_view s = utf8::trim_white_space(text);
    if (s.starts_with("http://") || s.starts_with("https://")) {
        return RemoteAddress{RemoteAddress::Web{std::string(s)}};
    }
    if (s.starts_with("s3://")) {
        const std::string_view rest = s.substr(5);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view bucket = rest.substr(0, slash);
        const std::string_view key = rest.substr(slash + 1);
        if (bucket.empty() || key.empty()) return std::nullopt;
        std::string url = "https://";
        url.append(bucket).append(".").append(s3_endpoint).append("/").append(key);
        return RemoteAddress{RemoteAddress::Web{std::move(url)}};
    }
    if (s.starts_with("ssh://")) return parse_url_form(s.substr(6));
    if (s.starts_with("sftp://")) return parse_url_form(s.substr(7));
    return parse_short_form(s);
}

std::string remote_file_name(const RemoteAddress& address) {
    if (const auto* ssh = address.ssh()) {
        const std::string_view path = ssh->path;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the name. A path ending in a slash leaves an empty name and is returned whole.
        std::string_view name = path.substr(path.find_last_of('/') + 1);
        if (name.empty()) name = path;
        return std::string(name);
    }
    std::string_view url = address.web()->url;
    url = url.substr(0, url.find_first_of("?#"));
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url.substr(url.find_last_of('/') + 1));
}

std::string address_without_password(std::string_view text) {
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return std::string(text);
    const std::size_t start = scheme_end + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::string_view authority = text.substr(start, end - start);
    // The last '@' ends the credentials, so a password holding '@' is removed whole. A first colon
    // after it belongs to a port, and the text stays unchanged.
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) return std::string(text);
    return std::string(text.substr(0, start + colon)) + std::string(text.substr(start + at));
}

std::string remote_location_label(const RemoteAddress& address) {
    if (const auto* ssh = address.ssh()) {
        const std::string_view target = ssh->target;
        // A target without '@' is used whole as the host.
        const std::string_view host = target.substr(target.find_last_of('@') + 1);
        return remote_file_name(address) + " (" + std::string(host) + ")";
    }
    return remote_file_name(address);
}

}  // namespace quorvel
