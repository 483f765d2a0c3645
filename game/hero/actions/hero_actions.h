// The actions the world offers the hero: the offer record an offering entity fills every frame, the
// behaviour request the hero makes of the best one, the tables of action kinds and object kinds, and what
// the hero asks of the systems around him while he scores and starts an action (his inventory, the
// offering objects, the prompt on screen, the look-at), which those systems answer once they exist.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/inventory/contents/object_contents.h"
#include "game/objects/weak_ref.h"

class CBehavior;
class CCamera;
class CCinematic;
class CEntity;
class CHeroLayerBehavior;
class VoskarEntity;

// What an offering descriptor tells the hero about its action: the prompt, where the prompt is anchored,
// the camera to show during the action and the openable part a door opener binds to.
struct CHeroActionDescInfo {
    int32_t promptId = 0;  // 0: the tables' prompt
    const void* promptAnchor = nullptr;
    CCamera* cameraDuringAction = nullptr;
    int32_t openablePartIndex = -1;
};

enum EHeroActionRequestFlags : uint32_t {
    kActionKeepOrientation = 0x1,  // PlayerOrientation stored as given
    kActionPresetScore = 0x2,      // Score given by the offering side
    kActionNoPrompt = 0x4,
};

// An offer of an action to the hero. Copied by value: the references are re-pointed, never shared.
struct CHeroActionRequest {
    static constexpr float kResetScore = 1000000.0f;

    CHeroActionRequest() = default;
    CHeroActionRequest(const CHeroActionRequest& other) { Assign(other); }
    CHeroActionRequest& operator=(const CHeroActionRequest& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    ~CHeroActionRequest() {
        target.Reset();
        descriptor.Reset();
    }

    // Everything but the handling record and the frame.
    void Reset();
    // Every field; Valid last.
    void Assign(const CHeroActionRequest& source);

    CEntity* Target() const { return static_cast<CEntity*>(target.value); }
    const CHeroActionDescInfo* Descriptor() const {
        return static_cast<const CHeroActionDescInfo*>(descriptor.value);
    }
    void SetTarget(CEntity* entity);
    // The descriptor of an offering entity, cleared with the entity's bank.
    void SetDescriptor(CEntity* owner, const CHeroActionDescInfo* info);

    uint32_t flags = 0;
    int32_t kind = -1;
    float param0 = 0.0f;
    float param1 = 0.0f;
    CWeakRef target;
    CWeakRef descriptor;
    void* handling = nullptr;
    uint8_t valid = 0;
    float score = kResetScore;
    Vec4 playerOrientation = {0, 0, 0, 1};
    Vec4 playerPosition = {0, 0, 0, 0};
    Vec4 extraVector = {0, 0, 0, 1};
    Vec4 targetPoint = {0, 0, 0, 0};
    CCinematic* cinematic = nullptr;
    float frame[16] = {};
};

// The start the hero makes of an action: the main-layer behaviour, the hand behaviours, the request code
// the main-layer behaviour answers with its start, and what goes to the target.
struct CHeroBehaviorRequest {
    CHeroBehaviorRequest() = default;
    CHeroBehaviorRequest(const CHeroBehaviorRequest& other) { *this = other; }
    CHeroBehaviorRequest& operator=(const CHeroBehaviorRequest& other);
    ~CHeroBehaviorRequest() { target.Reset(); }
    void Reset();
    CEntity* Target() const { return static_cast<CEntity*>(target.value); }
    void SetTarget(CEntity* entity);

    int32_t behaviorCode = -1;
    int32_t leftLayerCode = -1;
    int32_t rightLayerCode = -1;
    int32_t requestCode = -1;
    uint8_t sendActionMessages = 0;
    CWeakRef target;
    uint8_t carryByte = 0;
    void* handling = nullptr;
};

// One row of the action kind table: the prompt icon, the player action that starts it (-1: none, it
// starts without a press) and its flags (bit 0: allowed in main-layer states with state flag 0x4000).
struct CHeroActionKindRow {
    int32_t prompt;
    int32_t input;
    uint32_t flags;
};
inline constexpr int32_t kHeroActionKinds = 42;
// The row of a kind; a kind outside 0..41 has prompt 0, no input and no flags.
const CHeroActionKindRow& HeroActionKindRow(int32_t kind);

// One row of the object kind table as the hero reads it: the prompt (0: none) and the flags (bit 1: the
// object can be taken whatever the inventory says).
struct ObjectKindRow {
    int32_t prompt;
    uint32_t flags;
};
inline constexpr int32_t kObjectKinds = 37;
// The row of an object kind 0..36; any other kind (a null object) the default row.
const ObjectKindRow& ObjectKindRowOf(int32_t objectKind);
// The row of an inventory object (the default row for null or an entity that is none).
const ObjectKindRow& ObjectKindInfo(const CEntity* object);

// The carrying behaviour and the hand behaviour of an object kind (-1: none).
int32_t HeroCarryBehaviorForKind(int32_t objectKind);
int32_t HeroHandBehaviorForKind(int32_t objectKind);
// The class codes of the four carrying behaviours.
bool IsHeroCarryCode(uint32_t code);

// What the hero asks of the systems around him while he scores, shows and starts actions. The default
// answers say that none of them exists yet: no inventory and no inventory object, no liquid source, no
// rope, vehicle or opener to bind, prompts logged rather than shown. The game installs its own; tests
// install fakes.
class CHeroActionServices {
  public:
    virtual ~CHeroActionServices() = default;

