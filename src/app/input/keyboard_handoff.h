// Keys typed ahead of a field: a command that opens a field (the search bar, go to, the palette,
// a dialog) asks it to take the keyboard, and the field holds it a frame or two later. The input
// that arrives in between waits, in order, until the frame after the one in which a text field
// holds the keyboard, so that what a person types right after the chord lands in that field
// instead of in the document or nowhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel {

class KeyboardHandOff {
public:
    // A field was asked to take the keyboard while frame `frame` ran; `active_field` is the text
    // field that held the keyboard then (none: no field).
    void claim(std::uint64_t frame, std::optional<unsigned> active_field);

    // Whether the input that has arrived waits instead of going to frame `next_frame`, given the
    // text field that held the keyboard when the last frame ended. A field asked in the frame just
    // run takes the keyboard in the next one at the earliest; one that does not take it within a
    // few frames (it was closed, or never drawn) gives the input back.
    bool hold(std::uint64_t next_frame, std::optional<unsigned> active_field);

    bool claimed() const { return first_frame_.has_value(); }

    // Frames a claim holds the input at most, counted from its first ask.
    static constexpr std::uint64_t kMaxFrames = 8;

private:
    std::optional<std::uint64_t> first_frame_;
    std::uint64_t last_frame_ = 0;
    std::optional<unsigned> field_at_claim_;
};

// The hand-off of the UI thread, which every field and the frame's input glue share.
KeyboardHandOff& ui_keyboard_handoff();

// Keys typed after a copy or cut that runs as a job (a long selection, a list's lines): the
// clipboard takes the text only when the job ends, so a paste typed right after it would paste
// what the clipboard held before, and an edit typed right after a cut would leave the cut text in
// place. While such a job runs, the input that arrives waits, in order, for the frame after its
// text reached the clipboard; a job that takes longer than kMaxWait (a remote file that stopped
// answering) gives the input back.
class ClipboardJobs {
public:
    using Clock = std::chrono::steady_clock;
    void started(Clock::time_point now = Clock::now());
    // Its text reached the clipboard, or it failed.
    void ended();
    bool hold(Clock::time_point now = Clock::now());
    int running() const { return running_; }

    static constexpr std::chrono::seconds kMaxWait{10};

private:
    int running_ = 0;
    bool gave_up_ = false;
    Clock::time_point first_start_{};
};

// The clipboard jobs of the UI thread.
ClipboardJobs& ui_clipboard_jobs();

}  // namespace quorvel
