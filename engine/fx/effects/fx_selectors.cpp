// Random, MaterialSelector and LanguageSelector: one child at a time, picked again when it ends.
#include <cstdlib>
#include <cstring>

#include "engine/fx/effects/fx_types.h"
#include "engine/platform/math/gameplay_math.h"

// ---- Shared ---------------------------------------------------------------------------------------------

void oxFxChooser::Draw(bool threaded) {
    // A child exists only after a successful Spawn and until Release, so every call passed on
    // tests for it first.
    if (child.IsValidChild()) child.instance->Draw(threaded);
}

void oxFxChooser::Finish() {
    if (child.IsValidChild()) child.instance->Finish();
    oxFxFx::Finish();
}

void oxFxChooser::PauseUpdate() {
    oxFxFx::PauseUpdate();
    if (child.IsValidChild()) child.instance->PauseUpdate();
}
void oxFxChooser::ResumeUpdate() {
    oxFxFx::ResumeUpdate();
    if (child.IsValidChild()) child.instance->ResumeUpdate();
}
void oxFxChooser::Hide() {
    oxFxFx::Hide();
    if (child.IsValidChild()) child.instance->Hide();
}
void oxFxChooser::Show() {
    oxFxFx::Show();
    if (child.IsValidChild()) child.instance->Show();
}

// Mode 2 lets the present child play out, mode 1 finishes it at once, and the others stop it with
// this node's fade. The node itself is ended later by Update, once that finds the child ended.
void oxFxChooser::Stop() {
    oxFxFx::Stop();
    if (stopMode == 2) {
        // With 3 loops done the count becomes 3, so the next one counted is 4 and exceeds it, even
        // if the node was endless before.
        loopCount = loopsDone;
        return;
    }
    if (!child.IsValidChild()) return;
    if (stopMode == 1) {
        child.instance->Finish();
    } else {
        // Copied before the call, because a child's Stop works with its own fadeOut, as the sound
        // node does.
        child.instance->fadeOut = fadeOut;
        child.instance->Stop();
    }
}

bool oxFxChooser::SetTime(float t) {
    time = t;
    if (t < 0.0f && !(flags & kFxEnded)) {
        Finish();
        return true;
    }
    // Child time runs from the moment loopStartTime was last set: with 4.0 there, a t of 5.5 sets
    // the child to 1.5.
    return child.IsValidChild() ? child.instance->SetTime(t - loopStartTime) : false;
}

void oxFxChooser::SetLevel(float value) {
    // Kept here as well, because each later child is given this level after its Start.
    level = value;
    if (child.IsValidChild()) child.instance->SetLevel(value);
}

oxFxHandle* oxFxChooser::FindHandleById(uint64_t id) {
    if (id == dataId) return handle;
    return child.IsValidChild() ? child.instance->FindHandleById(id) : nullptr;
}

