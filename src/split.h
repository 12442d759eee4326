// The split engine: a document of any size cut into numbered part files of a number of lines
// (records for tables) or of at least a number of bytes, always at line breaks, and never inside
// a quoted table field. Each part is written under a hidden temporary name beside its final one
// and forced to disk; only when the last part is complete are they all moved to their names,
// never over an existing file, as one set (file/file_set.h). So a part under its final name is
// always complete, and a run that fails, is cancelled or is ended by a signal leaves the folder
// as it was; one killed outright is undone at the next start of either program. Shared by the
// `split` command and the window's splitting task.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compress_out.h"
#include "error.h"
#include "jobs.h"
#include "table/dialect_types.h"

namespace quorvel {

class PieceTree;

enum class SplitTableMode : std::uint8_t {
    Plain,           // lines
    Table,           // records, quotes honoured
    RepeatedHeader,  // records, and every part after the first begins with the header record
};

struct SplitOptions {
    bool by_lines = true;  // false: each part holds at least `amount` bytes
    std::uint64_t amount = 1;
    std::filesystem::path folder;  // empty: the current folder
    std::string name;              // whose stem and extension name the parts
    Compression compression = Compression::None;
    SplitTableMode table_mode = SplitTableMode::Plain;
    Dialect dialect;  // the two table modes only
};

inline constexpr std::uint64_t kSplitWindow = 16'777'216;
inline constexpr std::uint64_t kSplitHeaderSample = 65'536;

// Part `number` (from 1) of `name`: "{stem}.part{:03}.{ext}", or "{stem}.part{:03}" without an
// extension; a leading dot does not start an extension.
std::filesystem::path part_file_path(const std::filesystem::path& folder, std::string_view name, std::uint64_t number);
// The same with the compression's extension appended (".gz", ".zst", ".xz", ".bz2").
std::filesystem::path compressed_part_path(const std::filesystem::path& folder, std::string_view name,
                                           std::uint64_t number, Compression compression);

// The output state of one run: the parts created so far and the one being written.
class SplitPartWriter {
public:
    SplitPartWriter(const SplitOptions& options, std::string bom, std::string header);
    SplitPartWriter(const SplitPartWriter&) = delete;
    SplitPartWriter& operator=(const SplitPartWriter&) = delete;
    // Drops an unfinished part without finishing it (callers delete the parts on failure).
    ~SplitPartWriter();

    // The final names of the parts written so far, and the temporaries they are written under.
    const std::vector<std::filesystem::path>& parts() const { return parts_; }
    const std::vector<std::filesystem::path>& temporaries() const { return temps_; }
    std::uint64_t bytes_in_part() const { return bytes_; }
    std::uint64_t lines_in_part() const { return lines_; }
    void add_lines(std::uint64_t n) { lines_ += n; }
    // Drops the current part and deletes every temporary created (deletion failures are ignored).
    void discard_all();
    // The path the last failure concerns (empty: none, as for a failed read).
    const std::filesystem::path& failed_path() const { return failed_path_; }
    void set_failed_path(std::filesystem::path path) { failed_path_ = std::move(path); }

private:
    friend IoStatus write_to_part(SplitPartWriter& writer, std::string_view bytes);
    friend IoStatus finish_part(SplitPartWriter& writer);
    friend IoStatus publish_parts(SplitPartWriter& writer);

    const SplitOptions& options_;
    std::string bom_;
    std::string header_;
    std::vector<std::filesystem::path> parts_;
    std::vector<std::filesystem::path> temps_;
    std::filesystem::path staging_;  // the hidden folder the parts are written into, once made
    std::filesystem::path failed_path_;
    std::optional<CompressedWriter> current_;
    std::uint64_t bytes_ = 0;
    std::uint64_t lines_ = 0;
};

// Appends bytes to the current part, creating the next part first when none is open.
IoStatus write_to_part(SplitPartWriter& writer, std::string_view bytes);
// Closes the current part, if any: the stream finished, the buffer written, the file forced to
// the disk.
IoStatus finish_part(SplitPartWriter& writer);

// Publishes the parts as one set (file/file_set.h): marked complete, then each moved to its
// name in order, never over an existing file. On a failure the parts moved so far and the
// temporaries left are deleted again.
IoStatus publish_parts(SplitPartWriter& writer);

struct SplitFailure {
    IoError error;               // kind AlreadyExists when a part's name is taken; Cancelled
    std::filesystem::path path;  // the file the failure concerns; empty for a read failure or cancel
};

// The part paths in order (none for an empty document), or the failure. Progress: total the
// document length, done the end of the last window read.
std::expected<std::vector<std::filesystem::path>, SplitFailure> split_document(const PieceTree& document, const SplitOptions& options,
                                                            const CancelFlag& cancel, const ProgressPair& progress);

}  // namespace quorvel
