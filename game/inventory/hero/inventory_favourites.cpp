// The favourites and the inventory tips: the snapshots that describe a favourite's objects, the search
// that finds the best matching pocket objects again, the call that puts them into the hands and the
// completion that gives them back the attachments, tape and fire bullets the favourite remembers.
#include <cstdlib>
#include <cstring>

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/progress_state.h"
#include "game/inventory/contents/content_kinds.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/menu/item_clip_names.h"
#include "game/objects/messages/entity_messages.h"
#include "game/resources/global_game_data.h"

// Remembers what the hero held in both hands as snapshots, finds the closest objects again later
// and restores what they carried. StoreFavourite fills the two sides of an entry in this array,
// and the eight slot states save, load and reset the same sides in place. CallFavourite runs the
// search for each side and requests the takes; FinishFavouriteTake then completes the taken object
// and removes providers that were used up. GetFavouriteState and CompleteFavourite share the
// CheckFavourite methods, so the status shown and the work done come from the same tests. The tip
// methods at the end depend on flags in the progress state.
CFavourite g_InventoryFavourites[kFavouriteCount];

namespace {

constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// Packs the type into the low half and the subtype into the high half: type 4 with subtype 1 gives
// 0x00010004. The casts through uint16_t keep a negative type from sign-extending over the
// subtype.
uint32_t ContentKeyOf(const CObjectContent& content) {
    return uint32_t(uint16_t(content.type)) | uint32_t(uint16_t(content.subType)) << 16;
}

// Whole units only, a partial one is dropped: amount 250 at a unit volume of 100 counts as 2. A
// volume of 0 or less gives 0 and so avoids the division.
int32_t SnapshotUnits(const CObjectContent& content) {
    if (content.IsEmpty()) return 0;
    const int32_t volume = content.GetUnitVolume(content.subType);
    return volume > 0 ? content.amount / volume : 0;
}

const CAmmoContent* AmmoOf(const CInventoryObject* object) {
    return object && object->contents
               ? dynamic_cast<const CAmmoContent*>(object->contents->FindByType(ECONTENT_TYPE_Ammo))
               : nullptr;
}

// The bulletCount test keeps an empty magazine from counting as burning, whatever
// AreAllFireBullets answers for no bullets.
bool AllBulletsBurn(const CInventoryObject* object) {
    const CAmmoContent* ammo = AmmoOf(object);
    return ammo && ammo->bulletCount > 0 && ammo->AreAllFireBullets();
}

// Writes the low byte first and moves the caller's cursor on by four, so the saved bytes don't
// depend on the machine's byte order: 0x00020001 becomes 01 00 02 00.
void PutU32(uint8_t*& at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        *at++ = uint8_t(value >> (8 * i));
}
uint32_t GetU32(const uint8_t*& at) {
    uint32_t value = 0;
    // Each byte is widened to uint32_t before the shift; as a plain int, a high byte moved up by
    // 24 could reach the sign bit.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(*at++) << (8 * i);
    return value;
}

// The main content key: the liquid's (content type 0) when there is one, else the first slot's.
uint32_t MainContentKey(const CInventoryObject& object) {
    // kNoKey stands for both an object without contents and one whose first slot has none.
    // Emptiness isn't tested here, so a liquid that is found gives its key whatever its amount.
    if (!object.contents) return kNoKey;
    if (const CObjectContent* liquid = object.contents->FindByType(ECONTENT_TYPE_Liquid))
        return ContentKeyOf(*liquid);
    if (const CObjectContent* first = object.contents->GetContentAt(0)) return ContentKeyOf(*first);
    return kNoKey;
}

CInventoryObject* AttachedAt(const CInventoryObject* object, int32_t linkType) {
    return object ? object->GetAttachedByType(linkType, nullptr, true) : nullptr;
}

// The answers of one aspect of the favourite search.
enum EAnswer { kNothing, kCandidateOutright, kBestOutright, kCandidatePoint, kBestPoint };
// One aspect's vote between the candidate and the best object so far. An outright verdict can
// settle the comparison alone, while a point counts when no aspect is outright. warned marks
// something the snapshot asks for that the candidate lacks but could be given.
struct Answer {
    EAnswer verdict = kNothing;
    bool warned = false;
};

// The answer for a "has it" aspect (tape, fire bullets): wanted says the snapshot asks for it, provided
// that a pocket can give it, c and b whether the candidate and the best object have it.
Answer HaveAspect(bool wanted, bool provided, bool c, bool b) {
    // A missing feature can be added from the pockets, so having it is worth a point and no more.
    // The warning depends on the candidate alone and is raised even when the best object lacks the
    // feature too.
    if (wanted && provided) {
        if (c) return {b ? kNothing : kCandidatePoint, false};
        return {b ? kBestPoint : kNothing, true};
    }
    // Nothing in the pockets can add the feature, so an object that already has it wins outright.
    if (wanted) {
        if (c) return {b ? kNothing : kCandidateOutright, false};
        return {b ? kBestOutright : kNothing, false};
    }
    // The snapshot doesn't ask for the feature, so the preference turns round: the object without
    // it wins outright, and two alike tie.
    if (!c) return {!b ? kNothing : kCandidateOutright, false};
    return {!b ? kBestOutright : kNothing, false};
}

}  // namespace

