// The window that offers the unsaved edits of ended processes (Restore, Save text as…,
// Discard) and the program's recovery settings read once at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/recovery/recovery_state.h"
#include "app/ui/window.h"

namespace quorvel {

struct App;

// Shown while journals are offered; runs at most one action after it is drawn.
class RecoveryWindow : public Window {
public:
    std::string_view id() const override { return "recovery"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Where each row's buttons were drawn last (window tests click them).
    const std::vector<RecoveryRowPlace>& rows() const { return rows_; }

    RecoveryState& state() { return state_; }
    const RecoveryState& state() const { return state_; }

private:
    RecoveryState state_;  // the journal folder, this process's journals and the recovered ones
    enum class Action : std::uint8_t { Restore, Save, Discard };  // the order of the row's buttons
    struct Chosen {
        Action action = Action::Restore;
        std::size_t index = 0;
    };
    std::optional<Chosen> chosen_;
    std::vector<RecoveryRowPlace> rows_;
    bool hidden_ = false;  // measured off screen this frame: one more frame places it
};

// The recovery journal of unsaved edits, which the recovery window keeps (the App's journal
// operations in app/recovery/recovery.cpp work on it).
RecoveryState& recovery_state(App& app);
const RecoveryState& recovery_state(const App& app);

// The journal folder: QUORVEL_RECOVERY_DIR when set and not empty, else "recovery" beside the
// state file, else none; QUORVEL_JOURNAL_REST_MS (a test's shorter pause before a journal is
// written).
RecoveryOptions recovery_options_from_environment(const std::optional<std::filesystem::path>& state_file);

}  // namespace quorvel
