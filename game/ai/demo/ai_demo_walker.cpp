/*
 * Turns the decisions of an AI brain into the movement of an actor, and the actor's wishes into
 * commands for that brain. SyncWithAi does both at the hand-shake: it sends the body's state and a
 * follow or goto command, then keeps the brain's speed and heading in actionSpeed and
 * actionHeading. Manage spends them on the frame: it makes the AI entity when it can, steps the
 * link crossing, and then hops or walks. The crossing is shared: OnMsgEUPA fills in its ends, Step
 * advances its request by the AI's progress, and SyncWithAi reports that request back.
 */
#include "game/ai/demo/ai_demo_walker.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/ai/class_registry.h"
#include "engine/ai/objects.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/agents/ai_agents.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/modules/npc_modules.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/world/zones/zone.h"

namespace {

// Headings are kept in degrees; they are multiplied by this for sin and cos, and atan2 results are
// divided by it.
constexpr float kDegToRad = 0.017453292f;
// At or below this speed the walker counts as standing: Move leaves its matrix alone and Manage
// may report it as arrived.
constexpr float kStill = 0.001f;

// A string key: an empty or missing one keeps the default.
void ReadName(const oxXMBNode& node, const char* key, char (&out)[64]) {
    const oxXMBNode field = node.GetChildByName(key);
    if (field.GetType() != kXmbString || field.IsArray()) return;
    const char* text = reinterpret_cast<const char*>(field.GetData());
    if (!text || !text[0]) return;
    // At most 63 characters are copied, and strncpy adds no terminator to a text that long.
    std::strncpy(out, text, sizeof(out) - 1);
    out[sizeof(out) - 1] = '\0';
}

// A number the walker cannot use is replaced by its default, and the bank's fault is said.
float Usable(float value, bool ok, float fallback, const char* owner, const char* key) {
    // The finite test is needed beside `ok`, because infinity passes a check such as width > 0.
    if (ok && std::isfinite(value)) return value;
    ObjectLog().Error("AI walker %s: %s %g is no usable value, %g is used\n", owner, key,
                      static_cast<double>(value), static_cast<double>(fallback));
    return fallback;
}

const char* WalkerName(const CAiDemoWalker& walker) {
    return walker.actorName ? walker.actorName : (walker.name ? walker.name : "");
}

}  // namespace

// Runs straight from start to end and adds a parabola to the height. The factor 4 * s * (1 - s) is
// 0 at both ends and 1 halfway, so with ends at heights 0 and 2 the middle lies at 1 + kHopHeight.
// Times outside the hop are clamped to its ends.
Vec4 CAiDemoCrossing::At(float t) const {
    float s = t / kHopDuration;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    const Vec4 a = start.r[3], b = end.r[3];
    return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s + 4.0f * kHopHeight * s * (1.0f - s),
            a.z + (b.z - a.z) * s, 1.0f};
}

// Two sides answer each other here: `request` is the walker's word, `progress` the AI's. Request
// goes 0 to 1 on progress 1, to 2 on progress 2 once the ends are known, to 3 on progress 3 once
// the hop has run its time, and back to 0 on progress 4. One call makes at most one such move.
void CAiDemoCrossing::Step(int32_t progress, float dt) {
    // The passage let the walker go (the crossing is over or was cancelled): nothing is asked of it.
    if (request != 0 && progress == 0) {
        // With `asked` cleared too, the ends of this crossing cannot start the next one; a new
        // message has to come first.
        request = 0;
        asked = false;
        clock = 0.0f;
        hopDone = false;
        return;
    }
    switch (request) {
        case 0:
            // Taken: ready to be brought to the start.
            if (progress == 1) request = 1;
            break;
        case 1:
            // Progress 2 alone is not enough: without a message, start and end do not belong to
            // this crossing.
            if (asked && progress == 2) {
                request = 2;
                clock = 0.0f;
                hopDone = false;
            }
            break;
        case 2:
            // A negative or NaN dt adds nothing, so the clock never runs backwards.
            clock += dt > 0.0f ? dt : 0.0f;
            if (clock >= kHopDuration) {
                // The clock is held here, so At keeps giving the far end while the walker waits
                // for progress 3.
                clock = kHopDuration;
                hopDone = true;
            }
            // If progress 3 comes early, the request stays at 2 until the hop has run its full
            // time.
            if (hopDone && progress == 3) {
                request = 3;
                ++hops;
            }
            break;
        default:
            // Of the values Step sets, only 3 gets here. The clock and hopDone may stay as they
            // are, since the next hop resets them when it starts.
            if (progress == 4) {
                request = 0;
                asked = false;
            }
            break;
    }
}

