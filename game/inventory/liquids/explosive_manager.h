// The explosive containers: a container holding a flammable liquid or gas explodes when it breaks, and how
// strongly depends on what it holds. Each content contributes a value by its kind and fill, the container's
// own fill adds a bonus, and so do the objects attached to it; the total picks an explosion category whose
// setup then goes off. One manager, made from the game data's "ExplosiveContainerManager" record, holds the
// tables and the short-lived water impulses that breaking and flowing water leave. Main thread only.
#pragma once

#include <cstdint>

#include "game/inventory/contents/liquid_content.h"
#include "game/inventory/contents/object_contents.h"

class CEntity;
class CExplosionDesc;
class CResourceBank;
class oxXMBNode;

// Min < x <= Max gives Value.
struct CExplosionRange {
    float Min = 0.0f, Max = 0.0f, Value = 0.0f;
    void Read(const oxXMBNode& node);
    bool Holds(float x) const { return Min < x && x <= Max; }
};

// Storage types: the exploding container's own contents, an attached object's, either.
inline constexpr int32_t kStorageOwn = 0;
inline constexpr int32_t kStorageAttached = 1;
inline constexpr int32_t kStorageEither = 2;

struct CExplosiveContent {
    CContentKey ContentType;
    int32_t StorageType = kStorageEither;
    CContentArray<CExplosionRange> ExplosionRanges;
};

struct CStorageExplosiveBonus {
    CExplosionRange range;
    int32_t StorageType = kStorageEither;
};

// What an explosion plays: its radius and strength, and the blast read from the same node (its wave,
// damage, effect and light, as an explosion descriptor reads them).
struct CExplosionSetupDesc {
    float Radius = 5.0f;
    float Strength = 1.0f;
    CExplosionDesc* Blast = nullptr;  // in the reading bank's arena; null when it had no room
    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Resolve(CResourceBank* bank);
    void Unbind();
    void Clear();
};

struct CExplosionCategory {
    CContentKey MainExplosiveContentType;
    CExplosionRange CategoryRange;
    CExplosionSetupDesc* ExplosionSetupDesc = nullptr;
};

struct CWaterImpulse {
    Vec4 minCorner{0, 0, 0, 0};
    Vec4 maxCorner{0, 0, 0, 0};
    float power = 0.0f;
    float time = 0.0f;
};

// Where a chosen explosion goes off: the blast of the setup as an explosion of the exploding entity, known
// by the key of what exploded (its contents, or the spring). Without a service installed, the placeholder
// logs what would have gone off.
class IExplosionService {
  public:
    virtual ~IExplosionService() = default;
    // False when nothing went off (no blast, no entity, the key's explosion still plays, no room).
    virtual bool Explode(const void* key, CEntity* owner, const char* who, const CExplosionSetupDesc& setup,
                         const Vec4& where) = 0;
    virtual bool IsExploding(const void* key) const = 0;
    // The key's explosion ends now (its entity goes away).
    virtual void Stop(const void* key) = 0;
    // Every explosion of the setup's blast ends now (the setup goes away).
    virtual void StopUsing(const CExplosionSetupDesc& setup) = 0;
    // One frame of every playing explosion.
    virtual void Update() = 0;
};
void SetExplosionService(IExplosionService* service);
IExplosionService* ExplosionService();
// The chosen setup handed to the explosion service (or its placeholder).
bool GoOff(const void* key, CEntity* owner, const char* who, const CExplosionSetupDesc& setup,
           const Vec4& where);

// What the manager asks of an exploding object: its contents and the contents of what its link points hold.
class IExplosiveObject {
  public:
    virtual ~IExplosiveObject() = default;
    virtual CObjectContents* ExplosiveContents() = 0;
    // The contents of the object attached at the first link point of the type; null when none.
    virtual CObjectContents* AttachedContents(int32_t linkType) = 0;
};

class CExplosiveContainerManager : public IContentsExplosives {
  public:
    static constexpr uint32_t kWaterImpulseCapacity = 32;

    virtual ~CExplosiveContainerManager();
    virtual void Read(CResourceBank* owner, const oxXMBNode& node);
    virtual void Clear();
    virtual void Resolve(CResourceBank* owner);
    virtual void Unresolve();
    // Live impulses lose the frame's time.
    virtual void Update(float dt);

    static bool IsExplosive(const CObjectContents* contents);
    static bool GetMainExplosiveKey(const CObjectContents* contents, CContentKey& outKey);
    float ComputeExplosiveValue(IExplosiveObject& object) const;
    // The category index and setup; null (index -1) when none applies.
    const CExplosionSetupDesc* FindExplosionSetup(IExplosiveObject& object, int32_t* outCategory = nullptr,
                                                  float* outValue = nullptr) const;
    bool AddWaterImpulse(const Vec4& position, float halfSize, float power, float time);
    uint32_t WaterImpulseCount() const { return impulseCount_; }
    const CWaterImpulse& WaterImpulseAt(uint32_t i) const {
        return impulses_[i < kWaterImpulseCapacity ? i : 0];
    }

    // IContentsExplosives: a container that breaks picks its setup and sets it off.
    bool TryExplode(CObjectContents& contents, IContentsOwner& owner) override;
    bool UpdateExplosion(CObjectContents& contents) override;
    void ForgetExplosion(CObjectContents& contents) override;

    float ContributionOf(const CObjectContent& content, int32_t storage) const;
    float StorageBonus(const CObjectContents& contents, int32_t storage) const;

    CContentArray<CExplosiveContent> ExplosiveContents;
    CContentArray<CStorageExplosiveBonus> StorageExplosiveBonus;
    CContentArray<CExplosionCategory> ExplosionCategories;

  private:
    float ContentsValue(const CObjectContents& contents, int32_t storage) const;

    uint32_t impulseCount_ = 0;
    CWaterImpulse impulses_[kWaterImpulseCapacity];
};

// The contents of the object attached at the object's first link point of the type; null when none.
class CInventoryObject;
CObjectContents* AttachedContentsOf(CInventoryObject& object, int32_t linkType);

// The game-wide manager: null when the game data has no "ExplosiveContainerManager".
CExplosiveContainerManager* ExplosiveContainerManager();
// Its explosive value of the contents' owner; 0 without a manager.
float GetExplosivePower(IExplosiveObject& object);

// Installs the game data's reader of "ExplosiveContainerManager", the containers' explosion decider and the
// liquids' world (impulses). Once, at start-up.
void InstallExplosiveContainers();
// The manager made from the record (as the game data's reader does); null removes it.
CExplosiveContainerManager* MakeExplosiveContainerManager(CResourceBank* owner, const oxXMBNode& node);
void DestroyExplosiveContainerManager();
