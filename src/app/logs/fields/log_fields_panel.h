// The "fields" side panel: the key and value rows of the caret's line when it is a JSON object
// or logfmt pairs, following the caret each frame. Each row's menu filters or highlights the
// lines with that value, or counts every value of the field into a new tab; the choice made
// while drawing is carried out in `apply`.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/logs/fields/line_fields.h"
#include "app/ui/window.h"

namespace quorvel {

// What a row's menu asked for in this frame.
struct FieldValueAction {
    struct FilterLines {
        SearchQuery query;
        bool without = false;  // keep the lines without the value
    };
    struct HighlightValue {
        SearchQuery query;
    };
    struct CountValues {
        std::string key;
        RecordKind kind = RecordKind::Json;
    };
    struct CopyValue {
        std::string text;
    };
    std::variant<FilterLines, HighlightValue, CountValues, CopyValue> value;
};

// The five entries of a field's menu, drawn into the open menu; each puts its action into `slot`
// ("Copy value" too: a clipboard that refuses the value is told when the action is applied).
void field_value_menu(std::optional<FieldValueAction>& slot, const RecordField& field, RecordKind kind);

class LogFieldsPanel : public Panel {
public:
    static constexpr float kDefaultWidth = 300;

    std::string_view id() const override { return "fields"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    const CaretFieldsCache& cache() const { return cache_; }

private:
    void draw_rows(const RecordFields& fields);

    struct Close {};
    CaretFieldsCache cache_;
    // The row menu's choice, or the header's "×" (drawn first: a menu choice in the same frame
    // replaces it).
    std::optional<std::variant<Close, FieldValueAction>> choice_;
};

}  // namespace quorvel
