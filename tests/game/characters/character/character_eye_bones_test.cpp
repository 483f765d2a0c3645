// A character's own light records on its model's instances: hung by InitEyeBones on every "INST" and "ROPI"
// instance (which become animated, not static), taken off by RemovePoseBlocks, hung again by the next life.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/characters/character/character.h"
#include "game/lighting/character_lights/character_lights.h"
#include "game/objects/registry/object_banks.h"

namespace {

// Zeroed heap blocks for the bank's arena, freed at the end.
class EyeBoneBanks : public CObjectBanks {
  public:
    EyeBoneBanks() { SetObjectBanks(this); }
    ~EyeBoneBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

constexpr uint32_t kAnimated = 1u << 3;
constexpr uint32_t kStatic = 1u << 4;

int ClipPlaneRecords(const oxGfxInstance& instance) {
    int n = 0;
    for (const oxGfxAttachmentLink* link = instance.Attachments(); link; link = link->next)
        n += link->attachment && link->attachment->IsA(oxGfxClipPlaneAttachment::kKind) ? 1 : 0;
    return n;
}

TEST(CharacterEyeBones, EveryInstOrRopeInstanceIsAnimatedAndHoldsOneRecordUntilTerm) {
    EyeBoneBanks banks;
    // The instances outlive the attachment set, which gives back its hold on them as it goes.
    oxGfxInstance inst, rope(kGfxRopeInstanceType), many(kGfxMultipleInstanceType);
    for (oxGfxInstance* i : {&inst, &rope, &many}) {
        i->AddRef();
        i->flags = kStatic | 1u;
    }
    oxGfxAttachmentSet attachments;
    oxGfxInstance* subs[] = {&inst, &many, &rope};
    oxGfxDisplayInstance display;
    display.subInstanceCount = 3;
    display.subInstances = subs;
    CCharacter character;
    character.display = &display;

    character.InitEyeBones();
    ASSERT_EQ(character.eyeRecordCount, 3u);
    for (int i : {0, 2}) {
        oxGfxInstance& lit = *subs[i];
        EXPECT_EQ(lit.flags, kAnimated | 1u) << i << ": animated set, static cleared, the rest kept";
        EXPECT_EQ(ClipPlaneRecords(lit), 1) << i;
        ASSERT_NE(character.eyeRecords[i], nullptr);
        EXPECT_EQ(lit.FindAttachment(oxGfxClipPlaneAttachment::kKind), character.eyeRecords[i]);
        for (const oxGfxClipPlaneAttachment::Entry& e : character.eyeRecords[i]->written)
            EXPECT_EQ(e.enabled, 0) << "both slots off until the manager writes them";
    }
    EXPECT_EQ(many.flags, kStatic | 1u) << "another kind of instance is left alone";
    EXPECT_EQ(ClipPlaneRecords(many), 0);
    EXPECT_EQ(character.eyeRecords[1], nullptr);

    CCharacterLightRecord* first = character.eyeRecords[0];
    character.RemovePoseBlocks();
    EXPECT_EQ(ClipPlaneRecords(inst), 0);
    EXPECT_EQ(ClipPlaneRecords(rope), 0);
    // The next life hangs the same records, once each, their slots off again.
    first->written[0].enabled = 1;
    character.InitEyeBones();
    EXPECT_EQ(character.eyeRecords[0], first);
    EXPECT_EQ(ClipPlaneRecords(inst), 1);
    EXPECT_EQ(ClipPlaneRecords(rope), 1);
    EXPECT_EQ(first->written[0].enabled, 0);

    character.RemovePoseBlocks();
    attachments.Process();
    character.display = nullptr;
}

// A hole in the instance list is passed over; another owner's clip planes stay where Term finds them; a
// character whose display is gone takes nothing off.
TEST(CharacterEyeBones, HolesForeignClipPlanesAndAGoneDisplayAreLeftAlone) {
    EyeBoneBanks banks;
    oxGfxInstance inst;
    inst.AddRef();
    oxGfxClipPlaneAttachment foreign;
    oxGfxAttachmentSet attachments;
    oxGfxInstance* subs[] = {nullptr, &inst};
    oxGfxDisplayInstance display;
    display.subInstanceCount = 2;
    display.subInstances = subs;
    CCharacter character;
    character.display = &display;

    character.InitEyeBones();
    ASSERT_EQ(character.eyeRecordCount, 2u);
    EXPECT_EQ(character.eyeRecords[0], nullptr);
    ASSERT_NE(character.eyeRecords[1], nullptr);
    character.display = nullptr;
    character.RemovePoseBlocks();
    EXPECT_EQ(ClipPlaneRecords(inst), 1) << "no display, nothing taken off";
    character.display = &display;
    character.RemovePoseBlocks();
    EXPECT_EQ(ClipPlaneRecords(inst), 0);

    inst.AddAttachment(&foreign);
    character.RemovePoseBlocks();
    EXPECT_EQ(inst.FindAttachment(oxGfxClipPlaneAttachment::kKind), &foreign);
    inst.RemoveAttachment(&foreign);
    attachments.Process();
    character.display = nullptr;
}

}  // namespace
