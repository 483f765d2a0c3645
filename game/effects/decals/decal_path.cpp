// Decal paths and the manager's side of them: creation and lookup, the placement of a segment at a ray's
// hit, the paths' updates and drawing, the oldest trail given up for a new one, and the ageing of the
// oldest segments when a segment pool runs low.
#include "game/effects/decals/decal_path.h"

#include <cfloat>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_world.h"
#include "game/objects/registry/object_host.h"

namespace {

// The paths' debug palette, by path index modulo 8.
constexpr uint32_t kPathPalette[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                      0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu, 0xFF808080u};
// The most intermediate rays one bridge casts.
constexpr float kMaxBridgeRays = 16.0f;

// Casts the request's ray and writes the result into request.hit. The direction is used as it is,
// without normalising, so callers that change it must supply a unit vector.
bool CastRequestRay(DecalRayRequest& request) {
    DecalRay ray;
    ray.origin = request.origin;
    ray.direction = request.direction;
    ray.length = request.length;
    ray.filterLayer = request.layer;
    return DecalWorld().CastRay(ray, request.hit);
}

}  // namespace

// Maps a value to an alpha between 0 and 255, clamped at both ends. With alphas 0.2 and 0.8 and a
// full value of 10, a value of 5 gives 153 * 5 / 10 + 51 = 127.5. A negative full value mirrors
// the range: -10 with a value of -5 gives the same 127.5. A full value of 0 returns the maximum
// and so avoids dividing by it.
float SkidAlphaForValue(float alphaMin, float alphaMax, float valueForMax, float value) {
    const float a = alphaMin * 255.0f, b = alphaMax * 255.0f, r = valueForMax;
    if (a == b || r == 0.0f) return b;
    if (r > 0.0f) {
        if (value <= 0.0f) return a;
        if (value >= r) return b;
    } else {
        if (value >= 0.0f) return a;
        if (value <= r) return b;
    }
    return (b - a) * value / r + a;
}

// ---- Trails of the list ---------------------------------------------------------------------------------

CDecalSkid* CDecalPath::AllocateTrail() {
    const int32_t type = TrailType();
    // A full pool gives up its least recently extended trail, which may belong to any path, this
    // one included. TakeTrail can still return null, for instance when the pool has no elements at
    // all.
    if (g_DecalManager.TrailPoolFull(type)) g_DecalManager.RecycleOldestTrail(type);
    return g_DecalManager.TakeTrail(type);
}

// Inserts behind the given trail, or at the head when it is null. In a list A, B, linking C after
// A gives A, C, B, and linking it after null gives C, A, B. The trail count is left to the caller.
void CDecalPath::LinkTrail(CDecalSkid& trail, CDecalSkid* after) {
    trail.previous = after;
    trail.next = after ? after->next : trailHead;
    if (trail.next) trail.next->previous = &trail;
    if (after)
        after->next = &trail;
    else
        trailHead = &trail;
}

void CDecalPath::UnlinkTrail(CDecalSkid& trail) {
    if (trail.previous)
        trail.previous->next = trail.next;
    else if (trailHead == &trail)
        trailHead = trail.next;
    if (trail.next) trail.next->previous = trail.previous;
    // The path must not go on extending a trail that has left its list; with no current trail the
    // next placement starts a new one.
    if (currentTrail == &trail) currentTrail = nullptr;
    trail.next = trail.previous = nullptr;
}

// The trail is unlinked and emptied before it returns to its pool, because another path may take
// it at once. Its links are null afterwards, so a loop over the trails has to save the successor
// before calling this.
void CDecalPath::DestroyTrail(CDecalSkid& trail) {
    UnlinkTrail(trail);
    trail.Clear();
    trail.path = nullptr;
    g_DecalManager.FreeTrailToPool(&trail);
    --trailCount;
}

void CDecalPath::Clear() {
    while (trailHead)
        DestroyTrail(*trailHead);
    currentTrail = nullptr;
    // These are the path's own links in the manager's list. The list head is not known here, so
    // DestroyPath moves it on before calling Clear.
    if (previous) previous->next = next;
    if (next) next->previous = previous;
    next = previous = nullptr;
}

