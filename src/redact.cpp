/*
 * Replaces sensitive values in a document with short salted labels and can save the result as a
 * new file. Options become an ordered list of compiled patterns; each stretch of text is searched
 * with all of them, overlapping finds are settled, and the rest is copied unchanged. Documents are
 * read in windows but redacted line by line, with an unfinished line carried over, and an
 * over-long line is cut into parts that hold back their tail. The Redactor gathers counts and the
 * first pattern error across calls, so whoever finishes a run must check that error before
 * trusting the output.
 */
#include "redact.h"

#include <fmt/core.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "compress_out.h"
#include "fatal.h"
#include "i18n.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {

namespace {

// The secret key words, with the forms that also match without their underscore.
constexpr std::string_view kSecretKeys =
    "password|passwd|pwd|pass|secret|token|access_token|refresh_token|id_token|auth_token|api_?key|apikey|"
    "access_?key|secret_?key|private_?key|client_?secret|session_?id|sessionid";

constexpr std::string_view kIpv4Octet = "(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])";

struct RuleSource {
    RedactCategory category;
    std::string pattern;
    // A set of characters, not a string: the rule is tried when the text holds at least one of
    // them. With ":=" a colon alone is enough. Empty means the rule is tried on every text.
    std::string_view required = {};  // see RedactRule::required
};

// Order matters, since of two finds with the same start and end the earlier rule gives the label.
// A pattern with a group hides only group 1, so the key or header name stays readable; one without
// a group hides the whole match. Other groups must therefore be non-capturing.
std::vector<RuleSource> rule_sources(const RedactOptions& o) {
    const std::string keys(kSecretKeys);
    std::vector<RuleSource> rules;
    if (o.tokens) {
        rules.push_back({RedactCategory::Token,
                         "(?i)\\b(?:authorization|proxy-authorization|x-api-key|api-key|x-auth-token|x-access-token)"
                         "\\s*:\\s*([^\\r\\n]+)",
                         ":"});
        rules.push_back({RedactCategory::Cookie, "(?i)\\b(?:cookie|set-cookie)\\s*:\\s*([^\\r\\n]+)", ":"});
        rules.push_back({RedactCategory::Token, "(?i)\\bbearer\\s+([A-Za-z0-9\\-._~+/]+=*)"});
        rules.push_back({RedactCategory::Token, "(?i)\\bbasic\\s+([A-Za-z0-9+/]{8,}=*)"});
        // Every encoded token header starts with the Base64 of a brace, a quote and a letter.
        rules.push_back({RedactCategory::Token, "\\beyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}", "."});
    }
    if (o.urls) {
        rules.push_back({RedactCategory::Secret,
                         "(?i)[?&;](?:" + keys + "|key|sig|signature|auth|code)=([^&\\s#;]+)", "="});
    }
    if (o.keys) {
        // The quoted form comes first and accepts spaces and escaped quotes: in password: "a b"
        // only a b is hidden and the quotes stay. The unquoted rule below cannot start its value
        // at a quote and ends it at white space or a separator.
        rules.push_back({RedactCategory::Secret,
                         "(?i)[\"']?\\b(?:" + keys + ")[\"']?\\s*[:=]\\s*\"((?:[^\"\\\\]|\\\\.)*)\"", ":="});
        rules.push_back({RedactCategory::Secret, "(?i)\\b(?:" + keys + ")\\s*[:=]\\s*([^\\s,;\"'&]+)", ":="});
    }
    if (o.emails) {
        rules.push_back({RedactCategory::Email,
                         "\\b[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,}\\b", "@"});
    }
    if (o.ips) {
        const std::string octet(kIpv4Octet);
        rules.push_back({RedactCategory::Ip, "\\b(?:" + octet + "\\.){3}" + octet + "\\b", "."});
        rules.push_back({RedactCategory::Ip,
                         "(?i)\\b(?:[0-9a-f]{1,4}:){7}[0-9a-f]{1,4}\\b|"
                         "\\b(?:[0-9a-f]{1,4}:){1,6}:(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4})*)?\\b", ":"});
    }
    for (const auto& custom : o.custom) {
        // Trimming only decides whether the entry is blank; the pattern itself is used untrimmed,
        // because its spaces may be meant. A group in it works as in the built-in rules and
        // narrows what is hidden.
        if (utf8::trim_white_space(custom).empty()) continue;
        rules.push_back({RedactCategory::Custom, custom});
    }
    return rules;
}

std::string_view span_text(std::string_view text, const RedactSpan& s) { return text.substr(s.start, s.end - s.start); }

// Finds every rule's spans over `text` into redactor.spans, sorted (start ascending, longer
// first, rule order kept), overlapping ones not yet dropped.
void collect_spans(Redactor& r, std::string_view text) {
    r.spans.clear();
    RegexGroups groups;
    const auto& rules = *r.rules;
    for (std::size_t k = 0; k < rules.size(); ++k) {
        const RedactRule& rule = rules[k];
        // A cheap scan that spares the regex search on most ordinary lines. A character listed
        // here must be one that each match of the rule needs, or real values would be skipped.
        if (!rule.required.empty() && text.find_first_of(rule.required) == std::string_view::npos) {
            continue;
        }
        const bool has_group = rule.regex.group_count() >= 1;
        std::size_t pos = 0;
        while (pos <= text.size()) {
            auto found = rule.regex.find(text, pos, false, &groups);
            if (!found) {
                // Only the first error is kept, and it stays set across calls. The spans this rule
                // found before failing still count, and the other rules still run.
                if (!r.match_error) r.match_error = fmt::format("{}: {}", redact_category_label(rule.category), found.error());
                break;
            }
            if (!*found) break;
            const RegexSpan whole = **found;
            RegexSpan value = whole;
            // If group 1 took no part in the match, the whole match is hidden instead.
            if (has_group && groups.size() > 1 && groups[1]) value = *groups[1];
            if (value.end > value.start) r.spans.push_back({value.start, value.end, k});
            if (whole.end > whole.start) {
                // The search resumes after the whole match and not after the value, so text that
                // belongs to one match is not searched again by the same rule.
                pos = whole.end;
            } else {
                // An empty match would be found again at the same place forever, so the search
                // steps on by one character, or ends at the end of the text.
                if (pos >= text.size()) break;
                std::size_t next = pos;
                utf8::next(text, next);
                pos = next;
            }
        }
    }
    // Finds at 5..9 and 5..20 come out with 5..20 first, so the longer one wins when overlaps are
    // dropped. The stable sort keeps rule order for equal spans.
    std::stable_sort(r.spans.begin(), r.spans.end(), [](const RedactSpan& x, const RedactSpan& y) {
        if (x.start != y.start) return x.start < y.start;
        return x.end > y.end;
    });
}

// Redacts text[0, c) into `out` and returns c. Without a hold-back c is the whole text. With one
// (a part of an over-long line), c starts `overlap` bytes before the end, moved back to a
// character start, and back before a short value that crosses it, so that value is found whole
// in the next part; a value longer than the overlap is taken as found.
std::size_t redact_up_to(Redactor& r, std::string_view text, std::string& out, std::optional<std::size_t> overlap,
                         bool utf8_text, std::uint64_t& labels) {
    collect_spans(r, text);
    std::size_t cut = text.size();
    if (overlap) {
        // The hold-back is at most half the text: 100 bytes with an overlap of 20 give a cut at
        // 80, and 10 bytes with the same overlap a cut at 5.
        cut = text.size() - std::min(*overlap, text.size() / 2);
        // Never inside a word: a key or a value cut in two would be found by neither part.
        for (std::size_t k = cut, steps = 0; k > 0 && steps < *overlap; --k, ++steps) {
            // Looks back at most overlap bytes for white space and cuts just after it. Without any
            // in reach the cut stays where it was.
            const char c = text[k - 1];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                cut = k;
                break;
            }
        }
        if (utf8_text) {
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        }
    }
    const auto& rules = *r.rules;
    std::size_t p = 0;
    std::size_t replaced_to = 0;  // spans starting before this overlap an earlier one
    for (const RedactSpan& s : r.spans) {
        // An overlapping find is dropped whole, even if it reaches further than the one already
        // replaced; the bytes beyond that one are then copied like other text.
        if (s.start < replaced_to) continue;
        if (s.start >= cut) break;
        if (s.end > cut) {
            // Only possible with a hold-back, as the cut is otherwise the end of the text, so the
            // dereference is valid. With a cut at 80 and an overlap of 20, a value at 75..85 moves
            // the cut to 75 and waits for the next part, while one at 70..95 is replaced now and
            // moves the cut to 95.
            if (s.end - s.start <= *overlap) {
                cut = s.start;
                break;
            }
            cut = s.end;
        }
        out.append(text.substr(p, s.start - p));
        const RedactCategory category = rules[s.rule].category;
        out += redaction_label(r.salt, category, span_text(text, s));
        ++r.counts[static_cast<std::size_t>(category)];
        ++labels;
        p = s.end;
        replaced_to = s.end;
    }
    // What lies between the last label and the cut is copied as it is. The caller must keep
    // everything from the returned offset on and pass it in again.
    out.append(text.substr(p, cut - p));
    return cut;
}

