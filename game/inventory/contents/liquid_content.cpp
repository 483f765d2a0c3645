/*
 * Moves liquid out of a content through its flow points and, where a point has a target, into
 * another liquid. Read builds the points, Resolve readies them and gives them their start state,
 * and Update then turns flow speed and time into whole units removed here and added there. The
 * volume on its way is counted on the receiving liquid's own point, so the two liquids share that
 * state. Starting and stopping a spout also closes and reopens the leak of a pierced container.
 * Unresolve and Clear first break the pour link, while the points still exist.
 */
#include "game/inventory/contents/liquid_content.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/contents/liquid_container.h"

void RestoreAmountAndSubType(CObjectContent& content, int32_t amount, int32_t subType);

namespace {

// Not owned here, and may be null: each use tests it first, and flows then run without decals,
// impulses or fire.
ILiquidWorld* g_LiquidWorld = nullptr;

constexpr float kDegToRad = 0.017453292f;

}  // namespace

void SetLiquidWorld(ILiquidWorld* world) {
    g_LiquidWorld = world;
}

ILiquidWorld* LiquidWorld() {
    return g_LiquidWorld;
}

int32_t LiquidDecalType(int32_t subType) {
    switch (subType) {
        case kLiquidWater:
            return 11;
        case kLiquidFlammable:
            return 10;
        case kLiquidBlood:
            return 9;
        default:
            // A negative type means no decal, which callers test for before they ask the world for
            // anything.
            return -1;
    }
}

// ---- Flow points --------------------------------------------------------------------------------------

void CFlowPoint::Read(CResourceBank* owner, const oxXMBNode& node) {
    Type = XmbReadInt(node, "Type", kFlowNone);
    FlowSpeed = XmbReadFloat(node, "FlowSpeed", 0.0f);
    DecalFlowSpeed = XmbReadFloat(node, "DecalFlowSpeed", 0.0f);
    const oxXMBNode fx = node.GetChildByName("FlowFxData");
    FlowFxData = NewContentArray<CFlowFxData>(owner, fx.GetArraySize(), "Liquid content", "flow effects");
    for (uint32_t i = 0; i < FlowFxData.count; ++i) {
        const oxXMBNode item = fx.GetArrayItem(int32_t(i));
        FlowFxData.items[i].LiquidSubType = XmbReadInt(item, "LiquidSubType", 3);
        FlowFxData.items[i].FlowFx = ReadPropertyU64(item, "FlowFx");
    }
    const oxXMBNode flags = node.GetChildByName("Flags");
    // The first array item holds the whole flag word; without one the point neither flows at start
    // nor follows tilt.
    Flags = flags.GetArraySize() > 0 ? int32_t(flags.GetArrayItem(0).GetUInt32()) : 0;
    // Given in degrees and kept in radians: the default 100 becomes about 1.745, so an axis up to
    // 10 degrees above level still pours.
    FlowRotationFollowMaxAngle = XmbReadFloat(node, "FlowRotationFollowMaxAngle", 100.0f) * kDegToRad;
    bank = owner;
    // Both sources go back to none first, so one that the node leaves out does not keep the choice
    // of an earlier read.
    ReleaseSources();
    if (node.FindChild("GenerationDecalSource") >= 0)
        GenerationDecalSource.ReadChoice(owner, node.GetChildByName("GenerationDecalSource"));
    if (node.FindChild("FlowRotationFollowTransform") >= 0)
        FlowRotationFollowTransform.ReadChoice(owner, node.GetChildByName("FlowRotationFollowTransform"));
}

void CFlowPoint::ResolveSources() {
    GenerationDecalSource.Resolve(bank);
    FlowRotationFollowTransform.Resolve(bank);
}

void CFlowPoint::UnresolveSources() {
    GenerationDecalSource.Unresolve();
    FlowRotationFollowTransform.Unresolve();
}

void CFlowPoint::ReleaseSources() {
    GenerationDecalSource.Release();
    FlowRotationFollowTransform.Release();
    // A released source points at the shared none position rather than at what it held, so
    // position is never left dangling or null here.
    GenerationDecalSource.position = &CPositionNone::s_Instance;
    FlowRotationFollowTransform.position = &CPositionNone::s_Instance;
}

