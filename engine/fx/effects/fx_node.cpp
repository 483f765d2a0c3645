/*
 * Carries the behaviour shared by effect nodes, from binding a data record to sampling its curves
 * every frame. Setup links a node to its record, runs Init and points the animators into the
 * record's track memory, so that memory must outlive the node's use of it. Update then advances
 * time, takes over the parent's placement, steps the fade and samples the bound curves, in that
 * order. Start, Stop, SetTime and Finish only change the flags and timers that later updates act
 * on, apart from one immediate update of an idle node. Messages reach a node through an address
 * check and end in ApplyMessage.
 */
#include "engine/fx/effects/fx_node.h"

#include <cinttypes>
#include <cstring>

#include "engine/anim/clip/anm_key_interval.h"
#include "engine/fx/effects/fx_data.h"
#include "engine/fx/effects/fx_library.h"
#include "engine/fx/fx_handle.h"
#include "engine/fx/oxfx.h"

// ---- Messages and animators ------------------------------------------------------------------------------

template <>
void oxFxMessage<float>::Clamp(const oxFxParameterDesc& desc) {
    if (value > desc.maximum.f)
        value = desc.maximum.f;
    else if (value < desc.minimum.f)
        value = desc.minimum.f;
}

template <>
void oxFxMessage<int32_t>::Clamp(const oxFxParameterDesc& desc) {
    if (value > desc.maximum.i)
        value = desc.maximum.i;
    else if (value < desc.minimum.i)
        value = desc.minimum.i;
}

// Steps to the curve that follows in the track, using the byte size in the curve's second word.
// There is no end check, so the caller must know that another curve follows.
void oxFxAnimatorBase::NextCurve() {
    if (!curve) return;
    uint32_t size;
    std::memcpy(&size, curve + 4, 4);
    curve += size;
}

namespace {

uint16_t KeyCount(const uint8_t* curve) {
    uint16_t n;
    std::memcpy(&n, curve, 2);
    return n;
}

// A curve is an 8-byte header, then one 4-byte key per entry, then one 4-byte value per entry.
// With 3 keys, value 1 lies at byte 8 + 12 + 4 = 24. The index is not checked against the key
// count.
template <class T>
T CurveValue(const uint8_t* curve, uint32_t i) {
    T v;
    std::memcpy(&v, curve + 8 + 4 * size_t(KeyCount(curve)) + 4 * size_t(i), 4);
    return v;
}

}  // namespace

// Linear blend: values 2 and 6 at f = 0.25 give 0.75 * 2 + 0.25 * 6 = 3.
template <>
void oxFxAnimator<float>::Evaluate(uint32_t lower, uint32_t upper, float f) {
    value = (1.0f - f) * CurveValue<float>(curve, lower) + f * CurveValue<float>(curve, upper);
}

// Integers are not blended; the lower key's value holds until the next key is reached.
template <>
void oxFxAnimator<int32_t>::Evaluate(uint32_t lower, uint32_t, float) {
    value = CurveValue<int32_t>(curve, lower);
}

// ---- Matrices -------------------------------------------------------------------------------------------

void FxMatMul(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] +
                             a[4 * r + 3] * b[12 + c];
}

// ---- Slots ------------------------------------------------------------------------------------------------

namespace {
// Where the serial lies in every node (all types derive from the node base alone).
const size_t kSerialOffset = [] {
    // The offset is measured on a real node during static initialization. Until then it reads as
    // zero, so FxSlotSerial must not be called from static initializers that may run earlier.
    const oxFxBlank probe;
    const oxFxFx& base = probe;
    return size_t(reinterpret_cast<const char*>(&base.serial) - reinterpret_cast<const char*>(&base));
}();
}  // namespace

// Copies raw bytes instead of reading the member, so the slot needs to be readable memory but need
// not hold a living node.
uint32_t FxSlotSerial(const oxFxFx* node) {
    uint32_t serial;
    std::memcpy(&serial, reinterpret_cast<const char*>(node) + kSerialOffset, sizeof serial);
    return serial;
}

