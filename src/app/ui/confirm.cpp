#include "app/ui/confirm.h"

#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "app/format.h"
#include "app/low_space.h"
#include "app/tabs/saving.h"
#include "i18n.h"

namespace quorvel {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// What an unanswered question leaves behind when it is dropped (cancelled or replaced): a save
// that was to close its tab no longer will.
void release_unconfirmed(App& app, const ConfirmAction& action) {
    std::uint64_t id = 0;
    if (const auto* a = std::get_if<confirm::SaveOverChange>(&action)) id = a->document_id;
    if (const auto* a = std::get_if<confirm::LowSpace>(&action); a && a->request) id = a->request->document_id();
    if (id == 0) return;
    if (Document* doc = app.find_tab_or_side(id)) doc->close_after_save = false;
}

// The plain save of the document over its own file, keeping a pending line-break conversion.
DiskOp own_file_save_op(const Document& doc) {
    if (doc.line_break_conversion) return line_break_save_op(*doc.line_break_conversion, false);
    return plain_save_op();
}

void save_over_change(App& app, std::uint64_t id) {
    Document* doc = app.find_tab(id);
    if (!doc || !doc->path() || !doc->ready() || doc->follow) {
        if (doc) doc->close_after_save = false;
        return;
    }
    start_save_job(app, id, *doc->path(), own_file_save_op(*doc), app.settings.backup_on_save, true, DiskCheck::None);
}

void close_tab_after_save(App& app, std::uint64_t id) {
    const auto index = app.tab_index_of(id);
    if (!index) return;
    app.active_tab = *index;
    app.tabs[*index]->close_after_save = true;
    save_tab(app, *index, false, 0, 2);
}

}  // namespace

std::string_view confirm_button_text(const ConfirmAction& action) {
    return std::visit(Overloaded{
                          [](const confirm::CloseTab&) { return std::string_view("Discard"); },
                          [](const confirm::ExitDiscard&) { return std::string_view("Discard"); },
                          [](const confirm::SaveOverChange&) { return std::string_view("Save anyway"); },
                          [](const confirm::LowSpace&) { return std::string_view("Continue"); },
                          [](const confirm::LargeCopy&) { return std::string_view("Copy"); },
                      },
                      action);
}

void request_large_copy(App& app, std::uint64_t document_id, bool cut, std::uint64_t length) {
    if (length <= kCopyWithoutAsking) {
        app.start_copy_job(document_id, cut);
        return;
    }
    PendingConfirm question;
    question.title = std::string(translate("Large copy"));
    question.message = translate_format("Copy {size} to the clipboard? This needs that much memory.",
                                        {{"size", format_size(length)}});
    question.action = confirm::LargeCopy{document_id, cut};
    ask_confirm(app, std::move(question));
}

void ask_confirm(App& app, PendingConfirm question) {
    if (app.pending_confirm) release_unconfirmed(app, app.pending_confirm->action);
    app.pending_confirm = std::move(question);
}

void run_confirmed_action(App& app, ConfirmAnswer answer, PendingConfirm question) {
    const bool confirmed = answer == ConfirmAnswer::Confirm;
    std::visit(Overloaded{
                   [&](const confirm::CloseTab& a) {
                       if (confirmed) app.close_tab(a.document_id, true);
                       if (answer == ConfirmAnswer::Save) close_tab_after_save(app, a.document_id);
                   },
                   [&](const confirm::ExitDiscard&) {
                       if (!confirmed) return;
                       // The exit hook reads this: the journals of the discarded edits go too.
                       app.exit_confirmed = true;
                       app.close_window_requested = true;
                       notify(app.repaint);
                   },
                   [&](const confirm::SaveOverChange& a) {
                       if (confirmed) {
                           save_over_change(app, a.document_id);
                       } else {
                           release_unconfirmed(app, question.action);
                       }
                   },
                   [&](const confirm::LowSpace& a) {
                       if (answer == ConfirmAnswer::Cancel) release_unconfirmed(app, question.action);
                       switch (answer) {
                       case ConfirmAnswer::Confirm: return app.answer_free_space(a.request, FreeSpaceAnswer::Continue);
                       case ConfirmAnswer::ChooseFolder:
                           return app.answer_free_space(a.request, FreeSpaceAnswer::AnotherFolder);
                       case ConfirmAnswer::Cancel:
                       case ConfirmAnswer::Save: return app.answer_free_space(a.request, FreeSpaceAnswer::Cancel);
                       }
                   },
                   [&](const confirm::LargeCopy& a) {
                       if (confirmed) app.start_copy_job(a.document_id, a.cut);
                   },
               },
               question.action);
}

