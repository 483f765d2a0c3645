/*
 * Runs the sparks of an arc entity: it gathers the places they may strike, gives each spark a
 * source and a destination, and sends hits and flashes once the spark has grown. PostUpdate drives
 * the frame, with UpdateSparks first and Draw after it when the entity is seen. The sparks share
 * one candidate list, which BuildCandidates refills and sorts by score before the spark loop, so
 * an index into it holds only until the next rebuild. Load reads ids, Init turns them into
 * entities and Term drops those pointers again.
 */
#include "game/effects/arcs/electric_arc_entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/effects/arcs/arc_world.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/effects/physics_fx.h"

namespace {

CArcWorld s_defaultWorld;
// Not null at any time, since SetArcWorld swaps null for the default; that is why ArcWorld can
// return a reference.
CArcWorld* s_world = &s_defaultWorld;

uint64_t ReadModeHash(const oxXMBNode& node, const char* key, const char* fallback) {
    const oxXMBNode child = node.GetChildByName(key);
    // Only a single string with a value is taken. A missing key, an array or another type uses the
    // fallback name, so there is a text to hash in each case.
    const char* text = child.GetType() == kXmbString && !child.IsArray() && child.HasValue()
                           ? reinterpret_cast<const char*>(child.GetData())
                           : fallback;
    return HashStringUpper64(text, int32_t(std::strlen(text)));
}

void ReadIds(const oxXMBNode& node, std::vector<uint64_t>& out) {
    out.clear();
    const int32_t n = node.IsArray() ? node.GetArraySize() : 0;
    for (int32_t i = 0; i < n; ++i)
        out.push_back(node.GetArrayItem(i).GetUInt64());
}

int32_t ArrayCount(const oxXMBNode& node) {
    return node.IsArray() ? node.GetArraySize() : 0;
}

int32_t MaterialIdOfSurface(uint32_t surface) {
    // The material id is the low byte: surface 0x1234 gives 0x34, which is 52. The no-surface
    // value is tested before the mask, which would otherwise turn it into an ordinary id.
    return surface == kPhysNoSurface ? -1 : int32_t(surface & 0xFFu);
}

Vec4 Unit(const Vec4& v) {
    const float length = std::sqrt(Vec4Dot(v, v));
    // A zero vector comes back as zero instead of dividing by zero. FrameFrom and PickDestination
    // test for that result to detect a missing direction.
    return length > 0.0f ? Vec4Scale(v, 1.0f / length) : Vec4{0, 0, 0, 0};
}

// A frame whose third axis is the direction exactly, its second as near the up vector as it allows, at
// the point; a direction along the up vector keeps the identity's axes.
Mat44 FrameFrom(const Vec4& direction, const Vec4& up, const Vec4& point) {
    Mat44 m = kMat44Identity;
    const Vec4 z = Unit({direction.x, direction.y, direction.z, 0.0f});
    // Direction (0, 0, 1) with up (0, 1, 0) gives x (1, 0, 0) and then y (0, 1, 0). The cross
    // product is zero when the two are parallel, hence the test on x as well as on z.
    const Vec4 x = Unit(Vec3Cross(up, z));
    if (Vec4Dot(z, z) > 0.0f && Vec4Dot(x, x) > 0.0f) {
        m.r[0] = x;
        m.r[1] = Vec3Cross(z, x);
        m.r[1].w = 0.0f;
        m.r[2] = z;
    }
    m.r[3] = {point.x, point.y, point.z, 1.0f};
    return m;
}

bool SoundAllowed(uint8_t playing, int32_t maximum) {
    // A maximum of 0 forbids the sound, and -1 becomes the largest unsigned number, so it sets no
    // limit. The count may equal the maximum because it includes sounds already playing: at a
    // limit of 2, two running loops must still be allowed, or PlayLoop would fade them out.
    return maximum != 0 && uint32_t(playing) <= uint32_t(maximum);
}

}  // namespace

CArcWorld& ArcWorld() {
    return *s_world;
}

