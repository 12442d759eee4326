// The panel "json": the active tab's JSON or XML structure as a tree whose rows are listed on
// demand, with the path tools above it (the go-to-path field and "Copy path at caret"). What the
// user does while it draws is recorded and carried out in `apply`. It keeps each tab's tree,
// takes the answers of the tree's listing and path jobs, and stops the path job of a tab that goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/message_route.h"
#include "app/structure/json/structure_state.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"

namespace quorvel {

class StructurePanel : public Panel {
public:
    std::string_view id() const override { return "json"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    bool take(App& app, Document* doc, AppMessage& message) override;
    void forget_tab(std::uint64_t document_id) override;
    ~StructurePanel() override;

    // The tab's tree: none until the panel has first shown the tab.
    StructureState* state(std::uint64_t document_id) { return states_.find(document_id); }
    const StructureState* state(std::uint64_t document_id) const { return states_.find(document_id); }
    // Makes `state` the tab's tree. A path job of the tree it replaces runs on: its answer
    // carries the old version and is dropped.
    void put_state(std::uint64_t document_id, StructureState state) { states_.put(document_id, std::move(state)); }

private:
    // What a click or Enter asked for in this frame, carried out in `apply`.
    struct Expand {
        std::size_t row = 0;  // a node's "+", or "Show more" under it
    };
    struct Collapse {
        std::size_t row = 0;
    };
    struct Jump {
        std::uint64_t offset = 0;  // a row clicked: the caret goes to its value
    };
    struct GoToPath {
        std::string path;  // "Go", or Enter in the path field
    };
    struct CopyPathAtCaret {};
    struct ShowFields {};  // "Fields…": the JSON fields of the tab
    using Choice = std::variant<Expand, Collapse, Jump, GoToPath, CopyPathAtCaret, ShowFields>;

    TabStates<StructureState> states_;
    std::optional<Choice> choice_;
    // The go-to-path field: the text being edited, and the tab and state text it was taken from.
    std::string field_;
    std::string field_source_;
    std::uint64_t field_document_ = 0;
    bool field_edited_ = false;
};

// A structure job's result, for the structure panel (StructurePanel::take).
void take_structure_result(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kStructureRoutes[] = {
    route_of<msg::JsonPathResult>({.name = "JsonPathResult", .lookup = drain::Lookup::Tabs}, take_structure_result),  // checked by the panel
};

}  // namespace quorvel