    // ---- The hero's inventory and its objects
    virtual bool HasInventory() const { return false; }
    virtual bool InventoryBusy() const { return false; }
    virtual bool InventoryHasPendingRequests() const { return false; }
    // The inventory's slot table offers a slot for the object, or holds a slot of its kind whose object
    // has flag bit 6.
    virtual bool InventoryCanTake(const CEntity* object) const {
        (void)object;
        return false;
    }
    virtual bool InventoryKindEntryEmpty(int32_t objectKind) const {
        (void)objectKind;
        return true;
    }
    virtual void QueueInventoryRequest(int32_t kind, CEntity* object, int32_t mode, uint32_t option) {
        (void)kind, (void)object, (void)mode, (void)option;
    }
    // What the chapter chain gives the hero at his start-up: a number of objects of a type key (16-bit
    // type, 16-bit sub-type) as a gift; his first update then has the gifts processed.
    virtual void GiveStartUpItems(uint32_t typeKey, int32_t count) { (void)typeKey, (void)count; }
    // A chapter's own object goes into a pocket.
    virtual void StoreStartUpObject(CEntity* object) { (void)object; }
    virtual void ProcessInventoryGifts() {}
    // The inventory puts the target into hand entry 2.
    virtual void CarryIntoHands(CEntity* target, uint8_t carryByte) { (void)target, (void)carryByte; }
    virtual void CountObjectKind(int32_t objectKind) { (void)objectKind; }
    // Whether an inventory object runs its taken state (or one derived from it).
    virtual bool ObjectInTakenState(const CEntity* object) const {
        (void)object;
        return false;
    }
    // The hero's hand grips an inventory object in its taken state (true: it was told), or lets go of one
    // it gripped (nothing for an object no longer in that state).
    virtual bool HandGrabObject(CEntity* object) {
        (void)object;
        return false;
    }
    virtual void HandReleaseObject(CEntity* object) { (void)object; }
    virtual bool IsInventoryObject(const CEntity* entity) const {
        (void)entity;
        return false;
    }
    // The 16-bit kind of an inventory object (-1 for anything else).
    virtual int32_t ObjectKind(const CEntity* object) const {
        (void)object;
        return -1;
    }
    // The type key of an inventory object (16-bit type low, 16-bit sub-type high); 0xFFFFFFFF for
    // anything else.
    virtual uint32_t ObjectTypeKey(const CEntity* object) const {
        (void)object;
        return 0xFFFFFFFFu;
    }
    // The object's static behaviour code (no code for anything but an inventory object).
    virtual uint32_t ObjectStaticBehaviorCode(const CEntity* object) const {
        (void)object;
        return 0xFFFFFFFFu;
    }
    virtual int32_t ObjectModeWord(const CEntity* object) const {
        (void)object;
        return 0;
    }
    virtual uint32_t ObjectPickupWord(const CEntity* object) const {
        (void)object;
        return 0;
    }
    virtual uint32_t ObjectFlagsWord(const CEntity* object) const {
        (void)object;
        return 0;
    }
    // The ObjectKind of a handling record (-1: none).
    virtual int32_t HandlingObjectKind(const void* handling) const {
        (void)handling;
        return -1;
    }
    // A held object's own acceptance test for its hand behaviour's state.
    virtual bool ObjectAcceptsLayerState(const CEntity* object, const CHeroLayerBehavior& layer) const {
        (void)object, (void)layer;
        return true;
    }
    // An "ALMP" lamp whose light is on.
    virtual bool IsLitLamp(const CEntity* object) const {
        (void)object;
        return false;
    }
    // The code of the behaviour a launched object runs while it flies ("OALH" for inventory objects).
    virtual uint32_t LaunchedBehaviorCode(const CEntity* object) const;
    // ---- A hand throw's hurled behaviour (an inventory object's "OALH")
    // The object's hurled behaviour, told that `thrower` threw it (his contacts do not end its flight);
    // null when the object has none.
    virtual void* PrepareHurled(CEntity* object, CEntity* thrower) const {
        (void)object, (void)thrower;
        return nullptr;
    }
    // The gravity the hurled flight falls under.
    virtual Vec4 HurledGravity(const void* hurled) const {
        (void)hurled;
        return {0.0f, -9.81f, 0.0f, 0.0f};
    }
    // The locked launch from `origin` to origin + offset rising `amplitude`, wholly homed on that fixed
    // point without a preview; the body part (key, mode 3) recorded and the behaviour run on the object.
    // False (nothing changed) when the amplitude gives no arc. `arcTime` is the flight's time.
    virtual bool LaunchHurledLocked(void* hurled, CEntity* object, const Vec4& offset, const Vec4& origin,
                                    float amplitude, uint64_t key, float& arcTime) const {
        (void)hurled, (void)object, (void)offset, (void)origin, (void)amplitude, (void)key, (void)arcTime;
        return false;
    }

