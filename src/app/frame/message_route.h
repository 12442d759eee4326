// Where each kind of worker message is applied: every module that owns kinds declares, in its
// own header, a list of rows (kind, applier); the route table gathers the lists by variant index
// and refuses at compile time a kind with no row or with two. A kind a window waits for has the
// row that hands it to that window's `take`. Adding a kind's applier is a row in its module and
// the list's name in its folder's record (module.h); no switch grows.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <variant>

#include "app/app_message.h"

namespace quorvel {

struct App;
class Document;

// Applies one message that passed the drain's checks; `doc` is its document (null for kinds
// that name none).
using MessageApplier = void (*)(App& app, Document* doc, AppMessage& message);

struct MessageRoute {
    std::size_t kind = kAppMessageKinds;  // the variant index
    MessageApplier apply = nullptr;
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
constexpr MessageRoute route_of(MessageApplier apply) {
    return {message_kind<T>(), apply};
}

using RouteTable = std::array<MessageRoute, kAppMessageKinds>;

// Whether the lists hold exactly one row for each kind. Whether each row has its applier is
// checked when the program's table is first read (every_route_applies): a sanitizer build cannot
// compare a function's address with null while compiling.
constexpr bool one_route_per_kind(std::span<const std::span<const MessageRoute>> lists) {
    std::array<int, kAppMessageKinds> seen{};
    for (const auto& list : lists) {
        for (const MessageRoute& row : list) {
            if (row.kind >= kAppMessageKinds) return false;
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

// The clipboard, through the UI thread's toolkit context; skipped when none is set there.
void set_clipboard_through_ui(const std::string& text);

// Selects [start, end) (clamped) and asks the view to scroll to it and centre it, counting a jump.
void select_and_centre(Document& doc, std::uint64_t start, std::uint64_t end);

}  // namespace quorvel
