/*
 * Uploads the toolkit's font atlas as a texture and paints the toolkit's finished draw lists. The
 * upload stores the texture's name in the atlas as its id, and render turns the id carried by each
 * draw command back into a GL name. Render first sets its pipeline state, then goes through lists,
 * commands and runs in order, since later ones paint over earlier ones. A GL context and a toolkit
 * context must be current while a renderer is built, used or destroyed.
 */
#include "app/shell/gl_renderer.h"

#include "app/shell/draw_runs.h"

#include <GL/gl.h>
#include <imgui.h>

#include <cstddef>
#include <vector>

namespace quorvel {

namespace {

GLuint texture_of(ImTextureID id) { return GLuint(reinterpret_cast<std::uintptr_t>(id)); }

// Sets the state from scratch, so that it also serves as the reset after a callback that changed
// it; the earlier state is not saved.
void set_render_state(ImDrawData* data, int fb_width, int fb_height) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_SCISSOR_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    glViewport(0, 0, fb_width, fb_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float left = data->DisplayPos.x, right = data->DisplayPos.x + data->DisplaySize.x;
    const float top = data->DisplayPos.y, bottom = data->DisplayPos.y + data->DisplaySize.y;
    // Bottom and top are passed so that y grows downwards, as in the toolkit: with DisplayPos at 0
    // and a height of 600, y = 0 lies on the top edge and y = 600 on the bottom one.
    glOrtho(left, right, bottom, top, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

}  // namespace

GlRenderer::GlRenderer() {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "quorvel-gl2";
    // Each command's vertices start at its VtxOffset, so 16-bit indices never overflow.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    rebuild_font_texture();
}

GlRenderer::~GlRenderer() {
    // Zero stands for no texture, a name GL never generates. The atlas's id is cleared too, or it
    // would go on naming a deleted texture.
    if (font_texture_) {
        GLuint id = font_texture_;
        glDeleteTextures(1, &id);
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    }
}

void GlRenderer::rebuild_font_texture() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // A rebuild keeps the texture's name and replaces its image and size, so the id held by the
    // atlas stays the same.
    GLuint id = font_texture_;
    if (!id) glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    font_texture_ = id;
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::uintptr_t(id)));
}

void GlRenderer::clear(int width_px, int height_px, float r, float g, float b, float a) {
    glViewport(0, 0, width_px, height_px);
    // glClear obeys the scissor box, so one left enabled would keep part of the window uncleared.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderer::render(ImDrawData* data) {
    if (!data) return;
    const int fb_width = int(data->DisplaySize.x * data->FramebufferScale.x);
    const int fb_height = int(data->DisplaySize.y * data->FramebufferScale.y);
    if (fb_width <= 0 || fb_height <= 0) return;
    set_render_state(data, fb_width, fb_height);

    const ImVec2 origin = data->DisplayPos;
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    const ImVec2 white_uv = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImVec2 scale = data->FramebufferScale;
    static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);
    const GLenum index_type = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) {
                // The reset value is a marker, not a function, so it must be caught before the
                // call.
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) set_render_state(data, fb_width, fb_height);
                else cmd.UserCallback(list, &cmd);
                continue;
            }
            const float x0 = (cmd.ClipRect.x - origin.x) * scale.x;
            const float y0 = (cmd.ClipRect.y - origin.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - origin.x) * scale.x;
            const float y1 = (cmd.ClipRect.w - origin.y) * scale.y;
            // glScissor rejects a negative size and would keep the previous box, so empty clips
            // are skipped before it.
            if (x1 <= x0 || y1 <= y0 || cmd.ElemCount == 0) continue;
            // GL counts the box from the bottom edge: in a framebuffer 600 high, a clip from y0 =
            // 10 to y1 = 50 starts at 600 - 50 = 550 and is 40 high.
            glScissor(int(x0), int(fb_height - y1), int(x1 - x0), int(y1 - y0));
            glBindTexture(GL_TEXTURE_2D, texture_of(cmd.GetTexID()));
            // Point the arrays at this command's first vertex: its indices count from there.
            const ImDrawVert* base = vertices + cmd.VtxOffset;
            const GLsizei stride = sizeof(ImDrawVert);
            glVertexPointer(2, GL_FLOAT, stride, reinterpret_cast<const char*>(base) + offsetof(ImDrawVert, pos));
            glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const char*>(base) + offsetof(ImDrawVert, uv));
            glColorPointer(4, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const char*>(base) + offsetof(ImDrawVert, col));
            for (const TriangleRun& run : triangle_runs(*list, cmd, atlas, white_uv)) {
                if (run.plain) {
                    glDisable(GL_BLEND);
                    glDisable(GL_TEXTURE_2D);
                }
                // run.first counts from the start of the list's whole index buffer, while the
                // index values count from the command's base vertex.
                glDrawElements(GL_TRIANGLES, GLsizei(run.count), index_type, indices + run.first);
                // Put back at once, because the next run or command relies on the state set before
                // the loops.
                if (run.plain) {
                    glEnable(GL_BLEND);
                    glEnable(GL_TEXTURE_2D);
                }
            }
        }
    }
    // The arrays point into the draw lists' own memory, which a later GL draw must not read
    // through them.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace quorvel
