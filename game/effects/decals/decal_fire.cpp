// Burning decals and stimulus decals: the fire link that ties a decal to a fire block of the decal manager
// and reads its brush back, and the stimulus a decal posts for the AI once a second.
#include "engine/platform/contract.h"
#include "engine/platform/math/geometry.h"
#include "game/ai/ai_stimulus.h"
#include "game/ai/manager/ai_manager.h"
#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_world.h"
#include "game/fire/fire_brush.h"
#include "game/fire/impulse_queue.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/global_game_data.h"

namespace {

// The caller's array is kept by pointer, not copied, so it has to outlive its use here and by the
// brushes built from it.
const BrushPattern* s_patterns = nullptr;
int32_t s_patternCount = -1;  // -1: the game data's
// Goes up with each brush InitFire queues and is never lowered, so it is a running total, not the
// number of fires alight now.
int32_t s_fireBrushes = 0;

const BrushPattern* Patterns(int32_t& count) {
    if (s_patternCount >= 0) {
        count = s_patternCount;
        return s_patterns;
    }
    count = g_GameData.brushPatterns.count;
    return g_GameData.brushPatterns.records;
}

// The buffer the game side writes.
CFireBrushState::Buffer& GameBuffer(CFireBrushState& state) {
    // The low bit of sequence - 1 picks the buffer: sequence 4 gives buffer 1, sequence 5 gives
    // buffer 0. The subtraction is unsigned, so sequence 0 wraps round and gives buffer 1.
    return state.buffers[(state.sequence - 1u) & 1u];
}

uint32_t CellTotal(const CFireBrushState::Buffer& b) {
    return b.heating + b.cooling + b.burning;
}

// Scales the box about its own centre, not about the origin, and counts points on the faces as
// inside. With a scale of 0.8, an axis running from 2 to 4 accepts 2.2 to 3.8.
bool InsideScaledBox(const Vec4& p, const Aabb& box, float scale) {
    const float c[3] = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                        (box.min.z + box.max.z) * 0.5f};
    const float h[3] = {(box.max.x - box.min.x) * 0.5f * scale, (box.max.y - box.min.y) * 0.5f * scale,
                        (box.max.z - box.min.z) * 0.5f * scale};
    const float v[3] = {p.x, p.y, p.z};
    for (int32_t i = 0; i < 3; ++i)
        if (v[i] < c[i] - h[i] || v[i] > c[i] + h[i]) return false;
    return true;
}

}  // namespace

void SetDecalFirePatterns(const BrushPattern* patterns, int32_t count) {
    s_patterns = patterns;
    // A null table switches back to the game data whatever the count says, while a valid table
    // with count 0 means no patterns at all.
    s_patternCount = patterns ? count : -1;
}

int32_t DecalFireBrushCount() {
    return s_fireBrushes;
}

// Returns the last pattern of the unbroken run, from the start of the table, whose shrunken box
// holds all four corners. The table therefore has to go from large to small. With half extents 2,
// 1 and 0.5 the limits are 1.6, 0.8 and 0.4, so corners 0.7 from the centre pick the second. Null
// means the placement has no inverse or even the first box is too small.
const BrushPattern* ChooseFirePattern(const CDecal& decal, const BrushPattern* patterns, int32_t count) {
    Mat44 inverse;
    if (!Mat44Inverse(decal.placement, inverse)) return nullptr;
    Vec4 local[4];
    for (int32_t i = 0; i < 4; ++i) {
        Vec4 corner;
        decal.GetLocalCorner(i, corner);
        // The corner is a point, so w must be 1 for the inverse's translation to apply.
        corner.w = 1.0f;
        local[i] = MatrixTransformPoint(corner, inverse);
    }
    const BrushPattern* chosen = nullptr;
    for (int32_t p = 0; p < count; ++p) {
        for (const Vec4& corner : local)
            if (!InsideScaledBox(corner, patterns[p].box, 0.8f)) return chosen;
        chosen = &patterns[p];
    }
    return chosen;
}

