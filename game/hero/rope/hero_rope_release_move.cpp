/*
 * Carries the hero through a jump off the rope and hands him back to his walking move. The request
 * number picks the start state, entering a jump state takes the rope body off the wall, and Manage
 * then steers the flight until Land drops him. The flight has two possible carriers: the rope's
 * body while it is active, and his character controller once that body is released, so most steps
 * ask body.IsActive() first. The grip is let go at most once per run, guarded by gripReleased,
 * which Begin must reset. The pure helpers near the top work out directions and velocities, and
 * the state updates apply them.
 */
#include "game/hero/rope/hero_rope_release_move.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/locomotion/hero_move.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_moves.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/ropes/hero_rope_setup.h"

namespace {

// Both ways out, the missing rope in Manage and the normal end in Land, pass this entry, so he
// goes on in the same fall.
constexpr int32_t kReleaseEntryFall = 14;

// Puts the word into the upper half of the second flag word and leaves the first at 0: 0x80000010
// becomes 0x8000001000000000. The widening cast has to come before the shift, because shifting a
// 32-bit value by 32 is undefined.
constexpr CActorBehaviorStateRecord ReleaseRecord(uint32_t high, int64_t clip) {
    return {{0, static_cast<uint64_t>(high) << 32}, clip};
}

// The position in the table is the state number: rows 0 to 7 are the base's common states, and 8
// to 12 must stay in step with EState. An omitted last row would still compile, as an empty
// record.
const CActorBehaviorStateRecord kReleaseStates[CHeroRopeReleaseBehavior::kStateCount] = {
    CHeroRopeBehavior::kCommonStates[0], CHeroRopeBehavior::kCommonStates[1],
    CHeroRopeBehavior::kCommonStates[2], CHeroRopeBehavior::kCommonStates[3],
    CHeroRopeBehavior::kCommonStates[4], CHeroRopeBehavior::kCommonStates[5],
    CHeroRopeBehavior::kCommonStates[6], CHeroRopeBehavior::kCommonStates[7],
    ReleaseRecord(0x80000010u, 0x58c),  // 8 out to one side
    ReleaseRecord(0x80000010u, 0x58d),  // 9 its end
    ReleaseRecord(0x80000010u, 0x58e),  // 10 out to the other side
    ReleaseRecord(0x80000010u, 0x58f),  // 11 its end
    ReleaseRecord(0x80000210u, 0x5cb),  // 12 forward
};

float ReleaseLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

// Null for no hero, no body or a body of another kind, so each use tests the result before
// touching the controller.
CCharacterPhysController* ReleaseCharacterOf(VoskarEntity* hero) {
    return hero && hero->body && hero->body->IsType(kPhysKindCharacter)
               ? dynamic_cast<CCharacterPhysController*>(hero->body)
               : nullptr;
}

}  // namespace

CBehaviorClassDesc CHeroRopeReleaseBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPF"),
    .categoryMask = 0x40,
    .defaultStartState = kSideJumpLeft,
    .parent = &CHeroRopeBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroRopeReleaseBehavior),
    .factory = &ConstructIn<CBehavior, CHeroRopeReleaseBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kReleaseStates,
};

// A second call does nothing. The flag is a plain bool, which is why the function insists on the
// main thread.
void RegisterHeroRopeReleaseMove() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CHeroRopeReleaseBehavior::s_ClassDesc);
}

// ---- The arithmetic ------------------------------------------------------------------------------------

int32_t CHeroRopeReleaseBehavior::MapRequest(int32_t request) {
    // The sender of 23 and 24 is TryJumpOff, which picks 23 for a direction below 0 and 24
    // otherwise, so the two ends must agree on the sides.
    switch (request) {
        case 23:
            return kSideJumpLeft;
        case 24:
            return kSideJumpRight;
        case 25:
            return kForwardJump;
        default:
            return -1;
    }
}

// Damping scales the sideways part only: 0 leaves 3.5, 0.2 gives 2.8 and 1 leaves just the
// vertical speed.
Vec4 CHeroRopeReleaseBehavior::SideVelocity(const Vec4& direction, float damping, float verticalSpeed) {
    const float s = kSideSpeed * (1.0f - damping);
    return {direction.x * s, direction.y * s + verticalSpeed, direction.z * s, 0.0f};
}

