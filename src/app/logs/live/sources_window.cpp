/*
 * Lets the user pick a container, pod or service log and opens it in a tab. draw edits choice and
 * records wishes in asked_, typed_ and pending_choices_; apply, which has the App to change, then
 * starts a listing, opens the log or closes the window. A listing runs on a worker that writes
 * into slot, and each frame draws a copy of it. Opening either reads the source once as a task or,
 * through start_log_follow, leaves a worker filling a temporary copy. It uses listing_place_text,
 * the place the list was asked from, and not what is still being typed.
 */
#include "app/logs/live/sources_window.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/logs/live/remote_follow.h"
#include "app/logs/live/sources_run.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/take_keyboard.h"
#include "app/ui/widgets.h"
#include "decompress/unpacked.h"
#include "i18n.h"
#include "jobs/channel.h"
#include "jobs/thread_names.h"
#include "log/command_output.h"
#include "remote/ssh.h"
#include "remote/temp_copy.h"
#include "state/session_state.h"
#include "utf8.h"

namespace quorvel {

namespace {

// Upper ends for the two number fields in draw_read_options; the lower end there is 1.
constexpr std::uint32_t kLinesMost = 100'000'000;
constexpr std::uint32_t kMinutesMost = 1'000'000;

// Uses the theme's histogram colour for errors and wraps at 40 font sizes. Both pushes are popped
// before note_item.
void error_colour_text(std::string_view text, std::string_view item) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_PlotHistogram));
    push_text_wrap(ImGui::GetFontSize() * 40);
    outside_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    note_item(item, true, text);
}

// Starts the command, its `log-follow` job writing both outputs into the copy, and opens the copy
// in a followed tab; the follow list ends the command when the tab closes.
std::optional<std::string> start_log_follow(App& app, const platform::ProcessCommand& command, const std::string& title,
                                            TempFile copy, std::string_view name, bool at_server) {
    // Returns nothing on success and a message otherwise. The copy was moved in, so each failing
    // path has to remove it here; the caller no longer can.
    auto started = platform::ChildProcess::spawn(command);
    if (!started) {
        copy.file.reset();
        remove_temp_copy(copy.path);
        return spawn_error_message(started.error(), name);
    }
    // Shared so that the worker's lambda can be copied and the pipes outlive this function.
    auto out = std::make_shared<platform::OwnedFd>(started->take_stdout());
    auto err = std::make_shared<platform::OwnedFd>(started->take_stderr());
    if (!out->valid() || !err->valid()) {
        copy.file.reset();
        remove_temp_copy(copy.path);
        return std::string("no output");
    }
    SharedChildPtr child = share_child(std::move(*started));
    auto [sender, receiver] = make_channel<FollowReport>();
    // From here the worker has the descriptor and copy keeps only the path, so leaving this
    // function does not close the file being written.
    const int file_fd = std::exchange(copy.file.fd, -1);
    spawn_worker(thread_names::log_follow, [sender, repaint = app.repaint, child, out, err, file_fd,
                                            program = std::string(name), at_server] {
        // A copy that can take no more (a full disk) ends the command, so that the tab is told.
        auto read = read_child_output(std::exchange(out->fd, -1), std::exchange(err->fd, -1), file_fd, nullptr,
                                      [child] { kill_shared_child(child); });
        const std::optional<int> code = wait_child_exit(child);
        // Stays at its default when the command ended with code 0 or gave no code. A read error
        // comes before the exit code, because a command killed over a full disk would otherwise be
        // reported by its exit code alone.
        FollowReport report;
        if (!read) {
            report = read.error().message;
        } else if (code && *code != 0) {
            report = command_failure_message(read->stderr_tail, code, program, at_server);
        }
        (void)sender.send(std::move(report));
        notify(repaint);
    });
    app.open_path(copy.path);
    // The opening is judged by its result: the active document must be the one with the copy's
    // path.
    Document* doc = app.active_document();
    if (!doc || doc->path() != copy.path) {
        // Nothing shows the copy: a command nobody can stop must not keep filling it.
        kill_shared_child(child);
        remove_temp_copy(copy.path);
        return std::string(translate("The log could not be shown in a tab."));
    }
    // The title replaces the name of the temporary file. The tab is read-only because the worker
    // is still writing the file under it.
    doc->name = title;
    doc->is_unpacked_copy = true;
    doc->set_read_only(true);
    doc->read_only_forced = true;
    doc->follow = true;
    // The entry takes the only receiver, so the worker's report reaches the tab through this list.
    // It also holds the child, to be able to end it.
    app.windows.find<FollowList>().add(FollowEntry(std::move(receiver), title, child, doc->id(), FollowKind::Command));
    return std::nullopt;
}