// The first entry of the sub-type wins. Zero means no effect, and LinkFx then links nothing.
uint64_t CFlowPoint::FxOf(int32_t subType) const {
    for (const CFlowFxData& data : FlowFxData)
        if (data.LiquidSubType == subType) return data.FlowFx;
    return 0;
}

void CFlowPoint::ResetRuntime() {
    // Flags 3 sets both: the point starts flowing, and the next update checks its angle and may
    // stop it.
    flowing = (Flags & 1) ? 1 : 0;
    tilt = (Flags & 2) ? 1 : 0;
    accumulator = 0.0f;
    pending = 0;
    decalAccumulator = 0.0f;
    decalParameter = -1.0f;
    received = 0;
    receivedFraction = 0.0f;
    pourTarget = nullptr;
    targetType = kFlowNone;
    decalId = -1;
    // The effect is stopped before its handle is dropped, since nothing else here could reach it
    // afterwards.
    if (fxInstance && ContentsEffects()) ContentsEffects()->Stop(fxInstance);
    fxInstance = 0;
}

// ---- The liquid ---------------------------------------------------------------------------------------

void CLiquidContent::Read(CResourceBank* owner, const oxXMBNode& node) {
    CObjectContent::Read(owner, node);
    const oxXMBNode points = node.GetChildByName("FlowPoints");
    FlowPoints = NewContentArray<CFlowPoint>(owner, points.GetArraySize(), "Liquid content", "flow points");
    for (uint32_t i = 0; i < FlowPoints.count; ++i)
        FlowPoints.items[i].Read(owner, points.GetArrayItem(int32_t(i)));
    BreakWaterImpulseHalfSize = XmbReadFloat(node, "BreakWaterImpulseHalfSize", 2.0f);
    BreakWaterImpulseTotalTime = XmbReadFloat(node, "BreakWaterImpulseTotalTime", 2.0f);
    BreakWaterImpulsePower = XmbReadFloat(node, "BreakWaterImpulsePower", 1000.0f);
    FlowWaterImpulseHalfSize = XmbReadFloat(node, "FlowWaterImpulseHalfSize", 0.5f);
    FlowWaterImpulsePower = XmbReadFloat(node, "FlowWaterImpulsePower", 1000.0f);
    FlowWaterImpulseTotalTime = XmbReadFloat(node, "FlowWaterImpulseTotalTime", 1.0f);
    ReferenceToTheDisplayCylinder = ReadPropertyU64(node, "ReferenceToTheDisplayCylinder");
    Height = XmbReadFloat(node, "Height", 0.19f);
    Radius = XmbReadFloat(node, "Radius", 0.03f);
    ConeHeight = XmbReadFloat(node, "ConeHeight", 0.03f);
    ConeTopRadius = XmbReadFloat(node, "ConeTopRadius", 0.01f);
    const oxXMBNode materials = node.GetChildByName("MaterialDisplay");
    MaterialDisplay = NewContentArray<MaterialByType>(owner, materials.GetArraySize(), "Liquid content",
                                                      "display materials");
    for (uint32_t i = 0; i < MaterialDisplay.count; ++i) {
        const oxXMBNode item = materials.GetArrayItem(int32_t(i));
        MaterialDisplay.items[i].Type = XmbReadInt(item, "Type", 3);
        MaterialDisplay.items[i].Material = ReadPropertyU64(item, "Material");
    }
}

void CLiquidContent::ReleasePourLink() {
    // pourLink is nulled before the call, so the link cannot be released twice. The container
    // answers by stopping this liquid's spout, which can cost a started unit.
    if (CLiquidContainer* link = std::exchange(pourLink, nullptr)) link->ForgetSource(*this);
}

void CLiquidContent::Clear() {
    // Must come before the points are dropped: the container finds the spout through FindFlowPoint
    // to end the pour, and with no points it would find no target to clear.
    ReleasePourLink();
    for (CFlowPoint& point : FlowPoints) {
        point.ResetRuntime();
        point.ReleaseSources();
    }
    FlowPoints = {};
    MaterialDisplay = {};
    CObjectContent::Clear();
}

