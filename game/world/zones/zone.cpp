/*
 * Answers whether points and spheres lie in zones made of inclusive and exclusive volumes, and
 * keeps those zones loaded, listed and saved. A query first carries its point through the attached
 * transform into the space the zone was loaded in, tests it against the bounds and then against
 * the volumes, each of which works in its own local frame. Load links a zone into the manager's
 * intrusive lists, and Clear or the destructor must take it out before its memory goes. The type
 * table builds zones in the bank's arena and writes their active state as nested chunks, which it
 * reads back by zone id.
 */
#include "game/world/zones/zone.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

CZoneManager g_ZoneManager;

namespace {

constexpr uint8_t kZoneChunkVersion = 1;
// Looked up once here and reused by each FindZone call.
const size_t kZoneTable = size_t(TypeTableIndex("Zone"));

// p x m on x, y, z with w taken as 1.
Vec4 ToLocal(const Vec4& p, const Mat44& m) {
    Vec4 point = p;
    point.w = 1.0f;
    return Vec4MulMat44(point, m);
}

float ColumnLength(const Mat44& m, int column) {
    // Points are row vectors, so column c holds all that feeds local axis c, and its length is the
    // scale along that axis. For a volume scaled by 2 the inverse has columns of length 0.5, and a
    // world radius of 1 becomes 0.5.
    const float a = (&m.r[0].x)[column], b = (&m.r[1].x)[column], c = (&m.r[2].x)[column];
    return SqrtF(a * a + b * b + c * c);
}

// The capsule's point test with a given radius: axis along local Y, half length h.
bool InCapsule(const Vec4& q, float radius, float h) {
    const float y = FabsF(q.y);
    if (y > radius + h) return false;
    const float side = q.x * q.x + q.z * q.z;
    // Past the straight part the distance is taken to the centre of the end cap. With radius 1 and
    // h 2, a point at y 2.5 with side 0.75 gives 0.25 + 0.75 = 1 and is just inside.
    if (y > h) return (y - h) * (y - h) + side <= radius * radius;
    return side <= radius * radius;
}

// Entries beyond the stored length keep what out already held, so the caller's initial values
// serve as defaults. The target must have room for count consecutive floats.
void ReadFloatArray(const oxXMBNode& node, const char* key, float* out, int32_t count) {
    const oxXMBNode values = node.GetChildByName(key);
    const int32_t stored = values.GetArraySize();
    for (int32_t i = 0; i < count && i < stored; ++i)
        out[i] = values.GetArrayItem(i).GetFloat();
}

// Sixteen floats, row by row; a shorter array leaves the rest of the identity.
void ReadMatrixInv(const oxXMBNode& node, Mat44& out) {
    ReadFloatArray(node, "MatrixInv", &out.r[0].x, 16);
}

// The counted array of the key in the bank's arena (through the object model's bank service), 16-byte
// aligned; none without memory.
ZoneVolume* ReadVolumes(CResourceBank* bank, const oxXMBNode& node, const char* key, uint32_t& count) {
    // Zeroed before any early return, so a null array comes with a count of 0 and the query loops
    // have nothing to visit.
    count = 0;
    const oxXMBNode array = node.GetChildByName(key);
    const int32_t stored = array.GetArraySize();
    if (stored <= 0) return nullptr;
    auto* volumes = static_cast<ZoneVolume*>(
        ArenaAllocAligned(bank, sizeof(ZoneVolume) * size_t(stored), alignof(ZoneVolume)));
    if (!volumes) {
        ObjectLog().Error("Zone: no memory in the bank for %d volumes of %s\n", stored, key);
        return nullptr;
    }
    for (int32_t i = 0; i < stored; ++i) {
        const oxXMBNode item = array.GetArrayItem(i);
        // Arena memory is raw, so each volume is constructed in place first; ReadMatrixInv relies
        // on the matrix already holding its default.
        ZoneVolume* volume = new (&volumes[i]) ZoneVolume;
        ReadMatrixInv(item, volume->matrixInv);
        volume->radius = XmbReadFloat(item, "Radius", 0.0f);
        volume->width = XmbReadFloat(item, "Width", 0.0f);
        volume->length = XmbReadFloat(item, "Length", 0.0f);
        volume->height = XmbReadFloat(item, "Height", 0.0f);
    }
    count = uint32_t(stored);
    return volumes;
}

}  // namespace

