/*
 * Runs the lending cycle of crack pieces and the fill arithmetic that opens and closes them. A
 * pool gathers its pieces from level entities or builds its own, and both kinds end up in one list
 * of plain pointers that acquiring, counting and releasing work on. A piece's state tells whether
 * it is free: idle can be lent, and acquiring moves it to opening. Borrowers hang in an intrusive
 * list headed in the lending pool, so a release or the pool's end can null their handles.
 */
#include "game/creatures/fissure/fissure_trail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CFissureTrail::s_ClassDesc = EntityClassDescOf<CFissureTrail>(
    MakeClassCode("AFTR"), &g_ActorManager, kEntityKindActor, &CActorEntity::s_ClassDesc);
CEntityClassDesc CFissureTrailPool::s_ClassDesc =
    EntityClassDescOf<CFissureTrailPool>(MakeClassCode("AFPU"), &g_EntityManager, 0x1, &CEntity::s_ClassDesc);

// Frame, scale, shape and lender stay as they were, so a reused piece lies where it was last put
// until its frame is set again.
void CFissureTrailPiece::ResetTrail() {
    fill = 0.0f;
    state = kOpening;
    direction = 2;
    closing = 0;
    hidden = 0;
    folded = 0;
}

// Any value other than 1 counts as direction 2. A closing or closed piece keeps its state.
void CFissureTrailPiece::StartOpening(int32_t dir) {
    direction = dir == 1 ? 1 : 2;
    closing = 0;
    if (state == kFull || state == kIdle) state = kOpening;
}

float CFissureTrailPiece::Extend(float advance) {
    // Up to half fill a piece grows in length (fill 0.5 is its whole length); beyond it only opens wider.
    const float len = Length();
    if (len <= 1e-6f || advance <= 0.0f || fill >= 0.5f) return 0.0f;
    const float before = fill;
    // Half the fill range covers the whole length, hence the factor 2. With length 4 and fill
    // 0.45, an advance of 1 would give 0.575, is cut to 0.5 and returns 0.4, leaving 0.6 for the
    // caller to lay elsewhere.
    SetFill(std::min(fill + advance / (2.0f * len), 0.5f));
    return (fill - before) * 2.0f * len;
}

float CFissureTrailPiece::Retract(float df) {
    if (df <= 0.0f) return 0.0f;
    const float before = fill;
    SetFill(fill - df);
    return before - fill;
}

void CFissureTrailPiece::SetFill(float f) {
    fill = std::clamp(f, 0.0f, 1.0f);
    UpdateStateFromFill();
}

void CFissureTrailPiece::UpdateStateFromFill() {
    // Full, closed and idle pieces are left alone, so changing their fill does not reopen them.
    // Setting a freshly reset piece to fill 0 closes it at once.
    if (state != kOpening && state != kClosingState) return;
    if (fill >= 1.0f) state = kFull;
    if (fill <= 0.0f) state = kClosed;
}

Mat44 CFissureTrailPiece::GetBoneMatrix(int32_t bone) const {
    const float len = Length();
    const float open = OpenLength();
    // Direction 2 opens from the first end; direction 1 keeps the last end and the open part ends there.
    const float from = direction == 1 ? len - open : 0.0f;
    // Divides by 7, so bone 7 falls exactly on the end of the open part. With length 4 and fill
    // 0.25 the bones span 0 to 2 in direction 2, and 2 to 4 in direction 1.
    const float t = float(std::clamp(bone, 0, kBoneCount - 1)) / float(kBoneCount - 1);
    const float at = from + t * open;
    Mat44 m = frame;
    m.r[3] = {frame.r[3].x + frame.r[2].x * at, frame.r[3].y + frame.r[2].y * at,
              frame.r[3].z + frame.r[2].z * at, 1};
    return m;
}

// ---- The level's piece ------------------------------------------------------------------------------

