/*
 * Picks the way the hero's hands take an object and then steers his body through the approach.
 * CHandTake::Choose lets an enumerator look for take variants in the animation graph; a candidate
 * gets its grab pose and time from the first marker of its animation, and the chooser keeps the
 * one whose grab rotation is closest to the object's as seen from the hero. Update reads that
 * choice from the shared chooser on later frames, so Choose has to come first. The timing is
 * static: the first Update of a take sets it and End clears it for the next.
 */
#include "game/hero/handled/take/hand_take.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/physics/controllers/phys_puredyn.h"
#include "game/characters/animation/player/anim_graph_sample.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/animation/tracks/anim_track.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handled_object.h"
#include "game/hero/handled/handling_records.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

// The share of the approach in which the hand reaches the object: of 0.6 s the first 0.24 s lead
// up to the grab and the other 0.36 s play the rest.
constexpr float kReachFraction = 0.4f;
const Vec4 kTakeUp = {0, 1, 0, 0};

float SafeAcosOf(float c) {
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return kPi;
    return std::acos(c);
}

Vec4 Row(const Mat44& m, int i) {
    return {m.r[i].x, m.r[i].y, m.r[i].z, 0.0f};
}

Quat RotationOf(const Mat44& m) {
    Mat44 r = m;
    r.r[3] = {0, 0, 0, 1};
    return QuatNormalizedCopy(QuatFromMat44(r));
}

// The hero's right-hand layer: the graph's key under which "$Right" plays its animations.
constexpr int32_t kTakeLayerKey = 1;

class CSourceAddress final : public CAnimGraphSourceFilter {
  public:
    uintptr_t Map(const uint8_t* source) const override { return reinterpret_cast<uintptr_t>(source); }
};

// The variables a variant is selected with, as the graph reads them: the hero's own (the graph reads them
// all) with the take's three in their place.
void FillTakeVariables(const CEntity* hero, const CTakeVariables& variables, CAnimVarList& out) {
    const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
    if (const CAnimPlayer* player = voskar ? voskar->Player() : nullptr) {
        out.Merge(player->requestList);
        out.Merge(player->frameList);
    }
    // These come after the merges so that they replace the hero's own values. A negative number is
    // passed with its high word all ones, the 64-bit form of the same number: -1 becomes two words
    // of 0xFFFFFFFF.
    out.SetId("$Main", static_cast<uint32_t>(variables.main), variables.main < 0 ? ~0u : 0u);
    out.SetId("$Right", static_cast<uint32_t>(variables.right), variables.right < 0 ? ~0u : 0u);
    out.SetId64("$_ChosenTake", static_cast<uint32_t>(variables.chosenTake),
                static_cast<uint32_t>(variables.chosenTake >> 32));
}

const oxAnmGraphResource* HeroGraph(const CEntity* hero) {
    const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
    const CAnimPlayer* player = voskar ? voskar->Player() : nullptr;
    return player && player->HasGraph() ? player->graph : nullptr;
}

const CLimbRig* HeroRig(const CEntity* hero) {
    const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
    return voskar && voskar->limbRig && voskar->limbRig->skeleton ? voskar->limbRig : nullptr;
}

// The animation the source stands for: the right-hand layer's dominant play for its variables, or its own.
const uint8_t* SourceAnimation(const CEntity* hero, const CTakeSource& source) {
    if (!source.isVariableList) {
        const auto* voskar = dynamic_cast<const VoskarEntity*>(hero);
        if (!voskar) return nullptr;
        for (uint32_t i = 0; i < voskar->animCount; ++i)
            if (voskar->anims[i].animationId == source.animation)
                return static_cast<const uint8_t*>(voskar->anims[i].animation);
        return nullptr;
    }
    const oxAnmGraphResource* graph = HeroGraph(hero);
    if (!graph) return nullptr;
    CAnimVarList variables;
    FillTakeVariables(hero, source.variables, variables);
    return reinterpret_cast<const uint8_t*>(
        AnimGraphDominantSource(graph, &variables, kTakeLayerKey, CSourceAddress{}));
}