// ---- Snapshots ----------------------------------------------------------------------------------------

void CObjectSnapshot::FillFromObject(const CInventoryObject& object) {
    // Clearing first matters because the code below merely adds flags and fills the records of the
    // types it meets; old records would otherwise survive.
    Clear();
    typeKey = object.GetTypeKey();
    if (object.contents)
        for (uint32_t i = 0; i < object.contents->SlotCount(); ++i) {
            const CObjectContent* content = object.contents->GetContentAt(i);
            // The type is used as an index into the records, so anything outside 0 to 8 is
            // skipped. If two slots hold the same type, the later one overwrites the earlier.
            if (!content || content->type < 0 || content->type >= 9) continue;
            contents[content->type].contentKey = ContentKeyOf(*content);
            contents[content->type].units = SnapshotUnits(*content);
            flags |= kSnapshotContents;
        }
    if (AllBulletsBurn(&object)) flags |= kSnapshotFireBullets;
    if (object.objectFlags & kObjectFlagTaped) flags |= kSnapshotTaped;
}

void CObjectSnapshot::FillFromContent(const CObjectContent& content) {
    Clear();
    // A content item has no object of its own yet, so it is described by the type it would spawn
    // as. That lets the same search match it later.
    typeKey = MakeObjectTypeKey(content.SpawnObjectType.type, content.SpawnObjectType.subtype);
    if (content.IsEmpty()) return;
    // A lit top unit is recorded in the taped flag; IsTapedForFavourite reads the two cases as one
    // in the same way.
    if (content.HasUnitStates())
        if (const auto* stick = dynamic_cast<const CStickContent*>(&content); stick && stick->IsTopUnitLit())
            flags |= kSnapshotTaped;
    if (const auto* blood = dynamic_cast<const CBloodPackContent*>(&content)) {
        // Laid out as ContentKeyOf does it: type 0 in the low half, subtype 2 in the high half.
        // The units are the blood of the last pack, so with three packs blood[2] is read, and with
        // none the value is 0.
        contents[0].contentKey = 0x00020000u;
        contents[0].units = blood->packCount ? blood->blood[blood->packCount - 1] : 0;
        flags |= kSnapshotContents;
    }
}

// Writes the type key, then 12 bytes for each content record, then the flags. Read has to take the
// fields in this same order. A new field must also be added to kFieldBytes, because the padding
// below is sized from it and starts where the cursor stops.
void CObjectSnapshot::Write(uint8_t (&out)[kBytes]) const {
    uint8_t* at = out;
    PutU32(at, typeKey);
    for (const CObjectSnapshotContent& record : contents) {
        PutU32(at, record.word);
        PutU32(at, record.contentKey);
        PutU32(at, uint32_t(record.units));
    }
    PutU32(at, flags);
    // The spare bytes after the fields stay zero.
    std::memset(at, 0, kBytes - kFieldBytes);
}

// Mirrors Write field by field and ignores the spare bytes. All fields are overwritten, so no
// Clear is needed first.
void CObjectSnapshot::Read(const uint8_t (&in)[kBytes]) {
    const uint8_t* at = in;
    typeKey = GetU32(at);
    for (CObjectSnapshotContent& record : contents) {
        record.word = GetU32(at);
        record.contentKey = GetU32(at);
        record.units = int32_t(GetU32(at));
    }
    flags = GetU32(at);
}

void CObjectSetSnapshot::Clear() {
    main.Clear();
    for (CObjectSnapshot& sub : subs)
        sub.Clear();
}

void CObjectSetSnapshot::FillFromObject(const CInventoryObject& object) {
    Clear();
    main.FillFromObject(object);
    // Six link types share three sub-snapshots: 0 and 3 use subs[0], 1 and 4 use subs[1], 2 and 5
    // use subs[2]. When both links of a pair are occupied, the higher one is kept.
    for (int32_t linkType = 0; linkType < 6; ++linkType)
        if (const CInventoryObject* attached = object.GetAttachedByType(linkType, nullptr, false))
            subs[linkType % 3].FillFromObject(*attached);
}

void CObjectSetSnapshot::FillFromContent(const CObjectContent& content) {
    Clear();
    main.FillFromContent(content);
}

const CObjectSnapshot* CObjectSetSnapshot::SubFor(int32_t linkType) const {
    // The range is checked before the remainder is taken, since -1 % 3 is -1 in C++ and would
    // index before the array.
    if (linkType < 0 || linkType > 5) return nullptr;
    return &subs[linkType % 3];
}

void CObjectSetSnapshot::Write(uint8_t (&out)[kBytes]) const {
    // The saved order is main, then the three subs, each kBytes after the one before. Read lists
    // them identically; changing one list alone would swap the parts of existing saves.
    const CObjectSnapshot* all[4] = {&main, &subs[0], &subs[1], &subs[2]};
    for (int i = 0; i < 4; ++i)
        all[i]->Write(
            *reinterpret_cast<uint8_t(*)[CObjectSnapshot::kBytes]>(out + i * CObjectSnapshot::kBytes));
}