// redact_text with an optional hold-back; returns the bytes of `bytes` consumed.
std::size_t redact_bytes(Redactor& r, const Encoding& enc, std::string_view bytes, std::string& out,
                         std::optional<std::size_t> overlap, std::uint64_t& labels) {
    // Text that is not UTF-16 is searched as raw bytes, so offsets in the text are offsets in the
    // document and need no conversion.
    if (!enc.utf16()) return redact_up_to(r, bytes, out, overlap, enc.kind == EncodingKind::Utf8, labels);
    std::size_t whole = bytes.size();
    if (overlap) {
        // Only whole units, and never the first half of a surrogate pair, are decoded here.
        whole &= ~static_cast<std::size_t>(1);
        if (whole >= 2) {
            // The high byte of the last unit is its second byte in little-endian and its first in
            // big-endian. A unit ending in D8 to DB hex is the first half of a pair and waits for
            // the bytes that follow.
            const auto hi = static_cast<unsigned char>(bytes[enc.kind == EncodingKind::Utf16Le ? whole - 1 : whole - 2]);
            if (hi >= 0xD8 && hi <= 0xDB) whole -= 2;
        }
    }
    const std::string text = enc.decode_to_string(bytes.substr(0, whole));
    std::string redacted;
    redacted.reserve(text.size());
    const std::size_t cut = redact_up_to(r, text, redacted, overlap, true, labels);
    out += enc.encode(redacted);
    // Otherwise the tail is measured in document bytes: with 100 ASCII characters from 200 bytes
    // and a cut at 80, the 20 left over take 40 bytes and 160 are consumed.
    if (cut == text.size()) return whole;
    // Every decoded character re-encodes to as many bytes as it came from (a bad unit is one
    // U+FFFD, again one unit), so the held-back tail's length in the document is its re-encoding.
    return whole - enc.encode(std::string_view(text).substr(cut)).size();
}

