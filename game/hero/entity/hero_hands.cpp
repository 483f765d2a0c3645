// The hero's hand entries. The requests of the inventory fill and clear them when a hand action ends;
// the inventory, the hand layers and the scripts read them.
#include "engine/platform/contract.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/carry/carry_links.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"

namespace {

// Entry 0 maps to the left hand bone, while entries 1 and 2 both map to the right one, so an
// object held in both hands hangs on the right hand. An owner that is not a VoskarEntity gives
// bone 0.
uint32_t HandBone(const CEntity* owner, int32_t entry) {
    const auto* hero = dynamic_cast<const VoskarEntity*>(owner);
    if (!hero) return 0;
    return hero->setup.bones[entry == 0 ? kHeroBoneHandLeft : kHeroBoneHandRight];
}

void TellAction(CEntity* hero, CEntity* object, int32_t action) {
    if (!object) return;
    CMsgAHPA told(action);
    told.Send(hero, object);
    CMsgActInfoHeroAction info(action);
    info.Send(hero, object);
}

}  // namespace

CEntity* CHeroHands::GetPreviousHandObject(int32_t i) const {
    return i >= 0 && i < 3 ? static_cast<CEntity*>(further[i].value) : nullptr;
}

bool CHeroHands::HasHandObject() const {
    return Entry(0) || Entry(1) || Entry(2);
}

// The null test keeps a null object from matching an empty entry. If several entries name the
// object, the lowest index wins.
int32_t CHeroHands::FindHandOf(const CEntity* object) const {
    if (!object) return -1;
    for (int32_t i = 0; i < 3; ++i)
        if (Entry(i) == object) return i;
    return -1;
}

// Mode 0 searches the three entries in order; modes 1 to 3 look at entry mode - 1 alone. The low
// half of typeKey must equal the object's, and a high half of 0xFFFF accepts whatever high half
// the object has. So 0xFFFF0016 matches a key of 0x00020016, while 0x00010016 does not.
CEntity* CHeroHands::GetObjectInHands(int32_t mode, uint32_t typeKey) const {
    const CHeroActionServices& services = HeroActionServices();
    const int32_t first = mode == 0 ? 0 : mode - 1;
    const int32_t last = mode == 0 ? 2 : mode - 1;
    if (mode < 0 || mode > 3) return nullptr;
    for (int32_t i = first; i <= last; ++i) {
        CEntity* object = Entry(i);
        if (!object || !services.IsInventoryObject(object)) continue;
        const uint32_t key = services.ObjectTypeKey(object);
        if ((key & 0xFFFFu) != (typeKey & 0xFFFFu)) continue;
        if ((typeKey >> 16) == 0xFFFFu || (typeKey >> 16) == (key >> 16)) return object;
    }
    return nullptr;
}

// Puts an object into entry i, or empties it when object is null. The order matters: the old grip
// ends, carry links to the owner are undone, the old object moves to further, and then the new
// object is stored, gripped and linked to the hand bone.
void CHeroHands::SetHandEntry(int32_t i, CEntity* object, bool mirrored, bool notify) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (i < 0 || i > 2) return;
    CEntity* old = Entry(i);
    // The hand lets go of what it gripped before anything else changes (its taken state still runs).
    if (old != object && gripped[i]) {
        gripped[i] = 0;
        if (old) HeroActionServices().HandReleaseObject(old);
    }
    if (owner) {
        if (old && old->carrier.value == owner) owner->UncarryEntity(*old);
        if (object && object->carrier.value == owner) owner->UncarryEntity(*object);
    }
    if (i < 2) {
        dropped = 0;
        // Emptying entry 0 or 1 without notify keeps what further already remembers; entry 2
        // overwrites its own on every call.
        if (object || notify) further[i].Assign(old);
    } else {
        further[i].Assign(old);
    }
    entries[i].Assign(object);
    // Setting the same object again finds gripped still at 1, so it is not grabbed twice. A
    // refused grab leaves 0, and UpdateGrips tries again.
    if (object && !gripped[i]) gripped[i] = HeroActionServices().HandGrabObject(object) ? 1 : 0;
    if (!object || !owner) return;
    // A mirrored carry in both hands is placed by the carry behaviour, not by a bone.
    if (i == 2 && mirrored) return;
    // A pocket object may still hang on the inventory's data link.
    if (CEntity* carrier = static_cast<CEntity*>(object->carrier.value)) carrier->UncarryEntity(*object);
    owner->CreateLink(*object, kCarryDefault, &kMat44Identity, HandBone(owner, i), 0, kCarryNoAnchorValue, 0,
                      true);
}

