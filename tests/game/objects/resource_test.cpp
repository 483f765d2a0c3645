/*
 * Links weak references into a bank's two lists by hand and checks that ResetAnchoredRefs clears
 * every reference and the lists themselves; a second test checks the defaults of a new resource.
 */
#include <gtest/gtest.h>

#include "game/objects/resource.h"
#include "game/objects/weak_ref.h"

namespace {

// Links references by hand the way a bank's lists hold them, then checks the unload step empties both.
TEST(WeakRefAnchor, UnloadResetsEveryReferenceOnBothLists) {
    CWeakRefAnchor bank;
    int a = 1, b = 2, c = 3;
    CWeakRef r1{&a, &bank, nullptr, nullptr}, r2{&b, &bank, nullptr, &r1}, r3{&c, &bank, nullptr, nullptr};
    r1.next = &r2;
    bank.plain = {&r2, &r1};
    // With a single reference, both ends of the list are the same.
    bank.locked = {&r3, &r3};

    ResetAnchoredRefs(bank);

    // The links are cleared too, so r1 and r2 no longer reach each other.
    for (const CWeakRef* ref : {&r1, &r2, &r3}) {
        EXPECT_EQ(ref->value, nullptr);
        EXPECT_EQ(ref->anchor, nullptr);
        EXPECT_EQ(ref->next, nullptr);
        EXPECT_EQ(ref->prev, nullptr);
    }
    EXPECT_EQ(bank.plain.newest, nullptr);
    EXPECT_EQ(bank.plain.oldest, nullptr);
    EXPECT_EQ(bank.locked.newest, nullptr);
}

TEST(Resource, BaseHasNoIdAndAnEmptyName) {
    CResource resource;
    EXPECT_EQ(resource.id, 0u);
    EXPECT_STREQ(resource.name, "");
    EXPECT_EQ(resource.bank, nullptr);
    EXPECT_TRUE(resource.IsReady());
}

}  // namespace
