// The side/ folder's record for the list of features.
#pragma once

#include "app/kit/feature_record.h"
#include "app/side/about_window.h"
#include "app/side/apply_update.h"
#include "app/side/file_associations_window.h"
#include "app/side/sample_log_job.h"
#include "app/side/update_window.h"
#include "app/side/welcome_page.h"
#include "app/side/whats_new_window.h"

namespace quorvel {

inline constexpr CommandList kSideCommandLists[] = {kAboutRows, kFileAssociationRows, kUpdateRows};
// The numbers rise from 250 to 295, above the 200 and 210 used by the folder and properties
// dialogs, with gaps that leave room for more.
inline constexpr DialogRow kSideDialogs[] = {
    dialog_at<LicensesWindow>(250), dialog_at<AboutWindow>(260), dialog_at<UpdateWindow>(270),
    dialog_at<WhatsNewWindow>(280), dialog_at<FileAssociationsWindow>(290), dialog_at<SampleLogHolder>(295),
};
inline constexpr MessageRoute kUpdateRoutes[] = {
    route_of<msg::UpdateDownloaded>({.name = "UpdateDownloaded", .lookup = drain::Lookup::None}, apply_update_result),
};
// Each entry is a view of a whole route array, so another group of routes can be added as one more
// entry.
inline constexpr std::span<const MessageRoute> kSideRouteLists[] = {kUpdateRoutes};
inline constexpr FrameStepRow kSideFrameSteps[] = {{FrameStep::SampleLog, app_step<take_sample_log>}};

// Designated initializers must follow the order in which the record declares its fields. Those
// left out, such as panels, keep their default values.
constexpr FeatureRecord side_feature() {
    return {.folder = "side",
            .commands = kSideCommandLists,
            .routes = kSideRouteLists,
            .dialogs = kSideDialogs,
            .frame_steps = kSideFrameSteps};
}

}  // namespace quorvel