// ---- Node base ------------------------------------------------------------------------------------------

oxFxFx::oxFxFx() {
    std::memcpy(world, kFxIdentity, sizeof world);
    std::memcpy(local, kFxIdentity, sizeof local);
}

// A null record leaves the node as constructed, without even an Init call. The record fields are
// filled before Init so that Init can use them, and parameterTable must be in place when Init
// returns or no curve is bound.
void oxFxFx::Setup(oxFxData* record, uint32_t initArg) {
    if (!record) return;
    dataMatrix = record->Matrix();
    data = record;
    dataId = record->Id();
    loopCount = record->LoopCount();
    Init(initArg);
    // The curves of the record's track go to the animators; each animator samples its curve from here on.
    const oxFxDataSide* side = record->Side();
    if (!parameterTable || !side || !side->trackData || !side->trackIds || side->trackDataSize < 20) return;
    uint32_t n;
    std::memcpy(&n, side->trackData, 4);
    const uint8_t* curve = side->trackData + 20;
    const uint8_t* end = side->trackData + side->trackDataSize;
    const uint32_t parameters = GetParameterCount();
    for (uint32_t i = 0; i < n; ++i) {
        // Binding i takes 16 bytes after a 4-byte head, so binding 0 needs 20 bytes of ids. Either
        // block running short ends the walk and keeps the curves bound so far.
        if (end - curve < 8 || 4 + 16 * uint64_t(i + 1) > side->trackIdsSize) break;
        const uint32_t keys = KeyCount(curve);
        uint32_t size;
        std::memcpy(&size, curve + 4, 4);
        // A record must hold its keys and values, and the walk must move on.
        if (size < 8 + 8 * uint64_t(keys) || size > uint64_t(end - curve)) break;
        // A curve without keys has no value to sample: its parameter is left unanimated.
        if (keys == 0) {
            // The flag lives in the record's data side, so further nodes set up from the same
            // record do not repeat the message.
            if (!side->keylessReported.exchange(true))
                g_oxFx.Error("Effect record \"%s\": curve %u has no keys and is not bound\n", record->Name(),
                             i);
            // The skipped curve still uses up its binding, which keeps curve i and binding i
            // paired.
            curve += size;
            continue;
        }
        const uint8_t* binding = side->trackIds + 4 + 16 * size_t(i);
        uint32_t index;
        uint64_t element;
        std::memcpy(&index, binding, 4);
        std::memcpy(&element, binding + 8, 8);
        // Only element 0 of a non-array parameter is bound; other bindings are passed over without
        // ending the walk.
        if (element == 0 && index < parameters) {
            oxFxAnimatorBase* animator = parameterTable[index];
            if (animator && !animator->isArray) {
                animator->sourceCurve = curve;
                animator->curve = curve;
            }
        }
        curve += size;
    }
}

void oxFxFx::Start(float t) {
    // Must be read before the flags below are rewritten, since they clear the very bits it tests.
    const bool idle = (flags & kFxEnded) && (!(flags & kFxDrawing) || (flags & kFxHidden));
    flags |= kFxUpdating | kFxDrawing;
    flags &= ~(kFxEnded | kFxUpdatePaused | kFxHidden | kFxStopping | kFxFinished);
    // A negative start time is stored directly: kFxEnded was just cleared, so the base SetTime
    // would finish the node at once.
    if (t <= 0.0f)
        time = t;
    else
        SetTime(t);
    if (fadeIn > 0.0f) {
        fadeTimer = level * fadeIn;
        flags |= kFxFading;
    }
    // A node that was not being shown gets its placement, level and parameters refreshed without
    // advancing time. This comes last because Update uses the time and fade set above.
    if (idle) Update(false, 0.0f);
}

