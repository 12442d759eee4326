// The panel "json": the active tab's JSON or XML structure as a tree whose rows are listed on
// demand, with the path tools above it (the go-to-path field and "Copy path at caret"). What the
// user does while it draws is recorded and carried out in `apply`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/window.h"

namespace quorvel {

class StructurePanel : public Panel {
public:
    std::string_view id() const override { return "json"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

private:
    std::vector<std::size_t> expand_;
    std::optional<std::size_t> collapse_;
    std::optional<std::uint64_t> jump_;
    std::optional<std::string> go_;
    bool copy_path_ = false;
    bool fields_ = false;  // "Fields…": the JSON fields of the tab
    // The go-to-path field: the text being edited, and the tab and state text it was taken from.
    std::string field_;
    std::string field_source_;
    std::uint64_t field_document_ = 0;
    bool field_edited_ = false;
};

}  // namespace quorvel