// Registers the block's brush with the fire host if a pattern fits and no second user holds the
// block. Otherwise the brush stays unqueued and just the user count is set. The block's world
// matrices are not needed yet, because the pattern choice works from the decal's own placement.
void InitFire(CDecal* decal, CDecalFireBlock& fire, const float* params) {
    int32_t count = 0;
    const BrushPattern* patterns = Patterns(count);
    const BrushPattern* pattern = decal && patterns ? ChooseFirePattern(*decal, patterns, count) : nullptr;
    if (pattern && pattern->positionCount > 0 && fire.brush && fire.users == 0) {
        CFireBrushState& brush = *fire.brush;
        // Null params give twelve zeros, and the block and its brush receive the same values.
        for (int32_t i = 0; i < 12; ++i)
            fire.params[i] = brush.material[i] = params ? params[i] : 0.0f;
        brush.cells = fire.cells;
        // The block has eight elements; a pattern with fewer positions gives fewer.
        brush.cellCount = pattern->positionCount < 8 ? pattern->positionCount : 8;
        brush.kind = 5;
        brush.kindWord = 8;
        // The brush points straight into the pattern's data, so the pattern table must stay in
        // place as long as the brush uses it.
        brush.cellPositions = reinterpret_cast<Vec4*>(const_cast<uint8_t*>(pattern->positions));
        brush.connectivity = pattern->connectivity;
        // The connectivity entries are taken in pairs, one pair per link: 14 entries make 7 links.
        brush.linkCount = pattern->connectivity ? pattern->connectivityCount / 2 : 0;
        brush.owner = &fire;
        IFireBrushHost& host = FireBrushHost();
        // Both buffers are reset before the brush is queued, so the host does not receive cells
        // left from the block's previous use.
        host.ResetBrushCells(&brush, 0, false, false, false);
        host.ResetBrushCells(&brush, 1, false, false, false);
        host.QueueBrushAdd(&brush);
        ++s_fireBrushes;
        fire.registered = 1;
        fire.active = 1;
        GameBuffer(brush).changed = 1;
        fire.pattern = pattern;
    }
    // users counts the holders beyond the first: 0 is one holder, 1 is two. A negative count makes
    // ReleaseFire and ShareFire turn the block away.
    fire.users = 0;
}

// Copies the block's matrices and the pattern's box into the game buffer. The caller must have set
// world and inverseWorld first, and a block without an active brush is left alone.
void RefreshFirePlacement(CDecalFireBlock& fire) {
    if (!fire.active || !fire.brush || !fire.pattern) return;
    CFireBrushState::Buffer& b = GameBuffer(*fire.brush);
    b.matrix = fire.world;
    b.inverse = fire.inverseWorld;
    b.localBox[0] = fire.pattern->box.min;
    b.localBox[1] = fire.pattern->box.max;
    const Vec4 t = fire.world.r[3];
    b.worldBox[0] = {fire.pattern->box.min.x + t.x, fire.pattern->box.min.y + t.y,
                     fire.pattern->box.min.z + t.z, 1.0f};
    // params[9] raises just the top of the world box: a pattern top of 1, a translation of 10 and
    // a params[9] of 3 give a y of 14.
    b.worldBox[1] = {fire.pattern->box.max.x + t.x, fire.pattern->box.max.y + t.y + fire.params[9],
                     fire.pattern->box.max.z + t.z, 1.0f};
    b.changed = 1;
}

// ---- The fire link --------------------------------------------------------------------------------------