CEntityClassDesc CAiDemoWalker::s_ClassDesc = EntityClassDescOf<CAiDemoWalker>(
    MakeClassCode("AIDW"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);

void RegisterAiDemoWalkerClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CAiDemoWalker::s_ClassDesc);
}

// Missing size and speed keys keep what the object already holds, while a missing follow distance
// or angle takes the default. Load calls this on a fresh object, where the two come to the same.
void CAiDemoWalkerParams::Read(const oxXMBNode& node, const char* owner) {
    const CAiDemoWalkerParams defaults;
    ReadName(node, "AiDefinition", aiDefinition);
    width = XmbReadFloat(node, "Width", width);
    // Zero is refused for width and height, but accepted for length, speed and follow distance.
    width = Usable(width, width > 0.0f, defaults.width, owner, "Width");
    height = XmbReadFloat(node, "Height", height);
    height = Usable(height, height > 0.0f, defaults.height, owner, "Height");
    // Has to come after the width, which is its fallback: a width of 0.6, no "Length" key and a
    // negative starting length give a length of 0.6.
    length = XmbReadFloat(node, "Length", length);
    // A walker without a length is as long as it is wide; a negative one in the bank is a fault.
    if (node.GetChildByName("Length").HasValue())
        length = Usable(length, length >= 0.0f, width, owner, "Length");
    else if (length < 0.0f)
        length = width;
    maxSpeed = XmbReadFloat(node, "MaxSpeed", maxSpeed);
    maxSpeed = Usable(maxSpeed, maxSpeed >= 0.0f, defaults.maxSpeed, owner, "MaxSpeed");
    ReadName(node, "FollowEntity", followEntity);
    followDistance = XmbReadFloat(node, "FollowDistance", defaults.followDistance);
    followDistance =
        Usable(followDistance, followDistance >= 0.0f, defaults.followDistance, owner, "FollowDistance");
    followAngle = XmbReadFloat(node, "FollowAngle", defaults.followAngle);
    followAngle = Usable(followAngle, true, defaults.followAngle, owner, "FollowAngle");
    const oxXMBNode g = node.GetChildByName("Goal");
    hasGoal = g.HasValue();
    if (hasGoal) {
        // An axis missing from the Goal node counts as 0.
        goal = {XmbReadFloat(g, "X", 0.0f), XmbReadFloat(g, "Y", 0.0f), XmbReadFloat(g, "Z", 0.0f), 1.0f};
        // A goal off the map is no goal: the walker stands rather than plan towards it.
        if (!std::isfinite(goal.x) || !std::isfinite(goal.y) || !std::isfinite(goal.z)) {
            ObjectLog().Error("AI walker %s: Goal (%g, %g, %g) is no usable point, the walker has no goal\n",
                              owner, static_cast<double>(goal.x), static_cast<double>(goal.y),
                              static_cast<double>(goal.z));
            hasGoal = false;
            goal = defaults.goal;
        }
    }
    openDoors = ReadPropertyBool(node, "OpenDoors", 0);
    activeZone = ReadPropertyU64(node, "ActiveZone");
}

CAiDemoWalker::~CAiDemoWalker() {
    // Covers a walker destroyed without Term; after Term there is no AI entity left and this does
    // nothing.
    DestroyAi();
}

void CAiDemoWalker::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    // Starting fresh drops the values of an earlier Load and any goal a team has written since.
    params = CAiDemoWalkerParams();
    params.Read(node, WalkerName(*this));
}

