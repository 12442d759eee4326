// The commands of the JSON check, JSON diff and JSON fields tools, as rows for the command table.
#pragma once

#include "app/kit/command_row.h"
#include "app/structure/json/json_check_panel.h"
#include "app/structure/json/json_diff_panel.h"
#include "app/structure/json/json_fields_window.h"

namespace quorvel {

namespace cmd {

inline constexpr CommandRow kCheckJson{.palette = 970, .name = "CheckJson", .title = "Check JSON", .tab = "Advanced",
    .run = run_check_json};
inline constexpr CommandRow kCompareJson{.palette = 390, .name = "CompareJson", .title = "Compare JSON with…",
    .tab = "Advanced", .run = run_compare_json};
inline constexpr CommandRow kJsonFields{.palette = 1040, .name = "JsonFields", .title = "JSON fields…", .tab = "View",
    .run = run_json_fields};
}  // namespace cmd

inline constexpr const CommandRow* kJsonPanelRows[] = {&cmd::kCheckJson, &cmd::kCompareJson, &cmd::kJsonFields};

}  // namespace quorvel
