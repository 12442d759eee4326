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

// The non-empty parts of a dialog's answer between separators (a trailing carriage return of
// each part dropped).
std::vector<fs::path> split_paths(std::string_view text, char separator) {
    std::vector<fs::path> out;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        std::string_view part = text.substr(0, end);
        while (!part.empty() && (part.back() == '\r' || part.back() == '\n')) part.remove_suffix(1);
        if (!part.empty()) out.emplace_back(std::string(part));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// A file type as zenity takes it: "NAME | PATTERN PATTERN".
std::string filter_text(const ChooserFilter& filter) {
    std::string out = filter.name + " |";
    for (const std::string& pattern : filter.patterns) out += " " + pattern;
    return out;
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
    case ChooserKind::Open:
        // One chosen path a line: zenity ends the answer with a line break too.
        args.insert(args.end(), {"--multiple", "--separator", "\n"});
        break;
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
    // A folder dialog lists folders only: file types mean nothing there.
    if (request.kind != ChooserKind::Folder) {
        for (const ChooserFilter& filter : request.filters) args.push_back("--file-filter=" + filter_text(filter));
    }
    return args;
}

ChooserAnswer FileChooser::ask(const ChooserRequest& request) const {
    auto started = start(request);
    if (auto* answer = std::get_if<ChooserAnswer>(&started)) return std::move(*answer);
    return finish(std::get<Started>(started));
}

std::variant<ChooserAnswer, FileChooser::Started> FileChooser::start(const ChooserRequest& request) const {
    if (script_) return ask_script(request);
    ProcessCommand command;
    command.program = "zenity";
    command.args = zenity_arguments(request);
    command.stdin_mode = StreamMode::Null;
    command.stdout_mode = StreamMode::Pipe;
    command.stderr_mode = StreamMode::Null;
    auto child = ChildProcess::spawn(command);
    if (!child) {
        return ChooserAnswer{{}, child.error() == ENOENT
                                               ? std::string("No file dialog is available (zenity is not installed).")
                                               : std::string("The file dialog could not be started.")};
    }
    return Started{std::move(*child), request.kind};
}

ChooserAnswer FileChooser::finish(Started& started) {
    OwnedFd out = started.child.take_stdout();
    return finish_read(started, read_all(out.fd));
}

ChooserAnswer FileChooser::finish_read(Started& started, std::string_view chosen) {
    const auto status = started.child.wait();
    if (!status || *status != 0) return {};  // 1: cancelled; other codes: closed without a choice
    // A saved or chosen folder's path is one path whatever it holds: no byte of a path is NUL.
    return ChooserAnswer{split_paths(chosen, started.kind == ChooserKind::Open ? '\n' : '\0'), std::nullopt};
}

ChooserAnswer FileChooser::ask_script(const ChooserRequest& request) const {
    {
        std::ofstream log(script_->string() + ".log", std::ios::app);
        log << kind_name(request.kind) << '\t' << request.title << '\t' << request.proposed_name << '\t'
            << (request.folder ? request.folder->string() : std::string());
        for (const ChooserFilter& filter : request.filters) log << '\t' << filter_text(filter);
        log << '\n';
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
    if (first == "cancel") return {};
    return ChooserAnswer{split_paths(first, request.kind == ChooserKind::Open ? '\t' : '\0'), std::nullopt};
}

}  // namespace quorvel::platform
