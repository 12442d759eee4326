// The symbol scan behind go to symbol: the functions, classes, types and macros of a code file,
// found line by line by one table of patterns per language over the line with its strings and
// comments blanked out. No window and no App here: the scan takes decoded text or a snapshot.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/tree.h"
#include "view/highlight/language.h"

namespace quorvel {

enum class SymbolKind : std::uint8_t { Function = 0, Class = 1, Type = 2, Macro = 3 };

// The one-character mark a list row shows before a symbol of the kind.
std::string_view symbol_kind_mark(SymbolKind kind);

struct Symbol {
    std::string text;         // the rule's prefix and the captured name, trimmed
    std::uint64_t line = 0;   // 0-based
    SymbolKind kind = SymbolKind::Function;
    std::uint8_t depth = 0;   // nesting level for the row's indentation, 0 to 8
    friend bool operator==(const Symbol&, const Symbol&) = default;
};

// Only the start of a document is scanned.
inline constexpr std::uint64_t kSymbolScanLimit = 32ULL << 20;

// Whether the language has symbol rules at all.
bool has_symbol_rules(Language language);

// The symbols of one decoded text, in line order.
std::vector<Symbol> scan_symbols(std::string_view text, Language language, std::uint32_t indent_width);

struct SymbolScanResult {
    std::vector<Symbol> symbols;
    bool truncated = false;  // the text is longer than the part that was scanned
};

// The body of the "symbols" job: reads the first 32 MiB of the snapshot (a failed read gives
// no symbols), decodes it with the tree's encoding and scans it.
SymbolScanResult symbols_job(const PieceTree& text, Language language, std::uint32_t indent_width);

}  // namespace quorvel
