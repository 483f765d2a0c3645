/*
 * Checks the messages that carry object events to inventory objects, from their registered class
 * data and default values to the result of sending them. The dispatch tests send a message through
 * DispatchObjectMessage or the message's own Send to a RecordingObject, whose handler stores what
 * it is told and answers 7. A result of 7 therefore shows that the handler ran, while 0 is what
 * comes back when no object event was handled.
 */
#include "game/inventory/objects/object_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/inventory/objects/inventory_object.h"
#include "game/postfx/actors/modifier_actors.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;

// An inventory object that keeps the object events it is told of.
class RecordingObject final : public CInventoryObject {
  public:
    // The descriptor is set by hand so that the recorder counts as an inventory object; the plain
    // actor further down differs in exactly this.
    RecordingObject() { classDesc = &CInventoryObject::s_ClassDesc; }
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override {
        senders.push_back(sender);
        codes.push_back(message.code);
        data.push_back(message.datum);
        // Differs from the 0 of an unhandled message, so the tests can tell the two apart by the
        // result alone.
        return 7;
    }
    // The three lists grow together: one index names the same event in each.
    std::vector<CEntity*> senders;
    std::vector<int32_t> codes;
    std::vector<void*> data;
};

class ObjectMessagesTest : public zorva::test::ObjectModelTest {
  protected:
    FakeBanks banks;
    FakeActorWorld world;
};

TEST(ObjectMessageClasses, CodesTargetsAndScriptNames) {
    struct Case {
        const CMsgClassInfo& info;
        const char* code;
        const char* scriptName;  // null: scripts never see it
    };
    const Case cases[] = {
        {CMsgObjectEvent::s_ClassInfo, "MGAO", nullptr},
        {CSharedMsgActorObject::s_ClassInfo, "MSAO", "OnMsgActorObject"},
        {CSharedMsgActorObjectForbidHandling::s_ClassInfo, "MSOF", "OnMsgActorObjectForbidHandling"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.info.code, MakeClassCode(c.code));
        EXPECT_EQ(c.info.targetEntityClass, &CInventoryObject::s_ClassDesc);
        EXPECT_EQ(c.info.targetBehaviorClass, &CInventoryObject::s_BehaviorClassDesc);
        if (c.scriptName) {
            // An assertion that ends the test here keeps the next line from reading through a null
            // name.
            ASSERT_NE(c.info.scriptName, nullptr);
            EXPECT_STREQ(c.info.scriptName->name, c.scriptName);
        } else {
            EXPECT_EQ(c.info.scriptName, nullptr);
        }
    }
    // The first character is the most significant byte: "MGAO" lies in memory as "OAGM".
    char bytes[4];
    // The four bytes have no terminator, so the string below is built with an explicit length. The
    // expected order holds on a little-endian machine.
    std::memcpy(bytes, &CMsgObjectEvent::s_ClassInfo.code, 4);
    EXPECT_EQ(std::string(bytes, 4), "OAGM");
    EXPECT_EQ(CInventoryObject::s_BehaviorClassDesc.code, MakeClassCode("_OBJ"));
    EXPECT_EQ(CInventoryObject::s_BehaviorClassDesc.defaultStartState, -1);
}

TEST(ObjectMessageClasses, AScriptCreatedSharedMessageHasCodeTwentyAndDatumZero) {
    const CSharedMsgActorObject message;
    EXPECT_EQ(message.code, 20);
    EXPECT_EQ(message.datum, 0);
}

TEST(ObjectMessageClasses, LiveCountsFollowTheMessagesOfEachClass) {
    // The counts are taken first and only differences are compared, so messages alive elsewhere
    // don't disturb the test.
    const uint32_t shared = CSharedMsgActorObject::LiveCount();
    const uint32_t forbid = CSharedMsgActorObjectForbidHandling::LiveCount();
    {
        CSharedMsgActorObject a, b;
        CSharedMsgActorObjectForbidHandling c;
        // With a, b and c alive the counts rise by 2 and 1: a forbid message doesn't count as a
        // shared one.
        EXPECT_EQ(CSharedMsgActorObject::LiveCount(), shared + 2);
        EXPECT_EQ(CSharedMsgActorObjectForbidHandling::LiveCount(), forbid + 1);
    }
    EXPECT_EQ(CSharedMsgActorObject::LiveCount(), shared);
    EXPECT_EQ(CSharedMsgActorObjectForbidHandling::LiveCount(), forbid);
}

TEST_F(ObjectMessagesTest, AnObjectEventToNoReceiverGivesZero) {
    CMsgObjectEvent event(2);
    EXPECT_EQ(DispatchObjectMessage(event, nullptr, nullptr), 0);
}

TEST_F(ObjectMessagesTest, AnObjectEventReachesTheObjectWithItsCodeAndDatum) {
    RecordingObject object, sender;
    int datum = 0;
    CMsgObjectEvent event(15, &datum);
    EXPECT_EQ(DispatchObjectMessage(event, &sender, &object), 7);
    // Checked before indexing, and it also proves that the event arrived once, not twice.
    ASSERT_EQ(object.codes.size(), 1u);
    EXPECT_EQ(object.codes[0], 15);
    EXPECT_EQ(object.data[0], &datum);
    EXPECT_EQ(object.senders[0], &sender);
}

TEST_F(ObjectMessagesTest, ASharedMessageIsHandledAsTheObjectEventOfItsCodeWithoutDatum) {
    RecordingObject object;
    // The datum 99 is given on purpose: the handler must still see a null one.
    CSharedMsgActorObject message(2, 99);
    EXPECT_EQ(message.Send(nullptr, &object), 7);
    ASSERT_EQ(object.codes.size(), 1u);
    EXPECT_EQ(object.codes[0], 2);
    EXPECT_EQ(object.data[0], nullptr);
}

TEST_F(ObjectMessagesTest, AnActorThatIsNoInventoryObjectHandlesNone) {
    CPlainActorEntity actor;
    actor.classDesc = &CPlainActorEntity::s_ClassDesc;
    CMsgObjectEvent event(2);
    CSharedMsgActorObject shared(2);
    CSharedMsgActorObjectForbidHandling forbid;
    EXPECT_EQ(DispatchObjectMessage(event, nullptr, &actor), 0);
    EXPECT_EQ(shared.Send(nullptr, &actor), 0);
    EXPECT_EQ(forbid.Send(nullptr, &actor), 0);
}

TEST_F(ObjectMessagesTest, TheHandlingBanOnAnObjectWithoutActionsChangesNothing) {
    RecordingObject object;
    CSharedMsgActorObjectForbidHandling forbid;
    // The result is 0 and not 7 because the ban doesn't pass through HandleObjectEvent, as the
    // empty list confirms.
    EXPECT_EQ(forbid.Send(nullptr, &object), 0);
    EXPECT_TRUE(object.codes.empty());
}

}  // namespace
