// A write or an unpack that waits for the user because its drive may be short of space: what
// the "Not enough free space" question shows and what answering Continue runs again. The open
// job makes the unpack shape; the save job makes the save shape and says itself how it runs
// again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

struct LowSpaceRequest {
    std::variant<UnpackSpaceRequest, SaveSpaceRequest> value;

    std::uint64_t document_id() const {
        return std::visit([](const auto& r) { return r.document_id; }, value);
    }
    const UnpackSpaceRequest* unpack() const { return std::get_if<UnpackSpaceRequest>(&value); }
    const SaveSpaceRequest* save() const { return std::get_if<SaveSpaceRequest>(&value); }
};

// The question's text: "Unpacking {file} needs about {need} (estimated), and {dir} has {free}
// free. …" or "Writing {file} needs about {need}, and its drive has {free} free. …", translated.
std::string free_space_question(const LowSpaceRequest& request);

// The answers of the question. Another folder is offered for unpack requests only.
enum class FreeSpaceAnswer : std::uint8_t { Continue, AnotherFolder, Cancel };

}  // namespace quorvel
