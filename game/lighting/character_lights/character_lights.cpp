/*
 * Lights each registered character with two light slots taken from the zone it stands in, and
 * blends them when the zone changes. A CCharacterLightManager loads its zone descriptions from a
 * bank, resolves them in Bind and registers with the global manager. There UpdateStates picks a
 * light list by the character's position and moves the blend on, and WriteStates puts the mixed
 * result into the character's render records. States point straight into the sets' lists, so a set
 * has to be unregistered before its descriptions go away.
 */
#include "game/lighting/character_lights/character_lights.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/scene/display/display.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/zones/zone.h"

// Its constructor runs OnEngineCreate, so it starts with no sets, no characters and an empty
// default list.
CGlobalCharacterLightManager g_GlobalCharacterLightManager;

namespace {

// Parallel or opposite directions: their turn has no axis of its own.
constexpr float kParallelCos = 0.999f;

// A light's own params win over its data params. When both are null, SetTargetLights leaves the
// slot empty.
const CLightParams* CurrentParams(const CLightEntity& light) {
    return light.params ? light.params : light.dataParams;
}

// The fourth component is scaled by the intensity along with the colour.
Vec4 Colour(const float (&rgba)[4], float intensity) {
    return {rgba[0] * intensity, rgba[1] * intensity, rgba[2] * intensity, rgba[3] * intensity};
}

// Plain linear mix without a clamp: 0 gives a, 1 gives b, and a t above 1 would overshoot.
// UpdateState caps the blend at 1 for this reason.
Vec4 Mix(const Vec4& a, const Vec4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// The kind mask is what makes the static_cast valid; any other entity, or null, gives null.
CActorEntity* ActorOf(CEntity* entity) {
    return entity && (entity->KindMask() & kEntityKindActor) ? static_cast<CActorEntity*>(entity) : nullptr;
}

}  // namespace

// ---- The slots' arithmetic ------------------------------------------------------------------------------

Vec4 TurnCharacterLightDirection(const Vec4& a, const Vec4& b, float t) {
    // Both directions have to be of unit length, since their dot product is used as the cosine of
    // the angle. From (1, 0, 0) to (0, 0, 1) with t 0.5 the axis is (0, -1, 0) and the turn 45
    // degrees, which gives about (0.707, 0, 0.707). The turn keeps the length at 1, where a linear
    // mix would shorten it.
    const float c = Vec4DotXYZ(a, b);
    Vec4 axis;
    float angle;
    // 0.999 is the cosine of about 2.6 degrees. Nearer than that the cross product is too short to
    // give a steady axis.
    if (std::fabs(c) >= kParallelCos) {
        // No plane of their own: turn about an axis across the source, away from Y (or X when the source is
        // itself near Y).
        const Vec4 unitY = {0, 1, 0, 0};
        const Vec4 unitX = {1, 0, 0, 0};
        const Vec4 other = std::fabs(Vec4DotXYZ(a, unitY)) >= kParallelCos ? unitX : unitY;
        axis = Vec3Cross(a, other);
        // Nearly equal directions do not turn at all and a comes back. Opposite ones make a half
        // turn: from (0, 0, 1) to (0, 0, -1) the axis is (-1, 0, 0), and at t 0.5 the direction
        // passes through (0, 1, 0).
        angle = c > 0.0f ? 0.0f : 3.14159265f;
    } else {
        axis = Vec3Cross(a, b);
        angle = std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
    }
    const float length = std::sqrt(Vec4DotXYZ(axis, axis));
    // A zero source direction gives an axis of length 0; returning here avoids dividing by it.
    if (length <= 0.0f || angle * t == 0.0f) return {a.x, a.y, a.z, 0.0f};
    axis = Vec4Scale(axis, 1.0f / length);
    axis.w = 0.0f;
    // Rodrigues' rotation of a about the unit axis by angle x t; the axis is across a (a cross product with
    // it), so a has no part along the axis to keep.
    const float theta = angle * t;
    const float cs = std::cos(theta), sn = std::sin(theta);
    const Vec4 cross = Vec3Cross(axis, a);
    return {a.x * cs + cross.x * sn, a.y * cs + cross.y * sn, a.z * cs + cross.z * sn, 0.0f};
}

void BlendCharacterLightSlot(const CCharacterLightSlot& source, const CCharacterLightSlot& target,
                             float blend, oxGfxClipPlaneAttachment::Entry& out) {
    // An empty side borrows the other's direction, so a light that appears or fades out changes
    // only its colours and does not swing. With both sides empty the target's direction is used as
    // it stands.
    const Vec4 from = source.valid ? source.direction : target.direction;
    const Vec4 to = target.valid ? target.direction : from;
    // Set even when both slots are empty, so the entry is enabled after every blend.
    out.enabled = 1;
    out.plane = TurnCharacterLightDirection(from, to, blend);
    out.a = Mix(source.ambient, target.ambient, blend);
    out.b = Mix(source.diffuse, target.diffuse, blend);
    out.c = Mix(source.specular, target.specular, blend);
}

// ---- Taking lights over ---------------------------------------------------------------------------------

void TakeOverCharacterLight(CEntity& light, bool full) {
    // Both kinds of takeover do this; only the full one, used for lights named in zone
    // descriptions, goes on to the render light. The default lists pass false, so their lights
    // keep it.
    light.ClearListPermissions();
    if (!full || !light.IsKindOf(CLightEntity::s_ClassDesc.code)) return;
    // The kind test above makes this cast valid.
    auto& entity = static_cast<CLightEntity&>(light);
    entity.applyOn = 1;
    entity.DestroyRenderLight();
}

// ---- Zone descriptions ----------------------------------------------------------------------------------

void CCharacterLightZoneDesc::Read(CResourceBank* owner, const oxXMBNode& node) {
    zoneId = ReadPropertyU64(node, "Zone");
    zone = nullptr;
    // Emptied first, so a missing array or a full arena leaves a description with no lights, not a
    // stale list.
    lights = {};
    const oxXMBNode array = node.GetChildByName("Lights");
    const int32_t n = array.IsArray() ? array.GetArraySize() : 0;
    if (n > 0) {
        void* memory =
            ArenaAllocAligned(owner, sizeof(CCharacterLightEntry) * size_t(n), alignof(CCharacterLightEntry));
        if (memory) {
            lights.entries = static_cast<CCharacterLightEntry*>(memory);
            // Only the ids are known at load; the light pointers stay null until Bind.
            for (int32_t i = 0; i < n; ++i)
                new (&lights.entries[i]) CCharacterLightEntry{array.GetArrayItem(i).GetUInt64(), nullptr, 0};
            lights.capacity = lights.count = n;
        } else {
            ObjectLog().Error(
                "Character lights: no room for %d lights in the bank's arena; the zone has none\n", n);
        }
    }
    blendInTime = XmbReadFloat(node, "BlendInTime", 0.5f);
    // The rate is blend per second: 0.5 seconds gives 2. A time of 0.001 or less gives 0, which
    // UpdateState takes as an immediate switch, and the division by a near-zero time is avoided.
    blendRate = blendInTime > 0.001f ? 1.0f / blendInTime : 0.0f;
}

void CCharacterLightZoneDesc::Clear() {
    lights = {};  // the arena keeps the memory
    zone = nullptr;
}

// Needs the ids from Read. An id of 0 is left unresolved without an error, while one that is set
// but not found is logged.
void CCharacterLightZoneDesc::Bind(CResourceBank* owner) {
    zone = zoneId ? dynamic_cast<const CZone*>(FindZone(owner, zoneId)) : nullptr;
    if (zoneId && !zone)
        ObjectLog().Error("Character lights: zone %016llX not found\n",
                          static_cast<unsigned long long>(zoneId));
    for (int32_t i = 0; i < lights.count; ++i) {
        CCharacterLightEntry& entry = lights.entries[i];
        CResource* found = entry.id ? FindEntity(owner, entry.id) : nullptr;
        auto* entity = dynamic_cast<CEntity*>(found);
        // An entity of another kind is refused and logged like a missing one. The entry stays in
        // the list with a null light, because its position chooses the slot: if entry 0 is
        // missing, entry 1 still feeds slot 1.
        entry.light = entity && entity->IsKindOf(CLightEntity::s_ClassDesc.code) ? entity : nullptr;
        if (!entry.light) {
            if (entry.id)
                ObjectLog().Error("Character lights: light %016llX not found; its slot stays empty\n",
                                  static_cast<unsigned long long>(entry.id));
            continue;
        }
        TakeOverCharacterLight(*entry.light, true);
    }
}

// The ids and the blend rate stay, so the description can be bound again.
void CCharacterLightZoneDesc::Unbind() {
    zone = nullptr;
    for (int32_t i = 0; i < lights.count; ++i)
        lights.entries[i].light = nullptr;
}

// ---- The bank resource ----------------------------------------------------------------------------------

CCharacterLightManager::~CCharacterLightManager() {
    // States may hold pointers into this set's descriptions, so they have to let go before the
    // memory is given up.
    g_GlobalCharacterLightManager.UnregisterSet(this);
}

void CCharacterLightManager::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    descs = nullptr;
    descCount = 0;
    const oxXMBNode array = node.GetChildByName("ZoneDescArray");
    const int32_t n = array.IsArray() ? array.GetArraySize() : 0;
    if (n > 0) {
        void* memory = ArenaAllocAligned(owner, sizeof(CCharacterLightZoneDesc) * size_t(n),
                                         alignof(CCharacterLightZoneDesc));
        if (memory) {
            descs = static_cast<CCharacterLightZoneDesc*>(memory);
            // All descriptions are constructed and counted before the first is read, so a Clear or
            // Unbind always walks constructed objects.
            for (int32_t i = 0; i < n; ++i)
                new (&descs[i]) CCharacterLightZoneDesc();
            descCount = n;
            for (int32_t i = 0; i < n; ++i)
                descs[i].Read(owner, array.GetArrayItem(i));
        } else {
            ObjectLog().Error("Character lights %s: no room for %d zone descriptions in the bank's arena\n",
                              name, n);
        }
    }
    // The default description is read even if the array is missing or found no room.
    defaultDesc = CCharacterLightZoneDesc{};
    defaultDesc.Read(owner, node.GetChildByName("DefaultZoneDesc"));
}

