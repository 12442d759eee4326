// The logreport/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/logs/report/logreport_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kLogreportCommandLists[] = {kLogReportRows};

constexpr FeatureRecord logreport_feature() { return {.folder = "logreport", .commands = kLogreportCommandLists}; }

}  // namespace quorvel