// The message also serves as a mark: share_safely_save compares against it to tell a failed read
// from a failed write, so both must keep using this function.
IoError read_failure() { return IoError::other("could not read the document"); }

// The line walk shared by every caller: `emit` receives each redacted piece; returns the
// outcome, with the unfinished last line left in `pending`.
struct Walk {
    const PieceTree& doc;
    Redactor& redactor;
    const RedactSizes& sizes;
    const CancelFlag& cancel;
    const ProgressPair* progress;
    const std::function<IoStatus(std::string_view)>& emit;
    // Bytes in the document's encoding that have not been redacted yet. They outlive a window, so
    // a value split between two reads is still seen whole.
    std::string pending;
    // Reused for each piece to save allocations. The view handed to emit is good only during that
    // call.
    std::string output;
    // Labels written by this walk alone, whereas the Redactor's counts add up over all its calls.
    std::uint64_t hidden = 0;

    // For a finished line or the end of the text: nothing can follow that would change a match, so
    // nothing is held back.
    IoStatus flush_pending() {
        output.clear();
        redact_bytes(redactor, doc.encoding(), pending, output, std::nullopt, hidden);
        pending.clear();
        return emit(output);
    }

    IoStatus flush_long_part() {
        output.clear();
        // The overlap is at least 1 and at most half the limit, so a part can make headway: with a
        // limit of 1000 and a requested overlap of 800, 500 is used.
        const std::size_t overlap = std::max<std::uint64_t>(1, std::min(sizes.overlap, sizes.max_pending / 2));
        const std::size_t used = redact_bytes(redactor, doc.encoding(), pending, output, overlap, hidden);
        // The unconsumed tail becomes the start of the next part, where a value that crossed the
        // cut is found whole.
        pending.erase(0, used);
        return emit(output);
    }

