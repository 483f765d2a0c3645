/*
 * Turns the fire state of listed decal brushes into flame sprites and light. Loading the settings
 * bank sizes the groups and makes them ready; until then the per-frame pass spawns nothing and
 * leaves the emitters alone. After an exchange, PostExchange averages a decal's elements, picks a
 * flame class and hands one flame to its group, then rolls the group's counters over. Inside the
 * fire step, ThreadPublish reads the buffer the step works on and appends one light point per
 * burning decal to the active heart. Everything outside the fire system is reached through
 * s_hooks, whose members may be unset.
 */
#include "game/fire/decals/fire_decal_handler.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"
#include "game/fire/fire_heart_link.h"

namespace {
CFireDecalHooks s_hooks;
}

void SetFireDecalHooks(const CFireDecalHooks& hooks) {
    s_hooks = hooks;
}

const CFireDecalHooks& FireDecalHooks() {
    return s_hooks;
}

CFireDecalBrushHandler& FireDecalBrushHandler() {
    static CFireDecalBrushHandler handler;
    return handler;
}

// Any average decrease above zero outranks the power share: 0.9 with a decrease is still class 0,
// and 0.5 with a decrease is -1. Without a decrease, 0.88 and up is the core class, 0.5 is plain
// burning, and 0 gives -2, for which nothing is spawned.
int32_t CFireDecalBrushHandler::Classify(float powerShare, float decrease) {
    if (decrease > 0.0f) return powerShare < 0.7f ? -1 : 0;
    if (powerShare >= 0.88f) return 1;
    if (powerShare > 0.0f) return 0;
    return -2;
}

int32_t CFireDecalBrushHandler::CounterOf(int32_t flameClass) {
    switch (flameClass) {
        case 0:
            return 0;
        case 1:
            return 1;
        case -1:
            return 2;
        default:
            return -1;
    }
}

void CFireDecalBrushHandler::BankLoaded(CResourceBank* bank) {
    if (!s_hooks.isSettingsBank || !s_hooks.isSettingsBank(bank)) return;
    const int32_t capacity = s_hooks.flameCapacity ? s_hooks.flameCapacity() : 0;
    if (capacity <= 0) return;
    // The largest extents of every decal type in each table: one flat box per table, and their union.
    float extent[2][2] = {};
    for (int32_t table = 0; table < 2; ++table)
        for (int32_t type = 0; type < kDecalTypes && s_hooks.extents; ++type) {
            float first = 0.0f, second = 0.0f;
            if (!s_hooks.extents(table, type, first, second)) continue;
            extent[table][0] = std::max(extent[table][0], first);
            extent[table][1] = std::max(extent[table][1], second);
        }
    const float x = std::max(extent[0][0], extent[1][0]);
    const float z = std::max(extent[0][1], extent[1][1]);
    // The squared diagonal of the box, whose full sides are 2x and 2z, decides whether there is
    // anything to draw. With x = z = 0.01 it is 4 * 0.0002 = 0.0008, so the groups get capacity 0
    // and stay unready.
    const bool flat = 4.0f * (x * x + z * z) < 0.001f;
    for (Group& g : groups_) {
        g.box[0] = {-x, 0.0f, -z, 1.0f};
        g.box[1] = {x, 0.0f, z, 1.0f};
        g.capacity = flat ? 0 : capacity;
    }
    ready_ = !flat;
}

void CFireDecalBrushHandler::BankUnloading(CResourceBank* bank) {
    if (s_hooks.isSettingsBank && s_hooks.isSettingsBank(bank)) Release();
}

void CFireDecalBrushHandler::Release() {
    for (int32_t i = 0; i < kGroups; ++i) {
        // The emitters are killed while ready_ still holds; clearing the flag first would skip
        // them.
        if (ready_ && s_hooks.killGroup) s_hooks.killGroup(i);
        groups_[i] = Group();
    }
    ready_ = false;
    list_.Clear();
}

// The list's storage goes too, while the allocator is still there: a handler kept until exit holds none.
void CFireDecalBrushHandler::Stop() {
    Release();
    CFireBrushHandler::Stop();
}

// Box, capacity, preset and ready_ survive, so the groups can spawn again without the settings
// bank being loaded a second time.
void CFireDecalBrushHandler::Reset() {
    for (int32_t i = 0; i < kGroups; ++i) {
        if (ready_ && s_hooks.killGroup) s_hooks.killGroup(i);
        Group& g = groups_[i];
        for (int32_t c = 0; c < 3; ++c)
            g.counts[c] = g.previous[c] = 0;
    }
}