bool CDecalFireLink::Ignite(CDecal* decal, const Mat44& placement, const float* params, const Mat44* parent) {
    // A link that already holds a block is left as it is, which lets a caller try again on each
    // update without taking a second block.
    if (fire) return false;
    CDecalFireBlock* block = g_DecalManager.TakeFireBlock();
    if (!block) return false;
    const Mat44 world = parent ? Mat44Mul(placement, *parent) : placement;
    // InitFire sets the pattern and the lines below set the matrices. RefreshFirePlacement reads
    // both, so it has to come last. The result is true even when no pattern fitted; the link then
    // holds a block whose brush was not queued.
    InitFire(decal, *block, params);
    block->placement = placement;
    block->world = world;
    block->inverseWorld = Mat44InverseRigid(world);
    fire = block;
    if (decal) block->decal = decal;
    RefreshFirePlacement(*block);
    return true;
}

void CDecalFireLink::ReleaseFire() {
    if (!fire || fire->users < 0) return;
    // Every user lets go of its link; the block itself stays with its other users until the last one.
    CDecalFireBlock* block = fire;
    fire = nullptr;
    // A negative value means no fuel reading yet, so the first reading after a new link becomes
    // the baseline and causes no fade.
    lastFuel = -1.0f;
    // Tested before the manager is told, while users still includes this holder: 0 here means
    // nobody else shares the block, so its fire can be switched off.
    if (block->users == 0) {
        block->active = 0;
        block->decal = nullptr;
        block->pattern = nullptr;
    }
    g_DecalManager.ReleaseFireBlockUser(block);
}

bool CDecalFireLink::ShareFire(CDecalFireBlock* block, CDecal* decal) {
    if (fire || !block || block->users < 0) return false;
    // Adds a holder to a block that is already in use, so both links must be released before the
    // fire stops. The block's decal becomes the latest one passed in.
    ++block->users;
    fire = block;
    lastFuel = -1.0f;
    if (decal) block->decal = decal;
    return true;
}

bool CDecalFireLink::IsBurning() const {
    return fire && fire->active && fire->brush && GameBuffer(*fire->brush).burning > 0;
}

bool CDecalFireLink::IsHeating() const {
    return fire && fire->active && fire->brush && GameBuffer(*fire->brush).heating > 0;
}

void CDecalFireLink::IgniteAround() const {
    if (!fire) return;
    const Vec4 centre = fire->world.r[3];
    // A cube one unit wide centred on the block's world position. It needs no active brush, just a
    // linked block.
    Aabb box;
    box.min = {centre.x - 0.5f, centre.y - 0.5f, centre.z - 0.5f, 1.0f};
    box.max = {centre.x + 0.5f, centre.y + 0.5f, centre.z + 0.5f, 1.0f};
    QueueFireImpulse(box, {centre.x, centre.y, centre.z, 1.0f}, -1.0f);
}

bool CDecalFireLink::IsOutWithFuel() const {
    if (!fire || !fire->active || !fire->brush) return false;
    const CFireBrushState::Buffer& b = GameBuffer(*fire->brush);
    // Looks at the present counts alone, so a brush that has not caught yet also qualifies while
    // its fuel is above 0.
    return CellTotal(b) == 0 && b.fuel > 0.0f;
}

void CDecalFireLink::UpdateFromFire(CDecal* decal) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!fire || !fire->brush || !decal) return;
    const CFireBrushState::Buffer& b = GameBuffer(*fire->brush);
    const uint32_t cells = CellTotal(b);
    if (cells > 0) {
        const float fuel = b.fuel;
        // Passes the fuel burnt since the last reading together with that reading: a drop from 0.8
        // to 0.6 gives 0.2 of 0.8. The alpha thus follows the fuel, not the time.
        if (lastFuel > 0.0f) FadeAlpha(*decal, lastFuel - fuel, lastFuel);
        lastFuel = fuel;
    }
    // Running out of fuel is not enough: while a cell is still heating, cooling or burning, the
    // decal lives on.
    if (fire->active && b.fuel <= 0.001f && cells < 1) decal->dead = 1;
}

// ---- Burning decal classes ------------------------------------------------------------------------------

