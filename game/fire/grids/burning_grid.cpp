/*
 * Turns a bank node into a burnable lattice, lends its vertices and elements to the fire system
 * through one brush, and shows flames from what that brush holds. Load reads the data and takes
 * the brush, Init fills it, ActivateGrid queues it and UpdateGrid refreshes its boxes; Term undoes
 * Init but keeps the brush and the elements, which ClearBrush then lets go. The brush has two
 * buffers, chosen by the parity of its sequence, so a change of state that must hold at once goes
 * into both. The base calls its derived class through virtual steps in Load, Init, Term and Reset,
 * and that class adds the display and its four emitters.
 */
#include "game/fire/grids/burning_grid.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/decal_records.h"

namespace {

// A hook may stay null: the code here tests each pointer before it calls through it.
CFireGridHooks g_GridHooks;
constexpr size_t kGridTable = static_cast<size_t>(TypeTableIndex("BurningGridFx"));

// Gives the node's own data, not a copy, so the result lives no longer than that data. A node that
// is not of float type gives null, and count is written in either case.
const float* FloatArray(const oxXMBNode& node, int32_t& count) {
    const uint8_t* data = node.GetType() == kXmbFloat ? WordArrayData(node) : nullptr;
    count = data ? WordArrayCount(node) : 0;
    return reinterpret_cast<const float*>(data);
}

// A node without children gives the origin; a single missing axis gives 0 for that axis alone.
Vec4 ReadCorner(const oxXMBNode& node) {
    if (node.GetChildCount() <= 0) return {0, 0, 0, 1};
    return {XmbReadFloat(node, "X", 0.0f), XmbReadFloat(node, "Y", 0.0f), XmbReadFloat(node, "Z", 0.0f),
            1.0f};
}

// The box enclosing the eight corners of a local box carried by the matrix.
void EncloseBox(const Vec4 box[2], const Mat44& m, Vec4 out[2]) {
    // The three low bits of i choose the larger or smaller side on x, y and z: i = 5 takes the
    // larger x, the smaller y and the larger z. All eight are needed because a turned box can have
    // its extremes at any corner.
    for (int32_t i = 0; i < 8; ++i) {
        const Vec4 corner = {(i & 1) ? box[1].x : box[0].x, (i & 2) ? box[1].y : box[0].y,
                             (i & 4) ? box[1].z : box[0].z, 1.0f};
        const Vec4 p = MatrixTransformPoint(corner, m);
        // The first corner seeds both ends, so out needs no starting value. It is written while
        // box is still being read, so the two must not be the same array.
        if (i == 0) out[0] = out[1] = p;
        out[0] = {std::min(out[0].x, p.x), std::min(out[0].y, p.y), std::min(out[0].z, p.z), 1.0f};
        out[1] = {std::max(out[1].x, p.x), std::max(out[1].y, p.y), std::max(out[1].z, p.z), 1.0f};
    }
}

// The w parts count too; between points of equal w the difference there is 0 and adds nothing.
float Dot4(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

Vec4 Sub4(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

class CBurningGridTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    // Builds the grid in the bank's arena, and gives null when the arena has no room.
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* memory = ArenaAllocAligned(bank, sizeof(CBurningGridFx), alignof(CBurningGridFx));
        return memory ? new (memory) CBurningGridFx : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

std::unique_ptr<CResourceTypeTable> MakeBurningGridTable(const char* name) {
    return std::make_unique<CBurningGridTable>(name);
}

}  // namespace

// The struct is copied, so the caller's own may go away; the functions it points to must stay
// callable.
void SetFireGridHooks(const CFireGridHooks& hooks) {
    g_GridHooks = hooks;
}

const CFireGridHooks& FireGridHooks() {
    return g_GridHooks;
}

// Example: x runs 0, 1, 2 at z = 0 and again at z = 1. The step from vertex 1 to 2 agrees with the
// first step, the one from 2 to 3 is (-2, 0, 1) and gives -2, so k stops at 2: rows of 3, and 6 /
// 3 = 2 rows.
CGridShape ComputeGridShape(const Vec4* v, int32_t n) {
    if (!v || n <= 0) return {};
    if (n == 1) return {1, 1};
    const Vec4 d0 = Sub4(v[1], v[0]);
    int32_t k = 1;
    // A step at a right angle gives 0 and ends the row as well. If no step turns, k stops at n - 1
    // and the whole list is one row.
    while (k < n - 1 && Dot4(Sub4(v[k + 1], v[k]), d0) > 0.0f)
        ++k;
    const int32_t rowLength = k + 1;
    // The division drops an unfinished last row: 7 vertices in rows of 3 count as 2 rows.
    return {n / rowLength, rowLength};
}

void InstallBurningGridBankType() {
    // The name has to match the one kGridTable is computed from, or FindBurningGrid looks in
    // another table.
    RegisterTypeTableMaker("BurningGridFx", MakeBurningGridTable);
}

void RemoveBurningGridBankType() {
    RegisterTypeTableMaker("BurningGridFx", nullptr);
}

// Id 0 stands for no grid, and an object of another class also comes back as null through the
// cast.
CBurningGridFx* FindBurningGrid(const CResourceBank* bank, uint64_t id) {
    if (id == 0) return nullptr;
    return dynamic_cast<CBurningGridFx*>(CResourceBank::FindTypeObject(bank, kGridTable, id));
}

// ---- The grid ---------------------------------------------------------------------------------------

CBurningGridFxBase::~CBurningGridFxBase() {
    // The grid does not own this memory, so the pointers are dropped and nothing is freed.
    vertices = nullptr;
    connectivity = nullptr;
}

// Text beyond 255 characters is cut off by the fixed buffer.
void CBurningGridFxBase::Log(const char* format, ...) const {
    if (!g_GridHooks.log) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    g_GridHooks.log(line);
}

// Leaves the grid loaded but not ready: entities, elements and the brush's links wait for Init.
// Problems met here do not stop the reading; they leave valid false, the brush null or the vertex
// count 0, and Init turns the grid away on each of these.
void CBurningGridFxBase::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    ReadNameAndHash(owner, node);
    ownerEntity = nullptr;
    ready = active = wanted = false;
    valid = true;
    const oxXMBNode flagNode = node.GetChildByName("Flags");
    // Only the first item is used, cut to 32 bits.
    flags = flagNode.IsArray() && flagNode.GetArraySize() > 0 ? uint32_t(flagNode.GetArrayItem(0).GetUInt64())
                                                              : 0u;
    // Points are scaled first, then turned and moved.
    const oxXMBNode mat = node.GetChildByName("Mat");
    const Vec4 rot = ReadArrayVector(mat.GetChildByName("Rot"), {0, 0, 0, 1});
    const Vec4 pos = ReadArrayVector(mat.GetChildByName("Pos"), {0, 0, 0, 1});
    Vec4 scale = {1, 1, 1, 0};
    if (mat.GetChildByName("Scale").HasValue())
        scale = ReadArrayVector(mat.GetChildByName("Scale"), {1, 1, 1, 0});
    else
        Log("WARNING Fire grid %s: its placement gives no scale; (1, 1, 1) is taken\n", name);
    Mat44 placement = MatrixFromQuatPos(Vec4AsQuat(rot), {pos.x, pos.y, pos.z, 1.0f});
    Mat44 scaling = kMat44Identity;
    scaling.r[0].x = scale.x;
    scaling.r[1].y = scale.y;
    scaling.r[2].z = scale.z;
    // The left factor acts first, so the scale works along the grid's own axes and not along the
    // world's.
    world = Mat44Mul(scaling, placement);
    // A scale of 0 on an axis, for example, leaves no inverse. The identity stands in so that the
    // field holds a defined matrix, while valid keeps Init from using the grid.
    if (!Mat44Inverse(world, inverse)) {
        Log("ERROR Fire grid %s: its placement cannot be inverted; the grid stays out of the fire\n", name);
        inverse = kMat44Identity;
        valid = false;
    }
    const oxXMBNode aabb = node.GetChildByName("AABBox");
    localBox[0] = ReadCorner(aabb.GetChildByName("min"));
    localBox[1] = ReadCorner(aabb.GetChildByName("max"));
    int32_t floats = 0;
    vertices = reinterpret_cast<const Vec4*>(FloatArray(node.GetChildByName("Vertices_"), floats));
    // Four floats make a vertex: 14 floats give 3 vertices and the last two are ignored.
    vertexCount = vertices ? floats / 4 : 0;
    // Reading a Vec4 at an address below its alignment is undefined, so such data is copied before
    // anything looks at a vertex.
    if (vertexCount > 0 && (reinterpret_cast<uintptr_t>(vertices) % alignof(Vec4)) != 0) {
        // The bank's data keeps no 16-byte alignment: the arena copy does.
        void* copy = ArenaAllocAligned(owner, sizeof(Vec4) * size_t(vertexCount), alignof(Vec4));
        if (copy) std::memcpy(copy, vertices, sizeof(Vec4) * size_t(vertexCount));
        vertices = static_cast<const Vec4*>(copy);
        // A failed copy ends as a grid without vertices, which Init reports and refuses.
        if (!vertices) vertexCount = 0;
    }
    const oxXMBNode conn = node.GetChildByName("Connectivity_");
    if (const uint8_t* data = WordArrayData(conn)) {
        connectivity = reinterpret_cast<const uint32_t*>(data);
        // Two words make a link, so 10 words are 5 links.
        linkCount = WordArrayCount(conn) / 2;
    } else {
        connectivity = nullptr;
        linkCount = 0;
    }
    const char* const kModifiers[4] = {"MaxPowerModifier", "InflammabilityModifier", "FuelQuantityModifier",
                                       "DisplaySizeModifier"};
    // A missing array leaves null and 0. OnBrushReady hands the first three to the brush; the
    // fourth stays with the grid.
    for (int32_t k = 0; k < 4; ++k)
        modifiers[k] = FloatArray(node.GetChildByName(kModifiers[k]), modifierCounts[k]);
    fireHeight = XmbReadFloat(node, "FireHeight", 1.0f);
    // Raised before the world box is taken, so that this box covers the flames too. The corners
    // were read afresh above, so a second Load does not raise them twice.
    localBox[1].y += fireHeight;
    EncloseBox(localBox, world, worldBox);
    ReadFireMaterialParams(node.GetChildByName("BrushParams"), material);
    // A brush kept from an earlier Load is used again; ClearBrush is what gives it back.
    if (!brush) brush = FireBrushHost().AllocFireBrushState();
    if (brush)
        std::memcpy(brush->material, material, sizeof(material));
    else
        Log("ERROR Fire grid %s: no fire brush is left; the grid does not burn\n", name);
    const oxXMBNode burnMap = node.GetChildByName("BurnMapParams");
    // The default of -1 marks a value the grid does not give.
    burnSpeedCoef = XmbReadFloat(burnMap, "BurnSpeedCoef", -1.0f);
    offsetBias = XmbReadFloat(burnMap, "OffsetBias", 0.01f);
    maxEmberTime = XmbReadFloat(burnMap, "MaxEmberTime", -1.0f);
    ReadExtraProperties(owner, node);
    ownerEntity = nullptr;
    const oxXMBNode light = node.GetChildByName("LightParams");
    // Only ids are read here; Init looks up the entities behind them.
    omniLightPool = ReadPropertyU64(light, "OmniLightPool");
    spotLightPool = ReadPropertyU64(light, "SpotLightPool");
    lightQuality = XmbReadFloat(light, "Quality", 0.0f);
}

// Each failed check leaves ready false and returns, so ready implies a brush, at least one vertex
// and built elements. The other methods lean on this and test ready alone before they use the
// brush.
void CBurningGridFxBase::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CBehaviorWorld& entities = BehaviorWorld();
    omniLightPoolEntity = omniLightPool ? entities.FindEntity(bank, omniLightPool) : nullptr;
    spotLightPoolEntity = spotLightPool ? entities.FindEntity(bank, spotLightPool) : nullptr;
    ready = false;
    if (!brush || !valid) {
        // This also drops a waiting activation, so a refused grid does not start later by itself.
        DeactivateGrid();
        return;
    }
    if (vertexCount <= 0) {
        Log("ERROR Fire grid %s: it has no vertices; the grid stays out of the fire\n", name);
        DeactivateGrid();
        return;
    }
    // An Init after a Term finds the elements still there and keeps them; the arena is asked again
    // only after ClearBrush.
    if (!elements) {
        elements = ArenaAllocAligned(bank, sizeof(CFireElement) * size_t(vertexCount), alignof(CFireElement));
        if (!elements) {
            Log("ERROR Fire grid %s: no memory for its elements; the grid does not burn\n", name);
            DeactivateGrid();
            return;
        }
        for (int32_t i = 0; i < vertexCount; ++i)
            new (static_cast<CFireElement*>(elements) + i) CFireElement();
    }
    const CGridShape shape = ComputeGridShape(vertices, vertexCount);
    rows = shape.rows;
    rowLength = shape.rowLength;
    if (omniLightPoolEntity && g_GridHooks.addPoolCells && !poolCounted) {
        // Cells lie between vertices: 4 rows of 6 bring 3 * 5 = 15, and a single row of 6 brings 1
        // * 5. poolCounted makes sure the pool is told once, and that Term takes back only what
        // was added.
        g_GridHooks.addPoolCells(omniLightPoolEntity, std::max(1, rows - 1) * std::max(1, rowLength - 1));
        poolCounted = true;
    }
    // The brush borrows these arrays, so they must outlive its time in the fire system.
    brush->cells = elements;
    brush->cellCount = vertexCount;
    brush->cellPositions = const_cast<Vec4*>(vertices);
    brush->connectivity = connectivity;
    brush->linkCount = linkCount;
    brush->kind = BrushKind();
    brush->kindWord = 2;
    brush->owner = this;
    // Must come before OnBrushReady, which returns at once while ready is false.
    ready = true;
    OnBrushReady();
    // Comes after the brush is filled, because the display builds its cells from the brush's
    // elements and count.
    ResolveExtra();
    // Carries out an activation that was asked for before the grid was ready.
    if (wanted) ActivateGrid();
}

