// The windows of the program and their order: the panels as the host docks them, then the
// dialogs in drawing order (later ones over earlier ones). A new window adds its row here.
#include "app/ui/window_set.h"

#include "app/recovery/recovery_window.h"
#include "app/status_bar/status_bar.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/banner.h"
#include "app/tabs/tab_bar.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/confirm_modal.h"
#include "app/ui/error_modal.h"

namespace quorvel {

namespace {

template <class W>
std::unique_ptr<Window> make() {
    return std::make_unique<W>();
}
template <class W>
std::unique_ptr<Panel> make_panel() {
    return std::make_unique<W>();
}

struct PanelRow {
    std::unique_ptr<Panel> (*make)();
    PanelSide side;
};

// The status bar first: the actions it and the widgets before it recorded are applied before
// the tab bar is drawn.
const PanelRow kPanels[] = {
    {make_panel<StatusBar>, PanelSide::Bottom},
    {make_panel<TabBar>, PanelSide::Top},
    {make_panel<BannerPanel>, PanelSide::Top},
};

std::unique_ptr<Window> (*const kDialogs[])() = {
    make<TabSwitcher>, make<ArchiveChooser>, make<ConfirmModal>, make<ErrorModal>, make<RecoveryWindow>,
};

}  // namespace

WindowSet::WindowSet() {
    for (const PanelRow& row : kPanels) {
        std::unique_ptr<Panel> panel = row.make();
        panel->dock(row.side, 0);
        panels_.push_back(panel.get());
        windows_.push_back(std::move(panel));
    }
    for (const auto& make_dialog : kDialogs) {
        windows_.push_back(make_dialog());
        dialogs_.push_back(windows_.back().get());
    }
}

}  // namespace quorvel