void CFissureTrail::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    boneCount = 0;
    const oxXMBNode list = node.GetChildByName("Bones");
    const int32_t n = list.GetArraySize();
    if (n > kMaxBones)
        ObjectLog().Message("Fissure trail %s: %d bones, only the first %d are used\n", name ? name : "?",
                            int(n), int(kMaxBones));
    for (int32_t i = 0; i < n && boneCount < kMaxBones; ++i)
        bones[boneCount++] = list.GetArrayItem(i).GetUInt32();
    meshType = XmbReadInt(node, "MeshType", 0);
    meshAngle = XmbReadInt(node, "MeshAngle", 3);
    materialType = XmbReadInt(node, "MaterialType", 1);
    refModel = ReadPropertyU64(node, "RefModel");
    fireMinimalPower = XmbReadFloat(node, "FireMinimalPower", 0.0f);
    // Must follow the shape keys, which it copies into the piece.
    ResetTrail();
}

void CFissureTrail::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    ResetTrail();
}

void CFissureTrail::Reset() {
    CActorEntity::Reset();
    // A piece still lent keeps its place in its Fissure's body; an idle one starts afresh.
    if (!piece.lender) ResetTrail();
}

void CFissureTrail::ResetTrail() {
    // Overwrites the piece in place, so the address that pools keep in their lists stays valid.
    // The defaults make it idle, unlike the piece's own reset, which leaves it opening.
    piece = CFissureTrailPiece{};
    piece.meshType = meshType;
    piece.meshAngle = meshAngle;
}

void CFissureTrail::FollowPiece() {
    if (!piece.lender) return;
    SetMatrix(piece.frame, false);
}

// ---- References ------------------------------------------------------------------------------------

void CFissureTrailRef::Set(CFissureTrailPiece* to) {
    // The handle changes even when the pool does not: another piece of the same lender needs no
    // relinking.
    handle = to;
    CFissureTrailPool* owner = to ? to->lender : nullptr;
    if (owner == pool) return;
    if (pool) pool->UnlinkRef(this);
    if (owner) owner->LinkRef(this);
}

// ---- The pool ---------------------------------------------------------------------------------------

CFissureTrailPool::~CFissureTrailPool() {
    // A reference may outlive the pool, and its destructor would otherwise unlink through a
    // dangling pointer.
    ClearRefs();
}

void CFissureTrailPool::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    materialType = XmbReadInt(node, "MaterialType", 1);
    trailIds = IdArray{};
    ReadResourceIdArray(trailIds, owner, node.GetChildByName("FissureTrailArray"));
    eatMouthId = ReadPropertyU64(node, "EatMouth");
    materialFxId = ReadPropertyU64(node, "MaterialFx");
}

void CFissureTrailPool::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    ResolveLevelEntities();
}

void CFissureTrailPool::ResolveLevelEntities() {
    // Releasing looks pieces up in the old list, so it comes before the clearing. The pool's own
    // pieces are freed last, once the list no longer points at them.
    for (CFissureTrailPiece* t : trails)
        ReleaseTrail(t);
    trails.clear();
    entities_.clear();
    own_.clear();
    for (int32_t i = 0; i < trailIds.count; ++i) {
        const uint64_t id = trailIds.items[i].id;
        auto* trail = dynamic_cast<CFissureTrail*>(id ? BehaviorWorld().FindEntity(bank, id) : nullptr);
        trailIds.items[i].object = trail;
        if (!trail) {
            ObjectLog().Error("Fissure trail pool %s: %016llx is no trail piece of the level\n",
                              name ? name : "?", static_cast<unsigned long long>(id));
            continue;
        }
        // An id listed twice would enter the same piece twice and count it twice as idle.
        if (std::find(entities_.begin(), entities_.end(), trail) != entities_.end()) continue;
        trail->ResetTrail();
        entities_.push_back(trail);
        trails.push_back(&trail->piece);
    }
    eatMouth = eatMouthId ? BehaviorWorld().FindEntity(bank, eatMouthId) : nullptr;
}

void CFissureTrailPool::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CFissureTrailPiece* t : trails)
        ReleaseTrail(t);
    ClearRefs();
    for (int32_t i = 0; i < trailIds.count; ++i)
        trailIds.items[i].object = nullptr;
    trails.clear();
    entities_.clear();
    own_.clear();
    eatMouth = nullptr;
    CEntity::Term();
}

void CFissureTrailPool::ClearRefs() {
    while (refs_) {
        CFissureTrailRef* ref = refs_;
        // Unlinking the head moves refs_ to the next entry, which is what ends the loop.
        UnlinkRef(ref);
        ref->handle = nullptr;
    }
}