// Puts the brush in its starting state; Init and Reset both go through here.
void CBurningGridFxBase::OnBrushReady() {
    if (!brush || !ready) return;
    // Bit 64, set by ActivateGrid, survives; the modifier bits are worked out again from nothing.
    uint32_t effect = brush->effectFlags & 64u;
    const int32_t n = vertexCount;
    for (int32_t k = 0; k < 3; ++k) {
        brush->modifiers[k] = nullptr;
        // A modifier counts only with exactly one value per vertex, as a shorter array would be
        // read past its end. Bits 8, 16 and 32 tell which are present: the first and third alone
        // give 8 + 32 = 40.
        if (modifiers[k] && modifierCounts[k] == n) {
            effect |= 8u << k;
            brush->modifiers[k] = modifiers[k];
        }
    }
    brush->effectFlags = effect;
    ResetBrushBuffer(*brush, 1, false, false, false);
    ResetBrushBuffer(*brush, 0, false, false, false);
    // WriteBoxes fills one buffer, and flipping the sequence turns it to the other. With sequence
    // 6 it writes buffer 1, then with 7 buffer 0, and the second flip restores 6.
    for (int32_t side = 0; side < 2; ++side) {
        WriteBoxes();
        brush->sequence ^= 1u;
    }
}

// Needs a brush: callers check it or ready first. A sequence of 0 wraps in the subtraction and
// picks buffer 1.
void CBurningGridFxBase::WriteBoxes() {
    CFireBrushState::Buffer& b = brush->buffers[(brush->sequence - 1u) & 1u];
    b.matrix = world;
    b.inverse = inverse;
    b.localBox[0] = localBox[0];
    b.localBox[1] = localBox[1];
    // Lowers the buffer's copy, not the grid's own box, so repeated calls do not sink it further.
    // It comes before EncloseBox so that the world box takes in the lower floor.
    b.localBox[0].y -= 0.05f;
    EncloseBox(b.localBox, world, b.worldBox);
    // Added after enclosing, so this height goes straight up in the world however the grid is
    // turned.
    b.worldBox[1].y += brush->material[9];
    b.changed = 1;
}

