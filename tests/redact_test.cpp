#include "redact.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file.h"
#include "i18n.h"
#include "index.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr RedactSalt kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string label(RedactCategory c, std::string_view value) { return redaction_label(kSalt, c, value); }

RedactOptions all_on() {
    RedactOptions o;
    o.tokens = o.urls = o.keys = o.emails = o.ips = true;
    return o;
}

Redactor make(const RedactOptions& o, const RedactSalt& salt = kSalt) {
    auto r = build_redact_rules(o, salt);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return std::move(*r);
}

std::string redact(Redactor& r, std::string_view text) {
    std::string out;
    redact_into(r, text, out);
    return out;
}

PieceTree open_text(std::string_view bytes, Encoding enc = {}) {
    const auto path = test::write_temp_file(test::to_bytes(bytes), "redact");
    auto source = open_source(path, false);
    EXPECT_TRUE(source) << (source ? "" : source.error().message);
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), enc);
}

using C = RedactCategory;

TEST(RedactLabel, HasTheCategoryAndSixHexDigits) {
    const std::string l = label(C::Email, "a@b.io");
    ASSERT_EQ(l.size(), std::string_view("email").size() + 9);
    EXPECT_TRUE(l.starts_with("<email-"));
    EXPECT_TRUE(l.ends_with(">"));
    for (char c : l.substr(7, 6)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << l;
    EXPECT_EQ(l, label(C::Email, "a@b.io"));
    EXPECT_NE(l, label(C::Email, "a@b.iO"));
    EXPECT_NE(l, redaction_label(new_redaction_salt(), C::Email, "a@b.io"));
    EXPECT_NE(new_redaction_salt(), new_redaction_salt());
}

struct RuleCase {
    const char* name;
    RedactOptions options;
    std::string text;
    std::string redacted;
    RedactionCounts counts;
};

TEST(RedactInto, EachRuleHidesItsValueAndCountsIt) {
    RedactOptions tokens;
    tokens.tokens = true;
    RedactOptions urls;
    urls.urls = true;
    RedactOptions keys;
    keys.keys = true;
    RedactOptions emails;
    emails.emails = true;
    RedactOptions no_ips = all_on();
    no_ips.ips = false;
    RedactOptions ips;
    ips.ips = true;
    RedactOptions custom;
    custom.custom = {"ORD-[0-9]+", "  ", "user=(\\w+)"};
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";

    const std::vector<RuleCase> cases = {
        {"header keeps its name, the rest of the line goes", tokens, "Authorization: Bearer abc.def\r\nnext",
         "Authorization: " + label(C::Token, "Bearer abc.def") + "\r\nnext", {1, 0, 0, 0, 0, 0}},
        {"other credential headers", tokens, "X-Api-Key:k1 proxy-authorization : p 2",
         "X-Api-Key:" + label(C::Token, "k1 proxy-authorization : p 2"), {1, 0, 0, 0, 0, 0}},
        {"cookies", tokens, "Set-Cookie: sid=1; Path=/", "Set-Cookie: " + label(C::Cookie, "sid=1; Path=/"),
         {0, 0, 0, 0, 0, 1}},
        {"bearer inside text", tokens, "use bearer XYZ-1.a~b+c/d== now",
         "use bearer " + label(C::Token, "XYZ-1.a~b+c/d==") + " now", {1, 0, 0, 0, 0, 0}},
        {"basic needs eight characters", tokens, "Basic dXNlcjpwYXNz= and basic short",
         "Basic " + label(C::Token, "dXNlcjpwYXNz=") + " and basic short", {1, 0, 0, 0, 0, 0}},
        {"JSON Web Token", tokens, "t=" + jwt + ";", "t=" + label(C::Token, jwt) + ";", {1, 0, 0, 0, 0, 0}},
        {"token-like text of another header is no token", tokens, "t=EYJhbGciOi.eyJzdWIiOi.c2lnbmF0",
         "t=EYJhbGciOi.eyJzdWIiOi.c2lnbmF0", {}},
        {"query parameter up to the next &", urls, "GET /p?a=1&sig=abc123&b=2 #x",
         "GET /p?a=1&sig=" + label(C::Secret, "abc123") + "&b=2 #x", {0, 1, 0, 0, 0, 0}},
        {"secret query keys", urls, "/cb;code=XY#frag?token=t1 ?apikey=k",
         "/cb;code=" + label(C::Secret, "XY") + "#frag?token=" + label(C::Secret, "t1") + " ?apikey=" +
             label(C::Secret, "k"),
         {0, 3, 0, 0, 0, 0}},
        {"quoted JSON member keeps quotes and key", keys, R"({"password": "hun\"ter2", "x": 1})",
         R"({"password": ")" + label(C::Secret, "hun\\\"ter2") + R"(", "x": 1})", {0, 1, 0, 0, 0, 0}},
        {"an empty quoted value stays", keys, R"({"password": ""})", R"({"password": ""})", {}},
        {"plain values, underscore optional", keys, "clientsecret=s1, api_key : k2;private-key=no",
         "clientsecret=" + label(C::Secret, "s1") + ", api_key : " + label(C::Secret, "k2") + ";private-key=no",
         {0, 2, 0, 0, 0, 0}},
        {"a key inside a longer word is no key", keys, "mypassword=x", "mypassword=x", {}},
        {"e-mail twice gets one label twice", emails, "a.b+c@mail.example.org wrote to a.b+c@mail.example.org.",
         label(C::Email, "a.b+c@mail.example.org") + " wrote to " + label(C::Email, "a.b+c@mail.example.org") + ".",
         {0, 0, 2, 0, 0, 0}},
        {"not an address", emails, "x@y and @home", "x@y and @home", {}},
        {"addresses stay with ips off", no_ips, "from 10.0.0.1 and fe80::1", "from 10.0.0.1 and fe80::1", {}},
        {"IPv4 and IPv6", ips, "10.0.0.255 fe80::1 2001:db8:0:0:0:0:2:1 256.1.1.1",
         label(C::Ip, "10.0.0.255") + " " + label(C::Ip, "fe80::1") + " " + label(C::Ip, "2001:db8:0:0:0:0:2:1") +
             " 256.1.1.1",
         {0, 0, 0, 3, 0, 0}},
        {"custom patterns, group 1 when there is one", custom, "ORD-77 by user=ana",
         label(C::Custom, "ORD-77") + " by user=" + label(C::Custom, "ana"), {0, 0, 0, 0, 2, 0}},
        {"overlapping spans: the first and longer wins", all_on(), "Authorization: Bearer eyJabcd.efgh.ijkl",
         "Authorization: " + label(C::Token, "Bearer eyJabcd.efgh.ijkl"), {1, 0, 0, 0, 0, 0}},
        {"nothing to hide", all_on(), "plain words 1.2.3 here", "plain words 1.2.3 here", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Redactor r = make(c.options);
        std::string out;
        const std::uint64_t n = redact_into(r, c.text, out);
        EXPECT_EQ(out, c.redacted);
        EXPECT_EQ(r.counts, c.counts);
        std::uint64_t sum = 0;
        for (auto k : c.counts) sum += k;
        EXPECT_EQ(n, sum);
    }
}

