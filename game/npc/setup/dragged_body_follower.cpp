/*
 * Keeps a body of the host at the point where a path motion stands. Load and Init read the motion
 * and find the part, Begin attaches the body to the motion, and from then on Update advances the
 * motion and Hold places the body. The motion advances only in the moving state, while the body is
 * placed again in the other states and during a pause too. The script functions mostly change the
 * motion's mode, the destination or the state, and the next update acts on them; the teleport
 * places the body at once.
 */
#include "game/npc/setup/dragged_body_follower.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/anim_path.h"

namespace {

constexpr CBehaviorStateRecord kDraggedStates[CBhvETSF::kStateCount] = {};
constexpr uint32_t kDraggedUpdateList = 2;

const char* DraggedHostName(const CEntity* host) {
    return host && host->name ? host->name : "?";
}

}  // namespace

CBehaviorClassDesc CBhvETSF::s_ClassDesc = {
    .code = MakeClassCode("ETSF"),
    .defaultStartState = kHolding,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CBhvETSF),
    .factory = &ConstructIn<CBehavior, CBhvETSF>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDraggedStates,
};

void RegisterDraggedBodyFollowerClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CBhvETSF::s_ClassDesc);
}

// A path of 20 m lasting 10 s has a pace of 2 m/s, so a time scaler of 1.5 becomes 3 m/s, and 3
// m/s becomes 1.5 again. The checks at the top keep both divisions away from zero.
float CBhvETSF::ConvertSpeed(const CAnimPath* path, int32_t fromKind, float speed) {
    if (!path || !(path->totalLength > 0.0f) || !(path->totalDuration > 0.0f)) return speed;
    const float metresPerSecond = path->totalLength / path->totalDuration;
    return fromKind == CPathMotion::kByTime ? speed * metresPerSecond : speed / metresPerSecond;
}

void CBhvETSF::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntityBehavior::Load(bankOwner, node);
    m_Motion = CPathMotion();
    m_Motion.ReadProperties(node.GetChildByName("PathDescription"));
    m_DraggedBodyId = ReadPropertyU64(node, "DraggedBody");
    m_DraggedFound = false;
    m_ListGranted = false;
}

void CBhvETSF::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntityBehavior::Init();
    m_Motion.Resolve(bank);
    // Stays false for an id of 0 too; MovesBody accepts that id by itself, as it means the host. A
    // negative index means the part is not there.
    m_DraggedFound = m_DraggedBodyId && owner && owner->body && owner->body->GetType() == kPhysKindRigid &&
                     owner->body->FindContactPart(m_DraggedBodyId, 0) >= 0;
}

void CBhvETSF::Term() {
    m_DraggedFound = false;
    m_Motion.ClearPath();
    CEntityBehavior::Term();
}

void CBhvETSF::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    m_Motion.Restart();
    if (owner) {
        // Told once per behaviour object, so beginning again does not repeat the message.
        if (m_DraggedBodyId && !m_DraggedFound && !m_MissingTold) {
            m_MissingTold = 1;
            ObjectLog().Message("Dragged body of %s: no part %016llx on its body; its path moves nothing\n",
                                DraggedHostName(owner), static_cast<unsigned long long>(m_DraggedBodyId));
        }
        // The body is attached to the motion before Hold snaps it to the starting point.
        if (MovesBody() && m_Motion.HasPathData()) owner->SetBodyMotion(m_Motion, m_DraggedBodyId);
        Hold(true);
        // The grant is remembered, so that End takes back only a permission given here and leaves
        // one the host already had.
        if (!owner->CanJoinList(kDraggedUpdateList)) {
            owner->AllowListC(kDraggedUpdateList);
            m_ListGranted = true;
        }
    }
    m_SavedKind = m_Motion.kind;
    m_SavedSpeed = m_Motion.factor;
    m_DestinationSet = false;
    m_WaitTime = 0.0f;
    CEntityBehavior::Begin(previous, startState, arguments);
}

void CBhvETSF::End(CBehavior* next) {
    CEntityBehavior::End(next);
    if (owner) {
        // Clears the bit of list 2 alone (1 << 2 = 4) and leaves the host's other permissions as
        // they are.
        if (m_ListGranted) owner->permissionsC &= ~(1u << kDraggedUpdateList);
        if (MovesBody()) owner->SetBodyVelocity(m_DraggedBodyId);
    }
    m_ListGranted = false;
}

