// The program's string table: localized texts by numeric id, in UTF-8.
#pragma once

#include <cstdint>

namespace compat {

// The text of a string-table entry, or null when the table has no such id.
const char* LoadStringText(uint32_t id);

}  // namespace compat
