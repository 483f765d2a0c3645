/*
 * Runs a car as a game actor: settings read at load are bound to the model and the physics
 * controller at Init, and the per-frame pass then makes the drawn car follow the simulated one.
 * Driver commands are clamped into the input fields by SetDriverInput and copied to the controller
 * when FilterDriverInput is called. The frame pass works in a fixed order: local matrices of the
 * wheels and steering wheel, then the model tree's world matrices, then seat changes and exits,
 * then the riders, and last the log. The hero is reached through hooks that may be unset, so they
 * are tested before being called.
 */
#include "game/vehicles/entity/vehicle_entity.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/scene/hierarchy.h"
#include "game/core/input/input_config.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/data/surface_materials.h"
#include "game/resources/display_instances.h"

CEntityClassDesc CVehicleEntity::s_ClassDesc = EntityClassDescOf<CVehicleEntity>(
    MakeClassCode("AVHC"), &g_ActorManager, kEntityKindActor, &CActorEntity::s_ClassDesc);

namespace {

// Gates the Message lines here; the two Error lines in Init are written whatever its value.
bool s_logVehicles = false;

// The fixed nodes' names, in the records' order, and which of them are wheels.
constexpr const char* kNodeNames[kVehicleNodeCount] = {"BODY",     "wheel_FL", "wheel_FR",      "wheel_RL",
                                                       "wheel_RR", "COCKPIT",  "Steering_wheel"};
// Runs parallel to kNodeNames and the VehicleNode enum: an entry added or moved in one has to be
// added or moved in the other two.
constexpr uint8_t kNodeIsWheel[kVehicleNodeCount] = {0, 1, 1, 1, 1, 0, 0};

// A node's local matrix can be written when it has a slot in a hierarchy.
bool Writable(const oxGfxNode* node) {
    // The hierarchy is read through the node's link 1, to match set 1, which the callers write and
    // read. The index test keeps them from reaching past the hierarchy's nodes.
    const oxGfxHierarchy* hierarchy = node ? node->link[1].hierarchy : nullptr;
    return hierarchy && hierarchy->local[1] && node->link[1].index < hierarchy->NodeCount();
}

// Depth first, a node before its children, so with duplicate names the first one met on the way
// down wins. A null root gives null.
oxGfxNode* FindNamedNode(oxGfxNode* node, uint64_t name) {
    if (!node) return nullptr;
    if (node->name == name) return node;
    for (auto* it = node->children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        if (oxGfxNode* found = FindNamedNode(it->key, name)) return found;
    return nullptr;
}

// The length of a matrix row's x, y, z part is the scale along that axis; w is left out.
float RowLength(const Vec4& r) {
    return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
}

}  // namespace

void RegisterVehicleClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The flag is a plain bool, so it relies on the main-thread check above; later calls return
    // without registering twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CVehicleEntity::s_ClassDesc);
    InstallHoldPositionBankType();
    // The wheels' grip by surface comes from the game data's surface-material rows.
    InstallSurfaceMaterialReader();
}

void SetVehicleLogging(bool on) {
    s_logVehicles = on;
    SetCarSoundLogging(on);
}

// Only values are read here. The node and the bank are kept because Init hands them to the
// controller later, once the body exists.
void CVehicleEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorEntity::Load(owner, node);
    dataNode = node;
    ownerBank = owner;
    vehicleType = XmbReadInt(node, "VehiculeType", 0);
    enableTrapHelper = XmbReadInt(node, "EnableTrapHelper", 1) != 0 ? 1 : 0;
    // The data holds km/h and the field m/s, the factor being 1/3.6: the default of 1 km/h becomes
    // about 0.278 m/s.
    minSpeedToConsiderMoving = XmbReadFloat(node, "MinSpeedToConsideringMoving", 1.0f) * 0.2777778f;
    timeToBrakeAtStopBeforeReverse = XmbReadFloat(node, "TimeToBrakeAtStopBeforeReverse", 0.2f);
    const oxXMBNode suspensions = node.GetChildByName("Suspensions");
    frontSuspensionLength = XmbReadFloat(suspensions.GetChildByName("FrontSuspensions"), "fLength", 0.4f);
    backSuspensionLength = XmbReadFloat(suspensions.GetChildByName("BackSuspensions"), "fLength", 0.4f);
    steeringWheel.Read(node);
    holdPositions = ReadHoldPositionSet(node);
}

