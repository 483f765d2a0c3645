/*
 * Keeps fog patches and leaves scattered over the ground near the camera while there is a hero. A
 * setup is read from its node, gets its ids resolved to objects and is bound to its channel of the
 * one global manager, which sizes the channel's slots. In pass 3 the setup and the hero's position
 * give a band, and slots whose timer has run out are placed again; pass 4 updates the set and runs
 * the timers down. The manager holds a bare pointer to the bound setup, so a setup must be unbound
 * before it is destroyed.
 */
#include "game/effects/atmo/atmo_fx.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/fx_resource.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/world/zones/zone.h"

CAtmoFxManager g_AtmoFxManager;

namespace {

CAtmoFxWorld s_defaultWorld;
// Never null, so the updates use it unchecked.
CAtmoFxWorld* s_world = &s_defaultWorld;

// A setup's instance count sizes the channel's arrays: a larger one is refused.
constexpr int32_t kMostInstances = 4096;

// The values taken for absent keys. The setup's member initialisers equal the fog set, so leaves
// get their own numbers only through Read.
struct SChannelDefaults {
    float minDistance, maxDistance, minAltitude, maxAltitude;
    int32_t maxInstances, defaultInstances;
};
constexpr SChannelDefaults kFogDefaults = {35.0f, 45.0f, 0.5f, 1.5f, 250, 150};
constexpr SChannelDefaults kLeavesDefaults = {5.0f, 10.0f, 2.0f, 5.0f, 50, 30};

const char* ChannelName(EAtmoChannel channel) {
    return channel == EAtmoChannel::kFogPatches ? "fog patches" : "leaves";
}

// A draw in [a, b], the bounds in either order.
float Uniform(float a, float b) {
    const float u = float(Rand15()) / 32767.0f;
    // Reversed bounds need no swap: a = 45, b = 35 and u = 0.25 give 42.5.
    return a + (b - a) * u;
}

// A null zone contains no point, so an unset disabling or forbidden zone blocks nothing and an
// unresolved special zone is never chosen.
bool Contains(const CZone* zone, const Vec4& point) {
    return zone && zone->ContainsPoint(point) != nullptr;
}

// Id 0 means no reference and gives null without a search, as does a null bank.
const CFxResource* FindFxInChain(CResourceBank* bank, uint64_t id) {
    return id && bank ? static_cast<const CFxResource*>(FindFx(bank, id)) : nullptr;
}

CZone* FindZoneInChain(CResourceBank* bank, uint64_t id) {
    return id && bank ? static_cast<CZone*>(FindZone(bank, id)) : nullptr;
}

}  // namespace

// The world is not owned: the caller keeps it alive until another one, or null, is installed.
void SetAtmoFxWorld(CAtmoFxWorld* world) {
    s_world = world ? world : &s_defaultWorld;
}

CAtmoFxWorld& AtmoFxWorld() {
    return *s_world;
}

// ---- Setups -----------------------------------------------------------------------------------------------

