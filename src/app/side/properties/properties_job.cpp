/*
 * Reads a document window by window, once to hash it and once to gather statistics, so that the
 * whole text never has to sit in one buffer. Both loops look at the cancel flag before each window
 * and record progress after it. The hash is handed back as a return value, while properties_job
 * writes partial and final results to a shared slot and asks for a repaint after each.
 */
#include "app/side/properties/properties_job.h"

#include <openssl/evp.h>

#include <chrono>
#include <memory>

namespace quorvel {

std::optional<std::string> sha256_of_document(const PieceTree& text, const CancelFlag& cancel, const ProgressPair* progress,
                                              const RepaintNotifier& repaint, std::uint64_t window) {
    auto last = std::chrono::steady_clock::now();
    const std::uint64_t length = text.len();
    if (progress) progress->total.store(length);
    // The smart pointer frees the context on every early return below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    // The buffer is no larger than the document needs: 10 bytes of text with a window of 4096 take
    // 10. An empty document skips the loop and gets the hash of empty input.
    std::string buffer(std::min<std::uint64_t>(window, std::max<std::uint64_t>(length, 1)), '\0');
    for (std::uint64_t at = 0; at < length;) {
        if (cancel.is_set()) return std::nullopt;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(window, length - at));
        // A failed read gives the same empty answer as a cancel, so a caller that must tell them
        // apart has to look at the flag.
        if (!text.copy_range(at, std::span<char>(buffer.data(), n))) return std::nullopt;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return std::nullopt;
        at += n;
        if (progress) progress->done.store(at);
        if (const auto now = std::chrono::steady_clock::now(); repaint && now - last >= std::chrono::milliseconds(100)) {
            last = now;
            notify(repaint);
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte comes first: 0xAF becomes "af", and the 32 bytes of SHA-256
        // become 64 characters.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

void properties_job(const PieceTree& text, const CancelFlag& cancel, const ProgressPair& progress,
                    const JobSlot<PropertiesState>& state, const RepaintNotifier& repaint,
                    std::chrono::milliseconds publish_every, std::uint64_t window) {
    const std::uint64_t length = text.len();
    const Encoding& encoding = text.encoding();
    progress.total.store(length);
    StatsScanner scanner = Stats::new_scanner(encoding, length);
    std::string buffer;
    auto last = std::chrono::steady_clock::now();
    bool stopped = false;
    // Limiting the start to the length keeps a very short document in range. With a start of 3, a
    // length of 10 and a window of 4, the reads are 3 to 7 and 7 to 10.
    for (std::uint64_t at = std::min(encoding.content_start, length); at < length;) {
        if (cancel.is_set()) {
            stopped = true;
            break;
        }
        const std::uint64_t end = std::min(at + window, length);
        const auto [read, n] = text.read_into(at, end, buffer);
        if (!read) {
            stopped = true;
            break;
        }
        Stats::scan_chunk(scanner, at, std::string_view(buffer.data(), n), encoding.kind);
        at = end;
        progress.done.store(at);
        if (const auto now = std::chrono::steady_clock::now(); now - last >= publish_every) {
            last = now;
            // A copy is marked as unfinished, so readers can tell it from the final figures and
            // the scanner's own running state is left alone.
            Stats partial = scanner.stats;
            partial.done = false;
            partial.final_break = false;
            state.update([&](PropertiesState& s) { s.stats = partial; });
            notify(repaint);
        }
    }
    if (stopped) {
        // A read error is a failure; a cancel is the window going away.
        if (!cancel.is_set()) state.update([](PropertiesState& s) { s.failed = true; });
        notify(repaint);
        return;
    }
    const Stats finished = Stats::finish(scanner, length);
    // Worked out before the update below, which then stores the finished statistics and the times
    // together, so the final figures are not published ahead of the times.
    const std::optional<FirstLastTimes> times = first_last_timestamps(text);
    state.update([&](PropertiesState& s) {
        s.stats = finished;
        s.times = times;
    });
    notify(repaint);
}

}  // namespace quorvel
