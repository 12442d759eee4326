/*
 * Registers a program for file extensions by editing two text files: a desktop entry under
 * data_home and mimeapps.list under config_home. No state stays in memory: each operation reads
 * the files again, changes the parsed lists and replaces the whole file. Extensions are what
 * callers pass, but desktop systems match MIME types, so every operation on an extension first
 * goes through the globs2 lookup. Adding, removing and querying take the extension as given, so it
 * should come from normalize_extension. Making the program the default covers only extensions
 * already in the desktop entry, so they are added first.
 */
#include "platform/file_associations.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "state/state_store.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtensionsKey = "X-Pendrasolve-Extensions=";
constexpr std::string_view kPlainText = "text/plain";

// Code 2, for example, gives "No such file or directory (os error 2)".
std::string os_error_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// A variable that is set but empty counts as unset, as the base directory rules ask.
std::string env_or(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback.string();
}

// The file's text; none when it does not exist; an error text when it cannot be read.
std::expected<std::optional<std::string>, std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is taken before any other call can change it. A stream need not set it, so 0 is
        // reported as EIO. ENOTDIR means a parent is a plain file, so the path cannot exist
        // either.
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) return std::optional<std::string>();
        return std::unexpected(os_error_text(code ? code : EIO));
    }
    std::ostringstream text;
    // An empty file inserts nothing and sets the stream's failbit, but str() still yields "", so
    // the caller can tell an empty file from a missing one.
    text << in.rdbuf();
    return std::optional(text.str());
}

std::expected<void, std::string> write_text(const fs::path& path, std::string_view text) {
    std::error_code ec;
    // Folders that already exist are no error here; a new account may not have them yet.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    if (const IoStatus written = write_file_atomically(path, text); !written)
        return std::unexpected(written.error().os_code ? os_error_text(written.error().os_code) : written.error().message);
    return {};
}

// Empty items are dropped, so the closing ';' that join_list writes adds none: "a;;b;" gives "a"
// and "b".
std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        const std::size_t end = value.find(';');
        if (std::string_view item = value.substr(0, end); !item.empty()) items.emplace_back(item);
        if (end == std::string_view::npos) break;
        value.remove_prefix(end + 1);
    }
    return items;
}

// Every item is followed by ';', the last one too; no items give an empty text.
std::string join_list(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += i + ";";
    return out;
}

// The extensions the desktop entry lists, as written (unchecked).
std::vector<std::string> listed_extensions(std::string_view entry) {
    std::istringstream in{std::string(entry)};
    std::string line;
    bool main_group = false;
    while (std::getline(in, line)) {
        // Each header switches the flag, so the same key inside another group, such as an
        // action's, is ignored. The first match in the main group wins.
        if (line.starts_with('[')) main_group = line == "[Desktop Entry]";
        if (main_group && line.starts_with(kExtensionsKey)) return split_list(std::string_view(line).substr(kExtensionsKey.size()));
    }
    return {};
}

// Unknown extensions all fall back to plain text, so several extensions can share one type. Code
// that drops a type has to check for the others first.
std::string type_of(const DesktopFolders& folders, const std::string& extension) {
    return mime_type_of_extension(folders, extension).value_or(std::string(kPlainText));
}

// Builds the entry from nothing, so no line of an earlier file carries over. The set merges shared
// types: ".log" and ".txt", both text/plain, give "MimeType=text/plain;". With no extensions the
// MimeType line is left out, while the program's own key is still written with an empty value.
std::string main_entry(const fs::path& program, const DesktopFolders& folders, const std::vector<std::string>& extensions) {
    std::set<std::string> types;
    for (const std::string& e : extensions) types.insert(type_of(folders, e));
    std::string text = "[Desktop Entry]\nType=Application\nName=Pendrasolve\nComment=Open text and log files in Pendrasolve.\n";
    text += "Exec=" + exec_line(program) + "\nIcon=accessories-text-editor\nTerminal=false\nCategories=Utility;TextEditor;\n";
    if (!types.empty()) text += "MimeType=" + join_list({types.begin(), types.end()}) + "\n";
    text += std::string(kExtensionsKey) + join_list(extensions) + "\n";
    return text;
}

