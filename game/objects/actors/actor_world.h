// What an actor asks of the systems around it that are not part of the object model: its model's display
// instance and skeleton, its animation component and bodies, its health record, its fight rules, the
// portal cells and the spectrometer. Each owner installs its side; until then the default answers as a
// world without them: no display, no skeleton, no components, no cells.
#pragma once

#include <cstdint>

#include "game/characters/body/life/actor_life.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/resources/descriptors.h"
#include "game/world/scenery.h"

class CActorEntity;
class CActorFacialComponent;
class CBehavior;
class CMaterialModifierSet;
class CMsgEntCustom;
struct CAnimRef;
class CEntity;
struct CWeakRefAnchor;
class oxAnimComponent;
class oxPhysController;
class oxXMBNode;
struct CDamageDesc;
struct oxGfxDisplayInstance;
class oxGfxInstance;

// What the fight rules answer for a hit: the rule applied (null for none), its reaction value (the lying
// duration; -1 for none) and the hit as it came, before the answer was written over it.
struct CFightAnswer {
    const void* record = nullptr;
    float reaction = -1.0f;
    CDamageDesc original;
};

struct CFightRulesRef {
    void* record = nullptr;
    CWeakRefAnchor* bank = nullptr;
};

class CChunkWriter;
class CResourceBank;

// An actor's gas jet, made from its "GasGenerator" data by the world effects: the actor starts, runs,
// resets and stops it, and saves its requests with its own state; scripts switch and ignite it.
class CActorGasComponent : public IScriptGasGenerator {
  public:
    virtual void Init(CActorEntity& owner) = 0;
    // One frame, after the actor's own per-frame work.
    virtual void Update() = 0;
    // Effects detached, spheres released, the start flags back.
    virtual void Reset() = 0;
    // Out of update list 3: every sphere goes.
    virtual void ReleaseSpheres() = 0;
    // Everything stopped and the resolved references cleared.
    virtual void Term() = 0;
    virtual void SaveState(CChunkWriter& stream) = 0;
    virtual void RestoreState(CChunkWriter& stream) = 0;
    // What a held gas tool meters: the holder's request (the jet's switch), the share of the jet's output
    // that leaves (0 stops it) and the jet's mode (burning).
    virtual void SetGasRequested(bool on) { (void)on; }
    virtual void SetGasEmission(float factor) { (void)factor; }
    virtual bool IsGasModeOn() const { return false; }
    // Where the running jet's reach meets an obstacle (the ground, a body or a character): false while it
    // runs free or is off.
    virtual bool GasReachHit(Vec4* point) const {
        (void)point;
        return false;
    }
};

