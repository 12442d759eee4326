// Builds tar archives byte by byte for tests that need names or entries the system's tar tool
// will not write (names leaving the archive's folder, names with ":" and "?", a huge member
// count, damaged headers).
#pragma once

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <initializer_list>

namespace quorvel::test {

class TarBuilder {
public:
    // One ustar entry; `type` '0' a file, '5' a folder, '2' a symbolic link.
    TarBuilder& entry(std::string_view name, std::string_view data, char type = '0', std::uint64_t mtime = 0,
                      std::string_view link = {}) {
        char h[512] = {};
        copy_field(h, 0, 100, name);
        octal(h, 100, 8, type == '5' ? 0755 : 0644);
        octal(h, 108, 8, 0);
        octal(h, 116, 8, 0);
        octal(h, 124, 12, type == '0' ? data.size() : 0);
        octal(h, 136, 12, mtime);
        h[156] = type;
        copy_field(h, 157, 100, link);
        std::memcpy(h + 257, "ustar", 6);
        std::memcpy(h + 263, "00", 2);
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        std::snprintf(h + 148, 8, "%06o", sum);
        h[155] = ' ';
        bytes_.append(h, 512);
        if (type == '0') {
            bytes_.append(data);
            bytes_.append((512 - data.size() % 512) % 512, '\0');
        }
        return *this;
    }

    // One old-style GNU sparse entry (type 'S'): `data` holds the bytes of the regions, which
    // lie at the given offsets of a file of `real_size` bytes (at most four regions).
    struct Region {
        std::uint64_t offset;
        std::uint64_t length;
    };
    TarBuilder& gnu_sparse(std::string_view name, std::initializer_list<Region> regions, std::uint64_t real_size,
                           std::string_view data) {
        char h[512] = {};
        copy_field(h, 0, 100, name);
        octal(h, 100, 8, 0644);
        octal(h, 108, 8, 0);
        octal(h, 116, 8, 0);
        octal(h, 124, 12, data.size());
        octal(h, 136, 12, 0);
        h[156] = 'S';
        std::memcpy(h + 257, "ustar  ", 8);  // the GNU magic, with its NUL
        std::size_t at = 386;
        for (const Region& r : regions) {
            octal(h, at, 12, r.offset);
            octal(h, at + 12, 12, r.length);
            at += 24;
        }
        octal(h, 483, 12, real_size);
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        std::snprintf(h + 148, 8, "%06o", sum);
        h[155] = ' ';
        bytes_.append(h, 512);
        bytes_.append(data);
        bytes_.append((512 - data.size() % 512) % 512, '\0');
        return *this;
    }

    // The archive with its two zero end blocks.
    std::string finish() const { return bytes_ + std::string(1024, '\0'); }
    // The archive so far, without end blocks.
    const std::string& bytes() const { return bytes_; }

private:
    static void copy_field(char* h, std::size_t at, std::size_t len, std::string_view text) {
        if (!text.empty()) std::memcpy(h + at, text.data(), std::min(len, text.size()));
    }
    static void octal(char* h, std::size_t at, std::size_t len, std::uint64_t value) {
        std::snprintf(h + at, len, "%0*llo", static_cast<int>(len - 1), static_cast<unsigned long long>(value));
    }

    std::string bytes_;
};

}  // namespace quorvel::test
