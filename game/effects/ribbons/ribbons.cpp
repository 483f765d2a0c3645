/*
 * Keeps trails as linked chains of timed points and turns each chain into a strip of vertices that
 * faces the camera. A pushed position moves the chain's head, and a new point is added when the
 * last segment grows too long or bends too far. The manager holds the ribbons in one list and
 * takes their memory from two pools, so Init must have succeeded before a ribbon can be made.
 * Update shortens the chains from their old end and destroys released ribbons that have run empty.
 * Render skips chains with nothing to show and hands the others to Draw.
 */
#include "game/effects/ribbons/ribbons.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// The flag is set only once both pools exist, so code that has checked it uses the pools without
// testing them for null.
struct RibbonState {
    bool initialised = false;
    CDynPoolBase* pointPool = nullptr;
    CDynPoolBase* ribbonPool = nullptr;
    CRibbon* firstRibbon = nullptr;
    CRibbon* lastRibbon = nullptr;
};
RibbonState g_Ribbons;

Vec4 Sub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
float Dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// False for a vector of no length, which has no direction to give.
bool Normalize(Vec4& v) {
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    v = {v.x / length, v.y / length, v.z / length, 0.0f};
    return true;
}
// Takes v by value because Normalize overwrites it; the caller's vector stays as it was.
Vec4 NormalizedOr(Vec4 v, const Vec4& fallback) {
    return Normalize(v) ? v : fallback;
}

// A uniform value between 0 and x, whichever its sign, from one draw of the C runtime's generator.
float RandomSpread(float x) {
    const float low = std::min(0.0f, x), high = std::max(0.0f, x);
    return low + (float(Rand15()) / 32767.0f) * (high - low);
}

// Items overwrite the fallback from the front, so a short array keeps the rest of it: [1, 0.5]
// over {0, 0, 0, 1} gives {1, 0.5, 0, 1}. Items past the fourth are ignored. The indexing relies
// on x, y, z and w lying next to each other as floats.
Vec4 ReadColour(const oxXMBNode& node, const char* key, Vec4 fallback) {
    const oxXMBNode child = node.GetChildByName(key);
    const int32_t n = child.IsArray() ? child.GetArraySize() : 0;
    for (int32_t i = 0; i < n && i < 4; ++i)
        (&fallback.x)[i] = child.GetArrayItem(i).GetFloat();
    return fallback;
}

// Truncates rather than rounds: 0.5 gives 127.5 and is stored as 127.
uint32_t ColourByte(float channel) {
    return uint32_t(int32_t(channel * 255.0f)) & 0xFF;
}

}  // namespace

// ---- Descriptor ----------------------------------------------------------------------------------------

void CRibbonDesc::Read(CResourceBank* bank, const oxXMBNode& node) {
    lifeTime = XmbReadFloat(node, "LifeTime", 1.0f);
    lifeTimeRandom = XmbReadFloat(node, "LifeTimeRandom", 0.0f);
    startWidth = XmbReadFloat(node, "StartWidth", 1.0f);
    startWidthRandom = XmbReadFloat(node, "StartWidthRandom", 0.0f);
    endWidth = XmbReadFloat(node, "EndWidth", 1.0f);
    endWidthRandom = XmbReadFloat(node, "EndWidthRandom", 0.0f);
    maxSegmentLength = XmbReadFloat(node, "MaxSegmentLength", 1.0f);
    const float limit = XmbReadFloat(node, "AngularLimit", 45.0f);
    // A limit of (about) zero switches the bend test off and is kept as read.
    useAngularLimit = limit > 0.00001f ? 1 : 0;
    // Storing the cosine lets the bend test compare it with a plain dot product, with no arc
    // cosine per push. A limit of 45 degrees becomes about 0.707.
    angularLimitCos = useAngularLimit ? std::cos(limit * kDegreesToRadians) : limit;
    startColor = ReadColour(node, "StartColor", {0, 0, 0, 1});
    endColor = ReadColour(node, "EndColor", {0, 0, 0, 1});
    ReadResourceRefList(material, bank, node.GetChildByName("Material"));
}

// Walks the list on every call and passes over entries that are still null or of another type, so
// the answer can change from null to a material as the list gets bound.
oxGfxMaterial* CRibbonDesc::Material() const {
    if (directMaterial) return directMaterial;
    const RefGroup* group = material.Group(kRefKindMaterial);
    for (int32_t i = 0; group && i < group->count; ++i) {
        auto* object = static_cast<oxGfxResource*>(group->items[i].object);
        if (object && object->IsA(oxGfxMaterial::kType)) return static_cast<oxGfxMaterial*>(object);
    }
    return nullptr;
}

// ---- Ribbon --------------------------------------------------------------------------------------------

