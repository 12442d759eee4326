/*
 * Turns a typed place, the window's choices and the raw output of the listing tools into plain
 * values and command lines, without starting a process. The argument builders and
 * log_place_command describe a listing process, and the parsers turn its output into the rows of a
 * LogListing. log_source_rows gives these a text and a key; selected_log_source later maps the
 * chosen key back to a source. That source should pass unsafe_source_value before
 * log_read_command's line is run, again by way of log_place_command. The functions keep no state
 * between calls; beyond their arguments they read the settings and the translations.
 */
#include "app/logs/live/sources_model.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "i18n.h"
#include "remote/ssh.h"
#include "settings.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A host may not hold what ssh or a ProxyCommand's shell would read as something else.
bool host_acceptable(std::string_view host) {
    // A leading "-" would make ssh read the host as an option. An "@" at either end means that the
    // user or the server name is empty.
    if (host.empty() || host.front() == '-' || host.front() == '@' || host.back() == '@') return false;
    for (const char ch : host) {
        // Without the unsigned cast, a byte of a UTF-8 letter could be negative where char is
        // signed, and would then count as a control character below 0x20.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
        // The colon is in this set too, so a host that still holds one after parse_log_place has
        // cut off the port is refused.
        if (std::string_view(" /:\\;|&$`'\"<>()*?[]{}!").find(ch) != std::string_view::npos) return false;
    }
    return true;
}

// Changes the ASCII capitals alone and leaves other bytes as they are, so UTF-8 sequences stay
// whole.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Counts decoded characters instead of bytes, so that accented or non-Latin text pads to the same
// column. The loop moves on because utf8::next advances i.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        (void)utf8::next(text, i);
        ++n;
    }
    return n;
}

// Fills up to the width and never cuts: "ab" at width 4 gains two spaces, while a longer text
// keeps its length and pushes the later columns to the right.
std::string pad(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t n = char_count(text);
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
    const std::size_t n = char_count(text);
    std::string out;
    if (n < width) out.append(width - n, ' ');
    out += text;
    return out;
}

