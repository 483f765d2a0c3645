// The Composite node: up to eight children on a timeline of fixed duration, repeated by its loop count.
#include <cmath>
#include <cstring>

#include "engine/fx/effects/fx_types.h"

namespace {

// The layout matches the 12-byte stride that RecordAt copies by; start and end are times within
// one loop.
struct ChildRecord {
    uint32_t data;
    float start;
    float end;
};

ChildRecord RecordAt(const oxFxData* data, uint32_t k) {
    const oxFxDataOps::ChildSpan span = oxFxDataOps::Children(data);
    ChildRecord r{};
    if (k < span.count) std::memcpy(&r, span.entries + 12 * size_t(k), sizeof r);
    return r;
}

// Counts the whole durations in t: 7.5 over 2.5 gives 3. A duration of kFxLargestFloat does not
// loop. The range test turns a negative time, a zero duration and a quotient too large for
// uint32_t into 0, where the cast would be undefined or meaningless.
uint32_t Loops(float t, float d) {
    if (d == kFxLargestFloat) return 0;
    const float q = t / d;
    return q > 0.0f && q < 4294967040.0f ? uint32_t(q) : 0;
}

}  // namespace

float oxFxComposite::Duration() const {
    return data ? data->Get<float>(kFxDataDuration) : 0.0f;
}

void oxFxComposite::Init(uint32_t initArg) {
    const oxFxDataOps::ChildSpan span = oxFxDataOps::Children(data);
    childCount = span.count < kFxCompositeMaxChildren ? span.count : kFxCompositeMaxChildren;
    for (uint32_t k = 0; k < childCount; ++k) {
        oxFxHandle& h = children[k];
        h = {};
        oxFxLib::CreateInstance(oxFxLib::Context(), oxFxDataOps::ChildAt(data, span, k), h, initArg);
        // A child that could not be created keeps its slot, so index k still selects the right
        // record; later loops skip it as invalid.
        if (!h.IsValid()) continue;
        h.instance->parent = this;
        h.instance->indexInParent = k;
        h.instance->flags |= kFxChild | kFxOwned;
    }
}

void oxFxComposite::Start(float t) {
    loopsDone = 0;
    startFlags = 0;
    // A start beyond the loop count records just the time and does not start the base. With
    // loopCount 2 and duration 3, t = 10 gives 3 and returns here.
    if (loopCount != kFxEndless && Loops(t, Duration()) > loopCount) {
        time = t;
        return;
    }
    oxFxFx::Start(t);
}

void oxFxComposite::Update(bool threaded, float dt) {
    oxFxFx::Update(threaded, dt);
    if (flags & kFxBeforeStart) {
        Finish();
        return;
    }
    if (!(flags & kFxUpdating) || (flags & kFxUpdatePaused)) return;
    const float d = Duration();
    if (d == 0.0f) {
        Finish();
        return;
    }
    const uint32_t loops = Loops(time, d);
    // A new loop stops the children and clears their start bits, so each can start again. At time
    // 7 with duration 3, loops is 2 and the position within the loop is 1.
    if (loopsDone < loops) {
        ForValid([](oxFxFx& child, uint32_t) { child.Stop(); });
        loopsDone = loops;
        startFlags = 0;
    }
    if (loopCount != kFxEndless && loops > loopCount) {
        Finish();
        return;
    }
    const float t = d == kFxLargestFloat ? time : std::fmod(time, d);
    bool active = false, pending = false;
    for (uint32_t k = 0; k < childCount; ++k) {
        oxFxHandle& h = children[k];
        if (!h.IsValidChild()) continue;
        oxFxFx& child = *h.instance;
        const ChildRecord rec = RecordAt(data, k);
        // Child 0 holds the highest used bit: with three children the bits are 4, 2 and 1.
        const uint32_t bit = 1u << (childCount - 1 - k);
        const float r = t - rec.start;
        if (r >= 0.0f && !(startFlags & bit) && !(flags & kFxStopping) &&
            (child.flags & (kFxEnded | kFxStopping)) && t < rec.end) {
            child.Start(r);
            child.SetLevel(level);
            // The bit is set once the child really runs. A child that has ended or is stopping
            // right after Start is tried again on the next update while its window lasts, and
            // pending keeps the loop open until then.
            if (!(child.flags & kFxEnded) && !(child.flags & kFxStopping))
                startFlags |= bit;
            else
                pending = true;
        }
        if (!(child.flags & kFxEnded)) {
            if (!(child.flags & kFxStopping) && t > rec.end && rec.end > rec.start) child.Stop();
            std::memcpy(child.world, world, sizeof world);
            child.SetLocalMatrix(local);
            if ((child.flags & kFxUpdating) && !(child.flags & kFxUpdatePaused)) child.Update(threaded, dt);
        }
        // Children still to come count as active; without that, a gap between two children would
        // end the loop.
        if (!(child.flags & kFxEnded) || r < 0.0f) active = true;
    }
    if (active || pending) return;
    if (flags & kFxStopping) {
        Finish();
        return;
    }
    if (loopCount != kFxEndless && loopsDone + 1 >= loopCount) {
        Finish();
        return;
    }
    // The children are done before the duration is up, so the time jumps ahead: loopsDone 0 and
    // duration 3 give 3, which the next update counts as a new loop.
    time = d == kFxLargestFloat ? 0.0f : float(loopsDone + 1) * d;
}