void CCharacterLightManager::Clear() {
    for (int32_t i = 0; i < descCount; ++i)
        descs[i].Clear();
    defaultDesc.Clear();
}

void CCharacterLightManager::Bind() {
    // Zones and lights are resolved before the set is registered, since registering is what lets
    // FindCharacterLights see them.
    for (int32_t i = 0; i < descCount; ++i)
        descs[i].Bind(bank);
    defaultDesc.Bind(bank);
    if (!g_GlobalCharacterLightManager.RegisterSet(this))
        ObjectLog().Error("Character lights %s: %d sets are registered already; this one lights nobody\n",
                          name, CGlobalCharacterLightManager::kMaxSets);
}

void CCharacterLightManager::Unbind() {
    // The reverse order of Bind: the states let go of the lists before the lists lose their
    // lights.
    g_GlobalCharacterLightManager.UnregisterSet(this);
    for (int32_t i = 0; i < descCount; ++i)
        descs[i].Unbind();
    defaultDesc.Unbind();
}

// ---- States ---------------------------------------------------------------------------------------------

void CCharacterLightState::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    zoneLights = nullptr;
    previousLights = nullptr;
    // 1 means no blend is running. As zoneLights is null too, the next UpdateState sees a new list
    // and fades it in from the emptied slots. The character reference is kept.
    blend = 1.0f;
    for (int i = 0; i < 2; ++i) {
        target[i].Empty();
        source[i].Empty();
    }
}