void CObjectSetSnapshot::Read(const uint8_t (&in)[kBytes]) {
    CObjectSnapshot* all[4] = {&main, &subs[0], &subs[1], &subs[2]};
    for (int i = 0; i < 4; ++i)
        all[i]->Read(
            *reinterpret_cast<const uint8_t(*)[CObjectSnapshot::kBytes]>(in + i * CObjectSnapshot::kBytes));
}

namespace {

// One favourite side as the progress saves it.
class CFavouriteSideState final : public IInventorySlotState {
  public:
    // Keeps just the index and looks the side up on each call, so building these objects doesn't
    // depend on the favourites array having been constructed first.
    explicit CFavouriteSideState(size_t index) : index_(index) {}
    void SaveState(uint8_t (&out)[kStateBytes]) const override { Side().Write(out); }
    void LoadState(const uint8_t (&in)[kStateBytes]) override { Side().Read(in); }
    void ResetState() override { Side().Clear(); }

  private:
    // Even indices are side 0 and odd ones side 1: index 5 is side 1 of favourite 2. The method
    // can be const and still return a writable side because the data is global, not a member.
    CObjectSetSnapshot& Side() const { return g_InventoryFavourites[index_ / 2].sides[index_ % 2]; }
    size_t index_;
};

CFavouriteSideState s_sideStates[8] = {CFavouriteSideState(0), CFavouriteSideState(1), CFavouriteSideState(2),
                                       CFavouriteSideState(3), CFavouriteSideState(4), CFavouriteSideState(5),
                                       CFavouriteSideState(6), CFavouriteSideState(7)};

}  // namespace

// The returned state is static and stays owned here; an index of 8 or more gives null.
IInventorySlotState* InventoryFavouriteSlot(size_t index) {
    return index < 8 ? &s_sideStates[index] : nullptr;
}

bool IsCompatibleSubtype(int16_t type, int16_t a, int16_t b) {
    if (a == b) return true;
    // Equal subtypes have already matched. Type 2 has the groups 0 to 1 and 2 to 4; type 27 pairs
    // 0 with 2 and 1 with 3; type 28 pairs 0 with 1. Other types need the exact subtype.
    switch (type) {
        case 2:
            return (a <= 1 && b <= 1 && a >= 0 && b >= 0) || (a >= 2 && a <= 4 && b >= 2 && b <= 4);
        case 27:
            return (a % 2 == b % 2) && a >= 0 && a <= 3 && b >= 0 && b <= 3;
        case 28:
            return a >= 0 && a <= 1 && b >= 0 && b <= 1;
        default:
            return false;
    }
}

bool TypeKeyMatches(uint32_t key, uint32_t searched) {
    if (ObjectTypeOfKey(key) != ObjectTypeOfKey(searched)) return false;
    // Type 35 matches whatever its subtype; any other type must agree in both parts.
    return ObjectTypeOfKey(key) == 35 || ObjectSubTypeOfKey(key) == ObjectSubTypeOfKey(searched);
}

// ---- The search ---------------------------------------------------------------------------------------

namespace {

// Facts about the pockets that stay the same for the whole search, gathered once so that they
// aren't looked up again for each candidate.
struct SearchInputs {
    const CHeroInventory* inventory;
    const CObjectSetSnapshot* side;
    bool tapeInPockets;
    bool liquidInPockets;
    CInventoryObject* providers[2];  // for the sub-snapshots of aspects 2 (link 1) and 4 (link 0)
};

// Finds a pocket object that is of the wanted type or holds a non-empty content that would spawn
// as it. Pockets are tried in ascending order and the pocket object is returned in both cases, so
// the caller has to find out which one it got.
CInventoryObject* ProvidesType(const CHeroInventory& inventory, uint32_t key) {
    auto provides = [&inventory](uint32_t wanted) -> CInventoryObject* {
        for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
            CInventoryObject* object = inventory.PocketObject(pocket);
            if (!object) continue;
            if (object->GetTypeKey() == wanted) return object;
            if (!object->contents) continue;
            for (uint32_t i = 0; i < object->contents->SlotCount(); ++i) {
                const CObjectContent* content = object->contents->GetContentAt(i);
                if (content && !content->IsEmpty() &&
                    MakeObjectTypeKey(content->SpawnObjectType.type, content->SpawnObjectType.subtype) ==
                        wanted)
                    return object;
            }
        }
        return nullptr;
    };
    // Either subtype of type 35 will do, but subtype 0 is looked for in all pockets first. A
    // subtype 0 in a late pocket therefore beats a subtype 1 in an early one.
    if (ObjectTypeOfKey(key) == 35) {
        if (CInventoryObject* found = provides(MakeObjectTypeKey(35, 0))) return found;
        return provides(MakeObjectTypeKey(35, 1));
    }
    return provides(key);
}