void oxFxChooser::GetPosition(float* out) const {
    // Without a child, or with one that has no position, the answer is all zeros.
    if (child.IsValidChild() && child.instance->HasPosition()) {
        child.instance->GetPosition(out);
        return;
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

void oxFxChooser::Release() {
    if (child.IsValidChild()) oxFxLib::DestroyInstance(oxFxLib::Context(), child.instance);
    // Cleared after the destruction so that later calls no longer see a valid child.
    child = {};
    serial = 1;
}

// Replaces the child with a newly chosen one, but does not place it, start it or set its level;
// the callers do that. With finishOnlyRunning set, a child that has already ended is not finished
// a second time.
void oxFxChooser::Spawn(bool finishOnlyRunning) {
    oxFxData* chosen = Choose();
    // The choice comes before the old child is touched, so when nothing can be chosen that child
    // stays.
    if (!chosen) return;
    if (child.IsValidChild()) {
        if (!finishOnlyRunning || !(child.instance->flags & kFxEnded)) child.instance->Finish();
        oxFxLib::DestroyInstance(oxFxLib::Context(), child.instance);
        child = {};
    }
    oxFxLib::CreateInstance(oxFxLib::Context(), chosen, child, initArg);
    if (!child.IsValid()) return;
    // The links and flags are set before any caller starts the child.
    child.instance->parent = this;
    child.instance->indexInParent = 0;
    child.instance->flags |= kFxChild | kFxOwned;
}

// Needs a valid child, which the callers check. It runs before each child update, so the child
// follows this node's placement.
void oxFxChooser::PlaceChild() {
    std::memcpy(child.instance->world, world, sizeof world);
    child.instance->SetLocalMatrix(local);
}

void oxFxChooser::DumpChooser(FILE* file, uint32_t depth, const char* prefix) {
    // The prefix is itself the format string, and must hold one conversion that fits loopsDone.
    if (file) std::fprintf(file, prefix, loopsDone);
    DumpBase(file, depth);
    if (child.IsValidChild()) child.instance->Dump(file, depth + 1);
}

// ---- Random -----------------------------------------------------------------------------------------------

oxFxRandom::~oxFxRandom() {
    FreeStored();
}

// Scales a random number to the weight sum and subtracts the weights in turn until the rest falls
// below zero. With weights 1 and 3, r = 4096 gives about 0.5 and picks the first child; r = 16384
// gives about 2.0, leaves 1.0 and picks the second.
oxFxData* oxFxRandom::WeightedDraw(oxFxData* data) {
    const oxFxDataOps::ChildSpan span = oxFxDataOps::Children(data);
    if (span.count == 0 || !span.entries) return nullptr;
    uint32_t seed = data->Get<uint32_t>(kFxRandomSeed);
    // A record with its own seed draws the same sequence on every pick; the draw stays on this thread.
    if (seed != 0) SeedRand15(seed);
    const float sum = data->Get<float>(kFxRandomWeightSum);
    // A zero sum means that nothing can be drawn, so Spawn keeps what it has.
    if (sum == 0.0f) return nullptr;
    const bool noRepeat = data->Get<uint8_t>(kFxRandomNoRepeat) != 0;
    // Only an unwanted repeat loops again. The attempt limit lets the 65th draw stand, so a list
    // with all its weight on one child still ends.
    for (int attempt = 0;; ++attempt) {
        const int32_t r = Rand15();
        if (seed != 0) {
            // The number drawn becomes the stored seed, so a later pick from the same data carries
            // on from here.
            seed = uint32_t(r);
            data->Set<uint32_t>(kFxRandomSeed, seed);
        }
        float x = float(r) * sum / 32767.0f;
        // The last child is the default and its weight is never read. It also takes the case r =
        // 32767, where x equals the full sum.
        uint32_t chosen = span.count - 1;
        for (uint32_t i = 0; i + 1 < span.count; ++i) {
            float weight;
            // An entry is 8 bytes long with the weight in its second half; memcpy avoids an
            // unaligned read.
            std::memcpy(&weight, span.entries + 8 * size_t(i) + 4, 4);
            x -= weight;
            if (x < 0.0f) {
                chosen = i;
                break;
            }
        }
        // The previous choice is stored counted from the end: of three children, the first is kept
        // as 2 and the last as 0.
        const uint32_t remembered = span.count - 1 - chosen;
        // One choice cannot avoid itself: the second draw stands.
        if (noRepeat && remembered == data->Get<uint32_t>(kFxRandomPrevious) &&
            !(span.count == 1 && attempt >= 1) && attempt < 64)
            continue;
        data->Set<uint32_t>(kFxRandomPrevious, remembered);
        return oxFxDataOps::ChildAt(data, span, chosen);
    }
}

// The first child is picked here and takes the start time t, whereas a selector waits for its
// first Update.
void oxFxRandom::Start(float t) {
    loopsDone = 0;
    loopStartTime = 0.0f;
    Spawn(true);
    if (child.IsValidChild()) {
        child.instance->Start(t);
        child.instance->SetLevel(level);
    }
    oxFxFx::Start(t);
}

void oxFxRandom::Update(bool threaded, float dt) {
    oxFxFx::Update(threaded, dt);
    if (flags & kFxBeforeStart) {
        Finish();
        return;
    }
    if (!(flags & kFxUpdating) || (flags & kFxUpdatePaused)) return;
    // A missing child counts as an ended one, so a failed Spawn uses up a loop and is tried again
    // on the next update.
    if (!child.IsValidChild() || (child.instance->flags & kFxEnded)) {
        if (!(flags & kFxStopping)) {
            ++loopsDone;
            loopStartTime = time;
            // The first child is not counted, so a loopCount of 2 plays three: loopsDone passes at
            // 1 and 2, and the node finishes at 3.
            if (loopCount == kFxEndless || loopsDone <= loopCount) {
                Spawn(true);
                if (child.IsValidChild()) {
                    child.instance->Start(0.0f);
                    child.instance->SetLevel(level);
                }
                // The new child is placed and advanced from the next update on.
                return;
            }
        }
        Finish();
        return;
    }
    PlaceChild();
    child.instance->Update(threaded, dt);
}

// Passes messages on to the child. A null array gives false and an empty one true; otherwise at
// least one message must be forwarded and each forwarded one accepted.
bool oxFxRandom::ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) {
    if (!messages) return false;
    if (count == 0) return true;
    bool forwarded = false, ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        oxFxMessageBase* m = messages[i];
        if (!m) continue;
        const bool byId = m->dataId != 0 && m->dataId == dataId;
        const bool byType = m->typeId != 0 && m->typeId == GetTypeId();
        if (byId || byType) {
            // This node takes no messages itself, so one addressed to it is not forwarded and
            // makes the result false.
            ok = false;
            continue;
        }
        forwarded = true;
        // Sent one at a time, so that messages meant for this node can be left out of what the
        // child receives.
        oxFxMessageBase* one[1] = {m};
        if (!child.IsValidChild() || !child.instance->ReceiveMessages(one, 1)) ok = false;
    }
    return forwarded && ok;
}