// Changes the list of `mime` in `group` of mimeapps.list through `change`, keeping every other
// line as it was; a list left empty loses its line.
template <class Change>
std::expected<void, std::string> edit_mimeapps(const DesktopFolders& folders, std::string_view group, const std::string& mime,
                                               Change change) {
    const fs::path path = folders.mimeapps_list();
    auto read = read_text(path);
    if (!read) return std::unexpected(read.error());
    std::vector<std::string> lines;
    {
        // A missing file reads as no lines, so the first change creates it.
        std::istringstream in(read->value_or(""));
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    const std::string header = "[" + std::string(group) + "]";
    // The '=' belongs to the key, so "text/x" does not match a line for "text/x-log".
    const std::string key = mime + "=";
    auto group_at = std::find(lines.begin(), lines.end(), header);
    if (group_at == lines.end()) {
        std::vector<std::string> items;
        change(items);
        // Removing from a group that is not there ends here, without creating a file or an empty
        // group.
        if (items.empty()) return {};
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(key + join_list(items));
    } else {
        // The search stops at the next header, so a line for the same type in another group stays
        // as it is.
        auto end = std::find_if(group_at + 1, lines.end(), [](const std::string& l) { return l.starts_with('['); });
        auto at = std::find_if(group_at + 1, end, [&](const std::string& l) { return l.starts_with(key); });
        std::vector<std::string> items = at == end ? std::vector<std::string>() : split_list(std::string_view(*at).substr(key.size()));
        const std::vector<std::string> before = items;
        change(items);
        // Parsed lists are compared, not the raw line, so a list that merely lacks its last ';'
        // does not cause a write.
        if (items == before) return {};
        if (at == end) {
            if (!items.empty()) lines.insert(end, key + join_list(items));
        } else if (items.empty()) {
            lines.erase(at);
        } else {
            *at = key + join_list(items);
        }
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return write_text(path, text);
}

// Finds the group and key by the same rules as edit_mimeapps, so both look at the same line.
std::vector<std::string> first_list(std::string_view text, std::string_view group, const std::string& mime) {
    std::istringstream in{std::string(text)};
    std::string line;
    bool inside = false;
    const std::string header = "[" + std::string(group) + "]";
    while (std::getline(in, line)) {
        if (line.starts_with('[')) inside = line == header;
        if (inside && line.starts_with(mime + "=")) return split_list(std::string_view(line).substr(mime.size() + 1));
    }
    return {};
}

}  // namespace

DesktopFolders DesktopFolders::from_environment() {
    const char* home_env = std::getenv("HOME");
    const fs::path home = home_env && *home_env ? fs::path(home_env) : fs::path("/");
    DesktopFolders f;
    f.data_home = env_or("XDG_DATA_HOME", home / ".local/share");
    f.config_home = env_or("XDG_CONFIG_HOME", home / ".config");
    // Colons become ';' so that split_list can do the work, which also drops empty parts. It
    // returns copies, so the loop does not depend on the temporary string the lambda returns.
    for (const std::string& dir : split_list([] {
             const char* v = std::getenv("XDG_DATA_DIRS");
             std::string list = v && *v ? v : "/usr/local/share:/usr/share";
             std::replace(list.begin(), list.end(), ':', ';');
             return list;
         }()))
        f.data_dirs.emplace_back(dir);
    return f;
}

// Its result maps to itself, which read_associations uses to test stored names. The permitted
// characters also keep ';' and line breaks out of the list in the desktop entry.
std::optional<std::string> normalize_extension(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // Just one dot is taken off, so "..txt" and "tar.gz" both fail on the dot that is left.
    if (text.starts_with('.')) text.remove_prefix(1);
    if (text.empty() || text.size() > 64) return std::nullopt;
    std::string out = ".";
    for (const char c : text) {
        // Written as ASCII ranges so that the locale cannot change which letters pass.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return std::nullopt;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// The extension has to be lower-case with its dot, since it is compared with whole globs. For
// ".txt", the line "50:text/plain:*.txt" has its colons at 2 and 13, which gives weight 50, type
// "text/plain" and a glob equal to "*.txt".
std::optional<std::string> mime_type_of_extension(const DesktopFolders& folders, std::string_view extension) {
    const std::string pattern = "*" + std::string(extension);
    std::vector<fs::path> dirs{folders.data_home};
    dirs.insert(dirs.end(), folders.data_dirs.begin(), folders.data_dirs.end());
    std::optional<std::string> best;
    int best_weight = -1;
    for (const fs::path& dir : dirs) {
        // A folder without this file gives a stream that fails at once, so its loop is skipped.
        std::ifstream in(dir / "mime" / "globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line.starts_with('#')) continue;
            // weight:type:glob[:flags]
            const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos) continue;
            const std::size_t c = line.find(':', b + 1);
            std::string glob = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
            // A glob flagged "cs" keeps its capitals: "*.C" with that flag does not match ".c",
            // while an unflagged "*.TXT" matches ".txt".
            const bool case_sensitive = c != std::string::npos && line.find("cs", c) != std::string::npos;
            if (!case_sensitive) std::transform(glob.begin(), glob.end(), glob.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
            if (glob != pattern) continue;
            // atoi stops at the first colon, so the whole line can be passed.
            const int weight = std::atoi(line.c_str());
            // On equal weights the earlier line stays, so the user's own folder wins over the
            // system folders. Starting from -1 lets a weight of 0 count.
            if (weight > best_weight) {
                best_weight = weight;
                best = line.substr(a + 1, b - a - 1);
            }
        }
    }
    return best;
}

std::expected<Associations, std::string> read_associations(const DesktopFolders& folders) {
    auto entry = read_text(folders.applications() / kDesktopId);
    if (!entry) return std::unexpected(entry.error());
    Associations found;
    if (*entry) {
        for (const std::string& listed : listed_extensions(**entry)) {
            // Only names already in the normal form count: ".LOG" or "log" written by hand do not.
            if (normalize_extension(listed) == listed) found.extensions.push_back(listed);
        }
    }
    std::sort(found.extensions.begin(), found.extensions.end());
    // unique drops only neighbours that are equal, so the sort has to come first.
    found.extensions.erase(std::unique(found.extensions.begin(), found.extensions.end()), found.extensions.end());
    std::error_code ec;
    // A missing file gives false with no error; ec is set when its state could not be found out.
    found.edit_entry = fs::exists(folders.applications() / kEditDesktopId, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return found;
}

std::expected<void, std::string> add_association(const DesktopFolders& folders, const fs::path& program,
                                                 const std::string& extension) {
    auto current = read_associations(folders);
    if (!current) return std::unexpected(current.error());
    std::vector<std::string> extensions = current->extensions;
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) extensions.push_back(extension);
    std::sort(extensions.begin(), extensions.end());
    // The "open with" entry first, the list last: a failure midway never lists an extension
    // whose type does not offer the program.
    const std::string mime = type_of(folders, extension);
    if (auto added = edit_mimeapps(folders, "Added Associations", mime, [](std::vector<std::string>& ids) {
            // A new id goes to the front, ahead of other programs; one already listed keeps its
            // place, so adding twice changes nothing.
            if (std::find(ids.begin(), ids.end(), kDesktopId) == ids.end()) ids.insert(ids.begin(), std::string(kDesktopId));
        });
        !added)
        return added;
    // Written even when the extension was registered before, which renews the Exec line if the
    // program has moved.
    return write_text(folders.applications() / kDesktopId, main_entry(program, folders, extensions));
}

// An unreadable list gives false, the same as a missing one. Only the first id counts, which is
// where make_default_for_all puts it.
bool is_default_for(const DesktopFolders& folders, const std::string& extension) {
    const auto text = read_text(folders.mimeapps_list());
    if (!text || !*text) return false;
    const std::vector<std::string> ids = first_list(**text, "Default Applications", type_of(folders, extension));
    return !ids.empty() && ids.front() == kDesktopId;
}

std::expected<void, std::string> remove_association(const DesktopFolders& folders, const fs::path& program,
                                                    const std::string& extension) {
    auto current = read_associations(folders);
    if (!current) return std::unexpected(current.error());
    std::vector<std::string> extensions = current->extensions;
    // An extension that is not registered leaves the list as it was and is no error.
    std::erase(extensions, extension);
    const std::string mime = type_of(folders, extension);
    // Another registered extension of the same type keeps the type's "open with" entry.
    const bool type_still_used = std::any_of(extensions.begin(), extensions.end(),
                                             [&](const std::string& e) { return type_of(folders, e) == mime; });
    // With ".log" and ".txt" both text/plain, removing ".log" leaves the entry in place because
    // ".txt" still needs it.
    if (!type_still_used) {
        if (auto removed = edit_mimeapps(folders, "Added Associations", mime,
                                         [](std::vector<std::string>& ids) { std::erase(ids, std::string(kDesktopId)); });
            !removed)
            return removed;
    }
    // With no desktop entry there is nothing to shorten, and a removal should not create one. An
    // existing entry stays even when its last extension goes.
    if (!fs::exists(folders.applications() / kDesktopId)) return {};
    return write_text(folders.applications() / kDesktopId, main_entry(program, folders, extensions));
}

std::expected<void, std::string> set_edit_entry(const DesktopFolders& folders, const fs::path& program, bool on) {
    const fs::path path = folders.applications() / kEditDesktopId;
    if (!on) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec.value()));
        return {};
    }
    // NoDisplay keeps the entry out of menus while its types still let file managers offer it.
    // Other file types count as kinds of application/octet-stream in the shared MIME rules, hence
    // that type.
    const std::string text = "[Desktop Entry]\nType=Application\nName=Edit with Pendrasolve\nExec=" + exec_line(program) +
                             "\nIcon=accessories-text-editor\nTerminal=false\nNoDisplay=true\n"
                             "MimeType=application/octet-stream;text/plain;\n";
    return write_text(path, text);
}

