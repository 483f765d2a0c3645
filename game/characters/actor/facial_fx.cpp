/*
 * Animates an actor's face on top of its body pose and drives the weights of the face's normal
 * maps. Load reads ids and settings, Init resolves them and builds the bone maps, and each Update
 * picks a level of detail, advances the facial track, then evaluates the running animation into
 * the pose. When no other animation runs, the current mood's animation is started instead. The
 * facial library has to be started before Init, because the bone maps take their cut lists from
 * it. The facial time, the mood flag and the blend-out timer are shared by the track, the direct
 * play calls and the evaluation, so changing one affects the others.
 */
#include "game/characters/actor/facial_fx.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/scene/display/display.h"
#include "game/camera/camera_manager.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/characters/animation/tracks/anim_track.h"
#include "game/characters/body/maths/body_maths.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

const char* const kFaceMoodNames[kFaceMoodCount] = {"Anger", "Disgust", "Fear",    "Indifference",
                                                    "Joy",   "Neutral", "Sadness", "Surprise"};
const char* const kFaceNormalMapNodes[kFaceNormalMapCount] = {"Anim_Nmap_Nose",    "Anim_Nmap_Mouth_R",
                                                              "Anim_Nmap_Mouth_L", "Anim_Nmap_Brow",
                                                              "Anim_Nmap_Eye_R",   "Anim_Nmap_Eye_L"};