// Destroys whole trails that belong to the bank; an emptied path is left for the manager's next
// update.
void CDecalPath::RemoveOwnedBy(const CResourceBank* bank) {
    for (CDecalSkid* trail = trailHead; trail;) {
        CDecalSkid* following = trail->next;
        if (trail->IsOwnedBy(bank)) DestroyTrail(*trail);
        trail = following;
    }
}

int32_t CDecalPath::SegmentTotal() const {
    int32_t total = 0;
    for (const CDecalSkid* trail = trailHead; trail; trail = trail->next)
        total += trail->segmentCount;
    return total;
}

// The first segment with a configuration decides, and trails that are empty or lack one are passed
// over. A path without such a segment answers with its own stored type.
int32_t CDecalPath::FirstDecalType() const {
    for (const CDecalSkid* trail = trailHead; trail; trail = trail->next)
        if (trail->firstSegment && trail->firstSegment->config) return trail->firstSegment->config->decalType;
    return int32_t(decalType);
}

// ---- Placement ------------------------------------------------------------------------------------------

bool CDecalPath::Offer(CDecalSegment& templ, DecalRayRequest* request, bool offerOnly) {
    // A hit close to an end of the current trail is bridged from that end, and anything else goes
    // to AddSegment directly. The last end wins a tie. With a link distance of 1, distances of 0.6
    // to the last end and 0.9 to the first choose the last; 1.2 to both means no bridge.
    if (currentTrail && currentTrail->firstSegment && currentTrail->lastSegment && request) {
        const Vec4 at = *templ.GetPosition(false);
        const float dLast = DecalDist4(at, *currentTrail->lastSegment->GetPosition(false));
        const float dFirst = DecalDist4(at, *currentTrail->firstSegment->GetPosition(false));
        if (dLast <= dFirst && dLast < request->linkDistance) return Bridge(templ, false, request, offerOnly);
        if (dFirst < request->linkDistance) return Bridge(templ, true, request, offerOnly);
    }
    return AddSegment(templ, offerOnly, request);
}

// Fills the gap between a trail's end and a new hit with segments about one contact length apart,
// each placed by a ray of its own so that it follows the surface. Once bridging has begun the
// answer is true, whatever the single placements returned; without it the answer is AddSegment's.
bool CDecalPath::Bridge(CDecalSegment& templ, bool atFirstEnd, DecalRayRequest* request, bool offerOnly) {
    CDecalSkid* trail = currentTrail;
    CDecalSegment* end = trail ? (atFirstEnd ? trail->firstSegment : trail->lastSegment) : nullptr;
    const SkidDecalContact* row = templ.ContactRow(templ.contactType);
    const float length = row ? row->length : 0.0f;
    // A length of (almost) nothing would ask for countless rays: the segment is placed as it is.
    if (!request || !end || length <= 0.001f) return AddSegment(templ, offerOnly, request);
    const float d = DecalDist4(*templ.GetPosition(false), *end->GetPosition(false));
    // A length of 0.5 and a gap of 1.25 give n = 2.5, so rays are cast at fractions 0.4 and 0.8
    // and the new hit closes the gap. A gap of 1.0 gives n = 2 with fractions 0.5 and 1, and the
    // second ray is already the new one.
    float n = d / length;
    // A gap of one length or less needs nothing in between; the small margin absorbs rounding.
    if (n <= 1.001f) return AddSegment(templ, offerOnly, request);
    if (n > kMaxBridgeRays) {
        ObjectLog().Error("Decal path %d: a gap of %.2f asks for %.0f rays, %.0f cast\n", id, double(d),
                          double(n), double(kMaxBridgeRays));
        // The capped rays are spread evenly over the entire gap, so they stand further apart than
        // one length.
        n = kMaxBridgeRays;
    }
    // Index 0 of the end arrays belongs to the last segment and index 1 to the first, as TryLink
    // stores them.
    const int32_t e = atFirstEnd ? 1 : 0;
    // Taken as copies because each segment linked in the loop overwrites the stored end, while the
    // interpolation needs the starting values throughout.
    const Vec4 fromOrigin = endOrigin[e], endDir = endDirection[e];
    // The loop reuses the request for its own rays, so the original ray and hit are kept for the
    // final segment.
    const Vec4 newOrigin = request->origin, newDirection = request->direction;
    const DecalHit newHit = request->hit;
    Vec4 axis = Vec3Cross(endDir, newDirection);
    axis.w = 0.0f;
    axis = DecalUnit4(axis);
    int32_t k = 1;
    for (; float(k) <= n; ++k) {
        const float f = float(k) / n;
        request->origin = DecalMadd(fromOrigin, Vec4Sub(newOrigin, fromOrigin), f);
        Vec4 turned = newDirection;
        RotateTowardsByAngle(endDir, newDirection, axis, f, turned);
        request->direction = DecalUnit4(turned);
        // A ray that misses, for example over a hole, places nothing and the bridge carries on
        // with the next one.
        if (CastRequestRay(*request)) {
            FillFromHit(templ, request->hit);
            AddSegment(templ, offerOnly, request);
        }
    }
    // A gap that is no whole number of lengths still ends with the new segment where it was asked for.
    if (float(k - 1) < n) {
        request->origin = newOrigin;
        request->direction = newDirection;
        request->hit = newHit;
        FillFromHit(templ, newHit);
        AddSegment(templ, offerOnly, request);
    }
    return true;
}

