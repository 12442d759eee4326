/*
 * Gathers the inputs of a font set, builds it and installs it in the text layer; the per-frame
 * check repeats this when new fallback fonts are announced.
 */
#include "view/fonts/user_font.h"

#include "view/fonts/fallback_fonts.h"
#include "view/fonts/font_set.h"
#include "view/text_layer.h"
#include "i18n.h"

namespace quorvel {

std::expected<bool, std::string> load_user_font(TextLayer& layer, const std::optional<std::filesystem::path>& path) {
    FontSetInputs in;
    in.defaults = &built_in_font_set();
    in.user_font = path;
    in.chinese_interface = current_ui_language() == UiLanguage::Chinese;
    if (const FallbackFontLoader* loader = layer.fallback_loader()) in.dirs = loader->dirs();
    in.fallbacks = &fallback_font_list();
    auto built = build_font_set(in);
    if (!built) return std::unexpected(built.error());
    if (!layer.install(built->set)) return std::unexpected(std::string(translate("The font has no Latin letters.")));
    return built->monospaced;
}

bool reload_font_if_requested(TextLayer& layer, const std::optional<std::filesystem::path>& path) {
    // The flag is cleared before rebuilding, so fonts announced during the rebuild set it again
    // and get their own rebuild at a later call.
    if (!fonts_changed().exchange(false, std::memory_order_acquire)) return false;
    if (!load_user_font(layer, path)) (void)load_user_font(layer, std::nullopt);
    return true;
}

}  // namespace quorvel
