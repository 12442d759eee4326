// Log sources without processes: the place a user types, the exact argument lists the outside
// programs get (here and through ssh), the readers of their listings, the rows and their filter,
// the source a row names, and the tab's title and file name.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/logs/live/sources_model.h"

namespace quorvel {
namespace {

using Args = std::vector<std::string>;

TEST(LogPlace, ParsesServersAndRefusesWhatIsNotOne) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<LogPlace> place;
    } cases[] = {
        {"", true, std::nullopt},
        {"  \t ", true, std::nullopt},
        {"server", true, LogPlace{"server", std::nullopt}},
        {" ssh://user@server:2222/ ", true, LogPlace{"user@server", 2222}},
        {"user@server:2222", true, LogPlace{"user@server", 2222}},
        {"host:0", true, LogPlace{"host", 0}},
        {"host//", true, LogPlace{"host", std::nullopt}},
        {"SSH://host", false, std::nullopt},  // only the lower-case scheme is dropped
        {"host:65536", false, std::nullopt},
        {":22", false, std::nullopt},
        {"-oProxyCommand=x", false, std::nullopt},
        {"@host", false, std::nullopt},
        {"user@", false, std::nullopt},
        {"a host", false, std::nullopt},
        {"host:", false, std::nullopt},
        {"host:ssh", false, std::nullopt},
        {"[::1]:22", false, std::nullopt},
        {"a\\b", false, std::nullopt},
        {"host;reboot", false, std::nullopt},
        {"ho$(id)st", false, std::nullopt},
        {"line\nbreak", false, std::nullopt},
    };
    // The place is compared for valid rows alone, so the nullopt in a refused row promises nothing
    // about what the parser leaves in `place`.
    for (const Case& c : cases) {
        const ParsedPlace parsed = parse_log_place(c.text);
        EXPECT_EQ(parsed.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(parsed.place, c.place) << c.text;
        }
    }
    // The label drops the user and the "@", so a tab title shows the server and not the login.
    EXPECT_EQ(place_label(LogPlace{"user@server", std::nullopt}), "server");
    EXPECT_EQ(place_label(LogPlace{"server", std::nullopt}), "server");
}

TEST(LogPlace, CommandsRunHereDirectlyAndAtAServerAsOneQuotedLine) {
    // The last argument holds an apostrophe, a blank and "~/". Without quoting, a remote shell
    // would take the apostrophe as the start of a quoted string and split the words at the blank.
    const ProgramLine line{"docker", {"logs", "--tail", "5", "it's ~/id"}};
    const platform::ProcessCommand here = log_place_command(std::nullopt, line);
    EXPECT_EQ(here.program, "docker");
    // No shell stands between the app and a program started here, so the arguments must arrive
    // unchanged; quotes added here would become part of the container's name.
    EXPECT_EQ(here.args, line.args);
    EXPECT_EQ(here.stdin_mode, platform::StreamMode::Null);
    EXPECT_EQ(here.stdout_mode, platform::StreamMode::Pipe);
    EXPECT_EQ(here.stderr_mode, platform::StreamMode::Pipe);
    EXPECT_EQ(message_name(std::nullopt, line), "docker");

    const LogPlace place{"user@server", 2222};
    const platform::ProcessCommand there = log_place_command(place, line);
    EXPECT_EQ(there.program, "ssh");
    // The checks below count back from the end of the list. With fewer than three arguments the
    // unsigned subtraction would wrap to a huge index, so the size is asserted first.
    ASSERT_GE(there.args.size(), 4u);
    // The port, the host and the end of ssh's options come before the one remote line.
    const auto p = std::find(there.args.begin(), there.args.end(), "-p");
    // This has to be an ASSERT, as the next line reads the element after `p`.
    ASSERT_NE(p, there.args.end());
    EXPECT_EQ(*(p + 1), "2222");
    // Just the tail of the list is fixed by position: host, "--", remote line. Further ssh options
    // may be added before the host without breaking this test.
    EXPECT_EQ(there.args[there.args.size() - 3], "user@server");
    EXPECT_EQ(there.args[there.args.size() - 2], "--");
    // A listed name beginning with "~/" stays inside the quotes.
    EXPECT_EQ(there.args.back(), R"('docker' 'logs' '--tail' '5' 'it'\''s ~/id')");
    // Messages name the program that is really started, so a failure at a server is told as one of
    // ssh and not of docker.
    EXPECT_EQ(message_name(place, line), "ssh");
}

