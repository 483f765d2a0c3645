/*
 * Turns "HeightMap" bank records into drawn ground and keeps the patch grids of neighbouring and
 * overlapping maps in step. Bind works out the display, class, scale and position of a record, so
 * it has to run before Register, which places a scenery instance and asks the manager for a slot.
 * Taking an area or sector slot marks the patches of the coarser map beneath as covered;
 * Unregister takes the marks away again. Each frame pass 3 applies marks, selects levels and then
 * stitches borders, and pass 4 draws the maps in slots. All of this meets in one 18 x 18 grid per
 * map, whose cells combine a level with the covered flag.
 */
#include "game/world/visibility/height_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/ref_lists.h"

// The slot arrays are empty until OnEngineCreate sizes them, and until then area and sector maps
// are refused a slot. Records reach the manager through this object directly.
CHeightMapManager g_HeightMapManager;

namespace {

constexpr int32_t kMapPatches = CHeightMapRecord::kPatches;
constexpr uint16_t kPatchLevelMask = CHeightMapRecord::kLevelMask;
constexpr uint16_t kPatchCovered = CHeightMapRecord::kCovered;

// The first render instance of a model resource: itself, or a collection's first instance member.
oxGfxInstance* MapFirstInstance(oxGfxResource* display) {
    if (!display) return nullptr;
    if (display->IsType(kGfxInstanceType)) return static_cast<oxGfxInstance*>(display);
    // Only direct members are examined: an instance inside a nested collection is not found, and
    // the search ends with null.
    if (display->IsA(kGfxCollectionType) || display->IsA(kGfxInstanceGroupType))
        for (oxGfxResource* member : static_cast<oxGfxCollection*>(display)->Entries())
            if (member && member->IsType(kGfxInstanceType)) return static_cast<oxGfxInstance*>(member);
    return nullptr;
}

// A level written into a cell: a covered cell keeps what it holds; any other ends with the level and its
// covered flag clear (the render library's other bits kept).
void WritePatchLevel(uint16_t* cells, int32_t column, int32_t row, uint16_t level) {
    // The position is not range-checked, so callers must stay within -1 to 16, the patches plus
    // their border ring. With level 4, a cell of 0x1203 becomes 0x1204, while 0x1283 has the
    // covered flag and stays as it is.
    if (!cells) return;
    uint16_t& cell = cells[CHeightMapRecord::CellIndex(column, row)];
    if (cell & kPatchCovered) return;
    cell = uint16_t((cell & 0xFF00u) | (level & kPatchLevelMask));
}

// Strips the covered flag and the high byte, so a covered patch still reports the level stored
// under its flag. Unlike WritePatchLevel it does not accept a null grid.
uint16_t PatchLevelAt(const uint16_t* cells, int32_t column, int32_t row) {
    return uint16_t(cells[CHeightMapRecord::CellIndex(column, row)] & kPatchLevelMask);
}

// The radius grows by one percent, for example 100 to 101, which leaves slack for rounding at the
// box corners.
Sphere MapBoxSphere(const Aabb& box) {
    const BoundingSphere s = AabbToBoundingSphere(box);
    return {{s.centre.x, s.centre.y, s.centre.z, 1.0f}, s.radius * 1.01f};
}

// The smallest sphere holding both.
Sphere MapUnionSphere(const Sphere& a, const Sphere& b) {
    const float dx = b.centre.x - a.centre.x, dy = b.centre.y - a.centre.y, dz = b.centre.z - a.centre.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // When one sphere lies inside the other, the larger is returned unchanged. This also settles
    // coincident centres before the division by d.
    if (d + b.radius <= a.radius) return a;
    if (d + a.radius <= b.radius) return b;
    // The result spans the far ends of both spheres. Two spheres of radius 1 at x = 0 and x = 4
    // give d = 4, radius 3 and t = (3 - 1) / 4 = 0.5, so the centre is x = 2 and the span -1 to 5.
    const float radius = (d + a.radius + b.radius) * 0.5f;
    const float t = d > 0.0f ? (radius - a.radius) / d : 0.0f;
    return {{a.centre.x + dx * t, a.centre.y + dy * t, a.centre.z + dz * t, 1.0f}, radius};
}

Vec4 MapBoxCentre(const Aabb& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f,
            1.0f};
}