Vec4 CHeroRopeReleaseBehavior::WallPushAway(const Vec4& d, const Vec4& n) {
    const float along = Vec4DotXYZ(d, n);
    const Vec4 p{n.x * along, n.y * along, n.z * along, 0.0f};
    const float l = ReleaseLength(p);
    if (!(l > 0.0f)) return {0, 0, 0, 0};
    return Vec4Scale(p, (l - kWallDistance) / l);
}

// The test is on the squared length, so an axis counts as vertical when its horizontal part is
// shorter than about 0.03. If both axes are vertical the world's x axis stands in, so the result
// is a horizontal unit vector in each case.
Vec4 CHeroRopeReleaseBehavior::SideDirection(const Vec4& first, const Vec4& second, bool otherSide) {
    Vec4 d{first.x, 0.0f, first.z, 0.0f};
    if (Vec4DotXYZ(d, d) < 0.001f) d = {second.x, 0.0f, second.z, 0.0f};
    const float l = ReleaseLength(d);
    d = l > 0.0f ? Vec4Scale(d, 1.0f / l) : Vec4{1, 0, 0, 0};
    return otherSide ? Vec4Scale(d, -1.0f) : d;
}

// With damping 0.25 the horizontal speed is 3, while the rise stays at 2. For a facing that is
// almost vertical the whole vector is normalised and its y is then dropped, which leaves hardly
// any horizontal speed; a zero facing becomes the z axis.
Vec4 CHeroRopeReleaseBehavior::ForwardGoal(const Vec4& forward, float damping) {
    Vec4 f{forward.x, 0.0f, forward.z, 0.0f};
    const float l = ReleaseLength(f);
    if (l > 0.001f) {
        f = Vec4Scale(f, 1.0f / l);
    } else {
        const float whole = ReleaseLength(forward);
        f = whole > 0.0f ? Vec4Scale(forward, 1.0f / whole) : Vec4{0, 0, 1, 0};
    }
    const float k = kForwardSpeed * (1.0f - damping);
    return {f.x * k, kForwardRise, f.z * k, 0.0f};
}

// The weight is t / 0.3, so at 0.15 s the result lies halfway between u and the goal. The early
// returns keep the weight within 0 to 1, so the goal is never overshot.
Vec4 CHeroRopeReleaseBehavior::ForwardVelocity(const Vec4& u, const Vec4& goal, float t) {
    if (t <= 0.0f) return u;
    if (t >= kForwardBlendTime) return {goal.x, goal.y, goal.z, 0.0f};
    const float w = t * 3.3333333f;
    return {u.x + (goal.x - u.x) * w, u.y + (goal.y - u.y) * w, u.z + (goal.z - u.z) * w, 0.0f};
}

// ---- Life cycle ----------------------------------------------------------------------------------------

void CHeroRopeReleaseBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CHeroRopeBehavior::Load(owner, node);
    verticalSpeed.Read(owner, node.GetChildByName("vertical_speed"));
    horizontalSpeed.Read(owner, node.GetChildByName("horizontal_speed"));
}

// The curves go through Load, Init and then Start on entering a side jump; Resolve works on the
// references that Load has read.
void CHeroRopeReleaseBehavior::Init() {
    CHeroRopeBehavior::Init();
    verticalSpeed.Resolve(bank);
    horizontalSpeed.Resolve(bank);
}

// Undoes the setup in reverse order, the two curves first and the base last.
void CHeroRopeReleaseBehavior::ClearRuntime() {
    verticalSpeed.Release();
    horizontalSpeed.Release();
    CHeroRopeBehavior::ClearRuntime();
}

// Missing arguments and an unknown request give the same answer, -1.
int32_t CHeroRopeReleaseBehavior::GetStartState(const int32_t* arguments) {
    return arguments ? MapRequest(arguments[0]) : -1;
}

void CHeroRopeReleaseBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroRopeBehavior::Begin(previous, startState, arguments);
    // Leftovers of an earlier run must go: with gripReleased still set, ReleaseGrip would return
    // at once and he would never let go of the rope.
    wallPushAway = {0, 0, 0, 0};
    gripReleased = descending = false;
}

