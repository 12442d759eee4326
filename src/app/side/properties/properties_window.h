// The properties window of a document: where it comes from, its size, how it is read, its
// encoding and state, and the figures counted over its whole text (lines, breaks, the longest
// line, NUL and non-UTF-8 bytes, first and last time), with the SHA-256 on request. It stays
// bound to the document it was opened for; closing that tab closes it and stops its workers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/side/properties/properties_commands.h"
#include "app/side/properties/properties_job.h"
#include "app/ui/window.h"

namespace quorvel {

// "2024-05-01 07:30" for a file time (100 ns units since 1601), without a zone; empty before 1970.
std::string format_file_time(std::uint64_t file_time);

struct PropertiesJob {
    JobSlot<PropertiesState> state;
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(0);
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::optional<CancelFlag> sha_cancel;
    std::optional<ProgressPair> sha_progress;
};

// Opens the window for the active document (replacing one open) and starts the count.
void start_properties(App& app);
// Starts the SHA-256 of the window's document.
void start_sha256(App& app);

class PropertiesWindow : public Window {
public:
    std::string_view id() const override { return "properties"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    std::optional<PropertiesJob>& job() { return job_; }
    const std::optional<PropertiesJob>& job() const { return job_; }

private:
    std::optional<PropertiesJob> job_;
    struct Requests {
        bool close = false;
        bool compute = false;
        bool copy = false;
        std::optional<std::uint64_t> go_to_line;
        std::optional<std::uint64_t> jump;
    } requests_;
    std::string digest_;  // the digest shown, for Copy
    std::array<float, 4> place_{};  // the window's corner and size last frame
    bool settling_ = false;
};

}  // namespace quorvel
