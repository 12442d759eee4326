/*
 * Marks what a process leaves on disk with a stamp of its maker, and later decides from the name
 * alone whether that maker has ended. owner_stamp writes the stamp and parse_owner_stamp reads it
 * back; owner_ended compares its tag with this process's own before it asks the kernel about the
 * pid. remove_dead_copy_folders joins the steps: it collects the names of ended owners, asks the
 * caller's checks, tests each folder on disk and only then deletes. The identity and both tags are
 * computed once and kept in function-local statics. A tag that cannot be placed counts as an owner
 * that may still run.
 */
#include "file/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>
#include <vector>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLegacyTagDigits = 16;
constexpr std::size_t kMachineDigits = 12;
constexpr std::size_t kBootDigits = 8;

// Takes the hash so far, so calls can be chained: hashing "a" and then "b" gives the same as
// hashing "ab". The multiplication wraps modulo 2^64. The results end up in names on disk, so a
// changed constant or step order would make existing tags look like those of another machine.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

constexpr std::uint64_t kFnvStart = 14695981039346656037ull;

std::string first_line_of(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string host_name() {
    std::array<char, 256> host{};
    // One byte less than the array is offered, so the zero left at its end closes the string even
    // when a long name is cut without a terminator.
    if (::gethostname(host.data(), host.size() - 1) != 0) return {};
    return host.data();
}

// The tag that versions before the machine and the boot were told apart wrote: one hash of the
// boot id (the host name without /proc) and the text of the pid namespace's link.
std::string compute_legacy_tag() {
    std::string machine = first_line_of("/proc/sys/kernel/random/boot_id");
    if (machine.empty()) machine = host_name();
    std::array<char, 64> ns{};
    // readlink adds no terminator and returns the length, or -1 on failure, which the next line
    // turns into an empty text.
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns.data(), ns.size() - 1);
    const std::string_view pid_namespace(ns.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    std::uint64_t hash = fnv1a(kFnvStart, machine);
    hash = fnv1a(hash, "\n");
    hash = fnv1a(hash, pid_namespace);
    return fmt::format("{:016x}", hash);
}

// The machine's id, which stays the same across boots; the host name where there is none.
std::string machine_id_text() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = first_line_of(file);
        if (!id.empty()) return id;
    }
    return host_name();
}

MachineIdentity compute_identity() {
    MachineIdentity id;
    id.machine = machine_id_text();
    id.boot = first_line_of("/proc/sys/kernel/random/boot_id");
    struct stat ns {};
    if (::stat("/proc/self/ns/pid", &ns) == 0) id.pid_namespace = static_cast<std::uint64_t>(ns.st_ino);
    return id;
}