// ---- Volumes ------------------------------------------------------------------------------------------

bool ZoneVolume::ContainsPoint(const Vec4& point) const {
    const Vec4 q = ToLocal(point, matrixInv);
    if (IsBox())
        return -width * 0.5f <= q.x && q.x <= width * 0.5f && -height * 0.5f <= q.y && q.y <= height * 0.5f &&
               -length * 0.5f <= q.z && q.z <= length * 0.5f;
    if (IsSphere()) return q.x * q.x + q.y * q.y + q.z * q.z <= radius * radius;
    // A capsule's length runs along local Y, whereas a box's runs along local Z, and it covers
    // only the straight part: length 4 with radius 1 reaches y = 3 on either side.
    return InCapsule(q, radius, length * 0.5f);
}

// The sphere's radius in local units per axis: the lengths of the inverse matrix's first three columns
// (an unscaled volume turned any way keeps the radius as it is).
bool ZoneVolume::ContainsSphere(const Vec4& centre, float r) const {
    const Vec4 q = ToLocal(centre, matrixInv);
    // Spheres and capsules use this one scale for every direction, which suits a matrix that
    // scales evenly; boxes measure each axis on its own.
    const float rx = FabsF(r * ColumnLength(matrixInv, 0));
    if (IsBox()) {
        const float ry = FabsF(r * ColumnLength(matrixInv, 1));
        const float rz = FabsF(r * ColumnLength(matrixInv, 2));
        const float hw = width * 0.5f, hh = height * 0.5f, hl = length * 0.5f;
        // The centre must stay inside the box shrunk by the radius: width 4 with rx 0.5 allows q.x
        // from -1.5 to 1.5. A sphere as wide as the box or wider is refused outright.
        return rx < hw && ry < hh && rz < hl && -hw + rx <= q.x && q.x <= hw - rx && -hh + ry <= q.y &&
               q.y <= hh - ry && -hl + rz <= q.z && q.z <= hl - rz;
    }
    // Must come before the squaring below, where a negative inner radius would turn positive and
    // could let a sphere too large for the volume pass.
    if (rx >= radius) return false;
    // Shrinking the radius while keeping h reduces the question to a point test: radius 3 and rx 1
    // leave an inner radius of 2.
    const float inner = radius - rx;
    if (IsSphere()) return inner * inner >= q.x * q.x + q.y * q.y + q.z * q.z;
    const float h = length * 0.5f;
    if (FabsF(q.y) > inner + h) return false;
    return InCapsule(q, inner, h);
}

bool ZoneVolume::TouchesSphere(const Vec4& centre, float r) const {
    const Vec4 q = ToLocal(centre, matrixInv);
    const float rx = FabsF(r * ColumnLength(matrixInv, 0));
    if (IsBox()) {
        const float ry = FabsF(r * ColumnLength(matrixInv, 1));
        const float rz = FabsF(r * ColumnLength(matrixInv, 2));
        // The box grows by the radius on each axis and keeps square corners. With half sizes 1 and
        // radius 1, a centre at 1.9 on all three axes counts as touching, though the corner is
        // about 1.56 away.
        const float hw = width * 0.5f + rx, hh = height * 0.5f + ry, hl = length * 0.5f + rz;
        return -hw <= q.x && q.x <= hw && -hh <= q.y && q.y <= hh && -hl <= q.z && q.z <= hl;
    }
    const float outer = radius + rx;
    if (IsSphere()) return outer * outer >= q.x * q.x + q.y * q.y + q.z * q.z;
    return InCapsule(q, outer, length * 0.5f);
}

// ---- Zones --------------------------------------------------------------------------------------------

CZone::~CZone() {
    // The manager's lists run through the zones themselves, so a zone destroyed while linked would
    // leave its neighbours or the head pointing at dead memory.
    if (listed_) g_ZoneManager.Unlink(*this);
    if (large_) g_ZoneManager.UnlinkLarge(*this);
    ReleaseScriptHandle();
}