// ---- The global manager ---------------------------------------------------------------------------------

CGlobalCharacterLightManager::CGlobalCharacterLightManager()
    : CManagerInterface(kManagerId, "g_GlobalCharacterLightManager") {
    OnEngineCreate();
}

void CGlobalCharacterLightManager::OnEngineCreate() {
    for (CWeakRef& set : sets)
        set.Reset();
    for (CCharacterLightState& state : states) {
        // Sets and characters are dropped here as well; ResetAll keeps both registered.
        state.character.Reset();
        state.Reset();
    }
    for (CCharacterLightEntry& entry : defaultEntries)
        entry = {};
    // The list points at the fixed array inside the manager, so its address stays the same
    // whatever lights it holds. ForgetDefaultList exists because of this.
    defaultLights = {kDefaultCapacity, 0, defaultEntries};
    defaultRate = 0.0f;
    defaultFromScript = 0;
}

// Characters stay registered and blend in again from empty slots at the next update.
void CGlobalCharacterLightManager::ResetAll() {
    for (CCharacterLightEntry& entry : defaultEntries)
        entry = {};
    defaultLights.count = 0;
    defaultRate = 0.0f;
    for (CCharacterLightState& state : states)
        state.Reset();
}

bool CGlobalCharacterLightManager::RegisterSet(CCharacterLightManager* set) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!set) return false;
    // All slots are searched for the set before a free one is taken; a single pass could stop at a
    // free slot ahead of the one that already holds it and register it twice.
    for (CWeakRef& slot : sets)
        if (slot.value == set) return true;
    for (CWeakRef& slot : sets) {
        if (slot.value) continue;
        slot.Assign(set);
        return true;
    }
    return false;
}