void CBhvETSF::Hold(bool snap) {
    if (!owner || !MovesBody() || !m_Motion.HasPathData()) return;
    if (snap)
        owner->SnapBodyToPath(m_Motion, nullptr);
    else
        owner->PlaceBody(m_Motion, 0.0f, nullptr);
}

void CBhvETSF::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = GameFrameTime();
    if (state == kHolding) {
        Hold(false);
    } else if (state == kWaiting) {
        Hold(false);
        // A wait of zero or less is over at the first update.
        if (m_WaitTime <= stateTime) {
            m_WaitTime = 0.0f;
            SetState(kMoving);
        }
    } else if (state == kMoving) {
        bool done;
        // Without a destination the motion runs until it reports its end; with one it heads for
        // that time on the path and is done on reaching it.
        if (!m_DestinationSet) {
            m_Motion.SyncTime(dt);
            done = m_Motion.IsFinished();
        } else {
            done = m_Motion.MoveTowardsTime(dt, m_Destination);
        }
        // Placed after the motion has advanced and before the state changes, so the body stands at
        // the final point when holding begins.
        Hold(false);
        if (done) SetState(kHolding);
    }
    CEntityBehavior::Update();
}

void CBhvETSF::UpdatePaused() {
    // The body is still placed during a pause, but the motion does not advance.
    Hold(false);
    CEntityBehavior::UpdatePaused();
}

// Coming from by-distance mode the pace is kept: 3 m/s on a 20 m path of 10 s becomes a scaler of
// 1.5. Only a motion already running by time is set back to 1.0.
void CBhvETSF::FollowPathMove() {
    if (m_Motion.kind == CPathMotion::kByDistance) {
        // From the point reached, at the pace it had.
        const float speed = ConvertSpeed(m_Motion.FollowedPath(), CPathMotion::kByDistance, m_Motion.factor);
        m_Motion.SetMotion(CPathMotion::kByTime, 0.0f);
        m_Motion.factor = speed;
    } else if (m_Motion.kind == CPathMotion::kByTime && m_Motion.factor != 1.0f) {
        m_Motion.factor = 1.0f;
    }
    SetState(kMoving);
}

void CBhvETSF::FollowPathMoveWithValue(float value) {
    if (m_Motion.kind == CPathMotion::kByTime) {
        // Worked out before SetMotion changes the mode, because the conversion needs the old
        // factor. A positive value is taken as it is; otherwise a scaler of 1.5 on a 20 m path of
        // 10 s gives 3 m/s.
        const float speed =
            value > 0.0f ? value
                         : ConvertSpeed(m_Motion.FollowedPath(), CPathMotion::kByTime, m_Motion.factor);
        m_Motion.SetMotion(CPathMotion::kByDistance, 0.0f);
        m_Motion.factor = speed;
    } else if (m_Motion.kind == CPathMotion::kByDistance && value > 0.0f) {
        m_Motion.factor = value;
    }
    SetState(kMoving);
}

void CBhvETSF::FollowPathPause(float duration) {
    m_WaitTime = duration;
    SetState(kWaiting);
    // Restarts the clock even if the follower was already waiting, so a second pause lasts its
    // full duration.
    stateTime = 0.0f;
}

// As a ratio, 5 m of a 20 m path gives 0.25. A path without length gives the plain distance even
// when the ratio is asked for.
float CBhvETSF::FollowedDistance(bool ratio) const {
    const float length = m_Motion.TotalLength();
    const float d = m_Motion.CurrentDistance();
    return ratio && length > 0.0f ? d / length : d;
}

// A path without duration gives the plain time even when the ratio is asked for.
float CBhvETSF::FollowedTime(bool ratio) const {
    const float duration = m_Motion.TotalTime();
    const float t = m_Motion.CurrentTime();
    return ratio && duration > 0.0f ? t / duration : t;
}

// The time is stored even when it is not valid, so m_Destination means something only while
// m_DestinationSet is true.
void CBhvETSF::SetFollowDestination(bool valid, float time) {
    m_DestinationSet = valid;
    m_Destination = time;
}

void CBhvETSF::TeleportToFollowDestination() {
    if (!m_DestinationSet) return;
    // The motion has to jump first, since Hold puts the body wherever the motion stands. The
    // destination stays set afterwards.
    m_Motion.JumpToTime(m_Destination);
    Hold(true);
    SetState(kHolding);
}

// Values outside 0 to 2 are ignored and the current state goes on.
void CBhvETSF::SetFollowState(int32_t newState) {
    if (newState >= kHolding && newState < kStateCount) SetState(newState);
}
