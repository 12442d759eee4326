// The "Share safely" window: a copy of the selection, or of the whole document, with secrets and
// personal data replaced by labels, for pasting into a ticket or a chat. It previews the first
// 256 KiB of the scope redacted, says how many values of each kind it hid there, and copies the
// whole scope to the clipboard (up to 4 MiB) or saves it to a file in a background task. The
// labels are salted once per opening, so the preview, the copy and the saved file agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/find/textops/share_safely_commands.h"
#include "app/find/textops/text_op_commands.h"
#include "app/ui/window.h"
#include "encoding.h"
#include "redact.h"

namespace quorvel {

struct App;
class Document;

inline constexpr std::uint64_t kSharePreviewBytes = 262'144;
inline constexpr std::size_t kSharePreviewLines = 200;
inline constexpr std::uint64_t kShareCopyLimit = 4'194'304;

// The user's own patterns: one per line, trimmed of white space at both ends (a CR before the
// LF goes too), blank lines left out; a pattern written twice stays twice.
std::vector<std::string> collect_split_fields(std::string_view text);

// The first 200 lines of `text` joined by LF (no LF added at the end).
std::string preview_lines(std::string_view text);

// The default name of the saved copy: "report.log" gives "report.shared.log", "README" and
// ".env" give "README.shared.txt" and ".env.shared.txt".
std::string shared_copy_name(std::string_view name);

// `bytes` in the document's encoding cut into lines, each with its break: the break is LF, or
// CR in a document whose breaks are CR alone, and in UTF-16 only a whole code unit; the bytes
// after the last break are the last line.
std::vector<std::string_view> cut_share_lines(std::string_view bytes, const Encoding& encoding, bool cr_only);

// What is shared: the main selection when it is not empty, else the text after a byte-order mark.
struct ShareScope {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool selection = false;
    std::uint64_t size() const { return end - start; }
};
ShareScope share_scope(const Document& doc);

class ShareSafelyWindow : public Window {
public:
    std::string_view id() const override { return "share-safely"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens on the active tab once its text has loaded: new labels, a new preview, no notice.
    void open(const App& app);
    bool is_open() const { return open_; }
    void close() { open_ = false; }

    // The options of the rules as the window's switches and patterns give them.
    RedactOptions options() const;

    // Recomputes the preview when its inputs changed; drawing calls it first.
    void refresh_preview(const App& app);

    const std::string& preview() const { return preview_; }
    const std::optional<std::string>& pattern_error() const { return pattern_error_; }
    const RedactionCounts& counts() const { return counts_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const RedactSalt& salt() const { return salt_; }

    // The two buttons' actions, also reached by tests.
    void copy_redacted(App& app);
    void save_redacted_copy(App& app);
    // Whether the copy this window saves to a file is still being written (both buttons wait).
    bool saving(const App& app) const;

private:
    struct PreviewInputs {
        std::uint64_t document = 0;
        std::uint64_t version = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        RedactOptions options;
        bool operator==(const PreviewInputs& o) const {
            return document == o.document && version == o.version && start == o.start && end == o.end &&
                   options.custom == o.options.custom && options.tokens == o.options.tokens &&
                   options.urls == o.options.urls && options.keys == o.options.keys &&
                   options.emails == o.options.emails && options.ips == o.options.ips;
        }
    };

    bool open_ = false;
    // The rule switches, kept between openings: tokens, secrets in URLs, named secrets, e-mail
    // and IP addresses.
    bool hide_tokens_ = true;
    bool hide_url_secrets_ = true;
    bool hide_named_secrets_ = true;
    bool hide_emails_ = true;
    bool hide_ips_ = false;
    std::string custom_patterns_;
    // The task writing the saved copy, while the task list holds it.
    std::optional<std::uint64_t> saving_task_;
    RedactSalt salt_{};
    std::string preview_;
    std::optional<std::string> pattern_error_;
    RedactionCounts counts_{};
    std::optional<std::string> notice_;
    std::optional<PreviewInputs> last_;
    // What the frame's draw saw, for apply.
    ShareScope scope_;
    struct Copy {};
    struct Save {};
    struct Close {};
    std::optional<std::variant<Copy, Save, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
