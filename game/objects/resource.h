// The root data object: every record of a bank's type tables is a CResource, loaded from a data-tree
// node, identified by its 64-bit id ("__Hc") and named by "__Name".
#pragma once

#include <cstdint>

class CResourceBank;
class oxXMBNode;
struct KeyedTrackValue;

class CResource {
  public:
    CResource() = default;
    virtual ~CResource() = default;
    CResource(const CResource&) = delete;
    CResource& operator=(const CResource&) = delete;

    // The bank's operations, in this order: load from the item's node, the unload step, the init step
    // (binding references by id), the deinit step.
    virtual void Load(CResourceBank* owner, const oxXMBNode& node) { ReadNameAndHash(owner, node); }
    virtual void Clear() {}
    virtual void Bind() {}
    virtual void Unbind() {}
    virtual bool IsReady() const { return true; }
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The two passes run over the objects of loaded banks when the engine quits the current game.
    virtual void QuitPass1() {}
    virtual void QuitPass2() {}
    virtual void OnCheckpoint(bool restarting) { (void)restarting; }
    // One result of a keyed track block evaluated for this object (EvaluateKeyedTracksAtTime): the classes
    // whose data carries such tracks (cinematic cameras and entities, animated objects) take the values.
    virtual void OnKeyedTrackValue(const KeyedTrackValue& value) { (void)value; }

    // The common start of every loader: records the owning bank, reads "__Hc" (0 when absent) and
    // "__Name" (the empty text when absent). The bank sorts its type tables by the id once Load returns.
    // Named-object nodes share one layout, so the children's positions are found once and reused; a node
    // whose child at a remembered position has another name is searched by name instead.
    void ReadNameAndHash(CResourceBank* owner, const oxXMBNode& node);

    uint32_t word = 0;
    const char* name = "";          // points into the bank's data, which lives as long as the bank
    CResourceBank* bank = nullptr;  // the bank that loaded this object: weak references anchor here
    uint64_t id = 0;
};