void CBurningGridFxBase::ActivateGrid() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Without readiness there may be no brush to queue, so the request is only remembered.
    if (!ready) {
        wanted = true;
        return;
    }
    wanted = false;
    if (active) return;
    // Set before the brush is queued, so that it enters the queue with its flag.
    if (ownerEntity && (ownerEntity->stateFlags & kEntityFlagZoneFlag)) brush->effectFlags |= 64u;
    // If the host refuses the brush, active stays false and a later call tries again.
    active = FireBrushHost().QueueBrushAdd(brush);
}

void CBurningGridFxBase::DeactivateGrid() {
    // Cleared before the early return, so a request still waiting for Init is cancelled as well.
    wanted = false;
    if (!brush || !active) return;
    FireBrushHost().UnregisterBrush(brush, true);
    active = false;
}

void CBurningGridFxBase::UpdateGrid() {
    if (!ready || !active) return;
    WriteBoxes();
}

// Starts the fire over without leaving the fire system: active is not touched.
void CBurningGridFxBase::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!ready) return;
    {
        // Both buffers and the flags are rewritten under the lock, so scheduling cannot meet a
        // half-reset brush. The inner scope releases it before the display is reset.
        std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
        OnBrushReady();
    }
    ResetDisplay();
}

// Both buffers get the same reset, so the result does not depend on which one the sequence
// selects.
void CBurningGridFxBase::BurnOut() {
    if (!ready) return;
    ResetBrushBuffer(*brush, 1, false, false, true);
    ResetBrushBuffer(*brush, 0, false, false, true);
}

