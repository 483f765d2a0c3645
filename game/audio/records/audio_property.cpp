/*
 * Reads audio records' values and references from data-tree nodes and turns reference ids into
 * pointers. A property links itself into its owner's list when built, and each list operation
 * walks that chain. Reading a reference stores only its id; resolving later asks the installed
 * finders, or the audio manager for curves, to fill the pointer, so the banks must be loaded
 * between the two steps. The finders sit behind one replaceable global pointer that falls back to
 * the banks' lookups and so is never null.
 */
#include "game/audio/records/audio_property.h"

#include "engine/fx/effects/fx_data.h"
#include "engine/fx/effects/fx_types.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/audio/audio_manager_services.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/effect_records.h"

namespace {

constexpr size_t kControllerTable = size_t(TypeTableIndex("AudioController"));
// A negative index would become a huge size_t in the constant above, so an unknown type name has
// to stop the build.
static_assert(TypeTableIndex("AudioController") >= 0);

// The banks answer: each lookup walks the bank and then its ancestors, an entry without a resource letting
// the next bank answer.
class CBankFinders final : public IAudioRecordFinders {
  public:
    CResource* FindController(const CResourceBank* bank, uint64_t id) override {
        return CResourceBank::FindTypeObject(bank, kControllerTable, id);
    }
    CResource* FindByHashInGroupChain(const CResourceBank* bank, uint64_t id) override {
        return FindFx(bank, id);
    }
    void* FindRouting(const CResourceBank* bank, uint64_t id) override {
        return FindObjectOfKind<kAudioRoutingKind>(bank, id);
    }
    void* FindRoutingSized(const CResourceBank* bank, uint64_t id, uint32_t* size) override {
        *size = 0;
        const int32_t list = KindListIndex(kAudioRoutingKind);
        if (list < 0) return nullptr;
        // The nearest bank wins. The size is cleared again after a failed walk, so a miss reports
        // 0 whatever the lookups wrote.
        for (; bank; bank = bank->Parent())
            if (void* object = bank->KindList(size_t(list)).FindSized(id, size)) return object;
        *size = 0;
        return nullptr;
    }
    // The fx itself must not be null; a missing link further down the chain answers false. For a
    // record that is not a sound only typeId is written, and the other fields keep the caller's
    // values.
    bool EffectFirstNode(const CResource* fx, FirstNode* out) override {
        const auto* desc = static_cast<const CFxDesc*>(fx);
        const auto* source = static_cast<const CFxSourceDataDesc*>(desc->sourceData.object);
        const auto* record = source ? static_cast<const CEffectRecord*>(source->effect.object) : nullptr;
        const auto* effect = record ? static_cast<const oxFxEffectObject*>(record->effect) : nullptr;
        const oxFxData* root = effect ? effect->Root() : nullptr;
        if (!root) return false;
        out->typeId = root->TypeId();
        // Only a sound record is long enough to hold a group: other records end before it.
        if (out->typeId != AudioSoundTypeId()) return true;
        out->group = root->Get<int32_t>(kFxSoundWord);
        const oxFxDataSide* side = root->Side();
        out->soundData = side ? side->bound : nullptr;
        out->soundBytes = side ? side->boundSize : 0;
        return true;
    }
};

CBankFinders s_BankFinders;
IAudioRecordFinders* s_Finders = &s_BankFinders;

}  // namespace

// The finders are not owned: the installed object must live until it is replaced.
void SetAudioRecordFinders(IAudioRecordFinders* finders) {
    s_Finders = finders ? finders : &s_BankFinders;
}

IAudioRecordFinders& AudioRecordFinders() {
    return *s_Finders;
}

uint32_t AudioSoundTypeId() {
    return oxFxSound::s_Type.typeId;
}

// ---- The list -----------------------------------------------------------------------------------------

void CAudioPropertyList::Append(CAudioProperty* property) {
    // A null tail means an empty list; keeping the tail makes each append constant-time and
    // preserves declaration order.
    if (last)
        last->next = property;
    else
        first = property;
    last = property;
}

void CAudioPropertyList::Read(CResourceBank* owner, const oxXMBNode& node) {
    for (CAudioProperty* p = first; p; p = p->next)
        p->Read(owner, node);
}

void CAudioPropertyList::Release() {
    for (CAudioProperty* p = first; p; p = p->next)
        p->Release();
}

