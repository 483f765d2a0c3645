/*
 * Keeps a leader's followers in formation and works out where each should stand and look. Read
 * loads the patterns into the bank's arena and Init resolves their position ids to objects. After
 * that UpdateFrame has to place the formation's frame before AssignPosts sorts the followers into
 * posts by their angle around it, and ComputeTarget turns a post into a position and direction.
 * The number of followers selects the pattern, so adding or removing one changes the places of the
 * others too. CEscortFollowed holds the opposite list, the leaders of one character.
 */
#include "game/characters/character/escort/escort.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/character/character.h"
#include "game/characters/character/queries/character_queries.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kEscortPi = 3.14159265358979f;
constexpr float kEscortDegreesToRadians = kEscortPi / 180.0f;
// Larger than any angle AngleAround returns (at most 2 pi), so it can mark a follower as absent or
// already placed.
constexpr float kUnusedKey = 3.0f * kEscortPi;

// A 15-bit draw over 32767 gives 0 to 1 with both ends included.
float EscortDraw() {
    return static_cast<float>(Rand15()) / 32767.0f;
}

// lo + r (hi - lo) with the bounds ordered.
float DrawBetween(float a, float b) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    return lo + EscortDraw() * (hi - lo);
}

float EscortLength3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The signed angle in the horizontal plane from the forward axis to the direction, in 0..2 pi.
float AngleAround(const Vec4& forward, const Vec4& direction) {
    // With forward along +Z, a direction along +X gives pi/2 and one along -X gives -pi/2, which
    // the next step turns into 3 pi/2. Lengths do not matter, and a zero direction gives 0.
    float angle = std::atan2(forward.z * direction.x - forward.x * direction.z,
                             forward.x * direction.x + forward.z * direction.z);
    if (angle < 0.0f) angle += 2.0f * kEscortPi;
    return angle;
}

// The items are built in place in the bank's memory and must not be deleted; the bank owns the
// room. Callers pass a count above 0 and have to check for null.
template <class T>
T* ArenaArray(CResourceBank* bank, int32_t count) {
    void* room = ArenaAllocAligned(bank, sizeof(T) * static_cast<size_t>(count), alignof(T));
    if (!room) return nullptr;
    T* items = static_cast<T*>(room);
    for (int32_t i = 0; i < count; ++i)
        new (&items[i]) T();
    return items;
}

bool IsNpc(const CEntity* entity) {
    return entity && entity->IsKindOf(MakeClassCode("ANPC"));
}

// An NPC of the list whose behaviour block has flag 0 and who sits in another vehicle than the character.
bool AnyAwayFromVehicle(CEntity* const* list, int32_t count, const CCharacter& character) {
    CVehicleView* vehicle = CCharacterQueries::GetVehicle(character);
    for (int32_t i = 0; i < count; ++i) {
        const auto* npc = dynamic_cast<const CCharacter*>(list[i]);
        if (!npc || !IsNpc(npc) || !CCharacterQueries::HasPropertiesFlag0(*npc)) continue;
        // Vehicles are compared as pointers, so two null answers count as the same. Entries that
        // are no NPC or lack the flag are skipped, and an empty list gives false.
        if (CCharacterQueries::GetVehicle(*npc) != vehicle) return true;
    }
    return false;
}

bool AnyGuarding(CEntity* const* list, int32_t count, uint32_t behaviorCode, const void* object) {
    const CEscortHooks& hooks = EscortHooks();
    // A null object is refused here, since it would otherwise match an NPC for whom the hook
    // returns null.
    if (!hooks.guardedObject || !object) return false;
    for (int32_t i = 0; i < count; ++i) {
        const CEntity* npc = list[i];
        if (!IsNpc(npc) || !npc->runningBehavior || !npc->runningBehavior->classDesc ||
            !npc->runningBehavior->classDesc->IsKindOf(behaviorCode))
            continue;
        if (hooks.guardedObject(*npc, behaviorCode) == object) return true;
    }
    return false;
}

