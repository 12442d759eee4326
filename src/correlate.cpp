#include "correlate.h"

#include <algorithm>

#include "fatal.h"
#include "utf8.h"

namespace quorvel {

namespace {

RegexOptions single_line() {
    RegexOptions o;
    o.multi_line = false;  // `^` is the start of the text
    return o;
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Non-overlapping matches left to right; `visit` answers false to stop. A match call that gives
// up (backtracking limits) ends the walk: no ids beyond that point.
template <class Visit>
void for_each_match(const Regex& re, std::string_view text, Visit visit) {
    RegexGroups groups;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto found = re.find(text, pos, false, &groups);
        if (!found || !*found) return;
        const RegexSpan span = **found;
        if (!visit(groups)) return;
        if (span.end > span.start) {
            pos = span.end;
        } else {
            if (pos >= text.size()) return;
            std::size_t next = pos;
            utf8::next(text, next);
            pos = next;
        }
    }
}

std::string_view group_text(std::string_view text, const RegexGroups& groups, std::size_t g) {
    if (g >= groups.size() || !groups[g]) return {};
    return text.substr(groups[g]->start, groups[g]->end - groups[g]->start);
}

}  // namespace

IdFinders build_id_finders(const std::vector<std::string>& keys) {
    auto uuid = Regex::compile(kUuidPattern, single_line());
    if (!uuid) fatal("the UUID pattern does not compile: " + uuid.error());
    IdFinders finders{std::move(*uuid), std::nullopt};
    std::string joined;
    for (const auto& key : keys) {
        const std::string_view trimmed = utf8::trim_white_space(key);
        if (trimmed.empty()) continue;
        if (!joined.empty()) joined += '|';
        joined += escape_regex(trimmed);
    }
    if (joined.empty()) return finders;
    const std::string pattern = "(?i)(?:^|[^A-Za-z0-9_\\-])[\"']?(" + joined +
                                ")[\"']?\\s*[:=]\\s*[\"']?([A-Za-z0-9][A-Za-z0-9_.:/@\\-]*)";
    if (auto re = Regex::compile(pattern, single_line())) finders.keys = std::move(*re);
    return finders;
}

std::vector<FoundId> find_ids(const IdFinders& finders, std::string_view line, std::size_t cap) {
    std::vector<FoundId> found;
    if (cap == 0) return found;
    bool full = false;
    if (finders.keys) {
        for_each_match(*finders.keys, line, [&](const RegexGroups& groups) {
            const std::string_view key = group_text(line, groups, 1);
            std::string_view value = group_text(line, groups, 2);
            while (!value.empty() && std::string_view("-./:@").find(value.back()) != std::string_view::npos) {
                value.remove_suffix(1);
            }
            const std::string_view trimmed = utf8::trim_white_space(value);
            if (trimmed.empty() || value.size() > kMaxIdValue) return true;
            if (std::any_of(found.begin(), found.end(), [&](const FoundId& f) { return f.value == value; })) return true;
            found.push_back({std::string(key), std::string(value)});
            full = found.size() >= cap;
            return !full;
        });
    }
    if (full) return found;
    for_each_match(finders.uuid, line, [&](const RegexGroups& groups) {
        const std::string_view value = group_text(line, groups, 0);
        if (std::any_of(found.begin(), found.end(), [&](const FoundId& f) { return equal_ascii_case(f.value, value); })) {
            return true;
        }
        found.push_back({"uuid", std::string(value)});
        return found.size() < cap;
    });
    return found;
}

}  // namespace quorvel
