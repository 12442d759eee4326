// A remote address becomes a document: read in place (the HTTP range reader or the ssh read
// server under a worker-kind ByteSource, with the encoding and the line breaks of the first MiB
// learned at once), or copied whole into a temporary copy when that is chosen or the web server
// sends only whole files. Also the pipe copy used for following and the safe copy names.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "encoding.h"
#include "file.h"
#include "jobs.h"
#include "platform/owned_fd.h"
#include "remote/address.h"
#include "remote/settings.h"
#include "text/buffer.h"
#include "textutil.h"  // sanitize_name_for_file

namespace quorvel {

struct OpenedRemote {
    // Running line-break counts at each 64 KiB boundary of the first MiB, starting with 0.
    std::vector<std::uint64_t> line_break_blocks;
    std::optional<RemoteAddress::Ssh> ssh_address;  // searches then run on the server
    EncodingGuess encoding;
    SharedSource source;
};

// The web server sends only whole files: download instead.
struct WholeFileOnly {};

// A failure text, WholeFileOnly (web addresses only), or the opened source.
using RemoteOpenResult = std::variant<std::string, WholeFileOnly, OpenedRemote>;

// Blocks for the probe or the ssh start and the first read (at most 1 MiB).
RemoteOpenResult open_remote_source(const RemoteAddress& address, const RemoteSettings& settings);

// What the "remote-open" job reports to its window.
struct RemoteOpenedReport {
    std::uint64_t tab_id = 0;
    RemoteAddress address;
    RemoteOpenResult result;
};
using RemoteOpenedSink = std::function<void(RemoteOpenedReport)>;

// The body of the "remote-open" job: opens, reports, asks for a repaint.
void run_remote_open_job(RemoteAddress address, std::uint64_t tab_id, RemoteSettings settings, RemoteOpenedSink sink,
                         RepaintNotifier repaint);

// Copies the whole remote file into `out`: the bytes written (also after a cancel, which is not
// a failure), or a failure text. `done` counts the bytes; `total` gets the announced size.
std::expected<std::uint64_t, std::string> download_remote_file(const RemoteAddress& address, const ByteWriter& out,
                                                              ProgressCounter done, ProgressCounter total,
                                                              CancelFlag cancel, const RemoteSettings& settings);

// What a whole download from the web may take of the drive its copy is written to. A server
// decides what it sends, so a body of unknown size, or one larger than the space that is free,
// waits for the user's leave, and then stops at the space the user granted.
struct DownloadSpace {
    std::optional<std::uint64_t> free;     // free bytes when the download starts; none: unknown, nothing held back
    std::optional<std::uint64_t> granted;  // the user's leave: at most this many bytes, whatever the size
};

// A download held back before its body: the size the server announced (none: it did not say)
// and the free space it was measured against.
struct DownloadNeedsSpace {
    std::optional<std::uint64_t> size;
    std::uint64_t free = 0;
    bool operator==(const DownloadNeedsSpace&) const = default;
};

using WholeDownload = std::variant<std::uint64_t, DownloadNeedsSpace>;

// download_remote_file within `space`: a web download whose size is unknown or beyond
// `space.free` and has no grant ends before its body with DownloadNeedsSpace (nothing written);
// with a grant, one that would write more fails with
// "The download stopped at {size}, the free space it was allowed." after writing at most that.
// An ssh download is not held back (its size is the file's, which the user named).
std::expected<WholeDownload, std::string> download_within_space(const RemoteAddress& address, const ByteWriter& out,
                                                               ProgressCounter done, ProgressCounter total,
                                                               CancelFlag cancel, const RemoteSettings& settings,
                                                               const DownloadSpace& space);

// Copies a child's output pipe into `out` through a 256 KiB buffer until the pipe ends (a broken
// pipe is its end too) or the cancel flag is set; closes the pipe in every case.
IoResult<std::uint64_t> copy_pipe_to_file(platform::OwnedFd pipe, const ByteWriter& out,
                                          std::optional<ProgressCounter> done, std::optional<CancelFlag> cancel);

}  // namespace quorvel
