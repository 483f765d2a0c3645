// The burner of an actor that can burn ("Burner" block): the default fire effects of the fire phases,
// their quality values, the audio fire preset, the fire-light and vibration settings, and the burnable
// brushes of the actor's meshes ("Burners"), whose burn states and propagation belong to the fire
// subsystem. The burner steps its brushes every frame and answers whether the actor, a mesh or a body part
// is intact, on fire or burnt out, and how far.
//
// The brushes are records the fire subsystem makes (SetBurnableBrushMaker); until one is installed the
// "Burners" records make none, so every burner is intact and never burns. The burner registers its
// brushes with the fire system once they are resolved and unregisters them at Term. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CActorBurner;
class CActorEntity;
class CEntity;
class CFxResource;
class CResource;
class CResourceBank;
class oxXMBNode;

// The current half of a brush's double-buffered burn state.
struct CBurnCounters {
    int32_t intact = 0;
    int32_t growing = 0;
    int32_t burning = 0;
    int32_t dying = 0;
    int32_t burnt = 0;
    int32_t total = 0;
    float level = 0.0f;           // the burn state's level value
    float referenceLevel = 0.0f;  // its fixed reference value
};

// A burnable brush of the fire subsystem, as the burner uses it.
class IBurnableBrush {
  public:
    virtual ~IBurnableBrush() = default;
    // Binds the brush to the bank's meshes; false when it cannot be.
    virtual bool Resolve(CResourceBank* bank) = 0;
    virtual void Reset() = 0;
    // The fire subsystem's per-frame steps.
    virtual void Step() = 0;
    // Leaves its mesh (link to the burn state, mesh reference, render attachment).
    virtual void Detach() = 0;
    // Gives its burn state back to the fire subsystem.
    virtual void Release() = 0;
    virtual void SetBurningEnabled(bool enabled) = 0;
    // The 64-bit id of its mesh; 0 without one.
    virtual uint64_t MeshId() const = 0;
    // The body part it lies on (the body's part id); 0 for none.
    virtual uint64_t BodyPartId() const = 0;
    virtual CBurnCounters Counters() const = 0;
    // The burner it belongs to, given before Resolve.
    virtual void SetBurner(CActorBurner* burner) { (void)burner; }
    // Into the fire system as the actor turns active, out of it as it turns inactive.
    virtual void Register() {}
    virtual void Unregister() {}
};

// Makes the brush of one "Burners" element (from the bank's arena), or null.
using BurnableBrushMaker = IBurnableBrush* (*)(CResourceBank* bank, const oxXMBNode& item);
// Null: no brush is made.
void SetBurnableBrushMaker(BurnableBrushMaker maker);

// The shared fire-light table: one entry per omni light pool, with the number of burners that use it and
// the light demand they make (48 per brush). Main thread only.
struct CFireLightEntry {
    uint64_t omniLightPool = 0;
    int32_t users = 0;
    int32_t demand = 0;
};

// The table's nodes: fixed blocks, the next of double the size chained when one is used up; nodes still
// taken when the pool goes are reported ("----->LEAK" and the node type's name).
class CFireLightNodePool {
  public:
    explicit CFireLightNodePool(const char* typeName, size_t firstCapacity = 32)
        : typeName_(typeName), nextCapacity_(firstCapacity) {}
    ~CFireLightNodePool();
    CFireLightNodePool(const CFireLightNodePool&) = delete;
    CFireLightNodePool& operator=(const CFireLightNodePool&) = delete;
    void* Take(size_t bytes);
    void Give(void* node);
    int32_t InUse() const { return inUse_; }
    size_t Blocks() const { return blocks_.size(); }

  private:
    const char* typeName_;
    size_t nextCapacity_;
    size_t nodeBytes_ = 0;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    size_t usedInLast_ = 0, lastCapacity_ = 0;
    void* free_ = nullptr;
    int32_t inUse_ = 0;
};