void CSteeringWheelIK::Read(const oxXMBNode& vehicleData) {
    const oxXMBNode block = vehicleData.GetChildByName("SteeringWheel");
    minAngle = XmbReadFloat(block, "MinAngle", 0.0f);
    maxAngle = XmbReadFloat(block, "MaxAngle", 0.0f);
    // A value that is not finite would pass through Advance into the steering wheel's matrix, so
    // it becomes 0 here.
    if (!std::isfinite(minAngle)) minAngle = 0;
    if (!std::isfinite(maxAngle)) maxAngle = 0;
    // Only a starting value: the first Advance works the angle out again from the smoothed
    // steering, and a steering of 0 gives the midpoint of the two end angles.
    angle = 0;
    smoothedSteering = 0;
}

// With dt 0.05 the step is 0.1: from 0, a command of 1 moves the smoothed steering to 0.1, and
// with end angles -2 and 2 the angle becomes -2 + 4 * 1.1 * 0.5 = 0.2. Going from centre to a full
// turn takes half a second.
float CSteeringWheelIK::Advance(float steeringCommand, float dt) {
    const float target = std::isfinite(steeringCommand) ? steeringCommand : 0.0f;
    // A negative or non-finite dt gives a step of 0, which leaves the smoothed steering where it
    // is.
    const float step = 2.0f * (std::isfinite(dt) && dt > 0 ? dt : 0.0f);
    const float gap = target - smoothedSteering;
    // Once the gap is smaller than a step it lands exactly on the target; otherwise it would swing
    // back and forth around it.
    smoothedSteering = std::fabs(gap) < step ? target : smoothedSteering + (gap > 0 ? step : -step);
    const float s = smoothedSteering;
    // At or past either end the end angle itself is returned, so the wheel never turns beyond its
    // limits. The interpolation works just as well when minAngle is the larger of the two.
    angle = s <= -1 ? minAngle : s >= 1 ? maxAngle : minAngle + (maxAngle - minAngle) * (s + 1) * 0.5f;
    return angle;
}

// The 16 floats are four rows of four, with the translation in the last row.
Mat44 WheelNodeMatrix(const Mat44& bind, const float wheelInChassis[16]) {
    Mat44 wheel;
    for (int r = 0; r < 4; ++r)
        wheel.r[r] = {wheelInChassis[r * 4 + 0], wheelInChassis[r * 4 + 1], wheelInChassis[r * 4 + 2],
                      wheelInChassis[r * 4 + 3]};
    // Only the row lengths of the bind matrix are used. Its rotation and translation are dropped
    // because the wheel's matrix already carries both in chassis space, and applying them again
    // would count them twice. The fourth factor of 1 leaves the translation unscaled.
    const Mat44 scale =
        Mat44SetScale({RowLength(bind.r[0]), RowLength(bind.r[1]), RowLength(bind.r[2]), 1.0f});
    return Mat44Mul(scale, wheel);
}

Mat44 SteeringWheelNodeMatrix(const Mat44& bind, float angle) {
    // Turned in its own frame, so that it spins where the model puts it rather than swinging round the
    // cockpit's origin.
    return Mat44Mul(Mat44RotationZ(angle), bind);
}

// Looks each name up first among the display's sub-instances, then in the model's tree. Init must
// call this before setting up the controller, because the suspension tops it fills are what
// GetWheelHardpoint returns.
void CVehicleEntity::FindModelNodes() {
    wheelNodeCount = 0;
    for (int i = 0; i < kVehicleNodeCount; ++i) {
        CVehicleNodeRecord& record = nodes[i];
        // Resetting the record first means that a second call keeps no node from an earlier model.
        record = CVehicleNodeRecord();
        record.flag = kNodeIsWheel[i];
        // Continues rather than returns, so that without a display the remaining records are still
        // reset and given their wheel flag.
        if (!display) continue;
        const uint64_t id = HashString(kNodeNames[i]);
        const oxGfxInstance* instance = FindSubInstance(subInstances, id, display);
        oxGfxNode* node = instance && instance->node ? instance->node : nullptr;
        // A node that no instance names (a pivot) is found in the model's tree by its own name.
        if (!node) node = FindNamedNode(ModelTreeRoot(), id);
        if (!node) continue;
        record.node = node;
        record.index = node->link[1].index;
        // The model's tree may be shared, and moved by now: its placement as loaded.
        record.bind = node->ltm;
        // Init compares this count with 4 to decide whether the car may be simulated.
        if (record.flag) ++wheelNodeCount;
    }
    // The hubs are where the model puts its wheels.
    const Mat44 binds[4] = {nodes[kNodeWheelFL].bind, nodes[kNodeWheelFR].bind, nodes[kNodeWheelRL].bind,
                            nodes[kNodeWheelRR].bind};
    WheelHubsAndSuspensionTops(binds, frontSuspensionLength, backSuspensionLength, hubPoints, suspensionTops);
}