// The brush leaves the fire system first, while ready and the entities still stand. The pool
// pointer is cleared only after the hook has used it.
void CBurningGridFxBase::Term() {
    DeactivateGrid();
    UnresolveExtra();
    if (poolCounted && omniLightPoolEntity && g_GridHooks.removePoolGrid)
        g_GridHooks.removePoolGrid(omniLightPoolEntity);
    poolCounted = false;
    omniLightPoolEntity = spotLightPoolEntity = nullptr;
    ready = false;
}

void CBurningGridFxBase::ClearBrush() {
    DeactivateGrid();
    if (brush) {
        // The link back to this grid is cut before the brush returns to the host.
        brush->owner = nullptr;
        FireBrushHost().FreeFireBrushState(brush);
        brush = nullptr;
    }
    vertices = nullptr;
    vertexCount = 0;
    connectivity = nullptr;
    linkCount = 0;
    for (int32_t k = 0; k < 4; ++k)
        modifiers[k] = nullptr, modifierCounts[k] = 0;
    // Arena memory is not freed here; with the pointer null, the next Init allocates again.
    elements = nullptr;
    ready = false;
}

// The counts of the buffer the game reads: the one the last step wrote.
int32_t CBurningGridFxBase::CellCount() const {
    return ready ? vertexCount : 0;
}

