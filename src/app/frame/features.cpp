// The list of features: every feature folder's record, in one place. The command table the
// dispatcher and the palette read, the route table the drain reads, the question table the
// confirm modal reads and the panel and dialog tables the window set is made from are gathered
// from it at compile time, with the checks that keep them whole: no row is listed twice, no two
// rows share a name, a default chord or a palette place, every row has its facts, every message
// kind has exactly one applier, no two question rows share a kind, no two panels or dialogs share a
// place, and every record names the folder its module.h is in.
// The frame's slots take their features' steps from here too, each slot's in the order of this
// list, with the check that every step names a slot that takes features' steps; and the state
// file's window keys, with the check that each has a key and a place of its own.
// A new feature adds its line here.
#include "app/kit/feature_record.h"

#include <array>

#include "app/appearance/module.h"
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
#include "app/menus/module.h"
#include "app/ops/clipboard/module.h"
#include "app/ops/code/module.h"
#include "app/ops/convert/module.h"
#include "app/recovery/module.h"
#include "self_test/module.h"
#include "app/shell/module.h"
#include "app/side/folder/module.h"
#include "app/side/module.h"
#include "app/side/properties/module.h"
#include "app/split/module.h"
#include "app/structure/json/module.h"
#include "app/structure/sqldump/module.h"
#include "app/status_bar/module.h"
#include "app/tables/module.h"
#include "app/tabs/archive/module.h"
#include "app/tabs/module.h"