// The columns of the rows and the header, in characters: the widget font is not monospaced, so
// each column is drawn at its own place, as many digit widths from the start as it has
// characters before it.
struct Column {
    // Counted in characters. A right-aligned column ends at start + width: {58, 5, true} ends at
    // 63.
    std::size_t start;
    std::size_t width;  // 0: to the end
    bool right = false;
};

// These numbers must agree with the layout of the header and row texts that draw_columns cuts up.
// One character is left between columns: the first container column covers 0 to 31, and the next
// starts at 33. The tables are static, so the returned span stays valid.
std::span<const Column> columns_of(LogSourceKind kind) {
    static constexpr Column kContainers[] = {{0, 32}, {33, 10}, {44, 26}, {71, 0}};
    static constexpr Column kPods[] = {{0, 16}, {17, 40}, {58, 5, true}, {64, 18}, {83, 8, true}};
    static constexpr Column kServices[] = {{0, 40}, {41, 9}, {51, 9}, {61, 0}};
    switch (kind) {
    case LogSourceKind::Kubernetes:
        return kPods;
    case LogSourceKind::Journal:
        return kServices;
    case LogSourceKind::Docker:
        break;
    }
    return kContainers;
}

// Cuts the text by characters and not by bytes, so that a name with multi-byte letters does not
// shift the columns after it.
void draw_columns(std::string_view text, LogSourceKind kind) {
    std::vector<std::size_t> offsets;  // the byte where each character starts
    for (std::size_t i = 0; i < text.size();) {
        offsets.push_back(i);
        (void)utf8::next(text, i);
    }
    // The end of the text closes the list, and byte_at stops there. A text of three ASCII letters
    // has offsets 0, 1, 2, 3, so asking for character 33 gives 3 and the column comes out empty.
    offsets.push_back(text.size());
    const auto byte_at = [&](std::size_t chars) { return offsets[std::min(chars, offsets.size() - 1)]; };
    const float digit = ImGui::CalcTextSize("0").x;
    const ImVec2 origin = ImGui::GetCursorPos();
    const std::span<const Column> columns = columns_of(kind);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        const bool last = c + 1 == columns.size();
        const std::size_t from = byte_at(col.start);
        // A piece runs up to the next column's start and not just over its own width, so nothing
        // between two columns is lost; the padding is trimmed below.
        const std::size_t to = last ? text.size() : byte_at(columns[c + 1].start);
        std::string_view piece = text.substr(from, to - from);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        float x = origin.x + float(col.start) * digit;
        // Moves the text left by its real width, so that right edges line up although the font is
        // proportional. For {58, 5, true} they stand 63 digit widths from the origin.
        if (col.right) x = origin.x + float(col.start + col.width) * digit - ImGui::CalcTextSize(piece.data(), piece.data() + piece.size()).x;
        // Skipped for the first column, so that the text as a whole starts where the caller left
        // the cursor. The later ones stay on that line.
        if (c > 0) ImGui::SameLine();
        ImGui::SetCursorPos(ImVec2(x, origin.y));
        outside_text(piece);
    }
}

bool radio(const char* label, bool on, std::string_view item) {
    const bool pressed = ImGui::RadioButton(label, on);
    note_item(item, true, on ? "on" : "off");
    return pressed;
}

}  // namespace

bool LogSourcesWindow::shown(const App&) const { return state_.open; }

// Looks at the one flag inside the slot instead of copying the whole listing with its rows.
bool LogSourcesWindow::listing_shown_running() const {
    return state_.open && slot.update([](const LogListing& listing) { return listing.running; });
}

