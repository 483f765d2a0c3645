/*
 * Turns the build's two path macros into strings, each made on first use.
 */
#include "support/test_paths.h"

namespace zorva::test {

const std::string& SourceDir() {
    static const std::string dir = ZORVA_SOURCE_DIR;
    return dir;
}

const std::string& BinaryDir() {
    static const std::string dir = ZORVA_BINARY_DIR;
    return dir;
}

}  // namespace zorva::test