// The lists are compared whole because order matters as well as content: a reader further down
// depends on the output these exact options ask for.
TEST(LogListingCommands, HaveTheirExactArguments) {
    const Args containers = container_list_args();
    EXPECT_EQ(containers, (Args{"ps", "-a", "--format", "{{.ID}}\t{{.Names}}\t{{.Image}}\t{{.State}}\t{{.Status}}"}));
    // The five fields take 7 + 10 + 10 + 10 + 11 = 48 characters and the tabs between them 4 more,
    // which makes 52. A backslash and a "t" in place of each tab would give 56, and
    // parse_container_line splits at real tabs.
    EXPECT_EQ(containers[3].size(), 52u);
    EXPECT_EQ(kubectl_contexts_args(), (Args{"config", "get-contexts", "-o", "name"}));
    EXPECT_EQ(kubectl_current_context_args(), (Args{"config", "current-context"}));
    // The flag asks for all namespaces by adding "-A". Without a context no "--context" is passed,
    // and kubectl then uses its own current one.
    EXPECT_EQ(kubectl_pods_args(std::string("prod"), true),
              (Args{"--context", "prod", "get", "pods", "-o", "json", "--request-timeout=20s", "-A"}));
    EXPECT_EQ(kubectl_pods_args(std::nullopt, false), (Args{"get", "pods", "-o", "json", "--request-timeout=20s"}));
    // "--plain" and "--no-legend" keep the bullet of failed units, the heading and the closing
    // summary out of the output, so the first word of a line is the unit's name, as
    // parse_service_line expects.
    EXPECT_EQ(systemctl_list_args(),
              (Args{"list-units", "--type=service", "--all", "--plain", "--no-legend", "--no-pager"}));
}

TEST(LogListingReaders, ContainerAndServiceLines) {
    // Five tab-separated fields make a row. A sixth is dropped, and a line with four, as below,
    // gives no row instead of one with an empty status.
    EXPECT_EQ(parse_container_line("abc\tweb\tnginx\trunning\tUp 2 hours\textra"),
              (ContainerRow{"abc", "web", "nginx", "running", "Up 2 hours"}));
    EXPECT_EQ(parse_container_line("abc\tweb\tnginx\trunning"), std::nullopt);
    EXPECT_EQ(parse_container_line("abc\tweb\tnginx\texited\tExited (0)\r")->status, "Exited (0)");
    const auto lines = output_lines("a\r\nb\nc");
    // The lines are views into the text passed in, which must outlive them; here it is a literal.
    // A "\r" before the line break is cut off, and the last line counts without a line break.
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b", "c"}));

    // The second word, the load state, is needed but not kept. The words from the fifth on form
    // the description, joined by single blanks, whatever stood between them.
    EXPECT_EQ(parse_service_line("cron.service loaded active running Regular  background\tjobs"),
              (ServiceRow{"cron.service", "active", "running", "Regular background jobs"}));
    EXPECT_EQ(parse_service_line("ssh.service loaded failed failed"), (ServiceRow{"ssh.service", "failed", "failed", ""}));
    // This heading has five words, so it is not refused for being too short; the line after it has
    // three, one less than the four a row needs.
    EXPECT_EQ(parse_service_line("UNIT LOAD ACTIVE SUB DESCRIPTION"), std::nullopt);
    EXPECT_EQ(parse_service_line("a.service loaded active"), std::nullopt);
    // Unicode white space separates words too (U+00A0).
    EXPECT_EQ(parse_service_line("x.service\xC2\xA0loaded active exited")->sub, "exited");
}