// Walks the path key by key and gives null as soon as a step is missing or its parent is not an
// object. The result points into value, so it must not outlive it. A JSON null that is present
// still gives a pointer, which is why callers check the type as well.
const nlohmann::json* member(const nlohmann::json& value, std::initializer_list<const char*> path) {
    const nlohmann::json* at = &value;
    for (const char* key : path) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

std::optional<std::string> string_member(const nlohmann::json& value, std::initializer_list<const char*> path) {
    const nlohmann::json* m = member(value, path);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::vector<std::string> collect_json_names(const nlohmann::json* array) {
    std::vector<std::string> names;
    if (!array || !array->is_array()) return names;
    for (const nlohmann::json& element : *array) {
        auto name = string_member(element, {"name"});
        // An element without a name keeps its place as an empty string, so the length of the list
        // still equals the number of containers that parse_pod_list takes as the total.
        names.push_back(name ? std::move(*name) : std::string());
    }
    return names;
}

// Picks the most telling word, in order: deletion, the first container that waits or ended badly,
// the pod's own reason, then its phase. A pod whose phase is "Running" but whose container waits
// with "CrashLoopBackOff" therefore shows "CrashLoopBackOff".
std::string pod_status(const nlohmann::json& item) {
    // The phase does not change when a pod is being deleted; the timestamp is what tells.
    if (member(item, {"metadata", "deletionTimestamp"}) && member(item, {"metadata", "deletionTimestamp"})->is_string())
        return "Terminating";
    if (const nlohmann::json* statuses = member(item, {"status", "containerStatuses"}); statuses && statuses->is_array()) {
        for (const nlohmann::json& s : *statuses) {
            if (auto waiting = string_member(s, {"state", "waiting", "reason"})) return *waiting;
            // "Completed" is a normal end, so the search goes on to the next container.
            if (auto ended = string_member(s, {"state", "terminated", "reason"}); ended && *ended != "Completed")
                return *ended;
        }
    }
    if (auto reason = string_member(item, {"status", "reason"})) return *reason;
    if (auto phase = string_member(item, {"status", "phase"})) return *phase;
    return {};
}

RowTint container_tint(std::string_view state) {
    // podman 4 answers {{.State}} with its status words ("Up 2 hours ago") where docker says
    // "running"; both mean the container runs, and dimming it would read as stopped.
    if (state == "running" || state.starts_with("Up ")) return RowTint::Normal;
    // States not named here, such as "exited", "created" or "paused", fall through to dimmed.
    if (state == "dead" || state == "restarting") return RowTint::Alarming;
    return RowTint::Dimmed;
}

// Kubernetes has many failure reasons, so the harmless words are listed and anything else, an
// empty status included, is alarming.
RowTint pod_tint(std::string_view status) {
    if (status == "Running") return RowTint::Normal;
    for (const std::string_view s : {"Pending", "Succeeded", "Completed", "Terminating", "PodInitializing",
                                     "ContainerCreating"})
        if (status == s) return RowTint::Dimmed;
    return RowTint::Alarming;
}

RowTint service_tint(std::string_view active) {
    if (active == "active") return RowTint::Normal;
    if (active == "failed") return RowTint::Alarming;
    return RowTint::Dimmed;
}

// Tells whether a value would be read as an option or holds a control character. The cast to
// unsigned keeps the bytes of UTF-8 names from looking like control characters.
bool unsafe_value(std::string_view value) {
    if (value.starts_with('-')) return true;
    return std::any_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

}  // namespace

ParsedPlace parse_log_place(std::string_view text) {
    text = utf8::trim_white_space(text);
    if (text.empty()) return {true, std::nullopt};
    if (text.starts_with("ssh://")) text.remove_prefix(6);
    while (text.ends_with('/')) text.remove_suffix(1);
    LogPlace place;
    std::string_view host = text;
    const std::size_t colon = text.rfind(':');
    // The colon starts a port when at least one digit and nothing else follows it. In "server:" it
    // does not, so the colon stays in the host and host_acceptable refuses it.
    if (colon != std::string_view::npos && colon + 1 < text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1, text.end(), is_ascii_digit)) {
        const std::string_view digits = text.substr(colon + 1);
        std::uint32_t port = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // A number too long for 32 bits fails in from_chars, and one such as 70000 fails the range
        // check; neither is cut down to 16 bits.
        if (ec != std::errc() || end != digits.data() + digits.size() || port > 65535) return {};
        host = text.substr(0, colon);
        if (host.empty()) return {};
        place.port = static_cast<std::uint16_t>(port);
    }
    if (!host_acceptable(host)) return {};
    place.host = std::string(host);
    return {true, std::move(place)};
}

std::string_view place_label(const LogPlace& place) {
    // The result is a view into place.host, so the place must outlive it.
    const std::string_view host = place.host;
    const std::size_t at = host.rfind('@');
    return at == std::string_view::npos ? host : host.substr(at + 1);
}

platform::ProcessCommand log_place_command(const std::optional<LogPlace>& place, const ProgramLine& line) {
    platform::ProcessCommand command;
    if (!place) {
        // Here the arguments go to the program one by one, so no quoting is needed; quotes would
        // become part of the values.
        command.program = line.program;
        command.args = line.args;
    } else {
        command = ssh_command(place->host, place->port, engine_settings().remote);
        // Plain single quotes for every word: a listed name that starts with "~/" must stay a name.
        std::string remote = shell_quote(line.program);
        // ssh hands the remote command to the server's shell as one string, so each word is quoted
        // on its own: docker, logs and abc become 'docker' 'logs' 'abc'.
        for (const std::string& arg : line.args) {
            remote += ' ';
            remote += shell_quote(arg);
        }
        command.args.push_back(std::move(remote));
    }
    // The modes are set after the branches because the ssh branch replaces the whole command
    // object.
    command.stdin_mode = platform::StreamMode::Null;
    command.stdout_mode = platform::StreamMode::Pipe;
    command.stderr_mode = platform::StreamMode::Pipe;
    return command;
}

std::string message_name(const std::optional<LogPlace>& place, const ProgramLine& line) {
    return place ? std::string("ssh") : line.program;
}

std::vector<std::string> container_list_args() {
    // Tabs part the five fields, since names and status texts may hold spaces. Their order is the
    // one parse_container_line relies on; change both together.
    return {"ps", "-a", "--format", "{{.ID}}\t{{.Names}}\t{{.Image}}\t{{.State}}\t{{.Status}}"};
}

std::vector<std::string> kubectl_contexts_args() { return {"config", "get-contexts", "-o", "name"}; }

std::vector<std::string> kubectl_current_context_args() { return {"config", "current-context"}; }

std::vector<std::string> kubectl_pods_args(const std::optional<std::string>& context, bool all_namespaces) {
    std::vector<std::string> args;
    if (context) {
        args.emplace_back("--context");
        args.push_back(*context);
    }
    // The time limit ends the request when the cluster does not answer, so the listing does not
    // hang on it.
    for (const char* a : {"get", "pods", "-o", "json", "--request-timeout=20s"}) args.emplace_back(a);
    if (all_namespaces) args.emplace_back("-A");
    return args;
}

std::vector<std::string> systemctl_list_args() {
    // Without the legend and the tree marks a line starts with the unit name, as
    // parse_service_line expects. With --all, units that are not active are listed too.
    return {"list-units", "--type=service", "--all", "--plain", "--no-legend", "--no-pager"};
}

// The lines are views into text, which must outlive them. "a\r\nb" gives "a" and "b"; a closing
// line feed adds no empty line after it.
std::vector<std::string_view> output_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A carriage return is dropped just before a line feed, so an unterminated last line keeps
        // its own.
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Splits at the tabs and keeps empty fields, so a missing value does not shift those after it.
// Fewer than five fields give none; fields past the fifth are ignored.
std::optional<ContainerRow> parse_container_line(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    if (fields.size() < 5) return std::nullopt;
    return ContainerRow{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                        std::string(fields[4])};
}

// Splits at runs of white space: "ssh.service loaded active running OpenSSH server" gives the
// unit, "active", "running" and the description "OpenSSH server". The second word, the load state,
// is skipped.
std::optional<ServiceRow> parse_service_line(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < line.size()) {
        // The offset is kept before utf8::next moves i past the character, so a word ends in front
        // of the white space that follows it.
        const std::size_t at = i;
        const char32_t c = utf8::next(line, i);
        if (utf8::is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) words.push_back(line.substr(start));
    // A unit name carries its type after a dot, so a first word without one is not a unit line.
    // The description may be missing; the four words before it may not.
    if (words.size() < 4 || words[0].find('.') == std::string_view::npos) return std::nullopt;
    ServiceRow row{std::string(words[0]), std::string(words[2]), std::string(words[3]), {}};
    for (std::size_t w = 4; w < words.size(); ++w) {
        // The description is joined again with single spaces, so runs of spaces inside it are not
        // kept.
        if (w > 4) row.description += ' ';
        row.description += words[w];
    }
    return row;
}

// Unreadable JSON is an error, but JSON without an items array is an empty list. Missing fields of
// a pod leave empty texts or zeros and do not drop the pod.
std::expected<std::vector<PodRow>, std::string> parse_pod_list(std::string_view json) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    std::vector<PodRow> pods;
    const nlohmann::json* items = member(value, {"items"});
    if (!items || !items->is_array()) return pods;
    for (const nlohmann::json& item : *items) {
        PodRow pod;
        const nlohmann::json* containers = member(item, {"spec", "containers"});
        pod.containers = collect_json_names(containers);
        pod.init_containers = collect_json_names(member(item, {"spec", "initContainers"}));
        // The total comes from the spec and the ready count from the status. A pod with two
        // containers and no status yet shows 0/2; init containers are not counted.
        pod.total = static_cast<std::uint32_t>(pod.containers.size());
        if (const nlohmann::json* statuses = member(item, {"status", "containerStatuses"}); statuses && statuses->is_array()) {
            for (const nlohmann::json& s : *statuses) {
                if (const nlohmann::json* ready = member(s, {"ready"}); ready && ready->is_boolean() && ready->get<bool>())
                    ++pod.ready;
                // Restarts are summed over the pod's containers. The sign is checked before the
                // value is read as unsigned, so a negative count is skipped and not turned into a
                // huge one.
                if (const nlohmann::json* count = member(s, {"restartCount"});
                    count && (count->is_number_unsigned() || (count->is_number_integer() && count->get<std::int64_t>() >= 0)))
                    pod.restarts += static_cast<std::uint32_t>(count->get<std::uint64_t>());
            }
        }
        pod.status = pod_status(item);
        pod.namespace_name = string_member(item, {"metadata", "namespace"}).value_or("");
        pod.name = string_member(item, {"metadata", "name"}).value_or("");
        pods.push_back(std::move(pod));
    }
    return pods;
}