void CLiquidContent::Resolve(IContentsOwner* owner, int32_t contentType) {
    // The pierced bit starts clear; AfterReset sets it again when a leak point flows from the
    // start.
    liquidFlags = 0;
    for (CFlowPoint& point : FlowPoints) {
        point.ResetRuntime();
        point.ResolveSources();
    }
    CObjectContent::Resolve(owner, contentType);
    // The base empties the liquid before it puts its starting units in, which stops every point: the points
    // take their start flags again once the units are in (a point flowing at start flows when there is
    // something to pour), and the after-reset hook links their effects.
    for (CFlowPoint& point : FlowPoints) {
        point.ResetRuntime();
        // A leak flagged to flow at start thus stays closed in an empty liquid, and AfterReset
        // does not mark the container pierced. The tilt flag is kept, so a tilted spout can start
        // once units arrive.
        if (IsEmpty()) point.flowing = 0;
    }
    AfterReset();
}

void CLiquidContent::Unresolve() {
    // The pour ends while the points still have their effects and sources. The points themselves
    // stay, so Resolve can ready them again.
    ReleasePourLink();
    for (CFlowPoint& point : FlowPoints) {
        ReleaseFx(point);
        point.UnresolveSources();
    }
    CObjectContent::Unresolve();
}

IContentsOwner* CLiquidContent::GetOwnerObject() const {
    if (IContentsOwner* owner = CObjectContent::GetOwnerObject()) return owner;
    return ownerOverride;
}

void CLiquidContent::CopyFrom(const CObjectContent& other) {
    CObjectContent::CopyFrom(other);
    // Of the fields this class adds, the flag word alone is copied; points, pour targets and links
    // stay this liquid's own. A content of another class leaves the flags as they were.
    if (const auto* liquid = dynamic_cast<const CLiquidContent*>(&other)) liquidFlags = liquid->liquidFlags;
}

// The first point of the type wins. A second spout would still be updated each frame, but calls
// that name a type would not reach it.
CFlowPoint* CLiquidContent::FindFlowPoint(int32_t pointType) const {
    for (CFlowPoint& point : FlowPoints)
        if (point.Type == pointType) return &point;
    return nullptr;
}

bool CLiquidContent::HasLeakFlowPoint() const {
    return FindFlowPoint(kFlowLeak) != nullptr;
}

int32_t CLiquidContent::GetFlowingType() const {
    for (const CFlowPoint& point : FlowPoints)
        if (point.flowing) return point.Type;
    return kFlowNone;
}

uint64_t CLiquidContent::FindDisplayMaterial(int32_t s) const {
    for (const MaterialByType& entry : MaterialDisplay)
        if (entry.Type == s) return entry.Material;
    return 0;
}

void CLiquidContent::LinkFx(CFlowPoint& point) {
    IContentsEffects* effects = ContentsEffects();
    const uint64_t fx = point.FxOf(subType);
    IContentsOwner* owner = GetOwnerObject();
    // A point that already has an effect returns here, so StartFlow may call this each frame
    // without stacking effects.
    if (point.fxInstance || !fx || !effects || !owner) return;
    point.fxInstance = effects->Link(fx, *owner);
}

void CLiquidContent::ReleaseFx(CFlowPoint& point) {
    if (point.fxInstance && ContentsEffects()) ContentsEffects()->Stop(point.fxInstance);
    point.fxInstance = 0;
}

bool CLiquidContent::PointsDownward(const CFlowPoint& point) const {
    IContentsOwner* owner = GetOwnerObject();
    if (!owner) return false;
    // The pouring direction is the Y axis of the point's follow transform, else the owner's; straight down
    // is the world's up negated.
    Mat44 matrix = owner->ContentsWorldMatrix();
    if (point.FlowRotationFollowTransform.kind != 0 && point.FlowRotationFollowTransform.position)
        point.FlowRotationFollowTransform.GetMatrix(matrix);
    const Vec4 axis = Vec4NormalizedCopy(Vec4{matrix.r[1].x, matrix.r[1].y, matrix.r[1].z, 0.0f});
    // Rounding can push the value just past 1, where acos gives NaN and the test would fail for a
    // container held exactly upside down. With the default limit of 1.745, a level axis (y 0,
    // angle 1.571) pours, while one raised to y 0.2 (angle 1.772) does not.
    const float d = std::clamp(-axis.y, -1.0f, 1.0f);
    return std::acos(d) <= point.FlowRotationFollowMaxAngle;
}