// Delivers first, then keeps copies. The result tells of the delivery alone, even if storing
// fails.
bool oxFxRandom::SendMessages(oxFxMessageBase* const* messages, uint32_t count) {
    const bool answer = ReceiveMessages(messages, count);
    // A null array leaves the stored messages alone, while an empty list clears them.
    if (!messages) return answer;
    // The latest messages replace the stored ones, so that later children receive them too.
    FreeStored();
    uint32_t n = 0, bytes = 0;
    // At least 32 bytes are reckoned per message, and the allocation adds 16 for each to cover the
    // rounding: a size of 40 reserves 56 and uses 48.
    for (uint32_t i = 0; i < count; ++i)
        if (messages[i]) ++n, bytes += messages[i]->GetSize() < 32 ? 32 : messages[i]->GetSize();
    if (n == 0) return answer;
    storedMessages = std::malloc(bytes + 16 * size_t(n));
    storedMessagePointers = static_cast<oxFxMessageBase**>(std::malloc(sizeof(void*) * n));
    if (!storedMessages || !storedMessagePointers) {
        // One of the two allocations may have succeeded. The count is still 0, so the memory is
        // freed without running a destructor.
        FreeStored();
        return answer;
    }
    auto* at = static_cast<uint8_t*>(storedMessages);
    for (uint32_t i = 0; i < count; ++i) {
        if (!messages[i]) continue;
        // Each copy on a 16-byte boundary of its own.
        storedMessagePointers[storedMessageCount++] = messages[i]->CopyTo(at);
        // Must round as the reservation assumes: 40 advances by 48, and 8 advances by 32.
        at += (std::max<uint32_t>(messages[i]->GetSize(), 32) + 15u) & ~15u;
    }
    return answer;
}

// The copies live in malloc memory, so their destructors are called by hand before it is freed.
// The pointers and count are then cleared, which lets Release and the destructor both call this.
void oxFxRandom::FreeStored() {
    for (uint32_t i = 0; i < storedMessageCount; ++i)
        storedMessagePointers[i]->~oxFxMessageBase();
    std::free(storedMessages);
    std::free(storedMessagePointers);
    storedMessages = nullptr;
    storedMessagePointers = nullptr;
    storedMessageCount = 0;
}

void oxFxRandom::Release() {
    FreeStored();
    oxFxChooser::Release();
}

// ---- Selectors
// ----------------------------------------------------------------------------------------------

