#include "app/window_session.h"

#include <imgui.h>

#include "app/font_lookup.h"
#include "app/gl_renderer.h"
#include "app/imgui_platform.h"
#include "app/repaint.h"
#include "app/text_layer.h"

namespace quorvel {

namespace {

constexpr float kWidgetFontPx = 15.0f;

// The widgets' font from the system's sans-serif face; the toolkit's built-in one otherwise.
void load_widget_font(ImGuiIO& io) {
    FontLookup lookup;
    if (auto file = lookup.match_family("sans-serif"); file && file->index == 0) {
        ImFontConfig config;
        config.OversampleH = 2;
        if (io.Fonts->AddFontFromFileTTF(file->path.c_str(), kWidgetFontPx, &config,
                                         io.Fonts->GetGlyphRangesDefault()))
            return;
    }
    io.Fonts->AddFontDefault();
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
    session->text_ = TextLayer::create("monospace");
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