class CActorWorld : public CCellWorld {
  public:
    // The gas jet of an actor whose data has a "GasGenerator" element (item); null when the world effects
    // make none. DestroyGasGenerator gives it back.
    virtual CActorGasComponent* CreateGasGenerator(CActorEntity& actor, CResourceBank* bank,
                                                   const oxXMBNode& item) {
        (void)actor, (void)bank, (void)item;
        return nullptr;
    }
    virtual void DestroyGasGenerator(CActorGasComponent* gas) { (void)gas; }
    // ---- Facial animation
    // The facial component of an actor whose data has a "FacialFx" element (item); null when the character
    // code makes none. DestroyFacialFx gives it back.
    virtual CActorFacialComponent* CreateFacialFx(CActorEntity& actor, CResourceBank* bank,
                                                  const oxXMBNode& item) {
        (void)actor, (void)bank, (void)item;
        return nullptr;
    }
    virtual void DestroyFacialFx(CActorFacialComponent* facial) { (void)facial; }
    // ---- end of facial animation
    // ---- Material modifiers
    // The holders of a non-empty "MaterialsModifier" array of the entity (the owner's name for the log); null
    // when the post-processing makes none. DestroyMaterialModifiers gives them back.
    virtual CMaterialModifierSet* CreateMaterialModifiers(const char* ownerName, CResourceBank* bank,
                                                          const oxXMBNode& array) {
        (void)ownerName, (void)bank, (void)array;
        return nullptr;
    }
    virtual void DestroyMaterialModifiers(CMaterialModifierSet* set) { (void)set; }
    // Every material the instance draws takes the colour as its emissive colour.
    virtual void SetInstanceEmissive(oxGfxInstance& instance, const float rgba[4]) {
        (void)instance, (void)rgba;
    }
    // ---- end of material modifiers
    // The model's display instances: the first model of the actor's "Model" references instantiated
    // through the model display scene and posted to the game's 3-D scene; null without a model.
    virtual oxGfxDisplayInstance* CreateDisplayInstance(CActorEntity& actor, uint32_t displayProps);
    virtual void ReleaseDisplayInstance(oxGfxDisplayInstance* display, uint32_t displayProps);
    // True once every render child of the display instance is loaded.
    virtual bool IsDisplayLoaded(const oxGfxDisplayInstance& display) {
        (void)display;
        return true;
    }
    // The skeleton block of the model's first skeleton reference; null without one, or when the block
    // breaks its layout (logged).
    virtual const void* FindSkeleton(CActorEntity& actor);
    // An animation component of the kind in the bank's arena; null when there is no memory. Kind 1 loops
    // the actor's first "AnimTracks" clip; the default world makes no kind 2 (a pose-only holder).
    virtual oxAnimComponent* CreateAnimComponent(CActorEntity& actor, uint32_t kind);
    // `count` bone matrices of this frame's memory, untouched until the next frame ends; null when the
    // frame's memory cannot hold them (the player then gives no pose this frame).
    virtual Mat44* TakeFrameMatrices(uint32_t count) {
        (void)count;
        return nullptr;
    }
    // Reads an animation reference item, and binds the reference to its animation in the actor's bank
    // (CAnimRef::Read and CAnimRef::Load).
    virtual void ReadAnimRef(CAnimRef& ref, const oxXMBNode& item);
    virtual void BindAnimRef(CActorEntity& actor, CAnimRef& ref);
    // A body of the kind for the actor's collision data; null when none can be made.
    virtual oxPhysController* CreateBody(CActorEntity& actor, int32_t kind) {
        (void)actor, (void)kind;
        return nullptr;
    }
    // Gives back a body CreateBody made (kind 2: the walking character's controller).
    virtual void ReleaseBody(CActorEntity& actor, oxPhysController& body) { (void)actor, (void)body; }
    // Binds a ragdoll body to the skeleton pose it drives.
    virtual void BindRagdoll(CActorEntity& actor, oxPhysController& body, oxAnimComponent& pose) {
        (void)actor, (void)body, (void)pose;
    }
    // The health record read from the "Life" item, in the actor's bank arena; null when there is no memory.
    virtual CActorLife* CreateLife(CActorEntity& actor, const oxXMBNode& node);
    // The last "FightRules" record of the loaded banks named by the hash, with the bank that holds it;
    // a null record when none is.
    virtual CFightRulesRef FindFightRules(uint64_t actorNameHash) {
        (void)actorNameHash;
        return {};
    }
    // The rules' answer to the sender's hit, written over the hit.
    virtual CFightAnswer FindFightAnswer(CActorEntity& actor, CEntity& sender, CDamageDesc& hit,
                                         const void* rules) {
        (void)actor, (void)sender, (void)hit, (void)rules;
        return {};
    }
    // Changes the hit for a guard break or a lethal outcome.
    virtual void ApplyGuardBreak(CDamageDesc& hit, const CFightAnswer& answer) { (void)hit, (void)answer; }
    virtual void ApplyLethal(CDamageDesc& hit, const CFightAnswer& answer) { (void)hit, (void)answer; }
    // An NPC in its guard (state 76 or guarding) counts a counted hit as a guard break.
    virtual bool NpcIsGuarding(CActorEntity& npc) {
        (void)npc;
        return false;
    }
    // The portal cell of the id, through the bank and its ancestors.
    virtual void* FindPortalCell(CActorEntity& actor, uint64_t id) {
        (void)actor, (void)id;
        return nullptr;
    }
    // Tells an actor behaviour the player's current node record of its first layer (flag 0 after request
    // processing, -1 when a substitution set arrives), or its current state id when there is no record.
    virtual void OnAnimNodeChanged(CBehavior& behavior, const void* record, int32_t flag) {
        (void)behavior, (void)record, (void)flag;
    }
    virtual void OnAnimStateChanged(CBehavior& behavior, uint64_t stateId) { (void)behavior, (void)stateId; }
    // The bone's matrix evaluated in an animation track.
    virtual Mat44 TrackBoneMatrix(const void* track, uint32_t bone) {
        (void)track, (void)bone;
        return Mat44SetIdentity();
    }
    // Adds a render attachment record to a display sub-instance, and removes it.
    virtual void AddRenderAttachment(oxGfxInstance& sub, const void* attachment) {
        (void)sub, (void)attachment;
    }
    virtual void RemoveRenderAttachment(oxGfxInstance& sub, const void* attachment) {
        (void)sub, (void)attachment;
    }
    // Offers a trigger number to every scenario-audio object, and forwards a trigger message to every
    // entity registered as a trigger-message listener.
    virtual void OfferScenarioTrigger(int32_t trigger) { (void)trigger; }
    virtual void ForwardTriggerMessage(CMsgEntCustom& message) { (void)message; }
    // The real frame time, for players that run on real time.
    virtual float RealFrameTime() { return 0.0f; }
    // The hero's spectrometer: on, and its current value.
    virtual bool SpectrometerOn() { return false; }
    virtual float SpectrometerValue() { return 0.0f; }
    // Hands a registration's sub-instances (all of the display's for a null node) to the display parent.
    virtual void SubmitSubInstances(CActorEntity& actor, oxGfxDisplayInstance& display, oxGfxNode* node) {
        (void)actor, (void)display, (void)node;
    }
    // The position of the camera the 3-D scene is drawn from; false while there is none.
    virtual bool CameraPosition(Vec4& position) {
        (void)position;
        return false;
    }

    CSceneryInstance* TakeSceneryInstance() override { return nullptr; }
    void ReleaseSceneryInstance(CSceneryInstance* instance) override { (void)instance; }
    void SetupSceneryInstance(CSceneryInstance& instance, void* owner, oxGfxDisplayInstance* display,
                              uint32_t displayProps, oxGfxNode* node) override {
        (void)instance, (void)owner, (void)display, (void)displayProps, (void)node;
    }
    void PlaceSceneryInstance(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box,
                              const Vec4& reference, oxGfxNode* node) override {
        (void)instance, (void)sphere, (void)box, (void)reference, (void)node;
    }
    void RegisterInCell(CSceneryInstance& instance, void* cell, const Sphere& sphere,
                        const Aabb& box) override {
        (void)instance, (void)cell, (void)sphere, (void)box;
    }
};

// Null installs the default again.
void SetActorWorld(CActorWorld* world);
CActorWorld& ActorWorld();