void CDecalSegmentFire::Update(float now, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Tried on every update. It does nothing once a block is linked, and when no block was free
    // the next update asks again.
    if (config && trail && trailFrame) fireLink.Ignite(this, placement, config->fireParams, trailFrame);
    CDecalSegment::Update(now, dt);
    fireLink.UpdateFromFire(this);
}

void CDecalSegmentFire::Release() {
    CDecalSegment::Release();
    fireLink.ReleaseFire();
}

void CDecalEntityFire::Update(float now, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    CDecal::Update(now, dt);
    // The carrier matrix is refreshed first because both the corners and the fire's world matrix
    // below are built from it. Unlike the segment decal, this one does not light a fire here, it
    // just moves a linked one.
    if (RefreshCarrierMatrix()) UpdateCorners(true);
    if (fireLink.fire) {
        fireLink.fire->world = Mat44Mul(placement, carrierMatrix);
        fireLink.fire->inverseWorld = Mat44InverseRigid(fireLink.fire->world);
        RefreshFirePlacement(*fireLink.fire);
    }
    fireLink.UpdateFromFire(this);
}

void CDecalEntityFire::Release() {
    CDecalEntity::Release();
    fireLink.ReleaseFire();
}

// ---- Stimulus decals ------------------------------------------------------------------------------------

void EmitStimulus(CDecalStimulusLink& link, CDecal* decal, float dt) {
    // The call that takes the countdown below 0 still returns, and the next one posts. From 1.0
    // with a dt of 0.25, five calls count down to -0.25 and the sixth posts.
    if (link.countdown >= 0.0f) {
        link.countdown -= dt;
        return;
    }
    if (!decal || (decal->GetType() != 4 && decal->GetType() != 7)) return;
    // A refusal here, like a wrong type above, leaves the countdown negative, so the next call
    // tries again without waiting.
    if (!g_DecalManager.RegisterStimulusDecal(decal)) return;
    const Vec4 at = *decal->GetPosition(true);
    const Vec4 normal = decal->placement.r[1];
    // Lifted 0.02 off the surface along the decal's normal, so the point does not lie in the
    // surface itself.
    link.position = {at.x + normal.x * 0.02f, at.y + normal.y * 0.02f, at.z + normal.z * 0.02f, at.w};
    link.countdown = 1.0f;
    AiStimulusRecord record;
    // The reset has to precede the assignments below, or it could undo them.
    ResetPositionUpRecord(record);
    record.position = link.position;
    record.direction = {0.0f, 1.0f, 0.0f, 0.0f};
    record.radius = 1.0f;
    record.intensity = 100.0f;
    record.duration = 1.0f;
    record.sightFlags = 0x461;
    record.source = nullptr;
    record.side = -1;
    g_AiManager.PostStimulus(record);
    ObjectLog().Message("Decal stimulus: type %d at (%.2f, %.2f, %.2f), game time %.2f\n", decal->GetType(),
                        static_cast<double>(link.position.x), static_cast<double>(link.position.y),
                        static_cast<double>(link.position.z), static_cast<double>(DecalWorld().Now()));
}

void CDecalSegmentStimulis::Update(float now, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    EmitStimulus(stimulus, this, dt);
    CDecalSegment::Update(now, dt);
}

void CDecalSegmentStimulis::Release() {
    CDecalSegment::Release();
    // Back to the defaults, so neither the countdown nor the position carries over into a later
    // use of this object.
    stimulus = CDecalStimulusLink();
}

void CDecalEntityStimulis::Update(float now, float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    CDecal::Update(now, dt);
    if (RefreshCarrierMatrix()) UpdateCorners(true);
    // Comes after the carrier refresh, so the stimulus is posted from where the decal is now.
    EmitStimulus(stimulus, this, dt);
}

void CDecalEntityStimulis::Release() {
    CDecalEntity::Release();
    stimulus = CDecalStimulusLink();
}
