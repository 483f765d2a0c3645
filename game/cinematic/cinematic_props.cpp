/*
 * Reads a cinematic's properties from its XMB node, binds the ids in them to objects and takes
 * both down again. Read fills in plain values and ids and builds the variable-sized parts in the
 * bank's arena; Resolve then looks the ids up through the same bank. Unresolve undoes the binding
 * and has to come before Clear, which releases the records it would walk. The arena blocks are not
 * freed here: Clear only releases what the records hold and forgets the pointers.
 */
#include "game/cinematic/cinematic_props.h"

#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/camera/subjective_view_params.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/position.h"
#include "game/world/zones/zone.h"

namespace {

// Each record is constructed in place, so fields that the node does not mention still have their
// default values. Null means the arena had no room, and the caller must then keep its count at 0.
template <class Record>
Record* NewRecords(CResourceBank* bank, uint32_t count) {
    void* block = ArenaAllocAligned(bank, sizeof(Record) * count, alignof(Record));
    if (!block) return nullptr;
    Record* records = static_cast<Record*>(block);
    for (uint32_t i = 0; i < count; ++i)
        new (&records[i]) Record();
    return records;
}

// A position record read from a node that holds at least one child; none otherwise.
CPositionChoice* ReadOptionalPosition(CResourceBank* bank, const oxXMBNode& node) {
    if (node.GetChildCount() <= 0) return nullptr;
    CPositionChoice* position = NewRecords<CPositionChoice>(bank, 1);
    if (position) position->Read(bank, node);
    return position;
}

// The pointer is taken by reference and nulled, so a second call does nothing. The destructor is
// called by hand because the record was built with placement new in arena memory, which must not
// be deleted.
void DestroyPosition(CPositionChoice*& position) {
    if (!position) return;
    position->Release();
    position->~CPositionChoice();
    position = nullptr;
}

// The result points into the node's own data and is not a copy, so it lasts only as long as that
// data. Anything but a single string with a value gives an empty text, never null.
const char* TextOf(const oxXMBNode& node) {
    return node.GetType() == kXmbString && !node.IsArray() && node.HasValue()
               ? reinterpret_cast<const char*>(node.GetValue())
               : "";
}

// Element 0 of the array under the key, as a u32.
uint32_t FirstElement(const oxXMBNode& node, const char* key) {
    // A plain value is accepted in place of an array. With the array 5, 9 the result is 5; an
    // empty array gives 0.
    const oxXMBNode array = node.GetChildByName(key);
    if (array.IsArray()) return array.GetArraySize() > 0 ? array.GetArrayItem(0).GetUInt32() : 0;
    return array.HasValue() ? array.GetUInt32() : 0;
}

// The size is signed: without the test, a size of -1 would become a count of 4294967295.
uint32_t ArrayCount(const oxXMBNode& array) {
    const int32_t size = array.GetArraySize();
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

void ReportArena(const char* key, uint32_t count) {
    ObjectLog().Error("Cinematic: no bank memory for the %u entries of %s\n", count, key);
}

}  // namespace

// The loop tests i before lowering it, which keeps the unsigned index from running below 0: a
// count of 3 visits 2, 1, 0, and a count of 0 visits nothing.
void DestroyLookAtSetups(CLookAtSetup* setups, uint32_t count) {
    for (uint32_t i = count; i-- > 0;)
        DestroyPosition(setups[i].lookAt);
}

// A setup's look-at is null when the arena had no room for it, hence the test for each entry.
void ResolveLookAtSetups(CLookAtSetup* setups, uint32_t count, CResourceBank* bank) {
    for (uint32_t i = 0; i < count; ++i)
        if (setups[i].lookAt) setups[i].lookAt->Resolve(bank);
}

void UnresolveLookAtSetups(CLookAtSetup* setups, uint32_t count) {
    for (uint32_t i = count; i-- > 0;)
        if (setups[i].lookAt) setups[i].lookAt->Unresolve();
}

// Pointers and counts are overwritten without releasing what they held, so props that were read
// before need Clear first.
void CCinematicProps::Read(CResourceBank* bank, const oxXMBNode& node) {
    flags = FirstElement(node, "CinProps");
    replayLayer = XmbReadInt(node, "EntityReplayLayer", 0);
    const oxXMBNode relTo = node.GetChildByName("RelToMat");
    const oxXMBNode rot = relTo.GetChildByName("Rot");
    // Writing through the address of x relies on the components lying one after another as floats.
    // An array of two values sets x and y and leaves z and w as they were.
    float* q = &relToRotation.x;
    for (int32_t i = 0; i < 4 && i < rot.GetArraySize(); ++i)
        q[i] = rot.GetArrayItem(i).GetFloat();
    const oxXMBNode pos = relTo.GetChildByName("Pos");
    float* p = &relToPosition.x;
    for (int32_t i = 0; i < 3 && i < pos.GetArraySize(); ++i)
        p[i] = pos.GetArrayItem(i).GetFloat();
    relToPosition.w = 0.0f;
    // Only ids are kept at this stage; Resolve turns them into pointers.
    relocateOnId = ReadPropertyU64(node, "RelocateOn");
    triggerId = ReadPropertyU64(node, "Trigger");
    triggerZoneId = ReadPropertyU64(node, "TriggerZone");
    ReadResourceRefList(sceneFile, bank, node.GetChildByName("CinFile"));
    startTransition = XmbReadFloat(node, "StartAnimationsTransition", 0.0f);

    const oxXMBNode configs = node.GetChildByName("EntitiesConfig");
    if (const uint32_t count = ArrayCount(configs)) {
        entityConfigs = NewRecords<CCinematicEntityConfig>(bank, count);
        if (!entityConfigs) ReportArena("EntitiesConfig", count);
        // The count stays 0 when the allocation failed, so loops bounded by it need no null test
        // on the array.
        entityConfigCount = entityConfigs ? count : 0;
        for (uint32_t i = 0; i < entityConfigCount; ++i) {
            const oxXMBNode item = configs.GetArrayItem(static_cast<int32_t>(i));
            CCinematicEntityConfig& config = entityConfigs[i];
            config.entityId = ReadPropertyU64(item, "CinEntity");
            config.endBehaviorId = ReadPropertyU64(item, "EndOfCinBehavior");
            config.props = FirstElement(item, "Props");
            config.endPosition = ReadOptionalPosition(bank, item.GetChildByName("EndOfCinPosition"));
            const oxXMBNode setup = item.GetChildByName("CustomSetup");
            // The kind is the first integer under the "if" node, or 0 when there is none to read;
            // no setup record is made when that node has no children.
            const oxXMBNode setupKind = setup.GetChildByName("if");
            if (setupKind.GetChildCount() > 0) {
                config.customSetup = NewRecords<CCinConditionalSetup>(bank, 1);
                if (config.customSetup)
                    config.customSetup->kind = static_cast<int32_t>(XmbReadFirstIntDefault(setupKind, 0));
            }
        }
    }

    // The key must stay spelled as it is in the data, or the lookup finds nothing and the
    // cinematic has no look-at setups.
    const oxXMBNode lookAts = node.GetChildByName("LootAtSetups");
    if (const uint32_t count = ArrayCount(lookAts)) {
        lookAtSetups = NewRecords<CLookAtSetup>(bank, count);
        if (!lookAtSetups) ReportArena("LootAtSetups", count);
        lookAtSetupCount = lookAtSetups ? count : 0;
        for (uint32_t i = 0; i < lookAtSetupCount; ++i) {
            const oxXMBNode item = lookAts.GetArrayItem(static_cast<int32_t>(i));
            lookAtSetups[i].name = TextOf(item.GetChildByName("SetupName"));
            // Unlike an end position, this record is made even if its node has no children.
            lookAtSetups[i].lookAt = NewRecords<CPositionChoice>(bank, 1);
            if (lookAtSetups[i].lookAt) lookAtSetups[i].lookAt->Read(bank, item.GetChildByName("LookAt"));
        }
    }

    const oxXMBNode view = node.GetChildByName("SubjectiveViewContext");
    if (view.GetChildCount() > 0) {
        subjectiveView = NewRecords<CSubjectiveViewParams>(bank, 1);
        if (subjectiveView) subjectiveView->ReadProperties(bank, view);
    }
    chapterAtEndId = ReadPropertyU64(node, "StartChapterAtEnd");
    cinematicAtEndId = ReadPropertyU64(node, "StartCinematicAtEnd");
}

// Zone and behaviour ids of 0 are not looked up and give null, while entity ids go to the world's
// search whatever their value.
void CCinematicProps::Resolve(CResourceBank* bank) {
    CBehaviorWorld& world = BehaviorWorld();
    relocateOn = world.FindEntity(bank, relocateOnId);
    trigger = world.FindEntity(bank, triggerId);
    triggerZone = triggerZoneId != 0 ? FindZone(bank, triggerZoneId) : nullptr;
    ResolveRefListCinematicKinds(sceneFile, bank);
    for (uint32_t i = 0; i < entityConfigCount; ++i) {
        CCinematicEntityConfig& config = entityConfigs[i];
        config.entity = world.FindEntity(bank, config.entityId);
        config.endBehavior =
            config.endBehaviorId != 0 ? EntityWorld().FindBehavior(bank, config.endBehaviorId) : nullptr;
        if (config.endPosition) config.endPosition->Resolve(bank);
    }
    ResolveLookAtSetups(lookAtSetups, lookAtSetupCount, bank);
    if (subjectiveView) subjectiveView->Resolve(bank);
    chapterAtEnd = world.FindEntity(bank, chapterAtEndId);
    cinematicAtEnd = world.FindEntity(bank, cinematicAtEndId);
}

// The ids themselves are zeroed, so a further Resolve has nothing to look up by them until Read
// has run again.
void CCinematicProps::Unresolve() {
    relocateOnId = triggerId = triggerZoneId = 0;
    UnbindRefListCinematicKinds(sceneFile);
    for (uint32_t i = entityConfigCount; i-- > 0;) {
        CCinematicEntityConfig& config = entityConfigs[i];
        config.entityId = 0;
        config.endBehaviorId = 0;
        if (config.endPosition) config.endPosition->Unresolve();
    }
    UnresolveLookAtSetups(lookAtSetups, lookAtSetupCount);
    if (subjectiveView) subjectiveView->videoSetup = nullptr;
    chapterAtEndId = cinematicAtEndId = 0;
}

// The end positions and look-ats are released while the arrays can still be reached, and only then
// are pointers and counts reset. With both at zero, a second Clear walks no entries.
void CCinematicProps::Clear() {
    ClearResourceRefList(sceneFile);
    for (uint32_t i = entityConfigCount; i-- > 0;) {
        DestroyPosition(entityConfigs[i].endPosition);
        entityConfigs[i].customSetup = nullptr;
    }
    entityConfigs = nullptr;
    entityConfigCount = 0;
    DestroyLookAtSetups(lookAtSetups, lookAtSetupCount);
    lookAtSetups = nullptr;
    lookAtSetupCount = 0;
    // The three inertias are released before the destructor runs, while they are still live
    // members of the view parameters.
    if (subjectiveView) {
        for (CPositionInertiaGeneric* inertia :
             {&subjectiveView->inertiaNoObject, &subjectiveView->inertiaOneHand,
              &subjectiveView->inertiaTwoHands})
            inertia->Release();
        subjectiveView->~CSubjectiveViewParams();
        subjectiveView = nullptr;
    }
}

// Only the first item of the scene file group counts. The result is null without a group or items,
// and it is untyped, so the caller has to cast it.
void* CCinematicProps::SceneFile() const {
    const RefGroup* group = sceneFile.Group(kCinSceneFileKind);
    return group && group->count > 0 ? group->items[0].object : nullptr;
}