void SAtmoFxSetup::Read(const oxXMBNode& node, EAtmoChannel channel) {
    const SChannelDefaults& d = channel == EAtmoChannel::kFogPatches ? kFogDefaults : kLeavesDefaults;
    minDistance = XmbReadFloat(node, "GenerationMinDistance", d.minDistance);
    maxDistance = XmbReadFloat(node, "GenerationMaxDistance", d.maxDistance);
    minAltitude = XmbReadFloat(node, "GenerationMinAltitude", d.minAltitude);
    maxAltitude = XmbReadFloat(node, "GenerationMaxAltitude", d.maxAltitude);
    maxInstances = XmbReadInt(node, "MaxFxInstances", d.maxInstances);
    defaultInstances = XmbReadInt(node, "DefaultFxInstances", d.defaultInstances);
    fxId = ReadPropertyU64(node, "Fx");
    disableZoneId = ReadPropertyU64(node, "DisableGenerationInZone");
    forbiddenZoneId = ReadPropertyU64(node, "FxForbiddenInZone");
    // The pointers stay null until Resolve; reading only records ids.
    fx = nullptr;
    disableZone = forbiddenZone = nullptr;
    // Cleared before the early return below, so that a second read without a list does not keep
    // the zones of the first.
    specialZones.clear();
    const oxXMBNode list = node.GetChildByName("SpecialZones");
    const int32_t count = list.GetArraySize();
    if (count <= 0) return;
    specialZones.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const oxXMBNode item = list.GetArrayItem(i);
        SAtmoFxSpecialZone& zone = specialZones[size_t(i)];
        zone.zoneId = ReadPropertyU64(item, "InZone");
        // An absent key in a zone falls back to the channel's default, not to the value just read
        // for the setup: with leaves, a setup maximum of 20 and no key in the zone give the zone
        // 10.
        zone.minDistance = XmbReadFloat(item, "GenerationMinDistance", d.minDistance);
        zone.maxDistance = XmbReadFloat(item, "GenerationMaxDistance", d.maxDistance);
        zone.minAltitude = XmbReadFloat(item, "GenerationMinAltitude", d.minAltitude);
        zone.maxAltitude = XmbReadFloat(item, "GenerationMaxAltitude", d.maxAltitude);
        zone.instances = XmbReadInt(item, "NbFxInstances", d.defaultInstances);
        zone.fxId = ReadPropertyU64(item, "Fx");
        if (channel == EAtmoChannel::kFogPatches) zone.alphaFactor = XmbReadFloat(item, "AlphaFactor", 1.0f);
    }
}

void SAtmoFxSetup::ReadFogPatches(const oxXMBNode& node) {
    Read(node, EAtmoChannel::kFogPatches);
}

void SAtmoFxSetup::ReadLeaves(const oxXMBNode& node) {
    Read(node, EAtmoChannel::kLeaves);
}

// Has to run before the manager's Bind, which logs the effect's name, and before the updates,
// which do nothing while the setup's effect is null.
void SAtmoFxSetup::Resolve(CResourceBank* bank) {
    fx = FindFxInChain(bank, fxId);
    disableZone = FindZoneInChain(bank, disableZoneId);
    forbiddenZone = FindZoneInChain(bank, forbiddenZoneId);
    for (SAtmoFxSpecialZone& zone : specialZones) {
        zone.zone = FindZoneInChain(bank, zone.zoneId);
        zone.fx = FindFxInChain(bank, zone.fxId);
    }
}

// The distances and counts stay. A later bind without a new read resolves every id to null, so the
// channel spawns nothing.
void SAtmoFxSetup::ClearReferences() {
    // The ids are cleared with their objects: a setup unbound once stays without them.
    fxId = disableZoneId = forbiddenZoneId = 0;
    fx = nullptr;
    disableZone = forbiddenZone = nullptr;
    for (SAtmoFxSpecialZone& zone : specialZones) {
        zone.zoneId = zone.fxId = 0;
        zone.zone = nullptr;
        zone.fx = nullptr;
    }
}

void SAtmoFxSetup::BindFogPatches(CResourceBank* bank) {
    Resolve(bank);
    g_AtmoFxManager.Bind(*this, EAtmoChannel::kFogPatches);
}

void SAtmoFxSetup::BindLeaves(CResourceBank* bank) {
    Resolve(bank);
    g_AtmoFxManager.Bind(*this, EAtmoChannel::kLeaves);
}

void SAtmoFxSetup::UnbindFogPatches() {
    g_AtmoFxManager.Unbind(*this, EAtmoChannel::kFogPatches);
}

void SAtmoFxSetup::UnbindLeaves() {
    g_AtmoFxManager.Unbind(*this, EAtmoChannel::kLeaves);
}

// ---- Channels ---------------------------------------------------------------------------------------------