void CZone::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    const oxXMBNode sphere = node.GetChildByName("BSphere");
    ReadFloatArray(sphere, "Center", &sphereCentre.x, 4);
    sphereRadius = XmbReadFloat(sphere, "Radius", 0.0f);
    const oxXMBNode box = node.GetChildByName("AABBox");
    ReadFloatArray(box, "min", &boxMin.x, 4);
    ReadFloatArray(box, "max", &boxMax.x, 4);
    // Only these two bits are taken from the record; any others it carries are dropped.
    props = ReadXmbInt(node, "Props", 0) & (kZoneActiveAtStart | kZoneSaved);
    inclusive = ReadVolumes(owner, node, "_InclusiveVolumes", inclusiveCount);
    exclusive = ReadVolumes(owner, node, "_ExclusiveVolumes", exclusiveCount);
    visualModifier = XmbReadFloat(node, "Visual_Stimuli_Modifier", kNoModifier);
    audioModifier = XmbReadFloat(node, "Audio_Stimuli_Modifier", kNoModifier);
    odourModifier = XmbReadFloat(node, "Odor_Stimuli_Modifier", kNoModifier);
    // One modifier at 99 or below is enough to join the stimulus list. The listed_ test matters on
    // a repeated Load: linking the head a second time would make it its own successor, and walks
    // of the list would never end.
    if (!listed_ && (visualModifier <= 99.0f || audioModifier <= 99.0f || odourModifier <= 99.0f)) {
        g_ZoneManager.Link(*this);
        listed_ = true;
    }
    // All three extents must exceed 99, so a box of 100 x 100 x 50 is not large.
    const bool large =
        boxMax.x - boxMin.x > 99.0f && boxMax.y - boxMin.y > 99.0f && boxMax.z - boxMin.z > 99.0f;
    // Links change only when the size class does, so loading again neither links the zone twice
    // nor leaves it in a list it has outgrown.
    if (large && !large_)
        g_ZoneManager.LinkLarge(*this);
    else if (!large && large_)
        g_ZoneManager.UnlinkLarge(*this);
    large_ = large;
}

void CZone::Clear() {
    // The arrays belong to the bank's arena, so they are dropped here, not freed. Volume pointers
    // returned by earlier queries should not be kept past this point.
    inclusive = exclusive = nullptr;
    inclusiveCount = exclusiveCount = 0;
    if (listed_) g_ZoneManager.Unlink(*this);
    // Lowering the flag keeps the destructor from unlinking the zone again.
    listed_ = false;
    if (large_) g_ZoneManager.UnlinkLarge(*this);
    large_ = false;
}

void CZone::SetActive(bool active) {
    if (active)
        props |= kZoneActive;
    else
        props &= ~kZoneActive;
}

Vec4 CZone::MovedByAttached(const Vec4& point) const {
    Vec4 moved = ToLocal(point, attachedMatrix_);
    // ToLocal sets w to 1 so that the translation applies; the caller's own w is restored
    // afterwards.
    moved.w = point.w;
    return moved;
}

const ZoneVolume* CZone::ContainsPoint(const Vec4& point) const {
    if (!IsActive()) return nullptr;
    const Vec4 p = Attached(point);
    // The box first: it turns most points away with a comparison or two.
    if (p.x < boxMin.x || p.x > boxMax.x || p.y < boxMin.y || p.y > boxMax.y || p.z < boxMin.z ||
        p.z > boxMax.z)
        return nullptr;
    const float dx = p.x - sphereCentre.x, dy = p.y - sphereCentre.y, dz = p.z - sphereCentre.z;
    if (dx * dx + dy * dy + dz * dz > sphereRadius * sphereRadius) return nullptr;
    // Passes the original point, not p: the callee applies the attached transform itself, and p
    // would be moved twice.
    return ContainsPointWithoutBounds(point);
}

const ZoneVolume* CZone::ContainsPointWithoutBounds(const Vec4& point) const {
    if (!IsActive()) return nullptr;
    const Vec4 p = Attached(point);
    const ZoneVolume* found = nullptr;
    // The first match in array order is the one returned, so the order of the inclusive volumes
    // decides the result where they overlap.
    for (uint32_t i = 0; i < inclusiveCount && !found; ++i)
        if (inclusive[i].ContainsPoint(p)) found = &inclusive[i];
    if (!found) return nullptr;
    // One exclusive volume holding the point rejects the whole zone, whichever inclusive volume
    // matched.
    for (uint32_t i = 0; i < exclusiveCount; ++i)
        if (exclusive[i].ContainsPoint(p)) return nullptr;
    return found;
}