TEST(RedactInto, ANewSaltGivesOtherLabels) {
    RedactOptions o;
    o.emails = true;
    Redactor first = make(o, kSalt);
    Redactor second = make(o, new_redaction_salt());
    EXPECT_NE(redact(first, "x@example.com"), redact(second, "x@example.com"));
}

TEST(BuildRedactRules, UserPatternsThatDoNotCompileFailTheBuild) {
    RedactOptions o;
    o.custom = {"   ", "ok", "(unclosed"};
    auto r = build_redact_rules(o, kSalt);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("custom: ")) << r.error();
    o.custom = {"   ", ""};
    auto blank = build_redact_rules(o, kSalt);
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->rules->empty());
}

TEST(RedactText, Utf16StaysUtf16) {
    const Encoding le{0, EncodingKind::Utf16Le, false};
    const Encoding be{0, EncodingKind::Utf16Be, false};
    RedactOptions o;
    o.emails = true;
    for (const Encoding& enc : {le, be}) {
        Redactor r = make(o);
        std::string out;
        EXPECT_EQ(redact_text(r, enc, enc.encode("é to a@b.io\n"), out), 1u);
        EXPECT_EQ(out, enc.encode("é to " + label(C::Email, "a@b.io") + "\n"));
    }
    // Code-page bytes are matched on their ASCII characters and kept as they are.
    Redactor r = make(o);
    std::string out;
    redact_text(r, Encoding{0, EncodingKind::Windows1252, false}, "caf\xe9 a@b.io", out);
    EXPECT_EQ(out, "caf\xe9 " + label(C::Email, "a@b.io"));
}