namespace {

constexpr uint32_t kKindFaceActor = 1686;
// Serves two tests: a node weight smaller than this is skipped, and a squared quaternion length
// this close to 1 counts as normalised.
constexpr float kNodeEpsilon = 1.19e-7f;
// Compared with the w of a unit quaternion, which is the cosine of half its angle. 0.55 is a half
// angle of about 56.6 degrees, so rotations beyond roughly 113 degrees take the spherical path.
constexpr float kSlerpCosine = 0.55f;

// The face bones each level cuts (level 1 to 4; a bone cut at level n stays cut at every coarser one).
const char* const kCutLevel1[] = {"MarkerJoint_LUFH",
                                  "MarkerJoint_LUFH1",
                                  "MarkerJoint_RUFH",
                                  "MarkerJoint_RUFH1",
                                  "MarkerJoint_LICH",
                                  "MarkerJoint_LOCH",
                                  "MarkerJoint_LTEMP",
                                  "MarkerJoint_LTJA",
                                  "MarkerJoint_RICH",
                                  "MarkerJoint_ROCH",
                                  "MarkerJoint_RTEMP",
                                  "MarkerJoint_RTJA",
                                  "MarkerJoint_MNOS",
                                  "MarkerJoint_ULLIP",
                                  "MarkerJoint_ULLIP1",
                                  "MarkerJoint_URLIP",
                                  "MarkerJoint_URLIP1",
                                  "MarkerJoint_LBCH",
                                  "MarkerJoint_RBCH",
                                  "Tongue",
                                  "Tongue1",
                                  "Tongue2",
                                  "MarkerJoint_CHIN",
                                  "MarkerJoint_LCHIN",
                                  "MarkerJoint_RCHIN",
                                  "MarkerJoint_LMCH",
                                  "MarkerJoint_RMCH"};
// The eyes are cut here, so from level 2 on the map with eyes and the map without them hold the
// same bones.
const char* const kCutLevel2[] = {"Eye_L",
                                  "Eye_R",
                                  "MarkerJoint_LTFH",
                                  "MarkerJoint_LTFH1",
                                  "MarkerJoint_RTFH",
                                  "MarkerJoint_RTFH1",
                                  "MarkerJoint_TNOS",
                                  "MarkerJoint_LOBR",
                                  "MarkerJoint_ROBR",
                                  "MarkerJoint_LOEY",
                                  "MarkerJoint_ROEY",
                                  "MarkerJoint_LNOSE",
                                  "MarkerJoint_LTCH",
                                  "MarkerJoint_RNOSE",
                                  "MarkerJoint_RTCH",
                                  "MarkerJoint_LBLP",
                                  "MarkerJoint_LTLP",
                                  "MarkerJoint_RBLP",
                                  "MarkerJoint_RTLP"};
const char* const kCutLevel3[] = {
    "MarkerJoint_LIEY", "MarkerJoint_LMEY", "MarkerJoint_RIEY", "MarkerJoint_RMEY", "MarkerJoint_LMBR",
    "MarkerJoint_RMBR", "MarkerJoint_LIBR", "MarkerJoint_LUBR", "MarkerJoint_RIBR", "MarkerJoint_RUBR",
    "MarkerJoint_LMOU", "MarkerJoint_RMOU", "MarkerJoint_LOLP", "MarkerJoint_ROLP"};
const char* const kCutLevel4[] = {"MarkerJoint_LLACH", "MarkerJoint_RLACH", "MarkerJoint_LMLP",
                                  "MarkerJoint_RMLP",  "MarkerJoint_LLID",  "MarkerJoint_RLID"};

struct CutList {
    const char* const* names;
    uint32_t count;
};
// Indexed by level. Level 0 has no names and a count of 0, so it keeps every face bone.
const CutList kCutLists[kFaceLevels] = {{nullptr, 0},
                                        {kCutLevel1, std::size(kCutLevel1)},
                                        {kCutLevel2, std::size(kCutLevel2)},
                                        {kCutLevel3, std::size(kCutLevel3)},
                                        {kCutLevel4, std::size(kCutLevel4)}};

// The cut lists as name ids, shared by every face. Each array is owned by the library, and a count
// stays 0 until its array is filled, so readers going by the count do not touch a null array.
struct FacialLibrary {
    bool started = false;
    uint32_t* ids[kFaceLevels] = {};
    uint32_t counts[kFaceLevels] = {};
};
FacialLibrary g_Library;

// Keeps the low 32 bits of the hash. Face bones and cut bones go through this same function, which
// is what makes their ids comparable with each other and usable for the skeleton lookup.
uint32_t BoneNameId(const char* name) {
    return static_cast<uint32_t>(HashName64(name));
}

Vec4 V(const facekit::FxVec3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Quat Q(const facekit::FxQuat& q) {
    return {q.x, q.y, q.z, q.w};
}

// The identity blended towards q by w along the shorter arc: spherical for rotations far apart, linear
// (then normalised) for close ones.
Quat BlendFromIdentity(Quat q, float w) {
    // q and its negation are the same rotation. Taking the one with a positive w keeps the blend
    // on the shorter arc.
    if (q.w < 0.0f) q = QuatNegate(q);
    if (q.w <= kSlerpCosine) return QuatSlerp(kQuatIdentity, q, w);
    // Linear path, with the identity's w of 1 as the start. For q = (0, 0, 0.6, 0.8) and w = 0.5
    // this gives (0, 0, 0.3, 0.9), whose length is about 0.949, hence the normalising that
    // follows.
    const Quat mixed = {q.x * w, q.y * w, q.z * w, 1.0f + (q.w - 1.0f) * w};
    return QuatNormalizedCopy(mixed);
}

Quat NormalizedOrIdentity(const Quat& q) {
    const float lengthSq = QuatDot(q, q);
    if (std::fabs(lengthSq - 1.0f) < kNodeEpsilon) return q;
    // A zero quaternion has no direction to normalise, and dividing by its length would produce
    // invalid numbers.
    if (lengthSq == 0.0f) return kQuatIdentity;
    return QuatNormalizedCopy(q);
}

Vec4 Axis(const Vec4& row) {
    return Vec4NormalizedCopy({row.x, row.y, row.z, 0.0f});
}

}  // namespace

// ---- Library ------------------------------------------------------------------------------------------

void StartFacialLibrary() {
    if (g_Library.started) return;
    for (int32_t level = 0; level < kFaceLevels; ++level) {
        const CutList& list = kCutLists[level];
        g_Library.counts[level] = 0;
        g_Library.ids[level] = nullptr;
        if (!list.count) continue;
        g_Library.ids[level] = static_cast<uint32_t*>(facekit::Allocate(list.count * sizeof(uint32_t)));
        // A failed allocation leaves this level with a count of 0, so it adds no cuts of its own.
        // The other levels are still filled and the library still counts as started.
        if (!g_Library.ids[level]) {
            ObjectLog().Error("Facial animation: no memory for the cut bones of level %d\n", level);
            continue;
        }
        for (uint32_t i = 0; i < list.count; ++i)
            g_Library.ids[level][i] = BoneNameId(list.names[i]);
        g_Library.counts[level] = list.count;
    }
    g_Library.started = true;
}

void StopFacialLibrary() {
    if (!g_Library.started) return;
    for (int32_t level = 0; level < kFaceLevels; ++level) {
        facekit::Free(g_Library.ids[level]);
        g_Library.ids[level] = nullptr;
        g_Library.counts[level] = 0;
    }
    g_Library.started = false;
}

bool FacialLibraryStarted() {
    return g_Library.started;
}

// Reads the static name lists, so it works whether or not the library is started, unlike
// FaceCutBoneIds, which has ids only between start and stop. A level out of range gives null and a
// count of 0.
const char* const* FaceCutBoneNames(int32_t level, uint32_t* count) {
    const bool valid = level >= 0 && level < kFaceLevels;
    *count = valid ? kCutLists[level].count : 0;
    return valid ? kCutLists[level].names : nullptr;
}

const uint32_t* FaceCutBoneIds(int32_t level, uint32_t* count) {
    const bool valid = level >= 0 && level < kFaceLevels;
    *count = valid ? g_Library.counts[level] : 0;
    return valid ? g_Library.ids[level] : nullptr;
}

// ---- Attachment ---------------------------------------------------------------------------------------

CFaceNormalMapAttachment::CFaceNormalMapAttachment() : oxGfxValueBlock(kTag, 16) {}

void CFaceNormalMapAttachment::SetCurrent(int32_t i, float value) {
    current_[i] = value;
    // Current and previous weights alternate from slot 4: weight 0 uses slots 4 and 5, weight 5
    // uses slots 14 and 15. The member array mirrors the slots so that the values can be read
    // back.
    SetFloat(4 + 2 * static_cast<uint32_t>(i), value);
}

// Has to run before the frame's new weights are set, since EvaluateFace blends from the previous
// value toward the new one.
void CFaceNormalMapAttachment::CopyToPrevious() {
    for (int32_t i = 0; i < kFaceNormalMapCount; ++i) {
        previous_[i] = current_[i];
        SetFloat(5 + 2 * static_cast<uint32_t>(i), current_[i]);
    }
}

void CFaceNormalMapAttachment::Zero() {
    for (int32_t i = 0; i < kFaceNormalMapCount; ++i) {
        SetCurrent(i, 0.0f);
        previous_[i] = 0.0f;
        SetFloat(5 + 2 * static_cast<uint32_t>(i), 0.0f);
    }
}

// ---- Level of detail and bone poses -------------------------------------------------------------------

int32_t ComputeFaceLevel(const CFaceLodInput& in) {
    // A forced level wins over visibility and distance and is returned without clamping, so
    // callers must still check its range.
    if (in.forced != -1) return in.forced;
    if (!in.visible || !in.inView) return kFaceNotEvaluated;
    int32_t level = 0;
    if (!in.fullDetail) {
        const uint32_t count = std::min<uint32_t>(in.lodCount, kFaceLevels);
        // Counts the distances already reached and stops at the first one beyond, so the list has
        // to ascend. With distances 2, 5 and 10, a face at 6 gets level 2; one at exactly 5 also
        // gets level 2, because equality counts as reached.
        for (uint32_t i = 0; i < count && in.distance >= in.lodDistances[i]; ++i)
            ++level;
    }
    // Seen from behind: two levels coarser, whatever the distance (it may pass 5).
    if (in.behindDot > in.behindCosine) level += 2;
    return level;
}

// Fills the distance and the facing value that ComputeFaceLevel reads, and returns the sphere's
// centre for the view test. The neck matrix is taken by value because its axes are normalised in
// place, which keeps bone scale out of the offset and the dot product.
Vec4 FaceLodGeometry(CFaceLodInput& in, Mat44 neck, const Vec4& camera, float offset, float radius) {
    for (int32_t i = 0; i < 3; ++i)
        neck.r[i] = Axis(neck.r[i]);
    const Vec4 centre = {neck.r[3].x + offset * neck.r[1].x, neck.r[3].y + offset * neck.r[1].y,
                         neck.r[3].z + offset * neck.r[1].z, 1.0f};
    const Vec4 toCentre = {centre.x - camera.x, centre.y - camera.y, centre.z - camera.z, 0.0f};
    // Measured to the sphere's surface: a centre 5 units away with a radius of 0.2 gives 4.8. With
    // the camera inside the sphere the result is negative, which stays below any positive distance
    // limit.
    in.distance = std::sqrt(Vec4Dot(toCentre, toCentre)) - radius;
    const Vec4 toNeck = Vec4NormalizedCopy(
        {neck.r[3].x - camera.x, neck.r[3].y - camera.y, neck.r[3].z - camera.z, neck.r[3].w - camera.w});
    // Close to 1 when the neck's third axis points the same way as the camera looks at it, and
    // close to -1 when that axis points back at the camera.
    in.behindDot = Vec4Dot(toNeck, neck.r[2]);
    return centre;
}

// Starts from the bone's own transform and adds what each linked node contributes, scaled by that
// node's value. Translation and scale offsets simply add up, while rotations are multiplied on in
// link order, so the order of the links matters.
oxAnmTransform EvaluateFaceBone(const facekit::FxBone& bone, const facekit::FxActorInstance& instance) {
    Vec4 t = V(bone.translation);
    Vec4 s = V(bone.scale);
    Quat r = Q(bone.rotation);
    for (const facekit::FxBoneLink& link : bone.links) {
        const float w = instance.NodeValue(link.nodeIndex);
        if (std::fabs(w) < kNodeEpsilon) continue;
        t = {t.x + w * link.translation.x, t.y + w * link.translation.y, t.z + w * link.translation.z, 0.0f};
        s = {s.x + w * link.scale.x, s.y + w * link.scale.y, s.z + w * link.scale.z, 0.0f};
        r = QuatMul(r, BlendFromIdentity(Q(link.rotation), w));
    }
    r = NormalizedOrIdentity(r);
    oxAnmTransform out;
    // Converts to the skeleton's convention: x changes sign in both rotation and translation, and
    // lengths shrink by 100. A base x of 100 with a link offset of 10 at weight 0.5 sums to 105
    // and comes out as -1.05. Scale is a ratio and passes unchanged.
    out.rotation = {-r.x, r.y, r.z, r.w};
    out.translation = {-t.x * 0.01f, t.y * 0.01f, t.z * 0.01f, 0.0f};
    out.scale = s;
    return out;
}

// ---- Component ----------------------------------------------------------------------------------------

void CFaceEventHandler::PlayFacialAnim(const char* path, float offset) {
    face_.PlayFacialAnimByPath(path, offset, 1.0f);
}

CFacialFx::CFacialFx(CActorEntity* owner) : owner_(owner), events_(owner, *this) {}

CFacialFx::~CFacialFx() {
    Term();
}

// Stores ids and numbers only; Init looks the objects up later. Absent keys take the defaults
// given here. Of the face actors just the first entry is used, and at most one LOD distance per
// level is kept.
void CFacialFx::Load(const oxXMBNode& item) {
    const oxXMBNode actors = item.GetChildByName("FaceFxActors");
    if (actors.GetArraySize() >= 1) {
        const oxXMBNode first = actors.GetArrayItem(0);
        if (first.GetChildCount() >= 1) actorId = FirstReferenceOfKind(first.GetChild(0), kKindFaceActor);
    }
    ReadFacialTracks(item.GetChildByName("FaceFxTrks"), tracks);
    boneNeck = XmbReadInt(item, "BoneNeck", -1);
    sphereOffset = XmbReadFloat(item, "FaceEnglobingSphereOffset", 0.15f);
    sphereRadius = XmbReadFloat(item, "FaceEnglobingSphereRadius", 0.2f);
    const oxXMBNode distances = item.GetChildByName("LODDistances");
    for (int32_t i = 0; distances.IsArray() && i < distances.GetArraySize() && i < kFaceLevels; ++i)
        lodDistances.push_back(distances.GetArrayItem(i).GetFloat());
    behindAngle = XmbReadFloat(item, "BehindAngleLimit", 55.0f);
}

void CFacialFx::Init(CActorEntity& owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBanks& banks = ObjectBanks();
    for (CFacialTrackRef& track : tracks)
        track.track =
            track.trackId ? banks.FindKindObject(owner.bank, kKindAnimTrack, track.trackId) : nullptr;
    // An id of 0 means no face was configured and passes without an error. A nonzero id that
    // cannot be found is logged, and in both cases InitWith goes on with a null actor.
    const auto* actor =
        actorId
            ? static_cast<const facekit::FxActor*>(banks.FindKindObject(owner.bank, kKindFaceActor, actorId))
            : nullptr;
    if (actorId && !actor)
        ObjectLog().Error("Facial %s: face actor %016llX not found: the face is not animated\n",
                          owner.name ? owner.name : "?", static_cast<unsigned long long>(actorId));
    InitWith(owner, actor);
}

void CFacialFx::InitWith(CActorEntity& owner, const facekit::FxActor* actor) {
    // The angle is turned into a cosine once, so the facing test is a plain comparison. The
    // default of 55 degrees gives about 0.574, and a larger cosine means a smaller angle.
    behindCosine_ = std::cos(behindAngle * 3.14159265f / 180.0f);
    owner_ = &owner;
    actor_ = actor;
    // Without a face actor nothing is bound or attached. Step then skips the evaluation, and
    // PlayFacialAnim returns false.
    if (!actor) return;
    instance_.Bind(actor);
    bool anyNode = false;
    for (int32_t i = 0; i < kFaceNormalMapCount; ++i) {
        normalMapNodes_[i] = actor->FindNode(kFaceNormalMapNodes[i]);
        anyNode = anyNode || normalMapNodes_[i] >= 0;
    }
    // The attachment is made only when the face has at least one of the normal-map nodes. One
    // object is shared by every sub-instance, and the list of those holding it is kept so that
    // Term can detach it from each.
    if (owner.display && anyNode) {
        attachment_ = new CFaceNormalMapAttachment();
        for (uint32_t i = 0; i < owner.display->subInstanceCount; ++i)
            if (oxGfxInstance* sub = owner.display->subInstances[i]) {
                sub->AddAttachment(attachment_);
                attachedTo_.push_back(sub);
            }
    }
    if (owner.animation && owner.skeletonBlock) BuildBoneMaps(owner.skeletonBlock);
}

// Builds two maps per level from face bone index to skeleton bone index, the first with the eyes
// and the second without. An entry of -1 means the bone is absent from the skeleton or cut at that
// level.
void CFacialFx::BuildBoneMaps(const uint8_t* skeleton) {
    const oxAnmSkeleton s{skeleton};
    const size_t bones = actor_->bones.size();
    std::vector<uint32_t> ids(bones);
    for (size_t b = 0; b < bones; ++b)
        ids[b] = BoneNameId(actor_->bones[b].name.c_str());
    for (int32_t level = 0; level < kFaceLevels; ++level)
        for (auto& map : maps_[level]) {
            map.assign(bones, -1);
            for (size_t b = 0; b < bones; ++b)
                map[b] = s.FindBoneIndex(ids[b]);
        }
    // A cut at level n is carried to each coarser level. "Tongue" is listed at level 1, so it
    // stays mapped at level 0 and becomes -1 at levels 1 to 4.
    for (int32_t n = 1; n < kFaceLevels; ++n) {
        uint32_t count = 0;
        const uint32_t* cut = FaceCutBoneIds(n, &count);
        for (uint32_t c = 0; c < count; ++c)
            for (size_t b = 0; b < bones; ++b)
                if (ids[b] == cut[c])
                    for (int32_t level = n; level < kFaceLevels; ++level)
                        maps_[level][0][b] = maps_[level][1][b] = -1;
    }
    const uint32_t eyes[2] = {BoneNameId("Eye_L"), BoneNameId("Eye_R")};
    for (size_t b = 0; b < bones; ++b)
        if (ids[b] == eyes[0] || ids[b] == eyes[1])
            for (int32_t level = 0; level < kFaceLevels; ++level)
                maps_[level][1][b] = -1;
    // One transform per face bone, not per skeleton bone. EvaluateFace also takes an empty list as
    // the sign that no maps were built.
    lastPose_.assign(bones, oxAnmTransform{});
    // How many of the face's bones each level evaluates on this skeleton (with the eye bones).
    int32_t mapped[kFaceLevels] = {};
    for (int32_t level = 0; level < kFaceLevels; ++level)
        for (int32_t bone : maps_[level][0])
            mapped[level] += bone >= 0 ? 1 : 0;
    static_assert(kFaceLevels == 5, "one count per level");
    ObjectLog().Message("Facial %s: %zu face bones, on its skeleton by level %d %d %d %d %d\n",
                        owner_ && owner_->name ? owner_->name : "?", bones, mapped[0], mapped[1], mapped[2],
                        mapped[3], mapped[4]);
}

int32_t CFacialFx::MappedBone(int32_t level, bool withEyes, size_t bone) const {
    if (level < 0 || level >= kFaceLevels) return -1;
    const std::vector<int32_t>& map = maps_[level][withEyes ? 0 : 1];
    return bone < map.size() ? map[bone] : -1;
}

float CFacialFx::NodeValue(const char* node) const {
    return actor_ ? instance_.NodeValue(actor_->FindNode(node)) : 0.0f;
}

// Also run by the destructor, so it must tolerate a second call: the lists are then empty and
// deleting a null attachment does nothing.
void CFacialFx::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t level = 0; level < kFaceLevels; ++level)
        for (auto& map : maps_[level])
            map.clear();
    // The sub-instances hold a pointer to the attachment, so it is removed from each of them
    // before it is deleted.
    for (oxGfxInstance* sub : attachedTo_)
        sub->RemoveAttachment(attachment_);
    attachedTo_.clear();
    delete attachment_;
    attachment_ = nullptr;
    events_.ClearAll();
    instance_.Bind(nullptr);
    actor_ = nullptr;
    for (CFacialTrackRef& track : tracks)
        track.track = nullptr;
    currentTrack_ = nullptr;
    facialTime_ = trackTime_ = kFaceNoTime;
    lastPose_.clear();
}

