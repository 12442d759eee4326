// Updates downloaded from a loopback HTTPS server with a test certificate authority: a file is
// kept only when its length and SHA-256 match, every failure leaves neither the destination nor
// a ".part" file, and installing swaps the program file (the old one kept as ".old") or leaves it
// untouched.
#include "update/install.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "support/digest.h"
#include "support/engine_settings.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/wait.h"
#include "support/web_servers.h"
#include "update/release.h"
#include "version.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::sha256_hex;

// Serves files from a local nginx and downloads them with the real download code. gtest builds a
// new fixture for each test, so the server, folder and counters start fresh, but several downloads
// within one test share the counters.
class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so machines without nginx report a
        // skip and not a failure.
        if (!nginx_.available()) GTEST_SKIP() << "no nginx for this test: " << nginx_.why_not();
        // The server's certificate comes from a test authority, so the downloader has to be given
        // that authority's file to accept it.
        settings_.ca_bundle = nginx_.ca_file().string();
    }
    // Publishes `bytes` as /files/NAME; the asset carries their true size and digest.
    ReleaseAsset publish(const std::string& name, const std::string& bytes) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its address is handed out.
        std::ofstream(nginx_.www() / "files" / name, std::ios::binary) << bytes;
        return ReleaseAsset{name, nginx_.https_url("/files/" + name), sha256_hex(bytes), bytes.size()};
    }
    std::expected<void, std::string> download(const ReleaseAsset& asset, const fs::path& dest,
                                              const CancelFlag& cancel = {}) {
        return download_release_asset(asset, dest, done_, total_, cancel, settings_);
    }
    test::Nginx nginx_;
    RemoteSettings settings_;
    test::ScratchDir dir_{"update"};
    ProgressCounter done_, total_;
};

TEST_F(UpdateDownload, AFileIsKeptWhenItsLengthAndDigestMatch) {
    std::string bytes(3'000'000, '\0');
    // The values repeat every 251 bytes, a length that does not divide the usual power-of-two
    // buffer sizes, so a block that is swapped or written twice changes the content.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 % 251);
    const ReleaseAsset asset = publish("release.bin", bytes);
    const fs::path dest = dir_ / "got" / "release.bin";  // the folder is made as needed
    ASSERT_TRUE(download(asset, dest).has_value());
    EXPECT_TRUE(read_file(dest) == bytes);
    EXPECT_EQ(done_.get(), bytes.size());
    EXPECT_EQ(total_.get(), bytes.size());
    EXPECT_FALSE(fs::exists(path_with_suffix(dest, ".part")));
}