// Records are made with new in Create and released with delete in DestroyObject, so a record from
// this table has to be given back through it and not freed elsewhere.
class CHeightMapTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CHeightMapRecord; }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakeHeightMapTable(const char* name) {
    return std::make_unique<CHeightMapTable>(name);
}

}  // namespace

// Kind 0, which Bind passes for a record without a bank or bank owner, therefore also yields a
// sector map.
int32_t HeightMapClassOfBankKind(int32_t bankKind) {
    if (bankKind == 1) return kHeightMapGlobal;
    if (bankKind == 2) return kHeightMapArea;
    return kHeightMapSector;
}

// ---- The record ------------------------------------------------------------------------------------------

void CHeightMapRecord::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    keys.Read(owner, node);
    width = XmbReadInt(node, "width", 0);
    height = XmbReadInt(node, "height", 0);
    const oxXMBNode array = node.GetChildByName("HeightmapArrayMaterial");
    // The words are not copied: the pointer is good only as long as the bank's data, and Clear
    // drops it. The count is kept beside it because MaterialAt checks its index against the real
    // array length, not against width and height.
    materials = WordArrayData(array);
    materialWords = WordArrayCount(array);
}

void CHeightMapRecord::Clear() {
    ClearResourceRefList(keys.model);
    materials = nullptr;
    materialWords = 0;
}

// References are resolved first, since the display is picked from the resolved objects. Class,
// scale and translation are then derived from the bank and the display, and Register,
// GridCoordinates and UpdateLevels all depend on them.
void CHeightMapRecord::Bind() {
    ResolveRefListModelKinds(keys.model, bank);
    keys.display = static_cast<oxGfxResource*>(GetFirstRefListObjectKind1667(keys.model));
    // A map may name its instance directly rather than through a model.
    if (RefGroup* group = keys.display ? nullptr : keys.model.Group(1670))
        for (int32_t i = 0; i < group->count && !keys.display; ++i)
            keys.display = static_cast<oxGfxResource*>(group->items[i].object);
    const int32_t bankKind = bank && bank->owner ? int32_t(bank->owner->StreamingState()) : 0;
    mapClass = HeightMapClassOfBankKind(bankKind);
    // Defaults for a map without an instance or node, so that a second Bind does not keep values
    // from an earlier display.
    scale = 1.0f;
    translation = {0, 0, 0, 1};
    if (const oxGfxInstance* first = MapFirstInstance(keys.display); first && first->node) {
        // A single matrix element serves as the scale, which holds for a node that is not rotated
        // and is scaled evenly. Row 3 is the translation.
        scale = first->node->ltm.r[0].x;
        translation = first->node->ltm.r[3];
    }
}

// With the display gone, HeightField finds nothing and IsReady answers true, so Unregister belongs
// before this call, while the grid can still be reached to take marks off.
void CHeightMapRecord::Unbind() {
    UnbindRefListModelKinds(keys.model);
    keys.display = nullptr;
}

bool CHeightMapRecord::IsReady() const {
    // Without a display there is nothing to wait for; Register later ignores such a record.
    if (!keys.display) return true;
    return keys.display->IsLoaded();
}

oxGfxPCHeightmap* CHeightMapRecord::HeightField() const {
    const oxGfxInstance* first = MapFirstInstance(keys.display);
    oxGfxResource* geometry = first ? first->geometry : nullptr;
    // An instance may carry other geometry, so the type is tested before the cast.
    return geometry && geometry->IsA(oxGfxPCHeightmap::kType) ? static_cast<oxGfxPCHeightmap*>(geometry)
                                                              : nullptr;
}

uint16_t* CHeightMapRecord::PatchCells() const {
    // The answer can change from null to a grid between frames as the height field finishes
    // loading. Callers ask again each time and treat null as "not yet".
    if (testCells) return testCells;
    oxGfxPCHeightmap* field = HeightField();
    return field && field->IsLoaded() ? field->SelectionGrid() : nullptr;
}

void CHeightMapRecord::SetCovered(int32_t column, int32_t row, bool covered) {
    // Out-of-range patches are ignored here, which callers rely on: RegisterMap filters only
    // negative area coordinates, so an area at column 16 or beyond simply marks nothing.
    if (column < 0 || row < 0 || column >= kMapPatches || row >= kMapPatches) return;
    cover_[row * kMapPatches + column] = covered ? 1 : 0;
    ApplyCoverMarks();
}