// The highest-numbered lit (or unlit) unit of a takeable unit-state content; -1 when none.
int32_t PickMarkedUnit(const CHeroInventory& inventory, const CInventoryObject& object, bool lit) {
    CObjectContent* content = nullptr;
    if (!inventory.data || !inventory.data->HasTakeableContent(&object, nullptr, &content)) return -1;
    const auto* stick = dynamic_cast<const CStickContent*>(content);
    // stick is tested before content is used: a dynamic_cast of a null pointer gives null, so the
    // first test also covers a content that was left null.
    if (!stick || !content->HasUnitStates() || content->IsEmpty()) return -1;
    for (int32_t i = content->GetUnitCount() - 1; i >= 0; --i)
        if (stick->IsUnitLit(i) == lit) return i;
    return -1;
}

Answer AttachedAspect(const SearchInputs& in, const CInventoryObject& c, const CInventoryObject* b,
                      int32_t linkType, const CObjectSnapshot* sub, CInventoryObject* provider) {
    if (!sub) return {b ? kNothing : kCandidateOutright, false};
    // From here on cA and bA are what the candidate and the best object have attached at this link
    // type; either may be null.
    const CInventoryObject* cA = AttachedAt(&c, linkType);
    if (!b) return {kCandidateOutright, sub->IsSet() && !cA};
    const CInventoryObject* bA = AttachedAt(b, linkType);
    // The snapshot wants nothing at this link, so an object with a free link beats one with
    // something attached.
    if (!sub->IsSet()) {
        if (!cA && bA) return {kCandidateOutright, false};
        if (cA && !bA) return {kBestOutright, false};
        return {};
    }
    (void)in;
    const bool cM = cA && TypeKeyMatches(cA->GetTypeKey(), sub->typeKey);
    const bool bM = bA && TypeKeyMatches(bA->GetTypeKey(), sub->typeKey);
    // A pocket can supply the missing attachment, so a match earns just a point. The warning goes
    // to a candidate that loses that point, or to a pair where neither has anything attached.
    if (provider) {
        if (cM && !bM) return {kCandidatePoint, false};
        if (bM && !cM) return {kBestPoint, true};
        if (!cM && !bM && !cA && !bA) return {kNothing, true};
        return {};
    }
    // Without a provider the attachment can't be added later, so the object already carrying it
    // wins outright.
    if (cM && !bM) return {kCandidateOutright, false};
    if (bM && !cM) return {kBestOutright, false};
    return {};
}

}  // namespace

// For a content with unit states the lit top unit answers, and the object's own taped flag isn't
// consulted. CompleteFavourite makes the same split when it sets the state.
bool CHeroInventory::IsTapedForFavourite(const CInventoryObject* object) const {
    if (!object) return false;
    CObjectContent* content = nullptr;
    if (data && data->HasTakeableContent(object, nullptr, &content) && content->HasUnitStates())
        if (const auto* stick = dynamic_cast<const CStickContent*>(content)) return stick->IsTopUnitLit();
    return (object->objectFlags & kObjectFlagTaped) != 0;
}

CInventoryObject* CHeroInventory::FindPocketWithUnits(const CContentSpec& spec) const {
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket) {
        CInventoryObject* object = PocketObject(pocket);
        const CObjectContent* content =
            object && object->contents ? object->contents->FindByType(spec.ContentType.type) : nullptr;
        // The content is looked up by type alone and its subtype compared afterwards, so an object
        // whose found content has another subtype is passed over. The lowest matching pocket is
        // returned.
        if (content && content->subType == spec.ContentType.subType && !content->IsEmpty() &&
            content->GetUnitCount() >= spec.NumUnits)
            return object;
    }
    return nullptr;
}

