// What the filter plugs into the frame: the start of a filter saved with the session, once its
// tab has loaded.
#pragma once

#include <memory>

namespace quorvel {

struct App;
struct FrameHooks;

void install_filter_hooks(const std::shared_ptr<App>& app, FrameHooks& hooks);

}  // namespace quorvel
