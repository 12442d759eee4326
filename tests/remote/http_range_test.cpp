#include "remote/http_range.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "remote/remote_open.h"
#include "support/scratch_dir.h"
#include "support/web_servers.h"

namespace quorvel {
namespace {

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

IoResult<std::string> read_at(ReadAt& reader, std::uint64_t offset, std::size_t n) {
    std::string out(n, '\0');
    auto st = reader.read_exact_at(offset, std::span(reinterpret_cast<std::uint8_t*>(out.data()), n));
    if (!st) return io_fail(st.error());
    return out;
}

ProbedRange probe_ok(const std::string& url, const RemoteSettings& settings) {
    RangeProbe probe = remote_range_reader(url, settings);
    if (auto* text = std::get_if<std::string>(&probe)) ADD_FAILURE() << url << ": " << *text;
    if (std::holds_alternative<RangesNotServed>(probe)) ADD_FAILURE() << url << ": ranges not served";
    if (auto* ok = std::get_if<ProbedRange>(&probe)) return std::move(*ok);
    return {};
}

class WebRanges : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nginx_.available()) GTEST_SKIP() << "no nginx for this test: " << nginx_.why_not();
        settings_.ca_bundle = nginx_.ca_file().string();
    }
    std::filesystem::path put(const std::string& rel, const std::string& bytes) {
        const auto path = nginx_.www() / rel;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    test::Nginx nginx_;
    RemoteSettings settings_;
};

TEST_F(WebRanges, ReadsRandomRangesGuardedByTheETag) {
    const std::string bytes = random_bytes(1'500'000, 1);
    put("files/a.bin", bytes);
    ProbedRange probed = probe_ok(nginx_.http_url("/files/a.bin"), settings_);
    ASSERT_TRUE(probed.reader);
    EXPECT_EQ(probed.size, bytes.size());
    ASSERT_TRUE(probed.reader->etag().has_value());
    EXPECT_TRUE(probed.reader->etag()->starts_with('"'));
    std::mt19937 rng(3);
    for (int i = 0; i < 30; ++i) {
        const std::uint64_t off = rng() % bytes.size();
        const std::size_t n = std::min<std::size_t>(1 + rng() % 300000, bytes.size() - off);
        auto got = read_at(*probed.reader, off, n);
        ASSERT_TRUE(got.has_value()) << got.error().message;
        EXPECT_EQ(*got, bytes.substr(off, n));
    }
    EXPECT_TRUE(probed.reader->read_exact_at(7, {}).has_value());

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a new modification second: a new ETag
    put("files/a.bin", random_bytes(1'500'000, 2));
    auto changed = read_at(*probed.reader, 0, 100);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().message, "The file changed on the server.");
}

TEST_F(WebRanges, WithoutAnETagChangesGoUnnoticed) {
    put("noetag/b.bin", std::string(1000, 'a'));
    ProbedRange probed = probe_ok(nginx_.http_url("/noetag/b.bin"), settings_);
    ASSERT_TRUE(probed.reader);
    EXPECT_FALSE(probed.reader->etag().has_value());
    put("noetag/b.bin", std::string(1000, 'b'));
    EXPECT_EQ(read_at(*probed.reader, 10, 5).value(), "bbbbb");
}

TEST_F(WebRanges, ProbeOutcomes) {
    put("noranges/c.bin", "whole only");
    put("files/d.bin", "redirected");
    EXPECT_TRUE(std::holds_alternative<RangesNotServed>(remote_range_reader(nginx_.http_url("/noranges/c.bin"), settings_)));
    RangeProbe missing = remote_range_reader(nginx_.http_url("/files/none.bin"), settings_);
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    EXPECT_EQ(std::get<std::string>(missing), "The server answered with HTTP status 404.");
    ProbedRange redirected = probe_ok(nginx_.http_url("/redirect/d.bin"), settings_);
    ASSERT_TRUE(redirected.reader);
    EXPECT_EQ(read_at(*redirected.reader, 0, 10).value(), "redirected");
}

TEST_F(WebRanges, HttpsChecksCertificatesAndNeverDropsToHttp) {
    put("files/e.bin", "secure bytes");
    ProbedRange secure = probe_ok(nginx_.https_url("/files/e.bin"), settings_);
    ASSERT_TRUE(secure.reader);
    EXPECT_EQ(read_at(*secure.reader, 7, 5).value(), "bytes");

    RemoteSettings untrusted = settings_;
    untrusted.ca_bundle = (nginx_.www() / "files/e.bin").string();  // not the authority that signed it
    EXPECT_TRUE(std::holds_alternative<std::string>(remote_range_reader(nginx_.https_url("/files/e.bin"), untrusted)));

    RangeProbe down = remote_range_reader(nginx_.https_url("/to-http/e.bin"), settings_);
    ASSERT_TRUE(std::holds_alternative<std::string>(down));
    EXPECT_EQ(std::get<std::string>(down), "The server redirected to an insecure address.");

    // An s3 address maps onto the endpoint's virtual host, here the test server.
    auto s3 = parse_remote_address("s3://bucket/files/e.bin", "localhost:" + std::to_string(nginx_.https_port()));
    ASSERT_TRUE(s3.has_value());
    ProbedRange object = probe_ok(s3->web()->url, settings_);
    ASSERT_TRUE(object.reader);
    EXPECT_EQ(object.size, 12u);
}