std::vector<std::string> parse_context_names(std::string_view text) {
    std::vector<std::string> names;
    for (const std::string_view line : output_lines(text)) {
        const std::string_view name = utf8::trim_white_space(line);
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

std::string_view tool_program(ContainerTool tool) { return tool == ContainerTool::Podman ? "podman" : "docker"; }

// The same pod name may exist in several namespaces, so the key needs both parts. Kubernetes
// allows no slash in either, so two pods do not share a key.
std::string pod_key(const PodRow& pod) { return pod.namespace_name + "/" + pod.name; }

// The widths here must equal those in log_source_rows, or the titles no longer stand above their
// columns.
std::string source_header(LogSourceKind kind) {
    switch (kind) {
    case LogSourceKind::Kubernetes:
        return fmt::format("{} {} {} {} {}", pad(translate("Namespace"), 16), pad(translate("Pod"), 40),
                           pad_left(translate("Ready"), 5), pad(translate("Status"), 18),
                           pad_left(translate("Restarts"), 8));
    case LogSourceKind::Journal:
        // The two state columns, active and sub, share one title; the empty padded text keeps the
        // place of the second.
        return fmt::format("{} {} {} {}", pad(translate("Service"), 40), pad(translate("State"), 9), pad("", 9),
                           translate("Description"));
    case LogSourceKind::Docker:
        // The container header is built after the switch, which also gives the function a result
        // on that path.
        break;
    }
    return fmt::format("{} {} {} {}", pad(translate("Name"), 32), pad(translate("State"), 10),
                       pad(translate("Status"), 26), translate("Image"));
}

// Builds the text and the key of each row in listing order. The key is what choice.selected must
// hold for selected_log_source to find the row again: a container id, a pod_key, a unit or one of
// the two fixed journal keys.
std::vector<SourceRow> log_source_rows(const LogListing& listing, const SourceChoice& choice) {
    std::vector<SourceRow> rows;
    switch (choice.kind) {
    case LogSourceKind::Docker:
        for (const ContainerRow& c : listing.containers)
            rows.push_back({c.id, fmt::format("{} {} {} {}", pad(c.name, 32), pad(c.state, 10), pad(c.status, 26), c.image),
                            container_tint(c.state)});
        break;
    case LogSourceKind::Kubernetes:
        for (const PodRow& p : listing.pods) {
            // No namespace choice means that pods of all namespaces are shown.
            if (choice.namespace_choice && p.namespace_name != *choice.namespace_choice) continue;
            rows.push_back({pod_key(p),
                            fmt::format("{} {} {} {} {}", pad(p.namespace_name, 16), pad(p.name, 40),
                                        pad_left(fmt::format("{}/{}", p.ready, p.total), 5), pad(p.status, 18),
                                        pad_left(std::to_string(p.restarts), 8)),
                            pod_tint(p.status)});
        }
        break;
    case LogSourceKind::Journal:
        // The two fixed rows do not come from the listing, so they are there even when no service
        // was found.
        rows.push_back({std::string(kJournalKey), std::string(translate("The whole journal")), RowTint::Normal});
        rows.push_back({std::string(kKernelKey), std::string(translate("Kernel messages")), RowTint::Normal});
        for (const ServiceRow& s : listing.services)
            rows.push_back({s.unit, fmt::format("{} {} {} {}", pad(s.unit, 40), pad(s.active, 9), pad(s.sub, 9), s.description),
                            service_tint(s.active)});
        break;
    }
    return rows;
}

std::vector<SourceRow> filter_source_rows(std::vector<SourceRow> rows, std::string_view filter) {
    if (filter.empty()) return rows;
    const std::string wanted = ascii_lower(filter);
    // The search covers the whole row text, so a state or an image matches as well as a name.
    // Beyond ASCII, the case must match.
    std::erase_if(rows, [&](const SourceRow& row) { return ascii_lower(row.text).find(wanted) == std::string::npos; });
    return rows;
}

// A container choice belongs to one pod, so it is used while container_for still names this pod. A
// pod with one container and one init container already counts two and so offers a choice.
std::optional<std::string> current_container_choice(const SourceChoice& choice, const PodRow& pod) {
    if (pod.containers.size() + pod.init_containers.size() < 2) return std::nullopt;
    // The stored choice may itself be none, which means all containers; it is returned as it is
    // and does not fall back to the first one.
    if (choice.container_for && *choice.container_for == pod_key(pod)) return choice.container_choice;
    if (pod.containers.empty()) return std::nullopt;
    return pod.containers.front();
}

// Containers and pods are looked up again in the current listing, so a key whose row has gone
// gives none and no outdated source.
std::optional<LogSource> selected_log_source(const SourceChoice& choice, const LogListing& listing) {
    if (!choice.selected) return std::nullopt;
    const std::string& key = *choice.selected;
    switch (choice.kind) {
    case LogSourceKind::Docker:
        for (const ContainerRow& c : listing.containers)
            if (c.id == key) return LogSource{LogSource::Container{choice.tool, c.id, c.name}};
        return std::nullopt;
    case LogSourceKind::Kubernetes:
        for (const PodRow& p : listing.pods)
            if (pod_key(p) == key)
                return LogSource{LogSource::Pod{p.namespace_name, p.name, choice.context, current_container_choice(choice, p),
                                                choice.previous}};
        return std::nullopt;
    case LogSourceKind::Journal:
        if (key == kJournalKey) return LogSource{LogSource::Journal{std::nullopt, false}};
        if (key == kKernelKey) return LogSource{LogSource::Journal{std::nullopt, true}};
        // Any other key is taken as a unit name without a look at listing.services.
        return LogSource{LogSource::Journal{key, false}};
    }
    return std::nullopt;
}

// Builds the words in the order the tools expect. For a docker container, the last 100 lines and
// follow this gives: docker logs --tail 100 --follow, then the id. A range that is neither lines
// nor minutes adds no limit.
ProgramLine log_read_command(const LogSource& source, FirstRead range, std::uint32_t n, bool follow, bool timestamps) {
    ProgramLine line;
    auto& a = line.args;
    if (const auto* c = std::get_if<LogSource::Container>(&source.value)) {
        line.program = std::string(tool_program(c->tool));
        a.emplace_back("logs");
        if (timestamps) a.emplace_back("--timestamps");
        if (range == FirstRead::Lines) {
            a.emplace_back("--tail");
            a.push_back(std::to_string(n));
        } else if (range == FirstRead::Minutes) {
            a.emplace_back("--since");
            a.push_back(fmt::format("{}m", n));
        }
        if (follow) a.emplace_back("--follow");
        // The id is used and not the name, which serves for titles and file names.
        a.push_back(c->id);
    } else if (const auto* p = std::get_if<LogSource::Pod>(&source.value)) {
        line.program = "kubectl";
        if (p->context) {
            a.emplace_back("--context");
            a.push_back(*p->context);
        }
        for (const std::string& w : {std::string("logs"), std::string("-n"), p->namespace_name, p->pod}) a.push_back(w);
        if (p->container) {
            a.emplace_back("-c");
            a.push_back(*p->container);
        } else {
            // Without a chosen container the lines of several may mix, so the prefix marks where
            // each came from.
            a.emplace_back("--all-containers=true");
            a.emplace_back("--prefix=true");
        }
        if (p->previous) a.emplace_back("--previous");
        if (timestamps) a.emplace_back("--timestamps");
        if (range == FirstRead::Lines) a.push_back(fmt::format("--tail={}", n));
        if (range == FirstRead::Minutes) a.push_back(fmt::format("--since={}m", n));
        if (follow) a.emplace_back("--follow");
    } else {
        const auto& j = std::get<LogSource::Journal>(source.value);
        line.program = "journalctl";
        // A unit takes precedence over the kernel flag; with neither, the whole journal is read.
        if (j.unit) {
            a.emplace_back("-u");
            a.push_back(*j.unit);
        } else if (j.kernel) {
            a.emplace_back("-k");
        }
        for (const char* w : {"-o", "short-iso", "--no-pager"}) a.emplace_back(w);
        if (range == FirstRead::Lines) {
            a.emplace_back("-n");
            a.push_back(std::to_string(n));
        } else if (range == FirstRead::Minutes) {
            // The minus makes the time relative to now: 15 gives --since=-15min.
            a.push_back(fmt::format("--since=-{}min", n));
        } else if (follow) {
            // When following, journalctl starts with the last few lines by itself, so reading
            // everything has to be asked for.
            a.emplace_back("--no-tail");
        }
        if (follow) a.emplace_back("--follow");
    }
    return line;
}

// Checks the values that log_read_command puts into arguments, since that function takes them as
// they are. A container's name is left out because its id is what is passed.
std::optional<std::string> unsafe_source_value(const LogSource& source) {
    std::vector<std::string_view> values;
    if (const auto* c = std::get_if<LogSource::Container>(&source.value)) {
        values = {c->id};
    } else if (const auto* p = std::get_if<LogSource::Pod>(&source.value)) {
        values = {p->namespace_name, p->pod};
        if (p->context) values.push_back(*p->context);
        if (p->container) values.push_back(*p->container);
    } else if (const auto& j = std::get<LogSource::Journal>(source.value); j.unit) {
        values = {*j.unit};
    }
    for (const std::string_view v : values)
        if (v.empty() || unsafe_value(v))
            return translate_format("This log has a name that cannot be passed safely: {name}", {{"name", v}});
    return std::nullopt;
}

// Gives, for container "nginx" of pod "web" in namespace "default" on user@server, "web/nginx
// (default, server)". Without a place the server part is left out.
std::string log_source_title(const LogSource& source, const std::optional<LogPlace>& place) {
    std::string name, second;
    if (const auto* c = std::get_if<LogSource::Container>(&source.value)) {
        name = c->name;
        second = tool_program(c->tool);
    } else if (const auto* p = std::get_if<LogSource::Pod>(&source.value)) {
        name = p->container ? fmt::format("{}/{}", p->pod, *p->container) : p->pod;
        if (p->previous) name += " (previous)";
        second = p->namespace_name;
    } else {
        const auto& j = std::get<LogSource::Journal>(source.value);
        name = j.unit ? *j.unit : j.kernel ? "kernel" : "journal";
        second = "journal";
    }
    if (place && !place_label(*place).empty()) return fmt::format("{} ({}, {})", name, second, place_label(*place));
    return fmt::format("{} ({})", name, second);
}

// Joins pod and container with "-" where the title uses "/", which would part a path: "web" and
// "nginx" become "web-nginx" before the name is sanitized.
std::string log_source_file_name(const LogSource& source) {
    std::string base;
    if (const auto* c = std::get_if<LogSource::Container>(&source.value)) {
        base = c->name;
    } else if (const auto* p = std::get_if<LogSource::Pod>(&source.value)) {
        base = p->container ? fmt::format("{}-{}", p->pod, *p->container) : p->pod;
    } else {
        const auto& j = std::get<LogSource::Journal>(source.value);
        base = j.unit ? *j.unit : j.kernel ? "kernel" : "journal";
    }
    std::string safe = sanitize_name_for_file(base);
    // When sanitizing leaves nothing, the file is called "log.log" and not just ".log".
    if (safe.empty()) safe = "log";
    return safe + ".log";
}

// Nothing is quoted, so an argument with spaces looks like several words. The text is for display
// and not for running.
std::string command_words(const ProgramLine& line) {
    std::string out = line.program;
    for (const std::string& a : line.args) {
        out += ' ';
        out += a;
    }
    return out;
}

}  // namespace quorvel