TEST(LogListingReaders, PodListStatusCountsAndErrors) {
    // Each pod has its own gaps or odd values, and none of them may make the whole list fail: a
    // field that is absent or of the wrong type counts as empty or zero, and the pod still gets
    // its row.
    const char* json = R"({"items": [
      {"metadata": {"namespace": "shop", "name": "web-1", "deletionTimestamp": "2024-01-01T00:00:00Z"},
       "spec": {"containers": [{"name": "app"}, {"name": "side"}], "initContainers": [{"name": "init"}]},
       "status": {"phase": "Running", "containerStatuses": [
          {"ready": true, "restartCount": 3, "state": {"waiting": {"reason": "CrashLoopBackOff"}}},
          {"ready": false, "restartCount": 2}]}},
      {"metadata": {"namespace": "shop", "name": "job"},
       "spec": {"containers": [{"name": "a"}, {"nameless": 1}]},
       "status": {"phase": "Running", "containerStatuses": [
          {"ready": "true", "restartCount": -4, "state": {"terminated": {"reason": "Completed"}}},
          {"state": {"waiting": {"reason": "ErrImagePull"}}}]}},
      {"metadata": {"name": "lonely"}, "status": {"phase": "Pending"}},
      {"status": {"reason": "Evicted", "phase": "Failed"}}
    ]})";
    const auto pods = parse_pod_list(json);
    ASSERT_TRUE(pods.has_value());
    ASSERT_EQ(pods->size(), 4u);
    const PodRow& web = (*pods)[0];
    // A deletion time outranks everything else: this pod also has a container waiting with
    // "CrashLoopBackOff" and the phase "Running".
    EXPECT_EQ(web.status, "Terminating");
    EXPECT_EQ(web.containers, (std::vector<std::string>{"app", "side"}));
    EXPECT_EQ(web.init_containers, (std::vector<std::string>{"init"}));
    // One of the two container statuses is ready, and the restarts are summed over both: 3 + 2 =
    // 5. The init container is left out of the total, which would otherwise be 3.
    EXPECT_EQ(web.ready, 1u);
    EXPECT_EQ(web.total, 2u);
    EXPECT_EQ(web.restarts, 5u);
    const PodRow& job = (*pods)[1];
    EXPECT_EQ(job.status, "ErrImagePull");  // a "Completed" container passes on to the next one
    // A container without a name keeps its place in the list as an empty string.
    EXPECT_EQ(job.containers, (std::vector<std::string>{"a", ""}));
    // Ready is the string "true" here and not a boolean, so it does not count. The restart count
    // of -4 adds nothing, and neither does the second status, which has no count.
    EXPECT_EQ(job.ready, 0u);
    EXPECT_EQ(job.restarts, 0u);
    // With no container statuses and no reason, the phase is what remains to show. The missing
    // namespace and containers become an empty name and a total of 0.
    EXPECT_EQ((*pods)[2].status, "Pending");
    EXPECT_EQ((*pods)[2].namespace_name, "");
    EXPECT_EQ((*pods)[2].total, 0u);
    // The pod's own reason outranks its phase "Failed". The row exists although the item has no
    // metadata.
    EXPECT_EQ((*pods)[3].status, "Evicted");

    // An object without "items" is an empty list and not an error; only text that is not JSON, as
    // below, gives an error.
    EXPECT_TRUE(parse_pod_list(R"({"kind": "List"})")->empty());
    // The array is still open when the "}" comes on the third line, so the message has to point
    // there.
    const auto broken = parse_pod_list("{\n  \"items\": [\n}");
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().find("line 3"), std::string::npos) << broken.error();
    EXPECT_EQ(parse_context_names("  a \n\n b\r\n"), (std::vector<std::string>{"a", "b"}));
}

