// The NPC without ground: the downward cast, suspension out of the update lists and back, and the news
// of streaming clusters that take its ground away or bring it back.
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

bool (*CNpc::s_GroundCast)(const CNpc& npc, float maxDistance, bool castFlags, float& fraction,
                           uint64_t& cluster) = nullptr;

namespace {

const char* SuspendedName(const CNpc& npc) {
    return npc.name ? npc.name : "?";
}

}  // namespace

// A result above maxDistance means no ground. A hit at fraction 0.25 of a 40 m cast answers 10; a
// miss, or no cast installed, answers 40 plus the tolerance.
float CNpc::GroundDistance(float maxDistance, bool keepGround, bool castFlags, bool extra) {
    (void)extra;
    float fraction = 1.0f;
    uint64_t cluster = 0;
    if (!s_GroundCast || !s_GroundCast(*this, maxDistance, castFlags, fraction, cluster))
        return maxDistance + kCastTolerance;
    // A hit without a cluster leaves the last known ground cluster in place.
    if (keepGround && cluster) groundClusterId = cluster;
    return (fraction < 0.0f ? 0.0f : fraction) * maxDistance;
}

void CNpc::Suspend() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Leaving early when already suspended keeps savedLists from being overwritten.
    if (suspended || IsStateFlag4() || deathKind >= 0) return;
    // Membership is recorded before any list is closed, so that Resume reopens just the lists that
    // were open.
    for (uint32_t k = 1; k <= 4; ++k)
        savedLists[k - 1] = CanJoinList(k) ? 1 : 0;
    // The next list upkeep takes the NPC out of lists 1 to 4.
    for (uint32_t k = 1; k <= 4; ++k)
        DisallowListB(k);
    suspended = 1;
    ObjectLog().Message("NPC %s: suspended\n", SuspendedName(*this));
}

void CNpc::Resume() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!suspended) return;
    for (uint32_t k = 1; k <= 4; ++k)
        if (savedLists[k - 1]) AllowListB(k);
    suspended = 0;
    ObjectLog().Message("NPC %s: resumed\n", SuspendedName(*this));
}

// A request is used up by one cast. With no request pending, a groundless NPC casts on every call
// until ground turns up nearer than the search depth; ground exactly at that depth counts as none.
void CNpc::UpdateGroundCheck() {
    if (groundCheckRequest) {
        groundCheckRequest = 0;
        if (GroundDistance(kGroundSearchDepth, true, true, true) >= kGroundSearchDepth) {
            groundless = 1;
            Suspend();
        }
    } else if (groundless && GroundDistance(kGroundSearchDepth, true, true, true) < kGroundSearchDepth) {
        groundless = 0;
        Resume();
    }
}

void CNpc::PreUpdate() {
    UpdateGroundCheck();
    CCharacter::PreUpdate();
}

void CNpc::OnClusterLeft(CResourceBank* cluster) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (suspended || !cluster || cluster == bank || !CanJoinList(3)) return;
    const float depth = kFallCheckDepth;
    // The second cast is made for its side effect alone: it may update groundClusterId, which the
    // next test compares. If both casts miss, the cluster remembered from earlier decides.
    if (GroundDistance(depth + kCastTolerance, true, true, false) > depth)
        GroundDistance(depth, true, false, true);
    // This path does not set groundless, so it is the return of the same cluster that
    // OnClusterEntered matches by id.
    if (groundClusterId == cluster->id) Suspend();
}

void CNpc::OnClusterEntered(CResourceBank* cluster) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!suspended || !cluster) return;
    if (groundClusterId == cluster->id) {
        Resume();
    } else if (groundless && GroundDistance(kGroundSearchDepth, true, true, true) < kGroundSearchDepth) {
        groundless = 0;
        Resume();
    }
}

void CNpc::CheckFalling() {
    ZORVA_ASSERT_MAIN_THREAD();
    CBehavior* running = runningBehavior;
    const uint32_t current = running && running->classDesc ? running->classDesc->code : kNoClassCode;
    CBehavior* module =
        BehaviorWorld().FindSystemBehavior(this, TranslateBehaviorCode(MakeClassCode("NPFA"), current));
    auto* fall = dynamic_cast<INpcFallModule*>(module);
    if (!body) return;
    Vec4 linear = kVec4Zero;
    body->GetLinearVelocity(linear);
    // Compares squared speed, so a body moving at 0.1 or slower is taken as resting: 0.05 gives
    // 0.0025 and stops here.
    if (linear.x * linear.x + linear.y * linear.y + linear.z * linear.z + linear.w * linear.w <= 0.01f)
        return;
    // No module at all passes and falls back to the default depth; a module that is no fall
    // module, or that refuses, ends the check.
    if (module && (!fall || !fall->CanFall())) return;
    const float depth = fall ? fall->FallMinimumHeight() : kFallCheckDepth;
    // The cast reaches past the depth by the tolerance, so ground lying just beyond it still
    // counts as too far down.
    if (GroundDistance(depth + kCastTolerance, true, true, true) <= depth) return;
    if (!running || !running->classDesc || !running->classDesc->IsKindOf(MakeClassCode("_NPC"))) return;
    // Already falling or thrown: the running fall or projection carries on.
    if (running->state == 24 || running->state == 18) return;
    // State 24 needs a fall module and situation 67 off; otherwise the NPC goes to 18.
    running->SetState(module && !IsSituationOn(67, 0.0f) ? 24 : 18);
}