// Closes the gap so that the order of the rest is kept and the used entries stay contiguous. It
// stops at the first match, which is enough because the Add methods refuse duplicates.
bool Remove(CEntity** list, int32_t& count, const CEntity* entity) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i] != entity) continue;
        for (int32_t j = i + 1; j < count; ++j)
            list[j - 1] = list[j];
        list[--count] = nullptr;
        return true;
    }
    return false;
}

}  // namespace

// One table shared by all escorts. Its functions may be null, so each user tests the one it needs
// before calling it.
CEscortHooks& EscortHooks() {
    static CEscortHooks hooks;
    return hooks;
}

void CEscortPosition::Read(CResourceBank* bank, const oxXMBNode& node) {
    (void)bank;
    // A missing id becomes 0, which Init takes as no position; ComputeTarget then sends the
    // follower to the leader.
    const int32_t at = node.FindChild("EscortPos");
    m_Position = at >= 0 ? node.GetChild(at).GetUInt64() : 0;
    m_Object = nullptr;
    m_NoVelDistToRun = XmbReadFloat(node, "LeaderNoVelDistToRun", 10.0f);
    m_NoVelMaxSpeed = XmbReadFloat(node, "LeaderNoVelMaxSpeed", 1.39f);
    m_VarPosMinDist = XmbReadFloat(node, "VariationPosMinDist", 0.0f);
    m_VarPosMaxDist = XmbReadFloat(node, "VariationPosMaxDist", 0.0f);
    m_VarPosRadius = XmbReadFloat(node, "VariationPosRadius", 0.0f);
    m_VarPosMinTime = XmbReadFloat(node, "VariationPosMinTime", 0.0f);
    // The maximum times act as switches: left at their default of 0, ComputeTarget does not vary
    // the place or the aim at all.
    m_VarPosMaxTime = XmbReadFloat(node, "VariationPosMaxTime", 0.0f);
    // The data holds degrees; everything after this point works in radians.
    m_VarAimMinAngle = XmbReadFloat(node, "VariationAimMinAngle", 0.0f) * kEscortDegreesToRadians;
    m_VarAimMaxAngle = XmbReadFloat(node, "VariationAimMaxAngle", 0.0f) * kEscortDegreesToRadians;
    m_VarAimMinTime = XmbReadFloat(node, "VariationAimMinTime", 0.0f);
    m_VarAimMaxTime = XmbReadFloat(node, "VariationAimMaxTime", 0.0f);
    m_VarAimUseLeader = ReadPropertyBool(node, "VariationAimUseLeader", 0);
    m_VarAimUseLeaderFrequency = XmbReadFloat(node, "VariationAimUseLeaderFrequency", 0.0f);
}

