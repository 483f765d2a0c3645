/*
 * Reads small records out of XMB data nodes and applies the ones that act on a model. Reading
 * stores only ids and plain values; the object pointers beside the ids are filled in a separate
 * binding step, so the chapter test and the detail update act on whatever is bound when they run.
 * The chapter test also depends on one process-wide state pointer, which callers can replace.
 * Level-of-detail distances stay in the data tree and are decoded each time they are applied.
 */
#include "game/resources/descriptors.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/scene/display/display_model.h"
#include "game/core/config/game_config.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Answers no to both questions, so IsValidInCurrentChapter can call through g_ChapterState without
// a null check.
class NoChapters final : public IChapterState {
  public:
    bool IsCurrentChapter(const void*) const override { return false; }
    bool WasRestored() const override { return false; }
};

NoChapters g_NoChapters;
const IChapterState* g_ChapterState = &g_NoChapters;

// This is a squared distance, so it stands for 1e10 units and still fits a float with ample room.
constexpr float kNoSwitchDistanceSq = 1e20f;

}  // namespace

void ReadResourceIdArray(IdArray& out, CResourceBank* bank, const oxXMBNode& array) {
    int32_t n = ArrayElementCount(array);
    // On this return and on a failed allocation, out keeps what it held before the call, so pass a
    // default IdArray to get an empty one.
    if (n <= 0 || !bank) return;
    auto* items = static_cast<IdItem*>(bank->ArenaAlloc(sizeof(IdItem) * n));
    if (!items) return;
    for (int32_t i = 0; i < n; ++i)
        items[i] = {array.GetArrayItem(i).GetChild(0).GetUInt64(), nullptr};
    out = {n, n, items};
}

void UnbindIdArray(IdArray& ids) {
    for (int32_t i = 0; i < ids.count; ++i)
        ids.items[i].object = nullptr;
}

void ReadTextsAndFlashRefs(TextsAndFlashRefs& record, CResourceBank* bank, const oxXMBNode& node) {
    FindXmbRefIdOfKind1683(record.textsId, node.GetChildByName("Texts"));
    ReadResourceRefList(record.flash, bank, node.GetChildByName("Flash"));
    record.bank = bank;
}

void SetChapterState(const IChapterState* state) {
    // The pointer is kept without taking ownership, so the installed state must outlive its use;
    // passing null puts the built-in state back.
    g_ChapterState = state ? state : &g_NoChapters;
}

void ReadChapterValidity(ChapterValidity& record, CResourceBank* bank, const oxXMBNode& node) {
    ReadResourceIdArray(record.validIn, bank, node.GetChildByName("ValidInChapters"));
    ReadResourceIdArray(record.exceptIn, bank, node.GetChildByName("ExceptInChapters"));
    record.restoredChapterId = IdChild(node, "ValidOnlyWhenThisChapterRestored");
}

// Zeroes the items in place but keeps counts and arena pointers. A record whose validIn had
// entries therefore still counts as restricted, and tests as not valid until its items are bound
// again.
void ClearChapterValidity(ChapterValidity& record) {
    for (IdArray* ids : {&record.validIn, &record.exceptIn})
        for (int32_t i = 0; i < ids->count; ++i)
            ids->items[i] = {};
    record.restoredChapterId = 0;
    record.restoredChapter = nullptr;
}

bool IsValidInCurrentChapter(const ChapterValidity& record) {
    // An empty ValidInChapters list means valid everywhere. A list with entries starts as not
    // valid and needs one bound entry to be current, so a list of two ids that both failed to bind
    // stays not valid.
    bool valid = record.validIn.count == 0;
    for (int32_t i = 0; i < record.validIn.count; ++i)
        if (const void* chapter = record.validIn.items[i].object)
            valid = valid || g_ChapterState->IsCurrentChapter(chapter);
    // Exclusions run after the inclusions and can only take validity away, so a chapter named in
    // both lists is excluded.
    for (int32_t i = 0; i < record.exceptIn.count; ++i)
        if (const void* chapter = record.exceptIn.items[i].object)
            valid = valid && !g_ChapterState->IsCurrentChapter(chapter);
    // This rule only applies once the chapter is bound; then that chapter must be current and must
    // have been entered by a start or restore.
    if (record.restoredChapter &&
        !(g_ChapterState->IsCurrentChapter(record.restoredChapter) && g_ChapterState->WasRestored()))
        return false;
    return valid;
}

void InitDamageHit(DamageHit& hit) {
    hit = DamageHit();
}

void SetDamageHit(DamageHit& hit, float value, const Vec4& direction, uint32_t damageType, uint32_t hitType,
                  uint32_t addedDamageType) {
    // Values follow the field order of DamageHit, where direction comes fourth, not the parameter
    // order. The final -1 resets mftIntensity, so a value read earlier does not survive.
    hit = {value, damageType, hitType, direction, addedDamageType, -1.0f};
}