void CFacialFx::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (attachment_) attachment_->Zero();
    // Index 5 in kFaceMoodNames is "Neutral". The mood flag is cleared with it, so the next Step
    // starts that mood anew.
    mood_ = 5;
    moodStarted_ = false;
    withEyes_ = true;
    std::fill(lastPose_.begin(), lastPose_.end(), oxAnmTransform{});
    blendOut_ = 0.0f;
    events_.ClearAll();
    StopTrack();
}

// The component's own tracks win over those of the cinematic actor when both have the name.
// PlayTrack casts the result to CFacialTrackRef, so both sources must return that type.
const void* CFacialFx::FindTrack(const char* name) const {
    if (const CFacialTrackRef* own = FindFacialTrack(tracks, name)) return own;
    // Then the tracks the owner's cinematic actor gives it with its per-behaviour animations.
    return owner_ && owner_->cinematicActor ? owner_->cinematicActor->FindFacialTrack(name) : nullptr;
}

bool CFacialFx::PlayTrack(const char* name) {
    const auto* found = static_cast<const CFacialTrackRef*>(FindTrack(name));
    if (!found) return false;
    // Asking for the track already playing lets it run on instead of restarting it. The comparison
    // and the stored pointer refer to the entry itself, so the track list must not be resized
    // while a track plays.
    if (found != currentTrack_) {
        // Stopping comes first because it clears the current track, its time and the started flag,
        // which are then set for the new one.
        StopTrack();
        currentTrack_ = found;
        trackTime_ = 0.0f;
        events_.started = true;
        ObjectLog().Message("Facial %s: track %s started\n", owner_ && owner_->name ? owner_->name : "?",
                            found->morph.c_str());
    }
    return true;
}