bool CHeightMapRecord::IsCovered(int32_t column, int32_t row) const {
    if (column < 0 || row < 0 || column >= kMapPatches || row >= kMapPatches) return false;
    return cover_[row * kMapPatches + column] != 0;
}

// Compares the wanted marks in cover_ with those already written, recorded in applied_, and
// changes only cells where they differ. Without a grid both arrays stay as they are, and the call
// made each frame from UpdateLevels writes the marks once the grid exists.
void CHeightMapRecord::ApplyCoverMarks() {
    uint16_t* cells = PatchCells();
    if (!cells) return;
    for (int32_t p = 0; p < kMapPatches * kMapPatches; ++p) {
        // Marks are stored 16 to a row without a border, the grid 18 to a row with one: p = 17 is
        // column 1, row 1, and lands in cell 2 * 18 + 2 = 38.
        uint16_t& cell = cells[CellIndex(p % kMapPatches, p / kMapPatches)];
        if (cover_[p] && !applied_[p]) {
            // A patch hidden already (by the map's own data) stays the map's.
            if (!(cell & kPatchCovered)) {
                cell = uint16_t(cell | kPatchCovered);
                applied_[p] = 1;
            }
        } else if (!cover_[p] && applied_[p]) {
            // Only a flag recorded in applied_ is cleared, so patches the map hides by itself
            // remain hidden when a finer map leaves.
            cell = uint16_t(cell & ~kPatchCovered);
            applied_[p] = 0;
        }
    }
}

void CHeightMapRecord::ClearCoverMarks() {
    // Only the wanted marks are wiped. applied_ has to survive until the next call, which reads it
    // to know which flags to take off the grid.
    std::memset(cover_, 0, sizeof(cover_));
    ApplyCoverMarks();
}

void CHeightMapRecord::Register() {
    ZORVA_ASSERT_MAIN_THREAD();
    // An existing instance makes a repeated call do nothing, so neither a second instance nor a
    // second slot is taken.
    if (!keys.display || instance) return;
    CPortalWorld& world = PortalWorld();
    instance = world.Allocate(this, keys.displayFlags, CSceneryInstance::kCullAlways, keys.display);
    if (!instance) return;
    Sphere sphere = MapBoxSphere(keys.box);
    // The bounds cover both the record's box and the height field's first sphere, which is moved
    // from map space to world space by the translation.
    if (const oxGfxPCHeightmap* field = HeightField(); field && !field->Spheres().empty()) {
        const oxGfxPCHeightmap::Sphere& s = field->Spheres()[0];
        sphere = MapUnionSphere(
            sphere, {{s.x + translation.x, s.y + translation.y, s.z + translation.z, 1.0f}, s.radius});
    }
    world.Place(*instance, sphere, keys.box, nullptr);
    // A refused slot is not an error: the instance stays placed, and the stored false keeps
    // Unregister from asking the manager to remove a map it does not hold.
    registered = g_HeightMapManager.RegisterMap(*this);
}

void CHeightMapRecord::Unregister() {
    // The slot is given up before the instance is freed, so the manager's draw loop no longer
    // holds the map. Clearing both fields makes a second call harmless and lets Register run
    // again.
    if (registered) g_HeightMapManager.UnregisterMap(*this);
    registered = false;
    if (!instance) return;
    PortalWorld().Release(*instance);
    PortalWorld().Free(instance);
    instance = nullptr;
}

