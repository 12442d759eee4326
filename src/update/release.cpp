/*
 * Finds out whether a newer release exists and how this copy could take it.
 * ThisCopy::of_running_program describes the installation, check_for_update fetches the release
 * record, and read_release_record turns it into a version, notes and an install plan that depends
 * on that description. The plan is settled while the record is read, so whoever receives the
 * release need not look at the installation again. package_manager_notice supplies the words for
 * copies that a package manager has to update.
 */
#include "update/release.h"

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "i18n.h"
#include "platform/child_process.h"
#include "remote/http.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The asset this kind of copy installs: an AppImage for a copy run from one, else the Linux
// x86-64 archive holding the program file.
std::optional<ReleaseAsset> pick_asset(const std::vector<ReleaseAsset>& assets, bool appimage) {
    // The first match in the record's order wins. A copy from an archive takes a name like
    // "quorvel-linux-x64.tar.gz"; the names are compared with their case.
    for (const ReleaseAsset& a : assets) {
        const bool x86 = contains(a.name, "x86_64") || contains(a.name, "x64") || contains(a.name, "amd64");
        if (appimage && a.name.ends_with(".AppImage") && x86) return a;
        if (!appimage && contains(a.name, "linux") && x86 && (a.name.ends_with(".tar.gz") || a.name.ends_with(".zip")))
            return a;
    }
    return std::nullopt;
}

}  // namespace

ThisCopy ThisCopy::of_running_program() {
    ThisCopy copy;
    std::error_code ec;
    // The link names the executable of this process. If it cannot be read, `ec` is set and the
    // package query below is skipped, as there is no path to ask about.
    copy.program = fs::read_symlink("/proc/self/exe", ec);
    // The AppImage runtime puts the image's own path in this variable. The running program then
    // lies inside the mounted image, so the image is the file to replace.
    if (const char* image = std::getenv("APPIMAGE"); image && *image) copy.appimage = fs::path(image);
    // dpkg knows the files its packages installed; such a copy is updated by the package manager.
    if (!ec && !copy.appimage) {
        // Only the exit status counts, 0 meaning that a package owns the path, so the streams go
        // nowhere.
        auto query = platform::ChildProcess::spawn(platform::ProcessCommand{
            "dpkg-query", {"-S", copy.program.string()}, platform::StreamMode::Null, platform::StreamMode::Null,
            platform::StreamMode::Null});
        // On a system without dpkg-query there is no answer to wait for, and the copy is not
        // marked as owned by a package.
        if (query) {
            const auto code = query->wait();
            copy.package_owned = code && *code == 0;
        }
    }
    return copy;
}

std::expected<UpdateRelease, std::string> read_release_record(std::string_view json, const ThisCopy& copy) {
    // With exceptions turned off, damaged JSON gives a discarded value, which is not an object and
    // so ends in the error below.
    const nlohmann::json record = nlohmann::json::parse(json, nullptr, false);
    if (!record.is_object()) return std::unexpected(std::string("the release record is not JSON"));
    // A field that is missing or not a string reads as empty, so notes may be absent, while an
    // absent tag fails as a version.
    const auto text_of = [&](const char* key) -> std::string {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::optional<Version> version = parse_version(text_of("tag_name"));
    if (!version) return std::unexpected(fmt::format("the release record has no version: \"{}\"", text_of("tag_name")));
    std::vector<ReleaseAsset> assets;
    if (const auto list = record.find("assets"); list != record.end() && list->is_array()) {
        for (const auto& a : *list) {
            if (!a.is_object()) continue;
            ReleaseAsset asset;
            asset.name = a.value("name", std::string());
            asset.url = a.value("browser_download_url", std::string());
            // A missing or negative size becomes 0, and download_release_asset then stops at the
            // first bytes that arrive.
            asset.size = a.contains("size") && a["size"].is_number_unsigned() ? a["size"].get<std::uint64_t>() : 0;
            const std::string digest = a.contains("digest") && a["digest"].is_string() ? a["digest"].get<std::string>() : "";
            // The prefix is 7 characters long. A digest of another kind leaves `sha256` unset, and
            // the download refuses such an asset.
            if (digest.starts_with("sha256:")) asset.sha256 = digest.substr(7);
            if (!asset.name.empty() && !asset.url.empty()) assets.push_back(std::move(asset));
        }
    }
    auto data = std::make_shared<UpdateReleaseData>();
    data->page_url = text_of("html_url");
    data->notes.push_back(NotesEntry{*version, parse_notes_markdown(text_of("body"))});
    // Asked first, so a copy owned by a package gets no file to install even when the release has
    // a fitting one; replacing the file would go behind the package manager's back. The 5 selects
    // the .deb text in package_manager_notice.
    if (copy.package_owned) {
        data->plan = install_plan::PackageManager{5};
    } else if (auto asset = pick_asset(assets, copy.appimage.has_value())) {
        data->plan = install_plan::ReplaceFile{std::move(*asset), copy.appimage.value_or(copy.program)};
    } else {
        data->plan = install_plan::NoDownload{};
    }
    return UpdateRelease{*version, std::move(data)};
}

UpdateCheckResult check_for_update(const std::string& feed_url, const Version& running, const ThisCopy& copy,
                                   const RemoteSettings& settings) {
    if (!feed_url.starts_with("https://"))
        return UpdateCheckResult{fmt::format("Could not reach GitHub: {} is not an https address", feed_url)};
    std::string body;
    const auto client = new_http_client(update_user_agent(), settings);
    const auto answer = client->get(
        feed_url, {{"Accept", "application/vnd.github+json"}}, [](const HttpHead&) { return true; },
        [&](std::string_view bytes) {
            body.append(bytes);
            return body.size() < (8u << 20);  // a release record is a few kilobytes
        });
    if (!answer) {
        const HttpFailure& f = answer.error();
        // An empty status equals neither number, so a failure without an HTTP answer reaches the
        // last text.
        if (f.status == 403 || f.status == 429) return UpdateCheckResult{std::string("GitHub refused the request (rate limit). Try again later.")};
        if (f.status) return UpdateCheckResult{fmt::format("GitHub answered with HTTP status {}.", *f.status)};
        return UpdateCheckResult{fmt::format("Could not reach GitHub: {}", f.description)};
    }
    auto release = read_release_record(body, copy);
    if (!release) return UpdateCheckResult{release.error()};
    // Not an error but the answer that nothing is newer: with 1.2.0 running, a release 1.2.0 or
    // 1.1.9 gives an empty optional.
    if (release->version <= running) return UpdateCheckResult{std::optional<UpdateRelease>()};
    return UpdateCheckResult{std::optional(std::move(*release))};
}

PackageNotice package_manager_notice(std::uint8_t owner) {
    // The manager's name is filled in after translation, so one translated sentence serves several
    // managers.
    const auto installed_with = [](std::string_view manager) {
        return translate_format("This copy was installed with {manager}. To update it, run:", {{"manager", std::string(manager)}});
    };
    switch (owner) {
    case 1: return {installed_with("Scoop"), "scoop update quorvel"};
    case 3: return {installed_with("Homebrew"), "brew upgrade --cask quorvel-app"};
    case 4:
        return {std::string(translate("This copy was installed from the AUR. Update it with your AUR helper, for example:")),
                "yay -S quorvel-bin"};
    case 5:
        return {std::string(translate("This copy was installed from the .deb package. Download the new package, then install it with:")),
                "sudo apt install ./quorvel-linux-x64.deb"};
    // Numbers without a case of their own end here as well.
    default: return {installed_with("Homebrew"), "brew upgrade quorvel"};
    }
}

}  // namespace quorvel