bool CRibbon::NeedsNewPoint(const Vec4& p, const CRibbonControlPoint& p1,
                            const CRibbonControlPoint* p2) const {
    // The descriptor is used unchecked; PushPosition has already returned if there is none.
    const CRibbonDesc& d = *Desc();
    const Vec4 step = Sub(p, p1.position);
    // Squared lengths are compared, which saves the root. With a maximum of 1, a step of (0.6,
    // 0.9, 0) gives 1.17 and asks for a point.
    if (Dot(step, step) > d.maxSegmentLength * d.maxSegmentLength) return true;
    if (d.useAngularLimit && p2) {
        Vec4 last = Sub(p1.position, p2->position), now = step;
        // A segment of no length has no direction: it neither bends nor freezes.
        if (!Normalize(last) || !Normalize(now)) return false;
        // The dot product of two unit directions falls as the angle between them grows, so a value
        // below the limit's cosine means a sharper bend than allowed.
        return Dot(last, now) < d.angularLimitCos;
    }
    return false;
}

void CRibbon::PushPosition(const Vec4& p) {
    if (!Desc()) return;
    const Vec4 at = {p.x, p.y, p.z, 0.0f};
    bool add = false;
    if (!head) {
        add = true;
    } else if (!head->next) {
        // A lone point stays where it was put as the trail's anchor until the position is more
        // than about 0.032 away (0.001 squared). Its life is not renewed meanwhile, so under a
        // position that holds still it expires and the next push starts a new chain.
        const Vec4 step = Sub(at, head->position);
        add = Dot(step, step) > 0.001f;
    } else {
        // With two points or more the head follows the position and gets full life on each push,
        // so it cannot run out while the owner keeps pushing. The points behind it only age.
        head->position = at;
        head->life = life;
        add = NeedsNewPoint(at, *head->next, head->next->next);
    }
    if (!add) return;
    // The new point goes in front at the same position as the old head, which from now on stays
    // put while the new one moves. If the pool gives nothing, the chain is unchanged and the old
    // head simply keeps following.
    CRibbonControlPoint* point = CRibbonManager::TakePoint();
    if (!point) return;
    // The pool memory is cast, not constructed, so all three fields have to be written here.
    point->position = at;
    point->life = life;
    point->next = head;
    head = point;
}

// One long enough pair is sufficient. It also ensures that Draw finds a real direction before it
// emits its first vertices.
bool CRibbon::IsCollapsed() const {
    if (!head || !head->next) return true;
    for (const CRibbonControlPoint* p = head; p->next; p = p->next) {
        const Vec4 step = Sub(p->next->position, p->position);
        if (Dot(step, step) > CRibbonManager::kMinPointDistanceSq) return false;
    }
    return true;
}

uint32_t CRibbon::PointCount() const {
    uint32_t n = 0;
    for (const CRibbonControlPoint* p = head; p; p = p->next)
        ++n;
    return n;
}

// ---- Manager -------------------------------------------------------------------------------------------

void CRibbonManager::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (g_Ribbons.initialised) return;
    if (!g_MemoryLib.IsInitialised()) {
        ObjectLog().Error("Ribbons: the memory library is not running, no ribbon can be made\n");
        return;
    }
    CAllocatorParams params;
    params.kind = 1;  // 4096-byte chunks
    params.initialSize = 0;
    g_Ribbons.pointPool =
        g_MemoryLib.CreatePool("Ribbon control point Pool", sizeof(CRibbonControlPoint), params);
    g_Ribbons.ribbonPool = g_MemoryLib.CreatePool("Ribbon Pool", sizeof(CRibbon), params);
    if (!g_Ribbons.pointPool || !g_Ribbons.ribbonPool) {
        ObjectLog().Error("Ribbons: the pools cannot be made, no ribbon can be made\n");
        // Whichever pool was made is given back and both pointers are cleared, so a failed start
        // leaves the state as it was and Init can be called again.
        for (CDynPoolBase** pool : {&g_Ribbons.pointPool, &g_Ribbons.ribbonPool}) {
            if (*pool) g_MemoryLib.DestroyAllocator(*pool);
            *pool = nullptr;
        }
        return;
    }
    g_Ribbons.initialised = true;
}

bool CRibbonManager::IsInitialised() {
    return g_Ribbons.initialised;
}
CRibbon* CRibbonManager::FirstRibbon() {
    return g_Ribbons.firstRibbon;
}

uint32_t CRibbonManager::RibbonCount() {
    uint32_t n = 0;
    for (CRibbon* r = g_Ribbons.firstRibbon; r; r = r->nextRibbon)
        ++n;
    return n;
}

uint32_t CRibbonManager::RibbonsInUse() {
    return g_Ribbons.ribbonPool ? g_Ribbons.ribbonPool->GetCount(2) : 0;
}

uint32_t CRibbonManager::PointsInUse() {
    return g_Ribbons.pointPool ? g_Ribbons.pointPool->GetCount(2) : 0;
}