// Compares the objects one by one against the best so far and keeps the winner. The result may be
// null. When search is given it is filled on every path, with default values if the side is unset
// or nothing matches.
CInventoryObject* CHeroInventory::FindFavouriteObject(const CObjectSetSnapshot& side, CInventoryObject* named,
                                                      CFavouriteSearch* search) const {
    CFavouriteSearch context;
    if (!data || !side.main.IsSet()) {
        if (search) *search = context;
        return nullptr;
    }
    const CObjectSnapshot& snap = side.main;
    SearchInputs in{this,
                    &side,
                    FindPocketWithUnits({{4, 1}, 1}) != nullptr,
                    FindPocketWithUnits({{0, kLiquidFlammable}, 1}) != nullptr,
                    {}};
    // The order is link 1, then link 0, to go with aspects 2 and 4. The providers array uses the
    // same positions, so both must change together.
    const CObjectSnapshot* subs[2] = {side.SubFor(1), side.SubFor(0)};
    for (int i = 0; i < 2; ++i)
        in.providers[i] = subs[i] && subs[i]->IsSet() ? ProvidesType(*this, subs[i]->typeKey) : nullptr;

    CInventoryObject* best = nullptr;
    auto consider = [&](CInventoryObject* c) {
        // The object type must be equal in any case; the aspects below merely rank what passes
        // this test and the next.
        if (!c || c == best || c->objectType != snap.Type()) return;
        // Types 1, 2, 6 and 14 are let in with an incompatible subtype too. Aspect 0 then prefers
        // a compatible one if there is any.
        const int16_t t = c->objectType;
        if (!IsCompatibleSubtype(t, c->subType, snap.SubType()) && t != 1 && t != 2 && t != 6 && t != 14)
            return;
        const bool T = (snap.flags & kSnapshotTaped) != 0;
        const bool S = (snap.flags & kSnapshotFireBullets) != 0;
        const uint32_t mainKey = MainContentKey(*c);
        // The low half of the key is the content type, which selects the record to compare with.
        // It comes from the candidate's main content, and the best object is measured against that
        // same record.
        const int32_t k = mainKey == kNoKey ? -1 : int32_t(int16_t(mainKey & 0xFFFF));
        const bool recordsUsable = (snap.flags & kSnapshotContents) && k >= 0 && k <= 8;
        Answer answers[7];
        // 0: subtype.
        if (!best) {
            answers[0] = {kCandidateOutright, false};
        } else {
            // Aspect 0 is silent when both or neither are compatible. For types outside the
            // exceptions above it can't separate two objects, since both had to be compatible to
            // get here.
            const bool cc = IsCompatibleSubtype(t, c->subType, snap.SubType());
            const bool bc = IsCompatibleSubtype(t, best->subType, snap.SubType());
            answers[0] = {cc && !bc ? kCandidateOutright : bc && !cc ? kBestOutright : kNothing, false};
        }
        // 1: content.
        if (!best) {
            answers[1] = {kCandidateOutright, false};
        } else if (recordsUsable) {
            // Whole keys are compared, so type and subtype must both agree with the record. If
            // both or neither agree, the aspect stays silent.
            const bool cm = mainKey == snap.contents[k].contentKey;
            const bool bm = MainContentKey(*best) == snap.contents[k].contentKey;
            answers[1] = {cm && !bm ? kCandidateOutright : bm && !cm ? kBestOutright : kNothing, false};
        }
        // 2 and 4: attached objects at link types 1 and 0.
        answers[2] = AttachedAspect(in, *c, best, 1, subs[0], in.providers[0]);
        answers[4] = AttachedAspect(in, *c, best, 0, subs[1], in.providers[1]);
        // 3: tape.
        const bool cTape = IsTapedForFavourite(c);
        if (!best) {
            answers[3] = {kCandidateOutright, T && in.tapeInPockets && !cTape};
        } else {
            answers[3] = HaveAspect(T, in.tapeInPockets, cTape, IsTapedForFavourite(best));
        }
        // 5: fire bullets.
        const bool cFire = AllBulletsBurn(c);
        if (!best) {
            answers[5] = {kCandidateOutright, S && in.liquidInPockets && !cFire};
        } else {
            answers[5] = HaveAspect(S, in.liquidInPockets, cFire, AllBulletsBurn(best));
        }
        // 6: unit count closest to the record's.
        if (!best) {
            answers[6] = {kCandidateOutright, false};
        } else if (recordsUsable) {
            const CObjectContent* cc = c->contents ? c->contents->FindByType(k) : nullptr;
            const CObjectContent* bc = best->contents ? best->contents->FindByType(k) : nullptr;
            const int16_t wanted = int16_t(snap.contents[k].contentKey >> 16);
            // Counts are comparable only when both objects hold the recorded subtype; otherwise
            // the aspect gives no verdict.
            if (cc && bc && cc->subType == wanted && bc->subType == wanted) {
                // The smaller distance wins, whether above or below the record: with 6 units
                // recorded, a candidate with 4 is 2 away and beats a best object with 9, which is
                // 3 away.
                const int32_t dc = std::abs(SnapshotUnits(*cc) - snap.contents[k].units);
                const int32_t db = std::abs(SnapshotUnits(*bc) - snap.contents[k].units);
                answers[6] = {dc < db ? kCandidateOutright : db < dc ? kBestOutright : kNothing, false};
            }
        }
        // The first outright answer, in the order 1, 0, 2, 3, 4, 5, 6, decides; else the points.
        static constexpr int kOrder[7] = {1, 0, 2, 3, 4, 5, 6};
        int candidatePoints = 0, bestPoints = 0;
        EAnswer decided = kNothing;
        bool warned = false;
        // The loop runs on after a decision because the warnings of all aspects are still
        // collected. The first outright verdict stays, as decided is set just once.
        for (int aspect : kOrder) {
            const Answer& a = answers[aspect];
            warned |= a.warned;
            if (decided == kNothing && (a.verdict == kCandidateOutright || a.verdict == kBestOutright))
                decided = a.verdict;
            candidatePoints += a.verdict == kCandidatePoint;
            bestPoints += a.verdict == kBestPoint;
        }
        // Points need a strict majority, so a tie leaves the earlier object in place. With one
        // point for attachment and one against for tape, the best object stays.
        const bool wins =
            decided == kCandidateOutright || (decided == kNothing && candidatePoints > bestPoints);
        if (!wins) return;
        const bool hadBest = best != nullptr;
        best = c;
        // The warning belongs to the comparison that made this object the best; a losing candidate
        // returns before it can change it.
        context.warned = warned;
        context.unitIndex = -1;
        const EAnswer tape = answers[3].verdict;
        if (!hadBest || tape == kCandidateOutright || tape == kCandidatePoint)
            context.unitIndex = PickMarkedUnit(*this, *c, T);
    };
    // The order matters for ties: of equal objects the one in the lowest pocket is kept.
    for (int32_t pocket = 0; pocket < kInventoryPockets; ++pocket)
        consider(PocketObject(pocket));
    // The named object is one outside the pockets, such as one already in a hand. It comes last
    // and so must beat the best pocket object; a stored one has been considered above.
    if (named && !IsStored(named)) consider(named);
    if (search) *search = context;
    return best;
}