void CAiDemoWalker::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Init();
    // An id that finds no zone is not the same as no id: HeroInActiveZone then answers false and
    // the walker stands still.
    zone = params.activeZone ? FindZone(bank, params.activeZone) : nullptr;
    if (params.activeZone && !zone)
        ObjectLog().Error("AI walker %s: no active zone 0x%016llX\n", WalkerName(*this),
                          static_cast<unsigned long long>(params.activeZone));
    actionValid = false;
    actionSpeed = 0.0f;
    walkSpeed = 0.0f;
    agent.Reset();
    gotoCommand.Reset();
    followCommand.Reset();
    orientCommand.Reset();
    traversalCommand.Reset();
    actionResult.Reset();
    // The walker itself later sets only three words of the first record; both need their other
    // words filled in here.
    CNPCHumanAiBrain::InitializeMoveRecord(moveRecord);
    CNPCHumanAiBrain::InitializeMoveRecord(secondMoveRecord);
    exchanges = 0;
    agentLogClock = 0.0f;
    followArrivalLogged = false;
    steps = 0;
    arrived = false;
    logClock = 0.0f;
    loggedPathState = -1;
    loggedNodeCount = -1;
    loggedRefinements = 0;
    loggedTargetKind = static_cast<int32_t>(TargetKind::None);
    crossing = CAiDemoCrossing();
}

void CAiDemoWalker::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The AI entity goes first, while the actor it names as its owner has not yet been through the
    // base class's Term.
    DestroyAi();
    zone = nullptr;
    CActorEntity::Term();
}

void CAiDemoWalker::CreateAi() {
    // Manage calls this every frame, so it must return at once when the entity exists. It also
    // means that a wait for the game side, or a failed allocation, is followed by another try on
    // the next frame.
    if (aiEntity || !g_AiManager.GameSide()) return;
    void* memory = ArenaAllocAligned(bank, sizeof(CNPCHumanAiEntityProxy), alignof(CNPCHumanAiEntityProxy));
    if (!memory) {
        ObjectLog().Error("AI walker %s: no memory for its AI entity\n", WalkerName(*this));
        return;
    }
    aiEntity = new (memory) CNPCHumanAiEntityProxy();
    // Type name and owner are set before the create call and `active` before the activate call,
    // since each call is handed this proxy.
    aiEntity->typeName = params.aiDefinition;
    aiEntity->owner = this;
    g_AiManager.CreateAiEntity(aiEntity);
    aiEntity->active = 1;
    g_AiManager.ActivateAiEntity(aiEntity);
}

// Takes things down in order: the agent, the manager's hold on the proxy, then the proxy itself.
// Destroying the proxy first would leave the manager with a dead pointer. A second call does
// nothing.
void CAiDemoWalker::DestroyAi() {
    if (!aiEntity) return;
    if (aiEntity->agent) g_AiManager.DestroyAiEntity(aiEntity->agent);
    aiEntity->agent = nullptr;
    g_AiManager.ForgetAiEntity(aiEntity);
    // The arena keeps the memory until the bank goes.
    aiEntity->~CAiEntity();
    // The proxy was built by placement new in arena memory, so its destructor is called by hand
    // and there is no delete. The null lets CreateAi build another one, in new arena memory.
    aiEntity = nullptr;
}

// The message may come more than once for a crossing. Only the first is logged, but each one
// replaces the ends and flags, and Hop reads the ends anew every frame.
int32_t CAiDemoWalker::OnMsgEUPA(CEntity* sender, CMsgEUPA& message) {
    if (!crossing.asked) {
        const Vec4 a = message.transforms[0].r[3], b = message.transforms[1].r[3];
        ObjectLog().Message(
            "AI walker %s: asked by %s to cross from (%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f), "
            "flags 0x%02X\n",
            WalkerName(*this), sender && sender->name ? sender->name : "?", a.x, a.y, a.z, b.x, b.y, b.z,
            message.word);
    }
    crossing.asked = true;
    crossing.start = message.transforms[0];
    crossing.end = message.transforms[1];
    crossing.flags = message.word;
    return 1;
}

// Hands out the agent, not the proxy; null while either is missing.
void* CAiDemoWalker::GetAiEntity(int32_t) const {
    return aiEntity ? aiEntity->agent : nullptr;
}

// Without a zone id the walker is active at all times. With one, a missing zone or a missing hero
// makes it inactive.
bool CAiDemoWalker::HeroInActiveZone() const {
    if (!params.activeZone) return true;
    if (!zone || !g_Hero) return false;
    return zone->ContainsPoint(g_Hero->WorldPosition()) != nullptr;
}