    // ---- Kind tests of offering entities: -1 reject, 0 invalid, 1 valid
    // Kind 7: a liquid source and the container in the left hand (null: none).
    virtual int32_t LiquidTest(const CEntity* target, const CEntity* container) const {
        (void)target, (void)container;
        return -1;
    }
    virtual bool HasHoldPositions(const CEntity* target) const {
        (void)target;
        return false;
    }
    virtual bool VehicleSeatAllows() const { return true; }
    virtual bool RopeBoundTo(const CEntity* rope) const {
        (void)rope;
        return false;
    }
    virtual bool DoorHasOpenable(const CEntity* door) const {
        (void)door;
        return false;
    }
    // The fissure ride's input tests of kinds 10 and 11 (first and second).
    virtual bool FissureRideTest(int32_t which) const {
        (void)which;
        return false;
    }

    // ---- The behaviours an action hands something to
    virtual bool LocomotionAccepts(CBehavior& running, const CHeroActionRequest& action) {
        (void)running, (void)action;
        return false;
    }
    virtual void VehicleAction(CBehavior& vehicle, CEntity* target, int32_t kind) {
        (void)vehicle, (void)target, (void)kind;
    }
    virtual void PrepareBalance(CBehavior& balance, CEntity* target) { (void)balance, (void)target; }
    virtual void BindOpener(CBehavior& opener, int32_t partIndex) { (void)opener, (void)partIndex; }
    virtual void HandRope(CBehavior& holder, CEntity* rope) { (void)holder, (void)rope; }
    virtual void BindRope(CEntity* rope, bool unlimited) { (void)rope, (void)unlimited; }
    virtual void PerformHandAction(CHeroLayerBehavior& hand, int32_t kind, CEntity* target) {
        (void)hand, (void)kind, (void)target;
    }
    // Asks the hand layers to let go of their objects (mode bits as the hand layers read them).
    virtual void RefreshHandLayers(VoskarEntity& hero, int32_t slot, uint32_t mode) {
        (void)hero, (void)slot, (void)mode;
    }
    virtual void ActionPerformed(int32_t kind) { (void)kind; }

    // ---- Contents of containers (the pour and the end of an action on an entity)
    // The contents the entity holds; null when none.
    virtual CObjectContents* EntityContents(CEntity* entity) {
        (void)entity;
        return nullptr;
    }
    // The object's content of the sub-type; null when none.
    virtual CObjectContents* FindContentsBySubType(CEntity* object, uint32_t subType) {
        (void)object, (void)subType;
        return nullptr;
    }
    virtual void SetInventoryMode(int32_t mode) { (void)mode; }

    // ---- Prompts and looks
    virtual void ShowPrompt(int32_t prompt, CEntity* target, const void* anchor, bool valid, void* handling);
    virtual void HidePrompt();
    // "wrongact" and the action-impossible text of the reason (the action kind refused) for the target.
    virtual void WrongAction(int32_t reason, CEntity* target);
    // The player used the input action on the target: the tips that wait for it hear of it.
    virtual void SignalAction(CEntity* target, int32_t inputAction) { (void)target, (void)inputAction; }
    // The hero's look-at requests.
    virtual void LookAtPoint(VoskarEntity& hero, const Vec4& point);
    virtual void LookAtEntity(VoskarEntity& hero, CEntity* entity);
    virtual void FadeOutLook(VoskarEntity& hero);

    // ---- Cameras
    virtual CCamera* CurrentCamera() const;
    // Seconds of the transition from one camera to the other (0: a cut).
    virtual float TransitionSeconds(CCamera* from, CCamera* to) const;
    virtual void ActivateCamera(CCamera* camera, float blend);
    // Whether something lies between the two points (the hero and the target looked through).
    virtual bool RayBlocked(const Vec4& from, const Vec4& to, const CEntity* hero,
                            const CEntity* target) const;
    virtual void SetTimeScale(float target, float seconds);
    virtual void RestoreTimeScale(float seconds);

  private:
    int32_t shownPrompt_ = -1;
    const CEntity* shownTarget_ = nullptr;
};

// Null installs the defaults.
void SetHeroActionServices(CHeroActionServices* services);
CHeroActionServices& HeroActionServices();
