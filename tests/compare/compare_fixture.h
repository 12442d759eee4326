// Shared helpers of the comparison-engine tests: an in-memory diff input that can fail at an
// offset, a collecting change action, the read-window configurations every diff result must
// agree across, and a random generator of small related text pairs.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compare/line_diff.h"

namespace quorvel::test {

class StringInput final : public DiffInput {
public:
    explicit StringInput(std::string bytes, std::optional<std::uint64_t> fail_at = std::nullopt)
        : bytes_(std::move(bytes)), fail_at_(fail_at) {}
    std::uint64_t len() const override { return bytes_.size(); }
    bool read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        if (offset + buffer.size() > bytes_.size()) return false;
        if (fail_at_ && *fail_at_ >= offset && *fail_at_ < offset + buffer.size()) return false;
        if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
        return true;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::optional<std::uint64_t> fail_at_;
};

// Read windows that push the byte skip's seams into small inputs. Key windows stay at the
// program's sizes, so every configuration must report the same changes.
inline std::vector<std::pair<std::string, DiffSizes>> window_configs() {
    std::vector<std::pair<std::string, DiffSizes>> out;
    out.emplace_back("default windows", DiffSizes{});
    for (std::size_t w : {1, 2, 3, 7, 64}) {
        DiffSizes s;
        s.window = w;
        out.emplace_back("window " + std::to_string(w), s);
    }
    return out;
}

inline std::vector<Change> collect_changes(const std::string& a, const std::string& b, const CompareOptions& options,
                                           DiffOutcome* outcome = nullptr, const DiffSizes& sizes = {}) {
    StringInput ia(a), ib(b);
    std::vector<Change> out;
    const DiffOutcome o = compare_streams(ia, ib, options, CancelFlag{}, nullptr, [&](const Change& c) {
        out.push_back(c);
        return true;
    }, sizes);
    if (outcome) *outcome = o;
    return out;
}

// Small texts from a few distinct lines, so that pairs share many lines; B is A with random
// edits, or (now and then) unrelated. Some texts lack a final LF, some use CR LF.
class PairMaker {
public:
    explicit PairMaker(std::uint32_t seed) : rng_(seed) {}

    std::string text(std::size_t max_lines) {
        static const char* const kLines[] = {"a", "b", "c", "", "a b", "lorem ipsum", "x\r", "  indented"};
        std::string out;
        const std::size_t n = pick(max_lines + 1);
        for (std::size_t k = 0; k < n; ++k) {
            out += kLines[pick(std::size(kLines))];
            out += '\n';
        }
        if (!out.empty() && pick(4) == 0) out.pop_back();
        return out;
    }

    std::string edit(const std::string& a) {
        if (pick(8) == 0) return text(20);
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < a.size()) {
            std::size_t lf = a.find('\n', start);
            std::size_t end = lf == std::string::npos ? a.size() : lf + 1;
            lines.push_back(a.substr(start, end - start));
            start = end;
        }
        const std::size_t edits = pick(5);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::size_t at = pick(lines.size() + 1);
            switch (pick(3)) {
                case 0:
                    if (at < lines.size()) lines.erase(lines.begin() + static_cast<long>(at));
                    break;
                case 1: lines.insert(lines.begin() + static_cast<long>(at), text(3) + "\n"); break;
                default:
                    if (at < lines.size()) lines[at] = "changed " + std::to_string(pick(100)) + "\n";
                    break;
            }
        }
        std::string out;
        for (auto& l : lines) out += l;
        if (!out.empty() && pick(4) == 0 && out.back() == '\n') out.pop_back();
        return out;
    }

    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
    std::mt19937 rng_;
};

}  // namespace quorvel::test