const ZoneVolume* CZone::ContainsSphere(const Vec4& centre, float radius) const {
    if (!IsActive()) return nullptr;
    const Vec4 c = Attached(centre);
    const float dx = c.x - sphereCentre.x, dy = c.y - sphereCentre.y, dz = c.z - sphereCentre.z;
    // The sphere must fit within the bounding sphere: with bounds of 10 and radius 3, the centre
    // may be at most 7 away. Writing the first test as a negation also turns away a NaN radius.
    // The radius is not rescaled by the attached transform, which is thus taken to be free of
    // scale.
    if (!(radius < sphereRadius) || SqrtF(dx * dx + dy * dy + dz * dz) > sphereRadius - radius)
        return nullptr;
    const ZoneVolume* found = nullptr;
    for (uint32_t i = 0; i < inclusiveCount && !found; ++i)
        if (inclusive[i].ContainsSphere(c, radius)) found = &inclusive[i];
    if (!found) return nullptr;
    // Being wholly in the zone allows no contact with an excluded volume, hence the touch test
    // here against the containment test above.
    for (uint32_t i = 0; i < exclusiveCount; ++i)
        if (exclusive[i].TouchesSphere(c, radius)) return nullptr;
    return found;
}

const ZoneVolume* CZone::TouchesSphere(const Vec4& centre, float radius) const {
    if (!IsActive()) return nullptr;
    const Vec4 c = Attached(centre);
    const float dx = c.x - sphereCentre.x, dy = c.y - sphereCentre.y, dz = c.z - sphereCentre.z;
    if (SqrtF(dx * dx + dy * dy + dz * dz) > sphereRadius + radius) return nullptr;
    const ZoneVolume* found = nullptr;
    for (uint32_t i = 0; i < inclusiveCount && !found; ++i)
        if (inclusive[i].TouchesSphere(c, radius)) found = &inclusive[i];
    if (!found) return nullptr;
    // The reverse of ContainsSphere: an exclusive volume rejects the sphere only by swallowing it
    // whole, since otherwise some of it still lies outside that volume.
    for (uint32_t i = 0; i < exclusiveCount; ++i)
        if (exclusive[i].ContainsSphere(c, radius)) return nullptr;
    return found;
}

Mat44 CZone::GetMatrix() const {
    const Mat44 first = inclusiveCount > 0 ? inclusive[0].matrixInv : kMat44Identity;
    // With row vectors the left factor acts first: a point goes back to the loaded space, then
    // into the first volume's local frame.
    return attached_ ? Mat44Mul(attachedMatrix_, first) : first;
}

void CZone::SetAttachedTransform(const Mat44* transform) {
    // A null transform detaches the zone and resets the matrix to the identity.
    attached_ = transform != nullptr;
    attachedMatrix_ = transform ? *transform : kMat44Identity;
}

// The zone as loaded sits where its first inclusive volume's local frame lies.
Mat44 CZone::Placement() const {
    Mat44 placement = kMat44Identity;
    // A zone without inclusive volumes, or whose first matrix cannot be inverted, counts as placed
    // at the identity.
    if (inclusiveCount > 0 && !Mat44Inverse(inclusive[0].matrixInv, placement)) placement = kMat44Identity;
    return placement;
}

Mat44 CZone::GetCarriedMatrix() const {
    if (!attached_) return Placement();
    // The attached transform takes points from the moved zone back to where it was loaded.
    Mat44 undo = kMat44Identity;
    if (!Mat44Inverse(attachedMatrix_, undo)) return Placement();
    // Goes from the local frame to the loaded place, then on to the moved one. After
    // SetCarriedMatrix(M) with placement P the attached matrix is inverse(M) x P, so its inverse
    // is inverse(P) x M and this product gives M back.
    return Mat44Mul(Placement(), undo);
}