struct Collected {
    std::string bytes;
    int writes = 0;
    ByteWriter writer() {
        return [this](std::string_view b) -> IoStatus {
            ++writes;
            bytes.append(b);
            return {};
        };
    }
};

// Redacts the whole text line by line in memory: what the walk must give whatever its windows.
std::string reference(std::string_view text, char brk) {
    Redactor r = make(all_on());
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(brk, pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        redact_into(r, text.substr(pos, end - pos), out);
        pos = end;
    }
    return out;
}

TEST(RedactLines, WindowSeamsNeverChangeTheResult) {
    const std::string text =
        "GET /a?sig=s3cr3t&x=1 from 10.1.2.3\r\n"
        "Authorization: Bearer tok.en\r\n"
        "\r\n"
        "mail a@b.io and a@b.io, password=\"pw\"\r\n"
        "last line without break a@b.io";
    const PieceTree doc = open_text(text);
    const std::string expected = reference(text, '\n');
    for (const std::uint64_t window : {1, 2, 3, 7, 64, 4'194'304}) {
        SCOPED_TRACE(window);
        Redactor r = make(all_on());
        Collected out;
        ProgressPair progress = ProgressPair::new_pair(0);
        auto done = redact_lines(doc, 0, doc.len(), r, out.writer(), CancelFlag(), &progress, {window, 16'777'215, 65'536});
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_FALSE(done->cancelled);
        EXPECT_EQ(out.bytes, expected);
        EXPECT_EQ(done->hidden, 7u);
        EXPECT_EQ(r.counts, (RedactionCounts{1, 2, 3, 1, 0, 0}));
        EXPECT_EQ(progress.total.get(), doc.len());
        EXPECT_EQ(progress.done.get(), doc.len());
    }
}

TEST(RedactLines, EverySourceKindGivesTheSameResult) {
    std::string text;
    for (int i = 0; text.size() < 200'000; ++i) {
        text += "req " + std::to_string(i) + " from 10.0." + std::to_string(i % 200) + ".7 by u" + std::to_string(i) +
                "@example.com token=t" + std::to_string(i) + "\n";
    }
    const std::string expected = reference(text, '\n');
    const test::TextKinds kinds(text, Encoding{});
    for (const auto& [name, doc] : kinds.cases()) {
        SCOPED_TRACE(name);
        Redactor r = make(all_on());
        Collected out;
        auto done = redact_lines(doc, 0, doc.len(), r, out.writer(), CancelFlag(), nullptr, {65'536, 16'777'215, 65'536});
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_TRUE(out.bytes == expected);
    }
}

TEST(RedactLines, CrOnlyAndUtf16DocumentsAreCutAtTheirOwnBreaks) {
    // CR-only: an e-mail split by a lone LF is not joined across the CR line ends.
    const std::string cr_text = "a@b.io\rx@y.io\n\rz@w.io";
    const PieceTree cr_doc = open_text(cr_text, Encoding{0, EncodingKind::Utf8, true});
    Redactor r = make(all_on());
    Collected out;
    ASSERT_TRUE(redact_lines(cr_doc, 0, cr_doc.len(), r, out.writer(), CancelFlag(), nullptr, {2, 16'777'215, 8}));
    EXPECT_EQ(out.bytes, reference(cr_text, '\r'));
    EXPECT_EQ(out.writes, 3);  // one write per line

    // UTF-16 LE with a byte-order mark: U+0A41 has the byte 0A as its high byte and is no break.
    const Encoding le{2, EncodingKind::Utf16Le, false};
    const std::string text16 = "\xFF\xFE" + le.encode("\u0A41 a@b.io\r\nmail c@d.io\n");
    const PieceTree doc16 = open_text(text16, le);
    // Windows of whole units (the walk's windows are 4 MiB from an even offset).
    for (const std::uint64_t window : {2, 4, 6, 64}) {
        SCOPED_TRACE(window);
        Redactor r16 = make(all_on());
        Collected out16;
        auto done = redact_lines(doc16, 0, doc16.len(), r16, out16.writer(), CancelFlag(), nullptr,
                                 {window, 16'777'215, 65'536});
        ASSERT_TRUE(done) << done.error().message;
        EXPECT_EQ(out16.bytes, "\xFF\xFE" + le.encode("\u0A41 " + label(C::Email, "a@b.io") + "\r\nmail " +
                                                      label(C::Email, "c@d.io") + "\n"));
        EXPECT_EQ(out16.writes, 2);
    }
}

TEST(RedactLines, ValuesAcrossTheCutOfAnOverLongLineAreStillFound) {
    // Lines longer than the pending limit are redacted in parts; the held-back overlap keeps a
    // value that crosses a cut whole, so the result equals redacting the line at once.
    std::string line;
    for (int k = 0; k < 40; ++k) line += "word" + std::to_string(k) + " user" + std::to_string(k) + "@example.com ";
    line += "token=abc";
    const std::string utf8_line = line + " é→ü a@b.io";
    for (const std::string& text : {line, utf8_line}) {
        const PieceTree doc = open_text(text);
        const std::string expected = reference(text, '\n');
        for (const std::uint64_t max_pending : {40, 64, 100, 257}) {
            SCOPED_TRACE(max_pending);
            Redactor r = make(all_on());
            Collected out;
            auto done = redact_lines(doc, 0, doc.len(), r, out.writer(), CancelFlag(), nullptr, {7, max_pending, 32});
            ASSERT_TRUE(done) << done.error().message;
            EXPECT_EQ(out.bytes, expected);
            EXPECT_GT(out.writes, 1);  // really cut
            EXPECT_EQ(r.counts[static_cast<std::size_t>(C::Email)], text == line ? 40u : 41u);
        }
    }
    // The same in UTF-16: parts never split a character or a surrogate pair.
    const Encoding le{0, EncodingKind::Utf16Le, false};
    const std::string wide = "😀 x@y.io 😀 " + std::string(30, 'q') + " 😀 last@one.io 😀";
    const PieceTree doc16 = open_text(le.encode(wide), le);
    Redactor r = make(all_on());
    Collected out;
    auto done = redact_lines(doc16, 0, doc16.len(), r, out.writer(), CancelFlag(), nullptr, {5, 40, 12});
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(out.bytes, le.encode("😀 " + label(C::Email, "x@y.io") + " 😀 " + std::string(30, 'q') + " 😀 " +
                                   label(C::Email, "last@one.io") + " 😀"));
}

TEST(RedactLines, CancelAndWriteErrorsStopTheWalk) {
    const PieceTree doc = open_text("a@b.io\nc@d.io\n");
    CancelFlag cancel;
    cancel.set();
    Redactor r = make(all_on());
    Collected out;
    auto cancelled = redact_lines(doc, 0, doc.len(), r, out.writer(), cancel, nullptr);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(out.bytes, "");

    const ByteWriter failing = [](std::string_view) -> IoStatus {
        return io_fail(IoError{IoErrorKind::StorageFull, "no space left", 28});
    };
    auto failed = redact_lines(doc, 0, doc.len(), r, failing, CancelFlag(), nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no space left");

    auto whole = redact_document(doc, r, failing);
    ASSERT_FALSE(whole);
    // The command-mode form: the system's text for the code, with its number.
    EXPECT_EQ(whole.error(), "No space left on device (os error 28)");
}

TEST(RedactRange, ProgressAdvancesWithEveryWindow) {
    const PieceTree doc = open_text("a@b.io\nplain\nc@d.io\n");
    Redactor r = make(all_on());
    ProgressPair progress = ProgressPair::new_pair(0);
    std::vector<std::uint64_t> seen;
    const ByteWriter out = [&](std::string_view) -> IoStatus {
        seen.push_back(progress.done.get());
        return {};
    };
    const RedactOutcome o = redact_range_to_writer(doc, 2, doc.len(), r, out, CancelFlag(), &progress, {4, 100, 8});
    EXPECT_EQ(o.kind, RedactOutcome::Kind::Done);
    EXPECT_EQ(o.hidden, 1u);
    EXPECT_EQ(progress.total.get(), doc.len() - 2);
    EXPECT_EQ(progress.done.get(), doc.len() - 2);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{4, 8, 16}));  // lines end in the 2nd, 3rd and 5th windows
}

TEST(RedactChunks, LeavesTheLastLineToTheCallerAndTheVectorFormFinishesIt) {
    const PieceTree doc = open_text("a@b.io\nlast c@d.io");
    Redactor r = make(all_on());
    std::string out;
    std::string pending;
    auto chunks = redact_document_chunks(doc, 0, doc.len(), r, out, pending, CancelFlag(), nullptr, {3, 16'777'215, 8});
    EXPECT_EQ(chunks.kind, RedactOutcome::Kind::Done);
    EXPECT_EQ(chunks.hidden, 1u);
    EXPECT_EQ(out, label(C::Email, "a@b.io") + "\n");
    EXPECT_EQ(pending, "last c@d.io");

    Redactor again = make(all_on());
    std::string whole;
    auto vec = redact_range_to_vec(doc, 2, doc.len(), again, whole, CancelFlag());
    EXPECT_EQ(vec.kind, RedactOutcome::Kind::Done);
    EXPECT_EQ(vec.hidden, 1u);
    EXPECT_EQ(whole, "b.io\nlast " + label(C::Email, "c@d.io"));
}

TEST(RedactionSummary, ListsTheCategoriesWithValues) {
    EXPECT_EQ(redaction_summary_parts({}), std::vector<std::string>{});
    EXPECT_EQ(redaction_summary_parts({2, 0, 1, 0, 0, 5}), (std::vector<std::string>{"token 2", "email 1", "cookie 5"}));
}

// ---- Share safely -------------------------------------------------------------------------

class ShareSafely : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("quorvel-share-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    ShareSafelyRequest request(const PieceTree& doc, const fs::path& target) const {
        ShareSafelyRequest q;
        q.target = target;
        q.options = all_on();
        q.salt = kSalt;
        q.text = doc.snapshot();
        q.start = doc.encoding().content_start;
        q.end = doc.len();
        q.progress = ProgressPair::new_pair(0);
        return q;
    }
    fs::path dir_;
};

TEST_F(ShareSafely, SavesTheRedactedCopyWithItsByteOrderMarkOnce) {
    const Encoding le{2, EncodingKind::Utf16Le, false};
    const std::string bytes = "\xFF\xFE" + le.encode("to a@b.io\nfrom c@d.io\n");
    const PieceTree doc = open_text(bytes, le);
    const fs::path target = dir_ / "shared.log";
    std::ofstream(target) << "old";
    for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{2}}) {
        SCOPED_TRACE(start);
        ShareSafelyRequest q = request(doc, target);
        q.start = start;  // a selection from the very start holds the mark too
        const ShareSafelyOutcome o = share_safely_save(q);
        ASSERT_EQ(o.kind, ShareSafelyOutcome::Kind::Done) << o.message;
        EXPECT_EQ(o.message, "Saved to " + target.string() + "; 2 values hidden.");
        EXPECT_EQ(o.saved_path, target);
        EXPECT_EQ(read(target), "\xFF\xFE" + le.encode("to " + label(C::Email, "a@b.io") + "\nfrom " +
                                                       label(C::Email, "c@d.io") + "\n"));
        EXPECT_EQ(redaction_summary_parts(o.counts), std::vector<std::string>{"email 2"});
        EXPECT_EQ(q.progress.done.get(), q.progress.total.get());
        EXPECT_EQ(entries(), 1u);
    }
}

