// Liquids: water, a flammable liquid or blood in a bottle, a can or a spring. Besides counting its units a
// liquid runs out through flow points: a spout pours while its container is tilted downward, a leak drips
// once the container is pierced, each flow leaving decals and able to fill another liquid. A broken
// container splashes (a decal, a water impulse for water) and a burning flammable liquid sets its hitter on
// fire. Main thread only, as the objects that own them.
#pragma once

#include <cstdint>

#include "game/inventory/contents/object_contents.h"
#include "game/world/scene/position.h"

class CLiquidContent;
class CLiquidContainer;

// The liquid's flag word (saved with the content): bit 0 pierced.
inline constexpr int32_t kLiquidPierced = 0x1;

// Flow point types.
inline constexpr int32_t kFlowSpout = 0;
inline constexpr int32_t kFlowLeak = 1;
inline constexpr int32_t kFlowNone = 3;

// The object event a filled liquid sends its owner, with the liquid as datum.
inline constexpr int32_t kContentEventLiquidFilled = 8;

// Decal types of the flows and splashes by liquid sub-type.
int32_t LiquidDecalType(int32_t subType);

// The world a liquid's flows and breaks act on: decals, water impulses, the fire of a burning splash.
// Without one installed a liquid still pours and leaks; it only leaves no mark.
class ILiquidWorld {
  public:
    virtual ~ILiquidWorld() = default;
    // The decal configuration's threshold of the type; a negative value when the type has none.
    virtual float DecalThreshold(int32_t decalType) = 0;
    // A decal generator of the type at the matrix, growing the decal of the id (allocated on first use).
    virtual void GenerateFlowDecal(int32_t decalType, const Mat44& where, int32_t& decalId, float parameter,
                                   bool pushesWater) = 0;
    // A splash at the hit point along the hit direction, or (hit false) cast downward around the position.
    virtual void CastBreakDecal(int32_t decalType, const Vec4& position, const Vec4& direction, bool hit,
                                bool burning) = 0;
    // True when the impulse was stored.
    virtual bool AddWaterImpulse(const Vec4& position, float halfSize, float power, float time) = 0;
    virtual bool IsCharacter(void* hitter) = 0;
    // The hitter is hit by fire (strength 1000) at the point along the direction.
    virtual void SetOnFire(void* hitter, const Vec4& point, const Vec4& direction) = 0;
};
void SetLiquidWorld(ILiquidWorld* world);
ILiquidWorld* LiquidWorld();

struct CFlowFxData {
    int32_t LiquidSubType = 3;
    uint64_t FlowFx = 0;
};

// One flow point of a liquid ("FlowPoints" item) and its runtime state.
struct CFlowPoint {
    void Read(CResourceBank* owner, const oxXMBNode& node);
    // Flowing and tilt from the flags, the accumulators and the pour link cleared, the effects stopped.
    void ResetRuntime();
    // The two position sources (read at Read) resolved in the bank, and let go.
    void ResolveSources();
    void UnresolveSources();
    void ReleaseSources();
    uint64_t FxOf(int32_t subType) const;

    int32_t Type = kFlowNone;
    float FlowSpeed = 0.0f;
    float DecalFlowSpeed = 0.0f;
    CContentArray<CFlowFxData> FlowFxData;
    int32_t Flags = 0;  // bit 0 flowing at start, bit 1 driven by tilt
    // Where decals start, carried by the owner's world matrix (none: at the owner).
    CPositionChoice GenerationDecalSource;
    // The transform whose Y axis is the pouring direction (none: the owner's own Y axis).
    CPositionChoice FlowRotationFollowTransform;
    float FlowRotationFollowMaxAngle = 1.7453293f;  // radians
    CResourceBank* bank = nullptr;                  // the bank that read it, which its sources resolve in