// Ends the facial animation too, whether or not the track started it. Resetting the facial time is
// what lets the next Step fall back to the mood.
void CFacialFx::StopTrack() {
    events_.ClearAll();
    instance_.StopAnimation();
    facialTime_ = kFaceNoTime;
    currentTrack_ = nullptr;
    trackTime_ = kFaceNoTime;
    events_.started = false;
    blendOut_ = kFaceBlendOut;
}

void CFacialFx::StopTrackIfCurrent(const char* name) {
    if (currentTrack_ && name && strcasecmp(currentTrack_->morph.c_str(), name) == 0) StopTrack();
}

const char* CFacialFx::CurrentTrackName() const {
    return currentTrack_ ? currentTrack_->morph.c_str() : nullptr;
}

// The last two colons delimit the group and the name, and anything before them is ignored:
// "x:MOODS:Joy" and "MOODS:Joy" both give group MOODS and name Joy. ":Joy" leaves the group empty,
// which selects the face actor's first group.
bool CFacialFx::PlayFacialAnimByPath(const char* path, float startTime, float fade) {
    const std::string text = path ? path : "";
    const size_t last = text.rfind(':');
    if (last == std::string::npos) {
        PlayFacialAnim("", "", startTime, fade);  // names no animation: stops the running one
        return false;
    }
    // With the colon at position 0, last - 1 would wrap to the largest size and search the whole
    // text again, finding the same colon.
    const size_t before = last == 0 ? std::string::npos : text.rfind(':', last - 1);
    const std::string group = text.substr(before == std::string::npos ? 0 : before + 1,
                                          last - (before == std::string::npos ? 0 : before + 1));
    return PlayFacialAnim(group, text.substr(last + 1), startTime, fade);
}

