// The notice of the active tab, drawn in a panel with the id "banner" above the text: what the
// tab wants the user to know (a binary file, a change on disk, a rotated log, a refused command,
// a failed read) with the buttons that answer it. Drawing only records the button pressed; the
// caller applies it after the panel is drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/document/document.h"

namespace quorvel {

enum class BannerAction : std::uint8_t { Dismiss, SwitchToHex, Reload, Follow };

// One button of a notice, and whether it can be pressed in this build.
struct BannerButton {
    std::string label;
    BannerAction action = BannerAction::Dismiss;
    bool available = true;
};

// What a notice shows: its text, whether it is a warning, and its buttons in order.
struct BannerContent {
    std::string text;
    bool warning = false;
    std::vector<BannerButton> buttons;
};

// `modified`: the tab has unsaved edits; `hex_view_available` and `reload_available` say whether
// the program has those parts yet (their buttons are shown greyed out when not).
BannerContent banner_content(const DocNotice& notice, bool modified, bool hex_view_available, bool reload_available);

// Draws the panel at the given place and width; answers the button pressed, and the panel's
// height through `height`.
std::optional<BannerAction> draw_file_banner(const BannerContent& content, float left, float top, float width,
                                             float& height);

// Applies a pressed button to the tab (Dismiss, and Follow's flag); answers whether the reload
// job is wanted (Reload and Follow start it, which the caller owns).
bool apply_banner_action(Document& doc, BannerAction action);

}  // namespace quorvel