// Maps the point to a cell by its share of the box in x and z, then unpacks a 5-bit code, six to a
// 32-bit word. With a 12 x 12 grid over a box from 0 to 256, the point x = 153.6, z = 64 gives u =
// 0.6 and v = 0.25, so cell (7, 3). Rows hold 2 words, so the word is 2 * 3 + 1 = 7 and the slot
// is 1, shifted down by 5 bits.
uint32_t CHeightMapRecord::MaterialAt(const Vec4& point) const {
    if (mapClass != kHeightMapSector || !materials || width <= 0 || height <= 0) return 0;
    const Vec4 centre = MapBoxCentre(keys.box);
    const float sizeX = keys.box.max.x - keys.box.min.x, sizeZ = keys.box.max.z - keys.box.min.z;
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones.
    if (!(sizeX > 0.0f) || !(sizeZ > 0.0f)) return 0;
    const float u = (point.x - centre.x) / sizeX + 0.5f;
    const float v = (point.z - centre.z) / sizeZ + 0.5f;
    if (!std::isfinite(u) || !std::isfinite(v)) return 0;
    // Far outside, the products would not fit the cell index: clamped as floats first.
    const int32_t cx = std::clamp(int32_t(std::clamp(float(width) * u, -1.0f, float(width))), 0, width - 1);
    const int32_t cz =
        std::clamp(int32_t(std::clamp(float(height) * v, -1.0f, float(height))), 0, height - 1);
    // A row holds width / 6 words: a cell beyond them (a width that is no multiple of 6) or a word beyond
    // the array answers 0 rather than a neighbour's or what follows the array.
    const int64_t rowWords = width / 6;
    // With width 8 a row holds one word, so cells 6 and 7 answer 0; without this test they would
    // read the first word of the next row.
    if (cx / 6 >= rowWords) return 0;
    const int64_t index = rowWords * cz + cx / 6;
    if (index >= materialWords) return 0;
    uint32_t word;
    // Copied rather than read through a cast pointer, because the data is a byte pointer with no
    // promise of alignment.
    std::memcpy(&word, materials + index * 4, 4);
    const int32_t slot = cx - 6 * (cx / 6);
    return (word >> (5 * slot)) & 31u;
}

uint32_t GetMaterialAt(const CHeightMapRecord& map, const Vec4& point) {
    return map.MaterialAt(point);
}

// ---- The manager -----------------------------------------------------------------------------------------

CHeightMapManager::CHeightMapManager() : CManager(kManagerId, "g_HeightMapManager") {}

void CHeightMapManager::OnEngineCreate() {
    const auto& streaming = g_GameConfig.Streaming;
    // Negative settings become 0 before the cast; -1 would otherwise turn into more than four
    // billion slots.
    Init(uint32_t(std::max(streaming.MaxSimultaneousAreas, 0)),
         uint32_t(std::max(streaming.MaxSimultaneousSectors, 0)));
}

void CHeightMapManager::OnEngineDestroy() {
    Term();
}

// Empties the slots without telling the maps that held them, so it belongs before any map
// registers.
void CHeightMapManager::Init(uint32_t areas, uint32_t sectors) {
    ZORVA_ASSERT_MAIN_THREAD();
    areas_.assign(areas, Slot{});
    sectors_.assign(sectors, Slot{});
    global_ = nullptr;
    globalX_ = globalZ_ = -1;
    logged_ = false;
}

// A record that unregisters after this matches no slot and only clears its own marks.
void CHeightMapManager::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    areas_.clear();
    areas_.shrink_to_fit();
    sectors_.clear();
    sectors_.shrink_to_fit();
    global_ = nullptr;
    globalX_ = globalZ_ = -1;
}

// Finds the row first, because its parity decides the x shift of a sector. With scale 1, s is 256:
// a sector centred at x = 512, z = 384 is in row 1, so x becomes 384 and the cell is (1, 1).
// floor, unlike a plain cast, keeps cells left of the origin apart from cell 0.
void CHeightMapManager::GridCoordinates(const CHeightMapRecord& map, int32_t& gx, int32_t& gz) {
    const float s = map.scale * 256.0f;
    const Vec4 centre = MapBoxCentre(map.keys.box);
    float x = centre.x;
    gz = int32_t(std::floor(centre.z / s));
    if (map.mapClass == kHeightMapSector && (gz & 1)) x -= s * 0.5f;
    gx = int32_t(std::floor(x / s));
}

CHeightMapRecord* CHeightMapManager::Find(const std::vector<Slot>& slots, int32_t x, int32_t z) const {
    // The map test matters beyond null safety: a free slot holds (-1, -1), which is also a valid
    // position, and would otherwise end the search before a real map there.
    for (const Slot& slot : slots)
        if (slot.map && slot.x == x && slot.z == z) return slot.map;
    return nullptr;
}