// Reads the set's descriptions to compare addresses, so the set has to be still intact; the
// destructor calls this from its body, while its members still live. Clearing the slot alone would
// leave states with pointers into the set.
void CGlobalCharacterLightManager::UnregisterSet(CCharacterLightManager* set) {
    if (!set) return;
    for (CWeakRef& slot : sets) {
        if (slot.value == set) slot.Reset();
    }
    // A state that still points at the set's lists blends anew from what it shows.
    for (CCharacterLightState& state : states) {
        bool owned = false;
        for (int32_t i = 0; i < set->descCount; ++i)
            owned |=
                state.zoneLights == &set->descs[i].lights || state.previousLights == &set->descs[i].lights;
        // The default description's list can be in use as well and is not part of the array.
        owned |=
            state.zoneLights == &set->defaultDesc.lights || state.previousLights == &set->defaultDesc.lights;
        if (owned) state.Reset();
    }
}

bool CGlobalCharacterLightManager::RegisterCharacterLight(CEntity* character) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!character) return false;
    for (CCharacterLightState& state : states) {
        if (state.character.value) continue;
        // A slot whose character has gone may still carry that character's lists and blend, so it
        // is emptied before it is given away. False is returned when no slot is free.
        state.Reset();
        state.character.Assign(character);
        return true;
    }
    return false;
}

bool CGlobalCharacterLightManager::UnregisterCharacterLight(CEntity* character) {
    if (!character) return false;
    for (CCharacterLightState& state : states) {
        if (state.character.value != character) continue;
        // Emptying the state drops its list pointers; the slot becomes free only when the
        // character reference goes below.
        state.Reset();
        state.character.Reset();
        return true;
    }
    return false;
}

int32_t CGlobalCharacterLightManager::SetCount() const {
    int32_t n = 0;
    for (const CWeakRef& set : sets)
        n += set.value ? 1 : 0;
    return n;
}

int32_t CGlobalCharacterLightManager::StateCount() const {
    int32_t n = 0;
    for (const CCharacterLightState& state : states)
        n += state.character.value ? 1 : 0;
    return n;
}

const CCharacterLightState* CGlobalCharacterLightManager::StateOf(const CEntity* character) const {
    // Without this test a null character would match the first free state.
    if (!character) return nullptr;
    for (const CCharacterLightState& state : states)
        if (state.character.value == character) return &state;
    return nullptr;
}

// UpdateState notices a change by comparing list addresses, and the default list's address never
// changes. Nulling the pointers makes characters on it blend to the new lights, and keeps the old
// contents from passing for the zone being left.
void CGlobalCharacterLightManager::ForgetDefaultList() {
    for (CCharacterLightState& state : states) {
        if (state.zoneLights == &defaultLights) state.zoneLights = nullptr;
        if (state.previousLights == &defaultLights) state.previousLights = nullptr;
    }
}