void ReadDamageHit(DamageHit& hit, const oxXMBNode& node) {
    hit.value = XmbReadFloat(node, "DamageValue", 0.0f);
    hit.damageType = static_cast<uint32_t>(XmbReadInt(node, "DamageType", 0));
    hit.hitType = static_cast<uint32_t>(XmbReadInt(node, "HitType", 0));
    hit.mftIntensity = XmbReadFloat(node, "MFTIntensity", -1.0f);

    float q[4];
    ReadXmbQuaternion(node.GetChildByName("FixedQuat_Hidden"), q);
    const float identity[4] = {0, 0, 0, 1};
    bool rotated = false;
    // One component off by kEps2 is enough to count as rotated. The quaternion (0, 0, 0, -1) is
    // the same rotation as the identity, yet its w differs by 2, so it gives the Z axis rather
    // than the zero direction.
    for (int i = 0; i < 4; ++i)
        rotated = rotated || FabsF(q[i] - identity[i]) >= kEps2;
    hit.direction = rotated ? Mat44FromQuat({q[0], q[1], q[2], q[3]}).r[2] : Vec4{0, 0, 0, 0};

    oxXMBNode added = node.GetChildByName("HitAddDamageType");
    oxXMBNode first = ArrayElementCount(added) > 0 ? added.GetArrayItem(0) : oxXMBNode();
    // Only the first element is used, and an element that is itself an array counts as 0.
    hit.addedDamageType = first.IsArray() ? 0 : first.GetUInt32();
}

void CDamageDesc::Read(const oxXMBNode& node) {
    damageValue = XmbReadFloat(node, "DamageValue", 0.0f);
    damageType = XmbReadInt(node, "DamageType", 0);
    hitType = XmbReadInt(node, "HitType", 0);
    const oxXMBNode quat = node.GetChildByName("FixedQuat_Hidden");
    Quat q = {0, 0, 0, 0};
    // Components are written through a pointer to x, which relies on Quat storing x, y, z, w one
    // after another. An array shorter than four leaves the rest at 0.
    float* out = &q.x;
    for (int32_t i = 0; i < 4 && i < quat.GetArraySize(); ++i)
        out[i] = quat.GetArrayItem(i).GetFloat();
    // The length test keeps an all-zero quaternion from being normalised, which would divide by
    // zero. For example (0, 0, 0, 2) has length 2 and becomes (0, 0, 0, 1).
    fixedOrientation = SqrtF(QuatDot(q, q)) < 0.00001f ? kQuatIdentity : QuatNormalizedCopy(q);
    const oxXMBNode added = node.GetChildByName("HitAddDamageType");
    // The data may hold either an array, whose first item is taken, or another form, which falls
    // back to 0 when no integer is found.
    additionalDamageType = added.IsArray() ? added.GetArrayItem(0).GetInt32()
                                           : static_cast<int32_t>(XmbReadFirstIntDefault(added, 0));
    effectIntensity = XmbReadFloat(node, "MFTIntensity", -1.0f);
}

float LodDistances::At(int32_t i) const {
    // distances is a byte pointer, hence the step of 4 per float. Out-of-range indices and a null
    // array give 0.
    return distances && i >= 0 && i < count ? oxXMBNode::ReadFloat(distances + 4 * size_t(i)) : 0.0f;
}

void ReadLodDistances(const oxXMBNode& node, LodDistances& out) {
    oxXMBNode child = node.GetChildByName("LODDistances");
    out.count = out.capacity = WordArrayCount(child);
    out.distances = WordArrayData(child);
}

void ApplyLodDistances(IDisplayModel& model, const LodDistances& distances) {
    float s = g_GameConfig.System.LodDistanceMultiplicator;
    for (int32_t k = 0; k < model.InstanceCount(); ++k) {
        IDisplayInstance* instance = model.Instance(k);
        // A null instance gets zero levels, and the smaller count keeps At within the stored
        // distances.
        int32_t levels = instance ? std::min(instance->DetailLevelCount(), distances.count) : 0;
        for (int32_t i = 0; i < levels; ++i) {
            // Scaling comes before squaring: a distance of 10 with a multiplier of 2 gives 20,
            // stored as 400. The multiplier is read once per call, so a later change needs another
            // call.
            float d = distances.At(i) * s;
            instance->SetDetailSwitchDistanceSq(i, d * d);
        }
    }
}

void ResetLodDistances(IDisplayModel& model) {
    for (int32_t k = 0; k < model.InstanceCount(); ++k) {
        IDisplayInstance* instance = model.Instance(k);
        for (int32_t i = 0; instance && i < instance->DetailLevelCount(); ++i)
            instance->SetDetailSwitchDistanceSq(i, kNoSwitchDistanceSq);
    }
}

void ReadProgressiveMeshParams(ProgressiveMeshParams& params, const oxXMBNode& node) {
    params.maxError = XmbReadFloat(node, "ProgressiveMeshMaxError", 3.0f);
    params.curveId = IdChild(node, "ProgressiveMeshDetailCurve");
}

int32_t UpdateProgressiveMeshDetail(IDisplayModel& model, const ProgressiveMeshParams& params,
                                    const Vec4& camera, DetailCurveEvaluator evaluate) {
    int32_t set = 0;
    for (int32_t k = 0; k < model.InstanceCount(); ++k) {
        IDisplayInstance* instance = model.Instance(k);
        Vec4 sphere{};
        if (!instance || !instance->WorldDetailSphere(sphere)) continue;
        const float dx = sphere.x - camera.x, dy = sphere.y - camera.y, dz = sphere.z - camera.z;
        // Distance runs to the surface of the sphere and turns negative inside it: with radius 4,
        // a camera 10 from the centre gives 6, and one 3 away gives -1. The evaluator has to
        // accept negative input.
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz) - sphere.w;
        // Without a curve or an evaluator the detail is 1 at every distance.
        const float detail = params.curve && evaluate ? evaluate(params.curve, distance) : 1.0f;
        if (instance->SetProgressiveMeshDetail(detail, params.maxError)) ++set;
    }
    return set;
}
