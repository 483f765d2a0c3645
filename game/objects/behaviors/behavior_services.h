// What behaviours ask of the subsystems around them, each through a small interface that its owner
// installs: the script layer (handler records, their events, saved data and the behaviour proxies of
// the script heap) and the world (entities of the banks, an entity's system behaviours, the camera
// manager). Until an owner installs its side, a default answers as a world without it would: records
// are never bound, nothing is found, no camera is active.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"

class CBehavior;
class CChunkWriter;
class CEntity;
class CMsg;
class CResourceBank;

// The script events, numbered as the script layer numbers them.
enum EScriptEvent : uint32_t {
    kScriptInit = 0,
    kScriptTerm = 1,
    kScriptBegin = 2,
    kScriptEnd = 3,
    kScriptReset = 4,
    kScriptSaveContext = 5,
    kScriptRestoreContext = 6,
    kScriptOnManage = 7,
};

// A script handler record: the script (resource id and handler name), the data block it is given, and
// the script instance it is bound to.
struct CScriptHandler {
    uint64_t resourceId = 0;
    const char* name = "Empty";
    oxXMBNode data;
    void* instance = nullptr;  // null while not bound

    bool IsBound() const { return instance != nullptr; }
};

class CScriptHandlers {
  public:
    virtual ~CScriptHandlers() = default;
    // Reads a handler record from its data node.
    virtual void Read(CScriptHandler& handler, const oxXMBNode& node) = 0;
    // Binds the record to its owner, creating its script instance.
    virtual void Bind(CScriptHandler& handler, CResourceBank* bank, CEntity* owner) = 0;
    // Releases the binding.
    virtual void Release(CScriptHandler& handler) = 0;
    // Calls the event's function of a bound handler; nothing when the script has none.
    virtual void CallEvent(CScriptHandler& handler, EScriptEvent event) = 0;
    // Writes the handler's data into a chunk of the tag, and reads it back when the stream holds one.
    virtual void SaveData(CScriptHandler& handler, CChunkWriter& stream, const char* tag) = 0;
    virtual void RestoreData(CScriptHandler& handler, CChunkWriter& stream, const char* tag) = 0;
    // A block of the script heap for a behaviour proxy; null when the heap has none.
    virtual void* AllocProxy(size_t size) = 0;
    virtual void FreeProxy(void* block) = 0;
    // The script side's record of an entity, made on its first use; null when there is no room. The default
    // is one block of AllocProxy holding the entity's address.
    virtual void* CreateEntityObject(CEntity* entity) {
        void* block = AllocProxy(sizeof(CEntity*));
        if (block) *static_cast<CEntity**>(block) = entity;
        return block;
    }
    // Ends the record when the entity's runtime is cleared: its threads end and it no longer names the
    // entity.
    virtual void DestroyEntityObject(void* object) {
        *static_cast<CEntity**>(object) = nullptr;
        FreeProxy(object);
    }
    // The entity left (joined false) or joined management (list 3).
    virtual void OnEntityManaged(void* object, bool joined) { (void)object, (void)joined; }
    // Offers a message to a bound handler: true when the script's function for the message's handler
    // name took it. A script layer without messages takes none.
    virtual bool OfferMessage(CScriptHandler& handler, CEntity* sender, CMsg& message) {
        (void)handler, (void)sender, (void)message;
        return false;
    }
};

class CBehaviorWorld {
  public:
    virtual ~CBehaviorWorld() = default;
    // The entity with the id in the bank or its parent banks; null for id 0 or when none has it.
    virtual CEntity* FindEntity(CResourceBank* bank, uint64_t id) = 0;
    // The owner's system behaviour of the class code, or null.
    virtual CBehavior* FindSystemBehavior(CEntity* owner, uint32_t classCode) = 0;
    // A blend time of -1 means the camera manager's default.
    virtual void ActivateCamera(CEntity* camera, float blendTime) = 0;
    virtual void DeactivateCamera(CEntity* camera, float blendTime) = 0;
    virtual bool IsCameraActive(CEntity* camera) = 0;
};

// Offers a message to the primary, then the secondary handler, each only when bound: true as soon as
// one takes it.
bool OfferMessageToScripts(CScriptHandler& primary, CScriptHandler& secondary, CEntity* sender,
                           CMsg& message);

// Null installs the default again.
void SetScriptHandlers(CScriptHandlers* handlers);
CScriptHandlers& ScriptHandlers();
void SetBehaviorWorld(CBehaviorWorld* world);
CBehaviorWorld& BehaviorWorld();

// The number of NPCs following the hero, kept by the NPCs' follow behaviours.
extern int32_t g_NbFollowingNpc;
