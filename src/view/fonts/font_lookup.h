// Finding font files through fontconfig: a family by name, and a font that has a given code
// point, for fallback when the fonts in use lack it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct FontFile {
    std::string path;
    int index = 0;  // face index inside a collection (.ttc)
    std::string family;
    bool operator==(const FontFile&) const = default;
};

class FontLookup {
public:
    FontLookup();
    ~FontLookup();
    FontLookup(const FontLookup&) = delete;
    FontLookup& operator=(const FontLookup&) = delete;

    // The best match for a family or generic name ("monospace", "Hack", "sans-serif").
    std::optional<FontFile> match_family(const std::string& family) const;
    // A font that covers `code_point`, preferring `family`'s style; none when no font has it.
    std::optional<FontFile> font_for_code_point(std::uint32_t code_point,
                                                const std::string& family = "monospace") const;

private:
    void* config_ = nullptr;
};

}  // namespace quorvel