// Sizes the template and offers it to the trails of this path, starting a new trail if none takes
// it. True means an existing trail took it; a newly started trail returns false, as does a refusal
// under offerOnly. Without a request nothing happens.
bool CDecalPath::AddSegment(CDecalSegment& templ, bool offerOnly, DecalRayRequest* request) {
    if (!request) return false;
    // A path with no current trail adopts the type of the segment offered to it.
    if (!currentTrail && templ.config) decalType = uint32_t(templ.config->decalType);
    const SkidDecalContact* row = templ.ContactRow(templ.contactType);
    // Widths and alpha are set afresh from the contact row at each offer, so a template offered to
    // several paths carries nothing over from the one before. Without a row they are 0. The
    // overrides follow, so that these values do not replace them.
    templ.backWidth = templ.frontWidth = row ? row->sizeMin : 0.0f;
    templ.alpha = row ? SkidAlphaForValue(row->alphaMin, row->alphaMax, row->correspondingValueForAlphaMax,
                                          request->value)
                      : 0.0f;
    // The alpha replaces the top byte of the colour and the lower 24 bits stay. An alpha of 127.5
    // is cut to 127, which is 0x7F.
    templ.colour = (templ.colour & 0x00FFFFFFu) | (uint32_t(int32_t(templ.alpha)) & 0xFFu) << 24;
    templ.ApplyOverrides(request->overrides);
    if (currentTrail) {
        // Each trail may react to the nearby template and change the two flags. While keep holds
        // and the link distance is positive, TryLink decides whether the segment was taken;
        // otherwise the hit flag does.
        bool hit = false, keep = true;
        for (CDecalSkid* trail = trailHead; trail; trail = trail->next)
            trail->SpreadNear(templ, hit, keep, request);
        const bool taken = keep && request->linkDistance > 0.0f
                               ? TryLink(templ, request->linkDistance, request->origin, request->direction)
                               : hit;
        if (taken) return true;
    }
    if (offerOnly) return false;
    CDecalSkid* trail = AllocateTrail();
    if (trail) StartTrail(*trail, templ);
    // When no trail could be had this is null, and the next placement tries again. The new trail
    // begins with a single ray, so both of its ends start from the same origin and direction.
    currentTrail = trail;
    endOrigin[0] = endOrigin[1] = request->origin;
    endDirection[0] = endDirection[1] = request->direction;
    return false;
}