void oxFxFx::Stop() {
    flags |= kFxStopping;
    if (fadeOut > 0.0f) {
        fadeTimer = level * fadeOut;
        flags |= kFxFading;
    }
}

// The flags are settled before the parent is told, so OnChildFinished sees an ended node.
void oxFxFx::Finish() {
    flags &= ~(kFxUpdating | kFxDrawing | kFxStopping);
    flags |= kFxEnded | kFxFinished;
    if (parent) parent->OnChildFinished(this, indexInParent);
}

// Returns true only when this call finished the node. An already ended node just stores the time,
// so its parent is not notified again.
bool oxFxFx::SetTime(float t) {
    time = t;
    if (t < 0.0f && !(flags & kFxEnded)) {
        Finish();
        return true;
    }
    return false;
}

void oxFxFx::SetLocalMatrix(const float* matrix) {
    std::memcpy(local, matrix, sizeof local);
}

void oxFxFx::Update(bool, float dt) {
    time += dt;
    if (time < 0.0f) flags |= kFxBeforeStart;
    InheritParentTransform(dt);
    UpdateFade(dt);
    const uint32_t n = GetParameterCount();
    for (uint32_t i = 0; parameterTable && i < n; ++i) {
        oxFxAnimatorBase* a = parameterTable[i];
        // A parameter without a curve keeps the value it already has.
        if (!a || !a->curve) continue;
        uint32_t upper, lower;
        const float f = oxAnmFindKeyInterval(a->curve, time, &upper, &lower);
        a->Evaluate(lower, upper, f);
    }
}

// The timer counts down to zero in both directions. With fadeIn 2 and 0.5 left, the level is 1 -
// 0.5 / 2 = 0.75. The last step sets exactly 0 or 1, and the tests on fadeOut and fadeIn also
// prevent a division by zero.
void oxFxFx::UpdateFade(float dt) {
    if (!(flags & kFxFading)) return;
    fadeTimer -= dt;
    if (flags & kFxStopping) {
        if (fadeTimer > 0.0f && fadeOut > 0.0f) {
            SetLevel(fadeTimer / fadeOut);
        } else {
            flags &= ~kFxFading;
            SetLevel(0.0f);
        }
    } else {
        if (fadeTimer > 0.0f && fadeIn > 0.0f) {
            SetLevel(1.0f - fadeTimer / fadeIn);
        } else {
            flags &= ~kFxFading;
            SetLevel(1.0f);
        }
    }
}

// Copies what the parent holds at this moment, so a parent updated later in the frame is followed
// one update behind.
void oxFxFx::InheritParentTransform(float) {
    if (!(flags & kFxInheritTransform) || !parent) return;
    std::memcpy(world, parent->world, sizeof world);
    std::memcpy(local, parent->local, sizeof local);
    if (flags & kFxInheritVector) std::memcpy(vector, parent->vector, sizeof vector);
}

void oxFxFx::GetPosition(float* out) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

const oxFxParameterDesc* oxFxFx::GetParameter(int32_t index) const {
    if (index < 0 || uint32_t(index) >= GetParameterCount()) return nullptr;
    const oxFxParameterTable* table = GetParameterTable();
    return table ? &table->entries[index] : nullptr;
}

bool oxFxFx::IsAddressed(const oxFxMessageBase& m) const {
    if (m.dataId != 0 && m.dataId != dataId) return false;
    if (m.typeId != 0 && m.typeId != GetTypeId()) return false;
    return true;
}

// True needs at least one addressed message and no failed one; a list in which nothing is
// addressed to this node gives false, while an empty list gives true. A failure does not stop the
// messages after it.
bool oxFxFx::ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) {
    if (!messages) return false;
    if (count == 0) return true;
    bool handled = false, ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        oxFxMessageBase* m = messages[i];
        if (!m || !IsAddressed(*m)) continue;
        handled = true;
        if (!ApplyMessage(*m)) ok = false;
    }
    return handled && ok;
}