void CGlobalCharacterLightManager::SetDefaultCharacterLightsFromArray(const CCharacterLightEntry* entries,
                                                                      int32_t count, float rate) {
    ForgetDefaultList();
    defaultLights.count = 0;
    for (int32_t i = 0; entries && i < count && defaultLights.count < kDefaultCapacity; ++i) {
        // Null entries are skipped and the rest move up: {null, A, B} puts A in slot 0 and B in
        // slot 1. This differs from zone descriptions, where an empty entry keeps its place.
        if (!entries[i].light) continue;
        TakeOverCharacterLight(*entries[i].light, false);
        defaultEntries[defaultLights.count++] = {entries[i].light->id, entries[i].light, entries[i].word};
    }
    // Clears what a longer earlier list left behind. Lights beyond kDefaultCapacity are ignored.
    for (int32_t i = defaultLights.count; i < kDefaultCapacity; ++i)
        defaultEntries[i] = {};
    defaultRate = rate;
    defaultFromScript = 1;
}

void CGlobalCharacterLightManager::SetDefaultCharacterLightsFromList(CEntity* const* entities, int32_t count,
                                                                     float rate) {
    ForgetDefaultList();
    defaultLights.count = 0;
    for (int32_t i = 0; entities && i < count && defaultLights.count < kDefaultCapacity; ++i) {
        CEntity* light = entities[i];
        // Entities that are null or not lights are skipped, and the lights after them move up.
        if (!light || !light->IsKindOf(MakeClassCode("_LGT"))) continue;
        TakeOverCharacterLight(*light, false);
        defaultEntries[defaultLights.count++] = {light->id, light, 0};
    }
    for (int32_t i = defaultLights.count; i < kDefaultCapacity; ++i)
        defaultEntries[i] = {};
    defaultRate = rate;
    // The array version sets this to 1, so the flag tells which of the two filled the list last.
    defaultFromScript = 0;
}

// Sets are searched in slot order and the first description that contains the point wins, even
// over a default zone found in an earlier set: if set 0 matches only by its default and set 1 by a
// description, set 1's lights are used. The result always has a list.
CCharacterLightChoice CGlobalCharacterLightManager::FindCharacterLights(const Vec4& point) const {
    CCharacterLightChoice held;
    for (const CWeakRef& slot : sets) {
        // RegisterSet is what fills these slots, and it accepts only this type, so the cast holds.
        const auto* set = static_cast<const CCharacterLightManager*>(slot.value);
        if (!set) continue;
        for (int32_t i = 0; i < set->descCount; ++i) {
            const CCharacterLightZoneDesc& desc = set->descs[i];
            if (desc.zone && desc.zone->ContainsPoint(point)) return {&desc.lights, desc.blendRate};
        }
        // A set's default zone holds only until a later set's description contains the point.
        const CCharacterLightZoneDesc& fallback = set->defaultDesc;
        if (!held.lights && fallback.zone && fallback.zone->ContainsPoint(point))
            held = {&fallback.lights, fallback.blendRate};
    }
    if (held.lights) return held;
    // The manager's own list may be empty; both target slots are then emptied and the character
    // fades to them.
    return {&defaultLights, defaultRate};
}

void CGlobalCharacterLightManager::SetTargetLights(CCharacterLightState& state,
                                                   const CCharacterLightList* list) {
    state.zoneLights = list;
    // Only the first two entries of a list count; a shorter list leaves the remaining slots empty.
    for (int32_t i = 0; i < 2; ++i) {
        CCharacterLightSlot& slot = state.target[i];
        CEntity* entity = list && i < list->count ? list->entries[i].light : nullptr;
        const auto* light = entity && entity->IsKindOf(CLightEntity::s_ClassDesc.code)
                                ? static_cast<const CLightEntity*>(entity)
                                : nullptr;
        const CLightParams* params = light ? CurrentParams(*light) : nullptr;
        if (!params) {
            slot.Empty();
            continue;
        }
        // The light shines along the third row of its world matrix. Direction and colours are
        // copied here, and UpdateState calls this only when the list changes, so a light that
        // moves later is not followed.
        const Vec4& z = light->worldMatrix.r[2];
        slot.valid = 1;
        slot.direction = {z.x, z.y, z.z, 0.0f};
        slot.ambient = Colour(params->ambient, params->intensity);
        slot.diffuse = Colour(params->diffuse, params->intensity);
        slot.specular = Colour(params->specular, params->intensity);
    }
}