CFissureTrail* CFissureTrailPool::TrailOf(const CFissureTrailPiece* trail) const {
    for (CFissureTrail* e : entities_)
        if (&e->piece == trail) return e;
    return nullptr;
}

void CFissureTrailPool::LinkRef(CFissureTrailRef* ref) {
    // Linking the head a second time would make it its own successor, so a reference already in
    // this list is left alone.
    if (!ref || ref->pool == this) return;
    if (ref->pool) ref->pool->UnlinkRef(ref);
    ref->pool = this;
    ref->prev = nullptr;
    ref->next = refs_;
    if (refs_) refs_->prev = ref;
    refs_ = ref;
}

void CFissureTrailPool::UnlinkRef(CFissureTrailRef* ref) {
    if (!ref || ref->pool != this) return;
    if (ref->prev)
        ref->prev->next = ref->next;
    else
        refs_ = ref->next;
    if (ref->next) ref->next->prev = ref->prev;
    ref->prev = ref->next = nullptr;
    // With the pool null, a second unlink or the reference's own destructor does nothing.
    ref->pool = nullptr;
}

void CFissureTrailPool::Build(int32_t material, int32_t count) {
    for (CFissureTrailPiece* t : trails)
        ReleaseTrail(t);
    materialType = material;
    trails.clear();
    entities_.clear();
    own_.clear();
    for (int32_t i = 0; i < count; ++i) {
        // Separate allocations keep the addresses in trails valid while the vector grows. Index 0
        // is type 0 angle 0, index 1 type 1 angle 0, index 2 type 0 angle 1; the shapes repeat
        // after 14 pieces.
        own_.push_back(std::make_unique<CFissureTrailPiece>());
        own_.back()->meshType = i % 2;
        own_.back()->meshAngle = (i / 2) % 7;
        trails.push_back(own_.back().get());
    }
}

int32_t CFissureTrailPool::CountIdleTrails() const {
    int32_t n = 0;
    for (const CFissureTrailPiece* t : trails)
        if (t->state == CFissureTrailPiece::kIdle) ++n;
    return n;
}

CFissureTrailPiece* CFissureTrailPool::AcquireTrail(int32_t meshType, int32_t meshAngle, float scale) {
    CFissureTrailPiece* best = nullptr;
    int32_t bestScore = 0;
    for (CFissureTrailPiece* t : trails) {
        if (t->state != CFissureTrailPiece::kIdle) continue;
        // Angles 0 to 6 differ by at most 6, so within that range the right type beats the wrong
        // one. For type 0 angle 3, a type 0 piece at angle 6 scores 3 and a type 1 piece at angle
        // 3 scores 7.
        const int32_t score = std::abs(t->meshAngle - meshAngle) + 7 * std::abs(t->meshType - meshType);
        if (!best || score < bestScore) {
            best = t;
            bestScore = score;
        }
    }
    if (!best) return nullptr;
    best->ResetTrail();
    best->scale = scale;
    // References find their list through the lender, so it is set before the piece is handed out.
    best->lender = this;
    return best;
}

bool CFissureTrailPool::Owns(const CFissureTrailPiece* trail) const {
    return trail && std::find(trails.begin(), trails.end(), trail) != trails.end();
}

void CFissureTrailPool::ReleaseTrail(CFissureTrailPiece* trail) {
    // Every borrower's hold on it goes first, also where the piece is not (or no longer) this pool's.
    for (CFissureTrailRef* ref = refs_; ref;) {
        // Read first, because unlinking nulls ref->next.
        CFissureTrailRef* next = ref->next;
        if (ref->handle == trail) {
            UnlinkRef(ref);
            ref->handle = nullptr;
        }
        ref = next;
    }
    if (!Owns(trail)) return;
    // Idle offers the piece to the next acquire; hidden, direction and scale keep their old values
    // until then.
    trail->state = CFissureTrailPiece::kIdle;
    trail->fill = 0.0f;
    trail->closing = 0;
    trail->folded = 0;
    trail->lender = nullptr;
}

void RegisterFissureTrailClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CFissureTrailPool::s_ClassDesc);
    RegisterEntityClass(CFissureTrail::s_ClassDesc);
}