void WheelHubsAndSuspensionTops(const Mat44 (&wheelBinds)[4], float frontLength, float backLength,
                                kit::Vector4 (&hubs)[4], kit::Vector4 (&tops)[4]) {
    for (int i = 0; i < 4; ++i) {
        const Vec4& at = wheelBinds[i].r[3];
        hubs[i] = {at.x, at.y, at.z, 0};
        tops[i] = hubs[i];
        // Indices 0 and 1 are the front wheels, 2 and 3 the rear. A front hub at height 0.3 with a
        // length of 0.4 has its top at 0.7.
        tops[i].y += i < 2 ? frontLength : backLength;
    }
}

// The fallback for when PlaceModelTree returns false. A display without a root, or a root without
// a slot in a hierarchy, is left alone.
void CVehicleEntity::PlaceOwnModelTree() {
    oxGfxNode* root = display ? display->root : nullptr;
    oxGfxHierarchy* hierarchy = root ? root->link[1].hierarchy : nullptr;
    if (!hierarchy || root->link[1].index >= hierarchy->NodeCount()) return;
    // The wheels were placed after the display's matrices this frame: the tree is brought up to date now, so
    // that what is drawn and what the hands hold are this frame's.
    hierarchy->SetLocalMatrix(root->link[1].index, Mat44Mul(root->ltm, DisplayWorldMatrix()));
    // Has to follow the root's new local matrix, since the world matrices that NodeWorldMatrix
    // reads are brought up to date here.
    hierarchy->UpdateFromRoot(1);
}

// On false, out is left untouched. The matrix is the one from the hierarchy's last update, so
// within a frame it is current only after ActorPass3 has placed the tree.
bool CVehicleEntity::NodeWorldMatrix(int which, Mat44& out) const {
    if (which < 0 || which >= kVehicleNodeCount || !Writable(nodes[which].node)) return false;
    const oxGfxNode* node = nodes[which].node;
    out = node->link[1].hierarchy->world[1][node->link[1].index];
    return true;
}

void CVehicleEntity::UpdateModelNodes(float dt) {
    const CVehiclePhysController* controller = GetVehicleController();
    const CVehicleInstance* car = controller ? controller->GetInstance() : nullptr;
    // The loop pairs wheelStates 0 to 3 with the four consecutive wheel nodes, so any other wheel
    // count is skipped and the nodes keep their last matrices.
    if (car && car->wheelCount == 4) {
        for (int i = 0; i < 4; ++i) {
            const CVehicleNodeRecord& record = nodes[kNodeWheelFL + i];
            if (!Writable(record.node)) continue;
            record.node->link[1].hierarchy->SetLocalMatrix(
                record.index, WheelNodeMatrix(record.bind, car->wheelStates[i].localMatrix));
        }
    }
    // Runs without a controller too: the command is then 0 and the steering wheel eases back to
    // its middle.
    steeringWheel.Advance(controller ? controller->steering : 0.0f, dt);
    const CVehicleNodeRecord& wheel = nodes[kNodeSteeringWheel];
    if (Writable(wheel.node))
        wheel.node->link[1].hierarchy->SetLocalMatrix(
            wheel.index, SteeringWheelNodeMatrix(wheel.bind, steeringWheel.angle));
}

oxPhysController* CVehicleEntity::CreatePhysicsController(uint32_t kind) {
    // Other kinds and other vehicle types get whatever the actor creates, in which case
    // GetVehicleController finds no vehicle controller.
    if (kind == 1 && vehicleType >= 0 && vehicleType <= 2) return new CVehiclePhysController(this);
    return CActorEntity::CreatePhysicsController(kind);
}

// Null when there is no body or when the body is another sort of controller, so callers test the
// result before using it.
CVehiclePhysController* CVehicleEntity::GetVehicleController() const {
    return dynamic_cast<CVehiclePhysController*>(body);
}

bool CVehicleEntity::IsOutOfOrder() const {
    const CVehiclePhysController* controller = GetVehicleController();
    // A vehicle without a vehicle controller is never reported as out of order.
    return controller && controller->IsVehicleStuck();
}

namespace {

const char* NameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

// The kind a place's validity is asked for: 0 the hero, 1 any other character.
int32_t ValidityKind(const CEntity* character) {
    // While the hero hook is unset, everyone counts as kind 1.
    return CLinkAction::s_Hero && CLinkAction::s_Hero() == character ? 0 : 1;
}

}  // namespace

bool CVehicleEntity::ScriptOccupyHoldPosition(const char* placeName, CEntity* character) {
    CHoldPosition* place = holdPositions ? holdPositions->FindPlaceByName(placeName) : nullptr;
    if (!place || !character) return false;
    // Puts the character on the place directly, without the validity question that
    // ScriptSeatAtHoldPosition asks through Seat. The return value is therefore read back from the
    // place.
    place->SetOccupant(character, 0);
    if (s_logVehicles)
        ObjectLog().Message("Hold position %s: occupied by %s\n", place->name, NameOf(character));
    return place->occupant == character;
}