CRibbonControlPoint* CRibbonManager::TakePoint() {
    if (!g_Ribbons.initialised) return nullptr;
    return static_cast<CRibbonControlPoint*>(g_Ribbons.pointPool->Alloc());
}

void CRibbonManager::ReturnPoints(CRibbonControlPoint* first) {
    while (first) {
        // The link has to be read before the point goes back to the pool.
        CRibbonControlPoint* next = first->next;
        g_Ribbons.pointPool->Free(first);
        first = next;
    }
}

CRibbon* CRibbonManager::CreateRibbon(const CRibbonDesc* desc) {
    if (!g_Ribbons.initialised) return nullptr;
    void* memory = g_Ribbons.ribbonPool->Alloc();
    if (!memory) return nullptr;
    auto* ribbon = new (memory) CRibbon();
    // New ribbons go to the front of the list; the constructor has left prevRibbon null, as the
    // first one needs.
    ribbon->nextRibbon = g_Ribbons.firstRibbon;
    if (g_Ribbons.firstRibbon)
        g_Ribbons.firstRibbon->prevRibbon = ribbon;
    else
        g_Ribbons.lastRibbon = ribbon;
    g_Ribbons.firstRibbon = ribbon;
    ribbon->desc.Set(nullptr, const_cast<CRibbonDesc*>(desc));
    // Without a descriptor the life and widths stay 0 and pushes are ignored. Such a ribbon is
    // destroyed by the first Update after its release.
    if (desc) {
        ribbon->life = desc->lifeTime + RandomSpread(desc->lifeTimeRandom);
        ribbon->startWidth = desc->startWidth + RandomSpread(desc->startWidthRandom);
        ribbon->endWidth = desc->endWidth + RandomSpread(desc->endWidthRandom);
    }
    return ribbon;
}

void CRibbonManager::DestroyRibbon(CRibbon* ribbon) {
    if (!g_Ribbons.initialised || !ribbon) return;
    ReturnPoints(ribbon->head);
    ribbon->head = nullptr;
    // A missing neighbour means the ribbon is at that end of the list, so the list's own first or
    // last pointer moves instead.
    if (ribbon->prevRibbon)
        ribbon->prevRibbon->nextRibbon = ribbon->nextRibbon;
    else
        g_Ribbons.firstRibbon = ribbon->nextRibbon;
    if (ribbon->nextRibbon)
        ribbon->nextRibbon->prevRibbon = ribbon->prevRibbon;
    else
        g_Ribbons.lastRibbon = ribbon->prevRibbon;
    ribbon->desc.Set(nullptr, nullptr);
    ribbon->~CRibbon();
    g_Ribbons.ribbonPool->Free(ribbon);
}

void CRibbonManager::Age(CRibbon& ribbon, float dt) {
    CRibbonControlPoint* previous = nullptr;
    for (CRibbonControlPoint* p = ribbon.head; p; previous = p, p = p->next) {
        const float old = p->life;
        p->life -= dt;
        // The product is zero or negative only on the step where life reaches or crosses zero.
        // From 0.1 to -0.1 it is negative and the point expires; from -0.1 to -0.3 it is positive,
        // so a tail that is already dead is passed over and keeps counting down, which Draw needs.
        if (!(old * p->life <= 0.0f)) continue;
        // This point has just expired: it becomes the tail, or goes with the rest when it is the head.
        ReturnPoints(p->next);
        // Cutting the link first matters for the head below: ReturnPoints follows it and would
        // otherwise free the older points a second time.
        p->next = nullptr;
        if (!previous) {
            ReturnPoints(p);
            ribbon.head = nullptr;
        }
        return;
    }
}

void CRibbonManager::Update(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!g_Ribbons.initialised) return;
    for (CRibbon* ribbon = g_Ribbons.firstRibbon; ribbon;) {
        // Taken beforehand, since the ribbon may be destroyed in this turn. An owner that has set
        // autoRelease must therefore not rely on its pointer after an Update.
        CRibbon* next = ribbon->nextRibbon;
        Age(*ribbon, dt);
        if (ribbon->autoRelease && (!ribbon->Desc() || !ribbon->head)) DestroyRibbon(ribbon);
        ribbon = next;
    }
}

void CRibbonManager::Render(CGenericDisplayList& batch, const Vec4& cameraPosition) {
    if (!g_Ribbons.initialised) return;
    for (CRibbon* ribbon = g_Ribbons.firstRibbon; ribbon; ribbon = ribbon->nextRibbon) {
        if (!ribbon->Desc() || ribbon->IsCollapsed()) continue;
        oxGfxMaterial* material = ribbon->Desc()->Material();
        if (material) Draw(batch, *ribbon, cameraPosition, material);
    }
}

