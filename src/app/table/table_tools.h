// The table tool windows that live beside the tabs (one of each for the program), held by the
// table hooks.
#pragma once

#include "app/table/derive_window.h"
#include "app/table/filter_rows_window.h"

namespace quorvel {

struct TableTools {
    FilterRowsWindow filter_rows;
    DeriveWindow derive;
};

}  // namespace quorvel
