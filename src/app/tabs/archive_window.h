// Archives in tabs: an archive opened without a member lists its members, and the chooser
// window "Open a file from {archive}" lets the user pick the one to open in the archive's tab;
// dismissing the chooser closes that tab.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/message_route.h"
#include "app/ui/window.h"
#include "decompress/decompress.h"

namespace quorvel {

struct App;
class Document;
namespace msg {
struct ArchiveListing;
}

// What an archive listing names: the archive and its kind.
struct ArchiveSource {
    std::filesystem::path path;
    ArchiveKind kind = ArchiveKind::None;
};

// The chooser while it is shown.
struct ArchiveWindow {
    std::filesystem::path archive;
    std::vector<ArchiveMember> members;
    std::string filter;
    std::uint64_t document_id = 0;
    bool focus_filter = true;
    std::optional<std::size_t> selection;  // an index into `members`: it survives filter changes
    // As drawn last: how many members the filter lets through and where the first one's row is
    // (window points), for the view dump of tests.
    std::size_t shown = 0;
    float first_row_x = 0, first_row_y = 0;
};

// The listing of the tab's archive arrived: the tab's open job is over and the chooser opens.
void apply_archive_listing(App& app, Document& doc, msg::ArchiveListing& listing);

// Opens the chosen member in the tab that listed the archive; the chooser closes.
void open_archive_entry(App& app, const std::string& member);

// The members whose names hold the filter text (letter case ignored), in archive order.
std::vector<const ArchiveMember*> filtered_members(const ArchiveWindow& window);

// The indexes of the members the filter lets through, in archive order.
std::vector<std::size_t> visible_member_indexes(const ArchiveWindow& window);
// The chooser's title: "Open a file from {archive}" with the archive's file name (not its folders).
std::string archive_window_title(const std::filesystem::path& archive);

// The keys of one frame over the visible members: Down (looked at first) and Up move the
// selection one place within the visible list, starting at its first entry when the selected
// one is hidden or none is; Enter chooses the selected entry when visible, else the first
// visible one. Nothing visible: the arrows clear the selection and Enter chooses nothing.
struct ArchiveKeys {
    bool down = false, up = false, enter = false;
};
struct ArchiveKeyOutcome {
    std::optional<std::size_t> selection;
    std::optional<std::size_t> chosen;
};
ArchiveKeyOutcome archive_list_keys(const std::vector<std::size_t>& visible, std::optional<std::size_t> selection,
                                    ArchiveKeys keys);

// The chooser window "Open a file from {archive}": a filter field and the members it lets
// through; a click opens one, the close box or Escape closes the archive's tab.
class ArchiveChooser : public Window {
public:
    std::string_view id() const override { return "archive"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // The listing of an archive opened without a member.
    bool take(App& app, Document* doc, AppMessage& message) override;

    void open(ArchiveWindow window) { window_ = std::move(window); }
    // Takes the chooser's state out (it closes).
    std::optional<ArchiveWindow> take() { return std::exchange(window_, std::nullopt); }
    const std::optional<ArchiveWindow>& state() const { return window_; }
    std::optional<ArchiveWindow>& state() { return window_; }

private:
    // What the chooser asked for this frame: a member to open (Enter, a double click or "Open"),
    // or to be dismissed (its close box or Escape), which a member chosen in the same frame beats.
    struct OpenMember {
        std::string name;
    };
    struct Dismiss {};
    std::optional<ArchiveWindow> window_;
    std::optional<std::variant<OpenMember, Dismiss>> choice_;
    unsigned filter_id_ = 0;  // the toolkit's id of the filter field, once drawn
};

// An archive's member list, for the chooser (ArchiveChooser::take).
void take_archive_listing(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kArchiveChooserRoutes[] = {
    route_of<msg::ArchiveListing>({.name = "ArchiveListing", .lookup = drain::Lookup::Tabs}, take_archive_listing),
};

}  // namespace quorvel
