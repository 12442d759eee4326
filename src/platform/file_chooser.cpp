#include "platform/file_chooser.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/child_process.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

std::string_view kind_name(ChooserKind kind) {
    switch (kind) {
    case ChooserKind::Open: return "open";
    case ChooserKind::Save: return "save";
    case ChooserKind::Folder: return "folder";
    }
    return "save";
}

}  // namespace

FileChooser FileChooser::from_environment() {
    const char* script = std::getenv("QUORVEL_TEST_FILE_CHOOSER");
    if (!script || !*script) return FileChooser();
    return FileChooser(fs::path(script));
}

std::vector<std::string> zenity_arguments(const ChooserRequest& request) {
    std::vector<std::string> args = {"--file-selection", "--title", request.title};
    switch (request.kind) {
    case ChooserKind::Save: args.insert(args.end(), {"--save", "--confirm-overwrite"}); break;
    case ChooserKind::Folder: args.push_back("--directory"); break;
    case ChooserKind::Open: break;
    }
    // zenity starts in the folder of --filename and, for a save, proposes its last component.
    fs::path start;
    if (request.folder) start = *request.folder;
    if (!request.proposed_name.empty()) {
        start /= request.proposed_name;
    } else if (!start.empty()) {
        start /= "";  // a trailing slash: the folder itself, no name
    }
    if (!start.empty()) args.insert(args.end(), {"--filename", start.string()});
    return args;
}

ChooserAnswer FileChooser::ask(const ChooserRequest& request) const {
    if (script_) return ask_script(request);
    ProcessCommand command;
    command.program = "zenity";
    command.args = zenity_arguments(request);
    command.stdin_mode = StreamMode::Null;
    command.stdout_mode = StreamMode::Pipe;
    command.stderr_mode = StreamMode::Null;
    auto child = ChildProcess::spawn(command);
    if (!child) {
        return ChooserAnswer{std::nullopt, child.error() == ENOENT
                                               ? std::string("No file dialog is available (zenity is not installed).")
                                               : std::string("The file dialog could not be started.")};
    }
    OwnedFd out = child->take_stdout();
    std::string chosen = read_all(out.fd);
    const auto status = child->wait();
    if (!status || *status != 0) return {};  // 1: cancelled; other codes: closed without a choice
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (chosen.empty()) return {};
    return ChooserAnswer{fs::path(chosen), std::nullopt};
}

ChooserAnswer FileChooser::ask_script(const ChooserRequest& request) const {
    {
        std::ofstream log(script_->string() + ".log", std::ios::app);
        log << kind_name(request.kind) << '\t' << request.title << '\t' << request.proposed_name << '\t'
            << (request.folder ? request.folder->string() : std::string()) << '\n';
    }
    std::string text;
    {
        std::ifstream in(*script_, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t end = text.find('\n');
    std::string first = text.substr(0, end);
    {
        std::ofstream out(*script_, std::ios::binary | std::ios::trunc);
        if (end != std::string::npos) out << text.substr(end + 1);
    }
    if (first.empty() || first == "cancel") return {};
    return ChooserAnswer{fs::path(first), std::nullopt};
}

}  // namespace quorvel::platform