bool CFacialFx::PlayFacialAnim(const std::string& group, const std::string& name, float startTime,
                               float fade) {
    if (!actor_) return false;
    const facekit::FxAnimGroup* found = group.empty()
                                            ? (actor_->groups.empty() ? nullptr : &actor_->groups.front())
                                            : actor_->FindGroup(group);
    const facekit::FxAnim* animation = found && !name.empty() ? found->Find(name) : nullptr;
    if (animation) {
        // A request for the animation already running only moves its time. It does not fade in
        // again, and a mood stays marked as a mood.
        if (instance_.CurrentAnimation() == animation && !instance_.IsFinished() &&
            facialTime_ != kFaceNoTime) {
            facialTime_ = startTime;
        } else {
            instance_.StartAnimation(found->name, name);
            facialTime_ = startTime;
            // Every new animation starts as an ordinary one. Callers that play a mood set the flag
            // again after this call returns.
            moodStarted_ = false;
            // The fade works as a switch, not a duration: any nonzero value gives the full
            // kFaceBlendOut, and zero shows the animation at once.
            blendOut_ = fade != 0.0f ? kFaceBlendOut : 0.0f;
        }
        return true;
    }
    // Only a running animation is stopped: with none, the blend-out already under way is not started over
    // (a face without its mood would otherwise hold its last pose for ever).
    if (!moodStarted_ && facialTime_ != kFaceNoTime) {
        instance_.StopAnimation();
        facialTime_ = kFaceNoTime;
        blendOut_ = fade != 0.0f ? kFaceBlendOut : 0.0f;
    }
    return false;
}