template <class Visit>
void CHeightMapManager::ForSectorPatches(int32_t gx, int32_t gz, Visit visit) const {
    // An area spans 8 x 8 sectors, so each sector lies over 2 x 2 of its patches. The shift rounds
    // down for negative cells: gx = -1 gives area -1 and local column 7.
    const int32_t ax = gx >> 3, az = gz >> 3;
    const int32_t lx = gx - 8 * ax, lz = gz - 8 * az;
    CHeightMapRecord* area = Find(areas_, ax, az);
    // Odd rows are shifted by half a sector, which is one patch. Sector (10, 5) falls in area (1,
    // 0) at local (2, 5) and covers columns 5 and 6 of rows 10 and 11.
    const int32_t first = (gz & 1) ? 2 * lx + 1 : 2 * lx;
    for (int32_t row = 2 * lz; row <= 2 * lz + 1; ++row) {
        if (area) visit(*area, first, row);
        if (first + 1 < kMapPatches) {
            if (area) visit(*area, first + 1, row);
        } else if (CHeightMapRecord* next = Find(areas_, ax + 1, az)) {
            // Reached only by the last sector of an odd row: sector (7, 1) starts at column 15 of
            // area 0, and its right half lies on column 0 of area 1.
            visit(*next, 0, row);
        }
    }
}

void CHeightMapManager::MarkSector(int32_t gx, int32_t gz, bool covered) {
    ForSectorPatches(gx, gz, [covered](CHeightMapRecord& area, int32_t column, int32_t row) {
        area.SetCovered(column, row, covered);
    });
}

// Each class has its own storage: one place for the global map and a first-free search for areas
// and sectors. A false return comes before any mark or physics call, so a refused map leaves
// nothing to undo.
bool CHeightMapManager::RegisterMap(CHeightMapRecord& map) {
    ZORVA_ASSERT_MAIN_THREAD();
    int32_t gx, gz;
    GridCoordinates(map, gx, gz);
    switch (map.mapClass) {
        case kHeightMapGlobal:
            if (global_) return false;
            global_ = &map;
            globalX_ = gx;
            globalZ_ = gz;
            break;
        case kHeightMapArea: {
            auto slot = std::find_if(areas_.begin(), areas_.end(), [](const Slot& s) { return !s.map; });
            if (slot == areas_.end()) return false;
            *slot = {gx, gz, &map};
            // One area lies over exactly one patch of the global map, so its grid cell is also the
            // patch position.
            if (global_ && gx >= 0 && gz >= 0) global_->SetCovered(gx, gz, true);
            break;
        }
        default: {
            auto slot = std::find_if(sectors_.begin(), sectors_.end(), [](const Slot& s) { return !s.map; });
            if (slot == sectors_.end()) return false;
            *slot = {gx, gz, &map};
            MarkSector(gx, gz, true);
            // A false answer is not final: UpdateLevels offers the sector again each frame until
            // physics accepts it.
            map.inPhysics = physics_ && physics_->RegisterSector(map);
            break;
        }
    }
    if (map.mapClass == kHeightMapSector)
        ObjectLog().Message("Height map %s: sector map at (%d, %d), ground material %u at its centre\n",
                            map.name, gx, gz, map.MaterialAt(MapBoxCentre(map.keys.box)));
    else
        ObjectLog().Message("Height map %s: %s map at (%d, %d)\n", map.name,
                            map.mapClass == kHeightMapGlobal ? "global" : "area", gx, gz);
    return true;
}

// Undoes RegisterMap: the map's own marks go first, then those it caused on the coarser map. The
// slot is reset last because its coordinates tell which patches to uncover. A map holds at most
// one slot, so the search stops at the first match.
void CHeightMapManager::UnregisterMap(CHeightMapRecord& map) {
    map.ClearCoverMarks();
    if (global_ == &map) {
        global_ = nullptr;
        globalX_ = globalZ_ = -1;
        return;
    }
    for (Slot& slot : areas_)
        if (slot.map == &map) {
            if (global_ && slot.x >= 0 && slot.z >= 0) global_->SetCovered(slot.x, slot.z, false);
            slot = Slot{};
            return;
        }
    for (Slot& slot : sectors_)
        if (slot.map == &map) {
            // inPhysics guards against removing a sector physics never accepted, and clearing it
            // lets a later registration start afresh.
            if (physics_ && map.inPhysics) physics_->UnregisterSector(map);
            map.inPhysics = false;
            MarkSector(slot.x, slot.z, false);
            slot = Slot{};
            return;
        }
}

