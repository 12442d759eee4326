#include "app/shell/window_session.h"

#include <imgui.h>

#include "view/fonts/fallback_fonts.h"
#include "view/fonts/widget_font.h"
#include "app/shell/gl_renderer.h"
#include "app/shell/imgui_platform.h"
#include "app/shell/repaint.h"
#include "view/text_layer.h"
#include "i18n.h"

namespace quorvel {

namespace {

constexpr float kWidgetFontPx = 15.0f;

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
    FallbackLoaderOptions fallback;
    fallback.dirs = font_dir_settings_from_environment();
    fallback.repaint = session->repaint_->notifier();
    auto loader = std::make_shared<FallbackFontLoader>(fallback_font_list(), std::move(fallback));
    // The widgets and the text view share one fallback loader and list; the atlas is built
    // before the painter uploads it.
    session->widget_font_ = std::make_unique<WidgetFont>(kWidgetFontPx, loader, session->repaint_->notifier());
    session->widget_font_->build(*io.Fonts);
    set_current_widget_font(session->widget_font_.get());
    session->platform_ = std::make_unique<ImGuiPlatform>(*session->shell_);
    session->renderer_ = std::make_unique<GlRenderer>();
    session->text_ = TextLayer::create();
    if (session->text_) session->text_->set_fallback_loader(loader);
    session->loop_ = std::make_unique<FrameLoop>(*session->shell_, *session->platform_, *session->renderer_,
                                                 *session->repaint_, session->text_.get());
    session->loop_->set_widget_font(session->widget_font_.get());
    return session;
}

WindowSession::~WindowSession() {
    loop_.reset();
    if (current_widget_font() == widget_font_.get()) set_current_widget_font(nullptr);
    text_.reset();
    renderer_.reset();
    platform_.reset();
    if (ui_) ImGui::DestroyContext(ui_);
    widget_font_.reset();  // after the atlas that drew from its fonts
    repaint_.reset();  // notifiers held by workers go quiet before the window library stops
    shell_.reset();
}

}  // namespace quorvel
