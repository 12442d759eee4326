#include "search/regex.h"

#include <pcre2.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

// Limits of one match call. A linear-time search of a 16 MiB window stays far below them; a
// pattern that backtracks exponentially reaches them within a fraction of a second.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 1'000'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;
constexpr std::uint32_t kNestLimit = 250;

// ASCII word boundaries, which the engine has no syntax for.
constexpr std::string_view kAsciiBoundary =
    "(?:(?<![A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<=[A-Za-z0-9_])(?![A-Za-z0-9_]))";
constexpr std::string_view kAsciiNonBoundary =
    "(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))";

struct Rewrite {
    std::size_t from;      // offset in the source
    std::size_t from_len;  // bytes replaced there
    std::size_t to_len;    // bytes put in their place
};

// The source with the ASCII boundary forms replaced, and where the replacements went, so that an
// error offset in the rewritten text can be mapped back to the source the person typed.
struct Translated {
    std::string text;
    std::vector<Rewrite> rewrites;
};

// With CR, LF and CR LF all ending lines the engine still lets `$` match between the CR and the
// LF of a pair (the LF alone is a line end too); this form of `$` refuses that one position.
constexpr std::string_view kCrlfDollar = "(?:$(?!(?<=\\r)\\n))";
// `^` likewise holds after the CR of a pair when the engine jumps straight to the LF (as for
// ^\n); this form refuses that position too.
constexpr std::string_view kCrlfCaret = "(?:^(?!(?<=\\r)\\n))";

Translated translate(std::string_view source, bool crlf) {
    Translated t;
    t.text.reserve(source.size());
    bool in_class = false;
    // Open groups, each marked when it was opened as an ASCII group "(?-u:" or "(?i-u:", inside
    // which \b and \B are the ASCII boundaries.
    std::vector<bool> groups;
    const auto in_ascii_group = [&] { return std::find(groups.begin(), groups.end(), true) != groups.end(); };
    std::size_t i = 0;
    const auto replace = [&](std::size_t len, std::string_view with) {
        t.rewrites.push_back({i, len, with.size()});
        t.text.append(with);
        i += len;
    };
    while (i < source.size()) {
        const std::string_view rest = source.substr(i);
        if (rest.starts_with("\\Q")) {
            // Quoted text runs to \E (or the end) and is copied untouched.
            const std::size_t end = rest.find("\\E", 2);
            const std::size_t len = end == std::string_view::npos ? rest.size() : end + 2;
            t.text.append(rest.substr(0, len));
            i += len;
            continue;
        }
        if (!in_class && in_ascii_group() && (rest.starts_with("\\b") || rest.starts_with("\\B"))) {
            replace(2, rest[1] == 'b' ? kAsciiBoundary : kAsciiNonBoundary);
            continue;
        }
        if (source[i] == '\\' && i + 1 < source.size()) {
            // An escaped character is copied whole, so that \(?-u:\b) stays literal text.
            t.text.append(source.substr(i, 2));
            i += 2;
            continue;
        }
        if (in_class) {
            if (rest.starts_with("[:")) {
                const std::size_t end = rest.find(":]", 2);
                if (end != std::string_view::npos) {
                    t.text.append(rest.substr(0, end + 2));  // a named class such as [:alpha:]
                    i += end + 2;
                    continue;
                }
            }
            if (source[i] == ']') in_class = false;
            t.text.push_back(source[i++]);
            continue;
        }
        if (source[i] == '[') {
            // A "]" right after "[" or "[^" is a member, not the end of the class.
            std::size_t len = 1;
            if (rest.size() > len && rest[len] == '^') ++len;
            if (rest.size() > len && rest[len] == ']') ++len;
            t.text.append(rest.substr(0, len));
            i += len;
            in_class = true;
            continue;
        }
        if (rest.starts_with("(?-u:\\b)")) {
            replace(8, kAsciiBoundary);
        } else if (rest.starts_with("(?-u:\\B)")) {
            replace(8, kAsciiNonBoundary);
        } else if (rest.starts_with("(?-u:")) {
            groups.push_back(true);
            replace(5, "(?:");
        } else if (rest.starts_with("(?i-u:")) {
            groups.push_back(true);
            replace(6, "(?i:");
        } else if (source[i] == '(') {
            groups.push_back(false);
            t.text.push_back(source[i++]);
        } else if (source[i] == ')') {
            if (!groups.empty()) groups.pop_back();
            t.text.push_back(source[i++]);
        } else if (crlf && source[i] == '$') {
            replace(1, kCrlfDollar);
        } else if (crlf && source[i] == '^' && !(i >= 2 && source.substr(i - 2, 2) == "(?")) {
            // Not the "(?^" that resets the inline settings.
            replace(1, kCrlfCaret);
        } else {
            t.text.push_back(source[i++]);
        }
    }
    return t;
}