void CLiquidContent::StopFlow(CFlowPoint& point) {
    // A started unit counts as poured.
    if (point.accumulator > 0.0f && GetUnitCount() >= 1) RemoveUnits(1);
    point.flowing = 0;
    ReleaseFx(point);
    point.accumulator = 0.0f;
    point.decalParameter = -1.0f;
    // A closed spout hands the flow back to the leak while liquid remains. An upright container
    // gets here each frame, which is harmless: a leak already running keeps its effect and
    // accumulator.
    if (point.Type == kFlowSpout && IsPierced()) SetFlowingOfType(kFlowLeak, !IsEmpty());
}

// Makes no test for an empty liquid, unlike SetFlowing, so the caller must have made it. Runs each
// frame while the spout points down.
void CLiquidContent::StartFlow(CFlowPoint& point) {
    point.flowing = 1;
    LinkFx(point);
    if (point.Type == kFlowSpout && IsPierced()) SetFlowingOfType(kFlowLeak, false);
}

void CLiquidContent::SetFlowing(CFlowPoint& point, bool on) {
    if (on && IsEmpty()) return;
    // Stopping partway costs a whole unit: with an accumulator of 0.4 and 5 units held, 4 are
    // left. The accumulator is zeroed below, so a second stop costs nothing.
    if (!on && point.accumulator > 0.0f && GetUnitCount() >= 1) RemoveUnits(1);
    point.flowing = on ? 1 : 0;
    if (on) {
        LinkFx(point);
    } else {
        ReleaseFx(point);
        point.accumulator = 0.0f;
        point.decalParameter = -1.0f;
    }
    // Spout and leak take turns: opening the spout shuts the leak, and closing it reopens the leak
    // if liquid remains. The nested call goes no deeper, as a leak is not a spout.
    if (point.Type == kFlowSpout && IsPierced()) {
        if (CFlowPoint* leak = FindFlowPoint(kFlowLeak); leak && leak != &point) {
            if (!on && !IsEmpty())
                SetFlowing(*leak, true);
            else if (on)
                SetFlowing(*leak, false);
        }
    }
}

void CLiquidContent::SetFlowingOfType(int32_t pointType, bool on) {
    if (CFlowPoint* point = FindFlowPoint(pointType)) SetFlowing(*point, on);
}

void CLiquidContent::SetTiltFlow(bool on) {
    // Sets only whether UpdatePoint checks the angle; a spout that is already flowing is left
    // flowing.
    if (CFlowPoint* spout = FindFlowPoint(kFlowSpout)) spout->tilt = on ? 1 : 0;
}

void CLiquidContent::Pierce() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!IsEmpty()) SetFlowingOfType(kFlowLeak, true);
    // Set even when the liquid is empty, so that OnFilled opens the leak at a later fill.
    liquidFlags |= kLiquidPierced;
}

CLiquidContent* CLiquidContent::GetPourTarget(int32_t pointType) const {
    const CFlowPoint* point = FindFlowPoint(pointType);
    return point ? point->pourTarget : nullptr;
}

void CLiquidContent::SetPourTarget(int32_t pointType, CLiquidContent* target) {
    if (CFlowPoint* point = FindFlowPoint(pointType)) {
        point->pourTarget = target;
        // Liquid enters the target through its spout point. A target without one receives nothing,
        // though this liquid still runs out.
        point->targetType = kFlowSpout;
    }
}

void CLiquidContent::ClearPourTarget(int32_t pointType) {
    CFlowPoint* point = FindFlowPoint(pointType);
    if (!point) return;
    if (point->pourTarget)
        if (CFlowPoint* receiving = point->pourTarget->FindFlowPoint(point->targetType)) {
            receiving->received = 0;
            receiving->receivedFraction = 0.0f;
        }
    point->pourTarget = nullptr;
    point->targetType = kFlowNone;
}