    uint8_t flowing = 0;
    uint8_t tilt = 0;
    float accumulator = 0.0f;
    int32_t pending = 0;
    float decalAccumulator = 0.0f;
    float decalParameter = -1.0f;
    int32_t decalId = -1;
    int32_t received = 0;
    float receivedFraction = 0.0f;
    CLiquidContent* pourTarget = nullptr;
    int32_t targetType = kFlowNone;
    uint64_t fxInstance = 0;
};

class CLiquidContent : public CObjectContent {
  public:
    CLiquidContent() : CObjectContent(3) {}

    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Resolve(IContentsOwner* owner, int32_t type) override;
    void Unresolve() override;
    // Each frame: every flow point pours, leaks, leaves decals and fills its target.
    void Update(float dt, bool paused) override;
    IContentsOwner* GetOwnerObject() const override;
    void CopyFrom(const CObjectContent& other) override;
    void SetUnitsHidden(bool hidden) override;
    void PlayBreakFx(const CContentBreakContext& context) override;
    void TakeFrom(CObjectContent& source, int32_t index) override;
    void AfterReset() override;
    void OnFilled() override;
    void OnEmptied(int32_t previousSubType) override;
    void SaveRecord(CChunkWriter& stream) const override;
    bool RestoreRecord(CChunkReader& reader) override;

    void Pierce();
    void SetFlowingOfType(int32_t type, bool on);
    void SetFlowing(CFlowPoint& point, bool on);
    void SetTiltFlow(bool on);
    int32_t GetFlowingType() const;
    CLiquidContent* GetPourTarget(int32_t type) const;
    void SetPourTarget(int32_t type, CLiquidContent* target);
    void ClearPourTarget(int32_t type);
    // Tells the container that pours from this liquid that it goes (at its Clear and Unresolve).
    void ReleasePourLink();
    bool HasLeakFlowPoint() const;
    bool IsFlammableAndFilled() const { return !IsEmpty() && subType == kLiquidFlammable; }
    bool IsPierced() const { return (liquidFlags & kLiquidPierced) != 0; }
    CFlowPoint* FindFlowPoint(int32_t type) const;
    // The display material of the sub-type; 0 when none is given.
    uint64_t FindDisplayMaterial(int32_t subType) const;

    CContentArray<CFlowPoint> FlowPoints;
    float BreakWaterImpulseHalfSize = 2.0f;
    float BreakWaterImpulseTotalTime = 2.0f;
    float BreakWaterImpulsePower = 1000.0f;
    float FlowWaterImpulseHalfSize = 0.5f;
    float FlowWaterImpulsePower = 1000.0f;
    float FlowWaterImpulseTotalTime = 1.0f;
    int32_t liquidFlags = 0;
    // The entity that owns the flows when the liquid is in no object's container (a spring).
    IContentsOwner* ownerOverride = nullptr;
    // The container whose pour links this liquid's spout to it: told when this liquid goes first, so that
    // it never reaches back into a freed source.
    CLiquidContainer* pourLink = nullptr;
    uint64_t ReferenceToTheDisplayCylinder = 0;
    float Height = 0.19f, Radius = 0.03f, ConeHeight = 0.03f, ConeTopRadius = 0.01f;
    struct MaterialByType {
        int32_t Type = 3;
        uint64_t Material = 0;
    };
    CContentArray<MaterialByType> MaterialDisplay;

  private:
    // The pouring test of a tilt-driven point: its axis within the point's angle of straight down.
    bool PointsDownward(const CFlowPoint& point) const;
    void StopFlow(CFlowPoint& point);
    void StartFlow(CFlowPoint& point);
    void LinkFx(CFlowPoint& point);
    void ReleaseFx(CFlowPoint& point);
    void UpdatePoint(CFlowPoint& point, float dt);
};

// The liquid a set of contents holds, or null (no contents, or none of them a liquid).
inline CLiquidContent* LiquidContentOf(const CObjectContents* contents) {
    return contents ? dynamic_cast<CLiquidContent*>(contents->FindByType(ECONTENT_TYPE_Liquid)) : nullptr;
}
