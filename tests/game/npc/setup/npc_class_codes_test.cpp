#include "game/npc/setup/npc_class_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "game/npc/setup/path_block.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

class NpcClassCodes : public ObjectModelTest {
  protected:
    ~NpcClassCodes() override { FreeClassRegistries(); }
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// This library's own registrations: the path block, the classes registered by code only and two
// messages. Every other code of the tables is named as missing; a class without a factory makes nothing.
TEST_F(NpcClassCodes, TheCodesRegisteredHereAreFoundAndEveryOtherIsNamedMissing) {
    RegisterPathBlockClass();
    RegisterNpcSetupClasses();
    BuildClassRegistries();
    const CNpcClassCodeCheck check = CheckNpcClassCodes();
    EXPECT_EQ(check.behaviorClasses, 9);  // 'ETCB', 'ETSF', the four team and three module codes
    EXPECT_EQ(check.messageClasses, 2);   // 'TREV', 'TSEV'
    EXPECT_EQ(check.missing, 6 + 24 + 12 - check.entityClasses - 9 - 2);
    EXPECT_TRUE(Logged("behaviour class 'NPCB' not registered"));
    EXPECT_FALSE(Logged("behaviour class 'ETCB' not registered"));
    EXPECT_TRUE(Logged("NPC class codes: "));
    CBehaviorClassDesc** dodge = FindBehaviorClass(MakeClassCode("NPDO"));
    ASSERT_NE(dodge, nullptr);
    EXPECT_EQ((*dodge)->factory, nullptr) << "registered by code only: nothing is made of it";
    CBehaviorClassDesc** wave = FindBehaviorClass(MakeClassCode("ETCB"));
    ASSERT_NE(wave, nullptr);
    ASSERT_NE((*wave)->factory, nullptr);
    EXPECT_TRUE((*wave)->IsKindOf(MakeClassCode("_ENT")));
}

// Registered in the other order, the same codes are found: the sorted arrays take the order away.
TEST_F(NpcClassCodes, TheRegistrationOrderChangesNothingFound) {
    RegisterNpcSetupClasses();
    RegisterPathBlockClass();
    BuildClassRegistries();
    const CNpcClassCodeCheck check = CheckNpcClassCodes();
    EXPECT_EQ(check.behaviorClasses, 9);
    EXPECT_EQ(check.messageClasses, 2);
    EXPECT_EQ(check.abstractWithFactory, 0);
}

}  // namespace
}  // namespace zorva::test
