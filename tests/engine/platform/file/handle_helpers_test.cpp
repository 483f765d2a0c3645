// The byte-order and file-handle helpers.
#include <gtest/gtest.h>

#include <new>

#include "engine/platform/byte_order.h"
#include "engine/platform/file/filehandle.h"
#include "engine/platform/memory/memmaster.h"

namespace {

TEST(ByteOrder, ByteSwap64ReversesTheEightBytes) {
    // Bytes 1 to 8, most significant first: high word 0x01020304, low word 0x05060708.
    EXPECT_EQ(ByteSwap64(0x05060708u, 0x01020304u), 0x0807060504030201ull);
    EXPECT_EQ(ByteSwap64(0x44434241u, 0x48474645u), 0x4142434445464748ull);
    // Twice gives the argument back; equal bytes stay.
    const uint64_t once = ByteSwap64(0x9ABCDEF0u, 0x12345678u);
    EXPECT_EQ(ByteSwap64(uint32_t(once), uint32_t(once >> 32)), 0x123456789ABCDEF0ull);
    EXPECT_EQ(ByteSwap64(0x7E7E7E7Eu, 0x7E7E7E7Eu), 0x7E7E7E7E7E7E7E7Eull);
    static_assert(ByteSwap64(0, 0xFF000000u) == 0xFFu);
}

// A handle a memory master allocated goes back to that master.
TEST(FileHandles, DeleteFileHandleGivesAMasterOwnedHandleBackToItsMaster) {
    alignas(256) static uint8_t range[8192];
    oxMemMasterDef master;
    master.strategy = oxMemMasterDef::kFirstFit;
    ASSERT_TRUE(master.Init(range, sizeof(range)));
    void* block = master.Alloc(sizeof(oxFileHandle), 16, nullptr, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(master.InUseCount(), 1u);
    auto* handle = ::new (block) oxFileHandle();
    EXPECT_EQ(DeleteFileHandle(handle), handle);
    EXPECT_EQ(master.InUseCount(), 0u);
    master.Destroy();
}

TEST(FileHandles, DeleteFileHandleOfNullDoesNothing) {
    EXPECT_EQ(DeleteFileHandle(nullptr), nullptr);
}

}  // namespace
