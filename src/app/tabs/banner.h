// The notice above the text of the active tab (the "banner" panel): what it says and which
// buttons it offers for each kind of notice, and what each button does. The choice made while
// the panel is drawn is applied after drawing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "app/ui/window.h"

namespace quorvel {

struct App;

enum class BannerButton : std::uint8_t { SwitchToHex, Reload, ReloadDiscardingEdits, Follow, OpenPrevious, Dismiss };

// One notice as drawn: its translated text, whether it is a warning, and its buttons in order.
struct BannerContent {
    std::string text;
    bool warning = false;
    std::vector<BannerButton> buttons;
};

// `unsaved`: the tab has edits not saved (reloading would discard them).
BannerContent banner_content(const DocNotice& notice, bool unsaved);
// The translated label of a button ("Open {file}" names the file of the notice's previous path).
std::string banner_button_label(BannerButton button, const DocNotice& notice);

// A button of the last drawn banner, in window coordinates (window tests click it).
struct DrawnBannerButton {
    std::string label;
    float x = 0, y = 0, width = 0, height = 0;
};

// What a button does to the tab (and, for "Open {file}", to the App on the next frame).
void apply_banner_button(App& app, Document& doc, BannerButton button);

// Drops a notice that stopped being true, whatever made it so: "looks binary" once the tab is in
// the hex view, "grew on disk" once the tab follows its file (whose growth is then read, as the
// notice's own Follow button does). Called for every tab each frame.
void retire_stale_notice(App& app, Document& doc);

// Opens the file a banner button asked for on the frame before.
void open_banner_request(App& app);

// The panel "banner" with the active tab's notice; the button pressed is applied after drawing.
class BannerPanel : public Panel {
public:
    std::string_view id() const override { return "banner"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The buttons as drawn last (window tests click them).
    const std::vector<DrawnBannerButton>& drawn() const { return drawn_; }
    // A file to open on the next frame ("Open {file}").
    void open_next_frame(std::filesystem::path path) { open_next_frame_ = std::move(path); }
    std::optional<std::filesystem::path> take_open_request() { return std::exchange(open_next_frame_, std::nullopt); }

private:
    std::vector<DrawnBannerButton> drawn_;
    std::optional<BannerButton> pressed_;
    std::uint64_t pressed_document_ = 0;
    std::optional<std::filesystem::path> open_next_frame_;
};

}  // namespace quorvel
