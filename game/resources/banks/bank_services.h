// What the banks call of the rest of the game: the engine's bank hooks and the game flow, the saved
// state, the world streaming (cluster owners, language files, vegetation), the render library's
// resource manager and the effect library. The defaults stand for a game without those subsystems: no
// hooks, no saved state, no graphics resources (the graphics items of a bank keep null objects, which
// the finders treat as misses). Each subsystem's owner overrides what it provides; the game installs one
// object for all of them at engine creation, tests install fakes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"

class CResourceBank;

class CBankServices {
  public:
    virtual ~CBankServices() = default;

    // ---- Engine, game flow and progress.
    virtual void OnBankLoaded(CResourceBank* bank) { (void)bank; }
    virtual void OnBankUnloading(CResourceBank* bank) { (void)bank; }
    virtual void OnBankUnloaded(CResourceBank* bank) { (void)bank; }
    // The bank's objects are about to go on any path, the engine's unload hooks run or not (an aborted
    // load, the program's end with the bank still held): whatever else holds the bank's graphics
    // resources lets them go now.
    virtual void OnBankDiscarding(CResourceBank* bank) { (void)bank; }
    // A file's buffer of the bank is about to be given back: nothing may read its records afterwards
    // (graphics loads still queued for the render thread among them).
    virtual void OnBankFileReleasing(const uint8_t* buffer, size_t size) {
        (void)buffer;
        (void)size;
    }
    // The game flow is unloading everything before the program ends (state 7): banks neither load nor
    // save their state.
    virtual bool IsQuitting() const { return false; }
    // The game flow runs a world (front end or game play) and is not paused.
    virtual bool IsGameRunning() const { return false; }
    // The bank's saved state in the working save stream: written before its unload, read after its
    // activation.
    virtual void SaveBankState(CResourceBank* bank) { (void)bank; }
    virtual void RestoreBankState(CResourceBank* bank) { (void)bank; }
    // The spoken language's index (0 "EN" to 13 "ID").
    virtual int32_t SpokenLanguageIndex() const { return 0; }

    // ---- World: language files and vegetation.
    // The language file manager looks again for the languages whose files exist.
    virtual void RefreshLanguageMask() {}
    // A text table built from the entry data and linked into the language file manager's list; null
    // when none could be made.
    virtual void* LoadTextTable(CResourceBank* bank, const uint8_t* data, uint32_t size) {
        (void)bank, (void)data, (void)size;
        return nullptr;
    }
    virtual void ReleaseTextTable(void* table) { (void)table; }
    // A vegetation quad tree constructed, loaded and initialised from the entry data and linked into the
    // vegetation list; null when none could be made.
    virtual void* LoadVegetation(CResourceBank* bank, const uint8_t* data, uint32_t size) {
        (void)bank, (void)data, (void)size;
        return nullptr;
    }
    virtual void ReleaseVegetation(void* vegetation) { (void)vegetation; }

    // ---- Render library: graphics resources in the namespace of a bank (the hash of its path).
    // Creates (or finds) the resource a data tree describes and queues its loading; null when none.
    virtual void* CreateGraphicsResource(const oxXMBNode& node, uint64_t bankNamespace) {
        (void)node, (void)bankNamespace;
        return nullptr;
    }
    // Finds the resource of a type named by the tree and loads the tree into it; null when none.
    virtual void* LoadNamedGraphicsResource(uint32_t type, const oxXMBNode& node, uint64_t bankNamespace) {
        (void)type, (void)node, (void)bankNamespace;
        return nullptr;
    }
    virtual void* FindGraphicsResource(uint64_t name, uint64_t bankNamespace, uint32_t type) {
        (void)name, (void)bankNamespace, (void)type;
        return nullptr;
    }
    // Hands "ANM!" contents (and the bytes from there to the end of the entry) to a UV-animation
    // resource and marks it loaded.
    virtual void ReceiveAnimation(void* resource, const uint8_t* contents, uint32_t size) {
        (void)resource, (void)contents, (void)size;
    }
    virtual void SetBankParent(uint64_t bankNamespace, uint64_t parentNamespace) {
        (void)bankNamespace, (void)parentNamespace;
    }
    virtual void AddReference(void* resource) { (void)resource; }
    // Drops one reference; the render library destroys the resource at 0.
    virtual void ReleaseReference(void* resource) { (void)resource; }
    // The resource's loaded flag, and with subObjects also that of each of its sub-objects (models);
    // read under the render library's resource lock.
    virtual bool IsGraphicsLoaded(void* resource, bool subObjects) {
        (void)resource, (void)subObjects;
        return true;
    }
    // Whether the resource's load failed for good: it never becomes loaded, and nothing waits for it.
    virtual bool GraphicsLoadFailed(void* resource) {
        (void)resource;
        return false;
    }

    // ---- Effect library: the effect object of a type-6 effect block, and its release.
    virtual void* CreateEffectObject(const uint8_t* data, uint32_t size) {
        (void)data, (void)size;
        return nullptr;
    }
    virtual void ReleaseEffectObject(void* effect) { (void)effect; }
};

// The installed services; the defaults until something is installed. Null restores the defaults.
void SetBankServices(CBankServices* services);
CBankServices& BankServices();

// A cluster of the world that requested banks: a bank's owner. The world streaming implements it.
class IBankOwner {
  public:
    virtual ~IBankOwner() = default;
    // The bank of the owner's own parent cluster: the parent of the owner's banks (null for none).
    virtual CResourceBank* ParentBank() const = 0;
    // 2 and 3 are the streaming states the banks test.
    virtual uint32_t StreamingState() const = 0;
    // The index of the owner's cluster record whose id is the bank's, -1 when none.
    virtual int32_t FindClusterIndex(uint64_t bankId) const = 0;
    virtual void SetClusterBank(int32_t index, CResourceBank* bank) = 0;
    // Told while the owner streams (state 2): a bank began, or goes.
    virtual void OnBankAttached() = 0;
    virtual void OnBankDetached() = 0;
    // Every frame for a bank of the owner in state 8, and in state 11 once it has no child bank.
    virtual void OnBankActivating(CResourceBank* bank) = 0;
    virtual void OnBankUnloading(CResourceBank* bank) = 0;
    // Banks compare priorities only; a bank without owner has 1.0.
    virtual float LoadPriority() const = 0;
};