template <class T>
struct CFireLightNodeAllocator {
    using value_type = T;
    CFireLightNodePool* pool;
    explicit CFireLightNodeAllocator(CFireLightNodePool* p) : pool(p) {}
    template <class U>
    CFireLightNodeAllocator(const CFireLightNodeAllocator<U>& other) : pool(other.pool) {}
    T* allocate(size_t n) {
        return n == 1 ? static_cast<T*>(pool->Take(sizeof(T))) : std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (n == 1)
            pool->Give(p);
        else
            std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const CFireLightNodeAllocator<U>& other) const {
        return pool == other.pool;
    }
};

// An ordered map from the pool's id to its entry; its nodes come from the table's own node pool.
class CFireLightTable {
  public:
    using Map = std::map<uint64_t, CFireLightEntry, std::less<uint64_t>,
                         CFireLightNodeAllocator<std::pair<const uint64_t, CFireLightEntry>>>;

    CFireLightTable() : map_(Map::allocator_type(&nodes_)) {}
    // The entry of the pool, made when missing: one user more, `demand` more (the pool's cells).
    void Reserve(uint64_t omniLightPool, int32_t demand);
    // One user less and `demand` less; the entry goes with its last user. Nothing for an unknown pool.
    void Release(uint64_t omniLightPool, int32_t demand);
    const CFireLightEntry* Find(uint64_t omniLightPool) const;
    void Clear() { map_.clear(); }
    const CFireLightNodePool& Nodes() const { return nodes_; }

  private:
    CFireLightNodePool nodes_{"CFireLightTable::Node"};  // before the map, which gives its nodes back first
    Map map_;
};
CFireLightTable& FireLightTable();

struct CBurnerVibration {
    int32_t type = 1;
    float intensity = 1.0f;
    float delayActive = 0.5f;
    float delayRampIn = 0.0f;
    float delayRampOut = 0.0f;
};

class CActorBurner {
  public:
    void Load(CResourceBank* bank, const oxXMBNode& node);
    // Stores the owner and finds the light pools; with brushes, also the four default effects and the audio
    // preset, then resolves the brushes (when one fails every brush is detached and the list emptied).
    // Reserves the omni light pool's entry of the fire-light table, 48 of demand per brush.
    void Init(CActorEntity& owner, CResourceBank* bank);
    // Gives the fire-light reservation back, forgets what Init found and detaches every brush.
    void Term();
    // Gives every brush back (last to first) and empties the list.
    void Clear();
    void Reset();
    void Update();
    void EnableBurning();
    void DisableBurning();

    bool IsMeshIntact(uint64_t meshId) const;
    bool IsMeshBurntOut(uint64_t meshId) const;
    bool IsBodyPartBurning(uint64_t partId) const;
    // Whether any brush has cells growing, burning or dying.
    bool IsOnFire() const;
    float GetBurntPercentage() const;
    float GetBurningPercentage() const;
    float GetOnFirePercentage() const;
    float GetMeshBurntPercentage(uint64_t meshId) const;
    float GetMeshBurningPercentage(uint64_t meshId) const;
    static float GetBrushBurningPercentage(const IBurnableBrush& brush);
    // The first brush of that mesh, or null.
    const IBurnableBrush* FindMeshBrush(uint64_t meshId) const;

    uint64_t defaultFireFx[4] = {};  // increase, burning, core, decrease
    // What Init found: the effects of defaultFireFx, the audio preset, the two light pools.
    const CFxResource* fireFx[4] = {};
    const CResource* audioPreset = nullptr;
    CEntity* omniLightPoolEntity = nullptr;
    CEntity* spotLightPoolEntity = nullptr;
    float qualityIncrease = 150.0f;
    float qualityBurning = 200.0f;
    float qualityDecrease = 250.0f;
    uint64_t audioFirePreset = 0;
    uint64_t omniLightPool = 0;
    uint64_t spotLightPool = 0;
    CBurnerVibration vibration;
    int32_t burnerFlags = 0;
    int32_t burnerType = 0;
    std::vector<IBurnableBrush*> brushes;
    CActorEntity* owner = nullptr;
    bool allIntact = true;
    bool allBurnt = false;
    bool ignited = false;        // the ignition event of this frame
    bool burningEnabled = true;  // the last of EnableBurning and DisableBurning

  private:
    int32_t lightDemand_ = -1;  // the demand reserved in the fire-light table; -1 when none is
};
