// The clipboard/ folder's record for the list of features.
#pragma once

#include "app/feature_record.h"
#include "app/ops/clipboard/clipboard_commands.h"

namespace quorvel {

inline constexpr std::span<const CommandRow> kClipboardCommandLists[] = {kClipboardRows};

constexpr FeatureRecord clipboard_feature() { return {.folder = "clipboard", .commands = kClipboardCommandLists}; }

}  // namespace quorvel