// Fills the fields from the remembered choices once; later calls keep what has been typed and
// chosen since. choose calls it too, or a later show would overwrite the kind it has set.
void LogSourcesWindow::load_remembered() {
    if (loaded_) return;
    loaded_ = true;
    place_text = state_.choices.server;
    listing_place_text = place_text;
    choice.kind = state_.choices.kind;
    choice.tool = state_.choices.tool;
}

void LogSourcesWindow::show(App& app) {
    load_remembered();
    state_.open = true;
    state_.error.reset();
    // What is typed right after the command goes to the window's first field, not into the tab
    // behind it.
    focus_place_ = true;
    // Only the first showing lists by itself; later ones keep the rows until a refresh. A place
    // that cannot be parsed leaves last_request empty, so the next showing tries again.
    if (!last_request) start_listing(app);
    notify(app.repaint);
}

// The place is fixed here, before it is checked. If it is bad, the old rows stay in the slot, but
// open_source parses the same text and refuses as well.
void LogSourcesWindow::start_listing(App& app) {
    listing_place_text = std::string(utf8::trim_white_space(place_text));
    const ParsedPlace parsed = parse_log_place(listing_place_text);
    if (!parsed.valid) {
        state_.error = std::string(translate(kBadPlace));
        return;
    }
    state_.error.reset();
    LogListingRequest request{choice.kind, choice.tool, parsed.place, choice.context};
    last_request = request;
    LogListing fresh;
    // Set before the worker starts, so that the next frame shows the spinner and not an empty
    // list.
    fresh.running = true;
    // A new slot for each listing: a slower, earlier worker still writes into the slot it was
    // given, so its late result does not replace the newer one.
    slot = JobSlot<LogListing>(std::move(fresh));
    // Everything is captured by value, so the worker touches no member of the window.
    spawn_worker(thread_names::log_sources, [request, target = slot, repaint = app.repaint] {
        LogListing listing = list_log_sources(request);
        target.set(std::move(listing));
        notify(repaint);
    });
}

// Shows a ready listing without running a command. Setting last_request keeps a later show from
// listing again over these rows.
void LogSourcesWindow::choose(App& app, LogSourceKind kind, LogListing listing) {
    load_remembered();
    state_.open = true;
    choice.kind = kind;
    // The rows are this computer's: opening one must not run at a server typed before.
    listing_place_text.clear();
    last_request = LogListingRequest{kind, choice.tool, std::nullopt, choice.context};
    slot = JobSlot<LogListing>(std::move(listing));
    notify(app.repaint);
}

// Returns the reason for a refusal, or nothing once the reading has begun. All checks come before
// the temporary file is created, so a refused source leaves no file behind.
std::optional<std::string> LogSourcesWindow::open_source(App& app) {
    const ParsedPlace parsed = parse_log_place(listing_place_text);
    if (!parsed.valid) return std::string(translate(kBadPlace));
    const LogListing listing = slot.get();
    const std::optional<LogSource> source = selected_log_source(choice, listing);
    if (!source) return std::string(translate("Choose a log first."));
    if (auto refused = unsafe_source_value(*source)) return refused;
    const LogSourceChoices& c = state_.choices;
    // One number serves both ranges: minutes when reading by minutes, otherwise lines. With 15
    // minutes and 1000 lines set, Minutes passes 15; the line count is also what goes along when
    // everything is read.
    const std::uint32_t n = c.first == FirstRead::Minutes ? c.minutes : c.lines;
    const ProgramLine line = log_read_command(*source, c.first, n, c.follow, c.timestamps);
    const platform::ProcessCommand command = log_place_command(parsed.place, line);
    const std::string name = message_name(parsed.place, line);
    const bool at_server = parsed.place.has_value();
    const std::string title = log_source_title(*source, parsed.place);
    auto copy = create_temp_file(log_source_file_name(*source));
    if (!copy) return copy.error();
    if (c.follow) return start_log_follow(app, command, title, std::move(*copy), name, at_server);
    // Shared so that the task's lambda can be copied while the file keeps one owner.
    auto shared_copy = std::make_shared<TempFile>(std::move(*copy));
    start_task(app.tasks, translate_format("Reading {name}\xE2\x80\xA6", {{"name", title}}),
               [sender = app.message_sender, repaint = app.repaint, command, title, shared_copy, name,
                at_server](TaskEntry task) {
                   auto outcome =
                       std::make_shared<TaskOutcome>(read_log_once(command, title, *shared_copy, name, at_server, task));
                   // The outcome travels back as a message with the task's id; the worker itself
                   // opens no tab.
                   sender.send(msg::TaskFinished{std::move(outcome), task.id});
                   notify(repaint);
               });
    return std::nullopt;
}

