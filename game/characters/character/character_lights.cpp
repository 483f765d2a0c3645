/*
 * Gives the instances and ropes of the character's display their light records and takes them off
 * again. InitEyeBones sizes a pointer table, creates missing records in the bank's arena, clears
 * them and attaches them. RemovePoseBlocks detaches them but keeps table and records for a later
 * InitEyeBones. Both pair record and sub-instance by index.
 */
#include <new>

#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/characters/character/character.h"
#include "game/lighting/character_lights/character_lights.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

// The instance flag bits the pipelines read in bits 3 and 4: 1 there (animated, not static) marks an
// instance lit by its character-light record.
constexpr uint32_t kInstanceAnimated = 1u << 3;
constexpr uint32_t kInstanceStatic = 1u << 4;

}  // namespace

void CCharacter::InitEyeBones() {
    if (!display) return;
    const uint32_t n = display->subInstanceCount;
    // The table only grows: 6 sub-instances replace a table of 4, while 3 keep using it.
    if (n > eyeRecordCount) {
        // The arena keeps the memory of a smaller set from an earlier life.
        void* memory =
            ArenaAllocAligned(bank, sizeof(CCharacterLightRecord*) * n, alignof(CCharacterLightRecord*));
        if (!memory) {
            ObjectLog().Error(
                "Character %s: no room for its character-light records; it is not lit by them\n", name);
            return;
        }
        auto** records = static_cast<CCharacterLightRecord**>(memory);
        // Records move by pointer and keep their addresses; growing from 4 to 6 leaves slots 4 and
        // 5 null, to be filled below.
        for (uint32_t i = 0; i < n; ++i)
            records[i] = i < eyeRecordCount ? eyeRecords[i] : nullptr;
        eyeRecords = records;
        eyeRecordCount = n;
    }
    for (uint32_t i = 0; i < n; ++i) {
        oxGfxInstance* instance = display->subInstances[i];
        if (!instance || !instance->IsInstOrRope()) continue;
        // Other flags survive: 0x11 becomes 0x09.
        instance->flags = (instance->flags | kInstanceAnimated) & ~kInstanceStatic;
        if (!eyeRecords[i]) {
            void* memory =
                ArenaAllocAligned(bank, sizeof(CCharacterLightRecord), alignof(CCharacterLightRecord));
            if (!memory) continue;
            eyeRecords[i] = new (memory) CCharacterLightRecord();
        }
        CCharacterLightRecord& record = *eyeRecords[i];
        // A reused record still holds its earlier entries, so both slots are cleared before it is
        // attached.
        for (int slot = 0; slot < 2; ++slot)
            record.entries[slot] = record.written[slot] = oxGfxClipPlaneAttachment::Entry{};
        instance->AddAttachment(eyeRecords[i]);
    }
}

void CCharacter::RemovePoseBlocks() {
    if (!display || !eyeRecords) return;
    // Both bounds are needed: the table may be longer than this display's list, or shorter if
    // growing it failed.
    for (uint32_t i = 0; i < display->subInstanceCount && i < eyeRecordCount; ++i) {
        oxGfxInstance* instance = display->subInstances[i];
        if (!instance || !instance->IsInstOrRope()) continue;
        oxGfxAttachment* found = instance->FindAttachment(oxGfxClipPlaneAttachment::kKind);
        // Only the records this character hung: another owner's clip planes stay.
        if (found && found == eyeRecords[i]) instance->RemoveAttachment(found);
    }
}