TEST_F(WebRanges, OpenInPlaceLearnsEncodingAndFirstBlocks) {
    const struct {
        const char* label;
        std::size_t size;
        std::size_t entries;
    } cases[] = {{"100,000 bytes", 100000, 3}, {"exactly 1 MiB", 1 << 20, 17}, {"1 MiB and a byte", (1 << 20) + 1, 17}};
    for (const auto& c : cases) {
        std::string text;
        while (text.size() < c.size) text += "a line of text\n";
        text.resize(c.size);
        put("files/t.txt", text);
        RemoteOpenResult result = open_remote_source(*parse_remote_address(nginx_.http_url("/files/t.txt")), settings_);
        ASSERT_TRUE(std::holds_alternative<OpenedRemote>(result)) << c.label;
        const auto& opened = std::get<OpenedRemote>(result);
        EXPECT_TRUE(opened.source->is_remote()) << c.label;
        EXPECT_EQ(opened.line_break_blocks.size(), c.entries) << c.label;
        std::uint64_t expected = 0;
        for (std::size_t j = 0; j + 1 < c.entries; ++j) {
            const std::size_t from = j * 65536;
            const std::size_t to = std::min(text.size(), from + 65536);
            expected += static_cast<std::uint64_t>(std::count(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(to), '\n'));
            EXPECT_EQ(opened.line_break_blocks[j + 1], expected) << c.label << " block " << j;
        }
        EXPECT_FALSE(opened.ssh_address.has_value());
    }
    put("noranges/c.bin", "whole only");
    EXPECT_TRUE(std::holds_alternative<WholeFileOnly>(
        open_remote_source(*parse_remote_address(nginx_.http_url("/noranges/c.bin")), settings_)));
}

class WebFaults : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = scratch_.write("data.bin", random_bytes(600000, 4));
        server_ = std::make_unique<test::FaultHttpServer>(data_);
        if (!server_->available()) GTEST_SKIP() << "the scripted test server did not start (python3)";
    }
    test::ScratchDir scratch_{"web-faults"};
    std::filesystem::path data_;
    std::unique_ptr<test::FaultHttpServer> server_;
    RemoteSettings settings_;
};

TEST_F(WebFaults, ReadFailuresNameWhatWentWrong) {
    const std::string bytes = test::read_file(data_);
    ProbedRange weak = probe_ok(server_->url("/weak"), settings_);
    ASSERT_TRUE(weak.reader);
    EXPECT_FALSE(weak.reader->etag().has_value());
    EXPECT_EQ(read_at(*weak.reader, 1000, 10).value(), bytes.substr(1000, 10));  // no If-Match sent

    ProbedRange wrong = probe_ok(server_->url("/wrongrange"), settings_);
    ASSERT_TRUE(wrong.reader);
    auto misplaced = read_at(*wrong.reader, 262144, 1000);
    ASSERT_FALSE(misplaced.has_value());
    EXPECT_EQ(misplaced.error().message, "The server sent another part of the file than the one asked for.");

    ProbedRange shortened = probe_ok(server_->url("/short"), settings_);
    ASSERT_TRUE(shortened.reader);
    auto cut = read_at(*shortened.reader, 100, 1000);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind, IoErrorKind::UnexpectedEof);

    ProbedRange reset = probe_ok(server_->url("/reset-once"), settings_);
    ASSERT_TRUE(reset.reader);
    auto retried = read_at(*reset.reader, 5000, 2000);
    ASSERT_TRUE(retried.has_value()) << retried.error().message;
    EXPECT_EQ(*retried, bytes.substr(5000, 2000));
}

TEST_F(WebFaults, EmptyFilesAndServersWithoutRanges) {
    RemoteOpenResult empty = open_remote_source(*parse_remote_address(server_->url("/empty")), settings_);
    ASSERT_TRUE(std::holds_alternative<OpenedRemote>(empty));
    EXPECT_TRUE(std::get<OpenedRemote>(empty).source->is_empty_kind());
    EXPECT_EQ(std::get<OpenedRemote>(empty).line_break_blocks, std::vector<std::uint64_t>{0});
    EXPECT_TRUE(std::holds_alternative<RangesNotServed>(remote_range_reader(server_->url("/unsatisfiable"), settings_)));
    EXPECT_TRUE(std::holds_alternative<RangesNotServed>(remote_range_reader(server_->url("/whole"), settings_)));
}