oxFxData* oxFxSelector::EntryOfKey(uint32_t key) const {
    const oxFxDataOps::ChildSpan span = oxFxDataOps::Children(data);
    for (uint32_t i = 0; i < span.count; ++i) {
        uint32_t entryKey;
        // The key sits in the second half of the 8-byte entry, where a random list keeps its
        // weight. Of duplicate keys the first entry wins.
        std::memcpy(&entryKey, span.entries + 8 * size_t(i) + 4, 4);
        if (entryKey == key) return oxFxDataOps::ChildAt(data, span, i);
    }
    return nullptr;
}

// No child is picked yet, so a key that arrives before the first update still decides the first
// choice.
void oxFxSelector::Start(float t) {
    loopsDone = 0;
    loopStartTime = 0.0f;
    oxFxFx::Start(t);
}

void oxFxSelector::Update(bool threaded, float dt) {
    oxFxFx::Update(threaded, dt);
    if (flags & kFxBeforeStart) {
        Finish();
        return;
    }
    if (!(flags & kFxUpdating) || (flags & kFxUpdatePaused)) return;
    bool spawned = false;
    // Covers the first pick and any retry after a failed one; neither counts as a loop.
    if (!child.IsValidChild()) {
        Spawn(false);
        spawned = true;
    }
    // The spawned flag ends this update even when no child came of it, so only a child that was
    // there before and has ended reaches the lines below.
    if ((child.IsValidChild() && !(child.instance->flags & kFxEnded)) || spawned) {
        if (child.IsValidChild()) {
            // Placed before Start, since a sound child may read its matrices there.
            PlaceChild();
            if (spawned) {
                child.instance->Start(0.0f);
                child.instance->SetLevel(level);
            }
            child.instance->Update(threaded, dt);
        }
        return;
    }
    if (flags & kFxStopping) {
        Finish();
        return;
    }
    // With a loopCount of 0 the first ended child makes loopsDone 1 and the node finishes, so one
    // child plays. An endless node skips the counting.
    if (loopCount != kFxEndless) {
        ++loopsDone;
        loopStartTime = time;
        if (loopsDone > loopCount) {
            Finish();
            return;
        }
    }
    Spawn(false);
    if (child.IsValidChild()) {
        child.instance->Start(0.0f);
        child.instance->SetLevel(level);
    }
}

oxFxMaterialSelector::oxFxMaterialSelector() {
    table[0] = &selector;
    parameterTable = table;
}

// The default key stands until a message replaces it. The parameter's modulation mirrors the key
// as a signed number, and both must change together.
void oxFxMaterialSelector::Init(uint32_t arg) {
    initArg = arg;
    currentKey = data ? data->Get<uint32_t>(kFxSelectorDefaultKey) : 0;
    selector.modulation = int32_t(currentKey);
}

// A key without an entry falls back to the default entry. If that is missing too, the null result
// makes Spawn keep the present child.
oxFxData* oxFxMaterialSelector::Choose() {
    if (oxFxData* entry = EntryOfKey(currentKey)) return entry;
    return data ? EntryOfKey(data->Get<uint32_t>(kFxSelectorDefaultKey)) : nullptr;
}

bool oxFxMaterialSelector::ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) {
    if (!messages) return false;
    if (count == 0) return true;
    bool handled = false, ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        oxFxMessageBase* m = messages[i];
        if (!m) continue;
        const bool byId = m->dataId != 0 && m->dataId == dataId;
        const bool byType = m->typeId != 0 && m->typeId == GetTypeId();
        if (byId || byType) {
            if (m->index == 0) {
                auto& v = static_cast<oxFxMessage<int32_t>&>(*m);
                v.Clamp(s_Parameters.entries[0]);
                // Only the next pick uses the new key; the child now playing is not replaced.
                currentKey = uint32_t(v.value);
                selector.modulation = v.value;
                handled = true;
            } else {
                ok = false;
            }
        }
        // A message addressed by type also goes down to the child, where another selector of the
        // same type may take it. One addressed by this node's id stops here.
        if (!byId) {
            handled = true;
            oxFxMessageBase* one[1] = {m};
            if (!child.IsValidChild() || !child.instance->ReceiveMessages(one, 1)) ok = false;
        }
    }
    return handled && ok;
}