bool CVehicleEntity::ScriptSeatAtHoldPosition(const char* placeName, CEntity* character) {
    CHoldPosition* place = holdPositions ? holdPositions->FindPlaceByName(placeName) : nullptr;
    if (!place || !character) return false;
    int32_t reason = 0;
    // Seat may refuse, and it gives the reason as a number that goes to the log; the script only
    // sees false.
    if (!holdPositions->Seat(*place, character, ValidityKind(character), &reason)) {
        if (s_logVehicles)
            ObjectLog().Message("Hold position %s: refused to %s (reason %d)\n", place->name,
                                NameOf(character), reason);
        return false;
    }
    if (s_logVehicles)
        ObjectLog().Message("Hold position %s: occupied by %s\n", place->name, NameOf(character));
    return true;
}

bool CVehicleEntity::ScriptFreeHoldPosition(const char* placeName, CEntity* character) {
    CHoldPosition* place = holdPositions ? holdPositions->FindPlaceByName(placeName) : nullptr;
    // A failed Unseat ends here, so the release hook below runs only after a place has really been
    // given up.
    if (!place || !holdPositions->Unseat(*place, character)) return false;
    if (CHoldPositionSet::s_HeroHooks.release &&
        character == (CLinkAction::s_Hero ? CLinkAction::s_Hero() : nullptr))
        CHoldPositionSet::s_HeroHooks.release(character);
    if (s_logVehicles) ObjectLog().Message("Hold position %s: freed by %s\n", place->name, NameOf(character));
    return true;
}

int32_t CVehicleEntity::OnMsgAHPA(CEntity* sender, CMsgAHPA& message) {
    (void)message;
    // Only the hero is seated this way; a message from any other sender is answered with 0.
    if (!holdPositions || !sender || sender != (CLinkAction::s_Hero ? CLinkAction::s_Hero() : nullptr))
        return 0;
    // The hero already has a place in this vehicle, so a repeated message must not seat him a
    // second time.
    if (holdPositions->PlaceUsedBy(sender)) return 0;
    CHoldPosition* place = holdPositions->ChooseHeroEntry(sender);
    int32_t reason = 0;
    // Kind 0 is the hero's, as in ValidityKind. If no entry was found, Seat is not called and the
    // log shows "none" with reason 0.
    if (!place || !holdPositions->Seat(*place, sender, 0, &reason)) {
        if (s_logVehicles)
            ObjectLog().Message("Hold position %s: refused to %s (reason %d)\n", place ? place->name : "none",
                                NameOf(sender), reason);
        return 0;
    }
    if (CHoldPositionSet::s_HeroHooks.hold) CHoldPositionSet::s_HeroHooks.hold(sender, this);
    seatChangeArmed = false;
    if (s_logVehicles) ObjectLog().Message("Hold position %s: occupied by %s\n", place->name, NameOf(sender));
    return 1;
}

namespace {

// The hero's offer to change places with another occupant: the key press is its test; the occupant it
// would change with is remembered for the log.
class CSeatExchangeOffer final : public ILinkHeroAction {
  public:
    bool Test(CEntity*) override { return true; }
    void Update(CEntity* other) override { with = other; }
    CEntity* with = nullptr;
};

}  // namespace

// Called with the change key's bit already set in input. The place set picks the destination and
// may use the offer to swap with its occupant; offer.with stays null unless Update is called, and
// the log then leaves the swap out.
bool CVehicleEntity::ChangeHeroSeat(CEntity& hero, CHoldPosition& from, const CHoldInput& input) {
    CSeatExchangeOffer offer;
    int32_t reason = 0;
    CHoldPosition* to = holdPositions->ChangeHeroSeat(&hero, input, offer, &reason);
    if (!to) {
        if (s_logVehicles)
            ObjectLog().Message("Hold position %s: no seat change for %s (reason %d)\n", from.name,
                                NameOf(&hero), reason);
        return false;
    }
    // The change key has to be let go before it can move him again, otherwise one long press could
    // carry him on through several seats.
    seatChangeArmed = false;
    if (s_logVehicles) {
        const Vec4 at = hero.worldMatrix.r[3];
        ObjectLog().Message("Hold position %s: %s changes to %s%s%s, at (%.2f, %.2f, %.2f)\n", from.name,
                            NameOf(&hero), to->name, offer.with ? " with " : "",
                            offer.with ? NameOf(offer.with) : "", static_cast<double>(at.x),
                            static_cast<double>(at.y), static_cast<double>(at.z));
        ObjectLog().Message("Hold position %s: occupied by %s\n", to->name, NameOf(&hero));
        if (offer.with)
            ObjectLog().Message("Hold position %s: occupied by %s\n", from.name, NameOf(offer.with));
    }
    return true;
}