void SetArcWorld(CArcWorld* world) {
    s_world = world ? world : &s_defaultWorld;
}

bool CArcOcclusionFilter::Accept(const CPhysicsHitOwner& hit) const {
    if (!owner || !CPhysicsExceptListFilter::Accept(hit)) return false;
    // A body blocks when its material is at least as hard to pass as air. A material without an
    // entry has rigidity FLT_MAX and therefore blocks too.
    return owner->GetRigidity(MaterialIdOfSurface(hit.surface)) >= air;
}

CEntityClassDesc CElectricArcEntity::s_ClassDesc =
    EntityClassDescOf<CElectricArcEntity>(MakeClassCode("ELEC"), &g_EntityManager, 1, &CEntity::s_ClassDesc);

void RegisterElectricArcClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CElectricArcEntity::s_ClassDesc);
    // The light pool class is registered along with the arc, so one call covers both.
    RegisterArcLightPoolClass();
}

CElectricArcEntity::~CElectricArcEntity() {
    // After ClearRuntime the list is empty and nothing is left to release here.
    for (ArcWaypointDest& waypoint : waypointDest)
        waypoint.position.Release();
}

// ---- Life ------------------------------------------------------------------------------------------------

void CElectricArcEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::ReadProperties(owner, node);
    const oxXMBNode rigidity = node.GetChildByName("dielectricRigidity");
    dielectricRigidity.clear();
    for (int32_t i = 0; i < ArrayCount(rigidity); ++i) {
        const oxXMBNode item = rigidity.GetArrayItem(i);
        // An entry without a value gets the highest rigidity, the same as a material that is not
        // listed.
        dielectricRigidity.push_back({XmbReadInt(item, "material", 0), XmbReadFloat(item, "value", FLT_MAX)});
    }
    ReadIds(node.GetChildByName("waypointSrc"), waypointSrc);
    const oxXMBNode dest = node.GetChildByName("waypointDest");
    waypointDest.clear();
    waypointDest.resize(size_t(ArrayCount(dest)));
    for (int32_t i = 0; i < ArrayCount(dest); ++i) {
        const oxXMBNode item = dest.GetArrayItem(i);
        waypointDest[size_t(i)].position.Read(owner, item.GetChildByName("position"));
        waypointDest[size_t(i)].material = XmbReadInt(item, "material", 0);
    }
    parentEntityId = ReadPropertyU64(node, "parentEntity");
    ReadIds(node.GetChildByName("ExcludedEntity"), excludedIds);
    const oxXMBNode rules = node.GetChildByName("Invulnerability");
    invulnerabilityRules.clear();
    for (int32_t i = 0; i < ArrayCount(rules); ++i) {
        const oxXMBNode item = rules.GetArrayItem(i);
        invulnerabilityRules.push_back({XmbReadInt(item, "Alignment", -1), XmbReadFloat(item, "Time", 0.0f)});
    }
    detectionShapes = ReadPropertyU64(node, "detection_shapes");
    freeModeHash = ReadModeHash(node, "detection_shape_free_mode_name", "FREE");
    handleModeHash = ReadModeHash(node, "detection_shape_handle_mode_name", "HANDLE");
    exclusions.reserve(20);
    lightPoolId = ReadPropertyU64(node, "LightPool");
    const oxXMBNode hits = node.GetChildByName("SparkHits");
    sparkCount = uint32_t(ArrayCount(hits));
    sparks = sparkCount ? std::make_unique<CElectricSpark[]>(sparkCount) : nullptr;
    for (uint32_t i = 0; i < sparkCount; ++i)
        sparks[i].Load(owner, hits.GetArrayItem(int32_t(i)));
    // One flag per spark, indexed like the sparks; UpdateSparks uses it to log each growth only
    // once.
    grownLogged_.assign(sparkCount, 0);
    candidates.reserve(8);
    FilterMaxBornSnd = XmbReadInt(node, "FilterMaxBornSnd", 2);
    FilterMaxDeathSnd = XmbReadInt(node, "FilterMaxDeathSnd", 2);
    FilterMaxLoopSnd = XmbReadInt(node, "FilterMaxLoopSnd", 2);
}

