// Death tests of the headers' thread rules: the role handed to a thread that has ended, so that the test's
// own thread calls as "another thread" would.
#pragma once

#include <thread>

#include "engine/platform/contract.h"

namespace zorva::test {

inline void GiveRoleToAnotherThread(ThreadRole role) {
    std::thread([role] { TakeThreadRole(role); }).join();
}

}  // namespace zorva::test