TEST_F(WebFaults, WholeDownloads) {
    const std::string bytes = test::read_file(data_);
    std::string got;
    ByteWriter sink = [&](std::string_view b) -> IoStatus {
        got.append(b);
        return {};
    };
    ProgressCounter done;
    ProgressCounter total(77);
    auto n = download_remote_file(*parse_remote_address(server_->url("/nolength")), sink, done, total, {}, settings_);
    ASSERT_TRUE(n.has_value()) << n.error();
    EXPECT_EQ(*n, bytes.size());
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(done.get(), bytes.size());
    EXPECT_EQ(total.get(), 77u);  // no Content-Length: the total stays as it was

    got.clear();
    auto with_length = download_remote_file(*parse_remote_address(server_->url("/whole")), sink, done, total, {}, settings_);
    ASSERT_TRUE(with_length.has_value());
    EXPECT_EQ(total.get(), bytes.size());

    auto missing = download_remote_file(*parse_remote_address(server_->url("/404")), sink, done, total, {}, settings_);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "The server answered with HTTP status 404.");

    CancelFlag cancel;
    cancel.set();
    got.clear();
    auto cancelled = download_remote_file(*parse_remote_address(server_->url("/whole")), sink, done, total, cancel, settings_);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, 0u);

    ByteWriter failing = [](std::string_view) -> IoStatus { return io_fail(IoError::other("disk full")); };
    auto failed = download_remote_file(*parse_remote_address(server_->url("/whole")), failing, done, total, {}, settings_);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "disk full");
}

// A server decides what it sends: a body without a length, or longer than the free space, waits
// for the user's leave, and a granted download stops at the space granted however long the
// body goes on.
TEST_F(WebFaults, WholeDownloadsStayWithinTheFreeSpace) {
    const std::string bytes = test::read_file(data_);
    std::uint64_t written = 0;
    ByteWriter sink = [&](std::string_view b) -> IoStatus {
        written += b.size();
        return {};
    };
    const auto address = [&](const char* path) { return *parse_remote_address(server_->url(path)); };
    const std::uint64_t size = bytes.size();
    struct Case {
        const char* name;
        const char* path;
        DownloadSpace space;
        std::optional<DownloadNeedsSpace> held;  // none: downloaded, or stopped at `granted`
        std::uint64_t written;
    };
    const std::vector<Case> cases = {
        {"a length that fits", "/whole", {size, std::nullopt}, std::nullopt, size},
        {"a length beyond the free space", "/whole", {size - 1, std::nullopt}, DownloadNeedsSpace{size, size - 1}, 0},
        {"no length", "/nolength", {std::uint64_t(1) << 40, std::nullopt}, DownloadNeedsSpace{std::nullopt, std::uint64_t(1) << 40}, 0},
        {"an endless body", "/endless", {size, std::nullopt}, DownloadNeedsSpace{std::nullopt, size}, 0},
        {"free space not known: nothing held", "/nolength", {std::nullopt, std::nullopt}, std::nullopt, size},
        {"granted more than the length: all of it", "/whole", {std::nullopt, size + 1}, std::nullopt, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        written = 0;
        ProgressCounter done, total;
        auto got = download_within_space(address(c.path), sink, done, total, {}, settings_, c.space);
        ASSERT_TRUE(got.has_value()) << got.error();
        if (c.held) {
            ASSERT_TRUE(std::holds_alternative<DownloadNeedsSpace>(*got));
            EXPECT_EQ(std::get<DownloadNeedsSpace>(*got), *c.held);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::uint64_t>(*got));
            EXPECT_EQ(std::get<std::uint64_t>(*got), c.written);
        }
        EXPECT_EQ(written, c.written);
    }

    // An endless body with leave for 3 MB: exactly that much, then the download fails.
    written = 0;
    ProgressCounter done, total;
    const std::uint64_t granted = 3'000'000;
    auto stopped = download_within_space(address("/endless"), sink, done, total, {}, settings_, {std::nullopt, granted});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "The download stopped at " + format_size(granted) + ", the free space it was allowed.");
    EXPECT_EQ(written, granted);
    EXPECT_EQ(done.get(), granted);
}

TEST(RemoteNames, SanitizeNameForFile) {
    EXPECT_EQ(sanitize_name_for_file("app log:2024/01.txt"), "app_log_2024_01.txt");
    EXPECT_EQ(sanitize_name_for_file("журнал-1.log"), "журнал-1.log");
    EXPECT_EQ(sanitize_name_for_file("日志.log"), "日志.log");
    EXPECT_EQ(sanitize_name_for_file(""), "");
    EXPECT_EQ(sanitize_name_for_file("a\tb\n\xff"), "a_b__");
    EXPECT_EQ(sanitize_name_for_file("٣x"), "٣x");
}

}  // namespace
}  // namespace quorvel