// The saved message is an interface text: it is said in the interface language, compressed
// size and all.
TEST_F(ShareSafely, TheSavedMessageIsInTheInterfaceLanguage) {
    const PieceTree doc = open_text("one a@b.io\n");
    const fs::path target = dir_ / "shared.log.gz";
    set_ui_language(UiLanguage::German);
    const ShareSafelyOutcome o = share_safely_save(request(doc, target));
    set_ui_language(UiLanguage::English);
    ASSERT_EQ(o.kind, ShareSafelyOutcome::Kind::Done) << o.message;
    EXPECT_TRUE(o.message.starts_with("In " + target.string() + " gespeichert; 1 Werte verborgen. Auf ")) << o.message;
    EXPECT_TRUE(o.message.ends_with(" komprimiert.")) << o.message;
}

TEST_F(ShareSafely, CompressedTargetsAndPartialSelections) {
    const PieceTree doc = open_text("one a@b.io\ntwo c@d.io tail");
    const fs::path target = dir_ / "shared.log.gz";
    ShareSafelyRequest q = request(doc, target);
    q.end = doc.len() - 5;  // ends inside the last line, right after the address
    const ShareSafelyOutcome o = share_safely_save(q);
    ASSERT_EQ(o.kind, ShareSafelyOutcome::Kind::Done) << o.message;
    EXPECT_TRUE(o.message.starts_with("Saved to " + target.string() + "; 2 values hidden. Compressed to "))
        << o.message;
    EXPECT_TRUE(o.message.ends_with(" B.")) << o.message;
    gzFile gz = gzopen(target.c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    char buf[4096];
    const int n = gzread(gz, buf, sizeof buf);
    gzclose(gz);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
              "one " + label(C::Email, "a@b.io") + "\ntwo " + label(C::Email, "c@d.io"));
    EXPECT_EQ(read(target).substr(0, 2), "\x1f\x8b");
}

