// The visible side of find in files: the "Find in files" window (query, folder, file names,
// sub-folders) and the results panel ("files") that shows the current run while it grows and
// opens a clicked hit with its match selected.
#pragma once

#include <optional>
#include <variant>

#include "app/find/filter/find_in_files.h"
#include "app/ui/window.h"

namespace quorvel {

struct App;

// The results panel; it owns the current run.
class FilesPanel : public Panel {
public:
    std::string_view id() const override { return "files"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    std::optional<FindInFilesRun>& run() { return run_; }
    const std::optional<FindInFilesRun>& run() const { return run_; }

    // The hits of the current run so far, the one opened last (the next step goes on from it),
    // and opening one as a click on its row does.
    std::size_t hit_count() const;
    std::optional<std::size_t> selected_hit() const;
    void open_hit(App& app, std::size_t index);

private:
    std::optional<FindInFilesRun> run_;
    // The hit opened last, with the results it indexes (a new run starts without one).
    std::optional<std::size_t> selected_;
    std::shared_ptr<const SharedFindInFilesResults> selected_in_;
    std::optional<HitSelection> pending_;
    struct OpenHit {
        std::size_t index = 0;
    };
    struct Cancel {};
    struct SearchAgain {};
    struct Close {};
    // What the last frame chose, carried out after it.
    std::optional<std::variant<OpenHit, Cancel, SearchAgain, Close>> choice_;
};

class FindInFilesWindow : public Window {
public:
    std::string_view id() const override { return "find-in-files"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The `FindInFiles` command: opens the window, its folder filled in when empty (the folder
    // the side bar asks to search replaces it).
    void open(App& app);
    bool is_open() const { return open_; }
    // Shows the window again as it was left ("Search again" of the results).
    void reopen() { open_ = true; }
    void close() { open_ = false; }
    FindInFilesInputs& inputs() { return inputs_; }

private:
    // "Browse…": the folder dialog, starting in the typed folder; a chosen one replaces the text.
    void browse_folder(App& app);

    // Its query is a copy of the search bar's, taken as each frame is drawn.
    FindInFilesInputs inputs_{{}, {}, std::string(kFindInFilesNames), true};
    bool query_edited_ = false;  // the fields changed the query: it goes back to the bar
    bool open_ = false;
    bool focus_ = false;
    struct Browse {};
    struct Start {};
    struct Close {};
    // What the last frame chose, carried out after it.
    std::optional<std::variant<Browse, Start, Close>> choice_;
};

}  // namespace quorvel