// An index out of range or equal to the current mood changes nothing. While another animation runs
// only the index is stored, and Step picks it up when that animation is over.
void CFacialFx::SetMood(int32_t index) {
    if (index < 0 || index >= kFaceMoodCount || index == mood_) return;
    mood_ = index;
    if (moodStarted_) {
        PlayFacialAnim("MOODS", kFaceMoodNames[index], 0.0f, 1.0f);
        moodStarted_ = true;
    }
}

bool CFacialFx::SetMoodByName(const char* name) {
    for (int32_t i = 0; name && i < kFaceMoodCount; ++i)
        if (std::strcmp(name, kFaceMoodNames[i]) == 0) {
            SetMood(i);
            return true;
        }
    return false;
}

// A mood does not count as playing. A track does, even during stretches where it has no facial
// animation running.
bool CFacialFx::IsPlaying() const {
    return currentTrack_ || (facialTime_ != kFaceNoTime && !moodStarted_);
}

int32_t CFacialFx::ComputeLevel(CActorEntity& owner, bool visible, bool fullDetail) const {
    CFaceLodInput in;
    in.forced = g_GameConfig.Debug.ForcedFacialFXLOD;
    in.visible = visible;
    in.fullDetail = fullDetail;
    in.lodDistances = lodDistances.data();
    in.lodCount = static_cast<uint32_t>(lodDistances.size());
    in.behindCosine = behindCosine_;
    // The neck matrix and the view test are needed only when the level really depends on them, so
    // a forced level or a hidden actor skips the work. FaceLodGeometry must fill the input before
    // ComputeFaceLevel reads it.
    if (in.forced == -1 && visible) {
        const Mat44 neck =
            owner.GetBoneWorldMatrix(owner.BoneIndexOfId(static_cast<uint32_t>(boneNeck)), true);
        const Vec4 centre = FaceLodGeometry(in, neck, g_CameraManager.view.r[3], sphereOffset, sphereRadius);
        in.inView = g_CameraManager.IsSphereInCameraView(centre, sphereRadius, nullptr, g_CameraManager.fov);
    }
    return ComputeFaceLevel(in);
}