// Raises the actor's position by half its height: y 2.0 with a height of 1.8 gives 2.9.
Vec4 CAiDemoWalker::AiPosition() const {
    Vec4 p = WorldPosition();
    p.y += 0.5f * params.height;
    return p;
}

// Works in three passes: the body's state into the proxy, the wishes into the agent and commands,
// then the brain's action out into the fields Move uses. The order matters, as each pass relies on
// the exchange before it. Only a missing proxy gives false; an AI object or brain of another class
// ends the work early with true.
bool CAiDemoWalker::SyncWithAi(void* aiObject) {
    if (!aiEntity) return false;
    CAiEntity& ai = *aiEntity;
    const float h = actionHeading * kDegToRad;
    // The AI's positions, goals and queue points are all at mid-height: the steering's "on the queue
    // point" and the queue's height overlap compare them with this one.
    ai.position = AiPosition();
    // Heading 0 faces +Z and 90 faces +X, the same rule as in Move.
    ai.facing = {std::sin(h), 0.0f, std::cos(h), 0.0f};
    ai.sizes[0] = params.width;
    ai.sizes[1] = params.height;
    ai.sizes[2] = params.length;
    ai.maxSpeed = params.maxSpeed;
    ai.speed = active ? walkSpeed : 0.0f;
    // May open doors (permission 2); no opening of its own is under way (permission 1).
    ai.opening[0] = params.openDoors;
    ai.opening[1] = 0;
    // Tells the AI how far the crossing has come; Step reads the answer from
    // scriptedActionProgress on the frame.
    ai.pathObjectRequest = crossing.request;

    auto* object = static_cast<Kaim::CEntity*>(aiObject);
    const bool base = Kaim::IsAiClassOf(object, CZorvaAiBaseEntity::MetaClass());
    ai.Exchange(base ? static_cast<CZorvaAiBaseEntity*>(object) : nullptr);
    if (!base) return true;

    auto* self = static_cast<CZorvaAiBaseEntity*>(object);
    Kaim::CBrain* rawBrain = self->brain.get();
    if (!Kaim::IsAiClassOf(rawBrain, CNPCHumanAiBrain::MetaClass())) return true;
    auto* brain = static_cast<CNPCHumanAiBrain*>(rawBrain);

    // What the walker wants of its brain this frame, through its agent and commands.
    Kaim::CEntity* target = nullptr;
    // Only the hero can be followed. Any other name leaves the target null, and the walker falls
    // back to its goal if it has one.
    if (params.followEntity[0] && g_Hero && g_Hero->actorName &&
        std::strcmp(g_Hero->actorName, params.followEntity) == 0)
        target = static_cast<Kaim::CEntity*>(g_Hero->GetAiEntity(0));
    // Follow wins over goto. An inactive walker, or one with neither target nor goal, stays at
    // none, and the brain's action is then ignored below.
    int32_t mode = CZorvaAiHierarchicalBrain::kModeNone;
    if (active && target && brain->followAgent) {
        mode = CZorvaAiHierarchicalBrain::kModeFollow;
        followCommand.targetEntityOut = target;
        followCommand.followDistanceOut = params.followDistance;
        followCommand.followAngleOut = params.followAngle;
        // The goal follows every move of the target.
        followCommand.replanDistanceOut = 0.0f;
    } else if (active && params.hasGoal && brain->gotoAgent) {
        mode = CZorvaAiHierarchicalBrain::kModeGoto;
        gotoCommand.goalOut = params.goal;
        gotoCommand.goalEntityOut = nullptr;
        // Raised at every exchange, so a goal changed in params, for instance by CAiDemoTeam, is
        // passed on without further notice.
        gotoCommand.newGoal = 1;
    }
    agent.requestedMode = mode;
    agent.modeChangeRequested = 1;
    agent.arrivalRadiusOut = kArrivalRadius;
    agent.exactArrivalOut = 0;
    agent.arrivalFlag2Out = 0;
    // The speed it walks at now: the steering's stop distance is the one from this speed.
    SetAiMoveRecordFloat(moveRecord, kSpeedWord, ai.speed);
    SetAiMoveRecordFloat(moveRecord, kSlowSpeedWord, kSlowSpeed);
    SetAiMoveRecordFloat(moveRecord, kDecelerationWord, kDeceleration);
    // The three words above must be written before agent.Exchange, which takes these records as
    // its source.
    agent.moveRecordSource = moveRecord;
    agent.secondMoveRecordSource = secondMoveRecord;

    agent.Exchange(brain);
    // The first exchange with a brain is acknowledged: its results count from the next one.
    agent.freshAcknowledged = 1;
    // Only the command of the chosen mode meets its agent; the other one is exchanged with null.
    gotoCommand.Exchange(mode == CZorvaAiHierarchicalBrain::kModeGoto ? brain->gotoAgent : nullptr);
    followCommand.Exchange(mode == CZorvaAiHierarchicalBrain::kModeFollow ? brain->followAgent : nullptr);
    orientCommand.Exchange(brain->orientAgent);
    traversalCommand.Exchange(brain->traversalAgent);
    actionResult.Exchange(brain->action.get());
    // At a shut door entity its AI asks the door open; the door swings its leaf on its own frame.
    if (actionResult.openSet && actionResult.openTarget) {
        // This is the thing to be opened; it hides the follow target of the same name above.
        auto* target = static_cast<CEntity*>(actionResult.openTarget);
        // The class test guards the second cast: anything but a door entity is left alone.
        if (target->classDesc && target->classDesc->IsKindOf(CDoor::s_ClassDesc.code))
            static_cast<CDoor*>(target)->aiOpenRequest = this;
    }
    if (mode == CZorvaAiHierarchicalBrain::kModeFollow) {
        brainGoal = {brain->followAgent->goal.x, brain->followAgent->goal.y, brain->followAgent->goal.z,
                     1.0f};
        // An x of 1e30 or more means brainGoal must not be used, although it was copied. In mode
        // none both fields keep their last values.
        hasBrainGoal = brain->followAgent->lastTargetPosition.x < 1e30f;
    } else if (mode == CZorvaAiHierarchicalBrain::kModeGoto) {
        brainGoal = gotoCommand.currentGoal;
        hasBrainGoal = true;
    }
    ++exchanges;
    if (g_GameConfig.Debug.LogAiPaths) {
        agentLogClock += GameFrameTime();
        // Logs the first three exchanges, then about one a second. The small margin keeps a sum
        // that rounding left just under 1.0 from waiting another frame.
        if (exchanges <= 3 || agentLogClock + 1e-4f >= 1.0f) {
            agentLogClock = 0.0f;
            ObjectLog().Message("AI agent %s: exchange %d results %d path %d remaining %.2f\n",
                                WalkerName(*this), exchanges, agent.resultsValid, agent.pathState,
                                static_cast<double>(agent.remainingPathLength));
        }
        if (mode == CZorvaAiHierarchicalBrain::kModeFollow && followCommand.arrived && !followArrivalLogged) {
            followArrivalLogged = true;
            ObjectLog().Message("AI walker %s: follow arrived\n", WalkerName(*this));
        }
    }
    CZorvaPathfinder* pathFinder = brain->ownPlanner.PathFinder();
    // The middleware's steering walks at the path finder's speed, not the move record's.
    if (pathFinder) pathFinder->SetSpeed(params.maxSpeed);

    // The brain's action of its last step.
    actionValid = false;
    // An action lasts for one exchange: when the brain sets no speed, actionValid stays false and
    // the walker slows to a stop instead of going on as before.
    if (mode != CZorvaAiHierarchicalBrain::kModeNone && actionResult.speedSet) {
        const float speed = actionResult.speed;
        // atan2 of x over z undoes the facing rule above: the direction (1, 0, 0) gives 90
        // degrees. Without a new heading the walker keeps its own.
        const float heading =
            actionResult.headingSet
                ? std::atan2(actionResult.headingDirection.x, actionResult.headingDirection.z) / kDegToRad
                : actionHeading;
        // One unusable number drops speed and heading together, so a NaN never gets into the
        // actor's matrix; the old heading stays.
        if (std::isfinite(speed) && std::isfinite(heading)) {
            actionValid = true;
            // Clamped to 0..maxSpeed: the walker neither walks backwards nor exceeds its own
            // limit.
            actionSpeed = speed < 0.0f ? 0.0f : (speed > params.maxSpeed ? params.maxSpeed : speed);
            actionHeading = heading;
        }
    }
    if (!actionValid) actionSpeed = 0.0f;

    if (g_GameConfig.Debug.LogAiPaths && pathFinder && mode != CZorvaAiHierarchicalBrain::kModeNone) {
        const int32_t state = pathFinder->PathState();
        const int32_t nodes = static_cast<int32_t>(pathFinder->Path().size());
        // Logged on change only; a new node count matters just for a path that was found.
        if (state != loggedPathState || (state == Kaim::PATH_FOUND && nodes != loggedNodeCount)) {
            loggedPathState = state;
            loggedNodeCount = nodes;
            ObjectLog().Message("AI path %s: %s, %d nodes, length %.2f\n", WalkerName(*this),
                                Kaim::PathStateName(state), nodes, pathFinder->GetRemainingPathLength());
        }
        // Null when no refined goal is active or it is of another kind, and then nothing is
        // logged.
        const auto* refine = dynamic_cast<const CAiRefineGoal_Npc*>(pathFinder->ActiveRefineGoal());
        if (refine && refine->fullRefinements != loggedRefinements) {
            loggedRefinements = refine->fullRefinements;
            ObjectLog().Message("AI path %s: refined goal (%.2f, %.2f, %.2f)\n", WalkerName(*this),
                                refine->lastRefined.x, refine->lastRefined.y, refine->lastRefined.z);
        }
        if (pathFinder->targetKind != loggedTargetKind) {
            loggedTargetKind = pathFinder->targetKind;
            ObjectLog().Message("AI path %s: target %s\n", WalkerName(*this),
                                TargetKindName(static_cast<TargetKind>(loggedTargetKind)));
        }
    }
    return true;
}

