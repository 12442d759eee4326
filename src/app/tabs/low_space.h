// A write, an unpack or a download that waits for the user because its drive may be short of space: what
// the "Not enough free space" question shows and what answering Continue runs again, and the
// question itself. The open job makes the unpack shape; the save job makes the save shape and
// says itself how it runs again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quorvel {

struct App;

struct UnpackSpaceRequest {
    std::filesystem::path folder;  // the unpacked-copies folder
    std::uint64_t estimate = 0;    // bytes the copy will most likely take
    std::uint64_t free = 0;        // bytes free on the folder's drive
    std::filesystem::path path;    // the compressed file or archive
    std::optional<std::string> member;
    std::optional<std::uint64_t> member_size;
    std::uint64_t document_id = 0;
    std::uint8_t encoding_choice = 255;
};

struct SaveSpaceRequest {
    std::filesystem::path target;
    std::uint64_t estimate = 0;
    std::uint64_t free = 0;
    std::uint64_t document_id = 0;
    // Starts the save job again with the arguments it had; `check_space` off after Continue.
    std::function<void(App& app, bool check_space)> run_again;
};

// A whole download from the web held back before its body: the server did not say how large it
// is, or it is larger than the free space. Continue downloads it again, stopping at `free`.
struct DownloadSpaceRequest {
    std::string address;                // the web address, opened again after Continue
    std::string name;                   // what the task and the tab call it
    std::optional<std::uint64_t> size;  // announced by the server; none: not said
    std::uint64_t free = 0;             // bytes free on the copy's drive
    std::filesystem::path folder;       // where the copy is written
    std::uint64_t document_id = 0;      // no tab waits for a download
};

struct LowSpaceRequest {
    std::variant<UnpackSpaceRequest, SaveSpaceRequest, DownloadSpaceRequest> value;

    std::uint64_t document_id() const {
        return std::visit([](const auto& r) { return r.document_id; }, value);
    }
    const UnpackSpaceRequest* unpack() const { return std::get_if<UnpackSpaceRequest>(&value); }
    const SaveSpaceRequest* save() const { return std::get_if<SaveSpaceRequest>(&value); }
    const DownloadSpaceRequest* download() const { return std::get_if<DownloadSpaceRequest>(&value); }
};

// Downloads the request's address again with its free space granted (the answer Continue).
void start_granted_download(App& app, const DownloadSpaceRequest& request);

// The question's text: "Unpacking {file} needs about {need} (estimated), and {dir} has {free}
// free. …", "Writing {file} needs about {need}, and its drive has {free} free. …" or, for a
// download, "Downloading {name} needs {need}, …" / "{name} does not say how large it is, …",
// translated.
std::string free_space_question(const LowSpaceRequest& request);

// The answers of the question. Another folder is offered for unpack requests only.
enum class FreeSpaceAnswer : std::uint8_t { Continue, AnotherFolder, Cancel };

// Asks "Not enough free space" for a waiting unpack, save or download; the job that asked has
// ended meanwhile. Nothing is asked when the tab that waited is gone.
void confirm_free_space(App& app, std::shared_ptr<LowSpaceRequest> request);
// Carries out the user's answer to that question.
void answer_free_space(App& app, std::shared_ptr<LowSpaceRequest> request, FreeSpaceAnswer answer);
// Runs the waiting unpack, save or download again; `check_space` off after Continue.
void run_space_checked_op(App& app, const LowSpaceRequest& request, bool check_space);

}  // namespace quorvel