void CEscortPattern::Read(CResourceBank* bank, const oxXMBNode& node) {
    m_Count = m_Capacity = 0;
    m_Positions = nullptr;
    const oxXMBNode places = node.GetChildByName("PatternFor");
    const int32_t count = places.IsArray() ? places.GetArraySize() : 0;
    if (count <= 0) return;
    m_Positions = ArenaArray<CEscortPosition>(bank, count);
    if (!m_Positions) {
        ObjectLog().Error("Escort: no room in the bank for a pattern of %d places\n", count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        m_Positions[i].m_Position = 0;
        m_Positions[i].Read(bank, places.GetArrayItem(i));
    }
    // The count is set only after the places are read, so a pattern that got no room stays empty
    // instead of counting places that do not exist.
    m_Count = m_Capacity = count;
}

void CEscortLeader::Read(CResourceBank* bank, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    m_PatternCount = m_PatternCapacity = 0;
    m_Patterns = nullptr;
    const oxXMBNode patterns = node.GetChildByName("Patterns");
    const int32_t count = patterns.IsArray() ? patterns.GetArraySize() : 0;
    if (count > 0) {
        // The index in this array carries meaning: pattern 0 serves one follower, pattern 1 two,
        // and so on (see PostPosition). A failed allocation leaves no patterns, yet the distances
        // below are still read.
        m_Patterns = ArenaArray<CEscortPattern>(bank, count);
        if (m_Patterns) {
            for (int32_t i = 0; i < count; ++i)
                m_Patterns[i].Read(bank, patterns.GetArrayItem(i));
            m_PatternCount = m_PatternCapacity = count;
        } else {
            ObjectLog().Error("Escort: no room in the bank for %d patterns\n", count);
        }
    }
    m_EscortDistance = XmbReadFloat(node, "EscortDistance", 5.0f);
    m_EscortCenterMinDiff = XmbReadFloat(node, "EscortCenterMinDiff", 3.0f);
}

// Needs Read to have run, since it walks the patterns. The follower list is left alone, but the
// posts are emptied, so AssignPosts has to run before PostOf can find anyone.
void CEscortLeader::Init(CResourceBank* bank, CCharacter* owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CEscortHooks& hooks = EscortHooks();
    for (int32_t p = 0; p < m_PatternCount; ++p) {
        CEscortPattern& pattern = m_Patterns[p];
        for (int32_t i = 0; i < pattern.m_Count; ++i) {
            CEscortPosition& place = pattern.m_Positions[i];
            place.m_Object =
                place.m_Position && hooks.findPosition ? hooks.findPosition(bank, place.m_Position) : nullptr;
        }
    }
    m_AnchorTime = -10.0f;
    m_Owner = owner;
    m_Mode = 2;
    m_Frame = kMat44Identity;
    // An origin with all four components 0 is the mark of a frame not yet placed, which
    // ComputeTarget tests for.
    m_Frame.r[3] = {0, 0, 0, 0};
    m_Moving = 1;
    const float now = GameAbsoluteTime();
    for (int32_t k = 0; k < kPosts; ++k) {
        m_PostFollower[k] = nullptr;
        // Timers set to the present run out as soon as the clock moves on, so a varying post draws
        // its first values then.
        m_PostPosTime[k] = m_PostAimTime[k] = now;
        m_PostVarDist[k] = m_PostVarRadius[k] = m_PostVarAngle[k] = m_PostAim[k] = 0.0f;
    }
}

// Drops only the resolved objects. The ids stay, so a later Init can resolve them again.
void CEscortLeader::Term() {
    for (int32_t p = 0; p < m_PatternCount; ++p)
        for (int32_t i = 0; i < m_Patterns[p].m_Count; ++i)
            m_Patterns[p].m_Positions[i].m_Object = nullptr;
}

void CEscortLeader::Release() {
    // The patterns' room is the bank's.
    m_Patterns = nullptr;
    m_PatternCount = m_PatternCapacity = 0;
    // With the lists empty and the counts at 0, a late question about a post or follower gets the
    // none answer instead of touching the bank's memory.
    std::fill(std::begin(m_Followers), std::end(m_Followers), nullptr);
    std::fill(std::begin(m_PostFollower), std::end(m_PostFollower), nullptr);
    m_FollowerCount = 0;
}

// The new follower has no post until the next AssignPosts, though the larger count selects another
// pattern at once. Null, a duplicate or a full list returns false.
bool CEscortLeader::AddFollower(CEntity* follower) {
    if (!follower) return false;
    for (int32_t i = 0; i < m_FollowerCount; ++i)
        if (m_Followers[i] == follower) return false;
    if (m_FollowerCount >= kPosts) {
        ObjectLog().Error("Escort of %s: a follower past the formation's %d posts is refused\n",
                          m_Owner && m_Owner->name ? m_Owner->name : "?", kPosts);
        return false;
    }
    m_Followers[m_FollowerCount++] = follower;
    return true;
}

// The post is emptied right away so that it no longer points to the entity. The other followers
// keep their post numbers until the next AssignPosts.
bool CEscortLeader::RemoveFollower(const CEntity* follower) {
    for (CEntity*& post : m_PostFollower)
        if (post == follower) post = nullptr;
    return Remove(m_Followers, m_FollowerCount, follower);
}

Vec4 CEscortLeader::LeaderPosition() const {
    return m_Owner ? m_Owner->WorldPosition() : Vec4{0, 0, 0, 1};
}

float CEscortLeader::LeaderSpeed() const {
    // A leader without a body counts as standing still, which lets the places and aims vary.
    if (!m_Owner || !m_Owner->body) return 0.0f;
    Vec4 v = {0, 0, 0, 0};
    m_Owner->body->GetLinearVelocity(v);
    return EscortLength3(v);
}

void CEscortLeader::UpdateFrame() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!m_Owner) return;
    const Vec4 at = LeaderPosition();
    const Vec4& origin = m_Frame.r[3];
    const Vec4 d = {at.x - origin.x, at.y - origin.y, at.z - origin.z, 0.0f};
    // The formation freezes when the leader stops and stays put while he shuffles about nearby.
    // With a minimum difference of 3, moving 2 away changes nothing; past 3 it follows again until
    // he next stops. The distance test comes second so that it wins for a leader who is far off
    // but standing.
    if (LeaderSpeed() < 0.001f) m_Moving = 0;
    if (EscortLength3(d) > m_EscortCenterMinDiff) m_Moving = 1;
    if (m_Moving) {
        // The leader's rotation comes along too, so turning on the spot does not swing a frozen
        // formation round.
        m_Frame = m_Owner->WorldMatrix();
        m_Frame.r[3] = at;
        m_AnchorTime = GameAbsoluteTime();
    }
}

