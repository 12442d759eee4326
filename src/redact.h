// Redaction: a copy of a text or document with secrets and personal data replaced by short
// labels "<category-xxxxxx>", the six hex digits taken from a salted SHA-256 of the value, so the
// same value gets the same label within one run and another label in the next run. The rules
// cover credential headers, cookies, bearer and basic credentials, JSON Web Tokens, secret URL
// parameters, secret-looking keys, e-mail and IP addresses and the user's own patterns.
//
// Documents are never read whole: the walk reads 4 MiB windows, cuts them at line breaks and
// redacts line by line; a line longer than 16 MiB is redacted in parts that overlap, so that a
// value across a cut is still found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "error.h"
#include "jobs.h"
#include "search/regex.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

enum class RedactCategory : std::uint8_t { Token = 0, Secret = 1, Email = 2, Ip = 3, Custom = 4, Cookie = 5 };

inline constexpr std::size_t kRedactCategoryCount = 6;
// The texts used in labels and summaries, indexed by category.
inline constexpr std::array<std::string_view, kRedactCategoryCount> kRedactCategoryLabels = {
    "token", "secret", "email", "ip", "custom", "cookie",
};

constexpr std::string_view redact_category_label(RedactCategory c) {
    return kRedactCategoryLabels[static_cast<std::size_t>(c)];
}

// What to hide; chosen by the caller.
struct RedactOptions {
    std::vector<std::string> custom;  // the user's own regular expressions
    bool tokens = false;              // credential headers, cookies, bearer/basic, JSON Web Tokens
    bool urls = false;                // secret parameters of URL query strings
    bool keys = false;                // values of secret-looking keys
    bool emails = false;
    bool ips = false;
};

struct RedactRule {
    Regex regex;
    RedactCategory category = RedactCategory::Custom;
    // Bytes of which a text must hold one for the rule to match at all (a cheap test that spares
    // the expression engine long lines that cannot hold such a value); empty: no test.
    std::string required;
};

using RedactSalt = std::array<std::uint8_t, 16>;
// Hidden values per category, in category order (token, secret, email, ip, custom, cookie).
using RedactionCounts = std::array<std::uint64_t, kRedactCategoryCount>;

struct RedactSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t rule = 0;
};

// One run's rules, salt and counts; used by one thread at a time. The compiled rules are shared
// and may be used by other redactors on other threads.
struct Redactor {
    std::shared_ptr<const std::vector<RedactRule>> rules;
    std::vector<RedactSpan> spans;  // scratch, reused by every call
    RedactSalt salt{};
    RedactionCounts counts{};
    // Set when a rule gave up on a text (its expression needed too much backtracking): that
    // text may still hold values of the rule. The walks report it as their error.
    std::optional<std::string> match_error;
};

// 16 bytes from the system's random source, kept only in memory.
RedactSalt new_redaction_salt();

// The rules in their fixed order; a pattern that does not compile gives "{category}: {error}".
// Blank user patterns are skipped.
std::expected<Redactor, std::string> build_redact_rules(const RedactOptions& options, const RedactSalt& salt);

// "<" + label + "-" + six hex digits of SHA-256(salt + value) + ">".
std::string redaction_label(const RedactSalt& salt, RedactCategory category, std::string_view value);

// Appends `text` with every found value replaced by its label; the number of labels written.
std::uint64_t redact_into(Redactor& redactor, std::string_view text, std::string& out);

// redact_into on bytes in the document's encoding: UTF-16 is decoded, redacted and encoded back
// into the same byte order; every other encoding is matched on its bytes.
std::uint64_t redact_text(Redactor& redactor, const Encoding& encoding, std::string_view bytes, std::string& out);

// Sizes of the document walk; tests shrink them.
struct RedactSizes {
    std::uint64_t window = 4'194'304;      // bytes read at a time
    std::uint64_t max_pending = 16'777'215;  // a longer line is redacted in parts
    std::uint64_t overlap = 65'536;        // tail of such a part held back for the next one
};

struct RedactDone {
    bool cancelled = false;
    std::uint64_t hidden = 0;  // labels written
};

// Redacts [a, b) of `doc` line by line into `out`. Read failures give "could not read the
// document"; write errors pass on (what was written stays written). Progress: total = b - a,
// done = the window end - a after each window.
IoResult<RedactDone> redact_lines(const PieceTree& doc, std::uint64_t a, std::uint64_t b, Redactor& redactor,
                                  const ByteWriter& out, const CancelFlag& cancel, const ProgressPair* progress,
                                  const RedactSizes& sizes = {});

// The whole document, never cancelled; the caller reads `counts` afterwards.
std::expected<void, std::string> redact_document(const PieceTree& doc, Redactor& redactor, const ByteWriter& out);

// The outcome of redacting a range.
struct RedactOutcome {
    enum class Kind { Done, Cancelled, Failed };
    Kind kind = Kind::Done;
    std::uint64_t hidden = 0;
    std::optional<IoError> error;  // Failed
};

// redact_lines as an outcome.
RedactOutcome redact_range_to_writer(const PieceTree& doc, std::uint64_t start, std::uint64_t end, Redactor& redactor,
                                     const ByteWriter& out, const CancelFlag& cancel, const ProgressPair* progress,
                                     const RedactSizes& sizes = {});

// The same walk into a byte buffer, except that the text after the last line break is left in
// `pending` for the caller (redact_range_to_vec redacts and appends it).
RedactOutcome redact_document_chunks(const PieceTree& doc, std::uint64_t start, std::uint64_t end,
                                     Redactor& redactor, std::string& out, std::string& pending,
                                     const CancelFlag& cancel, const ProgressPair* progress,
                                     const RedactSizes& sizes = {});
// The whole range redacted into `out` (the preview of sharing safely).
RedactOutcome redact_range_to_vec(const PieceTree& doc, std::uint64_t start, std::uint64_t end, Redactor& redactor,
                                  std::string& out, const CancelFlag& cancel);

// "{label} {count}" for every category with a count above 0, in category order.
std::vector<std::string> redaction_summary_parts(const RedactionCounts& counts);

// ---- Share safely: the redacted copy saved to a file the user chose ------------------------

struct ShareSafelyRequest {
    std::filesystem::path target;
    RedactOptions options;
    RedactSalt salt{};
    PieceTree text;            // a snapshot
    std::uint64_t start = 0;   // the selection, or content start .. end when nothing is selected
    std::uint64_t end = 0;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t task_id = 0;
};

struct ShareSafelyOutcome {
    enum class Kind { Done, Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string message;               // Done: "Saved to {file}; {n} values hidden." [+ compressed size]
    std::filesystem::path saved_path;  // Done
    RedactionCounts counts{};
};

// Writes the redacted copy through a temporary file beside the target, compressed by the
// target's name, then replaces the target. A byte-order mark is written once, before the range.
ShareSafelyOutcome share_safely_save(const ShareSafelyRequest& request, const RedactSizes& sizes = {});

// What the job reports when it ends (the App's task-finished message: task id and outcome).
using ShareSafelyReport = std::function<void(std::uint64_t task_id, ShareSafelyOutcome outcome)>;

// The body of the "task" thread of "Save safely as": runs share_safely_save, reports, then asks
// for a repaint.
void share_safely_save_job(const ShareSafelyRequest& request, const ShareSafelyReport& report,
                           const RepaintNotifier& repaint);

}  // namespace quorvel
