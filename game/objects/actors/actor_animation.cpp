// The actor's side of animation: the animation pass, the mapping of animations to the tracks that play
// them, the substitution sets pushed on the actor, and the bone queries.
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/object_host.h"

namespace {

// A match in a substitution map: its entry, null when the map has none.
const CAnimSubstitution* FindInMap(const CAnimSubstitution* map, uint32_t count, const void* animation) {
    for (uint32_t i = 0; i < count; ++i)
        if (map[i].animation == animation) return &map[i];
    return nullptr;
}

// An actor's attachment listeners are its substitution sets, oldest first.
const CAnimSubstitutionSet* AsSet(const CAttachmentListener* listener) {
    return static_cast<const CAnimSubstitutionSet*>(listener);
}

// Axes shorter than this are taken for a collapsed bone.
constexpr float kMinAxisLengthSq = 0.000001f;

}  // namespace

// A hit may carry a null track, which is a remembered failed lookup; a null return means the cache
// holds no answer for the animation.
const CAnimSubstitution* CTrackLookupCache::Find(const void* animation) const {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].animation == animation) return &entries[i];
    return nullptr;
}

// Fills the slots in order, then wraps and overwrites the oldest entry. It does not look for an
// existing entry, so FindAnimTrack stores only after Find has missed.
void CTrackLookupCache::Store(const void* animation, const void* track) {
    entries[next] = {animation, track};
    if (next >= count) count = next + 1;
    if (++next == kCapacity) next = 0;
}

// Requests are taken up first, so the root behaviour hears of the new node or state before the
// player advances. FrameEnd closes the listener's frame for both kinds of component.
void CActorEntity::UpdateAnimation() {
    CEntity::EarlyUpdate();
    if (!animation) return;  // lost since the actor joined the animation pass
    if (animation->kind == kSkeletonPose) {
        animation->UpdatePose(GetRagdollBody());
    } else {
        if (animation->ProcessRequests(this)) {
            if (CBehavior* behavior = RootActorBehavior()) {
                if (const void* record = animation->CurrentNodeRecord())
                    ActorWorld().OnAnimNodeChanged(*behavior, record, 0);
                else
                    ActorWorld().OnAnimStateChanged(*behavior, animation->CurrentStateId());
            }
        }
        // The player gets no time during a main-view cinematic, unless it runs on real time, which
        // replaces the zero as well.
        float dt = IsMainViewCinematicActive() ? 0.0f : GameFrameTime();
        if (animation->UsesRealTime()) dt = ActorWorld().RealFrameTime();
        animation->Update(dt, animListener);
        if (IsMainViewCinematicActive()) PlayCinematicAnimation(cinViews[0]->animation, animListener);
        // The layer behaviours (the hero's hands) take up the animations requested of their layers once
        // the player has moved them on.
        ServiceLayers();
    }
    animListener.FrameEnd();
    stateFlags |= kEntityAttachmentsDue;
}

// The first non-null track wins: the sets from oldest to newest, map 0 before map 1 in each, then
// the actor's own table. An entry matched with a null track does not end the search.
const void* CActorEntity::FindAnimTrack(const void* anim) {
    if (const CAnimSubstitution* cached = trackCache.Find(anim)) return cached->track;
    const void* track = nullptr;
    for (const CAttachmentListener* l = attachmentListeners.head; l && !track; l = l->next) {
        const CAnimSubstitutionSet* set = AsSet(l);
        for (uint32_t map = 0; map < 2 && !track; ++map) {
            const CAnimSubstitution* match = FindInMap(set->maps[map], set->mapCount[map], anim);
            if (match) track = match->track;
        }
    }
    for (uint32_t i = 0; !track && i < animTrackCount; ++i)
        if (animTracks[i].animation == anim) track = animTracks[i].track;
    // A failed lookup is stored too, which spares the next search; a change to the sets must
    // therefore clear the cache, as adding and removing a listener do.
    trackCache.Store(anim, track);
    return track;
}