// The descriptor is used unchecked, so a caller must rule out a null one first, as Render does.
void CRibbonManager::Draw(CGenericDisplayList& batch, const CRibbon& ribbon, const Vec4& camera,
                          oxGfxMaterial* material) {
    const CRibbonDesc& desc = *ribbon.Desc();
    batch.SetMaterial(material);
    if (batch.Begin() != 0) {
        batch.SetMaterial(nullptr);
        return;
    }
    batch.SetFirstMatrix(kMat44Identity);
    CGenericDisplayListVertex& vertex = batch.CurrentVertex();
    uint32_t startBytes[4], endBytes[4];
    for (int i = 0; i < 4; ++i) {
        startBytes[i] = ColourByte((&desc.startColor.x)[i]);
        endBytes[i] = ColourByte((&desc.endColor.x)[i]);
    }
    const float life = ribbon.life;
    // The last direction found is kept, so the final point, which has no successor, uses that of
    // the segment leading to it.
    Vec4 d = {0, 0, 1, 0};
    const CRibbonControlPoint* previous = nullptr;
    for (const CRibbonControlPoint* p = ribbon.head; p;) {
        // The next point far enough from its predecessor gives the direction of the band.
        const CRibbonControlPoint* q = nullptr;
        // Points too close to their predecessor are stepped over, such as the fresh head that
        // still sits on the point just frozen behind it.
        for (const CRibbonControlPoint *walk = p, *next = p->next; next; walk = next, next = next->next) {
            const Vec4 step = Sub(next->position, walk->position);
            if (Dot(step, step) > kMinPointDistanceSq) {
                q = next;
                d = NormalizedOr(step, d);
                break;
            }
        }
        Vec4 view = Sub(p->position, camera), side{};
        // A point seen along the band (or at the camera) has no side: it is left out rather than drawn
        // with no width to speak of.
        const bool hasSide = Normalize(view) && (side = Cross(view, d), Normalize(side));
        const float t = p->life;
        // The share of life left: 1 at a fresh point, 0 at a dead one. It blends colour and width
        // alike; with life 2 and 0.5 left it is 0.25, and widths 1 and 3 then give 0.25 + 2.25 =
        // 2.5.
        const float a = life != 0.0f ? std::max(t, 0.0f) / life : 0.0f;
        uint32_t channel[4];
        for (int i = 0; i < 4; ++i)
            channel[i] = uint32_t(int32_t(float(startBytes[i]) * a + float(endBytes[i]) * (1.0f - a))) & 0xFF;
        Vec4 at = p->position;
        // The tail is drawn where life would be exactly zero between it and the point before. With
        // lives of 0.3 and -0.1 the span is 0.4 and f is 0.25, a quarter of the way forward. The
        // band's end thus slides along the segment instead of jumping when the next point expires.
        if (!p->next && previous) {
            const float span = previous->life - t;
            if (span > 0.00001f) {
                const float f = std::clamp(-t / span, 0.0f, 1.0f);
                if (f >= 1.0f)
                    at = previous->position;
                else if (f > 0.0f)
                    at = {at.x + (previous->position.x - at.x) * f, at.y + (previous->position.y - at.y) * f,
                          at.z + (previous->position.z - at.z) * f, 0.0f};
            }
            // A tail still alive ends transparent.
            if (t > 0.01f) channel[3] = 0;
        }
        if (hasSide) {
            const float w = ribbon.startWidth * a + ribbon.endWidth * (1.0f - a);
            // Alpha goes in the top byte, then red, green and blue. Colour and the second texture
            // coordinate are shared by both vertices; only the first coordinate differs across the
            // band.
            vertex.colour = channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
            vertex.uv[1] = 1.0f - a;
            const float inner[3] = {at.x - side.x * w, at.y - side.y * w, at.z - side.z * w};
            vertex.uv[0] = 1.0f;
            batch.AddVertex(inner);
            const float outer[3] = {at.x + side.x * w, at.y + side.y * w, at.z + side.z * w};
            vertex.uv[0] = 0.0f;
            batch.AddVertex(outer);
        }
        previous = p;
        p = q;
    }
    batch.Submit();
    batch.SetMaterial(nullptr);
}

void CRibbonManager::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!g_Ribbons.initialised) return;
    // Each call moves firstRibbon on. This must run while the initialised flag is still set,
    // because DestroyRibbon otherwise returns without unlinking and the loop would not end. The
    // pools go afterwards, as the ribbons and points are returned to them.
    while (g_Ribbons.firstRibbon)
        DestroyRibbon(g_Ribbons.firstRibbon);
    for (CDynPoolBase** pool : {&g_Ribbons.pointPool, &g_Ribbons.ribbonPool}) {
        if (*pool) g_MemoryLib.DestroyAllocator(*pool);
        *pool = nullptr;
    }
    g_Ribbons = RibbonState();
}
