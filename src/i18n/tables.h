// The compiled-in translation tables, generated at build time from data/i18n/.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "i18n.h"

namespace quorvel::i18n_tables {

// The English keys, in the order of data/i18n/en.txt.
std::span<const std::string_view> english_keys();
// Rows of the language with this UiLanguage value (1 to 7); empty otherwise.
std::span<const TranslationRow> language_rows(std::size_t language);

}  // namespace quorvel::i18n_tables