// Only lower-case digits pass, as the {:x} formats here write them; empty text is refused.
bool all_hex(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool is_legacy_tag(std::string_view s) { return s.size() == kLegacyTagDigits && all_hex(s); }

// "{machine}_{boot}_{pid namespace}": 12 and 8 hexadecimal digits of hashes and the namespace's
// inode number in hexadecimal.
struct TagParts {
    std::string_view machine, boot;
    std::uint64_t pid_namespace = 0;
};

std::optional<TagParts> parse_tag(std::string_view tag) {
    const auto first = tag.find('_');
    // A missing underscore gives npos, which differs from 12 as well, so one comparison covers
    // both a missing and a misplaced one. In a valid tag the underscores stand at 12 and at 12 + 1
    // + 8 = 21.
    if (first != kMachineDigits) return std::nullopt;
    const auto second = tag.find('_', first + 1);
    if (second != first + 1 + kBootDigits) return std::nullopt;
    TagParts parts{tag.substr(0, first), tag.substr(first + 1, kBootDigits), 0};
    const std::string_view ns = tag.substr(second + 1);
    // Sixteen hexadecimal digits are the most that 64 bits can hold.
    if (!all_hex(parts.machine) || !all_hex(parts.boot) || !all_hex(ns) || ns.size() > 16) return std::nullopt;
    if (std::from_chars(ns.data(), ns.data() + ns.size(), parts.pid_namespace, 16).ec != std::errc()) return std::nullopt;
    return parts;
}

bool is_machine_tag(std::string_view s) { return is_legacy_tag(s) || parse_tag(s).has_value(); }

// What a stamp's tag says of its maker's pid next to this process's.
enum class PidPlace { Here, Elsewhere, EarlierBoot };

PidPlace place_of(std::string_view tag) {
    // The old tag mixes boot and namespace into one hash, so a mismatch cannot show which of them
    // differs, and an earlier boot cannot be recognised from it.
    if (is_legacy_tag(tag)) return tag == this_legacy_machine_tag() ? PidPlace::Here : PidPlace::Elsewhere;
    const std::optional<TagParts> theirs = parse_tag(tag);
    const std::string& own = this_machine_tag();
    const std::optional<TagParts> ours = parse_tag(own);
    if (!theirs || !ours) return PidPlace::Elsewhere;
    if (theirs->machine != ours->machine) return PidPlace::Elsewhere;
    // This boot: the pid is one of this namespace or of another that cannot be asked.
    if (theirs->boot == ours->boot) return theirs->pid_namespace == ours->pid_namespace ? PidPlace::Here : PidPlace::Elsewhere;
    // Another boot of this machine ended with every process of it, whatever its namespace. An
    // unknown boot (no /proc) is never taken for an earlier one.
    const std::string unknown(kBootDigits, '0');
    if (theirs->boot != unknown && ours->boot != unknown) return PidPlace::EarlierBoot;
    return PidPlace::Elsewhere;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The pid in front of the first `separator` of `name`.
std::optional<long> leading_pid(std::string_view name, std::string_view separator) {
    const auto at = name.find(separator);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    long pid = 0;
    // The number must reach right up to the separator: "12x-remote-1" stops at the x and is
    // refused. A value too large for long fails through ec, and "-5-remote-1" parses as -5 and
    // falls to the sign test.
    const auto [end, ec] = std::from_chars(name.data(), name.data() + at, pid);
    if (ec != std::errc() || end != name.data() + at || pid <= 0) return std::nullopt;
    return pid;
}

// "<pid>-<digits>", the stamp of earlier versions.
std::optional<long> pid_of_plain_stamp(std::string_view stamp) {
    const auto dash = stamp.find('-');
    // The digits after the dash are checked but not converted, so their number is not limited.
    if (dash == std::string_view::npos || !all_digits(stamp.substr(dash + 1))) return std::nullopt;
    return leading_pid(stamp, "-");
}

}  // namespace

bool process_runs(long pid) {
    // kill takes zero and negative numbers as process groups, so they must not get through to it.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

const MachineIdentity& this_machine_identity() {
    static const MachineIdentity id = compute_identity();
    return id;
}

std::string machine_tag_of(const MachineIdentity& id) {
    const std::uint64_t machine = fnv1a(kFnvStart, id.machine) & 0xffff'ffff'ffffull;
    // Zero is reserved for an unknown boot, which place_of never treats as an earlier one. A real
    // boot id whose low 32 hash bits happen to be zero is therefore raised to 1.
    const std::uint64_t boot = id.boot.empty() ? 0 : std::max<std::uint64_t>(fnv1a(kFnvStart, id.boot) & 0xffff'ffffull, 1);
    return fmt::format("{:012x}_{:08x}_{:x}", machine, boot, id.pid_namespace);
}

const std::string& this_machine_tag() {
    static const std::string tag = machine_tag_of(this_machine_identity());
    return tag;
}

const std::string& this_legacy_machine_tag() {
    static const std::string tag = compute_legacy_tag();
    return tag;
}

std::string owner_stamp(std::uint64_t nanoseconds) {
    return fmt::format("{}-{}.{}", static_cast<long>(::getpid()), nanoseconds, this_machine_tag());
}

std::optional<LeftoverOwner> parse_owner_stamp(std::string_view stamp) {
    const auto dot = stamp.find('.');
    // Without a dot, substr gets npos and takes the whole text, so stamps with and without a tag
    // pass the same test.
    const auto pid = pid_of_plain_stamp(stamp.substr(0, dot));
    if (!pid) return std::nullopt;
    if (dot == std::string_view::npos) return LeftoverOwner{*pid, std::nullopt};
    const std::string_view machine = stamp.substr(dot + 1);
    if (!is_machine_tag(machine)) return std::nullopt;
    return LeftoverOwner{*pid, std::string(machine)};
}

std::optional<std::string_view> owner_stamp_text_at_end(std::string_view name) {
    const auto last = name.rfind('.');
    if (last == std::string_view::npos) return std::nullopt;
    std::string_view stamp = name.substr(last + 1);
    // In ".a.txt.12-34.<tag>" the last dot stands before the tag, so the stamp begins one dot
    // earlier, at "12-34". In ".a.txt.12-34" the last piece is the stamp itself, and its dash
    // keeps it from passing as a tag of either form.
    if (is_machine_tag(stamp)) {
        const auto before = name.rfind('.', last == 0 ? 0 : last - 1);
        // With the only dot at position 0, the second search finds that same dot again; the
        // comparison catches this.
        if (before == std::string_view::npos || before >= last) return std::nullopt;
        stamp = name.substr(before + 1);
    }
    if (!parse_owner_stamp(stamp)) return std::nullopt;
    return stamp;
}

std::optional<LeftoverOwner> owner_stamp_at_end(std::string_view name) {
    const auto stamp = owner_stamp_text_at_end(name);
    return stamp ? parse_owner_stamp(*stamp) : std::nullopt;
}

bool owner_ended(const LeftoverOwner& owner) {
    if (owner.machine) {
        const PidPlace place = place_of(*owner.machine);
        if (place == PidPlace::EarlierBoot) return true;
        if (place == PidPlace::Elsewhere) return false;
    }
    // Reached for untagged stamps and for tags of this boot and namespace. A pid that has since
    // been given to another process counts as running, so the leftover is kept for now.
    return owner.pid != static_cast<long>(::getpid()) && !process_runs(owner.pid);
}

bool copy_folder_maker_may_run(std::string_view name) {
    // "<pid>-remote-<n>" and "<pid>-stdin" do not parse as stamps, because what follows their
    // first dash is not all digits, so they go on to the tests below.
    if (const auto owner = parse_owner_stamp(name)) return !owner_ended(*owner);
    // The copies of remote files, "<pid>-remote-<n>", and of standard input, "<pid>-stdin", are
    // this machine's.
    auto pid = leading_pid(name, "-remote-");
    if (!pid && name.ends_with("-stdin")) pid = leading_pid(name, "-stdin");
    return pid && (*pid == static_cast<long>(::getpid()) || process_runs(*pid));
}

bool for_each_folder_name(const fs::path& folder, const std::function<void(std::string_view)>& each) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel writes records with 64-bit fields straight into this buffer, so it has to be
    // aligned for them; d_reclen includes the padding that keeps the next record aligned.
    alignas(8) std::array<char, 16384> buffer;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            const std::string_view name(e->d_name);
            // The view points into the buffer, which the next getdents64 call overwrites, so a
            // callback must copy any name it wants to keep.
            if (name != "." && name != "..") each(name);
            at += e->d_reclen;
        }
    }
    ::close(fd);
    return true;
}