TEST_F(UpdateDownload, EveryFailureLeavesNothingBehind) {
    const std::string bytes = "the program, version 2\n";
    const ReleaseAsset good = publish("app.bin", bytes);
    // Copies the good asset and changes one field, so that each case can fail for one reason only.
    auto with = [&](auto change) {
        ReleaseAsset a = good;
        change(a);
        return a;
    };
    // The digest is the right one in capitals. The table expects it to be refused, which means
    // digests are compared exactly, in lower case.
    std::string upper = *good.sha256;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The file is 23 bytes long. Announced as 22 it is larger than reported, and announced as 24
    // the download ends early with "23 of 24 bytes".
    const struct {
        const char* name;
        ReleaseAsset asset;
        std::string error;  // the whole text, or its start when it ends with "…"
    } cases[] = {
        {"digest of other bytes", with([&](ReleaseAsset& a) { a.sha256 = sha256_hex("tampered"); }),
         "The downloaded file is damaged (its SHA-256 does not match the release)."},
        {"digest in capitals", with([&](ReleaseAsset& a) { a.sha256 = upper; }),
         "The downloaded file is damaged (its SHA-256 does not match the release)."},
        {"no digest", with([](ReleaseAsset& a) { a.sha256.reset(); }),
         "The release gives no SHA-256 for its file, so it is not installed."},
        {"one byte more than told", with([&](ReleaseAsset& a) { a.size = bytes.size() - 1; }),
         "The download is larger than GitHub reported."},
        {"one byte less than told", with([&](ReleaseAsset& a) { a.size = bytes.size() + 1; }),
         fmt::format("The download stopped early ({} of {} bytes).", bytes.size(), bytes.size() + 1)},
        {"missing", with([&](ReleaseAsset& a) { a.url = nginx_.https_url("/files/none.bin"); }),
         "GitHub answered with HTTP status 404."},
        {"plain http", with([&](ReleaseAsset& a) { a.url = nginx_.http_url("/files/app.bin"); }), "Could not reach GitHub: …"},
        {"redirect down to http", with([&](ReleaseAsset& a) { a.url = nginx_.https_url("/to-http/app.bin"); }),
         "Could not reach GitHub: …"},
    };
    for (const auto& c : cases) {
        // Every case uses the same destination, so a file left by one would also be noticed in the
        // next.
        const fs::path dest = dir_ / "app.bin";
        const auto result = download(c.asset, dest);
        ASSERT_FALSE(result.has_value()) << c.name;
        if (c.error.ends_with("…")) {
            // The ellipsis is three bytes in UTF-8, hence the 3 cut off before the start of the
            // message is compared.
            EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 3))) << c.name << ": " << result.error();
        } else {
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
        EXPECT_FALSE(fs::exists(dest)) << c.name;
        EXPECT_FALSE(fs::exists(path_with_suffix(dest, ".part"))) << c.name;
    }
    CancelFlag cancel;
    // The flag is set before the call, so the good asset must be refused without depending on
    // timing. Here cancelling is an error with its own text.
    cancel.set();
    EXPECT_EQ(download(good, dir_ / "c.bin", cancel).error(), "Cancelled.");
    EXPECT_FALSE(fs::exists(dir_ / "c.bin.part"));
}

// The check and the download tell the site who asks: the product, its version and the project's
// page, as nginx's log of each request shows.
TEST_F(UpdateDownload, TheRequestsNameTheProgramItsVersionAndItsPage) {
    // nginx logs the user agent in quotes, so the expected text carries them, and the next line
    // strips one character from each end to compare the bare value.
    const std::string want = fmt::format("\"Quorvel/{} (+{})\"", version_text(kProgramVersion), kProjectPage);
    EXPECT_EQ(update_user_agent(), want.substr(1, want.size() - 2));
    std::ofstream(nginx_.www() / "files" / "latest.json") << R"({"tag_name":"v0.0.1","html_url":"https://example.invalid"})";
    const UpdateCheckResult checked =
        check_for_update(nginx_.https_url("/files/latest.json"), kProgramVersion, ThisCopy{dir_ / "quorvel", {}, false}, settings_);
    // This alternative holds an optional release, so the check passes whether or not a newer
    // version was found. What matters is that the answer was read.
    ASSERT_TRUE(std::holds_alternative<std::optional<UpdateRelease>>(checked.value));
    ASSERT_TRUE(download(publish("agent.bin", "bytes"), dir_ / "agent.bin").has_value());
    // Finds the log line through the path followed by " HTTP/", which is how a request line ends,
    // then takes the last quoted field of that line, the user agent. An empty result means that
    // the request is not in the log yet.
    const auto agent_of = [&](std::string_view path) {
        const std::string log = read_file(nginx_.access_log());
        const std::size_t at = log.find(std::string(path) + " HTTP/");
        if (at == std::string::npos) return std::string();
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        return line.substr(line.rfind(" \"") + 1);
    };
    for (const std::string_view path : {"/files/latest.json", "/files/agent.bin"}) {
        // The server may write its log entry after the client already has the answer, so the test
        // waits for the line instead of reading once.
        ASSERT_TRUE(test::wait_until([&] { return !agent_of(path).empty(); })) << path << " is not in nginx's log";
        EXPECT_EQ(agent_of(path), want) << path;
    }
}

