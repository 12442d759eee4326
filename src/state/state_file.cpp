#include "state/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "utf8.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

StateEnvironment StateEnvironment::from_process() {
    StateEnvironment env;
    env.no_state = std::getenv("QUORVEL_NO_STATE") != nullptr;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) env.executable = exe;
    env.appdata = env_text("APPDATA");
    env.xdg_config_home = env_text("XDG_CONFIG_HOME");
    env.home = env_text("HOME");
    return env;
}

std::optional<fs::path> portable_data_dir(const StateEnvironment& env) {
    if (!env.executable || !env.executable->has_parent_path()) return std::nullopt;
    const fs::path dir = env.executable->parent_path() / "Pendrasolve-data";
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || ec) return std::nullopt;
    return dir;
}

std::optional<fs::path> state_file_path(const StateEnvironment& env) {
    if (env.no_state) return std::nullopt;
    if (auto portable = portable_data_dir(env)) return *portable / "state.txt";
    if (!env.appdata.empty()) return fs::path(env.appdata) / "Pendrasolve" / "state.txt";
    if (!env.xdg_config_home.empty()) return fs::path(env.xdg_config_home) / "Pendrasolve" / "state.txt";
    if (!env.home.empty()) return fs::path(env.home) / ".config" / "Pendrasolve" / "state.txt";
    return std::nullopt;
}

std::optional<SavedSearch> parse_saved_search(std::string_view value) {
    std::string_view fields[4];
    for (auto& field : fields) {
        const auto bar = value.find('|');
        if (bar == std::string_view::npos) return std::nullopt;
        field = value.substr(0, bar);
        value.remove_prefix(bar + 1);
    }
    SavedSearch s;
    s.name = std::string(fields[0]);
    s.regex = fields[1].find('r') != std::string_view::npos;
    s.case_sensitive = fields[1].find('c') != std::string_view::npos;
    s.whole_word = fields[1].find('w') != std::string_view::npos;
    s.dot_matches_breaks = fields[1].find('d') != std::string_view::npos;
    s.invert = fields[2] == "1";
    s.column = parse_unsigned(fields[3]);
    s.pattern = std::string(value);
    return s;
}

IoResult<std::vector<SavedSearch>> read_saved_searches(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return io_fail(IoError::from_errno(code));
        }
        if (n == 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!utf8::is_valid(all)) {
        return io_fail(IoError{IoErrorKind::InvalidData, "stream did not contain valid UTF-8", 0});
    }
    std::vector<SavedSearch> searches;
    std::string_view rest = all;
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (line.ends_with('\r') && lf != std::string_view::npos) line.remove_suffix(1);
        if (!line.starts_with("saved=")) continue;
        if (auto s = parse_saved_search(line.substr(6))) searches.push_back(std::move(*s));
    }
    return searches;
}

}  // namespace quorvel
