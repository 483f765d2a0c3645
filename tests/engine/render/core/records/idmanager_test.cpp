/*
 * Checks two ways of naming things: hash codes, which ignore case, and counted identifiers, which
 * keep each spelling apart. Acquire and Release move a record's reference count, and a record
 * without references stays until CollectReleased, so the tests compare record counts around that
 * call. The fixture starts the library before each test and ends it afterwards, and the tests
 * reach the shared manager through ids.
 */
#include "engine/render/core/records/idmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/render/core/library/genericlib.h"

namespace {

class IdManagerTest : public testing::Test {
  protected:
    IdManagerTest() : ids(Started()) {}
    ~IdManagerTest() override { oxGfxGenericLib::Term(); }
    // Runs in the initialiser list because the reference has to bind to a manager that PreInit has
    // already set up. ASSERT_EQ cannot be used here, as it needs a function that returns void.
    static oxGfxIdManager& Started() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        return *g_GfxIdManager;
    }
    oxGfxIdManager& ids;
};

TEST_F(IdManagerTest, HashCodesOfNames) {
    struct Case {
        const char* text;
        uint32_t low;
        uint32_t high;
    };
    const Case cases[] = {
        {"", 0xFAC432B1, 0x0CD5E44A},
        {nullptr, 0xFAC432B1, 0x0CD5E44A},
        {"abc", 0x4FDB8912, 0x41082C89},
        {"ABC", 0x4FDB8912, 0x41082C89},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        const oxGfxHashcode code = oxGfxHashcode::FromString(c.text);
        EXPECT_EQ(code.Low(), c.low);
        EXPECT_EQ(code.High(), c.high);
    }
    EXPECT_TRUE(oxGfxHashcode::FromString("").IsNull());
    // Codes order as unsigned numbers, high word first.
    EXPECT_LT(oxGfxHashcode(0x00000001FFFFFFFFull), oxGfxHashcode(0x0000000200000000ull));
}

TEST_F(IdManagerTest, SpellingsShareACodeButNotAnIdentifierAndTheLastSpellingNamesTheCode) {
    oxGfxId lower = oxGfxId::Get("abc");
    oxGfxId upper = oxGfxId::Get("ABC");
    // The identifier depends on the exact text, while the hash code folds case, so the two
    // spellings give two records but one code.
    EXPECT_NE(lower.Value(), upper.Value());
    const oxGfxHashcode first = oxGfxHashcode::FromString("abc");
    const oxGfxHashcode second = oxGfxHashcode::FromString("ABC");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(oxGfxHashcode::GetName(first), "ABC");              // the later spelling names the code
    EXPECT_STREQ(oxGfxHashcode::GetName(oxGfxHashcode(12345)), "");  // never made from a text
    EXPECT_EQ(oxGfxHashcode::FromId(upper), oxGfxHashcode::FromString("abc"));
}

TEST_F(IdManagerTest, EqualTextsShareOneRecordUntilTheCollectionAfterTheLastRelease) {
    // Later counts are taken relative to this one, so records that already exist do not disturb
    // the test.
    const uint32_t before = ids.RecordCount();
    uintptr_t first = ids.Acquire("lantern");
    uintptr_t second = ids.Acquire("lantern");
    EXPECT_EQ(first, second);
    // The identifier of a named record is its address, so the lowest bit is clear; odd values are
    // left for anonymous identifiers.
    EXPECT_EQ(first & 1, 0u);
    EXPECT_EQ(oxGfxIdManager::RefCount(first), 2);
    EXPECT_STREQ(oxGfxIdManager::GetName(first), "lantern");
    ids.Release(first);
    ids.CollectReleased();
    EXPECT_EQ(ids.RecordCount(), before + 1);  // one reference left
    ids.Release(second);
    ids.CollectReleased();
    EXPECT_EQ(ids.RecordCount(), before);
    uintptr_t third = ids.Acquire("lantern");
    EXPECT_EQ(oxGfxIdManager::RefCount(third), 1);
    EXPECT_EQ(ids.RecordCount(), before + 1);
    ids.Release(third);
}

