// What background work sends to the App: one tagged value per result, moved through the App's
// unbounded channel and applied on the UI thread by the drain. A message owns everything it
// carries, so the worker keeps nothing the App later reads. Payloads larger than a few words
// travel boxed, which keeps the variant small and cheap to move.
//
// Payload records that belong to other subsystems (the replace request, a filter's line test,
// update results, task outcomes, JSON panel nodes, remote sources) are declared here and
// defined by their owners; the drain hands them on unopened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/open_request.h"
#include "decompress/decompress.h"  // ArchiveMember
#include "encoding.h"
#include "file.h"
#include "jobs.h"
#include "json/path.h"  // JsonPathStep
#include "snippets.h"  // Fold
#include "table/rewrites.h"  // TableRewrite, a variant (it cannot be declared ahead)
#include "text/edit.h"
#include "textops.h"

namespace quorvel {

// Owned by other subsystems; carried opaquely.
struct ReplaceRequest;     // collected matches and the shared search state of an on-disk replace
struct LineTest;           // a filter's shared line test
struct ArchiveSource;      // an archive's path and open options
struct LowSpaceRequest;    // a write or unpack waiting for more free space
struct UpdateResult;       // a finished download, a failure, or an update check's result
struct TaskOutcome;        // what a generic task reports
struct JsonCheckpoint;     // a resumption point of the JSON reader
struct StructureResult;    // a listing or a path tool's answer for the structure panel
struct RemoteAddress;      // a web address or an ssh target
struct RemoteOpenedSource; // an opened remote source, its guess, index blocks and reader state

// A file's modification time; zero when unknown.
struct ModifiedTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const ModifiedTime&) const = default;
};

enum class BomEncoding : std::uint8_t { None, Utf8, Utf16Le, Utf16Be };

// The successful result of opening a file as a document source.
struct OpenedFile {
    std::filesystem::path path;                        // the file opened (an unpacked copy itself)
    std::optional<std::filesystem::path> source_path;  // the compressed file or archive of a copy
    std::optional<std::string> member;                 // the archive member's name
    ModifiedTime modified;
    EncodingGuess encoding_guess;
    SharedSource source;
    bool read_only = false;
    bool unpacking = false;  // the copy is still being written; only its start is there yet
    // While unpacking goes on: the unpack job's stop flag and progress.
    std::optional<CancelFlag> unpack_cancel;
    ProgressCounter unpack_done, unpack_total;
    BomEncoding bom_encoding = BomEncoding::None;
};

// An error text made of this prefix means that the path is a folder.
inline constexpr std::string_view kOpenErrorIsFolder = "\x01" "folder";

struct OpenResult {
    std::variant<OpenedFile, std::string> value;  // the file, or an error text

    bool ok() const { return value.index() == 0; }
    const OpenedFile* file() const { return std::get_if<OpenedFile>(&value); }
    const std::string* error() const { return std::get_if<std::string>(&value); }
    bool is_folder() const { return error() && *error() == kOpenErrorIsFolder; }
};

// The on-disk operation that a save job performed.
struct DiskOpKind {
    enum class Kind : std::uint8_t { Save, Replace, DeleteColumns, SaveAsEncoding, Rewrite, DeleteLines, TextOp, FillColumn, Sort };
    Kind kind = Kind::Save;
    Encoding encoding;                          // SaveAsEncoding: the target encoding
    std::shared_ptr<const TableRewrite> rewrite;  // Rewrite
    quorvel::TextOp text_op = quorvel::TextOp::SortAsc;  // TextOp
    std::vector<std::uint64_t> columns;             // DeleteColumns: the deleted columns
};

// Line-break counts of one index block of a written file.
struct IndexBlockCount {
    std::uint64_t breaks = 0;
};

struct WrittenOutput {
    std::filesystem::path temp_path;
    std::filesystem::path target;
    bool keep_backup = false;
    std::optional<std::filesystem::path> opened_file;  // the tab's file when the target is another one
    DiskOpKind op;
    std::uint64_t document_id = 0;
    std::uint64_t count = 0;  // lines, matches, or characters the encoding cannot hold
    std::uint64_t bytes_written = 0;
    double elapsed_seconds = 0;
    std::vector<IndexBlockCount> block_counts;
};