void CFacialFx::Update(CActorEntity& owner, bool visible, bool fullDetail) {
    ZORVA_ASSERT_MAIN_THREAD();
    const int32_t level = ComputeLevel(owner, visible, fullDetail);
    // A pause gives a step of 0, which holds the track and the facial time, yet the face is still
    // evaluated so that its bones are written into the pose.
    const float dt = IsGamePaused() ? 0.0f : GameFrameTime();
    Step(owner, level, dt, GameAbsoluteTime());
}

void CFacialFx::Step(CActorEntity& owner, int32_t level, float dt, double programTime) {
    level_ = level;
    // The track goes first, so an animation started by one of its events is already evaluated in
    // this same step.
    if (dt != 0.0f) AdvanceTrack(dt);
    auto* pose = dynamic_cast<CAnimPose*>(owner.animation);
    if (actor_ && pose) {
        // Nothing is running, so the debug animation or the mood is started. If the face lacks
        // that animation the facial time stays at kFaceNoTime, the attempt is repeated at the next
        // step, and EvaluateFace fades the last pose out.
        if (facialTime_ == kFaceNoTime) {
            const char* forced = g_GameConfig.Debug.ForcedFacialFXAnim;
            if (forced && *forced) {
                PlayFacialAnimByPath(forced, 0.0f, 1.0f);
            } else {
                PlayFacialAnim("MOODS", kFaceMoodNames[mood_], 0.0f, 1.0f);
                moodStarted_ = true;
            }
        }
        EvaluateFace(pose, level, dt, programTime);
    }
    // Counted down after the evaluation, so the first step of a blend sees the full time.
    blendOut_ = std::max(0.0f, blendOut_ - dt);
    LogState(owner);
}

void CFacialFx::AdvanceTrack(float dt) {
    if (currentTrack_) {
        const float from = trackTime_;
        trackTime_ += dt;
        const auto* record = static_cast<const CEventRecord*>(currentTrack_->track);
        const CLinkedData* keys = record ? &record->linked : nullptr;
        // Covers the keys between the old and the new time. The started flag is true for a track's
        // first evaluation only and is cleared right after it.
        if (keys) EvaluateTrackKeys(keys, events_, 0, from, trackTime_, 1e10f, events_.started);
        events_.started = false;
        // A track without keys ends on its first advance. Ending here leaves the facial animation
        // alone, unlike StopTrack, so it can play on past the end of its track.
        if (!keys || trackTime_ > TrackLength(keys)) {
            currentTrack_ = nullptr;
            trackTime_ = kFaceNoTime;
        }
    }
    events_.Update(dt);
}