void CHeightMapManager::UpdatePass3() {
    ZORVA_ASSERT_MAIN_THREAD();
    CManager::UpdatePass3();
    const oxGfxCamera* camera = sceneCamera ? sceneCamera() : nullptr;
    // Levels must be selected before stitching, which copies them. Without a camera selection is
    // skipped, but cover marks and borders are still brought up to date.
    UpdateLevels(camera ? &camera->position : nullptr);
    Stitch();
    ++updates;
}

void CHeightMapManager::UpdateLevels(const Vec4* camera) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto update = [camera](CHeightMapRecord* map) {
        if (!map) return;
        // Done ahead of the grid checks and every frame, so a grid that was built since the last
        // pass receives the marks waiting for it.
        map->ApplyCoverMarks();
        oxGfxPCHeightmap* field = map->testCells ? nullptr : map->HeightField();
        if (!camera || !field || !field->IsLoaded()) return;
        // The camera is moved into the map's own space by subtracting the translation; the scale
        // is passed on separately instead of being divided out.
        field->SelectLods(camera->x - map->translation.x, camera->y - map->translation.y,
                          camera->z - map->translation.z, map->scale);
    };
    update(global_);
    for (const Slot& slot : areas_)
        update(slot.map);
    for (const Slot& slot : sectors_) {
        update(slot.map);
        // A sector whose heights were not there when it took its slot joins the physics world now.
        if (slot.map && !slot.map->inPhysics && physics_)
            slot.map->inPhysics = physics_->RegisterSector(*slot.map);
    }
}

// Fills the border ring of each grid with the facing patch levels of its neighbours; the four
// corner cells are not written. Sectors go before areas because a missing sector changes area
// patches to level 1, and the area loop then copies those levels into adjoining areas.
void CHeightMapManager::Stitch() {
    constexpr int32_t W = kMapPatches, H = kMapPatches, half = kMapPatches / 2;
    for (const Slot& slot : sectors_) {
        uint16_t* cells = slot.map ? slot.map->PatchCells() : nullptr;
        if (!cells) continue;
        // The lowest bit gives the right parity for negative rows too, where z % 2 would yield -1.
        const int32_t x = slot.x, z = slot.z, p = z & 1;
        // A missing neighbour: its border level 4 here, and level 1 on the area patches it would cover.
        auto missing = [this](int32_t nx, int32_t nz) {
            ForSectorPatches(nx, nz, [](CHeightMapRecord& area, int32_t column, int32_t row) {
                WritePatchLevel(area.PatchCells(), column, row, 1);
            });
        };
        // Left and right: a whole column.
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t nx = side == 0 ? x - 1 : x + 1;
            // The left border, column -1, takes the neighbour's column 15; the right border,
            // column 16, takes its column 0.
            const int32_t border = side == 0 ? -1 : W, facing = side == 0 ? W - 1 : 0;
            CHeightMapRecord* neighbour = Find(sectors_, nx, z);
            const uint16_t* from = neighbour ? neighbour->PatchCells() : nullptr;
            for (int32_t row = 0; row < H; ++row)
                WritePatchLevel(cells, border, row, from ? PatchLevelAt(from, facing, row) : 4);
            // Tests the map, not its grid: a neighbour that is registered but not yet built gives
            // border level 4 while the area patches under it are left alone.
            if (!neighbour) missing(nx, z);
        }
        // Below and above: each edge in two halves, facing two neighbours of the staggered row.
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t nz = side == 0 ? z - 1 : z + 1;
            const int32_t border = side == 0 ? -1 : H, facing = side == 0 ? H - 1 : 0;
            for (int32_t halfIndex = 0; halfIndex < 2; ++halfIndex) {
                // An even sector (3, 2) faces columns 2 and 3 in the rows beside it, an odd sector
                // (3, 1) faces columns 3 and 4.
                const int32_t nx = halfIndex == 0 ? x - 1 + p : x + p;
                CHeightMapRecord* neighbour = Find(sectors_, nx, nz);
                const uint16_t* from = neighbour ? neighbour->PatchCells() : nullptr;
                // The left half faces the neighbour's right half, and the right half its left half.
                const int32_t first = halfIndex == 0 ? 0 : half, shift = halfIndex == 0 ? half : -half;
                for (int32_t column = first; column < first + half; ++column)
                    WritePatchLevel(cells, column, border,
                                    from ? PatchLevelAt(from, column + shift, facing) : 4);
                if (!neighbour) missing(nx, nz);
            }
        }
    }
    for (const Slot& slot : areas_) {
        uint16_t* cells = slot.map ? slot.map->PatchCells() : nullptr;
        if (!cells) continue;
        const int32_t x = slot.x, z = slot.z;
        // Area rows are not staggered, so each side faces a single neighbour along its whole
        // length.
        const struct { int32_t dx, dz; } sides[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& side : sides) {
            const int32_t nx = x + side.dx, nz = z + side.dz;
            CHeightMapRecord* neighbour = Find(areas_, nx, nz);
            const uint16_t* from = neighbour ? neighbour->PatchCells() : nullptr;
            for (int32_t i = 0; i < kMapPatches; ++i) {
                // The border cell here and the neighbour's facing cell.
                int32_t column, row, fromColumn, fromRow;
                if (side.dx != 0) {
                    column = side.dx < 0 ? -1 : W;
                    fromColumn = side.dx < 0 ? W - 1 : 0;
                    row = fromRow = i;
                } else {
                    row = side.dz < 0 ? -1 : H;
                    fromRow = side.dz < 0 ? H - 1 : 0;
                    column = fromColumn = i;
                }
                WritePatchLevel(cells, column, row, from ? PatchLevelAt(from, fromColumn, fromRow) : 4);
            }
            // Where no area is loaded, the global patch in its place is set to level 0. The range
            // test is needed because WritePatchLevel checks no bounds, and a position outside 0 to
            // 15 would hit the border ring or memory past the grid.
            if (!neighbour && global_ && nx >= 0 && nz >= 0 && nx < kMapPatches && nz < kMapPatches)
                WritePatchLevel(global_->PatchCells(), nx, nz, 0);
        }
    }
}

