// Keys typed ahead of a field: a command that opens a field (the search bar, go to, the palette,
// a dialog) asks it to take the keyboard, and the field holds it a frame or two later. The input
// that arrives in between waits, in order, until the frame after the one in which a text field
// holds the keyboard, so that what a person types right after the chord lands in that field
// instead of in the document or nowhere.
#pragma once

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

}  // namespace quorvel