// Called each frame after the model tree has been placed and before the riders are carried, so
// that a change of seat or an exit takes effect in the same frame. The change key is tried before
// the leave key.
void CVehicleEntity::ManageHoldPositions() {
    if (!holdPositions) return;
    holdPositions->Manage();
    CEntity* hero = CLinkAction::s_Hero ? CLinkAction::s_Hero() : nullptr;
    CHoldPosition* place = holdPositions->PlaceUsedBy(hero);
    if (!place) return;
    // Seated he neither walks nor falls, whatever his locomotion made of the last frame's keys.
    if (CHoldPositionSet::s_HeroHooks.hold) CHoldPositionSet::s_HeroHooks.hold(hero, this);
    // The leave key is button 1 of the seat's commands, the change key (the vehicle's handling key)
    // button 2.
    CHoldInput input;
    const CInputConfig* config = GetActiveInputConfig();
    if (config &&
        (config->IsActionPressed(PL_ACTION_VCL_LEAVE) || config->IsActionPressed(PL_ACTION_ACTION_LEAVE)))
        input.buttons[0] |= 1u << 1;
    const bool change = config && config->IsActionPressed(PL_ACTION_VCL_MANIP);
    if (change && seatChangeArmed) {
        input.buttons[0] |= 1u << 2;
        // After a change the hero no longer holds this place, so its exit must not be tried. A
        // refused change falls through to the leave key.
        if (ChangeHeroSeat(*hero, *place, input)) return;
    }
    // Tested after the key has been used, so arming counts from the next frame. If the key is down
    // when he sits, it is ignored while held; the first frame it is up arms the change, and a
    // later press is tried.
    if (!config || !config->GetAction(PL_ACTION_VCL_MANIP).IsDown()) seatChangeArmed = true;
    int32_t reason = 0;
    Mat44 exit;
    // The exit is decided in two steps, the place's own test and then the search for ground. Both
    // come before Unseat, so a refusal by either leaves the hero seated.
    if (!place->TryExitToStand(0, hero, &input, this, &reason)) return;
    if (!place->FindStandExit(this, exit, &reason)) {
        if (s_logVehicles)
            ObjectLog().Message("Hold position %s: no ground at its exit for %s (reason %d)\n", place->name,
                                NameOf(hero), reason);
        return;
    }
    // He leaves the place before he is moved: CarryOccupants follows in the same pass and would
    // otherwise still count him among the riders.
    holdPositions->Unseat(*place, hero);
    hero->SetMatrix(exit, true);
    if (CHoldPositionSet::s_HeroHooks.release) CHoldPositionSet::s_HeroHooks.release(hero);
    if (s_logVehicles)
        ObjectLog().Message("Hold position %s: freed by %s, who stands at (%.2f, %.2f, %.2f)\n", place->name,
                            NameOf(hero), static_cast<double>(exit.r[3].x), static_cast<double>(exit.r[3].y),
                            static_cast<double>(exit.r[3].z));
}

// The order matters: the actor's set-up makes the body, the model nodes give the suspension
// points, and only then is the vehicle controller set up from the data.
void CVehicleEntity::Init() {
    CActorEntity::Init();
    steeringWheel.owner = this;
    FindModelNodes();
    if (holdPositions) {
        holdPositions->Resolve(bank, this);
        if (s_logVehicles)
            ObjectLog().Message("Hold positions %s: %d places\n", name, holdPositions->PlaceCount());
    }
    CVehiclePhysController* controller = GetVehicleController();
    if (!controller) {
        // Only types 0 to 2 are meant to have a vehicle controller, so for other types its absence
        // is normal and no error is written.
        if (vehicleType >= 0 && vehicleType <= 2)
            ObjectLog().Error("Vehicle %s: no vehicle physics controller (no chassis body in its data)\n",
                              name);
        return;
    }
    controller->Init(dataNode);
    controller->InitCleanerZone(ownerBank);
    // The lines below use the controller's instance without a null test, so they rely on the
    // set-up having succeeded.
    if (!controller->SetUpVehicle()) return;
    controller->InitSound(ownerBank);
    // Without its four wheels in the model the car has nothing to stand on where it is drawn.
    if (wheelNodeCount < 4) {
        // A wheel that was not found keeps an identity bind matrix, which would put its hub at the
        // chassis origin. With three of the four nodes found, the controller stays but its
        // simulation is switched off.
        controller->GetInstance()->simulationEnabled = 0;
        ObjectLog().Error(
            "Vehicle %s: %d of the wheel nodes wheel_FL, wheel_FR, wheel_RL and wheel_RR in its "
            "model: it is not simulated\n",
            name, wheelNodeCount);
    }
    logTimer = logTime = 0;
    if (s_logVehicles) {
        const CVehicleInstance* car = controller->GetInstance();
        ObjectLog().Message("Vehicle %s: tuning gears %d ratio %.4f top %.1f\n", name,
                            car->vehicleTransmission.GetGearCount(),
                            static_cast<double>(car->primaryTransmissionRatio),
                            static_cast<double>(car->topSpeed));
    }
}

