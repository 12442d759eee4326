// A toolkit context without a display for drawing windows in tests: a built font atlas, frames
// of a fixed size, the probe of named items, and clicks, keys and typing queued for the next
// frames. Header-only: only the tests that link the window layer include it.
#pragma once

#include <imgui.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/probe.h"

namespace quorvel::test {

class HeadlessUi {
public:
    explicit HeadlessUi(float width = 1280, float height = 800) {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        // The old key IO: the toolkit's keys at their own numbers.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        set_current_probe(&probe_);
    }
    ~HeadlessUi() {
        set_current_probe(nullptr);
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // One frame: the next queued input, then `draw`, then the frame's end. The probe holds the
    // items `draw` named.
    void frame(const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        for (bool& down : io.KeysDown) down = false;
        if (!steps_.empty()) {
            const Step step = std::move(steps_.front());
            steps_.pop_front();
            if (step.mouse) io.MousePos = *step.mouse;
            io.MouseDown[0] = step.mouse_down && step.button == 0;
            io.MouseDown[1] = step.mouse_down && step.button == 1;
            if (step.key) io.KeysDown[*step.key] = true;
            if (!step.text.empty()) io.AddInputCharactersUTF8(step.text.c_str());
        } else {
            // The secondary button stays as a test set it by hand; a queued right-click ends with
            // its own release step.
            io.MouseDown[0] = false;
        }
        probe_.clear();
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        ++frames_;
    }
    // `frame` until `done` or `limit` frames (a window may take a few frames to place itself).
    bool frames_until(const std::function<void()>& draw, const std::function<bool()>& done, int limit = 20) {
        for (int i = 0; i < limit; ++i) {
            frame(draw);
            if (done()) return true;
        }
        return false;
    }

    // Queues a click on the item named `id` in the last frame (pointer over it and pressed, then
    // released: the toolkit's buttons act on the release, two frames later). False when the last
    // frame named no such item or did not show it (a new window measures itself off screen in
    // its first frame).
    bool click(std::string_view id) {
        const ProbeItem* item = probe_.find(id);
        if (!item || !item->visible) return false;
        const ImVec2 at(item->x, item->y);
        steps_.push_back(Step{at, true, std::nullopt, {}});
        steps_.push_back(Step{at, false, std::nullopt, {}});
        return true;
    }
    // The same with the secondary button (a row's context menu).
    bool right_click(std::string_view id) {
        const ProbeItem* item = probe_.find(id);
        if (!item || !item->visible) return false;
        const ImVec2 at(item->x, item->y);
        steps_.push_back(Step{at, true, std::nullopt, {}, 1});
        steps_.push_back(Step{at, false, std::nullopt, {}, 1});
        return true;
    }
    // Queues a drag of the item named `id` in the last frame by `by` points: pressed over it,
    // moved half way and the rest with the button down, released at the end. False as for click.
    bool drag(std::string_view id, ImVec2 by) {
        const ProbeItem* item = probe_.find(id);
        if (!item || !item->visible) return false;
        const ImVec2 at(item->x, item->y);
        const ImVec2 mid(at.x + by.x / 2, at.y + by.y / 2);
        const ImVec2 end(at.x + by.x, at.y + by.y);
        steps_.push_back(Step{at, true, std::nullopt, {}});
        steps_.push_back(Step{mid, true, std::nullopt, {}});
        steps_.push_back(Step{end, true, std::nullopt, {}});
        steps_.push_back(Step{end, false, std::nullopt, {}});
        return true;
    }
    // Queues a click at `at` wherever it lands (pressed, then released).
    void click_at(ImVec2 at) {
        steps_.push_back(Step{at, true, std::nullopt, {}});
        steps_.push_back(Step{at, false, std::nullopt, {}});
    }
    // Queues a move of the pointer to `at` (no button) for the next frame.
    void move_to(ImVec2 at) { steps_.push_back(Step{at, false, std::nullopt, {}}); }
    // Queues a press of a toolkit key (ImGuiKey_Escape, ImGuiKey_Enter…) for the next frame.
    void key(ImGuiKey key) { steps_.push_back(Step{std::nullopt, false, int(key), {}}); }
    // Queues typed text for the next frame.
    void type(std::string text) { steps_.push_back(Step{std::nullopt, false, std::nullopt, std::move(text)}); }
    // Whether queued input is still waiting for frames.
    bool pending() const { return !steps_.empty(); }

    const Probe& probe() const { return probe_; }
    // The vertices every draw list of the last frame holds (each drawn glyph adds four).
    int vertices() const {
        const ImDrawData* data = ImGui::GetDrawData();
        if (!data) return 0;
        int total = 0;
        for (int i = 0; i < data->CmdListsCount; ++i) total += data->CmdLists[i]->VtxBuffer.Size;
        return total;
    }
    int frames() const { return frames_; }

private:
    struct Step {
        std::optional<ImVec2> mouse;
        bool mouse_down = false;
        std::optional<int> key;
        std::string text;
        int button = 0;  // which button `mouse_down` holds: 0 primary, 1 secondary
    };
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    Probe probe_;
    std::deque<Step> steps_;
    int frames_ = 0;
};

}  // namespace quorvel::test
