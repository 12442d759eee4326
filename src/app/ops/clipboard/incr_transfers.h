// The answers the clipboard owner is sending in pieces, one per paster's window and property.
// Pasters are other programs, and some misbehave: one that asks again and again without reading,
// one that ends in the middle, one that stops reading. So a new request on a window and property
// takes the place of the answer still going out there, no more than kMostLive answers are kept
// (past that the one that moved longest ago goes), an answer whose window is gone is dropped, and
// so is one the paster has not moved for kStalled.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// An answer going out in pieces. The window and the atoms are the X server's ids.
struct IncrTransfer {
    unsigned long requestor = 0;  // the paster's window
    unsigned long property = 0;   // the property on it that each piece is written to
    unsigned long type = 0;       // the pieces' type (UTF8_STRING, STRING, text/html)
    std::shared_ptr<const std::string> bytes;
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point moved{};  // its start, or when the paster last took a piece
};

// The next piece to write, `size` bytes of `bytes` from `from`; an empty piece ends the answer.
struct IncrPiece {
    unsigned long type = 0;
    std::shared_ptr<const std::string> bytes;
    std::size_t from = 0;
    std::size_t size = 0;
};

class IncrTransfers {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMostLive = 64;
    static constexpr std::chrono::seconds kStalled{120};

    // Starts `transfer` (its `sent` and `moved` are set here). One on the same window and property
    // is replaced; past kMostLive the one that moved longest ago is dropped.
    void start(IncrTransfer transfer, Clock::time_point now);
    // The paster took what was written on `property` of `requestor`: the piece to write next, at
    // most `most` bytes; after the empty piece the transfer is gone. None: no transfer there.
    std::optional<IncrPiece> next_piece(unsigned long requestor, unsigned long property, std::size_t most,
                                        Clock::time_point now);
    // Drops the transfer on that window and property, if any (a new request for it came).
    void drop(unsigned long requestor, unsigned long property);
    // Drops every transfer to `requestor` (its window was destroyed).
    void drop_window(unsigned long requestor);
    // Drops the transfers that did not move for kStalled up to `now`.
    void drop_stalled(Clock::time_point now);
    // When the next live transfer stalls; none while there is none.
    std::optional<Clock::time_point> next_stall() const;
    // Whether a transfer to `requestor` is live.
    bool serves(unsigned long requestor) const;
    std::size_t size() const { return live_.size(); }

private:
    std::vector<IncrTransfer> live_;
};

}  // namespace quorvel