// Each package manager's copy is told its own way to update; none is told another's command.
TEST(PackageNotice, EachOwnerGetsItsOwnNoticeAndCommand) {
    // Owners 2 and 3 share the Homebrew notice and differ only in the command, since a cask is
    // upgraded with its own option and name.
    const struct {
        std::uint8_t owner;
        const char* notice;
        const char* command;
    } cases[] = {
        {1, "This copy was installed with Scoop. To update it, run:", "scoop update quorvel"},
        {2, "This copy was installed with Homebrew. To update it, run:", "brew upgrade quorvel"},
        {3, "This copy was installed with Homebrew. To update it, run:", "brew upgrade --cask quorvel-app"},
        {4, "This copy was installed from the AUR. Update it with your AUR helper, for example:", "yay -S quorvel-bin"},
        {5, "This copy was installed from the .deb package. Download the new package, then install it with:",
         "sudo apt install ./quorvel-linux-x64.deb"},
    };
    for (const auto& c : cases) {
        const PackageNotice n = package_manager_notice(c.owner);
        EXPECT_EQ(n.notice, c.notice) << int(c.owner);
        EXPECT_EQ(n.command, c.command) << int(c.owner);
    }
}

// The announced size is checked before a byte is asked for: a release claiming 2^63 bytes, or
// more than the destination's drive has free, is refused with nothing written (the address is
// one nobody answers, so only the check can give these texts).
TEST(UpdateDownloadSize, AnImpossibleOrTooLargeSizeIsRefusedBeforeTheDownload) {
    test::ScratchDir dir("update-size");
    const fs::path dest = dir / "app.bin";
    ProgressCounter done, total;
    // The digest has the right length and the address is https, so the size is what this asset
    // fails on.
    ReleaseAsset asset{"app.bin", "https://127.0.0.1:9/app.bin", std::string(64, 'a'), std::uint64_t{1} << 63};
    auto got = download_release_asset(asset, dest, done, total, CancelFlag{}, RemoteSettings{});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), fmt::format("The release announces a file of {} bytes, more than a program file can be, "
                                       "so it is not downloaded.",
                                       std::uint64_t{1} << 63));
    {
        // The override pretends that 1,000,000 bytes are free and lives only as long as this
        // block. The asset asks for one byte more, the smallest size that must be refused.
        test::ScopedEngineSettings little_free([](EngineSettings& s) { s.fake_free = FreeSpaceOverride{1'000'000}; });
        asset.size = 1'000'001;
        got = download_release_asset(asset, dest, done, total, CancelFlag{}, RemoteSettings{});
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), fmt::format("The update needs 1000001 bytes, and the drive of {} has only 1000000 free.",
                                           dir.path().string()));
    }
    // Neither the progress total nor the folder was touched, so both refusals came before the
    // download was set up.
    EXPECT_EQ(total.get(), 0u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

// Adds archive building and installing to the download fixture. Each install therefore goes
// through the same server, digest and size checks before the program file is replaced.
class UpdateInstall : public UpdateDownload {
protected:
    // An archive made by Python's own zipfile or tarfile holding `members` (name, bytes); a name
    // ending in "/" is a folder.
    std::string archive(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& members) {
        const fs::path src = dir_ / "members";
        fs::create_directories(src);
        // The script is built as text and gets the output path as its first argument. The {:?}
        // format quotes and escapes names and paths, so they can stand in the script as string
        // literals.
        std::string script = kind == "zip" ? "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                                           : "import tarfile,sys,io\nz=tarfile.open(sys.argv[1],'w:gz')\n";
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& [name, bytes] = members[i];
            // Member bytes go into files named by index, so that member names with folders, or the
            // same name twice, cannot collide on disk.
            std::ofstream(src / std::to_string(i), std::ios::binary) << bytes;
            if (kind == "zip") {
                script += name.ends_with('/') ? fmt::format("z.writestr({:?},'')\n", name)
                                              : fmt::format("z.write({:?},{:?})\n", (src / std::to_string(i)).string(), name);
            } else {
                // A tar folder needs an entry whose type is set to a directory, while in a zip the
                // trailing slash of the name is enough.
                script += name.ends_with('/') ? fmt::format("t=tarfile.TarInfo({:?});t.type=tarfile.DIRTYPE;z.addfile(t)\n", name)
                                              : fmt::format("z.add({:?},{:?})\n", (src / std::to_string(i)).string(), name);
            }
        }
        script += "z.close()\n";
        const fs::path out = dir_ / ("made." + kind);
        const test::ToolRun made = test::run_tool({"python3", "-c", script, out.string()});
        EXPECT_EQ(made.exit_code, 0) << script;
        // Returns the bytes and not the path, because the next archive of the same kind overwrites
        // this file.
        return read_file(out);
    }
    // Writes "version 1" anew on each call, so every case starts from the same program file even
    // after an earlier case replaced it.
    fs::path program() {
        const fs::path target = dir_ / "bin" / "quorvel";
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << "version 1";
        return target;
    }
    std::expected<void, std::string> install(const ReleaseAsset& asset, const fs::path& target) {
        return install_in_place(asset, target, done_, total_, CancelFlag(), settings_);
    }
};