    // Done (false) or cancelled (true).
    IoResult<bool> run(std::uint64_t a, std::uint64_t b) {
        const Encoding& enc = doc.encoding();
        const auto brk = static_cast<char>(enc.break_byte());
        std::string window;
        for (std::uint64_t pos = a; pos < b;) {
            // A window size of zero is raised to 1, or the loop would never advance.
            const std::uint64_t wend = std::min(b, pos + std::max<std::uint64_t>(sizes.window, 1));
            const auto [ok, n] = doc.read_into(pos, wend, window);
            if (!ok) return io_fail(read_failure());
            // Checked once per window, after the read and before its bytes are used, so a cancel
            // takes effect within one window.
            if (cancel.is_set()) return true;
            const std::string_view w(window.data(), n);
            std::size_t i = 0;
            while (i < n) {
                std::size_t line_end = n;
                bool ended = false;
                if (!enc.utf16()) {
                    const void* hit = std::memchr(w.data() + i, brk, n - i);
                    if (hit) {
                        line_end = static_cast<std::size_t>(static_cast<const char*>(hit) - w.data()) + 1;
                        ended = true;
                    }
                } else {
                    const bool le = enc.kind == EncodingKind::Utf16Le;
                    // Units start at even offsets of the document, so the start is aligned by pos
                    // + i and not by i alone. In little-endian the bytes 41 0A 00 01 are two
                    // characters and no line break, though 0A 00 appears between them.
                    std::size_t j = i + ((pos + i) % 2);
                    for (; j + 1 < n; j += 2) {
                        const bool is_break = le ? (w[j] == brk && w[j + 1] == 0) : (w[j] == 0 && w[j + 1] == brk);
                        if (is_break) {
                            line_end = j + 2;
                            ended = true;
                            break;
                        }
                    }
                }
                pending.append(w.substr(i, line_end - i));
                i = line_end;
                // Redacting at each break means that a pattern sees one line at a time and cannot
                // match across lines.
                if (ended) {
                    if (auto r = flush_pending(); !r) return io_fail(std::move(r.error()));
                } else if (pending.size() > sizes.max_pending) {
                    // The limit is tested after the append, so pending may exceed it by up to a
                    // window. It keeps a file without line breaks from being gathered whole in
                    // memory.
                    if (auto r = flush_long_part(); !r) return io_fail(std::move(r.error()));
                }
            }
            if (progress) progress->done.store(wend - a);
            pos = wend;
        }
        return false;
    }
};

}  // namespace