void CElectricArcEntity::ClearRuntime() {
    dielectricRigidity.clear();
    waypointSrc.clear();
    sources.clear();
    for (ArcWaypointDest& waypoint : waypointDest)
        waypoint.position.Release();
    waypointDest.clear();
    exclusions.clear();
    invulnerable.clear();
    invulnerabilityRules.clear();
    excludedIds.clear();
    excludedEntities.clear();
    candidates.clear();
    // The sparks are cleared while their array still exists. The count then goes to 0 with the
    // array, so later loops over the sparks do nothing.
    for (uint32_t i = 0; i < sparkCount; ++i)
        sparks[i].Clear();
    sparks.reset();
    sparkCount = 0;
    switchedOn = 1;
    CEntity::ClearRuntime();
}

void CElectricArcEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    sources.clear();
    // An entity that is not found stays in the list as null, which keeps the indices in step with
    // waypointSrc; PickSource refuses such a slot. The excluded entities below need no such order,
    // so their nulls are left out.
    for (uint64_t id : waypointSrc)
        sources.push_back(BehaviorWorld().FindEntity(bank, id));
    for (ArcWaypointDest& waypoint : waypointDest)
        waypoint.position.Resolve(bank);
    parentEntity = parentEntityId ? BehaviorWorld().FindEntity(bank, parentEntityId) : nullptr;
    excludedEntities.clear();
    for (uint64_t id : excludedIds)
        if (CEntity* excluded = BehaviorWorld().FindEntity(bank, id)) excludedEntities.push_back(excluded);
    detectionQuery.layer = kDetectionLayer;
    // An id that names an entity of another class gives null, and the sparks then ask for no
    // flashes.
    lightPool = lightPoolId
                    ? dynamic_cast<CArcLightPoolEntity*>(BehaviorWorld().FindEntity(bank, lightPoolId))
                    : nullptr;
    for (uint32_t i = 0; i < sparkCount; ++i)
        sparks[i].Init(bank);
    cooldowns.Clear();
}

void CElectricArcEntity::Term() {
    sources.clear();
    for (ArcWaypointDest& waypoint : waypointDest)
        waypoint.position.Unresolve();
    parentEntity = nullptr;
    excludedEntities.clear();
    lightPool = nullptr;
    // The shape belongs to the bank's physics data, which may go before the entity.
    detectionQuery.SetShape(nullptr);
    for (uint32_t i = 0; i < sparkCount; ++i)
        sparks[i].Release();
    cooldowns.Clear();
    CEntity::Term();
}

void CElectricArcEntity::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    ResetAll();
    CEntity::Reset();
}

void CElectricArcEntity::ResetAll() {
    for (uint32_t i = 0; i < sparkCount; ++i)
        sparks[i].Reset();
    heldParent = nullptr;
    exclusions.clear();
    candidates.clear();
    cooldowns.Clear();
}

void CElectricArcEntity::AllowDefaultLists() {
    CEntity::AllowDefaultLists();
    AllowListC(kUpdateList);
}

bool CElectricArcEntity::JoinList(uint32_t k) {
    const bool joined = CEntity::JoinList(k);
    if (joined && k == kUpdateList && !sceneryInstance) {
        // The first call computes the box the instance is placed with. The second runs with
        // sceneryInstance set, so it also passes the box on to MoveInstance.
        UpdateBounds();
        sceneryInstance = ArcWorld().PlaceInstance(*this, cullingBox);
        UpdateBounds();
    }
    return joined;
}

bool CElectricArcEntity::LeaveList(uint32_t k) {
    const bool left = CEntity::LeaveList(k);
    if (left && k == kUpdateList && sceneryInstance) {
        ArcWorld().ReleaseInstance(*sceneryInstance);
        sceneryInstance = nullptr;
    }
    if (left && k == 3)
        for (uint32_t i = 0; i < sparkCount; ++i)
            sparks[i].Reset();
    return left;
}

