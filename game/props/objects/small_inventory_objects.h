// Five small kinds of inventory object, each adding one feature to "AOBJ": the halo-map object ("ALSY")
// binds a list of halo-map materials; the cell phone ("ACPH") becomes the phone manager's phone and starts
// its call as it comes into the world; the plain object ("AOBA") adds nothing; the sprite light ("ACHA")
// shows its glow node only while its light is registered in the cells; the sparkler ("AFWK") counts down
// with a bomb timer while its light burns and tells its carrier when the time is up. "_CPH" is the cell
// phone's abstract behaviour family. Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/objects/inventory_object.h"
#include "game/props/explosions/bomb_timer.h"
#include "game/props/explosions/explosion_desc.h"
#include "game/props/objects/object_classes.h"
#include "game/resources/ref_lists.h"

class CCellPhoneCall;
class CChunkWriter;

// A light entity's place in the cells, as the objects see it through the light's script view: on and
// registered, or not. Registering marks it on and pushes its value to its attached effects.
bool LightRegisteredInCells(CEntity* light);
void RegisterLightInCells(CEntity* light);
void UnregisterLightFromCells(CEntity* light);

class CHaloMapObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ALSY"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;

    ResourceRefList HaloMapMaterials;  // "HaloMapMaterials"
    bool hasNode = false;              // the data node was read
};

class CCellPhoneObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;            // "ACPH"
    static CBehaviorClassDesc s_BehaviorClassDesc;  // "_CPH", abstract
    // The save chunk "PLC", version 1: one word whose bit 0 is CallStarted.
    static constexpr uint32_t kSaveTag = 0x434C50;
    static constexpr uint8_t kSaveVersion = 1;
    // The list whose joining makes the object the manager's phone: the active list.
    static constexpr uint32_t kPhoneList = 3;
    // The object message by which the hero answers the phone's call.
    static constexpr int32_t kCallRequestEvent = 6;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void SaveContext(CChunkWriter& stream) override;
    void RestoreContext(CChunkWriter& stream) override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;

    uint64_t StartCallId = 0;             // "StartCall" (0: none)
    CCellPhoneCall* StartCall = nullptr;  // resolved at Init; null for 0 or an id no bank holds
    uint64_t RingLightId = 0;             // "RingLight": the sprite-light object that glows while it rings
    bool CallStarted = false;
};

class CPlainInventoryObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AOBA"
};

class CSpriteLightObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ACHA"
    static constexpr int32_t kMaxSpriteNodes = 16;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void PostUpdate() override;

    // The glow node's state the light asks for: shown while the light is registered in the cells.
    bool GlowWanted() const { return LightEntity && LightRegisteredInCells(LightEntity); }
    // Shows or hides the node tree of the first "SpritesNode" name; false when the object has no display
    // or the model has no such node.
    bool ApplyGlow(bool shown);

    CLightRef Light;                             // "Light"
    CEntity* LightEntity = nullptr;              // found at Init
    int32_t spriteNodeCount = 0;                 // "SpritesNode"
    uint64_t spriteNodes[kMaxSpriteNodes] = {};  // upper-case hashes (0: a missing text)
    int8_t glowShown = -1;                       // the state last applied (-1: none yet)
};

class CSparklerObject : public CInventoryObject {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AFWK"
    // The object message a carrier gets when the countdown ends.
    static constexpr int32_t kExpiredEvent = 3;
    // The carrier's object flag that the cinematic clears (its lit look).
    static constexpr uint32_t kCarrierLitFlag = 0x80;
    // Whether the hero plays in a cinematic; null: never.
    static bool (*s_HeroInCinematic)();

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Manage() override;
    int32_t HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) override;

    // One countdown step (the update's own part).
    void Step(float frameTime);
    bool IsLit() const { return Timer.IsRunning(); }
    void SetLight(bool on);
    void SetLit(bool lit);
    // The inventory object carrying this one, or null.
    CInventoryObject* Carrier() const;

    CBombTimer Timer;  // "Timer"
    CLightRef Light;   // "Light"
    bool WasLit = false;
    int32_t expiriesSent = 0;
};