// Testing ready also guards against a null brush, here and in the readers below.
int32_t CBurningGridFxBase::IntactCount() const {
    return ready ? brush->buffers[(brush->sequence - 1u) & 1u].intact : 0;
}

int32_t CBurningGridFxBase::BurntOutCount() const {
    return ready ? brush->buffers[(brush->sequence - 1u) & 1u].burntOut : 0;
}

float CBurningGridFxBase::RemainingFuel() const {
    return ready ? brush->buffers[(brush->sequence - 1u) & 1u].fuel : 0.0f;
}

float CBurningGridFxBase::TotalFuel() const {
    return ready ? brush->totalFuel : 0.0f;
}

bool CBurningGridFxBase::DisplayBits(uint32_t& bits) const {
    bits = shown;
    return false;
}

// ---- The grid with its display ----------------------------------------------------------------------

void CBurningGridFx::ReadExtraProperties(CResourceBank* bank, const oxXMBNode& node) {
    // Without a bank the four effect ids keep their old values; the settings below are read
    // anyway.
    if (bank)
        for (int32_t i = 0; i < 4; ++i) {
            char key[24];  // room for any int: the compiler checks the whole range
            std::snprintf(key, sizeof(key), "FireFx_%d", i);
            fireFx[i] = ReadPropertyU64(node, key);
        }
    const oxXMBNode particles = node.GetChildByName("ParticleParams");
    alphaWithIntensity = XmbReadFloat(particles, "AlphaWithIntensity", 0.1f);
    alphaInertia = XmbReadFloat(particles, "AlphaInertia", 0.1f);
    groundScaleMin = XmbReadFloat(particles, "FireGroundScaleMin", 1.0f);
    groundScaleMax = XmbReadFloat(particles, "FireGroundScaleMax", 1.0f);
    display.allowCoreGenerator = ReadPropertyBool(particles, "AllowCoreGenerator", 1);
    audioFirePreset = ReadPropertyU64(node, "AudioFirePreset");
    renderView.emberMaterial = ReadPropertyU64(node, "MaterialBurntGround");
}