void CVehicleEntity::Enable() {
    CActorEntity::Enable();
    if (CVehiclePhysController* controller = GetVehicleController())
        controller->EnableStuckDetection(enableTrapHelper != 0);
}

void CVehicleEntity::Term() {
    // The places are let go before the actor is torn down, the reverse of Init, which binds them
    // after the actor's set-up.
    if (holdPositions) holdPositions->Unresolve();
    CActorEntity::Term();
}

void CVehicleEntity::ClearRuntime() {
    CActorEntity::ClearRuntime();
    if (holdPositions) holdPositions->Clear();
}

void CVehicleEntity::SetDriveInput(float steering, float throttle, float brake, bool handBrake,
                                   bool driverNotHero) {
    // Has to be compared before SetDriverInput overwrites the stored hand brake.
    const bool handBrakeChanged = (handBrake ? 1 : 0) != inputHandbrake;
    // The stored mode is passed back in, so a driver's inputs leave it as it was.
    SetDriverInput(steering, throttle, brake, handBrake ? 1 : 0, inputMode);
    heroDrives = driverNotHero ? 0 : 1;
    // A driver who does nothing must not keep waking the body, or a parked car could not come to
    // rest. Pulling the hand brake wakes it once; holding it with the other inputs at 0 does not.
    if (steering == 0.0f && throttle == 0.0f && brake == 0.0f && !handBrakeChanged) return;
    const CVehiclePhysController* controller = GetVehicleController();
    if (kit::Body* chassis = controller ? controller->GetChassis() : nullptr) chassis->Activate();
}

// Left squared to spare the square root, so compare it with a squared speed: 5 m/s gives 25.
// Without a chassis it is 0.
float CVehicleEntity::DriveBodySpeedSquared() const {
    const CVehiclePhysController* controller = GetVehicleController();
    const kit::Body* chassis = controller ? controller->GetChassis() : nullptr;
    if (!chassis) return 0.0f;
    const kit::Vector4 v = chassis->GetLinearVelocity();
    return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w;
}

bool CVehicleEntity::SteeringWheelHandPoint(int32_t which, Mat44& world) const {
    Mat44 wheel;
    if ((which != 0 && which != 1) || !NodeWorldMatrix(kNodeSteeringWheel, wheel)) return false;
    // Which 0 lies on the positive side of the node's X axis and 1 on the negative side.
    const float side = which == 0 ? 0.5f : -0.5f;
    world = wheel;
    for (int axis = 0; axis < 3; ++axis) {
        Vec4& row = world.r[axis];
        const float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
        // Dividing by the length takes the scale out of the orientation; a row of zero length is
        // left as it is.
        if (length > 0.0f) row = {row.x / length, row.y / length, row.z / length, 0.0f};
    }
    // The offset uses the X row before normalising, since its length is the width of the wheel.
    // With a row of (0.4, 0, 0) and a centre at (1, 1, 2), the hands are at x 1.2 and 0.8.
    world.r[3] = {wheel.r[3].x + side * wheel.r[0].x, wheel.r[3].y + side * wheel.r[0].y,
                  wheel.r[3].z + side * wheel.r[0].z, 1.0f};
    return true;
}

void CVehicleEntity::SetDriverInput(float steering, float accelerator, float brake, uint8_t handbrake,
                                    int32_t mode) {
    // Commands out of range are held to it; a value that is no number counts as released.
    auto clean = [](float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; };
    // Steering is signed, while the two pedals run from 0 to 1: a steering of 1.5 becomes 1 and an
    // accelerator of -0.3 becomes 0.
    inputSteering = clean(steering, -1, 1);
    inputAccelerator = clean(accelerator, 0, 1);
    inputBrake = clean(brake, 0, 1);
    // Stored strictly as 0 or 1, which the change test in SetDriveInput depends on.
    inputHandbrake = handbrake ? 1 : 0;
    inputMode = mode;
}