// Both ids must match exactly; -1 in just one of them is compared like any other value. A group
// with the key but without the pair does not stop the search, and the oldest set with a match
// wins.
const CAnimRef* CActorEntity::FindSetAnimRef(uint64_t key, int32_t a, int32_t b) const {
    if (a == -1 && b == -1) return nullptr;
    for (const CAttachmentListener* l = attachmentListeners.head; l; l = l->next) {
        const CAnimSubstitutionSet* set = AsSet(l);
        for (uint32_t g = 0; g < set->groupCount; ++g) {
            const CAnimRefGroup& group = set->groups[g];
            if (group.key != key) continue;
            for (uint32_t r = 0; r < group.count; ++r)
                if (group.refs[r].ids[0] == a && group.refs[r].ids[1] == b) return &group.refs[r];
        }
    }
    return nullptr;
}

// Climbs from the running behaviour to its topmost parent and returns null when that one is not of
// class '_ACT', so callers must test the result.
CBehavior* CActorEntity::RootActorBehavior() const {
    CBehavior* root = runningBehavior;
    while (root && root->parent)
        root = root->parent;
    return root && root->classDesc && root->classDesc->IsKindOf(MakeClassCode("_ACT")) ? root : nullptr;
}

// The new set may supply tracks for animations already cached, nulls included, hence the clear. If
// the first layer plays directly and the set brings reference groups, the root behaviour is told
// of the current node again, with -1 where the animation pass sends 0.
void CActorEntity::AddAttachmentListener(CAttachmentListener& listener) {
    trackCache.Clear();
    CEntity::AddAttachmentListener(listener);
    const CAnimSubstitutionSet& set = *AsSet(&listener);
    oxAnimComponent* player = GetSkeletonIfAnimated();
    if (player && player->FirstLayerPlaysDirectly() && set.groupCount)
        if (CBehavior* behavior = RootActorBehavior())
            ActorWorld().OnAnimNodeChanged(*behavior, player->CurrentNodeRecord(), -1);
}

bool CAnimSubstitutionSet::Holds(const void* animation) const {
    // Null counts as not held, so RemoveAttachmentListener passes over a layer that reports no
    // animation.
    if (!animation) return false;
    for (uint32_t map = 0; map < 2; ++map)
        for (uint32_t i = 0; i < mapCount[map]; ++i)
            if (maps[map][i].animation == animation) return true;
    for (uint32_t g = 0; g < groupCount; ++g)
        for (uint32_t r = 0; r < groups[g].count; ++r)
            if (groups[g].refs[r].animation == animation) return true;
    return false;
}

// Layers that play one of the set's animations, or have one next, are dropped while the set is
// still attached. A listener that is not attached changes nothing.
void CActorEntity::RemoveAttachmentListener(CAttachmentListener& listener) {
    if (!attachmentListeners.Contains(&listener)) return;
    const CAnimSubstitutionSet& set = *AsSet(&listener);
    if (oxAnimComponent* player = GetSkeletonIfAnimated()) {
        for (uint32_t layer = 0; layer < player->LayerCount(); ++layer) {
            const void* playing = player->LayerAnimation(layer);
            if (!set.Holds(playing)) playing = player->LayerNextAnimation(layer);
            if (!set.Holds(playing)) continue;
            animListener.Reset();
            player->DropLayerCommand(layer);
        }
    }
    animListener.RemoveSet(set.setId);
    trackCache.Clear();
    CEntity::RemoveAttachmentListener(listener);
}

void PlayCinematicAnimation(const CCinAnimation& cinematic, oxAnimListener& listener) {
    if (!cinematic.animation) return;
    // A current time of -1 marks a start: -1 with end time 0.5 sends the span 0 to 0.5 with
    // restart set. An empty span, such as 0.5 to 0.5, sends nothing.
    const bool restart = cinematic.currentTime == -1.0f;
    const float t = restart ? 0.0f : cinematic.currentTime;
    if (t != cinematic.endTime)
        listener.CinematicAnimation(cinematic.animation, t, cinematic.endTime, cinematic.speed, restart);
}

