// The list of features: every feature folder's record, in one place. The command table the
// dispatcher reads and the route table the drain reads are gathered from it at compile time,
// with the checks that keep them whole: every command has exactly one row, no two rows share a
// name or a default chord, and every message kind has exactly one applier. A new feature adds
// its line here.
#include "app/feature_record.h"

#include <array>

#include "app/comparison/compare/module.h"
#include "app/comparison/onlyin/module.h"
#include "app/find/filter/module.h"
#include "app/find/navigation/module.h"
#include "app/find/search/module.h"
#include "app/find/textops/module.h"
#include "app/frame/module.h"
#include "app/logs/fields/module.h"
#include "app/logs/live/module.h"
#include "app/logs/report/module.h"
#include "app/logs/tools/module.h"
#include "app/logs/values/module.h"
#include "app/ops/clipboard/module.h"
#include "app/ops/code/module.h"
#include "app/ops/convert/module.h"
#include "app/side/folder/module.h"
#include "app/side/module.h"
#include "app/side/properties/module.h"
#include "app/structure/json/module.h"
#include "app/structure/sqldump/module.h"
#include "app/tables/module.h"
#include "app/tabs/archive/module.h"
#include "app/tabs/module.h"

namespace quorvel {

namespace {

constexpr FeatureRecord kFeatures[] = {
    archive_feature(),
    clipboard_feature(),
    code_feature(),
    compare_feature(),
    convert_feature(),
    filter_feature(),
    folder_feature(),
    frame_feature(),
    json_feature(),
    live_feature(),
    logfields_feature(),
    logreport_feature(),
    logtools_feature(),
    logvalues_feature(),
    navigation_feature(),
    onlyin_feature(),
    properties_feature(),
    search_feature(),
    side_feature(),
    sqldump_feature(),
    table_feature(),
    tabs_feature(),
    textops_feature(),
};

template <auto FeatureRecord::*lists>
constexpr std::size_t list_count() {
    std::size_t n = 0;
    for (const FeatureRecord& feature : kFeatures) n += (feature.*lists).size();
    return n;
}

// Every feature's lists of one kind, one after another.
template <class Row, auto FeatureRecord::*lists>
constexpr auto all_lists() {
    std::array<std::span<const Row>, list_count<lists>()> out{};
    std::size_t n = 0;
    for (const FeatureRecord& feature : kFeatures) {
        for (const std::span<const Row> list : feature.*lists) out[n++] = list;
    }
    return out;
}

constexpr bool folders_unique() {
    for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
        for (std::size_t j = i + 1; j < std::size(kFeatures); ++j) {
            if (kFeatures[i].folder == kFeatures[j].folder) return false;
        }
    }
    return true;
}
static_assert(folders_unique(), "a folder has two records");

constexpr auto kCommandLists = all_lists<CommandRow, &FeatureRecord::commands>();
static_assert(one_row_per_command(kCommandLists), "every command has exactly one row");
constexpr CommandTable kCommands = gather_command_rows(kCommandLists);
static_assert(row_facts_unique(kCommands), "two commands share a name or a default chord, or a row lacks a fact");

constexpr auto kRouteLists = all_lists<MessageRoute, &FeatureRecord::routes>();
static_assert(one_route_per_kind(kRouteLists), "every message kind has exactly one applier");
constexpr RouteTable kRoutes = gather_routes(kRouteLists);

}  // namespace

std::span<const FeatureRecord> features() { return kFeatures; }

const CommandTable& command_table() { return kCommands; }

const RouteTable& route_table() { return kRoutes; }

}  // namespace quorvel