// Stops at the first failure; types changed before it stay changed.
std::expected<void, std::string> make_default_for_all(const DesktopFolders& folders) {
    auto current = read_associations(folders);
    if (!current) return std::unexpected(current.error());
    for (const std::string& e : current->extensions) {
        auto set = edit_mimeapps(folders, "Default Applications", type_of(folders, e), [](std::vector<std::string>& ids) {
            // Erasing before inserting moves the id to the front without a duplicate: "a;own;b"
            // becomes "own;a;b". A second extension of the same type then finds the list unchanged
            // and writes nothing.
            std::erase(ids, std::string(kDesktopId));
            ids.insert(ids.begin(), std::string(kDesktopId));
        });
        if (!set) return set;
    }
    return {};
}

std::expected<fs::path, std::string> own_program_path() {
    std::error_code ec;
    // The kernel keeps this link to the running executable, so neither argv[0] nor the working
    // folder matters.
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return path;
}

std::string exec_line(const fs::path& program) {
    // Inside double quotes the entry format escapes " ` $ and \ with a backslash; the value's
    // own string escapes then double every backslash, and a literal % is written %%.
    std::string quoted = "\"";
    // The two passes must stay in this order, since the second also doubles the backslashes the
    // first one adds. A '$' in the path ends up as \\$ and a single backslash as four.
    for (const char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += "\"";
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else if (c == '\n') value += "\\n";
        else value += c;
    }
    // Added after the escaping, otherwise its '%' would be doubled and read as a literal; it also
    // has to stand outside the quotes to be replaced by the file.
    return value + " %f";
}

}  // namespace quorvel::platform