// The model-space matrices of the bones at the source's time, through the graph (a variable list) or the
// animation sampled alone.
bool SampleBones(const CEntity* hero, const CTakeSource& source, const uint32_t* boneIds, int32_t count,
                 Mat44* out) {
    const CLimbRig* rig = HeroRig(hero);
    const oxAnmGraphResource* graph = HeroGraph(hero);
    if (!rig || !graph || !source.isVariableList) return false;
    CAnimVarList variables;
    FillTakeVariables(hero, source.variables, variables);
    for (int32_t i = 0; i < count; ++i) {
        // An id of 0 is what ArmEndFrames leaves for a limb it did not find. One missing bone
        // fails the whole call, possibly after earlier entries of out were written, so callers
        // sample into locals and copy on success.
        if (boneIds[i] == 0) return false;
        CAnimGraphSample sample;
        sample.variables = &variables;
        sample.graph = graph;
        sample.skeleton = rig->skeleton;
        sample.boneId = boneIds[i];
        sample.time = source.evaluationTime;
        CAnimGraphResult result;
        if (!SampleAnimGraph(sample, result)) return false;
        out[i] = result.bone;
    }
    return true;
}

// The game's queries: the hero's graph on his right-hand layer, the first message key of the variant's
// track as its marker, his arm limbs' effectors and his "LINK_root" bone sampled from the graph.
class CGameTakeQueries final : public CTakeAnimationQueries {
  public:
    bool HasGraph(const CEntity* hero) const override { return HeroGraph(hero) != nullptr; }
    bool Resolves(const CEntity* hero, const CTakeVariables& variables) const override {
        CTakeSource source;
        source.variables = variables;
        return SourceAnimation(hero, source) != nullptr;
    }
    bool FirstMarker(const CEntity* hero, const CTakeSource& source, const char*& name,
                     float& seconds) const override {
        const uint8_t* animation = SourceAnimation(hero, source);
        if (!animation) return false;
        auto* actor = const_cast<CActorEntity*>(dynamic_cast<const CActorEntity*>(hero));
        const auto* track =
            actor ? static_cast<const CEventRecord*>(actor->FindAnimTrack(animation)) : nullptr;
        if (!track) return false;
        uint32_t cursor = 0;
        const char* text = nullptr;
        float time = 0.0f;
        if (!ReadNextAnimMessageEvent(track, cursor, &text, &time) || !text) return false;
        name = text;
        seconds = time;
        return true;
    }
    bool ArmEndFrames(const CEntity* hero, const CTakeSource& source, Quat (&rotation)[2],
                      Vec4 (&position)[2]) const override {
        const CLimbRig* rig = HeroRig(hero);
        if (!rig) return false;
        uint32_t bones[2] = {0, 0};
        // limbId doubles as the array index: 0 is the side ReadGrabMarker uses for "grab_left" and
        // 1 the one for "grab_right".
        for (const CIKLimb* limb = rig->firstLimb; limb; limb = limb->next)
            if (limb->limbId == 0 || limb->limbId == 1) bones[limb->limbId] = limb->effectorId;
        Mat44 frames[2];
        if (!SampleBones(hero, source, bones, 2, frames)) return false;
        for (int side = 0; side < 2; ++side) {
            rotation[side] = RotationOf(frames[side]);
            position[side] = {frames[side].r[3].x, frames[side].r[3].y, frames[side].r[3].z, 1.0f};
        }
        return true;
    }
    bool RootLinkPose(const CEntity* hero, const CTakeSource& source, Quat& rotation,
                      Vec4& position) const override {
        CTakeSource start = source;
        // The root pose is taken at the start of the animation whatever time the caller's source
        // carries; the copy keeps that time unchanged.
        start.evaluationTime = 0.0f;
        const uint32_t bone = static_cast<uint32_t>(HashName64("LINK_root"));
        Mat44 frame;
        if (!SampleBones(hero, start, &bone, 1, &frame)) return false;
        rotation = RotationOf(frame);
        position = {frame.r[3].x, frame.r[3].y, frame.r[3].z, 1.0f};
        return true;
    }
};