// Appends the template to the nearer suitable end of the current trail. The end has to be within
// the link distance, the new point has to lie outward from it, and the step has to run along the
// surface. If the last end fails its test, the first end is still tried.
bool CDecalPath::TryLink(CDecalSegment& templ, float linkDistance, const Vec4& origin,
                         const Vec4& direction) {
    CDecalSkid* trail = currentTrail;
    if (!trail || !trail->firstSegment || !trail->lastSegment) return false;
    const uint8_t flat = (templ.surfaceFlags & kDecalSurfaceFlat) ? 1 : 0;
    // A trail has one carrier, one contact type and one flatness, so a segment that differs in any
    // of them needs another trail.
    if (trail->carrier != templ.carrier || trail->contactType != templ.contactType || trail->flat != flat)
        return false;
    const Vec4 at = *templ.GetPosition(false);
    const Vec4 toLast = Vec4Sub(at, *trail->lastSegment->GetPosition(false));
    const Vec4 toFirst = Vec4Sub(at, *trail->firstSegment->GetPosition(false));
    const float dLast = SqrtF(Vec4Dot(toLast, toLast)), dFirst = SqrtF(Vec4Dot(toFirst, toFirst));
    const Vec4 uLast = DecalUnit4(toLast), uFirst = DecalUnit4(toFirst);
    const Vec4& normal = templ.placement.r[1];
    // The ends' axes are taken through the trail's matrix before they are compared with directions
    // between positions; the sign of the product tells outward from inward.
    const Vec4 lastAxis = Vec4MulMat44(trail->lastSegment->placement.r[0], trail->matrix);
    const Vec4 firstAxis = Vec4MulMat44(trail->firstSegment->placement.r[0], trail->matrix);
    if (dFirst >= dLast && dLast < linkDistance && Vec4DotXYZ(lastAxis, uLast) > 0.0f &&
        std::fabs(Vec4DotXYZ(normal, uLast)) <= 0.1f) {
        if (!trail->AddSegment(templ, false, nullptr, true, nullptr, true)) return false;
        // The stored ray moves only after the trail has accepted the segment, so it goes on
        // describing the actual end from which Bridge starts.
        endOrigin[0] = origin;
        endDirection[0] = direction;
        return true;
    }
    if (Vec4DotXYZ(firstAxis, uFirst) > 0.0f && dFirst < linkDistance &&
        std::fabs(Vec4DotXYZ(normal, uFirst)) <= 0.1f) {
        if (!trail->AddSegment(templ, true, nullptr, true, nullptr, true)) return false;
        endOrigin[1] = origin;
        endDirection[1] = direction;
        return true;
    }
    return false;
}

// Stamps the trail with the template's surface, whose carrier, contact type and flatness TryLink
// later compares, and puts it at the head of the list. The list therefore runs from newer to older
// trails, apart from those made by splitting.
void CDecalPath::StartTrail(CDecalSkid& trail, CDecalSegment& templ) {
    trail.path = this;
    trail.colour = debugColour;
    trail.surfaceObject = templ.surfaceObject;
    trail.carrier = templ.carrier;
    trail.bone[0] = templ.bone[0];
    trail.bone[1] = templ.bone[1];
    trail.contactType = templ.contactType;
    trail.flat = (templ.surfaceFlags & kDecalSurfaceFlat) ? 1 : 0;
    // RecycleOldestTrail compares this time, so it must be set before the trail joins the list;
    // TakeTrail left it at 0, which would make the trail look the oldest.
    trail.lastAddTime = DecalWorld().Now();
    trail.AddSegment(templ, false, nullptr, false, nullptr, true);
    LinkTrail(trail, nullptr);
    ++trailCount;
    started = 1;
}

// Moves the given segment and all behind it into a new trail linked right after the source.
// Splitting A, B, C, D at C leaves A, B in the source and gives C, D to the new trail. Null means
// there was no segment or no trail to be had, and the source keeps its segments.
CDecalSkid* CDecalPath::SplitTrail(CDecalSkid* source, CDecalSegment* segment) {
    if (!segment) return nullptr;
    CDecalSkid* trail = AllocateTrail();
    if (!trail) return nullptr;
    trail->path = this;
    trail->colour = debugColour;
    trail->surfaceObject = segment->surfaceObject;
    trail->carrier = segment->carrier;
    trail->bone[0] = segment->bone[0];
    trail->bone[1] = segment->bone[1];
    trail->contactType = segment->contactType;
    trail->flat = (segment->surfaceFlags & kDecalSurfaceFlat) ? 1 : 0;
    trail->lastAddTime = DecalWorld().Now();
    ++trailCount;
    if (source) {
        // Decides which half goes on growing, and has to run before the segments move. If the
        // segment before the cut was born at 2 and the last one at 5, growth is at the last end
        // and the new trail becomes current; with the times reversed the source stays current.
        if (source == currentTrail && segment->previous && source->lastSegment &&
            segment->previous->birthTime < source->lastSegment->birthTime)
            currentTrail = trail;
        LinkTrail(*trail, source);
        source->RemoveSegments(segment, nullptr, trail);
        // Both halves have a new end at the cut, so the end templates are copied again from the
        // segments that now stand there.
        for (CDecalSkid* t : {source, trail}) {
            if (t->firstSegment) t->frontTemplate.CopyFrom(*t->firstSegment);
            if (t->lastSegment) t->backTemplate.CopyFrom(*t->lastSegment);
        }
    } else {
        LinkTrail(*trail, nullptr);
    }
    return trail;
}

