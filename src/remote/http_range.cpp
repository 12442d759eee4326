/*
 * Opens a web file for reading in place and serves its reads as HTTP range requests. A probe asks
 * for the first byte only and learns the size from the Content-Range of the answer. The reader it
 * builds keeps the same client, so later reads can reuse the probe's connection. Each read checks
 * the answer's status and starting offset before it lets any byte into the caller's buffer.
 */
#include "remote/http_range.h"

#include <cstring>

#include <fmt/format.h>

#include "remote/decimal.h"
#include "utf8.h"

namespace quorvel {
namespace {

// A header with characters outside TAB and printable ASCII is treated as missing, which also keeps
// such bytes out of the If-Match header sent later.
std::optional<std::string> plain_header(const HttpHead& head, std::string_view name) {
    auto value = head.header(name);
    if (!value || !is_plain_header_value(*value)) return std::nullopt;
    return value;
}

// The total after the last "/" of "bytes a-b/total", or none.
std::optional<std::uint64_t> content_range_total(std::string_view value) {
    value = utf8::trim_white_space(value);
    if (!value.starts_with("bytes ")) return std::nullopt;
    const auto slash = value.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return parse_decimal_u64(utf8::trim_white_space(value.substr(slash + 1)));
}

IoError read_error(std::string message) { return IoError{IoErrorKind::Other, std::move(message), 0}; }

}  // namespace

RangeProbe remote_range_reader(const std::string& url, const RemoteSettings& settings) {
    auto client = new_http_client(kRangeUserAgent, settings);
    long status = 0;
    std::optional<std::string> content_range;
    std::optional<std::string> etag;
    // "identity" asks for the bytes as stored, so that offsets and the total count bytes of the
    // file and not of a compressed form.
    auto result = client->get(
        url, {{"Range", "bytes=0-0"}, {"Accept-Encoding", "identity"}},
        [&](const HttpHead& head) {
            status = head.status();
            content_range = plain_header(head, "Content-Range");
            etag = plain_header(head, "ETag");
            return false;  // the body is never read
        },
        {});
    if (!result) {
        const auto& failure = result.error();
        if (failure.status == 416) {
            // An empty file cannot serve byte 0, and a server says so with "bytes */0"; any other
            // refusal of the range leaves the whole download.
            if (failure.content_range && utf8::trim_white_space(*failure.content_range) == "bytes */0") {
                return ProbedRange{std::make_unique<HttpRangeReader>(url, std::nullopt, std::move(client)), 0};
            }
            return RangesNotServed{};
        }
        return http_error_text(failure);
    }
    // A server that ignores the Range header answers 200 with the whole file; the head handler has
    // stopped that request before its body was read.
    if (status != 206 || !content_range) return RangesNotServed{};
    const auto size = content_range_total(*content_range);
    if (!size) return RangesNotServed{};
    // If-Match compares strongly, so a weak tag would never match and every read would fail with
    // 412. Without a tag, reads go out unguarded.
    if (etag && etag->starts_with("W/")) etag.reset();
    return ProbedRange{std::make_unique<HttpRangeReader>(url, std::move(etag), std::move(client)), *size};
}

// Fills the whole buffer or fails; after a failure the buffer may hold part of the data.
IoStatus HttpRangeReader::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return {};
    // Range ends are inclusive: offset 100 with 50 bytes asks for "bytes=100-149". The early
    // return above keeps an empty buffer from giving an end before the start.
    const std::uint64_t last = offset + buffer.size() - 1;
    std::vector<std::pair<std::string, std::string>> headers{{"Range", fmt::format("bytes={}-{}", offset, last)},
                                                             {"Accept-Encoding", "identity"}};
    if (etag_) headers.emplace_back("If-Match", *etag_);
    // The trailing "-" makes the whole number match, so a start of 1000 is not taken for 100.
    const std::string expected_start = fmt::format("bytes {}-", offset);

    std::optional<IoError> first_failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reset on each attempt, so a second try writes over whatever the first one left in the
        // buffer.
        std::size_t filled = 0;
        std::optional<std::string> refused;
        auto result = client_->get(
            url_, headers,
            [&](const HttpHead& head) {
                if (head.status() != 206) {
                    refused = fmt::format("The server answered a range request with HTTP status {}.", head.status());
                    return false;
                }
                const auto range = plain_header(head, "Content-Range");
                if (!range || !utf8::trim_white_space(*range).starts_with(expected_start)) {
                    refused = "The server sent another part of the file than the one asked for.";
                    return false;
                }
                return true;
            },
            [&](std::string_view bytes) {
                // Cuts off anything beyond the buffer, should the server send more than was asked
                // for.
                const std::size_t take = std::min(bytes.size(), buffer.size() - filled);
                std::memcpy(buffer.data() + filled, bytes.data(), take);
                filled += take;
                return filled < buffer.size();
            });
        // Checked before `result`, because a head handler that stops the request leaves get()
        // reporting success.
        if (refused) return io_fail(read_error(*refused));
        if (result) {
            if (filled == buffer.size()) return {};
            return io_fail(IoError::eof(fmt::format("The server sent {} of the {} bytes asked for.", filled, buffer.size())));
        }
        const HttpFailure& failure = result.error();
        if (failure.status == 412) return io_fail(read_error("The file changed on the server."));
        // Only a failure of the connection itself is tried once more, at once.
        if (failure.status || !failure.transport || attempt == 1) return io_fail(read_error(http_error_text(failure)));
    }
    return {};
}

}  // namespace quorvel