TEST_F(IdManagerTest, ARecordFetchedAgainBeforeTheCollectionSurvivesIt) {
    uintptr_t id = ids.Acquire("torch");
    ids.Release(id);  // queued for collection
    // The count goes from 0 back to 1 while the record is still queued. The collection therefore
    // has to look at the count again, or it would free a record in use.
    uintptr_t again = ids.Acquire("torch");
    EXPECT_EQ(again, id);
    ids.CollectReleased();
    EXPECT_STREQ(oxGfxIdManager::GetName(again), "torch");
    EXPECT_EQ(oxGfxIdManager::RefCount(again), 1);
    ids.Release(again);
}

TEST_F(IdManagerTest, AnonymousIdentifiersAreOddAndNamedEmpty) {
    oxGfxIdManager fresh;
    // Anonymous values start at 3 and go up by 2 for each call. A manager of its own gives the
    // test a counter that nobody has advanced.
    EXPECT_EQ(fresh.Acquire(nullptr), 3u);
    EXPECT_EQ(fresh.Acquire(nullptr), 5u);
    // An odd value is no address, so GetName must answer without reading memory through it.
    EXPECT_STREQ(oxGfxIdManager::GetName(5), "");
    EXPECT_STREQ(oxGfxIdManager::GetName(0), "");
    EXPECT_TRUE(fresh.HashOf(5).IsNull());
    EXPECT_EQ(g_GfxIdManager, &ids);  // a second manager does not take the singleton's place
}

TEST_F(IdManagerTest, NamesOfSixtyFourCharactersOrMoreLiveOutsideTheRecord) {
    for (size_t length : {63u, 64u, 300u}) {
        const std::string text(length, 'n');
        uintptr_t id = ids.Acquire(text.c_str());
        const auto* record = reinterpret_cast<const oxGfxIdManager::RefCountedID*>(id);
        // A text of 63 characters and its terminator fill 64 bytes and stay in the record; from 64
        // characters on, text points elsewhere.
        EXPECT_EQ(record->text == record->inlineText, length < 64) << length;
        EXPECT_EQ(oxGfxIdManager::GetName(id), text);
        ids.Release(id);
    }
    ids.CollectReleased();  // the heap copies are freed with their records
}

TEST_F(IdManagerTest, CopiesHoldTheirOwnReference) {
    uintptr_t value;
    {
        oxGfxId id = oxGfxId::Get("rope");
        value = id.Value();
        oxGfxId copy = id;
        EXPECT_EQ(oxGfxIdManager::RefCount(value), 2);
        copy = copy;  // self-assignment keeps the record
        EXPECT_EQ(oxGfxIdManager::RefCount(value), 2);
        oxGfxId moved = std::move(copy);
        // The move hands over the reference, leaving id and moved as the two holders.
        EXPECT_EQ(oxGfxIdManager::RefCount(value), 2);
        EXPECT_STREQ(moved.Name(), "rope");
    }
    // Taken after the scope has released the references but before the collection, so the record
    // for "rope" is still counted.
    const uint32_t records = ids.RecordCount();
    ids.CollectReleased();
    EXPECT_EQ(ids.RecordCount(), records - 1);
}

TEST_F(IdManagerTest, ThreadsInternAndReleaseTheSameNames) {
    constexpr int kThreads = 4, kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                // Each thread goes through the same 16 names, so records are shared, released and
                // fetched again while the main thread collects.
                const std::string name = "name " + std::to_string(i % 16);
                EXPECT_EQ(oxGfxHashcode::FromString(name.c_str()), oxGfxHashcode::FromString(name.c_str()));
                oxGfxId id = oxGfxId::Get(name.c_str());
                // The name may be read here because id holds a reference, which keeps a collection
                // from freeing the record.
                EXPECT_EQ(id.Name(), name);
            }
        });
    }
    for (int i = 0; i < 20; ++i)
        ids.CollectReleased();  // the frame synchronisation, meanwhile
    for (std::thread& thread : threads)
        thread.join();
    ids.CollectReleased();
    // The code still finds its name after the identifiers are gone, so that name does not depend
    // on their records.
    EXPECT_STREQ(oxGfxHashcode::GetName(oxGfxHashcode::FromString("name 3")), "name 3");
}

}  // namespace