void CDecalPath::DropSegment(CDecalSegment* segment) {
    if (!segment) return;
    auto* trail = static_cast<CDecalSkid*>(segment->trail);
    if (!trail) return;
    // An inner segment cannot simply leave, since its neighbours would then be joined across the
    // gap. Dropping B from A, B, C, D splits at B, leaving A and B, C, D, and B is then removed
    // from the front of the second trail.
    if (segment->previous && segment->next) {
        CDecalSkid* split = SplitTrail(trail, segment);
        if (split) trail = split;
    }
    trail->RemoveSegments(segment, segment, nullptr);
}

// Splits trails at bone breaks first, then destroys empty trails, removes expired segments and
// updates what is left. Trails emptied during the second loop are destroyed in the next update,
// because the test for emptiness comes before the removal.
void CDecalPath::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_MAIN_THREAD();
    for (CDecalSkid* trail = trailHead; trail; trail = trail->next) {
        bool atFront = false;
        // The new trail is linked directly behind this one, so the loop reaches it next and finds
        // any further break in it.
        if (CDecalSegment* at = trail->FindBoneBreak(atFront)) SplitTrail(trail, at);
    }
    const float now = DecalWorld().Now();
    for (CDecalSkid* trail = trailHead; trail;) {
        CDecalSkid* following = trail->next;
        if (!trail->firstSegment) {
            DestroyTrail(*trail);
            trail = following;
            continue;
        }
        // At most one expired segment leaves a trail per update; others that are due follow in
        // later frames.
        if (CDecalSegment* expired = trail->FindExpiredSegment(now)) {
            if (expired->previous && expired->next) {
                // Splitting behind the expired segment makes it the last of its trail. With B
                // expired in A, B, C the trails become A, B and C, and removing B leaves A.
                SplitTrail(trail, expired->next);
                // Read again so that the part just split off is updated in this same pass.
                following = trail->next;
            }
            trail->RemoveSegments(expired, expired, nullptr);
        }
        trail->Update();
        trail = following;
    }
}

void CDecalPath::Draw(CGenericDisplayList& writer) {
    for (CDecalSkid* trail = trailHead; trail; trail = trail->next)
        trail->Draw(writer);
}

// ---- The manager's paths --------------------------------------------------------------------------------

int32_t CDecalManager::CreatePath(SkidDecalConfig* config, int32_t id, uintptr_t word, float linkRadius) {
    // An id in use is refused before anything is taken from a pool, so the failure leaves nothing
    // to undo.
    if (id >= 0 && FindPath(id)) return -1;
    const int32_t capacity = config ? config->decalCapacity : 0;
    CDecalPath* path = nullptr;
    switch (capacity) {
        case 1:
            path = pathsFire_.Take();
            break;
        case 2:
            path = pathsStimulus_.Take();
            break;
        default:
            path = paths_.Take();
            break;
    }
    if (!path) return -1;
    path->previous = nullptr;
    path->next = pathHead_;
    if (pathHead_) pathHead_->previous = path;
    pathHead_ = path;
    // Path elements are reused, so the state left by the previous user is overwritten here field
    // by field.
    path->trailHead = path->currentTrail = nullptr;
    path->trailCount = path->pendingCount = 0;
    path->started = 0;
    path->decalType = config ? uint32_t(config->decalType) : 0u;
    path->endOrigin[0] = path->endOrigin[1] = path->endDirection[0] = path->endDirection[1] = {0, 0, 0, 0};
    path->linkRadius = linkRadius;
    // The colour follows the counter modulo 8: a counter of 10 picks entry 2.
    path->debugColour = kPathPalette[nextPathId_ % 8];
    path->callerWord = word;
    ++pathCount_;
    // Only automatically numbered paths advance the counter; a path made with a given id leaves it
    // as it was.
    if (id >= 0) {
        path->id = id;
        return id;
    }
    path->id = nextPathId_++;
    return path->id;
}

