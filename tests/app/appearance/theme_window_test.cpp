// "Same as the system" in the real program, with a stand-in of the desktop's settings portal on
// a private session bus: the window (dark by default) takes the desktop's light preference and
// turns dark when the desktop does, without any input.
#include "support/program_window.h"
#include "support/session_bus.h"

namespace quorvel {
namespace {

// The ribbon's switch names the theme it would switch to: "Light" while the window is dark.
TEST_F(ProgramWindowTest, TheSystemThemeFollowsTheDesktop) {
    std::string error;
    const auto bus = test::SessionBus::start(dir, error);
    ASSERT_TRUE(bus) << error;
    const auto portal = test::SettingsPortal::start(bus->address(), {2}, error);
    ASSERT_TRUE(portal) << error;
    std::ofstream(dir / "notes.txt") << "some notes\n";
    start({(dir / "notes.txt").string()}, {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}});
    wait_dump([](const std::string& t) { return text_of(t, "menu/theme-switch").has_value(); }, "the ribbon", 30);

    open_palette();
    xdo({"type", "--delay", "40", "same as the system"});
    wait_dump([](const std::string& t) { return t.find("\ntext palette/row/0\tView: Same as the system") != std::string::npos; },
              "the command in the palette", 30);
    xdo({"key", "Return"});
    wait_dump([](const std::string& t) { return text_of(t, "menu/theme-switch") == "Dark"; }, "the desktop's light theme", 30);
    screenshot("theme-system-light");

    // The desktop turns dark; nothing is typed or moved.
    portal->set_colour_scheme(1);
    wait_dump([](const std::string& t) { return text_of(t, "menu/theme-switch") == "Light"; }, "the desktop's dark theme", 30);
    screenshot("theme-system-dark");
}

}  // namespace
}  // namespace quorvel