// ---- Calling and completing ---------------------------------------------------------------------------

bool CHeroInventory::CallFavourite(CEntity*& first, int32_t index, CEntity*& second) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!data || index < 0 || index >= kFavouriteCount) return false;
    const CFavourite& favourite = g_InventoryFavourites[index];
    // first and second are read as the named objects here and overwritten below with the results,
    // so both searches have to finish before either is assigned.
    CInventoryObject* found[2] = {
        FindFavouriteObject(favourite.sides[0], AsInventoryObject(first), nullptr),
        FindFavouriteObject(favourite.sides[1], AsInventoryObject(second), nullptr)};
    first = found[0];
    second = found[1];
    // One side found is enough to go on. If neither is, the caller's two pointers have already
    // been set to null.
    if (!found[0] && !found[1]) return false;
    CTakeOptions options;
    options.flags = 0x2;
    options.favourite = index;
    for (CInventoryObject* object : found)
        if (object) RequestTakeItem(object, &options);
    // The menu's bar marks the called favourite's arrow: the event carries the index.
    if (g_GameConfig.Inventory.UseFavoritesInGameFlash) NotifySelection(34, nullptr, nullptr, false, &index);
    // With no tips entity set, or one that isn't a CEntity, the cast gives null and the message is
    // skipped; the call still succeeds.
    if (auto* tips = dynamic_cast<CEntity*>(g_GameData.tipsEntityToNotify.entity)) {
        CMsgEntCustom message("TIP=FavoritesCalled", 0.0f, 0.0f);
        message.Send(this, tips);
    }
    return true;
}

bool CHeroInventory::StoreFavourite(int32_t index, const CInventoryObject* left,
                                    const CInventoryObject* right) {
    ZORVA_ASSERT_MAIN_THREAD();
    // At least one hand must hold something, so storing with both hands empty leaves the old
    // favourite untouched.
    if (!data || index < 0 || index >= kFavouriteCount || (!left && !right)) return false;
    CFavourite& favourite = g_InventoryFavourites[index];
    const CInventoryObject* sides[2] = {left, right};
    // Both sides are rewritten each time. An empty hand clears its side, so nothing of the
    // previous favourite mixes with the new one.
    for (int s = 0; s < 2; ++s) {
        if (sides[s])
            favourite.sides[s].FillFromObject(*sides[s]);
        else
            favourite.sides[s].Clear();
    }
    return true;
}

// Answers what completing this link would need: 0 nothing to do, 1 a provider can be attached, 2
// something is attached that isn't wanted, 3 the wrong thing is attached though a provider exists,
// 4 the same without a provider, 5 not possible. outProvider is non-null with answer 1 alone.
int32_t CHeroInventory::CheckFavouriteAttachment(CInventoryObject* object, const CObjectSnapshot* sub,
                                                 int32_t linkType, bool force,
                                                 CInventoryObject** outProvider) const {
    if (outProvider) *outProvider = nullptr;
    const CInventoryObject* attached = AttachedAt(object, linkType);
    if (!sub || !sub->IsSet()) return attached ? 2 : 0;
    CInventoryObject* provider = ProvidesType(*this, sub->typeKey);
    // Link type 0 depends on tape, so without force it is refused before the present attachment is
    // even looked at.
    if (linkType == 0 && !force) return 5;
    if (attached) {
        if (TypeKeyMatches(attached->GetTypeKey(), sub->typeKey)) return 0;
        return provider ? 3 : 4;
    }
    if (!provider) return 5;
    if (outProvider) *outProvider = provider;
    return 1;
}

// Uses the same codes as the attachment check: 0 as wanted, 1 tape is at hand, 2 taped though not
// wanted, 5 no tape. The two outputs are written with answer 1 only, so callers should preset
// them.
int32_t CHeroInventory::CheckFavouriteTape(CInventoryObject* object, const CObjectSnapshot& snapshot,
                                           CObjectContent** outTape, CInventoryObject** outHolder) const {
    const bool taped = IsTapedForFavourite(object);
    if (!(snapshot.flags & kSnapshotTaped)) return taped ? 2 : 0;
    if (taped) return 0;
    CInventoryObject* holder = FindPocketWithUnits({{4, 1}, 1});
    CObjectContent* tape = holder && holder->contents ? holder->contents->FindByType(4) : nullptr;
    if (!tape || tape->IsEmpty()) return 5;
    if (outTape) *outTape = tape;
    if (outHolder) *outHolder = holder;
    return 1;
}