bool oxFxFx::ApplyMessage(oxFxMessageBase&) {
    if (!messaged) {
        // Set before the hook runs, so a message applied from within OnFirstMessage does not
        // trigger it again.
        messaged = 1;
        OnFirstMessage();
    }
    return true;
}

bool oxFxFx::SendMessageByName(const char* name, oxFxMessageBase& message) {
    const oxFxParameterTable* table = GetParameterTable();
    if (!name || !table) return false;
    for (uint32_t i = 0; i < GetParameterCount(); ++i) {
        const oxFxParameterDesc& d = table->entries[i];
        if (std::strcmp(d.name, name) != 0) continue;
        // The caller's message is overwritten with the parameter's index and type, but its dataId
        // stays and must be 0 or this node's id to be accepted.
        message.index = d.index;
        message.typeId = d.typeId;
        oxFxMessageBase* one[1] = {&message};
        return ReceiveMessages(one, 1);
    }
    return false;
}

// The cast is unchecked, so i must name a float parameter. A missing animator yields the neutral
// factor 1. Value 2 with modulation 0.5 gives 1, or 2 when parameters are locked.
float oxFxFx::ParameterValue(uint32_t i) const {
    const auto* a = static_cast<const oxFxAnimator<float>*>(Animator(i));
    if (!a) return 1.0f;
    return (flags & kFxParametersLocked) ? a->value : a->value * a->modulation;
}

void oxFxFx::DumpBase(FILE* file, uint32_t depth) const {
    if (!file) return;
    auto f = [this](uint32_t bit, bool on, char letter) {
        return (on ? (flags & bit) : !(flags & bit)) ? letter : '.';
    };
    // The first letter shows while kFxEnded is clear, the others while their bit is set: a node
    // with only updating and drawing set prints "amp.......".
    const char letters[11] = {f(kFxEnded, false, 'a'),
                              f(kFxUpdating, true, 'm'),
                              f(kFxDrawing, true, 'p'),
                              f(kFxUpdatePaused, true, 'u'),
                              f(kFxHidden, true, 'h'),
                              f(kFxStopping, true, 's'),
                              f(kFxBeforeStart, true, 'k'),
                              f(kFxFinished, true, 'd'),
                              f(kFxFading, true, 'f'),
                              f(kFxChild, true, 't'),
                              0};
    // The node is named by its slot index in its type's pool order, not by its address.
    std::fprintf(file, "@%u@%u@%s@%u@%u@%.2f@%.2f@%.2f@%.2f@0x%016" PRIx64 "@%s\n", depth,
                 oxFxLib::NodeIndex(this), letters, loopCount, stopMode, double(time), double(level),
                 double(fadeIn), double(fadeOut), data ? dataId : uint64_t(0),
                 data ? data->Name() : "!! NULL SOURCE DATA !!");
}

void oxFxFx::Dump(FILE* file, uint32_t depth) {
    DumpBase(file, depth);
}

// ---- Blank ------------------------------------------------------------------------------------------------

void oxFxBlank::Update(bool threaded, float dt) {
    oxFxFx::Update(threaded, dt);
    if (flags & kFxBeforeStart) {
        Finish();
        return;
    }
    const float duration = data ? data->Get<float>(kFxDataDuration) : kFxLargestFloat;
    // The endless test must come before the sum below, where loopCount + 1 would wrap to 0 and end
    // the node almost at once.
    if (loopCount == kFxEndless || duration == kFxLargestFloat) return;
    // loopCount counts repeats after the first pass: 2 with a duration of 1.5 ends the node once
    // time exceeds 4.5.
    if (time > float(uint32_t(loopCount + 1u)) * duration) Finish();
}

void oxFxBlank::Dump(FILE* file, uint32_t depth) {
    if (file) std::fputs("B@...", file);
    DumpBase(file, depth);
}