void CZone::SetCarriedMatrix(const Mat44& matrix) {
    Mat44 inverse = kMat44Identity;
    // A matrix that cannot be inverted leaves the previous attachment as it was.
    if (!Mat44Inverse(matrix, inverse)) return;
    // Maps the carried place back to the loaded one. For a zone loaded at x = 10 and carried to x
    // = 15, back shifts by -15 + 10 = -5, so a point at 15 is tested at 10.
    const Mat44 back = Mat44Mul(inverse, Placement());
    SetAttachedTransform(&back);
}

void* CZone::GetScriptHandle() {
    // The handle is made on first request and reused until released. A failed allocation is not
    // remembered, so the next call tries again.
    if (scriptHandle_) return scriptHandle_;
    void* block = ScriptHandlers().AllocProxy(sizeof(CZone*));
    if (!block) return nullptr;
    CZone* self = this;
    // The block holds just the zone's address, so it must be released before the zone goes; the
    // destructor does this.
    std::memcpy(block, &self, sizeof(self));
    scriptHandle_ = block;
    return block;
}

void CZone::ReleaseScriptHandle() {
    if (!scriptHandle_) return;
    ScriptHandlers().FreeProxy(scriptHandle_);
    scriptHandle_ = nullptr;
}

void CZone::Save(CChunkWriter& stream) const {
    if (!stream.BeginChunk(kSaveTag, kZoneChunkVersion, true)) {
        // EndChunk is called even when BeginChunk failed; the save code here keeps the two paired
        // in both cases.
        stream.EndChunk();
        return;
    }
    stream.WriteWord(IsActive() ? 1u : 0u);
    stream.EndChunk();
}

void CZone::Restore(CChunkWriter& stream) {
    // The search covers the current chunk only, so the caller must already have entered this
    // zone's entry. If the chunk is absent or unreadable, the active state stays as it is.
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kSaveTag, stream.CurrentChunk(), kZoneChunkVersion);
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    uint32_t word = 0;
    if (payload.ReadWord(word)) SetActive((word & 1u) != 0);
}

// ---- The manager's stimulus list ------------------------------------------------------------------------

void CZoneManager::Link(CZone& zone) {
    // New zones go to the front. The zone must not be in the list already, as its links are
    // overwritten.
    zone.stimulusPrev = nullptr;
    zone.stimulusNext = head_;
    if (head_) head_->stimulusPrev = &zone;
    head_ = &zone;
}

void CZoneManager::Unlink(CZone& zone) {
    if (zone.stimulusPrev)
        zone.stimulusPrev->stimulusNext = zone.stimulusNext;
    else if (head_ == &zone)
        head_ = zone.stimulusNext;
    if (zone.stimulusNext) zone.stimulusNext->stimulusPrev = zone.stimulusPrev;
    zone.stimulusPrev = zone.stimulusNext = nullptr;
}

void CZoneManager::LinkLarge(CZone& zone) {
    // The large list has its own pair of links, so one zone can be in both lists at once.
    zone.largePrev = nullptr;
    zone.largeNext = largeHead_;
    if (largeHead_) largeHead_->largePrev = &zone;
    largeHead_ = &zone;
}

void CZoneManager::UnlinkLarge(CZone& zone) {
    if (zone.largePrev)
        zone.largePrev->largeNext = zone.largeNext;
    else if (largeHead_ == &zone)
        largeHead_ = zone.largeNext;
    if (zone.largeNext) zone.largeNext->largePrev = zone.largePrev;
    zone.largePrev = zone.largeNext = nullptr;
}

bool CZoneManager::IsLarge(const CZone& zone) const {
    // Walks the list and compares addresses, so the cost grows with the number of large zones.
    for (const CZone* z = largeHead_; z; z = z->largeNext)
        if (z == &zone) return true;
    return false;
}

uint32_t CZoneManager::StimulusZoneCount() const {
    uint32_t count = 0;
    for (const CZone* zone = head_; zone; zone = zone->stimulusNext)
        ++count;
    return count;
}

// ---- The bank type ---------------------------------------------------------------------------------------