// A pass that clears a grip does not take a new one, because the grab sits in the else branch; it
// comes on the next pass.
void CHeroHands::UpdateGrips() {
    CHeroActionServices& services = HeroActionServices();
    for (int32_t i = 0; i < 3; ++i) {
        CEntity* object = Entry(i);
        // An object whose taken state ended in the hand (stored, or handed to another state) was let go
        // by that state's end: a later taken state hears the grip anew.
        if (!object || (gripped[i] && !services.ObjectInTakenState(object)))
            gripped[i] = 0;
        else if (!gripped[i])
            gripped[i] = services.HandGrabObject(object) ? 1 : 0;
    }
}

void CHeroHands::ClearPreviousHandObject(int32_t i) {
    if (i >= 0 && i < 3) further[i].Reset();
}

// The entry still names the object while the messages go out and its behaviour is reset;
// SetHandEntry empties it last.
void CHeroHands::ReleaseHandEntry(int32_t i, uint8_t flag, bool resetOwner) {
    CEntity* object = Entry(i);
    if (!object) return;
    const auto* hero = dynamic_cast<const VoskarEntity*>(owner);
    if (hero && hero->setup.actorInventory) {
        CMsgAINV message;
        message.kind = 4;
        message.flag = flag;
        message.Dispatch(object, hero->setup.actorInventory);
    }
    TellAction(owner, object, 16);
    CHeroActionServices& services = HeroActionServices();
    if (resetOwner && services.IsInventoryObject(object))
        object->SetBehaviorByCode(services.ObjectStaticBehaviorCode(object), -1);
    SetHandEntry(i, nullptr, false, false);
}

void CHeroHands::UpdateHandEntryFor(const CEntity* object, uint8_t flag, bool resetOwner) {
    const int32_t i = FindHandOf(object);
    if (i >= 0) ReleaseHandEntry(i, flag, resetOwner);
}

// Sets entry 2 aside while an action runs. The entry is reset directly and not through
// SetHandEntry, so no release call is made and the carry link stays as it is.
void CHeroHands::HoldForAction(int32_t code, int32_t arg1, int32_t arg2, int32_t arg3) {
    rememberedCodes[0] = code;
    rememberedCodes[1] = arg1;
    rememberedCodes[2] = arg2;
    rememberedCodes[3] = arg3;
    rememberedObject.Assign(Entry(2));
    entries[2].Reset();
    rememberedWord = dropped;
    rememberedByte = IsHeroCarryCode(uint32_t(code)) ? 1 : 0;
}

// Counterpart of HoldForAction: puts the object back into entry 2 and returns the four codes
// through the references. They are copied out before the loop below overwrites them with -1.
void CHeroHands::EndHoldForAction(int32_t& code, int32_t& arg1, int32_t& arg2, int32_t& arg3) {
    CEntity* object = static_cast<CEntity*>(rememberedObject.value);
    entries[2].Assign(object);
    dropped = rememberedWord;
    CHeroActionServices& services = HeroActionServices();
    if (object && services.IsInventoryObject(object)) object->SetBehaviorByCode(MakeClassCode("OTAK"), -1);
    code = rememberedCodes[0];
    arg1 = rememberedCodes[1];
    arg2 = rememberedCodes[2];
    arg3 = rememberedCodes[3];
    for (int32_t& value : rememberedCodes)
        value = -1;
    rememberedObject.Reset();
    rememberedByte = 0;
}
