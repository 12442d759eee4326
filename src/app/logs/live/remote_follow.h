// Following a file on an ssh server: the remote side runs "tail -c {n} -F -- {path}", a
// `remote-follow` job appends whatever ssh writes to a temporary copy, and the copy shows in a
// followed, read-only tab. The follow list keeps one entry per running follow: an entry whose
// tab has closed stops its process; one whose job has ended is reported in the status bar or
// the error window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/window.h"
#include "jobs/channel.h"
#include "platform/child_process.h"
#include "remote/address.h"
#include "remote/ssh.h"
#include "remote/temp_copy.h"

namespace quorvel {

enum class FollowKind : std::uint8_t { Connection = 0, Command = 1 };

// How a follow job ended: none when its output ended normally, else the failure text.
using FollowReport = std::optional<std::string>;

struct FollowEntry {
    MessageReceiver<FollowReport> report;
    std::string label;
    SharedChildPtr child;
    std::uint64_t document_id = 0;
    FollowKind kind = FollowKind::Connection;

    FollowEntry(MessageReceiver<FollowReport> r, std::string l, SharedChildPtr c, std::uint64_t id, FollowKind k);
    FollowEntry(FollowEntry&&) = default;
    FollowEntry& operator=(FollowEntry&&) = default;
    // Stops the process, if it still runs.
    ~FollowEntry();
};

// The running follows; a window that draws nothing, found by its type.
class FollowList : public StateHolder {
public:
    std::string_view id() const override { return "follows"; }

    // Starts `command` (stdin null, stdout and stderr pipes), its `remote-follow` job copying the
    // output into `copy`, and opens the copy in a followed tab named `label`; the failure text
    // otherwise.
    std::optional<std::string> start(App& app, const ProcessCommand& command, const std::string& label, TempFile copy,
                                     FollowKind kind);
    // The frame's pass: drops the follows of closed tabs and reports the ended ones.
    void poll(App& app);

    const std::vector<FollowEntry>& entries() const { return entries_; }
    // Takes a follow that another opener started (a log source's command).
    void add(FollowEntry entry) { entries_.push_back(std::move(entry)); }

private:
    std::vector<FollowEntry> entries_;
};

// Follows what `command` writes (stdin null, stdout and stderr pipes) as a remote follow does: in
// a followed, read-only tab named `name`, over a copy named after `name` as a remote file's copy
// is (the last part of a web address). Closing the tab ends the command. The failure text
// otherwise; the command is not started when its copy cannot be made.
std::optional<std::string> open_command_as_remote(App& app, const ProcessCommand& command, const std::string& name);

// The mode Follow of an ssh address: the last `follow_mb` MiB (at least 1), then what is added.
std::optional<std::string> open_remote_follow(App& app, const RemoteAddress::Ssh& address, const std::string& label,
                                              std::uint32_t follow_mb);

}  // namespace quorvel