TEST_F(UpdateInstall, TheProgramMemberOfAnArchiveOrAnAppImageReplacesTheProgramFile) {
    // In the zip, the folder "quorvel/" must be passed over and the first file with that name
    // taken, whatever its folder: "a/quorvel" holds version 2 and comes before the top-level
    // version 3.
    const struct {
        const char* name;
        std::string asset_name;
        std::string bytes;
    } cases[] = {
        {"tar.gz, member in a folder", "quorvel-1.2.tar.gz", archive("tar.gz", {{"pkg/", ""}, {"pkg/quorvel", "version 2"}})},
        {"zip, a folder of the same name passed over", "quorvel-1.2.zip",
         archive("zip", {{"quorvel/", ""}, {"a/quorvel", "version 2"}, {"quorvel", "version 3"}})},
        {"AppImage", "quorvel-1.2-x86_64.AppImage", "version 2"},
    };
    for (const auto& c : cases) {
        const fs::path target = program();
        ASSERT_TRUE(install(publish(c.asset_name, c.bytes), target).has_value()) << c.name;
        EXPECT_EQ(read_file(target), "version 2") << c.name;
        EXPECT_EQ(read_file(path_with_suffix(target, ".old")), "version 1") << c.name;
        // Neither the old program file nor the published bytes were given an execute bit, so
        // installing has to set it, or the new program could not be started.
        EXPECT_TRUE((fs::status(target).permissions() & fs::perms::owner_exec) != fs::perms::none) << c.name;
        for (const char* left : {".new", ".update.zip", ".update.tar.gz"})
            EXPECT_FALSE(fs::exists(path_with_suffix(target, left))) << c.name << " left " << left;
    }
}

TEST_F(UpdateInstall, AFailedUpdateLeavesTheProgramFileAsItWas) {
    // The member name must match in case, so "Quorvel" does not count as the program. The same
    // holds for the AppImage suffix: in lower case the file goes to the unpacker, which fails on
    // its content.
    const struct {
        const char* name;
        ReleaseAsset asset;
        std::string error;
    } cases[] = {
        {"no program in the archive", publish("q.tar.gz", archive("tar.gz", {{"Quorvel", "wrong case"}})),
         "The release archive does not contain quorvel."},
        {"an AppImage name in lower case is read as a tar", publish("q.appimage", "not an archive"), "Could not unpack"},
    };
    for (const auto& c : cases) {
        const fs::path target = program();
        const auto result = install(c.asset, target);
        ASSERT_FALSE(result.has_value()) << c.name;
        // The unpack message goes on with details that vary, so the test looks for its fixed part.
        EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
        EXPECT_EQ(read_file(target), "version 1") << c.name;
        for (const char* left : {".new", ".update.zip", ".update.tar.gz", ".update.tar.gz.part"})
            EXPECT_FALSE(fs::exists(path_with_suffix(target, left))) << c.name << " left " << left;
    }
    ReleaseAsset tampered = publish("quorvel.AppImage", "version 2");
    // The digest belongs to other bytes of the same length, so the size check passes and the
    // digest check has to stop the update before the swap.
    tampered.sha256 = sha256_hex("version 3");
    const fs::path target = program();
    EXPECT_FALSE(install(tampered, target).has_value());
    EXPECT_EQ(read_file(target), "version 1");
}

}  // namespace
}  // namespace quorvel