void CLiquidContent::UpdatePoint(CFlowPoint& point, float dt) {
    // A tilt-driven point is started or stopped by its angle each frame, which overrides what
    // SetFlowing last set.
    if (point.tilt) {
        if (!PointsDownward(point) || IsEmpty())
            StopFlow(point);
        else
            StartFlow(point);
    }
    if (!point.flowing) return;
    // Taken before units are removed, so the decal and the target still get the kind that was
    // poured even if emptying the liquid changes subType.
    const int32_t held = subType;
    // The accumulator keeps the fraction between frames: a speed of 25 over 0.1 s adds 2.5, so 2
    // goes to pending and 0.5 stays.
    point.accumulator += point.FlowSpeed * dt;
    const float whole = std::floor(point.accumulator);
    // Bounded so that a huge speed or frame cannot leave the 32-bit range.
    const int32_t w = int32_t(std::min(whole, 1.0e9f));
    point.accumulator -= whole;
    point.pending = int32_t(std::min<int64_t>(int64_t(point.pending) + w, INT32_MAX));
    point.decalAccumulator += point.DecalFlowSpeed * dt;
    if (point.pourTarget)
        if (CFlowPoint* receiving = point.pourTarget->FindFlowPoint(point.targetType)) {
            // The same whole volume is counted at both ends: pending decides the units lost here,
            // received the units gained there.
            receiving->received = int32_t(std::min<int64_t>(int64_t(receiving->received) + w, INT32_MAX));
            receiving->receivedFraction = point.accumulator;
        }
    const int32_t volume = GetUnitVolume(held);
    // The test for a positive volume also guards the division. With a volume of 10, a pending 23
    // removes 2 units and keeps 3; if a single unit is held, 1 goes and 13 stays pending.
    if (volume > 0 && point.pending >= volume) {
        const int32_t units = std::min(point.pending / volume, GetUnitCount());
        point.pending -= units * volume;
        if (units > 0) RemoveUnits(units);
    }
    const int32_t decalType = LiquidDecalType(held);
    if (g_LiquidWorld && decalType >= 0) {
        const float threshold = g_LiquidWorld->DecalThreshold(decalType);
        IContentsOwner* owner = GetOwnerObject();
        if (threshold >= 0.0f && point.decalAccumulator > threshold && owner) {
            // Identity is the fallback, so without a source of its own the decal starts at the
            // owner.
            Mat44 source = kMat44Identity;
            point.GenerationDecalSource.GetMatrix(source);
            g_LiquidWorld->GenerateFlowDecal(decalType, Mat44Mul(source, owner->ContentsWorldMatrix()),
                                             point.decalId, point.decalParameter,
                                             held == kLiquidWater && point.FxOf(held) != 0);
            point.decalParameter = 100.0f;
            // Zeroed rather than reduced by the threshold, so a point leaves at most one decal per
            // update, however long the frame.
            point.decalAccumulator = 0.0f;
        }
    }
    if (CLiquidContent* target = point.pourTarget) {
        CFlowPoint* receiving = target->FindFlowPoint(point.targetType);
        // The unit volume is asked of this liquid, so both ends divide by the same size.
        const int32_t targetVolume = GetUnitVolume(held);
        if (receiving && targetVolume > 0 && receiving->received >= targetVolume) {
            int32_t n = receiving->received / targetVolume;
            // Never more than the target's container has room for: the units poured over it are lost, and
            // none is made from nothing.
            if (target->container)
                n = std::min(
                    n,
                    std::max(target->container->GetFreeUnits(CContentKey{type, int16_t(held)}, target), 0));
            if (n > 0) target->AddUnits(n, held, nullptr);
            // Takes off all whole units, including those that found no room. With a volume of 10,
            // 25 received and room for one, one unit is added, one is lost and 5 stays for later.
            receiving->received -= receiving->received / targetVolume * targetVolume;
        }
    }
}

void CLiquidContent::Update(float dt, bool paused) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Paused time is not stored up, so nothing pours in a burst afterwards.
    if (paused) return;
    for (CFlowPoint& point : FlowPoints)
        UpdatePoint(point, dt);
}

void CLiquidContent::SetUnitsHidden(bool hidden) {
    IContentsEffects* effects = ContentsEffects();
    for (CFlowPoint& point : FlowPoints) {
        // Hiding touches the effects alone: a flowing point goes on losing units, and gets its
        // effect back when shown.
        if (!point.flowing) continue;
        if (hidden) {
            ReleaseFx(point);
        } else if (effects) {
            LinkFx(point);
        }
    }
}