// Followers take posts in order of their angle around the frame, starting from its forward axis,
// to fit them to the places by where they already stand. Followers at 200, 30 and 100 degrees get
// posts 2, 0 and 1.
void CEscortLeader::AssignPosts() {
    ZORVA_ASSERT_MAIN_THREAD();
    std::fill(std::begin(m_PostFollower), std::end(m_PostFollower), nullptr);
    const float now = GameAbsoluteTime();
    const int32_t count = std::min(m_FollowerCount, kPosts);
    // Posts beyond the followers forget their variation, so whoever takes one later starts with
    // fresh draws. Posts in use keep theirs, even if another follower now holds them.
    for (int32_t k = count; k < kPosts; ++k) {
        m_PostPosTime[k] = m_PostAimTime[k] = now;
        m_PostVarDist[k] = m_PostVarRadius[k] = m_PostVarAngle[k] = m_PostAim[k] = 0.0f;
    }
    float keys[kPosts];
    const Vec4& origin = m_Frame.r[3];
    for (int32_t i = 0; i < kPosts; ++i) {
        keys[i] = kUnusedKey;
        if (i >= count || !m_Followers[i]) continue;
        const Vec4& p = m_Followers[i]->worldMatrix.r[3];
        Vec4 d = {p.x - origin.x, 0.0f, p.z - origin.z, 0.0f};
        const float length = EscortLength3(d);
        // A follower exactly on the origin keeps a zero direction, which gives him an angle of 0
        // and an early post.
        if (length > 0.0f) d = Vec4Scale(d, 1.0f / length);
        keys[i] = AngleAround(m_Frame.r[2], d);
    }
    for (int32_t k = 0; k < count; ++k) {
        // Picks the smallest key left in each round; for equal angles the follower earlier in the
        // list goes first.
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i)
            if (m_Followers[i] && keys[i] < kUnusedKey && (best < 0 || keys[i] < keys[best])) best = i;
        // Nothing is left but null entries, so the remaining posts stay empty.
        if (best < 0) break;
        m_PostFollower[k] = m_Followers[best];
        keys[best] = kUnusedKey;
    }
}

const CEscortPosition* CEscortLeader::PostPosition(int32_t post) const {
    // Three followers use m_Patterns[2]. With no followers the index is -1 and there is no place.
    const int32_t pattern = m_FollowerCount - 1;
    if (pattern < 0 || pattern >= m_PatternCount || post < 0) return nullptr;
    const CEscortPattern& places = m_Patterns[pattern];
    return post < places.m_Count ? &places.m_Positions[post] : nullptr;
}