void CBurningGridFx::ResolveExtra() {
    // A single row or column has vertices but no cell between them, so the display is left empty.
    // 4 rows of 6 give 3 rows of 5 cells.
    if ((rowLength - 1) * (rows - 1) > 0)
        display.Allocate(rows - 1, rowLength - 1);
    else
        display.Allocate(0, 0);
    display.BuildCells(*brush, rowLength, fireHeight);
    // Follows BuildCells, because the reset restores each cell from the corners and box saved
    // there.
    display.Reset();
    litOnce_.assign(size_t(display.Rows()) * size_t(display.Columns()), 0);
    // At least one zone is asked for, even when the display has no cells.
    const uint32_t cells = uint32_t(std::max(1, display.Rows() * display.Columns()));
    for (int32_t k = 0; k < 4; ++k) {
        emitters[k].Unbind();
        emitters[k].Init(cells, localBox, CFireFxInstance::kNoZones, false, 0, 0, false);
        emitters[k].effect = fireFx[k] ? EntityWorld().FindFxResource(bank, fireFx[k]) : nullptr;
    }
}

void CBurningGridFx::UnresolveExtra() {
    StopEmitters();
    for (CFireFxInstance& fx : emitters)
        fx.Unbind();
}

void CBurningGridFx::StopEmitters() {
    // An emitter that has no zones and was not created has nothing to stop.
    for (CFireFxInstance& fx : emitters)
        if (fx.ZoneCount() > 0 || fx.Created()) {
            fx.ResetZonesForCount(0);
            fx.Stop();
        }
}