void CHeightMapManager::Draw(CHeightMapRecord* map) {
    if (!map || !map->instance) return;
    SubmitMain(*map->instance);
    const bool draw = map->instance->IsVisible() && map->keys.display;
    // The scene is told only when visibility changes; the instance's shown flag remembers the last
    // state between frames.
    if (draw != (map->instance->shown != 0)) {
        if (display) display->ShowDisplay(map->keys.display, draw);
        map->instance->shown = draw ? 1 : 0;
    }
    drawnMaps += draw ? 1 : 0;
}

void CHeightMapManager::UpdatePass4() {
    ZORVA_ASSERT_MAIN_THREAD();
    CManager::UpdatePass4();
    // Reset before drawing, so the count covers this pass alone.
    drawnMaps = 0;
    Draw(global_);
    for (const Slot& slot : areas_)
        Draw(slot.map);
    for (const Slot& slot : sectors_)
        Draw(slot.map);
    // Once, the levels the first stitched frame left at the first sector's left edge.
    if (!logged_)
        for (const Slot& slot : sectors_) {
            const uint16_t* cells = slot.map ? slot.map->PatchCells() : nullptr;
            // Waits for a pass 3 to have run and for a sector with a built grid; until then each
            // pass 4 tries again.
            if (!cells || updates == 0) continue;
            logged_ = true;
            ObjectLog().Message(
                "Height map %s stitched: %u maps drawn, border level %u beside patch level %u, covered %u\n",
                slot.map->name, drawnMaps, uint32_t(PatchLevelAt(cells, -1, 0)),
                uint32_t(PatchLevelAt(cells, 0, 0)),
                uint32_t((cells[CHeightMapRecord::CellIndex(0, 0)] & kPatchCovered) != 0));
            break;
        }
}

void InstallHeightMapBankType() {
    // The same name has to be used in the removal below, which replaces the maker with null.
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("HeightMap", MakeHeightMapTable);
}

void RemoveHeightMapBankType() {
    RegisterTypeTableMaker("HeightMap", nullptr);
}
