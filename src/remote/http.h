// The HTTP client of the remote engines (libcurl with OpenSSL): a user agent, a 15-second connect
// time-out, a 60-second limit on a read that receives nothing, redirects followed (at most ten,
// http and https only, never from https down to http), certificates always checked, and one pool
// of connections per client shared by every request made through it, from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remote/settings.h"

namespace quorvel {

inline constexpr std::string_view kRangeUserAgent = "Quorvel/0.13.0";
inline constexpr std::string_view kDownloadUserAgent = "Pendrasolve/0.13.0";

// A failed request: a status of 400 or more, or the client's own one-line description.
struct HttpFailure {
    std::optional<long> status;
    std::string description;
    // A connection, time-out, TLS or name failure (worth one more try), not a status or a stop.
    bool transport = false;
    // With a status failure: the answer's Content-Range (an empty file answers 416 "bytes */0").
    std::optional<std::string> content_range;
};

// The text a user sees for a failure: "The server answered with HTTP status {code}." or the
// client's description.
std::string http_error_text(const HttpFailure& failure);

// What the answer's head gives a request before any of its body arrives.
class HttpHead {
public:
    virtual ~HttpHead() = default;
    virtual long status() const = 0;
    // The header's value, names compared regardless of case; none when missing.
    virtual std::optional<std::string> header(std::string_view name) const = 0;
};

// Answers: whether to read the body (false ends the request without a failure).
using HeadHandler = std::function<bool(const HttpHead& head)>;
// Receives body bytes; false ends the request without a failure.
using BodyHandler = std::function<bool(std::string_view bytes)>;

class HttpClient {
public:
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET with the given request headers, in order. A status of 400 or more fails before the head
    // handler is called. Success means the request ended normally or a handler stopped it.
    std::expected<void, HttpFailure> get(const std::string& url,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         const HeadHandler& on_head, const BodyHandler& on_body) const;

private:
    friend std::shared_ptr<HttpClient> new_http_client(std::string_view user_agent, const RemoteSettings& settings);
    struct Shared;
    HttpClient(std::string user_agent, RemoteSettings settings);
    std::string user_agent_;
    RemoteSettings settings_;
    std::unique_ptr<Shared> shared_;
};

std::shared_ptr<HttpClient> new_http_client(std::string_view user_agent, const RemoteSettings& settings);

// Header values are used only when they hold TAB and printable ASCII.
bool is_plain_header_value(std::string_view value);

}  // namespace quorvel