void remove_dead_copy_folders(const fs::path& folder, const DeadCopyChecks& checks) {
    // Names are gathered first and removed later, so the folder is not changed while it is being
    // listed.
    std::vector<std::pair<std::string, long>> ended;
    for_each_folder_name(folder, [&](std::string_view name) {
        const auto owner = parse_owner_stamp(name);
        if (owner && owner_ended(*owner)) ended.emplace_back(name, owner->pid);
    });
    // An empty may_remove counts as permission. The order matters: with nothing to remove, neither
    // check is called.
    if (ended.empty() || (checks.may_remove && !checks.may_remove())) return;
    const std::set<long> kept = checks.kept ? checks.kept() : std::set<long>{};
    std::vector<fs::path> dead;
    for (const auto& [name, pid] : ended) {
        if (kept.contains(pid)) continue;
        const fs::path path = folder / name;
        struct stat info {};
        // lstat looks at the entry itself, so a link to a folder fails the S_ISDIR test and is
        // left alone.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        dead.push_back(path);
    }
    for (const fs::path& path : dead) {
        std::error_code ec;
        fs::remove_all(path, ec);  // never follows a link inside
    }
}

void remove_dead_copy_folders(const fs::path& folder, const std::set<long>& kept) {
    // The empty first member means there is no place check. The lambda may borrow `kept` because
    // it is called only before this call returns.
    remove_dead_copy_folders(folder, DeadCopyChecks{{}, [&kept] { return kept; }});
}

}  // namespace quorvel
