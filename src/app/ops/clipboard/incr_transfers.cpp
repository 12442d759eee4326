/*
 * Keeps the state of answers that go out in pieces, at most one for each pair of window and
 * property. It makes no X call and reads no clock: the caller passes the time in and writes the
 * pieces out. The time a transfer last moved decides both which one gives way when the list is
 * full and which ones count as stalled.
 */
#include "app/ops/clipboard/incr_transfers.h"

#include <algorithm>

namespace quorvel {

void IncrTransfers::start(IncrTransfer transfer, Clock::time_point now) {
    // Dropped before the count below, so that replacing a transfer never pushes out another one.
    drop(transfer.requestor, transfer.property);
    if (live_.size() >= kMostLive) {
        live_.erase(std::min_element(live_.begin(), live_.end(),
                                     [](const IncrTransfer& a, const IncrTransfer& b) { return a.moved < b.moved; }));
    }
    transfer.sent = 0;
    transfer.moved = now;
    live_.push_back(std::move(transfer));
}

std::optional<IncrPiece> IncrTransfers::next_piece(unsigned long requestor, unsigned long property, std::size_t most,
                                                   Clock::time_point now) {
    const auto at = std::find_if(live_.begin(), live_.end(), [&](const IncrTransfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (at == live_.end()) return std::nullopt;
    // With 2,500,000 bytes and most at 1,048,576 the sizes are 1,048,576, 1,048,576, 402,848 and
    // then 0.
    IncrPiece piece{at->type, at->bytes, at->sent, std::min(most, at->bytes->size() - at->sent)};
    at->sent += piece.size;
    at->moved = now;
    // Ends only on the empty piece, which is still returned because the paster needs it to see the
    // end.
    if (piece.size == 0) live_.erase(at);
    return piece;
}

void IncrTransfers::drop(unsigned long requestor, unsigned long property) {
    std::erase_if(live_, [&](const IncrTransfer& t) { return t.requestor == requestor && t.property == property; });
}

void IncrTransfers::drop_window(unsigned long requestor) {
    std::erase_if(live_, [&](const IncrTransfer& t) { return t.requestor == requestor; });
}

void IncrTransfers::drop_stalled(Clock::time_point now) {
    // Includes the exact moment next_stall returns, so a caller that wakes then finds the transfer
    // due.
    std::erase_if(live_, [&](const IncrTransfer& t) { return now - t.moved >= kStalled; });
}

std::optional<IncrTransfers::Clock::time_point> IncrTransfers::next_stall() const {
    if (live_.empty()) return std::nullopt;
    const auto oldest = std::min_element(live_.begin(), live_.end(),
                                         [](const IncrTransfer& a, const IncrTransfer& b) { return a.moved < b.moved; });
    return oldest->moved + kStalled;
}

bool IncrTransfers::serves(unsigned long requestor) const {
    return std::any_of(live_.begin(), live_.end(), [&](const IncrTransfer& t) { return t.requestor == requestor; });
}

}  // namespace quorvel
