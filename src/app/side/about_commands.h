// The rows of the commands whose operations about_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_about(CommandContext& context, Command command);
void run_third_party_licenses(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kAbout{.palette = 1410, .name = "About", .title = "About Pendrasolve", .tab = "Help",
    .run = run_about};
inline constexpr CommandRow kThirdPartyLicenses{.palette = 1420, .name = "ThirdPartyLicenses",
    .title = "Third-party licenses", .tab = "Help", .run = run_third_party_licenses};
}  // namespace cmd

inline constexpr const CommandRow* kAboutRows[] = {&cmd::kAbout, &cmd::kThirdPartyLicenses};

}  // namespace quorvel