// Stand-in: the driver's commands reach the controller unfiltered, until CVehicleEntity::PostEngineStimulus.
void CVehicleEntity::FilterDriverInput(float deltaTime) {
    (void)deltaTime;
    CVehiclePhysController* controller = GetVehicleController();
    if (!controller) return;
    // The stored commands are copied, not used up, so the last ones set stay in force until
    // SetDriverInput is called again.
    controller->steering = inputSteering;
    controller->accelerator = inputAccelerator;
    controller->brake = inputBrake;
    controller->handbrake = inputHandbrake;
}

bool CVehicleEntity::IsCharacterController(const oxPhysController& controller) const {
    // The static cast takes for granted that ownerEntity points to a CEntity. A controller without
    // an owner is not a character's.
    const auto* entity = static_cast<const CEntity*>(controller.ownerEntity);
    return entity && entity->IsKindOf(MakeClassCode("ACHR"));
}

void CVehicleEntity::OnSplit() {
    split = 1;
    // The split flag is set even when there is no display to hide wheels in.
    if (!display) return;
    // The wheels are hidden through their display instances, so one that exists only as a node in
    // the tree is passed over.
    for (int which : {kNodeWheelRR, kNodeWheelRL}) {
        if (oxGfxInstance* wheel = FindSubInstance(subInstances, HashString(kNodeNames[which]), display))
            PostHideInstance(wheel);
    }
}

kit::Vector4 CVehicleEntity::GetWheelHardpoint(int wheel) const {
    // These are the suspension tops rather than the hubs, and an index outside 0 to 3 gives a zero
    // vector.
    return wheel >= 0 && wheel < 4 ? suspensionTops[wheel] : kit::Vector4{};
}