void SAtmoFxChannel::SetFx(const CFxResource* fx) {
    // The same effect starts again once it has stopped (the effects option stops it).
    if (!fx || (fx == currentFx && set.IsRunning())) return;
    if (set.IsRunning()) {
        // The switch waits for the running effect: one already stopping ends when done, any other is
        // stopped; the new effect is taken on a later frame.
        if (set.IsStopping()) {
            set.StopWhenDone();
        } else {
            set.ClearInstances();
            set.StopEffect();
        }
        return;
    }
    // Set before the start is known to succeed. After a failed start the set is not running, so
    // the test at the top lets the next call try the same effect again.
    currentFx = fx;
    if (!set.Start(fx)) return;
    set.GetLifeRange(lifeMin, lifeMax);
    // The second value is used as a span on top of the first: 2 and 3 give lifetimes from 2 to 5.
    lifeMax += lifeMin;
    if (oxFxFx* node = set.Handle().Get()) node->flags |= kFxUnsortedDraw;
}

void SAtmoFxChannel::PlaceActive(int32_t i, const Vec4& position, float alpha) {
    // The opacity is clamped before it becomes a byte, as a value outside 0 to 1 would not fit;
    // 0.5 gives 127. If the set refuses the placement the timer is left expired, so the slot is
    // tried again at the next spawn.
    if (!set.Place(i, position, true, uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f))) return;
    timers[size_t(i)] = Uniform(std::min(lifeMin, lifeMax), std::max(lifeMin, lifeMax));
}

// A hidden slot gets a lifetime as well, which spaces out the attempts to find a point for it.
void SAtmoFxChannel::PlaceInactive(int32_t i, const Vec4& position, float alpha) {
    if (!set.Place(i, position, false, uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f))) return;
    timers[size_t(i)] = Uniform(std::min(lifeMin, lifeMax), std::max(lifeMin, lifeMax));
}

// Places again the slots whose time is up, each either visible at a new point or hidden. Slots
// with time left are not touched, so a change of zone or opacity reaches them only when their
// timer ends.
void SAtmoFxChannel::Spawn(const SAtmoFxBand& band, const SAtmoFxSetup& setup, bool blocked,
                           bool fogPatches) {
    // Comes before the slots so that an effect started here has already set the lifetime range
    // their timers are drawn from. Until one has started, the range is -1 to -1 and a placed slot
    // is due again at once.
    SetFx(band.fx);
    const float alpha = fogPatches ? band.alpha : 1.0f;
    // The capacity limit keeps the index inside the timers, which are empty when the bind made no
    // instances.
    for (int32_t i = 0; i < band.count && i < capacity; ++i) {
        if (timers[size_t(i)] > 0.0f) continue;
        // The origin remains when no point is found: a blocked channel skips the ray cast, and a
        // missed ray leaves the position alone. The slot is then placed hidden.
        Vec4 position = {0, 0, 0, 1};
        if (!blocked && CAtmoFxManager::GenerateSpawnPoint(band, position) &&
            !Contains(setup.forbiddenZone, position) && CAtmoFxManager::IsOutsidePortalCells(position))
            PlaceActive(i, position, alpha);
        else
            PlaceInactive(i, position, alpha);
    }
}

// Takes the scaled game time, so with a step of 0 the timers stand still while the set is still
// updated.
void SAtmoFxChannel::Tick(float step) {
    set.SetUsed(capacity);
    set.Update();
    for (float& timer : timers)
        timer -= step;
}

int32_t SAtmoFxChannel::ActiveCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < set.Used(); ++i)
        n += set.Active(i) ? 1 : 0;
    return n;
}

// ---- The manager ------------------------------------------------------------------------------------------

CAtmoFxManager::CAtmoFxManager() : CManagerInterface(kManagerId, "g_AtmoFxManager", false) {}

