// Where each kind of worker message is applied: every module that owns kinds declares, in its
// own header, a list of rows (kind, its name, how the drain finds its document and tells it
// stale, applier); the route table gathers the lists by variant index and refuses at compile
// time a kind with no row or with two. A kind a window waits for has the row that hands it to
// that window's `take`. A new kind is its struct in app_message.h and one row in its module (with
// the list's name in its folder's record, module.h); no switch or positional table grows.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <span>
#include <type_traits>
#include <variant>

#include "app/app_message.h"
#include "app/document/document_job.h"

namespace quorvel {

struct App;
class Document;

// Applies one message that passed the drain's checks; `doc` is its document (null for kinds
// that name none).
using MessageApplier = void (*)(App& app, Document* doc, AppMessage& message);

// How the drain treats a message before its applier sees it.
namespace drain {
// Where its document is looked for.
enum class Lookup : std::uint8_t {
    None,         // the kind names no document
    Tabs,
    TabsAndSide,  // also the comparison's right-hand document
    Stored,       // kept for a window that compares the id itself
    Journal,      // the journal registry
    TaskList,     // the task list's row goes, whatever becomes of the outcome
};
// What makes it stale (bits of the rule's checks): its document's version or add-buffer base
// moved on, an on-disk operation runs, the text is not ready or takes no edits, or a newer
// request of its kind was made since.
enum Check : std::uint8_t {
    kVersion = 1,
    kBase = 2,
    kBusy = 4,
    kReady = 8,
    kEditable = 16,
    kGeneration = 32,
};
// Where the text of a stale result goes.
enum class StaleTo : std::uint8_t { Status, SearchBar, Error };
}  // namespace drain

// A kind's facts for the drain.
struct DrainRule {
    std::string_view name;  // the kind's name, as traces and test reports give it
    drain::Lookup lookup = drain::Lookup::None;
    std::uint8_t checks = 0;
    std::optional<DocumentJob> release;  // the document's job handle released before the checks
    const char* stale_text = nullptr;    // English; null: a stale result is dropped silently
    drain::StaleTo stale_to = drain::StaleTo::Status;
};

struct MessageRoute {
    std::size_t kind = kAppMessageKinds;  // the variant index
    MessageApplier apply = nullptr;
    DrainRule rule;
};

// The variant index of a kind.
template <class T, std::size_t I = 0>
constexpr std::size_t message_kind() {
    static_assert(I < kAppMessageKinds, "not a kind of AppMessage");
    if constexpr (std::is_same_v<T, std::variant_alternative_t<I, AppMessage>>) {
        return I;
    } else {
        return message_kind<T, I + 1>();
    }
}

template <class T>
constexpr MessageRoute route_of(DrainRule rule, MessageApplier apply) {
    return {message_kind<T>(), apply, rule};
}

using RouteTable = std::array<MessageRoute, kAppMessageKinds>;

// Whether the lists hold exactly one row for each kind, each with its name. Whether each row has its applier is
// checked when the program's table is first read (every_route_applies): a sanitizer build cannot
// compare a function's address with null while compiling.
constexpr bool one_route_per_kind(std::span<const std::span<const MessageRoute>> lists) {
    std::array<int, kAppMessageKinds> seen{};
    for (const auto& list : lists) {
        for (const MessageRoute& row : list) {
            if (row.kind >= kAppMessageKinds || row.rule.name.empty()) return false;
            if (++seen[row.kind] > 1) return false;
        }
    }
    for (const int rows : seen) {
        if (rows != 1) return false;
    }
    return true;
}

// Whether every row of the lists has an applier.
bool every_route_applies(std::span<const std::span<const MessageRoute>> lists);

constexpr RouteTable gather_routes(std::span<const std::span<const MessageRoute>> lists) {
    RouteTable table{};
    for (const auto& list : lists) {
        for (const MessageRoute& row : list) table[row.kind] = row;
    }
    return table;
}

constexpr bool one_route_per_kind(std::initializer_list<std::span<const MessageRoute>> lists) {
    return one_route_per_kind(std::span(lists.begin(), lists.size()));
}
inline bool every_route_applies(std::initializer_list<std::span<const MessageRoute>> lists) {
    return every_route_applies(std::span(lists.begin(), lists.size()));
}

constexpr RouteTable gather_routes(std::initializer_list<std::span<const MessageRoute>> lists) {
    return gather_routes(std::span(lists.begin(), lists.size()));
}

// The gathered table of every feature's routes, by kind (the one the list of features holds).
const RouteTable& route_table();

// The route table's row of a kind (by variant index).
const MessageRoute& message_route(std::size_t kind);

}  // namespace quorvel