// ---- Candidates ------------------------------------------------------------------------------------------

float CElectricArcEntity::GetRigidity(int32_t material) const {
    // The first entry wins if a material is listed twice.
    for (const DielectricRigidityEntry& entry : dielectricRigidity)
        if (entry.material == material) return entry.value;
    return FLT_MAX;
}

void CElectricArcEntity::BuildCandidates(const Mat44& matrix) {
    candidates.clear();
    if (!rebuildCandidates) return;
    AddWaypointCandidates(matrix.r[3]);
    if (detectionShapes) DetectCandidates(matrix);
    // Sorted on the score itself, stable: equal scores keep their gathering order, and a score that
    // overflowed to infinity sorts last. A merge sort through the entity's own scratch list, as
    // std::stable_sort would take a buffer from the heap every frame.
    const auto before = [](const CArcStrikeCandidate& a, const CArcStrikeCandidate& b) {
        return a.Score() < b.Score();
    };
    const size_t n = candidates.size();
    sortScratch_.resize(n);
    CArcStrikeCandidate* from = candidates.data();
    CArcStrikeCandidate* to = sortScratch_.data();
    // Merges sorted runs of 1, 2, 4 and so on, swapping the two buffers after each pass. Five
    // candidates take three passes, at widths 1, 2 and 4.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // Both ends are cut to n, so a last run without a partner is merged with an empty one,
            // which simply copies it.
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, before);
        }
        std::swap(from, to);
    }
    // After an odd number of passes the sorted result lies in the scratch list and must be copied
    // back; after an even number it is already in place.
    if (from != candidates.data()) std::copy(from, from + n, candidates.data());
}

void CElectricArcEntity::AddWaypointCandidates(const Vec4& position) {
    for (size_t i = 0; i < waypointDest.size(); ++i) {
        const ArcWaypointDest& waypoint = waypointDest[i];
        // A destination whose position is not set or not resolved is passed over, while the others
        // keep their own waypoint index.
        if (waypoint.position.kind == 0 || !waypoint.position.position) continue;
        CArcStrikeCandidate candidate;
        waypoint.position.GetPosition(candidate.position);
        candidate.position.w = 1.0f;
        candidate.direction = worldMatrix.r[1];
        candidate.hitValue = -FLT_MAX;
        candidate.squaredDistance = Vec4DistanceSquared(position, candidate.position);
        candidate.rigidity = GetRigidity(waypoint.material);
        candidate.waypointIndex = int32_t(i);
        candidates.push_back(candidate);
    }
}

void CElectricArcEntity::DetectCandidates(const Mat44& matrix) {
    exclusions.clear();
    if (parentEntity) exclusions.push_back(parentEntity);
    // The hero holding the parent is not struck through it.
    if (heldParent)
        if (CEntity* hero = ArcWorld().Hero()) exclusions.push_back(hero);
    for (CEntity* excluded : excludedEntities)
        exclusions.push_back(excluded);
    for (const ArcInvulnerableEntry& entry : invulnerable)
        exclusions.push_back(entry.entity);

    CPhysicsExceptListFilter filter;
    filter.flags = 15;
    // The filter points into the storage of exclusions, and the occlusion filter below shares that
    // pointer. The list must not change until the last ray has been cast.
    filter.excepts = const_cast<const void* const*>(reinterpret_cast<void* const*>(exclusions.data()));
    filter.exceptCount = int32_t(exclusions.size());
    const size_t first = candidates.size();
    const uint64_t mode = heldParent ? handleModeHash : freeModeHash;
    if (!ArcWorld().Detect(*this, mode, matrix, filter, candidates)) return;
    const Vec4 p = matrix.r[3];
    // Starts at the first detected body so that the waypoint candidates ahead of it keep their
    // index and rigidity.
    for (size_t i = first; i < candidates.size(); ++i) {
        CArcStrikeCandidate& c = candidates[i];
        c.squaredDistance = Vec4DistanceSquared(p, c.position);
        // A hit without a material index is looked up as -1, whatever its materialId says.
        c.rigidity = GetRigidity(c.materialIndex < 0 ? -1 : c.materialId);
        c.waypointIndex = -1;
    }

    const float air = GetRigidity(kAirMaterial);
    CArcOcclusionFilter occlusion;
    occlusion.flags = 15;
    occlusion.excepts = filter.excepts;
    occlusion.exceptCount = filter.exceptCount;
    occlusion.owner = this;
    occlusion.air = air;
    // Covers the waypoint candidates as well as the detected bodies. Going backwards matters:
    // RemoveCandidate moves the last entry into the gap, and that entry has already been tested.
    for (size_t i = candidates.size(); i-- > 0;) {
        const Vec4 to = Vec4Sub(p, candidates[i].position);
        CPhysicsRay ray;
        // The ray starts at the candidate and ends at the entity's position.
        ray.origin = candidates[i].position;
        ray.length = std::sqrt(Vec4Dot(to, to));
        ray.direction = Unit(to);
        ray.layer = 15;
        if (ArcWorld().CastOcclusionRay(ray, occlusion)) RemoveCandidate(uint32_t(i));
    }
    // Places no easier to reach than air are dropped: with air at 10, rigidities 10 and 12 go and
    // 1 stays. If air has no entry its value is FLT_MAX, and the unlisted materials still go.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [air](const CArcStrikeCandidate& c) { return c.rigidity >= air; }),
                     candidates.end());
}