// One listing carries all three kinds, and the choice's kind decides which part becomes rows.
// Containers and pods each have one entry per tint, in the order normal, alarming, dimmed. The
// last three numbers of a pod are its ready containers, their total and the restarts, so `two`
// shows as "1/2" and "7". Several tests count on these rows and their order.
LogListing sample_listing() {
    LogListing l;
    l.containers = {{"c1", "WEB-1", "nginx:1", "running", "Up 1 hour"},
                    {"c2", "db", "postgres", "restarting", "Restarting"},
                    {"c3", "old", "busybox", "exited", "Exited (0)"}};
    PodRow one{"shop", "web", "Running", {"app"}, {}, 1, 1, 0};
    PodRow two{"shop", "api", "CrashLoopBackOff", {"app", "side"}, {"init"}, 1, 2, 7};
    PodRow three{"kube-system", "dns", "Pending", {"dns"}, {}, 0, 1, 0};
    l.pods = {one, two, three};
    l.services = {{"cron.service", "active", "running", "Cron"}, {"bad.service", "failed", "failed", "Broken"}};
    return l;
}

// docker's states and podman 4's worded ones: a running podman container is not dimmed.
TEST(LogSourceRows, ContainerTintsOfDockerAndPodmanStates) {
    // "Update" begins with "Up" and is dimmed all the same, so comparing the first two letters
    // would not be enough to recognise a running podman container.
    const struct {
        const char* state;
        RowTint tint;
    } cases[] = {{"running", RowTint::Normal},          {"Up 2 hours ago", RowTint::Normal},
                 {"Up Less than a second ago", RowTint::Normal}, {"dead", RowTint::Alarming},
                 {"restarting", RowTint::Alarming},     {"exited", RowTint::Dimmed},
                 {"Exited (0) 5 minutes ago", RowTint::Dimmed}, {"created", RowTint::Dimmed},
                 {"Created", RowTint::Dimmed},          {"Update", RowTint::Dimmed}};
    for (const auto& c : cases) {
        LogListing listing;
        // The status is left empty so that nothing but the state can decide the tint.
        listing.containers = {{"c1", "web", "nginx", c.state, ""}};
        const auto rows = log_source_rows(listing, SourceChoice{});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].tint, c.tint) << c.state;
    }
}