TEST_F(ShareSafely, CancelFailuresAndNothingToHide) {
    const PieceTree doc = open_text("plain text\n");
    const fs::path target = dir_ / "out.txt";
    std::ofstream(target) << "untouched";

    ShareSafelyRequest cancelled = request(doc, target);
    cancelled.cancel.set();
    EXPECT_EQ(share_safely_save(cancelled).kind, ShareSafelyOutcome::Kind::Cancelled);
    EXPECT_EQ(read(target), "untouched");
    EXPECT_EQ(entries(), 1u);

    ShareSafelyRequest bad_rule = request(doc, target);
    bad_rule.options.custom = {"(oops"};
    const ShareSafelyOutcome failed = share_safely_save(bad_rule);
    EXPECT_EQ(failed.kind, ShareSafelyOutcome::Kind::Failed);
    EXPECT_TRUE(failed.message.starts_with("custom: ")) << failed.message;
    EXPECT_EQ(read(target), "untouched");
    EXPECT_EQ(entries(), 1u);

    ShareSafelyRequest nothing = request(doc, target);
    nothing.task_id = 42;
    std::uint64_t reported_id = 0;
    ShareSafelyOutcome reported;
    int repaints = 0;
    share_safely_save_job(
        nothing,
        [&](std::uint64_t id, ShareSafelyOutcome o) {
            reported_id = id;
            reported = std::move(o);
        },
        [&] { ++repaints; });
    EXPECT_EQ(reported_id, 42u);
    ASSERT_EQ(reported.kind, ShareSafelyOutcome::Kind::Done) << reported.message;
    EXPECT_EQ(reported.message, "Saved to " + target.string() + "; 0 values hidden.");
    EXPECT_TRUE(redaction_summary_parts(reported.counts).empty());
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(read(target), "plain text\n");

    ShareSafelyRequest no_folder = request(doc, dir_ / "missing" / "out.txt");
    const ShareSafelyOutcome unwritable = share_safely_save(no_folder);
    EXPECT_EQ(unwritable.kind, ShareSafelyOutcome::Kind::Failed);
    EXPECT_FALSE(unwritable.message.empty());
}

}  // namespace
}  // namespace quorvel
