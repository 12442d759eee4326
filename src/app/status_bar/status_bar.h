// The status bar along the bottom of the window: the status message while it is fresh, the
// running on-disk operation and one row per task with its Cancel button.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ui/window.h"

namespace quorvel {

class StatusBar : public Panel {
public:
    std::string_view id() const override { return "status"; }
    bool shown(const App& app) const override;
    void draw(const App& app) override;
    void apply(App& app) override;

private:
    std::vector<std::uint64_t> cancelled_;  // tasks whose Cancel was pressed this frame
    bool message_expired_ = false;
};

}  // namespace quorvel
