// The "Id patterns" window: the list of keys whose values are ids, one per line, edited as text.
// "OK" stores the list (the defaults are stored as no list of the user's own) and closes the
// window; "Reset to defaults" puts the built-in keys back into the text. The window also holds
// the id tracer, so the finders and the caret line's ids live as long as the App.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/logs/fields/id_tracing.h"
#include "app/ui/window.h"

namespace quorvel {

class IdPatternsWindow : public Window {
public:
    std::string_view id() const override { return "id-patterns"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens the window on `text`, one key per line.
    void open(std::string text) { text_ = std::move(text); }
    bool is_open() const { return text_.has_value(); }
    const std::optional<std::string>& text() const { return text_; }

    IdTracer& tracer() { return tracer_; }
    const IdTracer& tracer() const { return tracer_; }

private:
    std::optional<std::string> text_;  // present while the window is open
    struct Ok {};
    struct Reset {};
    struct Close {};
    std::optional<std::variant<Ok, Reset, Close>> choice_;  // what the last frame chose
    IdTracer tracer_;
};

}  // namespace quorvel
