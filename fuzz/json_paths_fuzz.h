// Shared by the fuzz targets that hand JSON to the content tool: a description that names an absolute path
// or a parent folder is only parsed, never built, since a device such as /dev/zero would be read for ever.
#pragma once

#include <string>

#include "tools/content/json.h"

namespace zorva::fuzz {

// Whether every string of the value stays inside the folder it is resolved in.
inline bool PathsStayInside(const JsonValue& value) {
    if (value.Is(JsonValue::Kind::kString))
        return value.text.empty() || (value.text[0] != '/' && value.text.find("..") == std::string::npos);
    for (const JsonValue& item : value.items)
        if (!PathsStayInside(item)) return false;
    for (const JsonMember& member : value.members)
        if (!PathsStayInside(member.value)) return false;
    return true;
}

}  // namespace zorva::fuzz