void CFacialFx::EvaluateFace(CAnimPose* pose, int32_t level, float dt, double programTime) {
    written_.clear();
    CBoneMask mask;
    const facekit::FxAnim* animation = instance_.CurrentAnimation();
    // Bones are written only with a valid level, built maps and a pose that has local transforms.
    // Otherwise the map is null, though at a valid level the normal-map weights are still updated.
    const bool evaluated = level >= 0 && level < kFaceLevels && !lastPose_.empty() && pose->localTransforms;
    const std::vector<int32_t>* map = evaluated ? &maps_[level][withEyes_ ? 0 : 1] : nullptr;
    // Turns the remaining time into a factor that reaches 0 over the last 0.2 seconds: 0.3 left
    // gives 1, 0.1 gives 0.5, and 0 ends the blend.
    const float fade = std::min(1.0f, blendOut_ * 5.0f);
    const uint32_t boneCount = pose->BoneCount();
    if (facialTime_ != kFaceNoTime && animation && (!instance_.IsFinished() || instance_.IsHeld())) {
        if (level >= 0 && level < kFaceLevels) {
            // Once the facial time reaches the duration, -1 is passed in place of the time. The
            // tick and update must precede the loops below, which read the node values they
            // produce.
            instance_.Tick(programTime, animation->duration <= facialTime_ ? -1.0f : facialTime_);
            instance_.Update();
            for (size_t b = 0; map && b < map->size(); ++b) {
                const int32_t skeletonBone = (*map)[b];
                // Skips bones that are cut or absent, and indices beyond this pose, which would
                // write outside its arrays.
                if (skeletonBone < 0 || static_cast<uint32_t>(skeletonBone) >= boneCount) continue;
                oxAnmTransform x = EvaluateFaceBone(actor_->bones[b], instance_);
                // An animation started with a fade comes in over the blend-out time.
                if (blendOut_ > 0.0f) x.rotation = QuatScaleAngle(x.rotation, 1.0f - fade);
                pose->localTransforms[skeletonBone] = x;
                // Keeps the transform as shown, fade included, so a later blend-out starts from
                // what was on screen.
                lastPose_[b] = x;
                mask.Set(static_cast<uint32_t>(skeletonBone));
                written_.push_back(skeletonBone);
            }
            if (attachment_) {
                attachment_->CopyToPrevious();
                for (int32_t i = 0; i < kFaceNormalMapCount; ++i) {
                    // Normal maps belong to full detail alone; a coarser level sets the weights to
                    // zero instead of leaving wrinkles behind.
                    if (level != 0) {
                        attachment_->SetCurrent(i, 0.0f);
                    } else if (normalMapNodes_[i] >= 0) {
                        const float value = instance_.NodeValue(normalMapNodes_[i]);
                        const float previous = attachment_->Previous(i);
                        // Moves from the shown weight toward the new one: with previous 0, value 1
                        // and a fade of 0.5 the result is 0.5. At a fade of 1 the previous weight
                        // holds.
                        attachment_->SetCurrent(i,
                                                blendOut_ > 0.0f ? value + (previous - value) * fade : value);
                    }
                }
            }
            instance_.EndUpdate();
        }
        // Time moves on even at a level where nothing is evaluated, so a face coming back into
        // view resumes at the right moment instead of where it was left.
        facialTime_ += dt;
        if (instance_.IsFinished()) {
            if (!moodStarted_ && animation) {
                const CFaceNormalMapAttachment* a = attachment_;
                ObjectLog().Message("Facial %s: %s ended, normal-map weights %.2f %.2f %.2f %.2f %.2f %.2f\n",
                                    owner_ && owner_->name ? owner_->name : "?", animation->name.c_str(),
                                    a ? a->Current(0) : 0.0, a ? a->Current(1) : 0.0, a ? a->Current(2) : 0.0,
                                    a ? a->Current(3) : 0.0, a ? a->Current(4) : 0.0,
                                    a ? a->Current(5) : 0.0);
            }
            // Marks the face as idle, so the next step starts the mood, and the timer gives that
            // change its blend.
            facialTime_ = kFaceNoTime;
            blendOut_ = kFaceBlendOut;
        }
    } else if (blendOut_ > 0.0f && map) {
        // Nothing runs: the last pose fades back, and the weights with it.
        for (size_t b = 0; b < map->size(); ++b) {
            const int32_t skeletonBone = (*map)[b];
            if (skeletonBone < 0 || static_cast<uint32_t>(skeletonBone) >= boneCount) continue;
            oxAnmTransform x = lastPose_[b];
            // The fade is applied to the stored pose and the result is not stored back, so the
            // angle follows the timer directly instead of shrinking by a product of fades.
            x.rotation = QuatScaleAngle(x.rotation, fade);
            pose->localTransforms[skeletonBone] = x;
            mask.Set(static_cast<uint32_t>(skeletonBone));
            written_.push_back(skeletonBone);
        }
        if (attachment_)
            for (int32_t i = 0; i < kFaceNormalMapCount; ++i)
                attachment_->SetCurrent(i, attachment_->Current(i) * fade);
    }
    // World matrices derive from the local transforms, so without this the changed bones would
    // keep their old place. The mask limits the work to the bones written above.
    if (!written_.empty() && pose->matrices) ComputeWorldPoseSubset(*pose, mask);
}

void CFacialFx::LogState(CActorEntity& owner) {
    // Logs only while a mood plays, and only when the level or the mood differs from the last one
    // logged, which keeps the log from growing every frame.
    if (!moodStarted_ || (level_ == loggedLevel_ && mood_ == loggedMood_)) return;
    loggedLevel_ = level_;
    loggedMood_ = mood_;
    ObjectLog().Message("Facial %s: level %d, mood %s\n", owner.name ? owner.name : "?", level_,
                        kFaceMoodNames[mood_]);
}

// ---- Making ------------------------------------------------------------------------------------------

CFacialFx* MakeFacialFx(CActorEntity& actor, CResourceBank* bank, const oxXMBNode& item) {
    // The object itself lives in the bank's arena, but its vectors and the attachment do not, so
    // its destructor has to run before the arena is released. Only Load is done here; Init must
    // follow before the face can play.
    void* memory = ArenaAllocAligned(bank, sizeof(CFacialFx), alignof(CFacialFx));
    if (!memory) {
        ObjectLog().Error("Facial %s: no memory for its facial component\n", actor.name ? actor.name : "?");
        return nullptr;
    }
    auto* facial = new (memory) CFacialFx(&actor);
    facial->Load(item);
    return facial;
}

void FreeFacialFx(CActorFacialComponent* facial) {
    if (facial) facial->~CActorFacialComponent();  // the bank's arena keeps the memory
}
