#include "app/shell/file_dialog.h"

#include "platform/file_chooser.h"

namespace quorvel {

namespace {

platform::ChooserKind chooser_kind(FileDialogRequest::Kind kind) {
    switch (kind) {
    case FileDialogRequest::Kind::OpenFiles: return platform::ChooserKind::Open;
    case FileDialogRequest::Kind::Folder: return platform::ChooserKind::Folder;
    case FileDialogRequest::Kind::Save: return platform::ChooserKind::Save;
    }
    return platform::ChooserKind::Open;
}

}  // namespace

FileChooser desktop_file_chooser(platform::FileChooser chooser) {
    return [chooser = std::move(chooser)](const FileDialogRequest& request) {
        platform::ChooserAnswer answer =
            chooser.ask(platform::ChooserRequest{chooser_kind(request.kind), request.title, request.proposed_name, request.folder});
        return FileDialogAnswer{std::move(answer.paths), std::move(answer.error)};
    };
}

}  // namespace quorvel