// The draws are stored per post and kept until their time runs out, so repeated calls give a
// steady target instead of a new one each time.
void CEscortLeader::ComputeTarget(int32_t post, Vec4& position, Vec4& direction) {
    ZORVA_ASSERT_MAIN_THREAD();
    const Vec4 origin = m_Frame.r[3];
    // The frame has not been placed since Init. The caller gets an all-zero position, w included,
    // which sets it apart from a real point with w of 1.
    if (std::fabs(origin.x) <= 0.00001f && std::fabs(origin.y) <= 0.00001f &&
        std::fabs(origin.z) <= 0.00001f && std::fabs(origin.w) <= 0.00001f) {
        position = {0, 0, 0, 0};
        direction = {0, 0, 0, 1};
        return;
    }
    const CEscortPosition* p = PostPosition(post);
    Mat44 local = kMat44Identity;
    const CEscortHooks& hooks = EscortHooks();
    if (!p || !p->m_Object || !hooks.positionMatrix || !hooks.positionMatrix(p->m_Object, local)) {
        // No place for this post (no pattern for this many followers, or its position unknown): the
        // follower keeps to the leader.
        position = LeaderPosition();
        direction = m_Frame.r[2];
        return;
    }
    // The place in the formation's frame.
    Mat44 w = Mat44Mul(local, m_Frame);
    // The horizontal offset is a multiple of the escort distance, not a length in itself: an
    // offset of (0.6, -0.8) at a distance of 5 puts the place 3 and -4 from the origin.
    const Vec4 offset = {w.r[3].x - origin.x, 0.0f, w.r[3].z - origin.z, 0.0f};
    const float speed = LeaderSpeed();
    const bool standing = speed <= p->m_NoVelMaxSpeed;
    // Varies only while the leader is slow and the data's bounds are in order; a minimum above its
    // maximum turns the variation off.
    const bool placeVaries = p->m_VarPosMaxTime > 0.0f && p->m_VarPosRadius >= 0.0f &&
                             p->m_VarPosMaxTime >= p->m_VarPosMinTime &&
                             p->m_VarPosMaxDist >= p->m_VarPosMinDist && standing;
    const bool aimVaries = p->m_VarAimMaxTime > 0.0f && p->m_VarAimMaxTime >= p->m_VarAimMinTime &&
                           p->m_VarAimMaxAngle >= p->m_VarAimMinAngle && standing;
    const float now = GameAbsoluteTime();
    // A pattern may hold more places than there are posts, so this guards the per-post arrays.
    const bool hasPost = post < kPosts;
    float scale = m_EscortDistance;
    if (placeVaries && hasPost) {
        if (m_PostPosTime[post] < now) {
            m_PostVarRadius[post] = EscortDraw() * p->m_VarPosRadius;
            m_PostVarAngle[post] = EscortDraw() * 2.0f * kEscortPi - kEscortPi;
            // This draw lengthens the distance from the leader, while the radius and angle above
            // shift the place sideways in a circle. A draw of 0.5 on a distance of 5 gives 5.5.
            m_PostVarDist[post] = DrawBetween(p->m_VarPosMinDist, p->m_VarPosMaxDist);
            m_PostPosTime[post] = now + DrawBetween(p->m_VarPosMinTime, p->m_VarPosMaxTime);
        }
        scale = m_EscortDistance + m_PostVarDist[post];
    }
    float aim = 0.0f;
    if (aimVaries && hasPost) {
        if (m_PostAimTime[post] < now) {
            // The factor keeps the draw below 1, so a frequency of 1 always aims at the leader,
            // and one of 0 never does.
            if (p->m_VarAimUseLeader && EscortDraw() * 0.999f < p->m_VarAimUseLeaderFrequency) {
                const Vec4 at = LeaderPosition();
                const Vec4 toLeader = {at.x - w.r[3].x, 0.0f, at.z - w.r[3].z, 0.0f};
                const float angle = AngleAround(w.r[2], toLeader);
                // Folds the angle into -pi..pi, so 350 degrees becomes a turn of -10.
                m_PostAim[post] = angle > kEscortPi ? angle - 2.0f * kEscortPi : angle;
            } else {
                m_PostAim[post] = DrawBetween(p->m_VarAimMinAngle, p->m_VarAimMaxAngle);
            }
            m_PostAimTime[post] = now + DrawBetween(p->m_VarAimMinTime, p->m_VarAimMaxTime);
        }
        aim = m_PostAim[post];
    }
    // The height is the frame's own: a place's height in the pattern has no effect.
    position = {origin.x + offset.x * scale, origin.y, origin.z + offset.z * scale, origin.w};
    if (placeVaries && hasPost) {
        const float a = m_PostVarAngle[post], r = m_PostVarRadius[post];
        position.x += std::sin(a) * r;
        position.z += std::cos(a) * r;
    }
    if (aim != 0.0f) {
        // Multiplying on the right turns the translation row along with the axes, so the place is
        // saved and put back.
        const Vec4 keep = w.r[3];
        w = Mat44Mul(w, Mat44RotationY(aim));
        w.r[3] = keep;
    }
    direction = w.r[2];
}