// Each lit cell is one zone of the emitter of its class: growing 0, fully burning 1, core 2, dying 3; its
// flame box rises to the flame's height this frame.
void CBurningGridFx::Emit() {
    static const int32_t kLayerOfClass[5] = {-1, 3, 0, 1, 2};  // off, dying, growing, burning, core
    uint32_t counts[4] = {};
    for (int32_t i = 0; i < display.Rows(); ++i)
        for (int32_t j = 0; j < display.Columns(); ++j) {
            const CFireGridCell& cell = display.Cell(i, j);
            // The table is indexed by the distance from the off class, so it relies on the order
            // given beside it: burning is 3 steps on and goes to emitter 1. A class outside the
            // table gets no flame.
            const int32_t c = cell.cellClass - kFireCellOff;
            const int32_t layer = c >= 0 && c < 5 ? kLayerOfClass[c] : -1;
            if (layer < 0) continue;
            Vec4 box[2] = {cell.localBox[0], cell.localBox[1]};
            // Keeps a weak flame from flattening its box: with the floor at 0 and a flame of 0.01
            // the box is still 0.05 high.
            box[1].y = std::max(box[0].y + 0.05f, cell.flame.y);
            const Vec4 centre = {0.5f * (box[0].x + box[1].x), 0.5f * (box[0].y + box[1].y),
                                 0.5f * (box[0].z + box[1].z), 1.0f};
            // The count moves on only when the zone is taken, so a refused one leaves no gap: the
            // next cell uses the same slot.
            if (emitters[layer].SetMatrixZone(counts[layer], world, box, centre)) ++counts[layer];
        }
    // An emitter that received no cell would otherwise keep the zones of an earlier frame.
    for (int32_t k = 0; k < 4; ++k)
        if (counts[k] == 0) emitters[k].ResetZonesForCount(0);
}

void CBurningGridFx::ResetDisplay() {
    display.Reset();
    renderView.ResetFade();
    StopEmitters();
    // After a restart each cell may report its first lighting again.
    std::fill(litOnce_.begin(), litOnce_.end(), uint8_t(0));
    sinceLog_ = 0.0f;
}

void CBurningGridFx::UpdateDisplay(bool paused, float clock, float dt) {
    if (!ready) return;
    // Read before the update, which may change it; the two together show the frame in which
    // burning starts.
    const bool wasIdle = display.Idle();
    display.Update(*brush, paused, clock);
    if (display.Idle()) {
        StopEmitters();
    } else {
        const uint8_t mode = display.Mode();
        // In the other modes the flames did not change, so the zones set earlier stay in place and
        // the emitters just run on.
        if (mode == CFireGridDisplay::kFull || mode == CFireGridDisplay::kChanged ||
            mode == CFireGridDisplay::kFlicker)
            Emit();
        const CFireFxEmitterInfo sprite = {true, false, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        for (CFireFxInstance& fx : emitters)
            fx.UpdateWithZones(&world, &sprite, 1);
    }
    if (!g_GridHooks.logGrids || !g_GridHooks.logGrids()) return;
    // A grid that starts to burn says so at once, with the mode of its first burning frame.
    if (wasIdle && !display.Idle()) sinceLog_ = 0.5f;
    for (int32_t i = 0; i < display.Rows(); ++i)
        for (int32_t j = 0; j < display.Columns(); ++j) {
            // These marks move only while the log is on, so switching it on in mid-fire reports
            // the cells already burning.
            uint8_t& seen = litOnce_[size_t(i) * size_t(display.Columns()) + size_t(j)];
            if (seen || display.Cell(i, j).cellClass == kFireCellOff) continue;
            seen = 1;
            Log("Fire grid %s: cell (%d, %d) lit\n", name, i, j);
        }
    // The starting frame already stands at 0.5 and needs no step added.
    if (!(wasIdle && !display.Idle())) sinceLog_ += dt;
    if (sinceLog_ < 0.5f) return;
    sinceLog_ = 0.0f;
    int32_t classes[5];
    display.CountClasses(classes);
    Log("Fire grid %s: mode %d, classes %d/%d/%d/%d/%d\n", name, int32_t(display.Mode()), classes[0],
        classes[1], classes[2], classes[3], classes[4]);
}