std::size_t source_offset(const Translated& t, std::size_t offset) {
    std::size_t src = 0, dst = 0;  // matching positions in the source and the rewritten text
    for (const Rewrite& r : t.rewrites) {
        const std::size_t gap = r.from - src;
        if (offset < dst + gap) return src + (offset - dst);
        if (offset < dst + gap + r.to_len) return r.from;  // inside a rewrite: point at its start
        dst += gap + r.to_len;
        src = r.from + r.from_len;
    }
    return src + (offset - dst);
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string engine_message(int code) {
    std::array<PCRE2_UCHAR, 256> buf{};
    const int len = pcre2_get_error_message(code, buf.data(), buf.size());
    if (len < 0) return fmt::format("regular expression error {}", code);
    return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
}

std::string syntax_error(std::string_view source, std::size_t offset, std::string_view message) {
    offset = std::min(offset, source.size());
    const std::string caret(count_chars(source.substr(0, offset)), ' ');
    return fmt::format("regex parse error:\n    {}\n    {}^\nerror: {}", source, caret, message);
}

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// One JIT stack per thread, shared by every expression that thread runs.
pcre2_jit_stack* thread_jit_stack(void*) {
    struct Holder {
        pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        ~Holder() {
            if (stack) pcre2_jit_stack_free(stack);
        }
    };
    thread_local Holder holder;
    return holder.stack;
}

}  // namespace

struct Regex::Impl {
    std::string source;
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> match_context;
    bool jit = false;
    std::size_t groups = 0;
    std::vector<std::pair<std::string, std::size_t>> names;
};

