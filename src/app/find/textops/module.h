// The textops/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/find/textops/edit_commands.h"
#include "app/find/textops/share_safely.h"
#include "app/find/textops/text_op_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kTextopsCommandLists[] = {edit_commands::kRows, kTextOpRows, kShareRows};

constexpr FeatureRecord textops_feature() { return {.folder = "textops", .commands = kTextopsCommandLists}; }

}  // namespace quorvel
