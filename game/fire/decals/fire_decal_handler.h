// The decal handler (kind 5): the brushes of burning decals on the ground and on surfaces. Each exchange it
// classifies every listed decal's fire and spawns one flame into its effect group's emitter of that class;
// in the fire step it feeds each burning decal's light into the active fire heart. The decals, their
// types' tables and the sprite emitters live elsewhere: the start-up reaches them through the hooks.
//
// Threads: PostExchange, BankLoaded, BankUnloading, Reset and the list operations on the main thread (the
// exchange and the reset under the fire lock); ThreadPublish on the fire thread inside the step.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_handler.h"

// What a decal brush's owner tells the handler: its decal type (3 or 6) and effect group (0..17), the
// brush it burns with, the effect preset of its type, and its type's light pools (null: no light).
struct CFireDecalOwner {
    int32_t decalType = 0;
    int32_t group = -1;
    const CFireBrushState* ownBrush = nullptr;
    const void* preset = nullptr;
    void* omniPool = nullptr;
    void* spotPool = nullptr;
};

struct CFireDecalHooks {
    // False when the owner has no decal type object.
    bool (*describe)(const CFireBrushState& brush, CFireDecalOwner& out) = nullptr;
    bool (*renderingEnabled)() = nullptr;  // [FireSystem] EnableRendering
    // [System] MaxDecalSplashFire + MaxDecalSkidFire.
    int32_t (*flameCapacity)() = nullptr;
    bool (*isSettingsBank)(const CResourceBank* bank) = nullptr;
    // The two extents of a decal type in the decal configuration table (table 0) or the decal type
    // descriptor table (table 1); false when the table has no row of that type.
    bool (*extents)(int32_t table, int32_t type, float& first, float& second) = nullptr;
    // Whether the preset gives the emitters at least one effect.
    bool (*presetHasEffect)(const void* preset) = nullptr;
    // One flame into the group's emitter of the class (0 burning, 1 core, -1 decrease).
    void (*spawn)(int32_t group, int32_t flameClass, const Mat44& world, float value, float height) = nullptr;
    // The group's emitters are updated, then given the preset when there is one.
    void (*updateGroup)(int32_t group, const void* preset) = nullptr;
    void (*killGroup)(int32_t group) = nullptr;
};

class CFireDecalBrushHandler final : public CFireBrushHandler {
  public:
    static constexpr int32_t kGroups = 18;
    static constexpr int32_t kDecalTypes = 23;
    static constexpr float kLightThreshold = 0.001f;

    struct Group {
        int32_t counts[3] = {};  // this frame's flames by class: burning, core, decrease
        int32_t previous[3] = {};
        Vec4 box[2] = {};
        int32_t capacity = 0;
        const void* preset = nullptr;
    };

    void BankLoaded(CResourceBank* bank) override;
    void BankUnloading(CResourceBank* bank) override;
    void Stop() override;
    void Reset() override;
    void PostExchange() override;
    int32_t ThreadPublish(int32_t side, void* activeHeart, const Vec4& viewer) override;

    // The flame class of a decal's elements: -1 decrease, 0 burning, 1 core, -2 no flame.
    static int32_t Classify(float powerShare, float decrease);
    // Index in a group's counters of a class (-1 for -2).
    static int32_t CounterOf(int32_t flameClass);
    const Group& GroupAt(int32_t i) const { return groups_[i]; }
    bool GroupsReady() const { return ready_; }

  private:
    // The groups' emitters released and the brush list emptied; the list keeps its storage.
    void Release();
    Group groups_[kGroups];
    bool ready_ = false;
};

void SetFireDecalHooks(const CFireDecalHooks& hooks);
const CFireDecalHooks& FireDecalHooks();
CFireDecalBrushHandler& FireDecalBrushHandler();