RedactSalt new_redaction_salt() {
    RedactSalt salt{};
    std::size_t got = 0;
    // The call may deliver fewer bytes than asked for, so the loop continues from what it has. A
    // result of zero or less leaves the loop for the fallback below.
    while (got < salt.size()) {
        const ssize_t n = ::getrandom(salt.data() + got, salt.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == salt.size()) return salt;
    // No random source: a digest of the time, the process id and an address of this run.
    std::uint8_t seed[28] = {};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 counts as zero, because a negative value would turn into a huge
    // unsigned one.
    const auto nanos = static_cast<unsigned __int128>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    // The seed is laid out as 16 bytes of time, lowest byte first, then 4 of process id and 8 of
    // address, 28 in all.
    for (int k = 0; k < 16; ++k) seed[k] = static_cast<std::uint8_t>(nanos >> (8 * k));
    const auto pid = static_cast<std::uint32_t>(::getpid());
    std::memcpy(seed + 16, &pid, 4);
    const auto address = reinterpret_cast<std::uintptr_t>(&got);
    std::memcpy(seed + 20, &address, 8);
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(seed, sizeof seed, digest);
    // The digest has 32 bytes, so the salt must not be longer than that. Bytes already received
    // from the random source are overwritten.
    std::memcpy(salt.data(), digest, salt.size());
    return salt;
}

std::expected<Redactor, std::string> build_redact_rules(const RedactOptions& options, const RedactSalt& salt) {
    auto rules = std::make_shared<std::vector<RedactRule>>();
    // The compiled rules keep the order of their sources, since a span refers to its rule by
    // index. One pattern that does not compile fails the whole build, with its category named in
    // the error.
    for (auto& source : rule_sources(options)) {
        auto re = Regex::compile(source.pattern, RegexOptions{});
        if (!re) return std::unexpected(fmt::format("{}: {}", redact_category_label(source.category), re.error()));
        rules->push_back({std::move(*re), source.category, std::string(source.required)});
    }
    Redactor r;
    r.rules = std::move(rules);
    r.salt = salt;
    return r;
}

namespace {

// SHA-256 with the salt already absorbed, kept per thread: a label then costs one context copy
// and the value's bytes, not a digest lookup and the salt again.
class SaltedHasher {
public:
    // Runs when the thread ends, as the hasher is thread-local. The OpenSSL free functions accept
    // null, so a hasher that was never seeded is fine.
    ~SaltedHasher() {
        EVP_MD_CTX_free(base_);
        EVP_MD_CTX_free(work_);
        EVP_MD_free(md_);
    }
    // The salted state in base_ is copied to work_ and only the copy is finished, which leaves
    // base_ ready for the next value. Another salt seeds it afresh. The buffer must hold a full
    // SHA-256 digest of 32 bytes.
    void digest(const RedactSalt& salt, std::string_view value, unsigned char* out) {
        if (!ready_ || salt != salt_) seed(salt);
        EVP_MD_CTX_copy_ex(work_, base_);
        EVP_DigestUpdate(work_, value.data(), value.size());
        unsigned int len = 0;
        EVP_DigestFinal_ex(work_, out, &len);
    }

private:
    void seed(const RedactSalt& salt) {
        // The algorithm and both contexts are made once and kept when the salt changes; only the
        // digest state starts over.
        if (md_ == nullptr) md_ = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (base_ == nullptr) base_ = EVP_MD_CTX_new();
        if (work_ == nullptr) work_ = EVP_MD_CTX_new();
        if (md_ == nullptr || base_ == nullptr || work_ == nullptr) fatal("SHA-256 is not available");
        EVP_DigestInit_ex(base_, md_, nullptr);
        EVP_DigestUpdate(base_, salt.data(), salt.size());
        salt_ = salt;
        ready_ = true;
    }
    EVP_MD* md_ = nullptr;
    EVP_MD_CTX* base_ = nullptr;
    EVP_MD_CTX* work_ = nullptr;
    RedactSalt salt_{};
    // Needed beside salt_, which has a value from the start and so cannot show whether base_ was
    // ever set up.
    bool ready_ = false;
};

}  // namespace

// Under one salt an equal value always gets equal digits, so a reader can follow it through the
// text. The category is not hashed and shows only in the name part. Three digest bytes make six
// hex digits: 0a, ff and 03 give 0aff03. That is 16,777,216 possibilities, so two different values
// can, rarely, share a label.
std::string redaction_label(const RedactSalt& salt, RedactCategory category, std::string_view value) {
    thread_local SaltedHasher hasher;
    unsigned char digest[EVP_MAX_MD_SIZE];
    hasher.digest(salt, value, digest);
    return fmt::format("<{}-{:02x}{:02x}{:02x}>", redact_category_label(category), digest[0], digest[1], digest[2]);
}

// Appends to the output and returns the labels of this call only. With no hold-back the UTF-8 flag
// has no effect, so false is passed. A rule that failed shows only in match_error, which the
// caller must check.
std::uint64_t redact_into(Redactor& redactor, std::string_view text, std::string& out) {
    std::uint64_t labels = 0;
    redact_up_to(redactor, text, out, std::nullopt, false, labels);
    return labels;
}

// Like redact_into, but for bytes in the document's encoding; the output is in that encoding too.
std::uint64_t redact_text(Redactor& redactor, const Encoding& encoding, std::string_view bytes, std::string& out) {
    std::uint64_t labels = 0;
    redact_bytes(redactor, encoding, bytes, out, std::nullopt, labels);
    return labels;
}

IoResult<RedactDone> redact_lines(const PieceTree& doc, std::uint64_t a, std::uint64_t b, Redactor& redactor,
                                  const ByteWriter& out, const CancelFlag& cancel, const ProgressPair* progress,
                                  const RedactSizes& sizes) {
    if (progress) progress->total.store(b > a ? b - a : 0);
    // Clamping the end first and then the start gives a <= b <= length, so a reversed range or one
    // past the end is simply empty.
    b = std::min(b, doc.len());
    a = std::min(a, b);
    const std::function<IoStatus(std::string_view)> emit = [&](std::string_view bytes) -> IoStatus {
        // A part can yield no bytes, for instance when all of it is held back; the writer is then
        // not called.
        if (bytes.empty()) return {};
        return out(bytes);
    };
    Walk walk{doc, redactor, sizes, cancel, progress, emit, {}, {}, 0};
    auto ran = walk.run(a, b);
    if (!ran) return io_fail(std::move(ran.error()));
    // The unfinished line is dropped on a cancel, and the count covers the labels already written.
    if (*ran) return RedactDone{true, walk.hidden};
    // The last line may have no line break, in which case the walk leaves it here unredacted.
    if (!walk.pending.empty()) {
        if (auto r = walk.flush_pending(); !r) return io_fail(std::move(r.error()));
    }
    // A rule that gave up may have left a value in the clear: never report such a copy as done.
    if (redactor.match_error) return io_fail({IoErrorKind::InvalidData, *redactor.match_error, 0});
    return RedactDone{false, walk.hidden};
}

std::expected<void, std::string> redact_document(const PieceTree& doc, Redactor& redactor, const ByteWriter& out) {
    // This flag is never set, so the cancelled result need not be looked at below.
    const CancelFlag never;
    auto r = redact_lines(doc, 0, doc.len(), redactor, out, never, nullptr);
    if (!r) return std::unexpected(system_error_text(r.error()));
    return {};
}

RedactOutcome redact_range_to_writer(const PieceTree& doc, std::uint64_t start, std::uint64_t end, Redactor& redactor,
                                     const ByteWriter& out, const CancelFlag& cancel, const ProgressPair* progress,
                                     const RedactSizes& sizes) {
    end = std::min(end, doc.len());
    auto r = redact_lines(doc, std::min(start, end), end, redactor, out, cancel, progress, sizes);
    RedactOutcome outcome;
    if (!r) {
        outcome.kind = RedactOutcome::Kind::Failed;
        outcome.error = std::move(r.error());
        return outcome;
    }
    outcome.kind = r->cancelled ? RedactOutcome::Kind::Cancelled : RedactOutcome::Kind::Done;
    outcome.hidden = r->hidden;
    return outcome;
}

// For a range handled in several consecutive calls: the unfinished line goes in and comes out
// through pending, so lines may cross the calls. After the last one the caller must redact what is
// left in pending and check match_error, as neither is done here. The hidden count is that of this
// call.
RedactOutcome redact_document_chunks(const PieceTree& doc, std::uint64_t start, std::uint64_t end,
                                     Redactor& redactor, std::string& out, std::string& pending,
                                     const CancelFlag& cancel, const ProgressPair* progress,
                                     const RedactSizes& sizes) {
    end = std::min(end, doc.len());
    start = std::min(start, end);
    if (progress) progress->total.store(end - start);
    const std::function<IoStatus(std::string_view)> emit = [&](std::string_view bytes) -> IoStatus {
        out.append(bytes);
        return {};
    };
    Walk walk{doc, redactor, sizes, cancel, progress, emit, std::move(pending), {}, 0};
    auto ran = walk.run(start, end);
    // Handed back on failure and cancellation too, since the walk had taken the caller's string
    // over.
    pending = std::move(walk.pending);
    RedactOutcome outcome;
    outcome.hidden = walk.hidden;
    if (!ran) {
        outcome.kind = RedactOutcome::Kind::Failed;
        outcome.error = std::move(ran.error());
    } else if (*ran) {
        outcome.kind = RedactOutcome::Kind::Cancelled;
    }
    return outcome;
}

// Completes the chunked form in one call by redacting the last line and checking for a failed
// rule. On failure or cancellation the output keeps what was appended so far, so the kind must be
// checked before the text is used.
RedactOutcome redact_range_to_vec(const PieceTree& doc, std::uint64_t start, std::uint64_t end, Redactor& redactor,
                                  std::string& out, const CancelFlag& cancel) {
    std::string pending;
    RedactOutcome outcome = redact_document_chunks(doc, start, end, redactor, out, pending, cancel, nullptr);
    if (outcome.kind != RedactOutcome::Kind::Done) return outcome;
    outcome.hidden += redact_text(redactor, doc.encoding(), pending, out);
    if (redactor.match_error) {
        outcome.kind = RedactOutcome::Kind::Failed;
        outcome.error = IoError{IoErrorKind::InvalidData, *redactor.match_error, 0};
    }
    return outcome;
}

std::vector<std::string> redaction_summary_parts(const RedactionCounts& counts) {
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < kRedactCategoryCount; ++k) {
        // Categories with no finds are left out; the others keep the order of the label table,
        // whose index is the category's number.
        if (counts[k] != 0) parts.push_back(fmt::format("{} {}", kRedactCategoryLabels[k], counts[k]));
    }
    return parts;
}

