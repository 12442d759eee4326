/*
 * Opens a merged log, marks its tab as a temporary copy named after the inputs, and shows the
 * outcome in the status.
 */
#include "app/logs/tools/apply_merged.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/tools/merge_logs.h"
#include "app/tabs/apply_tabs.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {

std::string merged_tab_name(const std::vector<std::string>& inputs) {
    std::string name = std::string(translate("Merged:")) + " ";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) name += " + ";
        name += inputs[i];
    }
    // A name that fits stays whole; a longer one is cut one character shorter, which leaves room
    // for the ellipsis within the limit.
    if (take_chars(name, kMergedNameChars).size() == name.size()) return name;
    return take_chars(name, kMergedNameChars - 1) + "\xE2\x80\xA6";
}

void apply_merged(App& app, TaskOutcome::Merged& merged) {
    app.open_path(merged.path);
    if (Document* doc = app.active_document()) {
        mark_temporary_copy(*doc, merged_tab_name(merged.inputs), true);
        doc->language_override = static_cast<std::uint8_t>(LanguageTag::Log);
        // Moves the inputs away, so the tab's name has to be built before.
        app.windows.find<MergeLogsDialog>().keep_merged_log(app, doc->id(), std::move(merged.inputs));
    }
    app.set_status(std::move(merged.text));
}

}  // namespace quorvel