TEST(LogSourceRows, TextsTintsKeysAndFilter) {
    const LogListing listing = sample_listing();
    SourceChoice choice;
    auto rows = log_source_rows(listing, choice);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, "c1");
    // The columns are padded to fixed widths with one blank between them: the name to 32 (5 + 27),
    // the state to 10 (7 + 3), the status to 26 (9 + 17). The image comes last and is not padded.
    EXPECT_EQ(rows[0].text, std::string("WEB-1") + std::string(27, ' ') + " running    Up 1 hour" + std::string(17, ' ') +
                                " nginx:1");
    EXPECT_EQ(rows[0].tint, RowTint::Normal);
    EXPECT_EQ(rows[1].tint, RowTint::Alarming);
    EXPECT_EQ(rows[2].tint, RowTint::Dimmed);
    // The heading must use the widths of the rows to stand above their columns: 4 + 28 = 32, and
    // the separating blank makes 33.
    EXPECT_EQ(source_header(LogSourceKind::Docker).substr(0, 33), "Name" + std::string(28, ' ') + " ");
    // The whole row is searched, ignoring case.
    EXPECT_EQ(filter_source_rows(rows, "web").size(), 1u);
    EXPECT_EQ(filter_source_rows(rows, "POSTGRES").front().key, "c2");
    EXPECT_EQ(filter_source_rows(rows, "").size(), 3u);

    choice.kind = LogSourceKind::Kubernetes;
    rows = log_source_rows(listing, choice);
    ASSERT_EQ(rows.size(), 3u);
    // The key joins namespace and name, so pods of the same name in two namespaces stay apart.
    EXPECT_EQ(rows[1].key, "shop/api");
    // The namespace takes 16 columns (4 + 12) and the name 40 (3 + 37). "1/2" stands at the right
    // of 5. The status has 16 letters, padded by 2 to 18; after the separating blank the restarts
    // stand at the right of 8, which is 7 blanks and the digit.
    EXPECT_EQ(rows[1].text, "shop" + std::string(12, ' ') + " api" + std::string(37, ' ') + "   1/2 CrashLoopBackOff" +
                                std::string(2 + 1 + 7, ' ') + "7");
    EXPECT_EQ(rows[0].tint, RowTint::Normal);
    EXPECT_EQ(rows[1].tint, RowTint::Alarming);
    EXPECT_EQ(rows[2].tint, RowTint::Dimmed);
    // A chosen namespace drops the pods of the others, which leaves one row of three.
    choice.namespace_choice = "kube-system";
    rows = log_source_rows(listing, choice);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, "kube-system/dns");

    // Starting from a fresh choice also clears the namespace set above.
    choice = {};
    choice.kind = LogSourceKind::Journal;
    rows = log_source_rows(LogListing{}, choice);  // the fixed rows come also without a listing
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, kJournalKey);
    EXPECT_EQ(rows[1].key, kKernelKey);
    rows = log_source_rows(listing, choice);
    // The two fixed rows come first and the two services follow, so the failed one is at index 3.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].tint, RowTint::Alarming);
    // A unit's name is padded to 40, 12 + 28, and the separating blank is the 41st character.
    EXPECT_EQ(rows[2].text.substr(0, 41), "cron.service" + std::string(28, ' ') + " ");
}

TEST(LogSourceRows, WidthsCountCharactersNotBytes) {
    LogListing l;
    l.containers = {{"id", "caf\xC3\xA9", "img", "running", "Up"}};
    const auto rows = log_source_rows(l, SourceChoice{});
    // The name has 4 characters in 5 bytes. Padding to 32 characters adds 28 blanks, so " running"
    // starts at byte 33; counting bytes would add 27 and shift the columns that follow to the
    // left.
    EXPECT_EQ(rows[0].text.find(" running"), std::string("caf\xC3\xA9").size() + 28);
}

TEST(SelectedLogSource, ResolvesRowsToSources) {
    const LogListing listing = sample_listing();
    SourceChoice choice;
    // With no row selected there is no source, even though the listing has containers.
    EXPECT_FALSE(selected_log_source(choice, listing));
    choice.selected = "c2";
    choice.tool = ContainerTool::Podman;
    auto source = selected_log_source(choice, listing);
    ASSERT_TRUE(source);
    // The name is looked up in the listing by the selected id; the tool comes from the choice, as
    // the listing does not record which one made it.
    const auto& c = std::get<LogSource::Container>(source->value);
    EXPECT_EQ(c.id, "c2");
    EXPECT_EQ(c.name, "db");
    EXPECT_EQ(c.tool, ContainerTool::Podman);
    // A selected container that is no longer listed gives no source, so a stale selection cannot
    // be opened.
    choice.selected = "gone";
    EXPECT_FALSE(selected_log_source(choice, listing));

    choice.kind = LogSourceKind::Kubernetes;
    choice.context = "prod";
    choice.selected = "shop/web";
    source = selected_log_source(choice, listing);
    ASSERT_TRUE(source);
    EXPECT_EQ(std::get<LogSource::Pod>(source->value).container, std::nullopt);  // one container: all
    EXPECT_EQ(std::get<LogSource::Pod>(source->value).context, "prod");
    choice.selected = "shop/api";
    // With several containers and none chosen for this pod, the first one is taken.
    EXPECT_EQ(std::get<LogSource::Pod>(selected_log_source(choice, listing)->value).container, "app");
    choice.container_for = "shop/web";  // chosen for another pod: not this one's
    choice.container_choice = "side";
    EXPECT_EQ(std::get<LogSource::Pod>(selected_log_source(choice, listing)->value).container, "app");
    choice.container_for = "shop/api";
    // Init containers can be chosen too, although they are not counted among the pod's containers.
    choice.container_choice = "init";
    EXPECT_EQ(std::get<LogSource::Pod>(selected_log_source(choice, listing)->value).container, "init");
    // `container_for` still names this pod, so the empty choice is a decision and means all
    // containers. That differs from no choice for this pod, which gave "app" above.
    choice.container_choice.reset();
    EXPECT_EQ(std::get<LogSource::Pod>(selected_log_source(choice, listing)->value).container, std::nullopt);

    choice = {};
    choice.kind = LogSourceKind::Journal;
    choice.selected = std::string(kKernelKey);
    EXPECT_TRUE(std::get<LogSource::Journal>(selected_log_source(choice, LogListing{})->value).kernel);
    // A unit is taken from its key without a look into the listing, which is empty here;
    // containers and pods have to be listed.
    choice.selected = "anything.service";
    EXPECT_EQ(std::get<LogSource::Journal>(selected_log_source(choice, LogListing{})->value).unit, "anything.service");
}