void CHeroRopeReleaseBehavior::EnterState(int32_t s, int32_t previous) {
    CHeroRopeBehavior::EnterState(s, previous);
    // The common states are finished by the base call above; only the jump states and their ends
    // go on.
    if (s < kCommonStateCount) return;
    CHeroRope* rope = Rope();
    if (s == kSideJumpLeft || s == kSideJumpRight || s == kForwardJump) {
        if (rope) {
            // His figure keeps the height the swing lifted it to on his body.
            rope->hangLiftGoal = rope->hangLift;
            // Stays the identity while the rope body is inactive, which makes the side jump run
            // along the world's x axis.
            Mat44 m = kMat44Identity;
            if (rope->body.IsActive()) rope->body.GetTransform(m);
            if (s != kForwardJump) {
                jumpDirection = SideDirection(m.r[0], m.r[1], s == kSideJumpRight);
                verticalSpeed.Start();
                horizontalSpeed.Start();
                wallPushAway = WallPushAway(Vec4SubXYZ(rope->wallPoint, m.r[3]), rope->wallNormal);
                // kAtWall has to be read here, before it is cleared below; tested later, the push
                // would come out as zero on every jump.
                if (!(rope->flags & CHeroRope::kAtWall)) wallPushAway = {0, 0, 0, 0};
            }
            // The flight begins without a wall: the contact flags go together with kAtWall, and
            // the solver is switched off so that it does not draw him back.
            rope->body.flags &= ~(CHeroRopePhysController::kBlocked | CHeroRopePhysController::kWallContact);
            rope->body.flags |= CHeroRopePhysController::kSolverOff;
            rope->flags &= ~CHeroRope::kAtWall;
            rope->body.gravityFactor = 1.0f;
            rope->flags |= CHeroRope::kLetGo;
            // The side jumps let go at once; the forward jump on its clip's event.
            if (s != kForwardJump) ReleaseGrip();
        }
    } else if (s == kSideJumpLeftEnd || s == kSideJumpRightEnd) {
        // The end states only wait for their clip, so the remaining speed is taken away here or he
        // would slide through it. Land later reads this controller's velocity when the rope body
        // is inactive.
        if (CCharacterPhysController* c = ReleaseCharacterOf(Hero())) c->SetLinearVelocity({0, 0, 0, 0});
    }
    LogRopeMoveState(*this, "HRPF", s);
    LogRelease();
}

// A side jump can be left before its update has released the rope body, so an active one is
// released here. The forward jump leaves that to Land.
void CHeroRopeReleaseBehavior::LeaveState(int32_t s, int32_t next) {
    CHeroRopeBehavior::LeaveState(s, next);
    if (s != kSideJumpLeft && s != kSideJumpRight) return;
    CHeroRope* rope = Rope();
    if (rope && rope->body.IsActive()) rope->body.Release();
    if (CCharacterPhysController* c = ReleaseCharacterOf(Hero())) c->SetAngularVelocity({0, 0, 0, 0});
}

void CHeroRopeReleaseBehavior::OnSequenceEnd(bool interrupted) {
    (void)interrupted;
    Land();
}

int32_t CHeroRopeReleaseBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    // A repeated event, or one that comes after the time limit has already let go, has no effect
    // because ReleaseGrip tests gripReleased.
    if (message.IsId("ReleaseRope")) ReleaseGrip();
    return CHeroRopeBehavior::OnMsgCustom(sender, message);
}

void CHeroRopeReleaseBehavior::ReleaseGrip() {
    CHeroRope* rope = Rope();
    if (!rope || gripReleased) return;
    gripReleased = true;
    descending = false;
    if (rope->link) rope->DetachLink();
    // Free of the grip, his figure stands on his body's foot again (nothing holds the body up to lift).
    rope->hangLift = rope->hangLiftGoal = 0.0f;
    const VoskarEntity* hero = Hero();
    Vec4 v{0, 0, 0, 0};
    if (rope->body.IsActive()) rope->body.GetLinearVelocity(v);
    const Vec4 p = hero ? hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
    ObjectLog().Message("Hero rope release: let go at (%.2f, %.2f, %.2f), velocity (%.2f, %.2f, %.2f)\n",
                        double(p.x), double(p.y), double(p.z), double(v.x), double(v.y), double(v.z));
}