void CVehicleEntity::ActorPass3() {
    CActorEntity::ActorPass3();
    // The car's model is a tree of parts (body, cockpit, wheels), drawn wherever the car is, every frame, as
    // it drives, its wheels and steering wheel placed first. A model made as one group gives each car a copy
    // of the tree, its own; a plain collection leaves its parts on the model's one tree, which the car
    // places.
    const float frameTime = GameFrameTime();
    UpdateModelNodes(frameTime);
    // Either call must come after the local matrices have been written, so that the wheels are
    // drawn in this frame's pose.
    if (!PlaceModelTree()) PlaceOwnModelTree();
    // Who rides the car goes where the car went this frame.
    ManageHoldPositions();
    // Comes after seats have been changed, so the riders are carried at the places they hold now.
    if (holdPositions) holdPositions->CarryOccupants();
    const CVehiclePhysController* controller = GetVehicleController();
    const CVehicleInstance* car = controller ? controller->GetInstance() : nullptr;
    // Everything below only writes the log; nothing past this point moves the car or its riders.
    if (!car || !s_logVehicles) return;
    // This value and those like it below are compared with what was last logged, which gives one
    // line per change rather than one per frame.
    if (controller->landingHelpSteps != loggedLandingHelpSteps) {
        loggedLandingHelpSteps = controller->landingHelpSteps;
        ObjectLog().Message("Vehicle %s: landing help k %.2f\n", name,
                            static_cast<double>(controller->landingHelp));
    }
    if (controller->stuck.state != loggedStuckState) {
        loggedStuckState = controller->stuck.state;
        ObjectLog().Message("Vehicle %s: stuck 0x%x\n", name, loggedStuckState);
    }
    const float dt = frameTime;
    logTime += dt;
    logTimer += dt;
    // How many wheels touch the ground, with the chassis's roll and pitch (its side and forward axes'
    // rise, in degrees), at each change: how a landing goes.
    int touching = 0;
    for (int i = 0; i < car->wheelCount; ++i)
        if (car->wheelsInfo[i].inContact) ++touching;
    // The logged count starts at -1, so the first count is written even when no wheel touches.
    if (touching != loggedWheelsTouching) {
        loggedWheelsTouching = touching;
        const kit::Transform t = controller->GetChassis()->GetTransform();
        auto rise = [](const kit::Vector4& axis) {
            const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            // Normalising makes this the sine of the axis's angle above the horizontal, and the
            // clamp keeps rounding from pushing asin out of its range. An axis with half its
            // length upwards gives 30 degrees.
            const float s = length > 0 ? std::clamp(axis.y / length, -1.0f, 1.0f) : 0.0f;
            return static_cast<double>(std::asin(s) * 57.29578f);
        };
        ObjectLog().Message("Vehicle %s: wheels touching %d at t %.2f roll %.1f pitch %.1f\n", name, touching,
                            static_cast<double>(logTime), rise(t.rows[0]), rise(t.rows[2]));
    }
    const uint8_t outOfOrder = IsOutOfOrder() ? 1 : 0;
    if (outOfOrder != loggedOutOfOrder) {
        loggedOutOfOrder = outOfOrder;
        ObjectLog().Message("Vehicle %s: %s at t %.2f (stuck 0x%x)\n", name,
                            outOfOrder ? "out of order" : "drivable again", static_cast<double>(logTime),
                            controller->stuck.state);
    }
    if (logTimer < 0.5f) return;
    // Subtracting keeps the remainder, so the lines hold to two per second on average: at 0.52 the
    // timer goes on from 0.02.
    logTimer -= 0.5f;
    const kit::Vector4 p = controller->GetChassis()->GetPosition();
    ObjectLog().Message("Vehicle %s: t %.2f pos (%.2f, %.2f, %.2f) speed %.2f gear %d rpm %.0f rev %d\n",
                        name, static_cast<double>(logTime), static_cast<double>(p.x),
                        static_cast<double>(p.y), static_cast<double>(p.z),
                        static_cast<double>(car->GetSpeedKmh()),
                        static_cast<int>(car->transmissionOutput.currentGear), static_cast<double>(car->rpm),
                        car->isReversing ? 1 : 0);
    if (const kit::Phantom* zone = controller->cleaner.phantom) {
        const kit::Vector4 z = zone->GetTransform().rows[3];
        ObjectLog().Message("Vehicle %s: cleaner zone at (%.2f, %.2f, %.2f)%s\n", name,
                            static_cast<double>(z.x), static_cast<double>(z.y), static_cast<double>(z.z),
                            zone->GetWorld() ? "" : " out of the world");
    }
    // The drawn wheels, in the car's frame: a wheel's steer (its axle turned about the car's up axis) and
    // roll (its up axis turned about its axle), and the steering wheel's turn, in degrees.
    Mat44 wheels[5];
    const int which[5] = {kNodeWheelFL, kNodeWheelFR, kNodeWheelRL, kNodeWheelRR, kNodeSteeringWheel};
    // Without all five nodes the rest of the log is skipped, the hand points included.
    for (int i = 0; i < 5; ++i)
        if (!NodeWorldMatrix(which[i], wheels[i])) return;
    const Mat44 frame = DisplayWorldMatrix();
    auto dot = [](const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    // The row's own length cancels in atan2, so the scaled wheel rows can be used as they are. An
    // axle at (0.866, 0, -0.5) in the car's axes gives a steer of 30 degrees.
    auto degrees = [](float y, float x) { return static_cast<double>(std::atan2(y, x) * 57.29578f); };
    double steer[4], roll[4];
    for (int i = 0; i < 4; ++i) {
        const Vec4& axle = wheels[i].r[0];
        const Vec4& up = wheels[i].r[1];
        steer[i] = degrees(-dot(axle, frame.r[2]), dot(axle, frame.r[0]));
        // Measured from the car's up axis towards its forward axis: a wheel whose up row points
        // straight forward reads 90.
        roll[i] = degrees(dot(up, frame.r[2]), dot(up, frame.r[1]));
    }
    const Vec4& spoke = wheels[4].r[0];
    ObjectLog().Message(
        "Vehicle %s: wheel nodes steer %.1f %.1f %.1f %.1f roll %.1f %.1f %.1f %.1f steering "
        "wheel %.1f\n",
        name, steer[0], steer[1], steer[2], steer[3], roll[0], roll[1], roll[2], roll[3],
        degrees(dot(spoke, frame.r[1]), dot(spoke, frame.r[0])));
    // The steering wheel's hand points, where a driver's hands hold it, in the car's frame (metres).
    Mat44 hands[2];
    if (!SteeringWheelHandPoint(0, hands[0]) || !SteeringWheelHandPoint(1, hands[1])) return;
    double local[2][3];
    for (int h = 0; h < 2; ++h) {
        const Vec4 d = {hands[h].r[3].x - frame.r[3].x, hands[h].r[3].y - frame.r[3].y,
                        hands[h].r[3].z - frame.r[3].z, 0.0f};
        for (int axis = 0; axis < 3; ++axis) {
            const float length = std::sqrt(dot(frame.r[axis], frame.r[axis]));
            // The dot product carries the length of the car's axis, so it is divided out to leave
            // metres; an axis of zero length gives 0 instead of a division by zero.
            local[h][axis] = length > 0 ? static_cast<double>(dot(d, frame.r[axis]) / length) : 0.0;
        }
    }
    ObjectLog().Message("Vehicle %s: wheel hands (%.3f, %.3f, %.3f) (%.3f, %.3f, %.3f)\n", name, local[0][0],
                        local[0][1], local[0][2], local[1][0], local[1][1], local[1][2]);
}