oxAnimComponent* CActorEntity::GetSkeletonIfAnimated() const {
    return animation && animation->kind == kAnimPlayer ? animation : nullptr;
}

CActorAnimDriver* CActorEntity::AnimDriver() const {
    return dynamic_cast<CActorAnimDriver*>(GetSkeletonIfAnimated());
}

// Without a pose, or with a bone index past the end, the result is identity, which places the bone
// at the actor's own origin.
Mat44 CActorEntity::GetBoneMatrix(uint32_t bone) const {
    if (!animation || !animation->pose || bone >= animation->boneCount) return Mat44SetIdentity();
    Mat44 m = animation->pose[bone];
    for (int row = 0; row < 3; ++row) {
        // One collapsed axis resets all three but keeps the position: an axis of length 0.0005 has
        // the square 0.00000025, below the limit.
        if (Vec4Dot(m.r[row], m.r[row]) < kMinAxisLengthSq) {
            const Mat44 identity = Mat44SetIdentity();
            for (int axis = 0; axis < 3; ++axis)
                m.r[axis] = identity.r[axis];
            break;
        }
    }
    return m;
}

Mat44 CActorEntity::GetBoneWorldMatrix(uint32_t bone, bool withScale) const {
    Mat44 m = GetBoneMatrix(bone);
    if (withScale) Mat44PostScale(m, currentScale);
    m = Mat44Mul(m, WorldMatrix());
    if (withScale)
        for (int axis = 0; axis < 3; ++axis) {
            // Normalising takes the scale off the axes again; the position row is left alone.
            const Vec4 unit = Vec4NormalizedCopy(m.r[axis]);
            m.r[axis] = unit;
        }
    return m;
}

Vec4 CActorEntity::GetTrackBoneWorldPosition(const void* track, uint32_t bone) const {
    const Vec4 p = ActorWorld().TrackBoneMatrix(track, bone).r[3];
    Vec4 world = MatrixTransformPoint(
        {p.x * currentScale.x, p.y * currentScale.y, p.z * currentScale.z, 1.0f}, WorldMatrix());
    world.w = 1.0f;
    return world;
}

Mat44 CActorEntity::GetTrackBoneWorldMatrix(const void* track, uint32_t bone) const {
    const Mat44 m = ActorWorld().TrackBoneMatrix(track, bone);
    const Mat44 world = WorldMatrix();
    Mat44 result = Mat44Mul(m, world);
    const Vec4 unit = {1, 1, 1, 0};
    const Vec4 d = Vec4SubXYZ(currentScale, unit);
    // Only the position is scaled; the axes stay those of the plain product. With a scale of 2, a
    // bone at x = 1 is transformed from x = 2.
    if (FabsF(d.x) >= 0.00001f || FabsF(d.y) >= 0.00001f || FabsF(d.z) >= 0.00001f) {
        const Vec4& t = m.r[3];
        result.r[3] = MatrixTransformPoint(
            {t.x * currentScale.x, t.y * currentScale.y, t.z * currentScale.z, 1.0f}, world);
        result.r[3].w = 1.0f;
    }
    return result;
}

Vec4 CActorEntity::GetBoneVector(uint32_t bone, bool withScale) const {
    Vec4 p = GetBoneMatrix(bone).r[3];
    if (withScale) p = {p.x * currentScale.x, p.y * currentScale.y, p.z * currentScale.z, 1.0f};
    // With w at 1 the world matrix's translation counts in the transform.
    p.w = 1.0f;
    p = MatrixTransformPoint(p, WorldMatrix());
    p.w = 1.0f;
    return p;
}