// Starts from the setup's own values and lets the first special zone in list order that contains
// the hero replace them; where zones overlap, the later ones are ignored.
SAtmoFxBand CAtmoFxManager::MakeBand(const SAtmoFxSetup& setup, const Vec4& hero, bool fogPatches) {
    SAtmoFxBand band;
    band.minDistance = setup.minDistance;
    band.maxDistance = setup.maxDistance;
    band.minAltitude = setup.minAltitude;
    band.maxAltitude = setup.maxAltitude;
    band.count = setup.defaultInstances;
    band.fx = setup.fx;
    band.alpha = 1.0f;
    for (const SAtmoFxSpecialZone& zone : setup.specialZones) {
        if (!Contains(zone.zone, hero)) continue;
        band.minDistance = zone.minDistance;
        band.maxDistance = zone.maxDistance;
        band.minAltitude = zone.minAltitude;
        band.maxAltitude = zone.maxAltitude;
        band.count = zone.instances;
        // A zone without an effect of its own keeps the setup's.
        if (zone.fx) band.fx = zone.fx;
        if (fogPatches) band.alpha = zone.alphaFactor;
        break;
    }
    // The setup's maximum sized the slots, so it also limits a zone: 400 asked with a maximum of
    // 250 gives 250.
    band.count = std::min(band.count, setup.maxInstances);
    return band;
}

// Draws a distance and an angle around the camera, then looks for the ground with a ray straight
// down. On a miss it returns false and leaves the position unchanged.
bool CAtmoFxManager::GenerateSpawnPoint(const SAtmoFxBand& band, Vec4& position) {
    const float r = Uniform(band.minDistance, band.maxDistance);
    const float h = Uniform(band.minAltitude, band.maxAltitude);
    // Maps 0 to 1 onto a full turn, from minus pi to pi.
    const float theta = Uniform(0.0f, 1.0f) * 6.2831853f - 3.1415927f;
    const Vec4 camera = AtmoFxWorld().CameraPosition();
    // The ray starts 2 above the camera's height and is 10 long, so it finds ground down to 8
    // below the camera. With the camera at height 10 it runs from 12 to 2; a hit at 3 and a drawn
    // height of 1 put the point at 4.
    const Vec4 from = {camera.x + r * std::cos(theta), camera.y + SAtmoFxChannel::kSpawnRayLift,
                       camera.z + r * std::sin(theta), 1.0f};
    Vec4 hit;
    if (!AtmoFxWorld().CastRay(from, Vec4{0, -1, 0, 0}, SAtmoFxChannel::kSpawnRayLength,
                               SAtmoFxChannel::kSpawnRayLayer, hit))
        return false;
    position = {hit.x, hit.y + h, hit.z, 1.0f};
    return true;
}

bool CAtmoFxManager::IsOutsidePortalCells(const Vec4& point) {
    return !AtmoFxWorld().InPortalCell(point);
}

void CAtmoFxManager::UpdateFogPatches() {
    Vec4 hero;
    // The setup's own effect is required even where a special zone names another, as this test
    // comes before the band is made.
    if (!fogSetup || !AtmoFxWorld().HeroPosition(hero) || !fogSetup->fx) return;
    const SAtmoFxBand band = MakeBand(*fogSetup, hero, true);
    // In the disabling zone fog is not cut off: each patch lives out its timer and is then placed
    // hidden, so the fog thins out gradually.
    const bool blocked = Contains(fogSetup->disableZone, hero);
    fog.Spawn(band, *fogSetup, blocked, true);
    if (!firstFogSpawnLogged && fog.set.Used() > 0) {
        firstFogSpawnLogged = true;
        LogFirstFogSpawn();
    }
}

void CAtmoFxManager::LogFirstFogSpawn() const {
    // The counts, then where the camera stood and where the first active patches went.
    constexpr int32_t kMostListed = 8;
    char places[kMostListed * 40 + 1] = "";
    size_t length = 0;
    for (int32_t i = 0, listed = 0; i < fog.set.Used() && listed < kMostListed; ++i) {
        if (!fog.set.Active(i)) continue;
        const Vec4& p = fog.set.Position(i);
        const int n = std::snprintf(places + length, sizeof(places) - length, " (%.3f, %.3f, %.3f)",
                                    double(p.x), double(p.y), double(p.z));
        // The returned length is what the full text would need. Stopping when it does not fit
        // keeps the running length inside the array, so the remaining size passed to the next call
        // cannot wrap around.
        if (n < 0 || size_t(n) >= sizeof(places) - length) break;
        length += size_t(n);
        ++listed;
    }
    const int32_t active = fog.ActiveCount();
    const Vec4 camera = AtmoFxWorld().CameraPosition();
    ObjectLog().Message(
        "Atmospheric FX: fog patches: first spawn, %d active, %d inactive; camera (%.3f, %.3f, %.3f); "
        "active at%s\n",
        active, fog.set.Used() - active, double(camera.x), double(camera.y), double(camera.z), places);
}