void CLiquidContent::PlayBreakFx(const CContentBreakContext& context) {
    CObjectContent::PlayBreakFx(context);
    if (IsEmpty()) return;
    const int32_t decalType = LiquidDecalType(subType);
    // Asks the base for the owner, so a liquid that has just an ownerOverride does not take this
    // branch. A hit without a hitter takes neither branch and leaves no decal.
    if (context.hit && context.hitter && CObjectContent::GetOwnerObject()) {
        if (g_LiquidWorld) {
            if (IsFlammableAndFilled() && context.burning)
                g_LiquidWorld->SetOnFire(context.hitter, context.hitPoint, context.hitDirection);
            // Characters get no splash decal, though the fire above can still reach them.
            if (!g_LiquidWorld->IsCharacter(context.hitter) && decalType >= 0)
                g_LiquidWorld->CastBreakDecal(decalType, context.hitPoint, context.hitDirection, true,
                                              context.burning);
        }
    } else if (!context.hit && !context.quiet && g_LiquidWorld && decalType >= 0) {
        g_LiquidWorld->CastBreakDecal(decalType, context.position, Vec4{0.0f, -1.0f, 0.0f, 0.0f}, false,
                                      context.burning);
    }
    // Stands outside both branches, so a quiet break of water still pushes the water around it.
    if (subType == kLiquidWater && g_LiquidWorld)
        g_LiquidWorld->AddWaterImpulse(context.position, BreakWaterImpulseHalfSize, BreakWaterImpulsePower,
                                       BreakWaterImpulseTotalTime);
}

void CLiquidContent::TakeFrom(CObjectContent& source, int32_t index) {
    if (!source.IsBloodSource()) return;
    const auto* packs = dynamic_cast<const CBloodPackContent*>(&source);
    int32_t n = 0;
    // Index -1 means the last pack: with 3 packs it reads blood[2]. An index past the end, or a
    // blood source that is no pack content, leaves n at 0. The packs are read here, not reduced.
    if (packs && index == -1 && packs->packCount > 0 && packs->packCount <= CBloodPackContent::kMaxPacks)
        n = packs->blood[packs->packCount - 1];
    else if (packs && index >= 0 &&
             uint32_t(index) < std::min(packs->packCount, CBloodPackContent::kMaxPacks))
        n = packs->blood[index];
    AddUnits(n, kLiquidBlood, nullptr);
}

void CLiquidContent::AfterReset() {
    for (CFlowPoint& point : FlowPoints) {
        if (!point.flowing) continue;
        LinkFx(point);
        // A leak that runs from the start means a pierced container; without the bit, closing the
        // spout would not reopen the leak.
        if (point.Type == kFlowLeak) liquidFlags |= kLiquidPierced;
    }
}

void CLiquidContent::OnFilled() {
    IContentsOwner* owner = GetOwnerObject();
    if (owner && owner->HearsContentEvents()) owner->OnContentEvent(kContentEventLiquidFilled, this);
    // The owner hears of the fill before the leak reopens. SetFlowing refuses an empty liquid, so
    // the units must already be in.
    if (IsPierced()) SetFlowingOfType(kFlowLeak, true);
}

void CLiquidContent::OnEmptied(int32_t previousSubType) {
    (void)previousSubType;
    for (CFlowPoint& point : FlowPoints) {
        // Written directly rather than through SetFlowing, which would try to charge a started
        // unit and switch the leak. Tilt, pour target and the pierced bit survive, so a refilled
        // container can pour or leak again.
        point.flowing = 0;
        ReleaseFx(point);
        point.accumulator = 0.0f;
        point.decalParameter = -1.0f;
    }
}

void CLiquidContent::SaveRecord(CChunkWriter& stream) const {
    // RestoreRecord reads these three in the same order, so both must change together. Whether a
    // point is flowing is not saved.
    stream.WriteInt(amount);
    stream.WriteInt(subType);
    stream.WriteWord(uint32_t(liquidFlags));
}

bool CLiquidContent::RestoreRecord(CChunkReader& reader) {
    int32_t saved = 0, s = 0;
    uint32_t flags = 0;
    // All three values are read before any is applied, so a short record leaves the liquid as it
    // was.
    if (!reader.ReadInt(saved) || !reader.ReadInt(s) || !reader.ReadWord(flags)) return false;
    RestoreAmountAndSubType(*this, saved, s);
    // Bits other than pierced are dropped: a saved word of 5 restores as 1.
    liquidFlags = int32_t(flags & kLiquidPierced);
    return true;
}