// ---- Share safely ---------------------------------------------------------------------------

namespace {

ShareSafelyOutcome failed(std::string message) {
    ShareSafelyOutcome o;
    o.kind = ShareSafelyOutcome::Kind::Failed;
    o.message = std::move(message);
    return o;
}

}  // namespace

ShareSafelyOutcome share_safely_save(const ShareSafelyRequest& request, const RedactSizes& sizes) {
    const PieceTree& doc = request.text;
    const std::filesystem::path& target = request.target;
    // The patterns are compiled before any file is created, so a bad custom pattern leaves nothing
    // to tidy up.
    auto redactor = build_redact_rules(request.options, request.salt);
    if (!redactor) return failed(std::move(redactor.error()));

    const std::filesystem::path temp = fresh_temp_beside(target);
    auto file = FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return failed(describe_save_error(file.error(), target));
    // Each failure or cancellation up to the replace must call this, or the temporary file would
    // stay. Its own error is ignored in favour of the one being reported.
    const auto discard = [&temp] {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    };
    auto writer = CompressedWriter::create(compression_from_path(target), std::move(*file));
    if (!writer) {
        discard();
        return failed(describe_save_error(writer.error(), target));
    }
    // Read now, because finish() below moves from the writer.
    const bool compressed = writer->compression() != Compression::None;

    // The byte-order mark goes out once, before the range, also when the range starts inside it.
    const std::uint64_t content_start = std::min(doc.encoding().content_start, doc.len());
    std::uint64_t start = request.start;
    if (content_start > 0) {
        auto mark = doc.read_range(0, content_start);
        if (!mark) {
            discard();
            return failed(read_failure().message);
        }
        if (auto r = writer->write_all(mark->as_chars()); !r) {
            discard();
            return failed(describe_save_error(r.error(), target));
        }
        // With a 3-byte mark, a requested start of 1 becomes 3, so no byte of the mark is written
        // twice, while a start of 500 stays as it is.
        start = std::max(start, content_start);
    }

    // The end is raised to the start when the requested range ended inside the mark, which makes
    // the range empty.
    const RedactOutcome result = redact_range_to_writer(doc, start, std::max(start, request.end), *redactor,
                                                        writer->byte_writer(), request.cancel, &request.progress, sizes);
    if (result.kind == RedactOutcome::Kind::Cancelled) {
        discard();
        ShareSafelyOutcome o;
        o.kind = ShareSafelyOutcome::Kind::Cancelled;
        return o;
    }
    if (result.kind == RedactOutcome::Kind::Failed) {
        discard();
        const IoError& e = *result.error;
        // The outcome carries one error for both sides, so the cause is told apart here: a failed
        // read and a failed rule have their own text, and the rest is described as a failure to
        // save to the target.
        if (e.kind == IoErrorKind::Other && e.message == read_failure().message) return failed(e.message);
        if (e.kind == IoErrorKind::InvalidData) return failed(e.message);
        return failed(describe_save_error(e, target));
    }

    auto finished = std::move(*writer).finish();
    if (!finished) {
        discard();
        return failed(describe_save_error(finished.error(), target));
    }
    // finish() has completed the compressed stream, so the sync covers all of it. It comes before
    // the replace, so the old target gives way only to data that is on the disk.
    if (auto r = finished->sync(); !r) {
        finished->close();
        discard();
        return failed(describe_save_error(r.error(), target));
    }
    finished->close();
    if (auto r = replace_file_atomically(temp, target, false); !r) return failed(std::move(r.error()));

    ShareSafelyOutcome o;
    o.kind = ShareSafelyOutcome::Kind::Done;
    o.saved_path = target;
    o.counts = redactor->counts;
    o.message = translate_format("Saved to {file}; {n} values hidden.",
                                 {{"file", target.string()}, {"n", std::to_string(result.hidden)}});
    if (compressed) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(target, ec);
        // The file is saved by now, so an unreadable size only leaves out this sentence.
        if (!ec) o.message += " " + translate_format("Compressed to {size}.", {{"size", format_size(size)}});
    }
    return o;
}

void share_safely_save_job(const ShareSafelyRequest& request, const ShareSafelyReport& report,
                           const RepaintNotifier& repaint) {
    ShareSafelyOutcome outcome = share_safely_save(request);
    // The report comes before the repaint, so the redraw can already show the outcome. An empty
    // report callback is skipped, but the repaint is still asked for.
    if (report) report(request.task_id, std::move(outcome));
    notify(repaint);
}

}  // namespace quorvel