void CAtmoFxManager::UpdateLeaves() {
    Vec4 hero;
    if (!leavesSetup || !AtmoFxWorld().HeroPosition(hero) || !leavesSetup->fx) return;
    // Unlike fog, leaves are cleared and their effect stopped as soon as the hero is in the
    // disabling zone.
    if (Contains(leavesSetup->disableZone, hero)) {
        leaves.set.ClearInstances();
        leaves.set.StopEffect();
        return;
    }
    const SAtmoFxBand band = MakeBand(*leavesSetup, hero, false);
    leaves.Spawn(band, *leavesSetup, false, false);
}

void CAtmoFxManager::UpdatePass3() {
    CAtmoFxWorld& world = AtmoFxWorld();
    if (world.HandleFogPatches()) UpdateFogPatches();
    if (world.HandleLeaves()) UpdateLeaves();
}

void CAtmoFxManager::LogFirstFogSprites() {
    // Once: how many sprites the fog's renderers drew, how many of them stand in a portal cell, how far
    // they are from the camera on the ground plane, and the range of their drawn colours with the alpha
    // byte of the first active slot.
    const Vec4 camera = AtmoFxWorld().CameraPosition();
    int32_t inCells = 0;
    float nearest = FLT_MAX, farthest = 0.0f;
    // Start values reversed on purpose, so that the first sprite replaces both ends of the range.
    uint8_t low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
    const int32_t drawn = fog.set.ForEachDrawnSprite([&](const oxGfxParticle& v) {
        const float* p = v.position;
        const Vec4 point = {p[0], p[1], p[2], 1.0f};
        inCells += IsOutsidePortalCells(point) ? 0 : 1;
        const float d = std::hypot(p[0] - camera.x, p[2] - camera.z);
        nearest = std::min(nearest, d);
        farthest = std::max(farthest, d);
        for (int k = 0; k < 4; ++k) {
            low[k] = std::min(low[k], v.coloursA[0][k]);
            high[k] = std::max(high[k], v.coloursA[0][k]);
        }
    });
    // Leaves the flag unset, so the report is tried again next frame until something has been
    // drawn.
    if (drawn <= 0) return;
    // Stays -1 in the message when no slot is active.
    int32_t slotAlpha = -1;
    for (int32_t i = 0; i < fog.set.Used() && slotAlpha < 0; ++i)
        if (fog.set.Active(i)) slotAlpha = fog.set.Alpha(i);
    firstFogSpritesLogged = true;
    ObjectLog().Message(
        "Atmospheric FX: fog patches: %d sprites drawn, %d in a portal cell, %.3f to %.3f m from the "
        "camera; colours (%u-%u, %u-%u, %u-%u, %u-%u), slot alpha %d\n",
        drawn, inCells, double(nearest), double(farthest), low[0], high[0], low[1], high[1], low[2], high[2],
        low[3], high[3], slotAlpha);
}

void CAtmoFxManager::UpdatePass4() {
    CAtmoFxWorld& world = AtmoFxWorld();
    const float step = world.InGameTimeStep();
    // The flag is tested here so that the walk over all sprites ends once the report is out.
    if (world.HandleFogPatches() && fogSetup && !firstFogSpritesLogged) LogFirstFogSprites();
    if (world.HandleFogPatches() && fogSetup) fog.Tick(step);
    if (world.HandleLeaves() && leavesSetup) leaves.Tick(step);
}

// The setups stay bound, so a later Unbind still finds its channel and releases it.
void CAtmoFxManager::StopAll() {
    for (auto [setup, channel] : {std::pair{fogSetup, &fog}, std::pair{leavesSetup, &leaves}}) {
        if (!setup) continue;
        channel->set.ClearInstances();
        channel->set.StopEffect();
    }
}

