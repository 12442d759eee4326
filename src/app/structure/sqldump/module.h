// The sqldump/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/structure/sqldump/sql_dump_window.h"

namespace quorvel {

inline constexpr CommandList kSqldumpCommandLists[] = {kSqlDumpRows};
inline constexpr DialogRow kSqldumpDialogs[] = {
    dialog_at<SqlDumpWindow>(350),
};

constexpr FeatureRecord sqldump_feature() {
    return {.folder = "sqldump",
            .commands = kSqldumpCommandLists,
            .dialogs = kSqldumpDialogs};
}

}  // namespace quorvel