// Moves `current` towards `wanted` by at most one step and never past it. With a step of 0.1,
// going from 1.0 towards 0 gives 0.9, and from 1.0 towards 1.05 gives 1.05.
float CAiDemoWalker::NextWalkSpeed(float current, float wanted, float dt) {
    // A body changes speed at the move record's rate: the brain's stop distance counts on it to slow down
    // that way, and its braking starts from the speed the walker has reached.
    const float change = kDeceleration * (dt > 0.0f ? dt : 0.0f);
    if (!(wanted >= current)) return current - change > wanted ? current - change : wanted;
    return current + change < wanted ? current + change : wanted;
}

void CAiDemoWalker::Move(float dt) {
    // Going inactive stops the walker at once, without the gradual slow-down.
    if (!active) walkSpeed = 0.0f;
    if (!active || !(dt > 0.0f)) return;
    // Without a valid action the wanted speed is 0, so the walker still rolls out along its last
    // heading.
    walkSpeed = NextWalkSpeed(walkSpeed, actionValid ? actionSpeed : 0.0f, dt);
    if (!(walkSpeed > kStill)) return;
    const float h = actionHeading * kDegToRad;
    const float s = std::sin(h), c = std::cos(h);
    // Only x and z change below; the walker keeps the height it stands at.
    Vec4 p = WorldPosition();
    p.x += s * walkSpeed * dt;
    p.z += c * walkSpeed * dt;
    Mat44 frame = kMat44Identity;
    // A turn about the vertical axis with the front in row 2: at heading 90 the front is +X and
    // row 0 is -Z.
    frame.r[0] = {c, 0.0f, -s, 0.0f};
    frame.r[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    frame.r[2] = {s, 0.0f, c, 0.0f};
    frame.r[3] = {p.x, p.y, p.z, 1.0f};
    SetMatrix(frame, true);
    ++steps;
    // Lets Manage log the next stop as a new arrival.
    arrived = false;
}

void CAiDemoWalker::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CActorEntity::Manage();
    CreateAi();
    active = HeroInActiveZone();
    const float dt = GameFrameTime();
    // The request from before Step shows the changes: not 2 before and 2 now is the first hop
    // frame, while 2 before and something else now means landing.
    const uint32_t request = crossing.request;
    crossing.Step(aiEntity ? aiEntity->scriptedActionProgress : 0, dt);
    if (crossing.request == 2) {
        Hop(request != 2);
        // A hopping walker is placed by the arc alone, so Move must not run in the same frame.
        return;
    }
    if (request == 2) Land();
    Move(dt);
    const bool moving = active && walkSpeed > kStill;
    // steps is 0 until the first walked frame, so a walker that never set off is not reported as
    // arrived.
    if (!g_GameConfig.Debug.LogAiPaths || steps == 0) return;
    const Vec4 p = WorldPosition();
    if (!moving && !arrived) {
        // Keeps it to one line per stop.
        arrived = true;
        ObjectLog().Message("AI walker %s: arrived at (%.2f, %.2f, %.2f) after %d steps, speed %.2f\n",
                            WalkerName(*this), p.x, p.y, p.z, steps, static_cast<double>(actionSpeed));
        LogDrawn();
    }
    if (!moving) return;
    logClock += dt;
    if (logClock + 1e-4f < kLogPeriod) return;
    logClock = 0.0f;
    ObjectLog().Message("AI walker %s: at (%.2f, %.2f, %.2f)\n", WalkerName(*this), p.x, p.y, p.z);
    LogDrawn();
}

