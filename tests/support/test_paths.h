// Where the tests find the project's files: the source folder (content, corpora) and the build folder
// (programs and built content). The paths are set by the build in one small source of this library
// only, so that the test sources compile the same in every clone and share compiler-cache results.
#pragma once

#include <string>

namespace zorva::test {

const std::string& SourceDir();
const std::string& BinaryDir();

}  // namespace zorva::test
