/*
 * Cuts the first non-empty locale variable down to a lower-case language code.
 */
#include "compat/sys/locale.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace compat {

std::string UserLanguageCode() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(name);
        // An empty variable counts as unset, so LC_ALL="" with LANG=de_DE.UTF-8 gives "de".
        if (value && *value) break;
    }
    if (!value || !*value) return "";
    std::string_view locale(value);
    std::string code;
    for (char c : locale.substr(0, locale.find_first_of("_.@"))) {
        // The cast matters: isalpha on a negative char is undefined.
        if (!std::isalpha(static_cast<unsigned char>(c))) return "";
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // "C" and "POSIX" name no language.
    return code.size() >= 2 && code != "posix" ? code : "";
}

}  // namespace compat
