/*
 * Feeds one run's offsets from a private batch into the shared slot: operator() takes them during
 * the run, and finish() must come last, as it moves the remaining batch and stores the outcome.
 */
#include "compare/only_in_list.h"

namespace quorvel {

OnlyInListSink::OnlyInListSink(JobSlot<OnlyInResult> slot, RepaintNotifier repaint)
    : slot_(std::move(slot)), repaint_(std::move(repaint)) {}

void OnlyInListSink::publish_batch(OnlyInResult& r) {
    r.offsets.insert(r.offsets.end(), batch_.begin(), batch_.end());
    batch_.clear();
}

bool OnlyInListSink::operator()(std::uint64_t offset) {
    // Answers true past the limit so that the run goes on and the counts cover all of A.
    if (kept_ >= kOnlyInListLimit) return true;
    ++kept_;
    batch_.push_back(offset);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_publication_ > std::chrono::milliseconds(100)) {
        slot_.update([&](OnlyInResult& r) { publish_batch(r); });
        last_publication_ = now;
        notify(repaint_);
    }
    return true;
}

void OnlyInListSink::finish(const OnlyInOutcome& outcome, std::chrono::steady_clock::time_point started) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now > started ? now - started : std::chrono::steady_clock::duration::zero();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // The remainder below a second: 2.5 s is stored as 2 and 500,000,000.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    slot_.update([&](OnlyInResult& r) {
        // Comes before capped is worked out, which compares against offsets.size(): 1,200,000
        // lines with 1,000,000 kept gives true.
        publish_batch(r);
        if (outcome.status == OnlyInStatus::Failed) {
            r.error = outcome.error ? outcome.error->message : std::string();
        } else {
            r.status = outcome.status;
            r.only = outcome.counts.only;
            r.common = outcome.counts.common;
        }
        r.capped = outcome.status == OnlyInStatus::Done && outcome.counts.only > r.offsets.size();
        r.elapsed_seconds = static_cast<std::uint64_t>(seconds.count());
        r.elapsed_nanoseconds = static_cast<std::uint32_t>(nanos.count());
        r.finished = true;
    });
    notify(repaint_);
}

}  // namespace quorvel