// Unknown decal types give -1, the same answer as an exhausted pool, so callers cannot tell the
// two apart.
int32_t CDecalManager::CreatePathOfType(uint32_t decalType, uintptr_t word, float linkRadius) {
    SkidDecalConfig* config = FindDecalConfigByType(int32_t(decalType));
    if (!config) return -1;
    return CreatePath(config, -1, word, linkRadius);
}

CDecalPath* CDecalManager::FindPath(int32_t id) const {
    for (CDecalPath* path = pathHead_; path; path = path->next)
        if (path->id == id) return path;
    return nullptr;
}

// Turns a ray's hit into a segment template, checks that the surface may take it, and finds a path
// for it. The request's configuration is filled in when only a type was given, and Bridge may
// later change its ray and hit.
void CDecalManager::PlaceAtHit(DecalRayRequest& request) {
    if (!request.config && request.decalType == 0) return;
    if (!request.config) request.config = FindDecalConfigByType(int32_t(request.decalType));
    if (!request.config) return;
    CDecalSegment templ;
    templ.birthTime = DecalWorld().Now();
    templ.config = request.config;
    FillFromHit(templ, request.hit);
    const SkidDecalContact* row = templ.ContactRow(templ.contactType);
    templ.zBias = row ? row->zBias : 0.0f;
    templ.SetLength(row ? row->length : 0.0f);
    templ.listener = request.listener;
    // A hit without a physics body is refused; the carrier's bank is not consulted as it is in
    // AddDecal.
    if (!request.hit.body) return;
    CDecalWorld& world = DecalWorld();
    const CResourceBank* owner = world.SurfaceOwner(request.hit.body);
    if (!owner || !world.BankLoaded(owner)) return;
    if (templ.surfaceFlags & kDecalSurfaceNoDecal) return;
    templ.ApplyOverrides(request.overrides);
    // Counted before a path is chosen, so requests that a path later turns down are included.
    ++trailHits_;
    if (request.pathId >= 0) {
        CDecalPath* path = FindPath(request.pathId);
        if (!path) {
            // The path is made under the id the caller asked for, so later requests with that id
            // continue the same trail.
            if (CreatePath(request.config, request.pathId, 0, 3.0f) < 0) return;
            path = FindPath(request.pathId);
        }
        if (!path) return;
        // A path that has trails takes only its own decal type. An empty one takes any, since
        // AddSegment then gives it the segment's type.
        if (path->trailHead && (!templ.config || uint32_t(templ.config->decalType) != path->decalType))
            return;
        path->Offer(templ, &request, false);
        return;
    }
    // With offerOnly no path starts a trail of its own, so the segment extends something that
    // exists or falls through to a new path. The first path to accept ends the search.
    for (CDecalPath* path = pathHead_; path; path = path->next)
        if (path->Offer(templ, &request, true)) return;
    const int32_t id = CreatePath(request.config, -1, 0, 3.0f);
    if (CDecalPath* path = id >= 0 ? FindPath(id) : nullptr) path->Offer(templ, &request, false);
}

void CDecalManager::DestroyPath(CDecalPath* path) {
    if (!path) return;
    // The head has to move on first, because Clear sets the path's next pointer to null and the
    // rest of the list would be lost.
    if (pathHead_ == path) pathHead_ = path->next;
    path->Clear();
    FreePathToPool(path);
    --pathCount_;
}

void CDecalManager::DestroyAllPaths() {
    while (pathHead_)
        DestroyPath(pathHead_);
}

void CDecalManager::UpdatePaths() {
    for (CDecalPath* path = pathHead_; path;) {
        CDecalPath* following = path->next;
        path->Update();
        // An empty path lives on while its pending count is above 0. The successor was read
        // beforehand because destruction clears the links.
        if (path->trailCount <= 0 && path->pendingCount <= 0) DestroyPath(path);
        path = following;
    }
}