// The server to list on, Refresh, and the kind of source.
void LogSourcesWindow::draw_server_and_kind() {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Server:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(260);
    // The exchange clears the wish, so the keyboard is taken in one frame only and the user can
    // then move to another field.
    if (std::exchange(focus_place_, false)) take_keyboard_here();
    // Typing only asks for a repaint in apply. The list is not read again for each letter.
    if (text_field("##log-place", place_text, translate("empty: this computer; or user@server"))) typed_ = true;
    note_item("log-sources/place", true, place_text);
    if (ImGui::IsItemActive()) note_item("log-sources/place-active");
    // Leaving the field by a click or Tab does not list; it must lose the focus in the frame where
    // Enter is pressed.
    if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) asked_ = List{};
    ImGui::SameLine();
    const RowButton refresh[] = {{"refresh", translate("Refresh")}};
    if (button_row("log-sources", refresh).pressed) asked_ = List{};
    ImGui::TextDisabled("%s", translate("Logs are read with docker, kubectl or journalctl there, with your keys and "
                                        "permissions; nothing is changed."));
    ImGui::Dummy(ImVec2(0, 4));

    // The radio buttons change choice at once; draw notices the difference from the start of the
    // frame and asks for a new list.
    if (radio("Docker", choice.kind == LogSourceKind::Docker, "log-sources/kind/docker"))
        choice.kind = LogSourceKind::Docker;
    ImGui::SameLine();
    if (radio("Kubernetes", choice.kind == LogSourceKind::Kubernetes, "log-sources/kind/kubernetes"))
        choice.kind = LogSourceKind::Kubernetes;
    ImGui::SameLine();
    if (radio(translate("systemd journal"), choice.kind == LogSourceKind::Journal, "log-sources/kind/journal"))
        choice.kind = LogSourceKind::Journal;
    ImGui::Separator();
}