// The last candidate takes the place of the removed one.
void CElectricArcEntity::RemoveCandidate(uint32_t i) {
    candidates[i] = candidates.back();
    candidates.pop_back();
}

// Draws at random among the first s + 1 candidates, or all n if there are fewer, and keeps the
// lowest score drawn. With n = 4 and s = 2 it makes 6 draws among indices 0 to 2. Near, easily
// struck places are thus favoured, but the best one is not certain to be drawn.
int32_t CElectricArcEntity::PickCandidateIndex(uint32_t n, uint32_t s) const {
    if (n < 1) return -1;
    const uint32_t hi = std::min(s, n - 1);
    const uint32_t draws = uint32_t(std::ceil(float(n) * 1.5f));
    float best = FLT_MAX;
    // Stays out of range if no drawn score is below FLT_MAX, for example when they are all
    // infinite. PickDestination then refuses it.
    int32_t result = 999999;
    for (uint32_t k = 0; k < draws; ++k) {
        // Scales the draw to 0 up to just under hi + 1 and cuts off the fraction; the min below
        // guards against a product rounded up to hi + 1.
        const uint32_t i = uint32_t((float(hi) + 0.99999899f) * float(Rand15()) * (1.0f / 32767.0f));
        const float score = candidates[std::min(i, hi)].Score();
        if (score < best) {
            best = score;
            result = int32_t(std::min(i, hi));
        }
    }
    return result;
}

// ---- Frame -----------------------------------------------------------------------------------------------

void CElectricArcEntity::AgeInvulnerable(float dt) {
    // Backwards, so that erasing an entry does not skip the next one.
    for (size_t i = invulnerable.size(); i-- > 0;) {
        invulnerable[i].elapsed += dt;
        if (invulnerable[i].duration <= invulnerable[i].elapsed)
            invulnerable.erase(invulnerable.begin() + long(i));
    }
}

bool CElectricArcEntity::IsInvulnerable(const CEntity& entity) const {
    for (const ArcInvulnerableEntry& entry : invulnerable)
        if (entry.entity == &entity) return true;
    return false;
}

void CElectricArcEntity::UpdateHeldParent() {
    if (!parentEntity || !parentEntity->classDesc ||
        !(parentEntity->classDesc->kindMask & kEntityKindHeldByHero))
        return;
    // Held in both hands or in the left one; the right hand alone does not switch the shape.
    heldParent = ArcWorld().Hero() && ArcWorld().HeroHeldObject(0) == parentEntity ? parentEntity : nullptr;
}

