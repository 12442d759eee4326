// The window set, made from the gathered panel and dialog tables (the features' rows in their
// places, frame/features.cpp): the panels as the host docks them, then the dialogs in drawing
// order (later ones over earlier ones).
#include "app/ui/window_set.h"

namespace quorvel {

WindowSet::WindowSet() {
    for (const PanelRow& row : panel_table()) {
        Panel* content = nullptr;
        if (row.make) {
            std::unique_ptr<Panel> panel = row.make();
            content = panel.get();
            windows_.push_back(std::move(panel));
        }
        panels_.push_back(DockedRow{&row, content});
    }
    for (const DialogRow& row : dialog_table()) {
        windows_.push_back(row.make());
        dialogs_.push_back(windows_.back().get());
    }
}

}  // namespace quorvel
