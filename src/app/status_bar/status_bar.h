// The status bar along the bottom of the window: the status message while it is fresh, the
// running on-disk operation and one row per task with its Cancel button.
#pragma once

#include <array>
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
    // The fields the bar shows are remembered in the state file.
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;

    // Which of the bar's seven fields it shows (chosen from its menu).
    using Fields = std::array<bool, 7>;
    const Fields& fields() const { return fields_; }
    void set_fields(const Fields& fields) { fields_ = fields; }

private:
    Fields fields_{true, true, true, true, false, false, false};
    std::vector<std::uint64_t> cancelled_;  // tasks whose Cancel was pressed this frame
    bool message_expired_ = false;
};

}  // namespace quorvel