void CDecalManager::DrawPaths(CGenericDisplayList& writer) {
    for (CDecalPath* path = pathHead_; path; path = path->next)
        path->Draw(writer);
}

bool CDecalManager::TrailPoolFull(int32_t type) const {
    switch (type) {
        case 9:
            return skidsFire_.Full();
        case 10:
            return skidsStimulus_.Full();
        default:
            return skids_.Full();
    }
}

CDecalSkid* CDecalManager::TakeTrail(int32_t type) {
    CDecalSkid* trail = nullptr;
    switch (type) {
        case 9:
            trail = skidsFire_.Take();
            break;
        case 10:
            trail = skidsStimulus_.Take();
            break;
        default:
            trail = skids_.Take();
            break;
    }
    if (trail) {
        // A pool element may still hold its last user's state, so it is emptied and its links,
        // matrix and time are reset before it is handed out.
        trail->Clear();
        trail->backWeight = 1.0f;
        trail->frontWeight = 2.0f;
        trail->matrix = kMat44Identity;
        trail->next = trail->previous = nullptr;
        trail->path = nullptr;
        trail->lastAddTime = 0.0f;
    }
    return trail;
}

// The type code must lead back to the pool TakeTrail used. Codes other than 8, 9 and 10 are left
// alone.
void CDecalManager::FreeTrailToPool(CDecalSkid* trail) {
    if (!trail) return;
    switch (trail->GetType()) {
        case 8:
            skids_.Give(trail);
            break;
        case 9:
            skidsFire_.Give(static_cast<CDecalSkidFire*>(trail));
            break;
        case 10:
            skidsStimulus_.Give(static_cast<CDecalSkidStimulis*>(trail));
            break;
        default:
            break;
    }
}

void CDecalManager::FreePathToPool(CDecalPath* path) {
    if (!path) return;
    // Marks the element as unused before it goes back, since -1 matches no id that a live path
    // carries.
    path->id = -1;
    switch (path->GetType()) {
        case 11:
            paths_.Give(path);
            break;
        case 12:
            pathsFire_.Give(static_cast<CDecalPathFire*>(path));
            break;
        case 13:
            pathsStimulus_.Give(static_cast<CDecalPathStimulis*>(path));
            break;
        default:
            break;
    }
}

// Searches all paths for the trail of this type with the earliest last addition; on a tie the
// first one found goes. Its path destroys it, which keeps that path's list, count and current
// trail right.
void CDecalManager::RecycleOldestTrail(int32_t type) {
    CDecalSkid* oldest = nullptr;
    for (CDecalPath* path = pathHead_; path; path = path->next)
        for (CDecalSkid* trail = path->trailHead; trail; trail = trail->next)
            if (trail->GetType() == type && (!oldest || trail->lastAddTime < oldest->lastAddTime))
                oldest = trail;
    if (oldest && oldest->path) oldest->path->DestroyTrail(*oldest);
}

// Only takes an element and may return null; making room is the task of ReclaimTrailSegments.
CDecalSegment* CDecalManager::TakeSegment(int32_t type) {
    switch (type) {
        case 3:
            return segmentsFire_.Take();
        case 4:
            return segmentsStimulus_.Take();
        default:
            return segments_.Take();
    }
}