void clear_pending_confirm(App& app) {
    app.error_text.reset();
    app.pending_confirm.reset();
}

std::optional<std::string> pending_confirm_text(const App& app) {
    if (!app.pending_confirm) return std::nullopt;
    return app.pending_confirm->title;
}

void accept_pending_confirm(App& app) {
    if (!app.pending_confirm) return;
    PendingConfirm question = std::move(*app.pending_confirm);
    app.pending_confirm.reset();
    run_confirmed_action(app, ConfirmAnswer::Confirm, std::move(question));
}

void show_confirm_dialog(App& app) {
    app.dialog_buttons.clear();
    // One modal at a time: a question waits while an error is shown.
    if (!app.pending_confirm || app.error_text) return;
    const char* id = "confirm";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(std::round(460.0f * 32) / 32, 0));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 100));
    std::optional<ConfirmAnswer> answer;
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        PendingConfirm& q = *app.pending_confirm;
        ImGui::TextUnformatted(q.title.c_str());
        ImGui::Separator();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
        ImGui::TextUnformatted(q.message.c_str());
        ImGui::PopTextWrapPos();
        if (q.checkbox) ImGui::Checkbox((*q.checkbox + "##confirm-check").c_str(), &q.checked);
        ImGui::Dummy(ImVec2(0, 6));
        const auto button = [&](std::string_view english, ConfirmAnswer meaning) {
            const std::string label(translate(english));
            if (ImGui::Button(label.c_str())) answer = meaning;
            const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
            app.dialog_buttons.push_back({std::string(english), (lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
            ImGui::SameLine();
        };
        if (std::holds_alternative<confirm::CloseTab>(q.action)) button("Save", ConfirmAnswer::Save);
        button(confirm_button_text(q.action), ConfirmAnswer::Confirm);
        if (const auto* low = std::get_if<confirm::LowSpace>(&q.action); low && low->request && low->request->unpack())
            button("Choose folder\xE2\x80\xA6", ConfirmAnswer::ChooseFolder);
        button("Cancel", ConfirmAnswer::Cancel);
        ImGui::NewLine();
        // Escape cancels, and so does keyboard activation while no button has the focus (a
        // freshly shown question): Cancel holds the focus then.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) answer = ConfirmAnswer::Cancel;
        const bool activate = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                              ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
        if (!answer && activate && !ImGui::IsAnyItemFocused()) answer = ConfirmAnswer::Cancel;
        if (answer) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
    if (!answer) return;
    notify(app.repaint);  // the window goes away on the next frame
    PendingConfirm question = std::move(*app.pending_confirm);
    app.pending_confirm.reset();
    run_confirmed_action(app, *answer, std::move(question));
}

void show_error_dialog(App& app) {
    if (!app.error_text) return;
    const std::string text = *app.error_text;
    const char* id = "error";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::TextUnformatted(std::string(translate("Error")).c_str());
        ImGui::Separator();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 6));
        const std::string ok(translate("OK"));
        // OK is the window's only button and holds the keyboard focus.
        const bool activated = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                               ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space));
        if (ImGui::Button(ok.c_str()) || activated) {
            app.error_text.reset();
            ImGui::CloseCurrentPopup();
            notify(app.repaint);
        }
        const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
        app.dialog_buttons.push_back({"OK", (lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
        ImGui::EndPopup();
    }
}

}  // namespace quorvel
