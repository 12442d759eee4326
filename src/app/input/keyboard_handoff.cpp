#include "app/input/keyboard_handoff.h"

namespace quorvel {

void KeyboardHandOff::claim(std::uint64_t frame, std::optional<unsigned> active_field) {
    // A field asked again (its window placed itself a frame late) keeps the first claim's field,
    // the one the keys must not go to, and its start, which bounds the wait.
    if (!first_frame_) {
        first_frame_ = frame;
        field_at_claim_ = active_field;
    }
    last_frame_ = frame;
}

bool KeyboardHandOff::hold(std::uint64_t next_frame, std::optional<unsigned> active_field) {
    if (!first_frame_) return false;
    const auto since = [&](std::uint64_t frame) { return next_frame > frame ? next_frame - frame : 0; };
    if (since(*first_frame_) <= kMaxFrames) {
        // The frame after a claim is the one in which the field takes the keyboard.
        if (since(last_frame_) <= 1) return true;
        // A new field holds it; the same field asked again (Ctrl+F in the bar) has it back by now.
        const bool taken = active_field && (active_field != field_at_claim_ || since(last_frame_) > 2);
        if (!taken) return true;
    }
    first_frame_.reset();
    field_at_claim_.reset();
    return false;
}

KeyboardHandOff& ui_keyboard_handoff() {
    static KeyboardHandOff handoff;
    return handoff;
}

void ClipboardJobs::started(Clock::time_point now) {
    if (running_++ == 0) {
        first_start_ = now;
        gave_up_ = false;
    }
}

void ClipboardJobs::ended() {
    if (running_ > 0) --running_;
}

bool ClipboardJobs::hold(Clock::time_point now) {
    if (running_ == 0 || gave_up_) return false;
    // Waiting longer than that, the window would seem to ignore the keyboard.
    if (now - first_start_ > kMaxWait) {
        gave_up_ = true;
        return false;
    }
    return true;
}

ClipboardJobs& ui_clipboard_jobs() {
    static ClipboardJobs jobs;
    return jobs;
}

}  // namespace quorvel
