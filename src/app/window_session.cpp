#include "app/window_session.h"

#include <imgui.h>

#include "app/font_lookup.h"
#include "app/fonts/fallback_fonts.h"
#include "app/gl_renderer.h"
#include "app/imgui_platform.h"
#include "app/repaint.h"
#include "app/text_layer.h"
#include "i18n.h"

namespace quorvel {

namespace {

constexpr float kWidgetFontPx = 15.0f;

// Every character the interface texts of all languages use, so that a language switch never
// shows missing glyphs in the widgets. The atlas holds only these, which keeps it small even
// with Chinese. The ranges must outlive the atlas build, hence the static storage.
const ImWchar* interface_glyph_ranges(ImGuiIO& io) {
    static ImVector<ImWchar> ranges;
    if (!ranges.empty()) return ranges.Data;
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
    for (const std::string_view key : translation_keys()) builder.AddText(key.data(), key.data() + key.size());
    for (const UiLanguage lang : all_ui_languages()) {
        for (const TranslationRow& row : translation_table(lang))
            builder.AddText(row.translated.data(), row.translated.data() + row.translated.size());
    }
    builder.AddChar(0x2026);  // "…", added by code to cut labels
    // Marks drawn by code: the modified tab's "●", "×", "›", "◀" and "▶".
    for (const ImWchar c : {ImWchar(0x25CF), ImWchar(0x00D7), ImWchar(0x203A), ImWchar(0x25C0), ImWchar(0x25B6)})
        builder.AddChar(c);
    builder.BuildRanges(&ranges);
    return ranges.Data;
}

// The widgets' font from the system's sans-serif face, with a face that has the Chinese
// characters merged in; the toolkit's built-in one when no system font is found.
void load_widget_font(ImGuiIO& io) {
    FontLookup lookup;
    const ImWchar* ranges = interface_glyph_ranges(io);
    auto file = lookup.match_family("sans-serif");
    if (!file) {
        io.Fonts->AddFontDefault();
        return;
    }
    ImFontConfig config;
    config.OversampleH = 2;
    config.FontNo = file->index;
    if (!io.Fonts->AddFontFromFileTTF(file->path.c_str(), kWidgetFontPx, &config, ranges)) {
        io.Fonts->AddFontDefault();
        return;
    }
    // U+4E2D is a common Han character: the face that has it serves the Chinese texts.
    if (auto cjk = lookup.font_for_code_point(0x4E2D, "sans-serif"); cjk && cjk->path != file->path) {
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.OversampleH = 1;
        merge.FontNo = cjk->index;
        io.Fonts->AddFontFromFileTTF(cjk->path.c_str(), kWidgetFontPx, &merge, ranges);
    }
}

}  // namespace

std::expected<std::unique_ptr<WindowSession>, std::string> WindowSession::open(const WindowOptions& options) {
    auto shell = WindowShell::open(options);
    if (!shell) return std::unexpected(shell.error());
    std::unique_ptr<WindowSession> session(new WindowSession());
    session->shell_ = std::move(*shell);
    session->repaint_ = std::make_unique<RepaintHub>();
    IMGUI_CHECKVERSION();
    session->ui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(session->ui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // panel sizes are kept by the program's own state
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    load_widget_font(io);
    session->platform_ = std::make_unique<ImGuiPlatform>(*session->shell_);
    session->renderer_ = std::make_unique<GlRenderer>();
    session->text_ = TextLayer::create();
    if (session->text_) {
        FallbackLoaderOptions fallback;
        fallback.dirs = font_dir_settings_from_environment();
        fallback.repaint = session->repaint_->notifier();
        session->text_->set_fallback_loader(std::make_shared<FallbackFontLoader>(fallback_font_list(), std::move(fallback)));
    }
    session->loop_ = std::make_unique<FrameLoop>(*session->shell_, *session->platform_, *session->renderer_,
                                                 *session->repaint_, session->text_.get());
    return session;
}

WindowSession::~WindowSession() {
    loop_.reset();
    text_.reset();
    renderer_.reset();
    platform_.reset();
    if (ui_) ImGui::DestroyContext(ui_);
    repaint_.reset();  // notifiers held by workers go quiet before the window library stops
    shell_.reset();
}

}  // namespace quorvel