namespace {

// The first "CULP" record of each of the character's instances, in model order; visit(record).
template <class Visit>
void ForEachCharacterRecord(CEntity* character, Visit visit) {
    // A character that is no actor, or has no display yet, simply gets no visits.
    CActorEntity* actor = ActorOf(character);
    const oxGfxDisplayInstance* display = actor ? actor->display : nullptr;
    if (!display) return;
    for (uint32_t i = 0; i < display->subInstanceCount; ++i) {
        oxGfxInstance* instance = display->subInstances[i];
        if (!instance || !instance->IsInstOrRope()) continue;
        auto* record =
            static_cast<oxGfxClipPlaneAttachment*>(instance->FindAttachment(oxGfxClipPlaneAttachment::kKind));
        if (record) visit(*record);
    }
}

// What the record shows now (what the render side will draw next), as two slots.
void ShownSlots(CEntity* character, CCharacterLightSlot (&out)[2]) {
    // WriteState gives all the records the same two entries, so the first one speaks for the whole
    // character. With no record at all, `out` keeps what it held.
    bool found = false;
    ForEachCharacterRecord(character, [&](oxGfxClipPlaneAttachment& record) {
        if (found) return;
        found = true;
        auto* own = dynamic_cast<CCharacterLightRecord*>(&record);
        // WriteState makes the same choice between the two arrays; they have to agree, or a blend
        // would start from values that were never written.
        const oxGfxClipPlaneAttachment::Entry* entries = own ? own->written : record.entries;
        for (int i = 0; i < 2; ++i) {
            out[i].valid = entries[i].enabled;
            out[i].direction = entries[i].plane;
            out[i].ambient = entries[i].a;
            out[i].diffuse = entries[i].b;
            out[i].specular = entries[i].c;
        }
    });
}

}  // namespace

namespace {

// The lights a character shows once a blend has come to its end, once per blend.
void LogBlendedIn(const CEntity& character, const CCharacterLightState& state) {
    // snprintf cuts a longer text to fit the 256 bytes, so a slot can lose its tail in the log but
    // never overrun.
    char slots[2][256];
    for (int i = 0; i < 2; ++i) {
        const CCharacterLightSlot& s = state.target[i];
        if (!s.valid) {
            std::snprintf(slots[i], sizeof(slots[i]), "empty");
            continue;
        }
        std::snprintf(slots[i], sizeof(slots[i]),
                      "direction (%g, %g, %g), ambient (%g, %g, %g, %g), diffuse (%g, %g, %g, %g), specular "
                      "(%g, %g, %g, %g)",
                      double(s.direction.x), double(s.direction.y), double(s.direction.z),
                      double(s.ambient.x), double(s.ambient.y), double(s.ambient.z), double(s.ambient.w),
                      double(s.diffuse.x), double(s.diffuse.y), double(s.diffuse.z), double(s.diffuse.w),
                      double(s.specular.x), double(s.specular.y), double(s.specular.z), double(s.specular.w));
    }
    ObjectLog().Message("Character lights %s: blended in; slot 0 %s; slot 1 %s\n", character.name, slots[0],
                        slots[1]);
}

}  // namespace

