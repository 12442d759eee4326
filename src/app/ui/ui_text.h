// The one call every interface text of the window layer goes through: the text in the
// interface language (the English text itself when no translation exists).
#pragma once

#include <string_view>

#include "i18n.h"

namespace quorvel {

inline std::string_view ui_text(std::string_view english) { return translate(english); }
inline const char* ui_text(const char* english) { return translate(english); }

}  // namespace quorvel
