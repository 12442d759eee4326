// Go to symbol: the window that lists the symbols of the active code file, narrows them by the
// typed letters and moves the caret to the one picked. The scan runs as the "symbols" job over a
// snapshot; its result is kept for the document and version it was made for and reused while
// they stay the same.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/find/navigation/goto_symbol_commands.h"
#include "app/find/navigation/goto_symbol_scan.h"
#include "app/ui/ui_context.h"
#include "app/ui/window.h"
#include "jobs/job_slot.h"

namespace quorvel {

class GotoSymbolWindow : public Window {
public:
    static constexpr std::size_t kRankLimit = 300;

    std::string_view id() const override { return "symbols"; }
    bool shown(const App&) const override { return open_; }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The command: opens the window for the active document, starting a scan unless the held
    // list was made for this document and version; for a file without symbol rules, or one
    // still loading, a status message instead.
    void start(App& app);
    bool is_open() const { return open_; }

    // The frame's steps without drawing: takes an arrived result, makes the shown list for the
    // query, keeps the selection inside it and moves it by the keys; Enter chooses.
    void step(const ListKeys& keys);
    void set_query(std::string query);
    bool scanning() const { return pending_.has_value(); }
    const std::optional<std::vector<Symbol>>& symbols() const { return symbols_; }
    const std::vector<std::size_t>& rows() const { return rows_; }  // indices into symbols()
    std::size_t selected() const { return selected_; }

private:
    void make_rows();

    std::optional<JobSlot<std::optional<SymbolScanResult>>> pending_;
    std::optional<std::vector<Symbol>> symbols_;
    std::vector<std::string> texts_;  // the symbols' texts, for the ranking
    bool truncated_ = false;
    std::uint64_t for_document_ = 0;
    std::uint64_t for_version_ = 0;
    std::string query_;
    std::size_t selected_ = 0;
    bool open_ = false;
    bool focus_request_ = false;
    bool focus_given_ = false;
    bool scroll_to_selected_ = false;
    std::size_t drawn_rows_ = 0;   // the list's length in the last frame drawn
    bool resize_pending_ = false;
    std::vector<std::size_t> rows_;
    std::optional<std::size_t> chosen_;  // a symbol index
    bool escape_ = false;
};

}  // namespace quorvel