void CGlobalCharacterLightManager::UpdateState(CCharacterLightState& state, float frameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* character = static_cast<CEntity*>(state.character.value);
    // The character is gone: emptying the state drops its list pointers, and UpdateStates passes
    // it over from then on.
    if (!character) {
        state.Reset();
        return;
    }
    Vec4 point = character->worldMatrix.r[3];
    // The position row is used as a point, so w is set to 1 for the zone test.
    point.w = 1.0f;
    const CCharacterLightChoice choice = FindCharacterLights(point);
    // Lists are compared by address, not by content, so two zones with the same lights still start
    // a blend.
    if (choice.lights != state.zoneLights) {
        // The zone changed in mid-blend, so the new blend starts from what is shown now, not from
        // the old target. Turning back at 0.3 continues at 0.7, and at a rate of 2 it ends 0.15
        // seconds later. Any other zone starts at 0.
        if (state.blend < 1.0f) {
            // Walking back into the zone being left resumes from the mirrored point of the blend.
            state.blend = choice.lights == state.previousLights ? 1.0f - state.blend : 0.0f;
            ShownSlots(character, state.source);
        } else {
            // The last blend had ended, so its target is what the character shows and becomes the
            // new source. This copy has to come before SetTargetLights overwrites the target.
            state.source[0] = state.target[0];
            state.source[1] = state.target[1];
            state.blend = 0.0f;
        }
        // Remembers the list being left so that a return to it can be recognised. The test above
        // needs the old value, so this comes after it.
        state.previousLights = state.zoneLights;
        SetTargetLights(state, choice.lights);
    }
    // Taken after a possible restart and before the step, so the log line appears once per blend,
    // also for one that ends in its first frame.
    const bool blending = state.blend < 1.0f;
    // The rate belongs to the zone being entered. At a rate of 2, a frame of 0.016 seconds adds
    // 0.032, so a full blend takes 32 frames; a rate of 0 completes it at once.
    if (choice.rate > 0.0f)
        state.blend += frameTime * choice.rate;
    else
        state.blend = 1.0f;
    if (state.blend >= 1.0f) {
        state.blend = 1.0f;
        state.previousLights = nullptr;
        // At a blend of 1 only the target counts, and with an empty source its direction is taken
        // over exactly.
        state.source[0].Empty();
        state.source[1].Empty();
        if (blending) LogBlendedIn(*character, state);
    }
}

void CGlobalCharacterLightManager::UpdateStates(float frameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CCharacterLightState& state : states)
        if (state.character.value || state.zoneLights || state.previousLights) UpdateState(state, frameTime);
}

void CGlobalCharacterLightManager::WriteState(const CCharacterLightState& state) {
    auto* character = static_cast<CEntity*>(state.character.value);
    if (!character) return;
    oxGfxClipPlaneAttachment::Entry blended[2];
    // Mixed once per character, then copied into every record, so all parts of the model are lit
    // alike.
    for (int i = 0; i < 2; ++i)
        BlendCharacterLightSlot(state.source[i], state.target[i], state.blend, blended[i]);
    ForEachCharacterRecord(character, [&](oxGfxClipPlaneAttachment& record) {
        auto* own = dynamic_cast<CCharacterLightRecord*>(&record);
        oxGfxClipPlaneAttachment::Entry* entries = own ? own->written : record.entries;
        entries[0] = blended[0];
        entries[1] = blended[1];
    });
}

void CGlobalCharacterLightManager::WriteStates() {
    // Settled characters are written too, so a record that joins the model after the blend still
    // gets its lights.
    for (const CCharacterLightState& state : states)
        if (state.character.value) WriteState(state);
}

// ---- The bank table -------------------------------------------------------------------------------------

namespace {

class CCharacterLightManagerTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* memory =
            ArenaAllocAligned(bank, sizeof(CCharacterLightManager), alignof(CCharacterLightManager));
        // Null when the bank's arena has no room. The object lives in that arena, so it must not
        // be deleted.
        return memory ? new (memory) CCharacterLightManager : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeCharacterLightManagerTable(const char* name) {
    return std::make_unique<CCharacterLightManagerTable>(name);
}

}  // namespace

void InstallCharacterLightBankType(float (*frameTime)()) {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("CharacterLightManager", MakeCharacterLightManagerTable);
    // The function is kept here and not called, so it has to stay valid until
    // RemoveCharacterLightBankType.
    g_GlobalCharacterLightManager.frameTime = frameTime;
}

void RemoveCharacterLightBankType() {
    // The name has to match the one used at installation, since the maker is registered under it.
    RegisterTypeTableMaker("CharacterLightManager", nullptr);
    g_GlobalCharacterLightManager.frameTime = nullptr;
}