TEST(LogReadCommand, HasTheExactArgumentsForEachSource) {
    const LogSource docker{LogSource::Container{ContainerTool::Docker, "ID", "web"}};
    // The fields of a pod are namespace, name, context, container and the flag for the previous
    // run. No container means all of them, and their lines then need a prefix to be told apart.
    const LogSource pod_all{LogSource::Pod{"ns", "pod", std::nullopt, std::nullopt, true}};
    const LogSource pod_one{LogSource::Pod{"ns", "pod", std::string("ctx"), std::string("app"), false}};
    const LogSource kernel{LogSource::Journal{std::nullopt, true}};
    const LogSource journal{LogSource::Journal{std::nullopt, false}};
    const LogSource unit{LogSource::Journal{std::string("cron.service"), false}};
    struct Case {
        const LogSource* source;
        FirstRead range;
        // `n` counts lines or minutes, depending on the range. The rows that read everything pass
        // 1, and it must not turn up in their arguments.
        std::uint32_t n;
        // Timestamps add nothing for journalctl, whose "short-iso" output has them already.
        // Following everything needs "--no-tail", since journalctl would otherwise begin a
        // followed log with its last ten lines.
        bool follow, timestamps;
        ProgramLine expected;
    } cases[] = {
        {&docker, FirstRead::Lines, 100, false, false, {"docker", {"logs", "--tail", "100", "ID"}}},
        {&docker, FirstRead::Minutes, 15, true, true, {"docker", {"logs", "--timestamps", "--since", "15m", "--follow", "ID"}}},
        {&docker, FirstRead::All, 1, false, false, {"docker", {"logs", "ID"}}},
        {&pod_all, FirstRead::Lines, 100, false, true,
         {"kubectl", {"logs", "-n", "ns", "pod", "--all-containers=true", "--prefix=true", "--previous", "--timestamps",
                      "--tail=100"}}},
        {&pod_one, FirstRead::Minutes, 5, true, false,
         {"kubectl", {"--context", "ctx", "logs", "-n", "ns", "pod", "-c", "app", "--since=5m", "--follow"}}},
        {&kernel, FirstRead::All, 1, false, true, {"journalctl", {"-k", "-o", "short-iso", "--no-pager"}}},
        {&kernel, FirstRead::All, 1, true, false, {"journalctl", {"-k", "-o", "short-iso", "--no-pager", "--no-tail", "--follow"}}},
        {&kernel, FirstRead::Minutes, 10, false, false, {"journalctl", {"-k", "-o", "short-iso", "--no-pager", "--since=-10min"}}},
        {&journal, FirstRead::All, 1, true, false, {"journalctl", {"-o", "short-iso", "--no-pager", "--no-tail", "--follow"}}},
        {&unit, FirstRead::Lines, 20, true, false,
         {"journalctl", {"-u", "cron.service", "-o", "short-iso", "--no-pager", "-n", "20", "--follow"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(log_read_command(*c.source, c.range, c.n, c.follow, c.timestamps), c.expected)
            << command_words(c.expected);
    const LogSource podman{LogSource::Container{ContainerTool::Podman, "ID", "web"}};
    EXPECT_EQ(command_words(log_read_command(podman, FirstRead::Lines, 10000, true, false)),
              "podman logs --tail 10000 --follow ID");
}

// Each case puts the bad value in one field and keeps the others harmless, so a field that goes
// unchecked fails on its own. The last case has no dash: a line break within a unit's name is
// refused as well.
TEST(LogReadCommand, RefusesNamesThatWouldBeReadAsOptions) {
    const LogSource cases[] = {
        LogSource{LogSource::Container{ContainerTool::Docker, "--privileged", "x"}},
        LogSource{LogSource::Pod{"-n", "pod", std::nullopt, std::nullopt, false}},
        LogSource{LogSource::Pod{"ns", "--kubeconfig=/tmp/x", std::nullopt, std::nullopt, false}},
        LogSource{LogSource::Pod{"ns", "pod", std::string("-x"), std::nullopt, false}},
        LogSource{LogSource::Pod{"ns", "pod", std::nullopt, std::string("--previous"), false}},
        LogSource{LogSource::Journal{std::string("--file=/etc/shadow"), false}},
        LogSource{LogSource::Journal{std::string("a\nb.service"), false}},
    };
    for (const LogSource& s : cases) EXPECT_TRUE(unsafe_source_value(s).has_value());
    // A dash inside a name is fine, and a journal source without a unit has no name to refuse.
    EXPECT_FALSE(unsafe_source_value(LogSource{LogSource::Container{ContainerTool::Docker, "a-b", "x"}}));
    EXPECT_FALSE(unsafe_source_value(LogSource{LogSource::Journal{std::nullopt, true}}));
}

TEST(LogSourceNames, TitlesAndFileNames) {
    const LogSource web{LogSource::Container{ContainerTool::Docker, "ID", "web"}};
    const LogSource pod{LogSource::Pod{"shop", "api", std::nullopt, std::string("side"), true}};
    const LogSource journal{LogSource::Journal{std::nullopt, false}};
    EXPECT_EQ(log_source_title(web, std::nullopt), "web (docker)");
    EXPECT_EQ(log_source_title(web, LogPlace{"user@server", 22}), "web (docker, server)");
    // The parser refuses "user@", so this place is built by hand. Its label is empty, and the
    // title then leaves out the comma too.
    EXPECT_EQ(log_source_title(web, LogPlace{"user@", std::nullopt}), "web (docker)");
    EXPECT_EQ(log_source_title(pod, std::nullopt), "api/side (previous) (shop)");
    EXPECT_EQ(log_source_title(journal, std::nullopt), "journal (journal)");
    EXPECT_EQ(log_source_title(LogSource{LogSource::Journal{std::nullopt, true}}, std::nullopt), "kernel (journal)");
    // The file name leaves out the namespace and the mark for the previous run, so different
    // sources can share one; the title tells them apart.
    EXPECT_EQ(log_source_file_name(pod), "api-side.log");
    EXPECT_EQ(log_source_file_name(web), "web.log");
    // A slash is replaced, as it would otherwise split the name into a directory and a file. An
    // empty name becomes "log", which keeps the file from being called just ".log".
    EXPECT_EQ(log_source_file_name(LogSource{LogSource::Container{ContainerTool::Docker, "ID", "a/b"}}), "a_b.log");
    EXPECT_EQ(log_source_file_name(LogSource{LogSource::Container{ContainerTool::Docker, "ID", ""}}), "log.log");
}

}  // namespace
}  // namespace quorvel