CTakeAnimationQueries* s_queries = nullptr;

}  // namespace

CTakeAnimationQueries& TakeAnimationQueries() {
    static CGameTakeQueries game;
    return s_queries ? *s_queries : game;
}

void SetTakeAnimationQueries(CTakeAnimationQueries* queries) {
    s_queries = queries;
}

uint64_t HashTakeDefaultName() {
    return HashString("DEFAULT");
}

uint64_t HashTakeIndexName(int32_t index) {
    char text[24];
    std::snprintf(text, sizeof text, "INDEX_%2.2d", index);
    return HashString(text);
}

float QuatAngularDistance(const Quat& a, const Quat& b) {
    // A quaternion and its negative are the same rotation, hence the absolute value. The result is
    // half the angle between the rotations: a quarter turn apart gives a dot of 0.707 and pi/4.
    const float d = std::fabs(QuatDot(a, b));
    return SafeAcosOf(d);
}

// ---- Candidates ----------------------------------------------------------------------------------------

void CHandTakeCandidate::ApplyMarker(const char* name, float seconds) {
    // Without a marker the kind becomes 0, which makes Consider pass the candidate over.
    if (!name) {
        grabTime = -1;
        grabKind = 0;
        return;
    }
    // Just the start of the name is compared, so the axis can follow it: "grab_left_xaxis" gives
    // kind 1 and axis 0.
    grabKind = std::strncmp(name, "grab_left", 9) == 0     ? 1
               : std::strncmp(name, "grab_right", 10) == 0 ? 2
               : std::strncmp(name, "grab_both", 9) == 0   ? 3
               : std::strncmp(name, "grab_root", 9) == 0   ? 4
                                                           : 0;
    // -1 stands for no axis named, and ConstrainObjectFrame then follows the object's whole
    // rotation; -2 lets it ignore that rotation and turn the grab towards the object instead. With
    // several axis words in a name, the last test that fits wins.
    grabAxis = -1;
    if (grabKind != 0) {
        if (std::strstr(name, "xaxis")) grabAxis = 0;
        if (std::strstr(name, "yaxis")) grabAxis = 1;
        if (std::strstr(name, "zaxis")) grabAxis = 2;
        if (std::strstr(name, "allaxis")) grabAxis = -2;
    }
    // Kept in whole hundredths of a second, cut off and not rounded: 0.257 s is stored as 25 and
    // read back as 0.25 s.
    grabTime = static_cast<int32_t>(seconds * 100.0f);
}