void CElectricArcEntity::GrantInvulnerability(CEntity& struck) {
    // The hero's alignment is 0, an NPC's its own; nothing else becomes invulnerable.
    const bool hero = struck.IsKindOf(MakeClassCode("AHRO"));
    if (!hero && !struck.IsKindOf(MakeClassCode("ANPC"))) return;
    const int32_t alignment = hero ? 0 : struck.GetAlignment();
    CEntity* held = hero ? ArcWorld().HeroHeldObject(1) : nullptr;
    // An entity still protected gets no second entry and no extra time.
    if (IsInvulnerable(struck)) return;
    for (const InvulnerabilityRule& rule : invulnerabilityRules) {
        if (rule.Alignment != alignment) continue;
        if (rule.Time > 0.001f) {
            invulnerable.push_back({&struck, rule.Time, 0.0f});
            if (held) invulnerable.push_back({held, rule.Time, 0.0f});
        }
        // The first rule for the alignment decides, even if its time is too short to grant
        // anything. A granted entry takes effect when DetectCandidates next excludes the entity.
        return;
    }
}

bool CElectricArcEntity::PickSource(uint32_t spark, int32_t& index, Vec4& source, Vec4& direction) const {
    (void)spark;
    if (sources.empty()) {
        // Without listed sources the arc starts at the entity itself.
        source = worldMatrix.r[3];
        direction = worldMatrix.r[2];
        index = 0;
        return true;
    }
    // A new spark passes -1 and gets a random source, while a valid index is kept so that a
    // running arc stays attached. With three sources the draw gives 0, 1 or 2.
    if (index < 0 || size_t(index) >= sources.size())
        index = int32_t(
            uint32_t((float(sources.size() - 1) + 0.99999899f) * float(Rand15()) * (1.0f / 32767.0f)));
    index = std::min(index, int32_t(sources.size() - 1));
    const CEntity* entity = sources[size_t(index)];
    if (!entity) return false;
    source = entity->worldMatrix.r[3];
    // The direction is the arc entity's third axis even when the start point belongs to another
    // entity.
    direction = worldMatrix.r[2];
    return true;
}

bool CElectricArcEntity::PickDestination(int32_t& index, const Vec4& source, Vec4& destination,
                                         Vec4& direction, Vec4& chord) const {
    if (candidates.empty()) return false;
    // Only -1 asks for a new draw; another index is kept if the current list still reaches that
    // far.
    if (index == -1) index = PickCandidateIndex(uint32_t(candidates.size()), sparkCount);
    if (index < 0 || size_t(index) >= candidates.size()) return false;
    destination = candidates[size_t(index)].position;
    direction = candidates[size_t(index)].direction;
    chord = Unit(Vec4Sub(destination, source));
    // The caller builds a frame with the chord as axis and this direction as up vector, which
    // fails when the two are parallel. Within about 2.6 degrees of the chord, a unit direction is
    // replaced by one perpendicular to it.
    if (std::fabs(Vec4Dot(direction, chord)) >= 0.999f) direction = Unit(Vec3Cross(chord, destination));
    // The chord has length 1 or 0, so this refuses only a destination that lies on the source.
    return Vec4Dot(chord, chord) > 0.001f;
}

void CElectricArcEntity::UpdateBounds() {
    Aabb box;
    bool any = false;
    auto add = [&](const Vec4& lo, const Vec4& hi) {
        if (!any) {
            box = {lo, hi};
            any = true;
            return;
        }
        box.min = {std::min(box.min.x, lo.x), std::min(box.min.y, lo.y), std::min(box.min.z, lo.z), 1.0f};
        box.max = {std::max(box.max.x, hi.x), std::max(box.max.y, hi.y), std::max(box.max.z, hi.z), 1.0f};
    };
    // Gives a lone point some volume: an entity without sources or candidates gets a box 0.2 wide
    // on each axis.
    const Vec4 margin = {0.1f, 0.1f, 0.1f, 0.0f};
    for (const CEntity* source : sources)
        if (source) add(source->worldMatrix.r[3], source->worldMatrix.r[3]);
    if (sources.empty()) add(Vec4Sub(worldMatrix.r[3], margin), Vec4Add(worldMatrix.r[3], margin));
    for (const CArcStrikeCandidate& c : candidates)
        add(Vec4Sub(c.position, margin), Vec4Add(c.position, margin));
    box.min.w = box.max.w = 1.0f;
    cullingBox = box;
    cullingCentre = Vec4Scale(Vec4Add(box.min, box.max), 0.5f);
    if (sceneryInstance) ArcWorld().MoveInstance(*sceneryInstance, cullingBox);
}