void CAtmoFxManager::OnEngineDestroy() {
    StopAll();
    fog.set.EndEffect();
    leaves.set.EndEffect();
}

// Returns a channel to its unbound state and drops the pointer to its setup. The effect is stopped
// before the set is released, and the timers and capacity go together because Spawn uses one as
// the bound of the other.
void CAtmoFxManager::Deactivate(EAtmoChannel which) {
    SAtmoFxChannel& channel = which == EAtmoChannel::kFogPatches ? fog : leaves;
    channel.set.ClearInstances();
    channel.set.StopEffect();
    channel.set.Release();
    channel.timers.clear();
    channel.timers.shrink_to_fit();
    channel.capacity = 0;
    // A later bind starts its effect afresh.
    channel.currentFx = nullptr;
    channel.lifeMin = channel.lifeMax = -1.0f;
    (which == EAtmoChannel::kFogPatches ? fogSetup : leavesSetup) = nullptr;
}

void CAtmoFxManager::DeactivateFogPatches() {
    Deactivate(EAtmoChannel::kFogPatches);
}

void CAtmoFxManager::DeactivateLeaves() {
    Deactivate(EAtmoChannel::kLeaves);
}

void CAtmoFxManager::Bind(SAtmoFxSetup& setup, EAtmoChannel which) {
    SAtmoFxSetup*& bound = which == EAtmoChannel::kFogPatches ? fogSetup : leavesSetup;
    SAtmoFxChannel& channel = which == EAtmoChannel::kFogPatches ? fog : leaves;
    // The second setup is not stored either, so the channel is free afterwards and a third bind
    // would be accepted. Binding the same setup twice ends here too.
    if (bound) {
        // Two setups for one channel: neither is used.
        ObjectLog().Error("Atmospheric FX: %s: a second setup is bound; the channel is left without one\n",
                          ChannelName(which));
        Deactivate(which);
        return;
    }
    bound = &setup;
    channel.callbacks[0] = SFxSetCallback{5, 1};
    channel.callbacks[1] = SFxSetCallback{5, 2};
    channel.set.SetCallbacks(channel.callbacks[0], channel.callbacks[1]);
    channel.capacity = 0;
    // Exactly 4096 is accepted. After a refusal or a failed creation the setup remains bound with
    // capacity 0, and Spawn places nothing.
    if (setup.maxInstances > kMostInstances) {
        ObjectLog().Error("Atmospheric FX: %s: MaxFxInstances %d is above %d; no instances are made\n",
                          ChannelName(which), setup.maxInstances, kMostInstances);
    } else if (setup.maxInstances > 0) {
        const Aabb unbounded = {{-1e30f, -1e30f, -1e30f, 1}, {1e30f, 1e30f, 1e30f, 1}};
        if (channel.set.Create(setup.maxInstances, unbounded, CFxInstanceSet::kKindInstanceCount, 1.0f,
                               false)) {
            channel.capacity = setup.maxInstances;
            // Zero counts as run out, so the first spawn handles every slot the band asks for.
            channel.timers.assign(size_t(channel.capacity), 0.0f);
        } else {
            ObjectLog().Error("Atmospheric FX: %s: no memory for %d instances\n", ChannelName(which),
                              setup.maxInstances);
        }
    }
    ObjectLog().Message("Atmospheric FX: %s bound, FX %s, %d instances\n", ChannelName(which),
                        setup.fx ? setup.fx->name : "none", channel.capacity);
}

void CAtmoFxManager::Unbind(SAtmoFxSetup& setup, EAtmoChannel which) {
    SAtmoFxSetup* bound = which == EAtmoChannel::kFogPatches ? fogSetup : leavesSetup;
    // Only the setup that holds the channel may shut it down; one turned away by a second bind
    // must not stop a setup bound since. Its references are cleared in either case.
    if (bound == &setup) Deactivate(which);
    setup.ClearReferences();
}