namespace {

class CZoneTypeTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;

    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        // Asks for alignof(CZone) extra bytes so that the start can be rounded up and the zone
        // still fits. With an alignment of 16, address 0x1008 becomes 0x1010.
        void* block = bank ? bank->ArenaAlloc(sizeof(CZone) + alignof(CZone)) : nullptr;
        if (!block) {
            ObjectLog().Error("Zone: no memory in the bank for a zone\n");
            return nullptr;
        }
        auto address = reinterpret_cast<uintptr_t>(block);
        address = (address + alignof(CZone) - 1) & ~uintptr_t(alignof(CZone) - 1);
        return new (reinterpret_cast<void*>(address)) CZone();
    }
    // Runs the destructor without freeing: the memory is the bank's arena, and delete would hand
    // the heap a block it never gave out.
    void DestroyObject(CResource* object) override { object->~CResource(); }

    void SaveStates(CChunkWriter* stream) override {
        if (!stream) return;
        if (!stream->BeginReplacingChunk(CZone::kTableTag, kZoneChunkVersion, false)) {
            stream->EndChunk();
            return;
        }
        for (int32_t i = 0; i < Count(); ++i) {
            const auto* zone = static_cast<const CZone*>(Objects()[i]);
            if (!zone || !(zone->props & kZoneSaved)) continue;
            // The entry is a container with the same tag as the data chunk Save writes inside it.
            // RestoreStates tells them apart by IsDataChunk, so the entry must stay a non-data
            // chunk.
            if (stream->BeginChunk(CZone::kSaveTag, kZoneChunkVersion, false)) {
                zone->Save(*stream);
                if (stream->BeginChunk(CZone::kIdTag, kZoneChunkVersion, true)) {
                    // Low word first, then high, the order RestoreStates reads them in: id
                    // 0x0000000A0000000B is written as 0xB, then 0xA.
                    stream->WriteWord(uint32_t(zone->id));
                    stream->WriteWord(uint32_t(zone->id >> 32));
                }
                stream->EndChunk();
            }
            stream->EndChunk();
        }
        stream->EndChunk();
    }

    void RestoreStates(CChunkWriter* stream) override {
        if (!stream || !stream->EnterChunk(CZone::kTableTag, kZoneChunkVersion)) return;
        const uint32_t* table = stream->CurrentChunk();
        // Each search resumes past the whole of the previous entry, header and contents, and so
        // does not stop at the chunk of the same tag nested inside it.
        for (const uint32_t* entry = stream->FindChunk(nullptr, CZone::kSaveTag, table); entry;
             entry = stream->FindChunk(entry + kChunkHeaderWords + ChunkLengthOf(entry), CZone::kSaveTag,
                                       table)) {
            if (IsDataChunk(entry) || !stream->EnterFoundChunk(entry)) continue;
            const uint32_t* idChunk =
                stream->FindTaggedChunk(nullptr, CZone::kIdTag, stream->CurrentChunk(), kZoneChunkVersion);
            CChunkReader payload = idChunk && IsDataChunk(idChunk) ? ChunkPayload(idChunk) : CChunkReader();
            uint32_t low = 0, high = 0;
            // An id this table does not know is passed over, so a saved zone that is not loaded
            // here does not stop the rest.
            if (payload.ReadWord(low) && payload.ReadWord(high))
                if (auto* zone = static_cast<CZone*>(Find(uint64_t(high) << 32 | low)))
                    zone->Restore(*stream);
            // Reached for every entry that was entered, matched or not; the next search and the
            // final LeaveChunk count on being back at the table's level.
            stream->LeaveChunk();
        }
        stream->LeaveChunk();
    }
};

std::unique_ptr<CResourceTypeTable> MakeZoneTable(const char* name) {
    return std::make_unique<CZoneTypeTable>(name);
}

}  // namespace

void InstallZoneBankType() {
    RegisterTypeTableMaker("Zone", MakeZoneTable);
}

void RemoveZoneBankType() {
    RegisterTypeTableMaker("Zone", nullptr);
}

CZone* FindZone(CResourceBank* bank, uint64_t id) {
    if (!bank || id == 0) return nullptr;
    // The cast relies on the "Zone" table holding nothing but the CZone objects its Create makes.
    return static_cast<CZone*>(CResourceBank::FindTypeObject(bank, kZoneTable, id));
}