// The program (Docker), the context and namespace (Kubernetes), and the filter of the list.
void LogSourcesWindow::draw_scope(const LogListing& listing) {
    if (choice.kind == LogSourceKind::Docker) {
        if (radio("docker", choice.tool == ContainerTool::Docker, "log-sources/program/docker"))
            choice.tool = ContainerTool::Docker;
        ImGui::SameLine();
        if (radio("podman", choice.tool == ContainerTool::Podman, "log-sources/program/podman"))
            choice.tool = ContainerTool::Podman;
        ImGui::SameLine();
    } else if (choice.kind == LogSourceKind::Kubernetes) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(translate("Context:"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(200);
        // Without a context chosen here, the one kubectl reported as current is shown.
        const std::string shown_context = choice.context ? *choice.context : listing.current_context.value_or("");
        if (ImGui::BeginCombo("##k8s-context", shown_context.c_str())) {
            for (std::size_t i = 0; i < listing.contexts.size(); ++i) {
                const std::string& name = listing.contexts[i];
                const bool current = listing.current_context && *listing.current_context == name;
                const bool chosen = choice.context ? *choice.context == name : current;
                ImGui::PushID(static_cast<int>(i));
                const std::string label = current ? name + " \xE2\x9C\x93" : name;
                if (outside_row(label, chosen)) {
                    // Picking the current context clears the choice instead of storing its name,
                    // so the request then carries no context at all.
                    if (current) {
                        choice.context.reset();
                    } else {
                        choice.context = name;
                    }
                }
                note_item("k8s-context/" + std::to_string(i), true, label);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        note_item("k8s-context", true, shown_context);
        ImGui::SameLine();
        ImGui::TextUnformatted(translate("Namespace:"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160);
        const std::string all_namespaces = translate("All namespaces");
        const std::string shown_ns = choice.namespace_choice.value_or(all_namespaces);
        if (ImGui::BeginCombo("##k8s-namespace", shown_ns.c_str())) {
            // The set sorts the names and drops repeats: pods in b, a, b give a, b. Only
            // namespaces that have a listed pod appear.
            std::set<std::string> namespaces;
            for (const PodRow& p : listing.pods) namespaces.insert(p.namespace_name);
            // A change of namespace runs no command: draw lists again only when the kind, the tool
            // or the context differs.
            if (outside_row(all_namespaces, !choice.namespace_choice)) choice.namespace_choice.reset();
            int i = 0;
            for (const std::string& ns : namespaces) {
                ImGui::PushID(i++);
                if (outside_row(ns, choice.namespace_choice == ns)) choice.namespace_choice = ns;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        note_item("k8s-namespace", true, shown_ns);
        ImGui::SameLine();
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Filter:"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    (void)text_field("##log-filter", filter);
    note_item("log-sources/filter", true, filter);
}

// The list's state and its rows; a double click opens a row.
void LogSourcesWindow::draw_source_list(const LogListing& listing) {
    // start_listing puts an empty listing in the slot, so the earlier rows are gone while this
    // shows.
    if (listing.running) {
        spinner();
        ImGui::TextUnformatted(translate("Reading the list\xE2\x80\xA6"));
        note_item("log-sources/running");
    }
    if (listing.error) error_colour_text(log_source_error_message(*listing.error), "log-sources/listing-error");
    if (listing.namespace_only)
        ImGui::TextDisabled("%s", translate("Listing all namespaces is not allowed, so the context's own namespace is listed."));
    draw_columns(source_header(choice.kind), choice.kind);

    const std::vector<SourceRow> rows = filter_source_rows(log_source_rows(listing, choice), filter);
    const float row_height = ImGui::GetTextLineHeightWithSpacing();
    // While the window is being measured, room for twelve rows is taken, so that its size does not
    // depend on a list still to come. With rows 20 high that is 240; afterwards 3 rows take 60,
    // none takes 20, and 100 rows stop at 260 and scroll.
    const float height = window_measuring() ? std::min(260.0f, row_height * 12)
                                            : std::min(260.0f, std::max(row_height, row_height * float(rows.size())));
    if (ImGui::BeginChild("log-sources-rows", ImVec2(0, height), false)) {
        if (rows.empty() && !listing.running && !listing.error) {
            ImGui::TextDisabled("%s", translate("Nothing to list."));
            note_item("log-sources/nothing");
        }
        clipped_list(rows.size(), [&](std::size_t r) {
            const SourceRow& row = rows[r];
            // Every row uses the same "##row" label, so the index is what tells them apart.
            ImGui::PushID(static_cast<int>(r));
            if (row.tint == RowTint::Dimmed) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
            if (row.tint == RowTint::Alarming)
                ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_PlotHistogram));
            const bool selected = choice.selected == row.key;
            // The selectable is drawn first for the highlight and the click; the cursor then goes
            // back here, so that the columns are drawn over it.
            const ImVec2 start = ImGui::GetCursorPos();
            if (ImGui::Selectable("##row", selected, ImGuiSelectableFlags_AllowItemOverlap)) choice.selected = row.key;
            // Must follow the selectable directly: hovering is asked of the last item, and drawing
            // the columns makes a text the last one.
            const bool double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
            ImGui::SameLine();
            ImGui::SetCursorPos(start);
            draw_columns(row.text, choice.kind);
            if (double_clicked) {
                // The opening happens later, in apply, and reads the selection from choice, so the
                // row has to be selected here as well.
                choice.selected = row.key;
                asked_ = Open{};
            }
            // One pop for any tint but Normal, so each such tint must push exactly one colour
            // above.
            if (row.tint != RowTint::Normal) ImGui::PopStyleColor();
            note_item("log-sources/row/" + std::to_string(r), true, row.text);
            if (selected) note_item("log-sources/selected", true, row.text);
            ImGui::PopID();
        });
    }
    ImGui::EndChild();
    ImGui::Separator();
}

// A chosen pod's container and whether to read its run before the last restart.
void LogSourcesWindow::draw_pod_options(const LogListing& listing) {
    if (choice.kind == LogSourceKind::Kubernetes && choice.selected) {
        // Looked up anew in each frame, since the pointer is into this frame's listing. A selected
        // pod that is no longer listed gets no options.
        const PodRow* pod = nullptr;
        for (const PodRow& p : listing.pods)
            if (pod_key(p) == *choice.selected) pod = &p;
        if (pod) {
            // Init containers count too: one container and one init container give a choice, a
            // single container needs none.
            if (pod->containers.size() + pod->init_containers.size() >= 2) {
                const std::optional<std::string> current = current_container_choice(choice, *pod);
                const std::string all = translate("All containers");
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(translate("Container:"));
                ImGui::SameLine();
                ImGui::SetNextItemWidth(220);
                // The outer optional is empty when nothing was picked in this frame; the inner one
                // is empty when "All containers" was picked.
                std::optional<std::optional<std::string>> picked;
                if (ImGui::BeginCombo("##k8s-container", current.value_or(all).c_str())) {
                    if (outside_row(all, !current)) picked = std::optional<std::string>();
                    int i = 0;
                    for (const std::string& name : pod->containers) {
                        ImGui::PushID(i++);
                        if (outside_row(name, current == name)) picked = name;
                        ImGui::PopID();
                    }
                    // i goes on from the loop before, so ids stay unique within the combo: after
                    // containers 0 and 1, the first init container is 2.
                    for (const std::string& name : pod->init_containers) {
                        ImGui::PushID(i++);
                        if (outside_row(name + " (init)", current == name)) picked = name;
                        ImGui::PopID();
                    }
                    ImGui::EndCombo();
                }
                note_item("k8s-container", true, current.value_or(all));
                if (picked && *picked != current) {
                    choice.container_choice = *picked;
                    // The pod's key is kept with the choice, so that it can be told from one made
                    // for another pod.
                    choice.container_for = pod_key(*pod);
                }
            }
            ImGui::Checkbox(translate("Its run before the last restart"), &choice.previous);
            note_item("log-sources/previous", true, choice.previous ? "on" : "off");
        }
    }
}

// How much to read first, following, and timestamps.
void LogSourcesWindow::draw_read_options(LogSourceChoices& edited) {
    // The casts to and from int rely on FirstRead counting lines as 0, minutes as 1 and everything
    // as 2; a change in its order must be followed here.
    int range = static_cast<int>(edited.first);
    if (radio(translate("The last lines:"), range == 0, "log-sources/range/lines")) range = 0;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    ImGui::BeginDisabled(range != 0);
    ImGui::InputScalar("##log-lines", ImGuiDataType_U32, &edited.lines);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (radio(translate("The last minutes:"), range == 1, "log-sources/range/minutes")) range = 1;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    ImGui::BeginDisabled(range != 1);
    ImGui::InputScalar("##log-minutes", ImGuiDataType_U32, &edited.minutes);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (radio(translate("Everything"), range == 2, "log-sources/range/all")) range = 2;
    edited.first = static_cast<FirstRead>(range);
    // Applied in every frame, also to the disabled field: 0 becomes 1, and 2,000,000 minutes
    // become 1,000,000.
    edited.lines = std::clamp<std::uint32_t>(edited.lines, 1, kLinesMost);
    edited.minutes = std::clamp<std::uint32_t>(edited.minutes, 1, kMinutesMost);

    ImGui::Checkbox(translate("Follow new lines"), &edited.follow);
    note_item("log-sources/follow", true, edited.follow ? "on" : "off");
    // For the journal the box is hidden, but the stored value is kept and still passed to
    // log_read_command.
    if (choice.kind != LogSourceKind::Journal) {
        ImGui::SameLine();
        ImGui::Checkbox(translate("A timestamp before each line"), &edited.timestamps);
        note_item("log-sources/timestamps", true, edited.timestamps ? "on" : "off");
    }
}

void LogSourcesWindow::draw(const App&, WindowFrame&) {
    // Wishes last for one frame. When several are made in it, the last one written wins.
    asked_.reset();
    typed_ = false;
    ToolWindow frame("log-sources", translate("Open container or service log"), ToolWindowOptions{.fit = ToolWindowFit::First});
    if (frame.visible()) {
        // The list arrives after the window first shows: room for its columns from the start.
        measure_at_least(ImVec2(ImGui::GetFontSize() * 56, 0));
        const LogSourceChoices& remembered = state_.choices;
        // Edited as a copy: the preview follows it at once, while state_.choices changes only in
        // apply.
        LogSourceChoices edited = remembered;
        const SourceChoice before = choice;

        draw_server_and_kind();

        const LogListing listing = slot.get();
        draw_scope(listing);

        // A key from the old list means nothing in the new one, so the selection is dropped. A
        // plain refresh keeps it.
        if (choice.kind != before.kind || choice.tool != before.tool || choice.context != before.context) {
            choice.selected.reset();
            asked_ = List{};
        }
        draw_source_list(listing);

        draw_pod_options(listing);

        draw_read_options(edited);

        // Worked out after all the widgets, so the preview and the Open button match what was
        // changed in this very frame.
        const std::optional<LogSource> source = selected_log_source(choice, listing);
        if (source) {
            const std::uint32_t n = edited.first == FirstRead::Minutes ? edited.minutes : edited.lines;
            std::string preview = command_words(log_read_command(*source, edited.first, n, edited.follow, edited.timestamps));
            // Uses the listed place, as open_source does, so the preview names the server the
            // command would run at.
            const ParsedPlace at = parse_log_place(listing_place_text);
            if (at.valid && at.place && !place_label(*at.place).empty())
                preview = fmt::format("{}: {}", place_label(*at.place), preview);
            outside_text(preview);
            note_item("log-sources/preview", true, preview);
        }
        if (state_.error) error_colour_text(*state_.error, "log-sources/error");
        const RowButton buttons[] = {{"open", translate("Open"), source.has_value()}, {"close", translate("Close")}};
        const ButtonRow row = button_row("log-sources", buttons);
        // The number is the button's place in the array above, so the two must be kept in the same
        // order.
        if (row.pressed == 0u) asked_ = Open{};
        if (row.pressed == 1u) asked_ = Close{};
        if (edited != remembered) {
            pending_choices_ = edited;
        }
    }
    // A wish made in the same frame, such as Open, goes before closing.
    if (frame.closed() && !asked_) asked_ = Close{};
}

void LogSourcesWindow::apply(App& app) {
    const auto asked = std::exchange(asked_, std::nullopt);
    const bool typed = std::exchange(typed_, false);
    // Must come before the opening below, because open_source reads the range, follow and
    // timestamps from state_.choices.
    if (pending_choices_) {
        state_.choices = *std::exchange(pending_choices_, std::nullopt);
        state_.choices.server = listing_place_text;
    }
    if (state_.open) {
        state_.choices.kind = choice.kind;
        state_.choices.tool = choice.tool;
    }
    if (chosen<Close>(asked)) state_.open = false;
    if (chosen<List>(asked)) start_listing(app);
    if (chosen<Open>(asked)) {
        // A refusal keeps the window open with the reason shown. Only a successful start closes it
        // and stores the place it was opened from.
        if (auto refused = open_source(app)) {
            state_.error = *refused;
        } else {
            state_.error.reset();
            state_.open = false;
            state_.choices.server = listing_place_text;
            app.session_changed();
        }
    }
    if (asked || typed) notify(app.repaint);
}

void LogSourcesWindow::remember(const App&, SessionState& state) const {
    // Choices left at their defaults keep the line as it was read.
    if (state_.choices != LogSourceChoices{}) state.lines.set(kLogSourcesKey, std::optional(log_sources_record(state_.choices)));
}

void LogSourcesWindow::restore(App&, const SessionState& state) {
    // Without a stored line the state stays as it is. The fields take these values once, in
    // load_remembered, so a restore reaches them only before the first show or choose.
    if (const auto text = state.lines.value(kLogSourcesKey.key)) parse_log_sources_record(*text, state_);
}

void run_open_log_source(CommandContext& c, Command) { c.app.windows.find<LogSourcesWindow>().show(c.app); }

}  // namespace quorvel