void CFireDecalBrushHandler::PostExchange() {
    if (s_hooks.renderingEnabled && !s_hooks.renderingEnabled()) return;
    for (int32_t i = 0; i < list_.Count(); ++i) {
        const CFireBrushState* brush = list_.Items()[i];
        CFireDecalOwner owner;
        if (!(brush->kindWord & 8u)) continue;
        if (!s_hooks.describe || !s_hooks.describe(*brush, owner)) continue;
        if (owner.group < 0 || owner.group >= kGroups) continue;
        Group& g = groups_[owner.group];
        const CFireBrushState::Buffer& write = brush->buffers[(brush->sequence - 1u) & 1u];
        const CFireBrushState* own = owner.ownBrush;
        // The changed flag comes from the listed brush's game-side buffer, while the elements come
        // from the brush the decal burns with. The cellCount test also guards the two divisions
        // below.
        if (write.changed && own && own->cellCount > 0 && own->cells) {
            const CFireElement* e = FireElements(*own);
            float share = 0.0f, decrease = 0.0f;
            for (int32_t k = 0; k < own->cellCount; ++k) {
                // Unlit elements count as 0 but stay in the divisor, so the share covers the whole
                // decal: two of four elements at full power give 0.5.
                share += e[k].maxPower > 0.0f ? e[k].power / e[k].maxPower : 0.0f;
                decrease += e[k].decrease;
            }
            share /= float(own->cellCount);
            decrease /= float(own->cellCount);
            const int32_t cls = Classify(share, decrease);
            const int32_t counter = CounterOf(cls);
            const bool hasEffect =
                owner.preset && s_hooks.presetHasEffect && s_hooks.presetHasEffect(owner.preset);
            if (counter >= 0 && hasEffect && g.capacity > 0) {
                const CFireBrushState::Buffer& placed = own->ReadBuffer();
                const float height = placed.localBox[1].y - placed.localBox[0].y;
                if (s_hooks.spawn) s_hooks.spawn(owner.group, cls, placed.matrix, share, height);
                ++g.counts[counter];
            }
        }
        // The group has one preset, so the last decal described for it in list order decides, even
        // when that decal spawned no flame.
        g.preset = owner.preset;
    }
    for (int32_t i = 0; i < kGroups; ++i) {
        Group& g = groups_[i];
        for (int32_t c = 0; c < 3; ++c) {
            // previous keeps the finished frame's counts, and counts starts the next frame at
            // zero.
            g.previous[c] = g.counts[c];
            g.counts[c] = 0;
        }
        if (ready_ && s_hooks.updateGroup) s_hooks.updateGroup(i, g.preset);
    }
}

int32_t CFireDecalBrushHandler::ThreadPublish(int32_t side, void* activeHeart, const Vec4& viewer) {
    (void)side;
    IFireHeartLink* link = FireHeartLink();
    if (!activeHeart || !link || !s_hooks.describe) return 0;
    int32_t points = 0;
    for (int32_t i = 0; i < list_.Count(); ++i) {
        const CFireBrushState* brush = list_.Items()[i];
        CFireDecalOwner owner;
        if (!s_hooks.describe(*brush, owner) || !owner.omniPool) continue;
        CFireClusterInput* input = link->GetCluster(activeHeart, 0, owner.omniPool, owner.spotPool, 0.0f);
        if (!input) continue;
        const CFireBrushState::Buffer& b = brush->ReadBuffer();
        if (b.intact == brush->cellCount || brush->cellCount <= 0) continue;
        const float maxPower = brush->material[0];
        if (maxPower <= 0.0f) continue;
        // The power is taken as a share of what the whole brush could give: 10 elements of maximum
        // 50 with a sum of 100 yield 100 / 500 = 0.2.
        const float intensity = b.powerSum / (float(brush->cellCount) * maxPower);
        // Written as a negated comparison so that a NaN intensity is skipped too.
        if (!(intensity > kLightThreshold)) continue;
        CFireFlamePoint point;
        point.count = uint32_t(brush->cellCount);
        point.countF = float(brush->cellCount);
        point.value = intensity;
        point.centre = b.matrix.r[3];
        point.centre.w = 1.0f;
        point.toViewer = Vec4SubXYZ(point.centre, viewer);
        const Vec4 d = Vec4SubXYZ(b.localBox[1], b.localBox[0]);
        // Half the diagonal of the local box, the radius of a sphere around it: sides 2, 1 and 2
        // give 0.5 * 3 = 1.5.
        point.spare[0] = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (input->Append(point)) ++points;
    }
    return points;
}