int32_t CHeroInventory::CheckFavouriteFireBullets(CInventoryObject* object, const CObjectSnapshot& snapshot,
                                                  CObjectContent** outLiquid,
                                                  CInventoryObject** outHolder) const {
    const CAmmoContent* ammo = AmmoOf(object);
    // An object without ammunition content, or one whose bullets already burn, needs nothing and
    // gives 0. Empty ammunition is caught by the next test and gives 5, as there is no bullet to
    // treat.
    if (!ammo || !(snapshot.flags & kSnapshotFireBullets) || AllBulletsBurn(object)) return 0;
    if (ammo->IsEmpty()) return 5;
    CInventoryObject* holder = FindPocketWithUnits({{0, kLiquidFlammable}, 1});
    CObjectContent* liquid = holder && holder->contents ? holder->contents->FindByType(0) : nullptr;
    if (!liquid || liquid->IsEmpty()) return 5;
    if (outLiquid) *outLiquid = liquid;
    if (outHolder) *outHolder = holder;
    return 1;
}

// Fills five codes per side: 0 the object itself, 1 link type 1, 2 tape, 3 link type 0, 4 fire
// bullets. Each output pointer may be null, and a bad index leaves zeros and null objects.
void CHeroInventory::GetFavouriteState(int32_t index, int32_t firstStatus[5], int32_t secondStatus[5],
                                       CInventoryObject** outFirst, CInventoryObject** outSecond) const {
    int32_t* status[2] = {firstStatus, secondStatus};
    CInventoryObject** out[2] = {outFirst, outSecond};
    for (int s = 0; s < 2; ++s) {
        if (status[s])
            for (int w = 0; w < 5; ++w)
                status[s][w] = 0;
        if (out[s]) *out[s] = nullptr;
        if (index < 0 || index >= kFavouriteCount) continue;
        const CObjectSetSnapshot& side = g_InventoryFavourites[index].sides[s];
        // No named object is passed, so the state describes what the pockets alone can offer, not
        // what is in the hands.
        CInventoryObject* object = FindFavouriteObject(side, nullptr, nullptr);
        if (out[s]) *out[s] = object;
        if (!status[s]) continue;
        if (!object) {
            // An unset side is no failure and stays 0; a side that is set but has no matching
            // object gives 5, and the other four codes stay 0.
            status[s][0] = side.main.IsSet() ? 5 : 0;
            continue;
        }
        status[s][1] = CheckFavouriteAttachment(object, side.SubFor(1), 1, true, nullptr);
        status[s][2] = CheckFavouriteTape(object, side.main, nullptr, nullptr);
        // Link type 0 comes after tape: it is checked when the tape code is 0 or 1, and any higher
        // code makes it 5.
        status[s][3] = status[s][2] <= 1
                           ? CheckFavouriteAttachment(object, side.SubFor(0), 0, status[s][2] <= 1, nullptr)
                           : 5;
        status[s][4] = CheckFavouriteFireBullets(object, side.main, nullptr, nullptr);
    }
}

// Works each side in a fixed order: link type 1, tape, link type 0, fire bullets. Whatever gave
// something is noted in used and not removed here, since it may still be needed by a later step.
void CHeroInventory::CompleteFavourite(int32_t index, CInventoryObject* first, CInventoryObject* second,
                                       CUsedObjects& used) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!data || index < 0 || index >= kFavouriteCount) return;
    CInventoryObject* objects[2] = {first, second};
    for (int s = 0; s < 2; ++s) {
        CInventoryObject* object = objects[s];
        if (!object) continue;
        const CObjectSetSnapshot& side = g_InventoryFavourites[index].sides[s];
        auto attach = [&](int32_t linkType, bool force) {
            CInventoryObject* provider = nullptr;
            if (CheckFavouriteAttachment(object, side.SubFor(linkType), linkType, force, &provider) != 1)
                return;
            CObjectContent* content = nullptr;
            // The link type rides in A, as the attachment actions read it.
            CObjectAction action;
            action.a = linkType;
            action.b = linkType;
            // When the provider carries the attachment as content, the action names that content's
            // type; otherwise the provider object itself is attached and the action keeps its
            // default kind. The provider can't be null here, as answer 1 sets it.
            if (data->HasTakeableContent(provider, nullptr, &content)) {
                action.kind = 1;
                action.c = content->type;
            }
            if (provider->ApplyActionWith(&action, object)) used.Add(provider);
        };
        attach(1, true);
        CObjectContent* tape = nullptr;
        CInventoryObject* holder = nullptr;
        if (CheckFavouriteTape(object, side.main, &tape, &holder) == 1) {
            // One unit of tape is spent before the object is marked, and the check above has made
            // sure the content isn't empty.
            tape->TransferTo(1, nullptr);
            CObjectContent* unitContent = nullptr;
            auto* stick =
                data->HasTakeableContent(object, nullptr, &unitContent) && unitContent->HasUnitStates()
                    ? dynamic_cast<CStickContent*>(unitContent)
                    : nullptr;
            // The mark is set where IsTapedForFavourite will look for it, or the link type 0 step
            // below would not run.
            if (stick)
                stick->SetTopUnitLit();
            else
                object->SetTaped(true);
            used.Add(holder);
        }
        // Tape state is read again rather than taken from the snapshot, so an object taped just
        // above qualifies as well as one that was taped before.
        if (IsTapedForFavourite(object)) attach(0, true);
        CObjectContent* liquid = nullptr;
        holder = nullptr;
        if (CheckFavouriteFireBullets(object, side.main, &liquid, &holder) == 1) {
            // A single unit of liquid covers the whole magazine, however many bullets are loaded.
            liquid->TransferTo(1, nullptr);
            // AmmoOf gives a const view because the read-only checks use it too; the object here
            // is non-const, so its bullets may be written.
            if (auto* ammo = const_cast<CAmmoContent*>(AmmoOf(object)))
                for (uint32_t i = 0; i < ammo->bulletCount; ++i)
                    ammo->bullets[i] = {1, CAmmoContent::kFireSeconds};
            used.Add(holder);
        }
    }
}