void CElectricArcEntity::CountPlayingSounds(bool& born, bool& death, bool& loop) {
    bornSoundsPlaying = deathSoundsPlaying = loopSoundsPlaying = 0;
    for (uint32_t i = 0; i < sparkCount; ++i) {
        bool b = false, d = false, l = false;
        sparks[i].fx.GetSoundsPlaying(b, d, l);
        bornSoundsPlaying = uint8_t(bornSoundsPlaying + b);
        deathSoundsPlaying = uint8_t(deathSoundsPlaying + d);
        loopSoundsPlaying = uint8_t(loopSoundsPlaying + l);
    }
    // Decided once, before any spark is updated, so all sparks work with the same three answers
    // during the frame.
    born = SoundAllowed(bornSoundsPlaying, FilterMaxBornSnd);
    death = SoundAllowed(deathSoundsPlaying, FilterMaxDeathSnd);
    loop = SoundAllowed(loopSoundsPlaying, FilterMaxLoopSnd);
}

void CElectricArcEntity::UpdateSparks(float dt) {
    // Comes before the bank test, so cooldowns keep running while the entity has no bank.
    cooldowns.Update();
    hitsSent = 0;
    if (!bank) return;
    bool bornSound = false, deathSound = false, loopSound = false;
    CountPlayingSounds(bornSound, deathSound, loopSound);
    // The held state must be known before BuildCandidates, as it selects the detection shape and
    // excludes the hero. Ageing also comes first, so an entity whose protection ends now can be
    // struck in this frame.
    UpdateHeldParent();
    AgeInvulnerable(dt);
    BuildCandidates(worldMatrix);
    if (candidates.empty()) {
        for (uint32_t i = 0; i < sparkCount; ++i)
            sparks[i].HardReset();
        return;
    }
    if (sceneryInstance) UpdateBounds();
    for (uint32_t s = 0; s < sparkCount; ++s) {
        CElectricSpark& spark = sparks[s];
        CArcCurve& root = spark.root;
        int32_t sourceIndex = -1, destIndex = -1;
        // Fresh means that the curve has no points or no source yet; its age, point count and log
        // flag then start over.
        const bool fresh = root.pointCount == 0 || root.attachIndex < 0;
        if (fresh) {
            root.age = 0.0f;
            root.PickPointCount();
            grownLogged_[s] = 0;
        } else {
            sourceIndex = root.attachIndex;
            // With SnapBehavior 0 the spark keeps its destination index; with another value it
            // draws a destination every frame.
            destIndex = spark.SnapBehavior == 0 ? root.waypointIndex : -1;
        }
        Vec4 source, sourceDir, dest, destDir, chord;
        // The source must be picked first because PickDestination measures the chord from it. If
        // either fails, only this spark is reset and the others go on.
        if (!PickSource(s, sourceIndex, source, sourceDir) ||
            !PickDestination(destIndex, source, dest, destDir, chord)) {
            spark.Reset();
            continue;
        }
        spark.SetWaypoints(candidates.data(), uint32_t(candidates.size()));
        CArcFxSet& fx = spark.fx;
        // The axes set here remain in use when an effect is played, since PlayEffect writes only
        // the position row.
        fx.bornFrame = fx.loopFrame = FrameFrom(sourceDir, worldMatrix.r[1], source);
        root.attachIndex = sourceIndex;
        fx.destFrame = fx.deathFrame = FrameFrom(chord, destDir, dest);
        // The death effect belongs at the tip the curve has reached, which may still be short of
        // the destination.
        if (root.pointCount) fx.deathFrame.r[3] = root.strip[root.pointCount - 1].position;
        root.waypointIndex = destIndex;
        spark.UpdateSpark(source, dest, sourceDir, destDir, dt, bornSound, deathSound, loopSound);
        // One flash at the source for a new arc; a grown one asks for more at its tip further
        // down.
        if (fresh && lightPool && root.pointCount) lightPool->RequestLight(root.strip[0].position);
        // Hits, impacts and the flashes at the tip wait for full growth.
        if (root.growth != 1.0f) continue;
        if (!grownLogged_[s] && root.pointCount > 0) {
            grownLogged_[s] = 1;
            const Vec4& tip = root.strip[root.pointCount - 1].position;
            ObjectLog().Message("Arc %s: spark %u grown to (%.2f, %.2f, %.2f) over %u points\n", name, s,
                                double(tip.x), double(tip.y), double(tip.z), root.pointCount);
        }
        // The index is in range because PickDestination accepted it and the loop does not change
        // the list.
        const CArcStrikeCandidate& c = candidates[size_t(destIndex)];
        if (CEntity* struck = c.struck) {
            // The cooldowns belong to the entity, so several sparks on one target send a single
            // hit per cooldown. If Add fails, no hit is sent.
            if (spark.hit_enable && !cooldowns.Contains(HitCooldownId(struck)) &&
                cooldowns.Add(HitCooldownId(struck))) {
                spark.SendHit(parentEntity, *struck, c.bodyHash);
                spark.PlayImpact(c, bank, g_PhysicsFXManager);
                ++hitsSent;
                ObjectLog().Message("Arc %s: spark %u struck %s\n", name, s, struck->name);
            }
            // Runs for a grown spark on a struck entity even when the cooldown held the hit back.
            GrantInvulnerability(*struck);
        }
        // Every frame while grown; the pool's size limits the flashes.
        if (lightPool) lightPool->RequestLight(root.strip[root.pointCount - 1].position);
    }
}