// ---- The frame -----------------------------------------------------------------------------------------

void CHeroRopeReleaseBehavior::Manage() {
    CBehavior::Manage();
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    // Without the rope there is nothing to fly on, so he is dropped straight away, and no later
    // line may use the null pointer.
    if (!rope || !hero) {
        if (hero) DropHero(*hero, kReleaseEntryFall);
        return;
    }
    const float dt = GameFrameTime();
    // PreUpdate and PostUpdate enclose the state's update only while the link is held. Each asks
    // for itself, because the grip can be let go between the two.
    if (rope->HeldLink()) rope->PreUpdate();
    if (HandleCommonState()) return;
    switch (state) {
        case kSideJumpLeft:
        case kSideJumpRight:
            UpdateSideJump(dt);
            break;
        case kSideJumpLeftEnd:
        case kSideJumpRightEnd:
            if (CommonAnimationDone()) Land();
            break;
        case kForwardJump:
            UpdateForwardJump(dt);
            break;
        default:
            Land();
            break;
    }
    // Land may have handed him to another behaviour during the update; placing him now would
    // interfere with his new move.
    if (hero->runningBehavior != this) return;
    if (rope->HeldLink()) rope->PostUpdate(dt);
    PlaceHero();
}

void CHeroRopeReleaseBehavior::PlaceHero() {
    // Upright on his facing (the held link's frame while he lets go).
    PlaceHeroBelowRopeBody();
}

void CHeroRopeReleaseBehavior::UpdateSideJump(float dt) {
    CHeroRope* rope = Rope();
    const float t = stateTime;
    // Falls from 1 to 0 over the upright time: 0.5 at 0.25 s, 0 from 0.5 s on.
    rope->catchValue = t <= kSideUprightTime ? std::max(0.0f, 1.0f - 2.0f * t) : 0.0f;
    float vy = 0.0f, unused = 0.0f;
    verticalSpeed.Advance(dt, vy);
    // The horizontal curve's value is not applied. It is advanced so that the landing test at the
    // end of this function can see it finish.
    horizontalSpeed.Advance(dt, unused);
    Vec4 v = SideVelocity(jumpDirection, Params().jumpSideOutVelocityDamping, vy);
    // The push lasts 1 s and the rope body is released after 0.5 s, so it acts on both carriers in
    // turn.
    if (t <= kSidePushTime) v = Vec4AddXYZ(v, wallPushAway);
    if (g_GameConfig.Debug.LogHeroStates)
        if (const VoskarEntity* hero = Hero()) {
            const Vec4 p = hero->worldMatrix.r[3];
            ObjectLog().Message(
                "Hero rope release: side jump at %.3f s, vertical speed %.2f, feet (%.3f, %.3f, %.3f)\n",
                double(t), double(vy), double(p.x), double(p.y), double(p.z));
        }
    v.w = 0.0f;
    if (rope->body.IsActive()) {
        if (t > kSideUprightTime) {
            // Uprighted: his character physics takes him on with the jump's velocity.
            rope->body.Release();
            if (CCharacterPhysController* c = ReleaseCharacterOf(Hero())) c->SetLinearVelocity(v);
            return;
        }
        rope->body.SetPendingLinearVelocity(v);
        rope->body.pendingAngularVelocity = {0, 0, 0, 0};
        rope->body.flags |= CHeroRopePhysController::kPendingAngular;
        return;
    }
    // Reached only once the rope body is inactive. He lands when the upright time is over and both
    // curves have run out.
    if (CCharacterPhysController* c = ReleaseCharacterOf(Hero())) c->SetLinearVelocity(v);
    if (t > kSideUprightTime && verticalSpeed.IsFinished() && horizontalSpeed.IsFinished()) Land();
}

