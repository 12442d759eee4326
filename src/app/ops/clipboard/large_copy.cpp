/*
 * Sends a copy or cut straight to a job when it is short enough, and otherwise asks a question
 * whose confirmed answer starts the same job.
 */
#include "app/ops/clipboard/large_copy.h"

#include <string>

#include "app/app.h"
#include "app/format.h"
#include "i18n.h"

namespace quorvel {

void request_large_copy(App& app, std::uint64_t document_id, bool cut, std::uint64_t length) {
    // The limit itself still passes: 104,857,600 bytes start the job at once, one byte more asks.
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

void copy_confirmed(App& app, const confirm::LargeCopy& copy, bool) { app.start_copy_job(copy.document_id, copy.cut); }

}  // namespace quorvel