void CElectricArcEntity::Draw() {
    curvesDrawn = 0;
    Mat44 camera;
    CGenericDisplayList* batch = ArcWorld().Batch(camera);
    if (!batch) return;
    for (uint32_t i = 0; i < sparkCount; ++i) {
        const CArcCurve& root = sparks[i].root;
        if (root.pointCount == 0 || root.attachIndex < 0 || !(root.age < sparks[i].lifeTime)) continue;
        root.Draw(*batch, camera);
        // The root counts as one: with three active branches it adds 4.
        curvesDrawn += 1 + uint32_t(root.activeBranches.size());
    }
    if (curvesDrawn && !drawnLogged_) {
        drawnLogged_ = 1;
        ObjectLog().Message("Arc %s: first drawn, %u curves\n", name, curvesDrawn);
    }
}

void CElectricArcEntity::SwitchOn(bool on) {
    ZORVA_ASSERT_MAIN_THREAD();
    // A repeated request changes nothing, so it neither resets the sparks nor logs again.
    if (switchedOn == (on ? 1 : 0)) return;
    switchedOn = on ? 1 : 0;
    if (!on) {
        for (uint32_t i = 0; i < sparkCount; ++i)
            sparks[i].HardReset();
        curvesDrawn = 0;
    }
    ObjectLog().Message("Arc %s: switched %s\n", name, on ? "on" : "off");
}

void CElectricArcEntity::PostUpdate() {
    if (!switchedOn) {
        curvesDrawn = 0;
        return;
    }
    // Runs before the visibility test, so hits, sounds and flashes go on while the entity is out
    // of sight; only the steps after the test are skipped.
    UpdateSparks(GameFrameTime());
    if (!sceneryInstance || !ArcWorld().InstanceVisible(*sceneryInstance) || !ArcWorld().RenderingEnabled()) {
        curvesDrawn = 0;
        return;
    }
    CEntity::PostUpdate();
    Draw();
}