void CAiDemoWalker::Hop(bool first) {
    const Vec4 a = crossing.start.r[3], b = crossing.end.r[3];
    const float dx = b.x - a.x, dz = b.z - a.z;
    // A hop straight up or down has no direction on the ground, so the walker keeps its heading.
    if (dx * dx + dz * dz > 0.0f) actionHeading = std::atan2(dx, dz) / kDegToRad;
    const float h = actionHeading * kDegToRad;
    const float s = std::sin(h), c = std::cos(h);
    const Vec4 p = crossing.At(crossing.clock);
    Mat44 frame = kMat44Identity;
    frame.r[0] = {c, 0.0f, -s, 0.0f};
    frame.r[2] = {s, 0.0f, c, 0.0f};
    frame.r[3] = p;
    SetMatrix(frame, true);
    // The AI is told a speed of 0 during the hop, and walking builds up from 0 after it.
    walkSpeed = 0.0f;
    if (first) {
        // The clock is shared with the walking log, so it starts over for the hop.
        logClock = 0.0f;
        ObjectLog().Message("AI walker %s: hops from (%.2f, %.2f, %.2f)\n", WalkerName(*this), a.x, a.y, a.z);
    }
    // The arc has run out; the walker is still put on the far end every frame but has nothing new
    // to log.
    if (crossing.hopDone) return;
    logClock += GameFrameTime();
    if (!g_GameConfig.Debug.LogAiPaths || logClock + 1e-4f < 0.1f) return;
    logClock = 0.0f;
    ObjectLog().Message("AI walker %s: hop at (%.2f, %.2f, %.2f)\n", WalkerName(*this), p.x, p.y, p.z);
}

