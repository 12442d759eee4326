/*
 * Copies a requested zoom into the settings; no request changes nothing.
 */
#include "app/kit/central_area.h"

#include "app/app.h"

namespace quorvel {

void take_view_zoom(App& app, const std::optional<ViewZoom>& zoom) {
    if (zoom) app.settings.font_size = zoom->font_size;
}

}  // namespace quorvel
