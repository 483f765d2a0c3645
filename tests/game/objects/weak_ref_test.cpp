#include "game/objects/weak_ref.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The references of a list, oldest first, checked link by link in both directions.
std::vector<CWeakRef*> Walk(const CWeakRefList& list) {
    std::vector<CWeakRef*> refs;
    CWeakRef* previous = nullptr;
    for (CWeakRef* ref = list.oldest; ref; ref = ref->next) {
        EXPECT_EQ(ref->prev, previous);
        refs.push_back(ref);
        previous = ref;
    }
    EXPECT_EQ(list.newest, previous);
    return refs;
}

using Refs = std::vector<CWeakRef*>;

// An object of a bank, as a resource is once banks anchor references.
struct BankObject {
    CWeakRefAnchor* bank;
};

TEST(WeakRef, UnlinkingAnyOfThreeKeepsTheBankListWhole) {
    struct Case {
        int unlinked;
        Refs (*left)(CWeakRef (&)[3]);
    };
    const Case cases[] = {
        {0,
         [](CWeakRef(&r)[3]) {
             return Refs{&r[1], &r[2]};
         }},  // the oldest
        {1,
         [](CWeakRef(&r)[3]) {
             return Refs{&r[0], &r[2]};
         }},
        {2,
         [](CWeakRef(&r)[3]) {
             return Refs{&r[0], &r[1]};
         }},  // the newest
    };
    for (const Case& c : cases) {
        CWeakRefAnchor bank, other;
        int target = 0;
        CWeakRef refs[3];
        for (CWeakRef& ref : refs)
            ref.Set(&bank, &target);
        EXPECT_EQ(Walk(bank.plain), (Refs{&refs[0], &refs[1], &refs[2]}));

        refs[c.unlinked].Set(&other, &target);
        EXPECT_EQ(Walk(bank.plain), c.left(refs)) << c.unlinked;
        EXPECT_EQ(Walk(other.plain), (Refs{&refs[c.unlinked]}));
        for (CWeakRef& ref : refs)
            ref.Reset();
        EXPECT_EQ(bank.plain.oldest, nullptr);
        EXPECT_EQ(bank.plain.newest, nullptr);
    }
}

TEST(WeakRef, SameAnchorChangesOnlyTheValue) {
    CWeakRefAnchor bank;
    int a = 0, b = 0;
    CWeakRef first, second;
    first.Set(&bank, &a);
    second.Set(&bank, &a);
    first.Set(&bank, &b);
    EXPECT_EQ(first.value, &b);
    EXPECT_EQ(Walk(bank.plain), (Refs{&first, &second}));  // not moved to the newest end
}

TEST(WeakRef, BankUnloadEmptiesEveryAnchoredReferenceButNotPlainPointers) {
    CWeakRefAnchor bank;
    BankObject object{&bank};
    CWeakRef plain, locked, pointer;
    plain.Assign(&object);
    locked.SetLocked(&bank, &object);
    pointer.Set(nullptr, &object);  // anchored nowhere: nothing clears it
    EXPECT_EQ(plain.anchor, &bank);
    EXPECT_EQ(Walk(bank.locked), (Refs{&locked}));

    ResetAnchoredRefs(bank);
    for (const CWeakRef* ref : {&plain, &locked}) {
        EXPECT_EQ(ref->value, nullptr);
        EXPECT_EQ(ref->anchor, nullptr);
        EXPECT_EQ(ref->next, nullptr);
        EXPECT_EQ(ref->prev, nullptr);
    }
    EXPECT_EQ(pointer.value, &object);
    EXPECT_TRUE(Walk(bank.plain).empty());
    EXPECT_TRUE(Walk(bank.locked).empty());

    plain.Assign(static_cast<BankObject*>(nullptr));
    EXPECT_EQ(plain.value, nullptr);
}

// A reference set to an object of a bank past its unload step would never be reset: the objects go in the
// frames that follow. It is stored empty, on either list, until the bank is free again; the unload still
// empties the references taken before it.
TEST(WeakRef, AClosedBankGivesTheEmptyReferenceUntilItIsOpenedAgain) {
    CWeakRefAnchor bank, other;
    BankObject object{&bank};
    CWeakRef before, plain, locked, elsewhere;
    before.Assign(&object);
    elsewhere.Set(&other, &object);
    CloseAnchor(bank);
    EXPECT_EQ(before.value, nullptr);
    EXPECT_EQ(before.anchor, nullptr);

    // Re-anchoring a held reference at the closed bank also unlinks it from its old anchor.
    plain.Assign(&object);
    locked.SetLocked(&bank, &object);
    elsewhere.Set(&bank, &object);
    for (const CWeakRef* ref : {&plain, &locked, &elsewhere}) {
        EXPECT_EQ(ref->value, nullptr);
        EXPECT_EQ(ref->anchor, nullptr);
    }
    EXPECT_TRUE(Walk(bank.plain).empty());
    EXPECT_TRUE(Walk(bank.locked).empty());
    EXPECT_TRUE(Walk(other.plain).empty());

    OpenAnchor(bank);
    plain.Assign(&object);
    locked.SetLocked(&bank, &object);
    EXPECT_EQ(plain.value, &object);
    EXPECT_EQ(locked.value, &object);
    EXPECT_EQ(Walk(bank.plain), (Refs{&plain}));
    EXPECT_EQ(Walk(bank.locked), (Refs{&locked}));
    ResetAnchoredRefs(bank);
}

TEST(WeakRef, LockedSetWithTheHeldValueChangesNothing) {
    CWeakRefAnchor bank, other;
    int target = 0;
    CWeakRef ref;
    ref.SetLocked(&bank, &target);
    ref.SetLocked(&other, &target);
    EXPECT_EQ(ref.anchor, &bank);
    EXPECT_TRUE(Walk(other.locked).empty());
    EXPECT_TRUE(Walk(bank.plain).empty());  // the locked list only

    int next = 0;
    ref.SetLocked(&other, &next);
    EXPECT_TRUE(Walk(bank.locked).empty());
    EXPECT_EQ(Walk(other.locked), (Refs{&ref}));
    ref.ResetLocked();
    EXPECT_EQ(ref.anchor, nullptr);
    EXPECT_TRUE(Walk(other.locked).empty());
}

// Another thread moves its references between banks' locked lists while the main thread unloads one.
TEST(WeakRef, LockedListsStayWholeWhileAnotherThreadUnloads) {
    CWeakRefAnchor bankA, bankB;
    int a = 0, b = 0;
    std::vector<CWeakRef> refs(32);
    std::thread worker([&] {
        for (int round = 0; round < 2000; ++round)
            for (size_t i = 0; i < refs.size(); ++i) {
                bool toA = (round + i) % 2 == 0;
                refs[i].SetLocked(toA ? &bankA : &bankB, toA ? &a : &b);
            }
    });
    for (int round = 0; round < 200; ++round)
        ResetAnchoredRefs(bankA);
    worker.join();
    compat::ScopedLock hold(ResourceLock());
    size_t linked = Walk(bankA.locked).size() + Walk(bankB.locked).size();
    size_t anchored = 0;
    for (const CWeakRef& ref : refs)
        anchored += ref.anchor != nullptr;
    EXPECT_EQ(linked, anchored);
}

}  // namespace