// Shortens the remaining life of the oldest segments while fewer than a third of the pool is free,
// and more strongly the fuller it is. It frees nothing itself: the paths remove the segments in
// their updates.
void CDecalManager::ReclaimTrailSegments(int32_t type) {
    int32_t capacity = 0, used = 0;
    switch (type) {
        case 3:
            capacity = segmentsFire_.capacity, used = segmentsFire_.used;
            break;
        case 4:
            capacity = segmentsStimulus_.capacity, used = segmentsStimulus_.used;
            break;
        default:
            capacity = segments_.capacity, used = segments_.used;
            break;
    }
    const int32_t third = capacity / 3;
    const int32_t freeCount = capacity - used;
    if (third <= 0 || freeCount >= third) return;
    // Falls from about 1 at a third free to 0 at a ninth free. With a capacity of 300 and 240
    // used, third is 100 and 60 are free, so the ratio is (60 - 33) / 66.7, about 0.4. With 20
    // free it is negative and the chosen segments are marked dead.
    const float ratio = float(freeCount - third / 3) / (2.0f * float(third) / 3.0f);
    const float now = DecalWorld().Now();
    // The third oldest, oldest first, in a bounded array kept sorted by age.
    CDecalSegment** oldest = reclaimBuffer_.get();
    const int32_t wanted = third < reclaimCapacity_ ? third : reclaimCapacity_;
    int32_t count = 0;
    for (CDecalPath* path = pathHead_; path; path = path->next)
        for (CDecalSkid* trail = path->trailHead; trail; trail = trail->next) {
            // The first segment's type decides for the whole trail.
            if (!trail->firstSegment || trail->firstSegment->GetType() != type) continue;
            for (CDecalSegment* s = trail->firstSegment; s; s = s->next) {
                const float age = now - s->birthTime;
                int32_t at = count;
                // Walks back past younger entries to find the place, so the list stays ordered
                // from oldest to youngest and equal ages keep the order in which they were found.
                while (at > 0 && now - oldest[at - 1]->birthTime < age)
                    --at;
                if (at >= wanted) continue;
                // In a full list the youngest entry falls off the end. With room for 3 and ages 9,
                // 7, 4, an age of 8 goes to index 1 and gives 9, 8, 7.
                const int32_t last = count < wanted ? count : wanted - 1;
                for (int32_t i = last; i > at; --i)
                    oldest[i] = oldest[i - 1];
                oldest[at] = s;
                if (count < wanted) ++count;
            }
        }
    for (int32_t i = 0; i < count; ++i) {
        CDecalSegment* s = oldest[i];
        const float life = s->GetLifeTime(s->contactType);
        // This is the time the segment has left afterwards, not the time taken away. With 20 left
        // and a ratio of 0.4 it is 8, and the birth time is moved back so that the age equals the
        // life less 8.
        const float cut = (life - (now - s->birthTime)) * ratio;
        if (life > 0.0f && cut > 0.0f) {
            s->birthTime = now - (life - cut);
            s->hastened = 1;
        } else {
            // Its path removes it at its next update: removing it here could split a trail, and a split
            // may give up a trail whose segments this list still names.
            s->dead = 1;
        }
    }
}

// Goes through the path where there is one, because dropping an inner segment may need a split
// that only the path can make. A segment without a trail is left alone.
void DropTrailSegment(CDecalSegment& segment) {
    auto* trail = static_cast<CDecalSkid*>(segment.trail);
    if (!trail) return;
    if (trail->path)
        trail->path->DropSegment(&segment);
    else
        trail->RemoveSegments(&segment, &segment, nullptr);
}

// ---- Fire and stimulus paths ----------------------------------------------------------------------------

void CDecalPathFire::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_MAIN_THREAD();
    // The base update comes first, so fire spreads only between trails that have already been
    // split and cleared of empty ones in this frame.
    CDecalPath::Update();
    SpreadFire();
}

// Carries fire across the gaps between neighbouring trails of the list. StartTrail puts new trails
// at the head, so the next trail is usually the older one, and its last segment faces this trail's
// first. A heating end lights the facing end when they are less than 1 apart; the second half does
// the same in the other direction.
void CDecalPathFire::SpreadFire() {
    for (CDecalSkid* t = trailHead; t; t = t->next) {
        CDecalSkid* n = t->next;
        if (n && n->lastSegment && t->firstSegment && t->firstSegment->IsHeating() &&
            DecalDist4(*t->firstSegment->GetPosition(true), *n->lastSegment->GetPosition(true)) < 1.0f)
            n->lastSegment->IgniteAround();
        CDecalSkid* p = t->previous;
        if (p && p->firstSegment && t->lastSegment && t->lastSegment->IsHeating() &&
            DecalDist4(*t->lastSegment->GetPosition(true), *p->firstSegment->GetPosition(true)) < 1.0f)
            p->firstSegment->IgniteAround();
    }
}

// One refusing trail is enough to refuse the decal, and a path without trails accepts it.
// RegisterStimulusDecal relies on this answer for paths of type code 13.
bool CDecalPathStimulis::OfferStimulusDecal(CDecal* decal) {
    for (CDecalSkid* t = trailHead; t; t = t->next)
        if (!t->CanPlaceStimulus(decal)) return false;
    return true;
}