void oxFxComposite::Draw(bool threaded) {
    ForValid([threaded](oxFxFx& child, uint32_t) {
        if ((child.flags & kFxDrawing) && !(child.flags & kFxHidden)) child.Draw(threaded);
    });
}

void oxFxComposite::Finish() {
    ForValid([](oxFxFx& child, uint32_t) { child.Finish(); });
    oxFxFx::Finish();
}

void oxFxComposite::Stop() {
    oxFxFx::Stop();
    if (stopMode == 2) {
        // With the count lowered to the loops already done, Update finishes the effect at the end
        // of the current loop.
        loopCount = loopsDone;
        return;
    }
    const uint32_t mode = stopMode;
    const float fade = fadeOut;
    ForValid([mode, fade](oxFxFx& child, uint32_t) {
        if (child.flags & kFxEnded) return;
        if (mode == 1) {
            child.Finish();
        } else {
            // Set before Stop because a nested composite's Stop hands its fadeOut on to its own
            // children.
            child.fadeOut = fade;
            child.Stop();
        }
    });
}

void oxFxComposite::PauseUpdate() {
    oxFxFx::PauseUpdate();
    ForValid([](oxFxFx& child, uint32_t) { child.PauseUpdate(); });
}
void oxFxComposite::ResumeUpdate() {
    oxFxFx::ResumeUpdate();
    ForValid([](oxFxFx& child, uint32_t) { child.ResumeUpdate(); });
}
void oxFxComposite::Hide() {
    oxFxFx::Hide();
    ForValid([](oxFxFx& child, uint32_t) { child.Hide(); });
}
void oxFxComposite::Show() {
    oxFxFx::Show();
    ForValid([](oxFxFx& child, uint32_t) { child.Show(); });
}

bool oxFxComposite::SetTime(float t) {
    time = t;
    if (t < 0.0f && !(flags & kFxEnded)) {
        Finish();
        return true;
    }
    const float d = Duration();
    const float within = d == kFxLargestFloat || d == 0.0f ? t : std::fmod(t, d);
    ForValid([this, within](oxFxFx& child, uint32_t k) {
        // A child's time counts from its own start. At 1 within the loop, a child starting at 2
        // gets -1, which finishes a nested composite that is still running.
        if (!(child.flags & kFxEnded)) child.SetTime(within - RecordAt(data, k).start);
    });
    return false;
}

void oxFxComposite::SetLocalMatrix(const float* matrix) {
    oxFxFx::SetLocalMatrix(matrix);
    ForValid([matrix](oxFxFx& child, uint32_t) {
        if (!(child.flags & kFxEnded)) child.SetLocalMatrix(matrix);
    });
}

void oxFxComposite::SetLevel(float value) {
    level = value;
    ForValid([value](oxFxFx& child, uint32_t) {
        // A fading child is left out, so the new level does not override its fade.
        if (!(child.flags & (kFxEnded | kFxFading))) child.SetLevel(value);
    });
}

oxFxHandle* oxFxComposite::FindHandleById(uint64_t id) {
    if (id == dataId) return handle;
    for (uint32_t k = 0; k < childCount; ++k)
        if (children[k].IsValidChild())
            if (oxFxHandle* found = children[k].instance->FindHandleById(id)) return found;
    return nullptr;
}

oxFxHandle* oxFxComposite::NextChildHandle(oxFxHandle* h) {
    // The handle's address serves as the position, so a handle from outside the array and the last
    // child both give null.
    if (h < children || h >= children + childCount || h + 1 >= children + childCount) return nullptr;
    return h + 1;
}

void oxFxComposite::GetPosition(float* out) const {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < childCount; ++k) {
        const oxFxHandle& h = children[k];
        if (!h.IsValidChild() || !h.instance->HasPosition()) continue;
        float p[4];
        h.instance->GetPosition(p);
        for (int c = 0; c < 3; ++c)
            sum[c] += p[c];
    }
    for (int c = 0; c < 3; ++c)
        out[c] = childCount ? sum[c] / float(childCount) : 0.0f;
    out[3] = 0.0f;
}

bool oxFxComposite::ReceiveMessages(oxFxMessageBase* const* messages, uint32_t count) {
    if (!messages) return false;
    if (count == 0) return true;
    bool ok = childCount > 0;
    for (uint32_t k = 0; k < childCount; ++k) {
        if (!children[k].IsValidChild()) {
            ok = false;
            continue;
        }
        // The remaining children still get the messages after one refuses. The result is true when
        // there are children, all valid, and all accepted.
        if (!children[k].instance->ReceiveMessages(messages, count)) ok = false;
    }
    return ok;
}

void oxFxComposite::Release() {
    for (uint32_t k = 0; k < childCount; ++k) {
        if (children[k].IsValidChild()) oxFxLib::DestroyInstance(oxFxLib::Context(), children[k].instance);
        children[k] = {};
    }
    serial = 1;
}

void oxFxComposite::Dump(FILE* file, uint32_t depth) {
    if (file) std::fprintf(file, "C@LoopDone=%u StrtFlg=%u", loopsDone, startFlags);
    DumpBase(file, depth);
    ForValid([file, depth](oxFxFx& child, uint32_t) { child.Dump(file, depth + 1); });
}