std::expected<Regex, std::string> Regex::compile(std::string_view source, const RegexOptions& options) {
    const Translated translated = translate(source, options.newline == RegexNewline::AnyCrlf);

    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C |
                          PCRE2_ALT_CIRCUMFLEX;
    if (options.case_insensitive) flags |= PCRE2_CASELESS;
    if (options.dot_all) flags |= PCRE2_DOTALL;
    if (options.multi_line) flags |= PCRE2_MULTILINE;

    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (!cc) return std::unexpected(std::string(kRegexTooLargeMessage));
    std::uint32_t newline = PCRE2_NEWLINE_ANYCRLF;
    if (options.newline == RegexNewline::Cr) newline = PCRE2_NEWLINE_CR;
    if (options.newline == RegexNewline::Lf) newline = PCRE2_NEWLINE_LF;
    pcre2_set_newline(cc, newline);
    pcre2_set_bsr(cc, PCRE2_BSR_ANYCRLF);
    pcre2_set_parens_nest_limit(cc, kNestLimit);

    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* raw = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.text.data()), translated.text.size(),
                                    flags, &error, &error_offset, cc);
    pcre2_compile_context_free(cc);
    if (!raw) {
        if (error == PCRE2_ERROR_PATTERN_TOO_LARGE || error == PCRE2_ERROR_HEAP_FAILED ||
            error == PCRE2_ERROR_PATTERN_STRING_TOO_LONG) {
            return std::unexpected(std::string(kRegexTooLargeMessage));
        }
        return std::unexpected(syntax_error(source, source_offset(translated, error_offset), engine_message(error)));
    }

    auto impl = std::make_shared<Impl>();
    impl->source = std::string(source);
    impl->code.reset(raw);
    // Without JIT (no memory for it, or an unsupported platform) the interpreter serves.
    impl->jit = pcre2_jit_compile(raw, PCRE2_JIT_COMPLETE) == 0;

    pcre2_match_context* mc = pcre2_match_context_create(nullptr);
    if (!mc) return std::unexpected(std::string(kRegexTooLargeMessage));
    pcre2_set_match_limit(mc, kMatchLimit);
    pcre2_set_depth_limit(mc, kDepthLimit);
    pcre2_set_heap_limit(mc, kHeapLimitKiB);
    if (impl->jit) pcre2_jit_stack_assign(mc, thread_jit_stack, nullptr);
    impl->match_context.reset(mc);

    std::uint32_t count = 0;
    pcre2_pattern_info(raw, PCRE2_INFO_CAPTURECOUNT, &count);
    impl->groups = count;
    std::uint32_t name_count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(raw, PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(raw, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(raw, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t k = 0; k < name_count; ++k) {
        const PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entry_size;
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        impl->names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
    }
    std::sort(impl->names.begin(), impl->names.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return Regex(std::move(impl));
}

std::expected<std::optional<RegexSpan>, std::string> Regex::find(std::string_view subject, std::size_t start,
                                                                 bool anchored, RegexGroups* groups) const {
    if (start > subject.size()) return std::optional<RegexSpan>{};
    // The engine refuses a null subject even when it is empty; an empty view may carry one.
    if (subject.data() == nullptr) subject = std::string_view("", 0);
    // Match data belongs to the thread (an expression is shared by many threads) and is reused
    // by every expression that thread runs while it has room for their groups.
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    thread_local std::size_t data_pairs = 0;
    const std::size_t pairs_needed = std::max<std::size_t>(impl_->groups + 1, 16);
    if (!data || data_pairs < pairs_needed) {
        data.reset(pcre2_match_data_create(static_cast<std::uint32_t>(pairs_needed), nullptr));
        data_pairs = data ? pairs_needed : 0;
        if (!data) return std::unexpected(std::string(kRegexLimitMessage));
    }
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // PCRE2_ANCHORED bypasses the JIT code (compiled unanchored); the interpreter serves.
    const int rc = impl_->jit && !anchored
                       ? pcre2_jit_match(impl_->code.get(), text, subject.size(), start, 0, data.get(),
                                         impl_->match_context.get())
                       : pcre2_match(impl_->code.get(), text, subject.size(), start, anchored ? PCRE2_ANCHORED : 0,
                                     data.get(), impl_->match_context.get());
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexSpan>{};
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY) {
        return std::unexpected(std::string(kRegexLimitMessage));
    }
    if (rc < 0) return std::unexpected(engine_message(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    // \K can put the start after the end; such a match is taken as empty at its end.
    const RegexSpan whole{std::min<std::size_t>(ov[0], ov[1]), ov[1]};
    if (groups) {
        groups->assign(impl_->groups + 1, std::nullopt);
        const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
        for (std::size_t g = 0; g <= impl_->groups && g < pairs; ++g) {
            if (ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] == PCRE2_UNSET) continue;
            (*groups)[g] = RegexSpan{std::min<std::size_t>(ov[2 * g], ov[2 * g + 1]), ov[2 * g + 1]};
        }
        (*groups)[0] = whole;
    }
    return std::optional<RegexSpan>{whole};
}

std::size_t Regex::group_count() const { return impl_->groups; }

std::optional<std::size_t> Regex::group_number(std::string_view name) const {
    for (const auto& [n, number] : impl_->names) {
        if (n == name) return number;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::size_t>> Regex::group_names() const { return impl_->names; }

const std::string& Regex::source() const { return impl_->source; }

std::string escape_regex(std::string_view text) {
    constexpr std::string_view kSpecial = "#$&()*+-.?[\\]^{|}~";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace quorvel