void CHeroRopeReleaseBehavior::UpdateForwardJump(float dt) {
    (void)dt;
    CHeroRope* rope = Rope();
    const float t = stateTime;
    rope->catchValue = t <= kForwardUprightTime ? std::max(0.0f, 1.0f - 5.0f * t) : 0.0f;
    if (rope->body.IsActive()) {
        Vec4 u{0, 0, 0, 0};
        rope->body.GetLinearVelocity(u);
        Mat44 m;
        rope->body.GetTransform(m);
        // A zero reference facing means none has been set, so the body's own third axis is used
        // instead.
        const Vec4 forward = Vec4DotXYZ(rope->body.referenceFacing, rope->body.referenceFacing) > 0.0f
                                 ? rope->body.referenceFacing
                                 : m.r[2];
        const Vec4 v = ForwardVelocity(u, ForwardGoal(forward, Params().jumpFrontVelocityDamping), t);
        // Only while the link is held is the velocity steered. As u is read afresh each frame, the
        // blend starts from the speed he has now and not from the one at take-off.
        if (rope->HeldLink()) {
            rope->body.SetPendingLinearVelocity(v);
            rope->body.pendingAngularVelocity = {0, 0, 0, 0};
            rope->body.flags |= CHeroRopePhysController::kPendingAngular;
        }
    }
    // The clip's "ReleaseRope" event lets go; a clip without it lets go at the same moment of the jump.
    if (!gripReleased && t >= kReleaseFallback) ReleaseGrip();
    // Asked after the release above, so the flight's checks begin in the very frame in which he
    // lets go.
    if (rope->HeldLink()) return;
    // Let go, his body flies on by itself; he lands once it comes down onto a floor (his walking move's
    // fall carries no speed of its own into the flight).
    if (!rope->body.IsActive() || t > kFlightLimit) {
        Land();
        return;
    }
    Vec4 v{0, 0, 0, 0};
    rope->body.GetLinearVelocity(v);
    // Coming down, he has landed once the floor stops his body's fall.
    if (v.y < -kLandingSpeed) descending = true;
    // The flag is needed because v.y is also near 0 at the top of the jump, where he must not
    // land. A fall at -2.5 sets it, and a later -0.3, above -0.5, then counts as stopped by a
    // floor.
    if (descending && v.y > -0.5f * kLandingSpeed) Land();
}

void CHeroRopeReleaseBehavior::Land() {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    CHeroRope* rope = Rope();
    Vec4 v{0, 0, 0, 0};
    if (rope && rope->body.IsActive()) {
        // The velocity is copied before the body is released, so the flight's speed outlives it
        // and can be passed on below.
        rope->body.GetLinearVelocity(v);
        rope->body.Release();
    } else if (CCharacterPhysController* c = ReleaseCharacterOf(hero)) {
        c->GetLinearVelocity(v);
    }
    v.w = 0.0f;
    DropHero(*hero, kReleaseEntryFall);
    // Still the running behaviour means that the drop did not take place, so the controller is
    // left alone.
    if (hero->runningBehavior == this) return;
    if (CCharacterPhysController* c = ReleaseCharacterOf(hero)) c->SetLinearVelocity(v);
    // His walking move's fall carries on with the jump's speed along his facing, dying down as it does
    // after a jump of his own.
    if (auto* move = dynamic_cast<CHeroMoveBehavior*>(hero->runningBehavior)) move->StartSpeedDecay(-1.0f);
    ObjectLog().Message("Hero rope release: landed from (%.2f, %.2f, %.2f), velocity (%.2f, %.2f, %.2f)\n",
                        double(hero->worldMatrix.r[3].x), double(hero->worldMatrix.r[3].y),
                        double(hero->worldMatrix.r[3].z), double(v.x), double(v.y), double(v.z));
}

void CHeroRopeReleaseBehavior::LogRelease() const {
    // Reads the velocity from the same carrier as Land does, the rope body first and the
    // controller otherwise.
    if (!g_GameConfig.Debug.LogHeroStates) return;
    const CHeroRope* rope = Rope();
    Vec4 v{0, 0, 0, 0};
    if (rope && rope->body.IsActive())
        rope->body.GetLinearVelocity(v);
    else if (CCharacterPhysController* c = ReleaseCharacterOf(Hero()))
        c->GetLinearVelocity(v);
    ObjectLog().Message("Hero rope release: state %d, velocity (%.2f, %.2f, %.2f)\n", state, double(v.x),
                        double(v.y), double(v.z));
}
