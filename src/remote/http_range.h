// A file on a web server read in place: one probe learns whether the server serves ranges, the
// size and the strong ETag; every read of the document is then one range request guarded by that
// ETag, so a file replaced on the server fails the read instead of mixing two versions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "file.h"
#include "remote/http.h"

namespace quorvel {

class HttpRangeReader final : public ReadAt {
public:
    HttpRangeReader(std::string url, std::optional<std::string> etag, std::shared_ptr<HttpClient> client)
        : url_(std::move(url)), etag_(std::move(etag)), client_(std::move(client)) {}

    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

    const std::string& url() const { return url_; }
    const std::optional<std::string>& etag() const { return etag_; }

private:
    std::string url_;
    std::optional<std::string> etag_;
    std::shared_ptr<HttpClient> client_;
};

struct ProbedRange {
    std::unique_ptr<HttpRangeReader> reader;
    std::uint64_t size = 0;
};

// The server does not serve this file in ranges: download it whole.
struct RangesNotServed {};

// The probe: a failure text, RangesNotServed, or the reader and the size. An empty file on a
// server that refuses the one-byte range with 416 "bytes */0" opens as size 0.
using RangeProbe = std::variant<std::string, RangesNotServed, ProbedRange>;
RangeProbe remote_range_reader(const std::string& url, const RemoteSettings& settings);

}  // namespace quorvel