// Without the null test, null would match the first empty post.
int32_t CEscortLeader::PostOf(const CEntity* entity) const {
    if (!entity) return -1;
    for (int32_t k = 0; k < kPosts; ++k)
        if (m_PostFollower[k] == entity) return k;
    return -1;
}

// Gives -1 when the entity holds no post or the pattern has no place for it, so the caller must
// test for a negative value before using it as a distance.
float CEscortLeader::GetNoVelDistToRun(const CEntity* follower) const {
    const CEscortPosition* p = PostPosition(PostOf(follower));
    return PostOf(follower) >= 0 && p ? p->m_NoVelDistToRun : -1.0f;
}

// Uses -1 in the same way. The value is the speed up to which ComputeTarget treats the leader as
// standing.
float CEscortLeader::GetNoVelMaxSpeed(const CEntity* follower) const {
    const CEscortPosition* p = PostPosition(PostOf(follower));
    return PostOf(follower) >= 0 && p ? p->m_NoVelMaxSpeed : -1.0f;
}

// True also when there are no followers, or none that count.
bool CEscortLeader::AreFollowersInSameVehicle(const CCharacter& leader) const {
    return !AnyAwayFromVehicle(m_Followers, m_FollowerCount, leader);
}

// Looks only at followers whose running behaviour is of class NPGE; the leaders' counterpart below
// looks for NPCF.
bool CEscortLeader::IsFollowerGuarding(const void* object) const {
    return AnyGuarding(m_Followers, m_FollowerCount, MakeClassCode("NPGE"), object);
}

void CEscortFollowed::Read(CResourceBank* bank, const oxXMBNode& node) {
    (void)bank;
    m_MaxFollowers = XmbReadInt(node, "MaxFollowers", -1);
}

// Records one side of the link only. The leader's own list is not touched, so the caller has to
// call AddFollower there as well, and undo both on removal.
bool CEscortFollowed::AddLeader(CEntity* leader) {
    if (!leader) return false;
    for (int32_t i = 0; i < m_LeaderCount; ++i)
        if (m_Leaders[i] == leader) return false;
    // The array has a fixed size, so a further leader is logged and refused, not written past its
    // end.
    if (m_LeaderCount >= kLeaders) {
        ObjectLog().Error("Escort of %s: a leader past %d is refused\n",
                          m_Owner && m_Owner->name ? m_Owner->name : "?", kLeaders);
        return false;
    }
    m_Leaders[m_LeaderCount++] = leader;
    return true;
}

bool CEscortFollowed::RemoveLeader(const CEntity* leader) {
    return Remove(m_Leaders, m_LeaderCount, leader);
}

// Compares the leaders' vehicles with the owner's, not with each other, and is true for an empty
// list.
bool CEscortFollowed::AreLeadersInSameVehicle(const CCharacter& owner) const {
    return !AnyAwayFromVehicle(m_Leaders, m_LeaderCount, owner);
}

bool CEscortFollowed::IsLeaderGuarding(const void* object) const {
    return AnyGuarding(m_Leaders, m_LeaderCount, MakeClassCode("NPCF"), object);
}