struct FinalizedOutput {
    DiskOpKind op;
    std::uint64_t document_id = 0;
    std::uint64_t count = 0;
    std::uint64_t bytes_written = 0;
    std::int64_t elapsed_seconds = 0;
    std::uint32_t elapsed_nanoseconds = 0;
    std::vector<IndexBlockCount> block_counts;
    // The backup an on-disk rewrite made: "<file>.bak", or "<file>.bak.1", … when an older
    // backup was kept.
    std::optional<std::filesystem::path> rewrite_backup;
    struct Saved {
        OpenedFile reopened;
    };
    struct Failed {
        std::string message;
        OpenResult former;  // the document's former file opened again
    };
    std::variant<Saved, Failed> outcome{Failed{}};
};

struct TextOpFailed {
    std::string error;
};
struct TextOpReplaced {
    std::string bytes;
};
struct TextOpUnchanged {};
struct TextOpShown {
    std::string text;
    std::string bytes;
    bool binary = false;
};
struct TextOpOutcome {
    std::variant<TextOpFailed, TextOpReplaced, TextOpUnchanged, TextOpShown> value;
};

namespace msg {

// 1
struct Loaded {
    OpenResult result;
    std::uint64_t document_id = 0;
    std::uint64_t generation = 0;  // the tab's open job that made it (0: not numbered)
};
// 2
struct CopyText {
    bool is_error = false;
    std::string text;
    bool cut = false;
    std::uint64_t start = 0, end = 0;
    std::uint64_t version = 0;
    std::uint64_t document_id = 0;
};
// 3
struct FindNextResult {
    bool found = false;
    std::uint64_t start = 0, end = 0;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    bool wrapped = false;
};
// 4
struct DiskOpWritten {
    std::unique_ptr<WrittenOutput> output;
};
// 5
struct SaveCheckResult {
    std::uint64_t document_id = 0;
    bool unchanged = false;
};
// 6
struct DiskOpDone {
    std::unique_ptr<FinalizedOutput> output;
};
// 7
struct DiskOpCancelled {
    std::optional<std::string> error;  // none: cancelled
    std::uint64_t document_id = 0;
};
// 8
struct ReplaceAllDone {
    std::unique_ptr<EditBatch> batch;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t replaced = 0;
};
// 9
struct DiskOpConfirm {
    std::shared_ptr<ReplaceRequest> replace_request;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
};
// 10
struct ReplacePreview {
    std::vector<PreviewRow> rows;  // the first matches Replace All would change, in order
    std::vector<std::uint64_t> line_numbers;  // 1-based
    std::uint64_t document_id = 0;
};
// 11
struct FileChanged {
    std::optional<std::filesystem::path> probable_old_path;
    std::uint64_t document_id = 0;
    bool deleted = false, grew = false, shrank = false, replaced = false;
    std::uint64_t watch_generation = 0;  // the tab's watch that saw it (0: not numbered)
};
// 12
struct LowDiskSpace {
    std::shared_ptr<LowSpaceRequest> request;
};
// 13
struct JournalStatus {
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t add_length = 0;
    bool ok = false;
    std::string error;  // why the write failed (the system's text), when it did
};
// 14
struct LinesToDelete {
    std::unique_ptr<EditBatch> batch;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t lines = 0;
};
// 15
struct OpenRequest {
    std::unique_ptr<quorvel::OpenRequest> request;
};
// 16
struct DeleteRunsOnDisk {
    std::shared_ptr<const LineTest> test;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    bool keep = false;
};
// 17
struct ArchiveListing {
    std::shared_ptr<const ArchiveSource> archive;
    std::uint64_t document_id = 0;
    std::vector<ArchiveMember> members;
};
// 18
struct UpdateDownloaded {
    std::shared_ptr<UpdateResult> result;
};
// 19
struct TaskFinished {
    std::shared_ptr<TaskOutcome> outcome;
    std::uint64_t task_id = 0;
    std::string label;  // the task row's label, filled in by the drain as it removes the row
};
// 20
struct TextOpDone {
    std::unique_ptr<TextOpOutcome> result;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t start = 0, end = 0;
    TextOp op = TextOp::SortAsc;
};
// 21
struct GotoTimeResult {
    std::optional<std::uint64_t> offset;
    bool cancelled = false;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    // The cancel flag of the search that computed it: the result belongs to the go-to window
    // holding the same flag, and to no window opened after it.
    CancelFlag search;
};
// 22
struct TimeLinkResult {
    bool found = false;
    std::uint64_t offset = 0;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t generation = 0;
    std::uint8_t kind = 0;  // 0 from time-all-tabs, 1 from link-time
};
// 23
struct JsonCheckpoints {
    std::variant<std::vector<std::shared_ptr<const JsonCheckpoint>>, std::string> result;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
};
struct JsonCaretPath {
    std::variant<std::vector<JsonPathStep>, std::string> result;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t offset = 0;
    std::vector<std::uint64_t> starts;  // where each step's value starts, one per step
};
struct JsonIndexReady {
    using Checkpoints = JsonCheckpoints;
    using CaretPath = JsonCaretPath;
    std::unique_ptr<std::variant<Checkpoints, CaretPath>> value;
};
// 24
struct FoldsReady {
    std::vector<Fold> folds;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    bool all_levels = false;
    bool capped = false;
};
// 25
struct UnpackCompleted {
    std::uint64_t size = 0;
};
struct UnpackCancelled {};
struct UnpackEnded {
    using Completed = UnpackCompleted;
    using Cancelled = UnpackCancelled;
    std::filesystem::path copy_path;
    std::variant<std::string, Completed, Cancelled> outcome;  // an error text first
    std::uint64_t document_id = 0;
};
// 26
struct NextLevelResult {
    bool found = false;
    std::uint64_t start = 0, end = 0;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    bool wrapped = false;
    std::uint8_t levels = 0;  // ERROR, WARN, INFO, DEBUG as bits
};
// 27
struct NextOccurrenceResult {
    bool found = false;
    std::uint64_t start = 0, end = 0;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
};
// 28
struct BracketMatch {
    bool found = false;
    std::uint64_t at = 0;
    bool select = false;
    std::uint64_t other = 0;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
};
// 29
struct JsonPathResult {
    std::shared_ptr<StructureResult> result;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;  // of the document when the job started
};
// 30
struct TimeRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::int64_t ends_at_ms = 0;  // the time the range ends at
};
struct TimeRangeResult {
    using Range = TimeRange;
    std::variant<Range, std::string> result;
    std::uint64_t request = 0;
};
// 31
struct RemoteOpened {
    struct WholeFileOnly {};
    std::shared_ptr<const RemoteAddress> address;
    std::variant<std::shared_ptr<RemoteOpenedSource>, WholeFileOnly, std::string> result;  // Opened, WholeFileOnly, Failed
    std::uint64_t document_id = 0;
};
// 32
struct NoticeText {
    std::string text;
};
// 33
struct NotificationClicked {};

}  // namespace msg