void CAiDemoWalker::Land() {
    // The hop is over: the walker stands on the link's far end, facing the way it hopped.
    const float h = actionHeading * kDegToRad;
    const float s = std::sin(h), c = std::cos(h);
    // Uses the full duration and not crossing.clock, which Step may just have set back to 0; that
    // would put the walker at the start.
    const Vec4 p = crossing.At(CAiDemoCrossing::kHopDuration);
    Mat44 frame = kMat44Identity;
    frame.r[0] = {c, 0.0f, -s, 0.0f};
    frame.r[2] = {s, 0.0f, c, 0.0f};
    frame.r[3] = p;
    SetMatrix(frame, true);
    ObjectLog().Message("AI walker %s: landed at (%.2f, %.2f, %.2f)\n", WalkerName(*this), p.x, p.y, p.z);
}

void CAiDemoWalker::LogDrawn() const {
    // Where the renderer is told to draw the model, and the way its front (the matrix's third row) points:
    // it must follow the walker and face the way it walks.
    if (!display) return;
    const Mat44 drawn = DisplayWorldMatrix();
    // The same measure as actionHeading, so the log can be compared with it: a front of (1, 0, 0)
    // prints 90.0. The result lies between -180 and 180.
    const float facing = std::atan2(drawn.r[2].x, drawn.r[2].z) / kDegToRad;
    ObjectLog().Message("AI walker %s: drawn at (%.2f, %.2f, %.2f) facing %.1f\n", WalkerName(*this),
                        drawn.r[3].x, drawn.r[3].y, drawn.r[3].z, static_cast<double>(facing));
}
