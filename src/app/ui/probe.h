// The named items of the frame: widgets that name themselves (buttons, rows, fields) note their
// id and centre here while a probe is installed. The view dump lists them ("item
// recovery/restore/0 612 430 1") and tests click by name instead of by coordinates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct ProbeItem {
    std::string id;
    float x = 0, y = 0;   // centre, window points
    bool visible = true;  // false: measured but not on screen (a window in its first frame)
    bool enabled = true;
    std::string text;  // what the item shows, when it carries its text for tests ("text {id}\t{text}")
    bool active = false;  // it holds the keyboard (a field being typed into): "focus {id}"
    // The item's rectangle and the part of the screen its window lets it paint in, window points:
    // "bounds {id} {x0} {y0} {x1} {y1} {clip x0} {clip y0} {clip x1} {clip y1}". An item that
    // reaches outside the clip is cut.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;
    bool operator==(const ProbeItem&) const = default;
};

class Probe {
public:
    void clear() { items_.clear(); }
    void note(ProbeItem item) { items_.push_back(std::move(item)); }
    const std::vector<ProbeItem>& items() const { return items_; }
    // The last item noted with that id, or null.
    const ProbeItem* find(std::string_view id) const;

private:
    std::vector<ProbeItem> items_;
};

// The probe of the UI thread (null: items are not noted).
Probe* current_probe();
void set_current_probe(Probe* probe);

// Notes the last drawn item of the toolkit under `id` (its rectangle's centre; visible unless
// the current window is still hidden or the item has no extent yet), with the text it shows
// when `text` is given.
void note_item(std::string_view id, bool enabled = true, std::string_view text = {});

}  // namespace quorvel