namespace quorvel {

namespace {

constexpr FeatureRecord kFeatures[] = {
    appearance_feature(),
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
    menus_feature(),
    navigation_feature(),
    onlyin_feature(),
    properties_feature(),
    recovery_feature(),
    self_test_feature(),
    search_feature(),
    shell_feature(),
    side_feature(),
    split_feature(),
    sqldump_feature(),
    status_bar_feature(),
    table_feature(),
    tabs_feature(),
    textops_feature(),
    values_feature(),
};

// How many lists (or rows) of one kind the features hold together.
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

// Every feature's rows of one kind, ordered by their places.
template <class Row, auto FeatureRecord::*rows>
constexpr auto rows_by_place() {
    std::array<Row, list_count<rows>()> out{};
    std::size_t n = 0;
    for (const FeatureRecord& feature : kFeatures) {
        for (const Row& row : feature.*rows) {
            std::size_t i = n++;
            for (; i > 0 && row.place < out[i - 1].place; --i) out[i] = out[i - 1];
            out[i] = row;
        }
    }
    return out;
}

template <class Row, std::size_t N>
constexpr bool places_unique(const std::array<Row, N>& sorted) {
    for (std::size_t i = 0; i < N; ++i) {
        if (sorted[i].place == 0) return false;
        if (i > 0 && sorted[i].place == sorted[i - 1].place) return false;
    }
    return true;
}

template <class Row, std::size_t N>
constexpr bool every_row_makes(const std::array<Row, N>& rows) {
    for (const Row& row : rows) {
        if (!row.make) return false;
    }
    return true;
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

// A record is written in its folder's module.h and names that folder: a folder renamed or
// regrouped with its record's name left behind fails here, at the record's place in the list.
constexpr bool names_its_folder(const FeatureRecord& feature) {
    constexpr std::string_view kModule = "/module.h";
    std::string_view path = feature.written_in;
    if (!path.ends_with(kModule)) return false;
    path.remove_suffix(kModule.size());
    const std::size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == feature.folder;
}
// The first record that does not, by its place in the list (the compiler's note shows it).
constexpr std::size_t first_record_misnaming_its_folder() {
    for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
        if (!names_its_folder(kFeatures[i])) return i;
    }
    return std::size(kFeatures);
}
constexpr std::size_t kMisnamedRecord = first_record_misnaming_its_folder();
static_assert(kMisnamedRecord == std::size(kFeatures),
              "a feature's record names another folder than the one its module.h is in");

constexpr auto kCommandLists = all_lists<const CommandRow*, &FeatureRecord::commands>();
constexpr std::size_t command_count() {
    std::size_t n = 0;
    for (const CommandList& list : kCommandLists) n += list.size();
    return n;
}
// The rows by palette place; how many commands there are and how many command values they
// stand for (a payload row's values each count).
constexpr auto kCommandRows = rows_by_palette<command_count()>(kCommandLists);
constexpr std::size_t kCommandValueCount = command_value_count(kCommandRows);
static_assert(row_facts_unique(kCommandRows),
              "a row is listed twice, two commands share a name or a default chord, or a row lacks a fact");
static_assert(palette_places_unique(kCommandRows), "two commands share a place in the palette, or a row has none");
// The sanitizer builds instrument a function's address, so it is no constant there: the checks
// that rows name their functions hold in the normal build, which make test compiles first.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUORVEL_CHECK_ROW_FUNCTIONS 1
#endif
#ifdef QUORVEL_CHECK_ROW_FUNCTIONS
static_assert(every_row_runs(kCommandRows), "a command row has no operation");
#endif
// Every command value in palette order: each plain row, each payload row's values.
constexpr auto kAllCommands = commands_of_rows<kCommandValueCount>(kCommandRows);

constexpr auto kRouteLists = all_lists<MessageRoute, &FeatureRecord::routes>();
static_assert(one_route_per_kind(kRouteLists), "every message kind has exactly one row");
constexpr RouteTable kRoutes = gather_routes(kRouteLists);

constexpr auto kQuestionLists = all_lists<QuestionRow, &FeatureRecord::questions>();
static_assert(one_row_per_question(kQuestionLists),
              "two question rows share a kind, or a row lacks its kind's name or its button");
constexpr auto kQuestions = gather_questions<question_count(kQuestionLists)>(kQuestionLists);

constexpr auto kPanels = rows_by_place<PanelRow, &FeatureRecord::panels>();
static_assert(places_unique(kPanels), "two panels share a place, or a panel row has none");
#ifdef QUORVEL_CHECK_ROW_FUNCTIONS
static_assert(every_row_makes(kPanels), "a panel row has no window");
#endif
constexpr auto kDialogs = rows_by_place<DialogRow, &FeatureRecord::dialogs>();
static_assert(places_unique(kDialogs), "two dialogs share a place, or a dialog row has none");

// Every feature's state-file keys, one after another.
constexpr auto gather_state_keys() {
    std::array<StateKey, list_count<&FeatureRecord::state_keys>()> out{};
    std::size_t n = 0;
    for (const FeatureRecord& feature : kFeatures) {
        for (const StateKey& key : feature.state_keys) out[n++] = key;
    }
    return out;
}
constexpr auto kStateKeys = gather_state_keys();

// A window's key is no App key and no other window's, follows one of the App's keys, and no two
// keys share a place; a list keeps at least its first item.
constexpr bool state_keys_whole() {
    for (std::size_t i = 0; i < kStateKeys.size(); ++i) {
        const StateKey& k = kStateKeys[i];
        if (k.key.empty() || is_app_state_key(k.key) || !is_app_state_key(k.after) || (k.list && k.kept == 0)) return false;
        for (std::size_t j = i + 1; j < kStateKeys.size(); ++j) {
            const StateKey& other = kStateKeys[j];
            if (k.key == other.key || (k.after == other.after && k.at == other.at)) return false;
        }
    }
    return true;
}
static_assert(state_keys_whole(), "a state-file key is listed twice, shares a place, is an App key or follows none");

// The features' frame steps ordered by slot, each slot's in the order of the list: slot i's
// steps are rows[starts[i]] up to rows[starts[i + 1]].
struct FrameStepTable {
    std::array<FrameStepRow, list_count<&FeatureRecord::frame_steps>()> rows{};
    std::array<std::size_t, kFrameStepCount + 1> starts{};
};

constexpr FrameStepTable gather_frame_steps() {
    FrameStepTable table;
    std::size_t n = 0;
    for (std::size_t slot = 0; slot < kFrameStepCount; ++slot) {
        table.starts[slot] = n;
        for (const FeatureRecord& feature : kFeatures) {
            for (const FrameStepRow& row : feature.frame_steps) {
                if (std::size_t(row.slot) == slot) table.rows[n++] = row;
            }
        }
    }
    table.starts[kFrameStepCount] = n;
    return table;
}

constexpr bool frame_steps_in_feature_slots() {
    for (const FeatureRecord& feature : kFeatures) {
        for (const FrameStepRow& row : feature.frame_steps) {
            if (std::size_t(row.slot) >= kFrameStepCount || !takes_feature_steps(row.slot)) return false;
        }
    }
    return true;
}
static_assert(frame_steps_in_feature_slots(), "a frame step names a slot that takes no features' steps");
constexpr FrameStepTable kFrameSteps = gather_frame_steps();
static_assert(kFrameSteps.starts[kFrameStepCount] == kFrameSteps.rows.size(), "a frame step names no slot");

}  // namespace

std::span<const FeatureRecord> features() { return kFeatures; }

std::span<const StateKey> window_state_keys() { return kStateKeys; }

std::span<const FrameStepRow> frame_steps_of(FrameStep slot) {
    const std::size_t i = std::size_t(slot);
    if (i >= kFrameStepCount) return {};
    return std::span<const FrameStepRow>(kFrameSteps.rows).subspan(kFrameSteps.starts[i],
                                                                   kFrameSteps.starts[i + 1] - kFrameSteps.starts[i]);
}

std::span<const CommandRow* const> command_rows() { return kCommandRows; }

std::span<const Command> all_commands() { return kAllCommands; }

const RouteTable& route_table() { return kRoutes; }

std::span<const QuestionRow> question_table() { return kQuestions; }

std::span<const PanelRow> panel_table() { return kPanels; }

std::span<const DialogRow> dialog_table() { return kDialogs; }

}  // namespace quorvel