using AppMessage = std::variant<msg::Loaded, msg::CopyText, msg::FindNextResult, msg::DiskOpWritten,
                                msg::SaveCheckResult, msg::DiskOpDone, msg::DiskOpCancelled, msg::ReplaceAllDone,
                                msg::DiskOpConfirm, msg::ReplacePreview, msg::FileChanged, msg::LowDiskSpace,
                                msg::JournalStatus, msg::LinesToDelete, msg::OpenRequest, msg::DeleteRunsOnDisk,
                                msg::ArchiveListing, msg::UpdateDownloaded, msg::TaskFinished, msg::TextOpDone,
                                msg::GotoTimeResult, msg::TimeLinkResult, msg::JsonIndexReady, msg::FoldsReady,
                                msg::UnpackEnded, msg::NextLevelResult, msg::NextOccurrenceResult, msg::BracketMatch,
                                msg::JsonPathResult, msg::TimeRangeResult, msg::RemoteOpened, msg::NoticeText,
                                msg::NotificationClicked>;

inline constexpr std::size_t kAppMessageKinds = std::variant_size_v<AppMessage>;
static_assert(kAppMessageKinds == 33);

// The kind's name as written in logs and tests ("Loaded", "CopyText", …), by variant index.
std::string_view app_message_kind_name(std::size_t index);
inline std::string_view app_message_kind_name(const AppMessage& m) { return app_message_kind_name(m.index()); }

}  // namespace quorvel
