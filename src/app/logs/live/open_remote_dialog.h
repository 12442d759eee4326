// The open-remote dialog: an address typed by the user (a web file, a public S3 object or a
// file behind ssh) and how to read it: in place, whole, or for an ssh file its last megabytes
// and then what is added. It keeps what was typed and chosen for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ui/window.h"

namespace quorvel {

enum class RemoteDialogMode : std::uint8_t { InPlace = 0, WholeFile = 1, Follow = 2 };

inline constexpr std::uint32_t kRemoteFollowMbMax = 4096;

class OpenRemoteDialog : public Window {
public:
    std::string_view id() const override { return "remote"; }
    bool shown(const App&) const override { return open_; }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The OpenRemote command: the dialog as it was left, the focus in the address field.
    void open();
    // Opens what is typed with the chosen mode; closes on success, keeps the refusal otherwise.
    void submit(App& app);

    std::string text;
    RemoteDialogMode mode = RemoteDialogMode::InPlace;
    std::uint32_t follow_mb = 1;
    std::optional<std::string> error;
    bool is_open() const { return open_; }

private:
    bool open_ = false;
    bool focus_pending_ = false;
    struct Choices {
        std::optional<std::string> text;
        std::optional<RemoteDialogMode> mode;
        std::optional<std::uint32_t> follow_mb;
        bool open = false;
        bool cancel = false;
    } choices_;
};

}  // namespace quorvel
