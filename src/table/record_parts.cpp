#include "table/record_parts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "jobs/parallel_sort.h"
#include "table/quote_machine.h"

namespace quorvel {
namespace {

// A sink that only lets the machine keep its state.
struct StateOnlySink {
    static constexpr bool wants_quoted_terminators = false;
    void delimiter(std::size_t) {}
    bool terminator(std::size_t) { return true; }
    void quoted_terminator(std::size_t) {}
};

// The first offset after a terminator unit at or after `from` (units counted from `from`);
// `end` when there is none, none on a failed read.
std::optional<std::uint64_t> after_terminator(const PieceTree& tree, std::uint64_t from, std::uint64_t end,
                                              std::uint32_t terminator) {
    const Encoding& enc = tree.encoding();
    const std::size_t w = unit_width(enc);
    constexpr std::uint64_t kStep = 65'536;
    for (std::uint64_t pos = from; pos + w <= end;) {
        const std::uint64_t stop = std::min(end, pos + kStep);
        const MaybeView view = tree.read_range(pos, stop);
        if (!view || view->size() != stop - pos) return std::nullopt;
        const unsigned char* bytes = view->as_slice().data();
        const std::size_t n = view->size() - view->size() % w;
        for (std::size_t i = 0; i < n; i += w) {
            if (read_unit(enc.kind, bytes + i) == terminator) return pos + i + w;
        }
        if (n == 0) break;
        pos += n;
    }
    return end;
}

// The quote states at `to` after running [from, to) from "field start" and from "inside quotes".
struct PartStates {
    std::array<QuoteState, 2> after{QuoteState::FieldStart, QuoteState::Quoted};
    WalkOutcome outcome = WalkOutcome::Done;
};

PartStates part_states(const PieceTree& tree, const MachineUnits& units, std::uint64_t from, std::uint64_t to,
                       const CancelFlag& cancel, std::uint64_t window) {
    PartStates out;
    StateOnlySink sink;
    out.outcome = with_units(tree.encoding().kind, [&]<class U>() {
        return detail::scan_windows(tree, from, to, cancel, nullptr, window,
                                    [&](const unsigned char* bytes, std::size_t n, std::uint64_t) {
                                        for (QuoteState& s : out.after) run_quote_machine<U>(bytes, 0, n, s, units, sink);
                                        return true;
                                    });
    });
    return out;
}

}  // namespace

std::expected<std::vector<std::uint64_t>, WalkOutcome> record_parts(const PieceTree& tree, const Dialect& dialect,
                                                                     std::size_t parts, const CancelFlag& cancel,
                                                                     std::uint64_t minimum, std::uint64_t window) {
    const auto [start, end] = walk_range(tree, dialect, 0, tree.len());
    const Encoding& enc = tree.encoding();
    const std::size_t w = unit_width(enc);
    const MachineUnits units = machine_units(enc, dialect.delim, dialect.quote, true);
    const std::uint64_t span = end - start;
    const std::uint64_t most = span / std::max<std::uint64_t>(minimum, 1);
    const std::size_t n = static_cast<std::size_t>(std::clamp<std::uint64_t>(most, 1, std::max<std::size_t>(parts, 1)));

    // Candidates: just after the first terminator unit at or after each even share.
    std::vector<std::uint64_t> candidates{start};
    for (std::size_t p = 1; p < n; ++p) {
        std::uint64_t nominal = start + span / n * p;
        nominal -= (nominal - start) % w;
        if (nominal <= candidates.back()) continue;
        const auto at = after_terminator(tree, nominal, end, units.terminator);
        if (!at) return std::unexpected(WalkOutcome::ReadFailed);
        if (*at > candidates.back() && *at < end) candidates.push_back(*at);
    }
    candidates.push_back(end);

    const std::size_t k = candidates.size() - 1;
    std::vector<PartStates> states(k);
    const auto run = [&](std::size_t i) {
        states[i] = part_states(tree, units, candidates[i], candidates[i + 1], cancel, window);
    };
    run_in_parts(k, run);
    for (const PartStates& s : states) {
        if (s.outcome != WalkOutcome::Done) return std::unexpected(s.outcome);
    }

    // Chained from the table start: a candidate is a record start when the terminator before it
    // ended a record.
    std::vector<std::uint64_t> cuts{start};
    QuoteState state = QuoteState::FieldStart;
    for (std::size_t i = 0; i + 1 < k; ++i) {
        state = states[i].after[state == QuoteState::FieldStart ? 0 : 1];
        if (state == QuoteState::FieldStart) cuts.push_back(candidates[i + 1]);
    }
    cuts.push_back(end);
    if (cuts.size() == 1) cuts.push_back(end);
    return cuts;
}

}  // namespace quorvel
