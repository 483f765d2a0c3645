/*
 * Runs the visible shots from a fixed pool, with no allocation of shots while they fly. SpawnShot
 * takes a slot from the free list, UpdateShots moves it to its target and lets it fade, and Free
 * returns it. DrawShots only feeds the ribbon trails. Each shot points at a look it does not own,
 * so the owner link is tested before the look is used.
 */
#include "game/inventory/tools/weapons/shots.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/world/scene/scene_manager.h"

// ---- Looks ----------------------------------------------------------------------------------------------

void CSpriteAnim::Read(CResourceBank* bank, const oxXMBNode& node) {
    present = node.FindChild("Material") >= 0;
    if (present) ReadResourceRefList(material, bank, node.GetChildByName("Material"));
    // The three counts are kept in eight bits, so the data has to stay within 0 to 255.
    frameCount = uint8_t(XmbReadInt(node, "FrameCount", 0));
    framesInARow = uint8_t(XmbReadInt(node, "FramesInARow", 1));
    rowCount = uint8_t(XmbReadInt(node, "RowCount", 1));
    animDuration = XmbReadFloat(node, "AnimDuration", 0.0f);
    timeOffset = XmbReadFloat(node, "TimeOffset", 0.0f);
    alpha = 255;
}

void CProjectileLook::Read(CResourceBank* bank, const oxXMBNode& node) {
    speed = XmbReadFloat(node, "Speed", 1.0f);
    // Each sprite is reset before its key is looked for, so a missing key leaves one without
    // material.
    const auto sprite = [&](CSpriteAnim& out, const char* key) {
        out = CSpriteAnim();
        if (node.FindChild(key) >= 0) out.Read(bank, node.GetChildByName(key));
    };
    sprite(core, "CoreMaterial");
    coreLength = XmbReadFloat(node, "CoreLength", 1.0f);
    coreRadius = XmbReadFloat(node, "CoreRadius", 1.0f);
    sprite(coreFacing, "CoreFacingMaterial");
    coreFadeDuration = XmbReadFloat(node, "CoreFadeDuration", 0.2f);
    sprite(smoke, "SmokeMaterial");
    smokeRadius = XmbReadFloat(node, "SmokeRadius", 1.0f);
    smokeRadiusGrowth = XmbReadFloat(node, "SmokeRadiusGrowth", 1.0f);
    sprite(smokeFacing, "SmokeFacingMaterial");
    smokeFadeDuration = XmbReadFloat(node, "SmokeFadeDuration", 0.5f);
    carriedFxId = 0;
    carriedFxFadeDuration = 0.2f;
    if (node.FindChild("CarriedFx") >= 0) {
        const oxXMBNode fx = node.GetChildByName("CarriedFx");
        carriedFxId = ReadPropertyU64(fx, "Fx");
        carriedFxFadeDuration = XmbReadFloat(fx, "FadeDuration", 0.2f);
    }
    hasRibbon = false;
    if (node.FindChild("Ribbon") >= 0) {
        const oxXMBNode ribbons = node.GetChildByName("Ribbon");
        // Only the first item of the array is used; an empty array means no ribbon.
        if (ribbons.GetArraySize() > 0) {
            ribbon.Read(bank, ribbons.GetArrayItem(0));
            hasRibbon = true;
        }
    }
}

void CProjectileLook::Clear() {
    for (CSpriteAnim* sprite : {&core, &coreFacing, &smoke, &smokeFacing})
        ClearResourceRefList(sprite->material);
    ClearResourceRefList(ribbon.material);
}

// Works out how long a shot lingers after arrival, counting only parts that have a material. With
// fades of 0.2 for the core and 0.5 for the smoke the result is 0.5, or 0.2 if there is no smoke
// material. Run it again after changing a fade or a material.
void CProjectileLook::Resolve(CResourceBank* bank) {
    for (CSpriteAnim* sprite : {&core, &coreFacing, &smoke, &smokeFacing})
        ResolveRefListBasicKinds(sprite->material, bank);
    if (hasRibbon) ResolveRefListBasicKinds(ribbon.material, bank);
    // The carried effect is not resolved: shots carry no effect instance, so its fade does not count.
    longestFade = 0.0f;
    if (core.HasMaterial() || coreFacing.HasMaterial()) longestFade = std::max(0.0f, coreFadeDuration);
    if (smoke.HasMaterial() || smokeFacing.HasMaterial())
        longestFade = std::max(longestFade, smokeFadeDuration);
}

void CProjectileLook::Unresolve() {
    for (CSpriteAnim* sprite : {&core, &coreFacing, &smoke, &smokeFacing})
        UnbindRefListBasicKinds(sprite->material);
    if (hasRibbon) UnbindRefListBasicKinds(ribbon.material);
}

// ---- The pool -------------------------------------------------------------------------------------------

