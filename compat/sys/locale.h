// The user's interface language.
#pragma once

#include <string>

namespace compat {

// The ISO 639 code of the language the user reads messages in, in lower case ("fr" for
// "fr_FR.UTF-8"), from LC_ALL, LC_MESSAGES or LANG, the first one set; "" for the C/POSIX locale or
// when none is set.
std::string UserLanguageCode();

}  // namespace compat
