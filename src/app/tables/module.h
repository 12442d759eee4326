// The table/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/tables/conversions_log_table.h"
#include "app/tables/join_tables_window.h"
#include "app/tables/problems_panel.h"
#include "app/tables/table_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kTableCommandLists[] = {kTableRows, kJoinTablesRows, kProblemsRows,
    kLogTableRows};

constexpr FeatureRecord table_feature() { return {.folder = "table", .commands = kTableCommandLists}; }

}  // namespace quorvel