namespace {

// The vector owns the slots and both lists point into it, so it must not be resized while shots
// are linked. Live shots form a doubly linked list from head to tail; free ones are chained by
// next alone.
struct CShotPool {
    std::vector<CShot> storage;
    CShot* free = nullptr;
    CShot* head = nullptr;
    CShot* tail = nullptr;
    int32_t used = 0;
};
CShotPool s_pool;

// For shots on the live list only. A shot without a neighbour on one side is at that end, so the
// head or tail moves instead.
void Unlink(CShot& shot) {
    (shot.previous ? shot.previous->next : s_pool.head) = shot.next;
    (shot.next ? shot.next->previous : s_pool.tail) = shot.previous;
    shot.next = shot.previous = nullptr;
}

void Free(CShot& shot) {
    if (shot.ribbon) {
        // The ribbon is let go rather than destroyed, so the trail can finish without the shot.
        shot.ribbon->autoRelease = 1;
        shot.ribbon = nullptr;
    }
    shot.owner.Reset();
    // Unlink has to run before next is reused for the free list, since it reads and then clears
    // both links.
    Unlink(shot);
    shot.next = s_pool.free;
    s_pool.free = &shot;
    --s_pool.used;
}

}  // namespace

void InitShots(int32_t capacity) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Live shots go first, while their slots still exist, so that ribbons and owner links are
    // released before the storage is replaced. A capacity of 0 or less then leaves an empty pool,
    // from which SpawnShot gets nothing.
    ClearShots();
    s_pool = CShotPool();
    if (capacity <= 0) return;
    s_pool.storage.resize(size_t(capacity));
    for (CShot& shot : s_pool.storage) {
        shot.next = s_pool.free;
        s_pool.free = &shot;
    }
}

void TermShots() {
    InitShots(0);
}

// Adds a shot at the head of the live list, or quietly none when the look has nothing to show, the
// path is too short or the pool is used up. From (0,0,0) to (3,4,0) the length is 5 and the
// direction (0.6,0.8,0).
void SpawnShot(const Vec4& from, const Vec4& to, const CProjectileLook& look) {
    if (!look.HasCoreOrSmoke()) return;
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, to.w - from.w};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    // Guards the divisions below against a zero length; written negated, it turns away NaN as
    // well.
    if (!(length >= 0.00001f)) return;
    CShot* shot = s_pool.free;
    if (!shot) return;
    // The next free slot must be read before the shot is reset, which wipes the link.
    s_pool.free = shot->next;
    ++s_pool.used;
    *shot = CShot();
    shot->origin = from;
    shot->direction = {d.x / length, d.y / length, d.z / length, 0.0f};
    shot->length = length;
    // Held by address, not copied: the look must stay in place while its owner lives.
    shot->look = &look;
    shot->owner.Assign(look.owner);
    shot->next = s_pool.head;
    (s_pool.head ? s_pool.head->previous : s_pool.tail) = shot;
    s_pool.head = shot;
}

// Moves each shot, then times its fade. At speed 100, length 5 and steps of 0.02 it travels 2,
// then 4, then is held at 5 and marked arrived. The fade starts on the following update; with a
// longest fade of 0 the shot is freed right then.
void UpdateShots(float dt) {
    for (CShot* shot = s_pool.head; shot;) {
        // Saved up front, because Free turns next into a free list link.
        CShot* next = shot->next;
        // Tested before the look is read, since the look may have gone with its owner.
        if (!shot->owner.value) shot->finished = 1;
        if (!shot->finished && !shot->arrived) {
            shot->travelled += shot->look->speed * dt;
            if (shot->travelled >= shot->length) {
                shot->travelled = shot->length;
                shot->arrived = 1;
                shot->sinceArrival = 0.0f;
            }
        } else if (!shot->finished) {
            shot->sinceArrival += dt;
            if (shot->sinceArrival >= shot->look->longestFade) shot->finished = 1;
        }
        if (shot->finished) Free(*shot);
        shot = next;
    }
}

void DrawShots(CGenericDisplayList&, const Mat44&) {
    // The trail: the ribbon follows the head until arrival, then finishes by itself.
    for (CShot* shot = s_pool.head; shot; shot = shot->next) {
        if (!shot->owner.value) continue;
        if (!shot->arrived) {
            // Created on the first draw in flight; if none is returned, the next draw tries again.
            if (!shot->ribbon && shot->look->hasRibbon)
                shot->ribbon = CRibbonManager::CreateRibbon(&shot->look->ribbon);
            if (shot->ribbon) {
                const Vec4 head = shot->Head();
                shot->ribbon->PushPosition({head.x, head.y, head.z, 0.0f});
            }
        } else if (shot->ribbon) {
            shot->ribbon->autoRelease = 1;
            shot->ribbon = nullptr;
        }
    }
}

void ClearShots() {
    // Ends because Free takes the head off the list each time.
    while (s_pool.head)
        Free(*s_pool.head);
}

// Reads the owner through the look, not the shot's link, so call it while the owner's looks still
// exist.
void ClearShotsOf(const CEntity* owner) {
    for (CShot* shot = s_pool.head; shot;) {
        CShot* next = shot->next;
        if (shot->look && shot->look->owner == owner) Free(*shot);
        shot = next;
    }
}

const CShot* FirstShot() {
    return s_pool.head;
}

int32_t ShotCount() {
    return s_pool.used;
}

// Counts all slots, in use or free.
int32_t ShotCapacity() {
    return int32_t(s_pool.storage.size());
}

void InstallShotsInScene() {
    g_SceneManager.updateShots = &UpdateShots;
    g_SceneManager.drawShots = &DrawShots;
    g_SceneManager.clearShots = &ClearShots;
}