// Completes just the side of the hand that took the object and passes null for the other. The
// request's handleHigh is used as the favourite's index, and CompleteFavourite rejects it when out
// of range.
void CHeroInventory::FinishFavouriteTake(const CInventoryRequest& request) {
    CInventoryObject* taken = AsInventoryObject(request.object);
    if (!taken || request.hand < 0 || request.hand > 1) return;
    CUsedObjects used;
    CompleteFavourite(request.handleHigh, request.hand == 0 ? taken : nullptr,
                      request.hand == 1 ? taken : nullptr, used);
    for (int32_t i = 0; i < used.count; ++i)
        if (!used.items[i]->HasLiveContents()) RemoveObject(used.items[i], 1);
}

// ---- Tips ---------------------------------------------------------------------------------------------

int32_t CHeroInventory::ChooseInventoryTip() const {
    if (!data || !g_GameConfig.Inventory.UseInventoryTips) return 4;
    const CProgressState& state = g_ProgressState;
    if (inventoryTipsAllowed) {
        const int32_t occupied = CountOccupiedPockets();
        if (!state.slotFlags[0] && occupied > 1) return 0;
        if (!state.slotFlags[1] && occupied > 6) return 1;
    }
    const bool left = AsInventoryObject(HeroSide().HandEntry(0)) != nullptr;
    const bool right = AsInventoryObject(HeroSide().HandEntry(1)) != nullptr;
    if (!state.slotFlags[2] && left && right) return 2;
    return 4;
}

void CHeroInventory::IntroduceFavourites() {
    if (!data) return;
    g_ProgressState.inventoryFlag = true;
}

void CHeroInventory::UpdateHandTip() {
    CProgressState& state = g_ProgressState;
    // Waits for slotFlags[2] and runs until slotFlags[3] is set, which makes this tip a single
    // event in the progress. Pending requests hold it back, since the hands may be about to
    // change.
    if (!state.slotFlags[2] || state.slotFlags[3] || tipBlocked || requestCount > 0) return;
    if (!HeroSide().HeroPresent() || !HeroSide().HeroIdleForTips()) return;
    const bool left = AsInventoryObject(HeroSide().HandEntry(0)) != nullptr;
    const bool right = AsInventoryObject(HeroSide().HandEntry(1)) != nullptr;
    const char* text = left && right ? "TIP=FavoritesHandsFull"
                       : right       ? "TIP=FavoritesHandRight"
                       : left        ? "TIP=FavoritesHandLeft"
                                     : "TIP=FavoritesHandsEmpty";
    if (auto* tips = dynamic_cast<CEntity*>(g_GameData.tipsEntityToNotify.entity)) {
        CMsgEntCustom message(text, 0.0f, 0.0f);
        message.Send(this, tips);
    }
    // The flag is set before the checkpoint is asked for, so progress captured there already
    // counts the tip as done.
    state.slotFlags[3] = true;
    HeroSide().SaveCheckpoint();
}

const char* GetDescriptionClipName(const CObjectSetSnapshot& description, char* buffer, size_t size) {
    const CObjectSnapshot& main = description.main;
    ItemNameKey key;
    // An unset description still yields a name, built from a key with default values.
    if (!main.IsSet()) return BuildItemClipName(key, buffer, size);
    key.type = main.Type();
    key.subType = main.SubType();
    key.taped = (main.flags & kSnapshotTaped) != 0;
    key.fireBullets = (main.flags & kSnapshotFireBullets) != 0;
    if (description.subs[0].IsSet())
        key.attachment0Type = description.subs[0].Type(),
        key.attachment0SubType = description.subs[0].SubType();
    if (description.subs[1].IsSet())
        key.attachment1Type = description.subs[1].Type(),
        key.attachment1SubType = description.subs[1].SubType();
    const uint32_t liquid = main.contents[ECONTENT_TYPE_Liquid].contentKey;
    // The subtype is taken from the high half if the low half says liquid: 0x00020000 gives 2.
    // Without a liquid record the key gets 3.
    key.liquid = liquid != 0xFFFFFFFFu && (liquid & 0xFFFFu) == uint32_t(ECONTENT_TYPE_Liquid)
                     ? int32_t(liquid >> 16)
                     : 3;
    return BuildItemClipName(key, buffer, size);
}