void CAudioPropertyList::Resolve(CResourceBank* context) {
    for (CAudioProperty* p = first; p; p = p->next)
        p->Resolve(context);
}

void CAudioPropertyList::Unresolve() {
    for (CAudioProperty* p = first; p; p = p->next)
        p->Unresolve();
}

void CAudioPropertyList::Reset() {
    for (CAudioProperty* p = first; p; p = p->next)
        p->Reset();
}

// The derived part is not built yet here, so the list may only link the node and must call nothing
// virtual on it.
CAudioProperty::CAudioProperty(CAudioPropertyList& owner, const char* name) : key(name) {
    owner.Append(this);
}

// ---- Scalars ------------------------------------------------------------------------------------------

void CAudioPropBool::Read(CResourceBank*, const oxXMBNode& node) {
    value = ReadPropertyBool(node, key, value) ? 1 : 0;
}

void CAudioPropInt::Read(CResourceBank*, const oxXMBNode& node) {
    value = XmbReadInt(node, key, value);
}

void CAudioPropEnum::Read(CResourceBank*, const oxXMBNode& node) {
    // The casts round-trip a negative default: -1 goes in as 0xFFFFFFFF and comes back as -1.
    value = int32_t(ReadXmbInt(node, key, uint32_t(value)));
}

void CAudioPropFloat::Read(CResourceBank*, const oxXMBNode& node) {
    value = XmbReadFloat(node, key, value);
}

void CAudioPropRange::Read(CResourceBank*, const oxXMBNode& node) {
    const oxXMBNode range = node.GetChildByName(key);
    min = XmbReadFloat(range, "Min", min);
    max = XmbReadFloat(range, "Max", max);
}

void CAudioPropMask::Read(CResourceBank*, const oxXMBNode& node) {
    const oxXMBNode list = node.GetChildByName(key);
    // Cleared before the checks, so unlike the scalars a missing or unusable list gives 0 and not
    // the former value.
    value = 0;
    if (!list.IsArray() || list.GetArraySize() <= 0) return;
    const oxXMBNode item = list.GetArrayItem(0);
    if (item.HasValue() && item.GetType() != kXmbObject && item.GetType() != kXmbString)
        value = uint32_t(item.GetInt32());
}

// ---- References ---------------------------------------------------------------------------------------

void CAudioPropReference::Read(CResourceBank*, const oxXMBNode& node) {
    id = node.GetChildByName(key).GetUInt64();
    // A pointer found for the former id must not survive a new one; the slot stays null until the
    // next resolve.
    resolved = nullptr;
}

void CAudioPropControllerRef::Resolve(CResourceBank* context) {
    resolved = id == 0 ? nullptr : AudioRecordFinders().FindController(context, id);
}

// The slot is filled even when the effect does not start with a sound. In that case the group and
// sound fields are not written, so a set slot alone does not prove there is sound data.
void CAudioPropWaveRef::Resolve(CResourceBank* context) {
    IAudioRecordFinders& finders = AudioRecordFinders();
    CResource* fx = id == 0 ? nullptr : finders.FindByHashInGroupChain(context, id);
    resolved = fx;
    IAudioRecordFinders::FirstNode node;
    if (!fx || !finders.EffectFirstNode(fx, &node) || node.typeId != AudioSoundTypeId()) return;
    group = node.group;
    soundData = node.soundData;
    soundBytes = node.soundBytes;
}

void CAudioPropCurveRef::Resolve(CResourceBank* context) {
    IAudioManagerServices* manager = AudioManagerServices();
    // Without a manager the slot is null but the id stays, so a later resolve can still succeed.
    resolved = id == 0 || !manager ? nullptr : manager->ResolveCurve(context, id);
}

void CAudioPropRoutingRef::Read(CResourceBank*, const oxXMBNode& node) {
    id = FirstReferenceOfKind(node.GetChildByName(key), kAudioRoutingKind);
    resolved = nullptr;
}

void CAudioPropRoutingRef::Resolve(CResourceBank* context) {
    // Cleared first so that a zero id, which skips the lookup, does not leave an old size beside a
    // null pointer.
    size = 0;
    resolved = id == 0 ? nullptr : AudioRecordFinders().FindRoutingSized(context, id, &size);
}
