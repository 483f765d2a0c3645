// Tests that compare against an outside program or package (sox, mpg123, Pillow, Xvfb, Mesa's EGL).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zorva::test {

// The environment variable that lets a test skip when an outside program or package it needs is
// missing. Unset (or "0"), such a test fails and names the package to install: a machine without it
// would otherwise pass the test without ever making the comparison.
inline constexpr const char* kAllowMissingToolsVariable = "ZORVA_ALLOW_MISSING_TOOLS";

inline bool MissingToolsAllowed() {
    const char* value = std::getenv(kAllowMissingToolsVariable);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// True when NAME is a program on the path.
inline bool HaveProgram(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace zorva::test

// In a test body: when AVAILABLE is false, fails the test naming WHAT and the Debian PACKAGE that
// provides it, or skips it when ZORVA_ALLOW_MISSING_TOOLS is set.
#define ZORVA_REQUIRE_OUTSIDE(available, what, package)                                                     \
    do {                                                                                                    \
        if (!(available)) {                                                                                 \
            if (::zorva::test::MissingToolsAllowed())                                                       \
                GTEST_SKIP() << (what) << " is missing (Debian package " << (package) << "); skipped as "   \
                             << ::zorva::test::kAllowMissingToolsVariable << " allows";                     \
            else                                                                                            \
                FAIL() << (what) << " is missing: install the Debian package " << (package)                 \
                       << " (it is in scripts/packages.txt), or set "                                       \
                       << ::zorva::test::kAllowMissingToolsVariable << "=1 to skip the tests that need it"; \
        }                                                                                                   \
    } while (0)