bool CHandTakeCandidate::ReadGrabMarker(CEntity* hero, CTakeSource& source) {
    const CTakeAnimationQueries& queries = TakeAnimationQueries();
    const char* name = nullptr;
    float seconds = -1.0f;
    if (!queries.FirstMarker(hero, source, name, seconds)) name = nullptr;
    ApplyMarker(name, seconds);
    if (grabKind >= 1 && grabKind <= 3) {
        // The pose is sampled at the stored hundredths rather than at the marker's exact time, so
        // it belongs to the same moment that Update uses for the timing.
        source.evaluationTime = static_cast<float>(grabTime) * 0.01f;
        source.evaluationMode = 3;
        Quat rotation[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
        Vec4 position[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        if (queries.ArmEndFrames(hero, source, rotation, position)) {
            // Both hands: the right hand's frame is the one kept.
            const int side = grabKind == 1 ? 0 : 1;
            grabRotation = rotation[side];
            grabPosition = {position[side].x, position[side].y, position[side].z, 0.0f};
        }
    } else if (grabKind == 4) {
        Quat rotation = {0, 0, 0, 1};
        Vec4 position = {0, 0, 0, 1};
        if (source.isVariableList && queries.RootLinkPose(hero, source, rotation, position)) {
            grabRotation = rotation;
            grabPosition = {position.x, position.y, position.z, 0.0f};
        } else if (!source.isVariableList) {
            grabRotation = {0, 0, 0, 1};
            grabPosition = {0, 0, 0, 1};
        }
    }
    return true;
}

bool CHandTakeCandidate::FillFromVariables(CEntity* hero, const CTakeVariables& variables) {
    CTakeSource source;
    source.isVariableList = true;
    source.variables = variables;
    return ReadGrabMarker(hero, source);
}

bool CHandTakeCandidate::FillFromAnimation(CEntity* hero, uint64_t animation, int32_t extra) {
    (void)extra;
    CTakeSource source;
    source.isVariableList = false;
    source.animation = animation;
    return ReadGrabMarker(hero, source);
}

// ---- The chooser ---------------------------------------------------------------------------------------

CHandTakeChooser& CHandTakeChooser::Instance() {
    static CHandTakeChooser chooser;
    return chooser;
}

void CHandTakeChooser::ResetPool() {
    for (CHandTakeCandidate& c : pool)
        c = CHandTakeCandidate();
    // ResetChoice works from heroMatrix and objectMatrix, so both have to be set before the pool
    // is reset.
    ResetChoice();
}

CTakeCandidate* CHandTakeChooser::GetCandidate(int32_t index) {
    return index >= 0 && index < kPoolSize ? &pool[index] : nullptr;
}

void CHandTakeChooser::ResetChoice() {
    bestIndex = -1;
    bestAngle = 3.40282347e+38f;
    best = nullptr;
    // The hero as he stands turned to face the object, and the object's rotation seen from there: the same
    // for every candidate of the choice.
    Quat facing = RotationOf(heroMatrix);
    const Vec4 forward = Row(heroMatrix, 2);
    float dx = objectMatrix.r[3].x - heroMatrix.r[3].x;
    float dz = objectMatrix.r[3].z - heroMatrix.r[3].z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // An object right above or below the hero gives no direction to turn to, so he keeps his own
    // facing; the test also avoids dividing by zero.
    if (length > 0.0001f) {
        dx /= length, dz /= length;
        float angle = SafeAcosOf(dx * forward.x + dz * forward.z);
        // acos gives no side, so the cross term supplies the sign: with the hero facing +Z and the
        // object towards +X it is 0 - 1, and 90 degrees becomes -90.
        if (forward.x * dz - forward.z * dx < 0.0f) angle = -angle;
        facing = QuatMul(facing, RotationAboutAxis(kTakeUp, angle));
    }
    objectFromFacing = QuatMul(QuatConjugate(facing), RotationOf(objectMatrix));
}

void CHandTakeChooser::Consider(CTakeCandidate* base) {
    auto* candidate = static_cast<CHandTakeCandidate*>(base);
    if (!candidate || candidate->grabKind == 0) return;
    Quat relative = objectFromFacing;
    const Quat& grab = candidate->grabRotation;
    if (QuatDot(relative, grab) < 0.0f) relative = QuatNegate(relative);
    float turn = 0.0f;
    if (candidate->grabAxis == -1 || candidate->grabAxis == -2) {
        turn = QuatAngularDistance(grab, relative);
    } else {
        // The marker's y and z axes are swapped against the object's: y is tested along -Z and z
        // along +Y, as ConstrainObjectFrame picks rows 2 and 1 for them. The minus sign has no
        // effect, since both vectors carry it. A turn about the named axis itself leaves the
        // vector in place and so costs nothing.
        const Vec4 axis = candidate->grabAxis == 0   ? Vec4{1, 0, 0, 0}
                          : candidate->grabAxis == 1 ? Vec4{0, 0, -1, 0}
                          : candidate->grabAxis == 2 ? Vec4{0, 1, 0, 0}
                                                     : Vec4{0, 0, 0, 0};
        const Vec4 a = RotateVectorByQuat(grab, axis);
        const Vec4 b = RotateVectorByQuat(relative, axis);
        turn = SafeAcosOf(a.x * b.x + a.y * b.y + a.z * b.z);
    }
    // A strict comparison keeps the earlier of two equal candidates. height is how far the
    // object's lowest point lies above the hero's origin, for GetChoice to compare with 0.25.
    if (turn < bestAngle) {
        bestAngle = turn;
        best = candidate;
        bestIndex = candidate->variantIndex;
        height = lowestPoint.y - heroMatrix.r[3].y;
    }
}

CTakeCandidate* CHandTakeChooser::GetChoice(CTakeCandidate* defaultCandidate) {
    // An object lying high is taken with the default variant whatever the others score.
    if (defaultCandidate && (!best || height >= 0.25f))
        best = static_cast<CHandTakeCandidate*>(defaultCandidate);
    // The default is written into best as well as returned, so GetChosenOrDefault hands the same
    // candidate to Update. Without a default and without a fitting variant the result is null.
    return best;
}

const CHandTakeCandidate& CHandTakeChooser::GetChosenOrDefault() const {
    return best ? *best : fallback;
}

// ---- The enumerator ------------------------------------------------------------------------------------

CHandTakeEnumerator::CHandTakeEnumerator(CEntity* hero) {
    const CTakeAnimationQueries& queries = TakeAnimationQueries();
    if (!queries.HasGraph(hero)) return;
    variables.main = -1;
    variables.right = 1600;
    variables.chosenTake = HashTakeDefaultName();
    hasDefault = queries.Resolves(hero, variables);
    // INDEX_00 onwards up to the first index that yields nothing: a gap ends the series.
    for (;;) {
        // count doubles as the next index to try: if INDEX_00 to INDEX_02 resolve and INDEX_03
        // does not, it ends at 3. The limit of 100 bounds the loop and keeps the names at two
        // digits.
        variables.chosenTake = HashTakeIndexName(count);
        if (count >= 100 || !queries.Resolves(hero, variables)) break;
        ++count;
    }
}

void CHandTakeEnumerator::Prepare(CEntity* hero) {
    (void)hero;
    variables.main = -1;
    variables.right = 1600;
}

void CHandTakeEnumerator::FillDefault(CEntity* hero, CTakeCandidate* candidate) {
    variables.chosenTake = HashTakeDefaultName();
    static_cast<CHandTakeCandidate*>(candidate)->FillFromVariables(hero, variables);
}

void CHandTakeEnumerator::FillIndex(CEntity* hero, CTakeCandidate* candidate, int32_t index) {
    variables.chosenTake = HashTakeIndexName(index);
    static_cast<CHandTakeCandidate*>(candidate)->FillFromVariables(hero, variables);
}

void CHandTakeEnumerator::SetVariantIndex(CTakeCandidate* candidate, int32_t index) {
    static_cast<CHandTakeCandidate*>(candidate)->variantIndex = index;
}

// ---- Timing --------------------------------------------------------------------------------------------

float TakeApproachTime(float distance) {
    if (distance <= 0.5f) return 0.6f;
    if (distance >= 1.5f) return 0.9f;
    // Grows from 0.6 to 0.9 s between distances of 0.5 and 1.5, without a jump at either end: 1.0
    // gives 0.75 s.
    return 0.6f + (distance - 0.5f) * 0.3f;
}

// Each phase plays its part of the animation in its share of the time. With an approach of 0.6 s,
// a grab at 0.3 s, a start at 0 and a length of 1.2 s, the first rate is 0.3 / 0.24 = 1.25 and the
// second 0.9 / 0.36 = 2.5. A phase without length plays at 1.
CTakeTiming ComputeTakeTiming(float approachTime, float grabSeconds, float animTimeAtStart,
                              float animLength) {
    CTakeTiming timing;
    timing.approachTime = approachTime;
    const float first = approachTime * kReachFraction;
    const float second = approachTime * (1.0f - kReachFraction);
    timing.firstRate = first > 0.0f ? (grabSeconds + animTimeAtStart) / first : 1.0f;
    timing.secondRate = second > 0.0f ? (animLength - grabSeconds) / second : 1.0f;
    return timing;
}

bool CHandTake::s_timingSet = false;
CTakeTiming CHandTake::s_timing;

// ---- The record ----------------------------------------------------------------------------------------

void CHandTake::ConstrainObjectFrame(const CHandTakeCandidate& candidate, const Mat44& hero,
                                     const Mat44& object, Mat44& out) {
    if (candidate.grabAxis == -1 || candidate.grabAxis < -2 || candidate.grabAxis > 2) {
        out = object;
        return;
    }
    Mat44 heroRotation = hero;
    heroRotation.r[3] = {0, 0, 0, 1};
    // c starts as the rotation the object would have if the hero, standing as he does now, held it
    // as in the grab pose.
    Mat44 c = Mat44Mul(heroRotation, Mat44FromQuat(candidate.grabRotation));
    const auto turn = [&c](const Vec4& axis, float angle) {
        c = Mat44Mul(c, Mat44FromAxisAngle(axis, angle));
    };
    if (candidate.grabAxis == -2) {
        // Here the object's rotation plays no part: the direction to it turns the grab, about an
        // axis square to that direction and to the hero's forward. An object at the hero's own
        // position gives no direction, and the grab is left unturned.
        const Vec4 d = {object.r[3].x - hero.r[3].x, object.r[3].y - hero.r[3].y, object.r[3].z - hero.r[3].z,
                        0};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 0.0001f) {
            const Vec4 flat = {d.x / length, 0.0f, d.z / length, 0.0f};
            const Vec4 forward = Row(hero, 2);
            const Vec4 axis = Vec3Cross(forward, flat);
            const float axisLength = std::sqrt(Vec4DotXYZ(axis, axis));
            if (axisLength > 0.0001f)
                turn(Vec4Scale(axis, 1.0f / axisLength), SafeAcosOf(Vec4DotXYZ(forward, flat)));
        }
    } else {
        // The shortest turn that brings c's row onto the object's row aligns the one named axis
        // and leaves the spin about it to the grab. Axes 1 and 2 read rows 2 and 1, the same swap
        // as in Consider.
        const int row = candidate.grabAxis == 0 ? 0 : (candidate.grabAxis == 1 ? 2 : 1);
        const Vec4 a = Row(c, row);
        const Vec4 b = Row(object, row);
        const Vec4 axis = Vec3Cross(a, b);
        const float axisLength = std::sqrt(Vec4DotXYZ(axis, axis));
        // Parallel rows give a cross product of zero length and so no axis to turn about; the
        // object's own frame is used in that case.
        if (axisLength <= 0.0001f) {
            out = object;
            return;
        }
        turn(Vec4Scale(axis, 1.0f / axisLength), SafeAcosOf(Vec4DotXYZ(a, b)));
    }
    out = c;
    out.r[3] = object.r[3];
}

void CHandTake::AlignBody(float ratio, bool fromSaved, const Mat44& target, const Mat44& inverseGrab) {
    // Undoing the grab from the target gives the place where the hero must stand for the object to
    // lie in the grab pose.
    Mat44 h = Mat44Mul(inverseGrab, target);
    // Levelled: the hero stays upright whatever the object's tilt.
    Vec4 u = {h.r[1].x, h.r[1].y, h.r[1].z, 0};
    const float uLength = std::sqrt(Vec4DotXYZ(u, u));
    u = uLength > 0.0f ? Vec4Scale(u, 1.0f / uLength) : kTakeUp;
    const float angle = SafeAcosOf(Vec4DotXYZ(u, kTakeUp));
    Vec4 axis = Vec3Cross(u, kTakeUp);
    const float axisLength = std::sqrt(Vec4DotXYZ(axis, axis));
    // When the hero is already upright the cross product vanishes; taking the up vector instead
    // avoids a division by zero.
    axis = axisLength > 1e-7f ? Vec4Scale(axis, 1.0f / axisLength) : kTakeUp;
    if (angle != 0.0f) {
        const Vec4 position = h.r[3];
        h.r[3] = {0, 0, 0, 1};
        h = Mat44Mul(h, Mat44FromAxisAngle(axis, angle));
        h.r[3] = position;
    }
    (void)fromSaved;
    rootTarget = h;
    rootTargetWeight = ratio;
    armsFree = true;
}

void CHandTake::Choose(CHeroHandledObjectBehavior& owner) {
    VoskarEntity* hero = owner.Hero();
    running = true;
    owner.GetHeldObjectMatrix(objectMatrix);
    objectPosition = objectMatrix.r[3];
    heroForward = hero ? Row(hero->worldMatrix, 2) : Vec4{0, 0, 1, 0};
    chosenIndex = 0;
    CHandTakeChooser& chooser = CHandTakeChooser::Instance();
    // The chooser's matrices and lowest point have to be in place before the variants are
    // collected and scored, since ResetChoice and Consider read them.
    chooser.heroMatrix = hero ? hero->worldMatrix : kMat44Identity;
    chooser.objectMatrix = objectMatrix;
    owner.GetHeldObjectLowestPoint(chooser.lowestPoint);
    CTakeChoiceService& service = CTakeChoiceService::Instance();
    service.client = &chooser;
    CHandTakeEnumerator enumerator(hero);
    CLimbRig::CollectTakeVariants(enumerator, hero);
    const auto* answer = static_cast<const CHandTakeCandidate*>(service.Choose());
    if (answer) {
        chosenIndex = answer->variantIndex;
        grabTime = answer->GetGrabTime();
        grabKind = answer->GetGrabKind();
    } else {
        // Update returns at once on this index, so a take without an answer moves nothing.
        chosenIndex = -1;
        grabTime = 0;
        grabKind = 0;
    }
    savedHeroMatrix = hero ? hero->worldMatrix : kMat44Identity;
    if (g_GameConfig.Debug.LogHeroStates)
        ObjectLog().Message("Handled take: %d variant(s)%s, chosen %d\n", enumerator.GetCount(),
                            enumerator.HasDefault() ? " and the default" : "", chosenIndex);
}

void CHandTake::Update(CHeroHandledObjectBehavior& owner) {
    if (chosenIndex == -1) return;
    VoskarEntity* hero = owner.Hero();
    if (!hero) return;
    const CHandTakeCandidate& candidate = CHandTakeChooser::Instance().GetChosenOrDefault();
    const Mat44 inverseGrab = Mat44InverseRigid(
        MatrixFromQuatPos(candidate.grabRotation,
                          {candidate.grabPosition.x, candidate.grabPosition.y, candidate.grabPosition.z, 1}));
    Mat44 held;
    owner.GetHeldObjectMatrix(held);
    // Runs on the first update of a take. The approach time follows from how far the hero has to
    // move to reach the grab stance and then stays fixed, so his later movement does not change
    // the rates.
    if (!s_timingSet) {
        Mat44 f;
        ConstrainObjectFrame(candidate, hero->worldMatrix, held, f);
        const Mat44 h = Mat44Mul(inverseGrab, f);
        const float dx = h.r[3].x - hero->worldMatrix.r[3].x, dy = h.r[3].y - hero->worldMatrix.r[3].y,
                    dz = h.r[3].z - hero->worldMatrix.r[3].z;
        const CAnimPlayer* player = hero->Player();
        const float animTime = player ? player->GetLayerTime(owner.layerId) : 0.0f;
        const float animLength = player ? player->GetLayerLength(owner.layerId) : 0.0f;
        s_timing = ComputeTakeTiming(TakeApproachTime(std::sqrt(dx * dx + dy * dy + dz * dz)),
                                     static_cast<float>(grabTime) * 0.01f, animTime, animLength);
        s_timingSet = true;
        if (g_GameConfig.Debug.LogHeroStates)
            ObjectLog().Message("Handled take: variant %d, approach %.2f s, rates %.2f and %.2f\n",
                                chosenIndex, s_timing.approachTime, s_timing.firstRate, s_timing.secondRate);
    }
    const float t = s_timing.approachTime;
    float p = t > 0.0f ? owner.stateTime / t : 1.0f;
    if (p > 1.0f) p = 1.0f;
    const float speed = p < kReachFraction ? s_timing.firstRate : s_timing.secondRate;
    owner.SetHandLayerSpeed(speed);
    if (owner.handler) {
        auto* handler = const_cast<CPureDynHandlingHandler*>(owner.handler);
        // The odd kinds, 1 for the left hand and 3 for both, use the alternative bone link; 0, 2
        // and 4 use the normal one. End puts the normal one back.
        handler->activeBoneLink = (grabKind & 1) ? handler->boneLinkAlt : handler->boneLink;
    }
    // The held body settles while the hand comes to it.
    if (CEntity* object = owner.HeldEntity())
        if (auto* dynamic = object->body ? dynamic_cast<oxPhysControllerPureDyn*>(object->body) : nullptr) {
            // Raising to the power of the frame time makes the damping independent of the frame
            // rate: 0.5 percent of the speed is left after a second, and a frame of 1/60 s keeps
            // about 92 percent.
            const float damp = std::pow(0.005f, GameFrameTime());
            Vec4 v;
            dynamic->GetLinearVelocity(v);
            dynamic->SetLinearVelocity(Vec4Scale(v, damp));
            dynamic->GetAngularVelocity(v);
            dynamic->SetAngularVelocity(Vec4Scale(v, damp));
        }
    // The return comes before the alignment below, which would otherwise overwrite the zero weight
    // that End sets.
    if (owner.HandLayerEnded() && speed > 0.0f) {
        End(owner);
        return;
    }
    // The object's frame is followed until the grab and then frozen, so the target of a candidate
    // with an axis no longer follows the object's later movement. With an axis of -1 the live
    // frame is used throughout.
    if (p < kReachFraction) objectMatrix = held;
    Mat44 frame;
    if (candidate.grabAxis == -1)
        frame = held;
    else
        ConstrainObjectFrame(candidate, hero->worldMatrix, objectMatrix, frame);
    float ratio = 0.0f;
    // The weight climbs to 1 at the grab and falls back to 0 at the end: p = 0.2 gives 0.5, 0.4
    // gives 1 and 0.7 gives 0.3 / 0.6 = 0.5. The carry flag changes at the same point.
    if (p < kReachFraction) {
        owner.SetCarryFlag(false);
        ratio = p / kReachFraction;
    } else {
        owner.SetCarryFlag(true);
        ratio = (1.0f - p) / (1.0f - kReachFraction);
    }
    AlignBody(ratio, false, frame, inverseGrab);
}

void CHandTake::End(CHeroHandledObjectBehavior& owner) {
    // Undoes what Update set outside this record: the layer's speed and the handler's bone link.
    owner.SetHandLayerSpeed(1.0f);
    if (owner.handler) {
        auto* handler = const_cast<CPureDynHandlingHandler*>(owner.handler);
        handler->activeBoneLink = handler->boneLink;
    }
    rootTarget = kMat44Identity;
    rootTargetWeight = 0.0f;
    s_timingSet = false;
}

void CHandTake::Cancel() {
    armsFree = true;
}

void CHandTake::ReleaseArms() {
    armsFree = true;
}
