// The Particles node: a private copy of the bound particle image, bound into a live particle effect,
// placed, fed its parameters, advanced (inline or by the Fx thread) and drawn.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/fx/effects/fx_types.h"
#include "engine/fx/oxfx.h"

// Null means that Init uses the capacity stored in the image; when set, the returned figure goes
// through EstimateCapacity.
float (*oxFxParticles::s_CapacityHook)(uint32_t, const void*) = nullptr;
// Asked with the byte size of the particle buffer before it is allocated; false leaves the effect
// without a buffer of its own.
bool (*oxFxParticles::s_BudgetHook)(uint32_t) = nullptr;

namespace {

// Makes an effect current for one scope. The destructor sets null instead of the previous effect,
// so these scopes must not be nested.
class CurrentEffect {
  public:
    explicit CurrentEffect(oxPrtEffect* effect) { oxPrtEffect::SetCurrent(effect); }
    ~CurrentEffect() { oxPrtEffect::SetCurrent(nullptr); }
};

// The first draw of each particle image is reported once: an effect that is always on (the fire showcase)
// does not hide the first draw of the others.
std::mutex s_ReportedLock;
std::vector<std::string> s_FirstDrawsReported;
constexpr size_t kMaxFirstDrawReports = 64;

// Answers true once per name and remembers it. When 64 names are held, new names get false too,
// which bounds both the memory and the linear search.
bool FirstDrawOf(const char* name) {
    std::lock_guard<std::mutex> hold(s_ReportedLock);
    if (s_FirstDrawsReported.size() >= kMaxFirstDrawReports) return false;
    if (std::find(s_FirstDrawsReported.begin(), s_FirstDrawsReported.end(), name) !=
        s_FirstDrawsReported.end())
        return false;
    s_FirstDrawsReported.emplace_back(name);
    return true;
}

}  // namespace

void oxFxParticles::NoteDrawn() const {
    // Tested before the name is used up: a draw with no renderer or no sprites would otherwise
    // spend the only report.
    if (!effect || effect->Root()->renderers.count < 1 || effect->DrawRecord(0).count <= 0) return;
    if (!FirstDrawOf(data ? data->Name() : "?")) return;
    // The oldest live particle, with what the effect's curves made of it at its age.
    const oxPrtParticle* oldest = nullptr;
    const oxPrtParticle* particles = effect->Particles();
    for (int32_t i = 0; particles && i < effect->Capacity(); ++i) {
        const oxPrtParticle& p = particles[i];
        // Age is compared strictly, so of equally old particles the one in the lowest slot is
        // reported.
        if (p.marker == kPrtSlotUsed && p.state == kPrtAlive && (!oldest || p.age > oldest->age)) oldest = &p;
    }
    if (!oldest) {
        g_oxFx.Message("Effect %s: particles drawn, %d sprites\n", data ? data->Name() : "?",
                       effect->DrawRecord(0).count);
        return;
    }
    g_oxFx.Message(
        "Effect %s: particles drawn, %d sprites; the oldest is %.4f s old of %.4f s, colour (%u, %u, %u, "
        "%u), "
        "size bytes (%u, %u)\n",
        data ? data->Name() : "?", effect->DrawRecord(0).count, double(oldest->age), double(oldest->lifetime),
        oldest->colour[0], oldest->colour[1], oldest->colour[2], oldest->colour[3], oldest->sizeBytes[0],
        oldest->sizeBytes[1]);
}

// The table holds addresses inside this object, so a plain memberwise copy would still point at
// the original's animators.
oxFxParticles::oxFxParticles() {
    for (uint32_t i = 0; i < kParameters; ++i)
        table[i] = &animators[i];
    parameterTable = table;
}

oxFxParticles::~oxFxParticles() = default;

// The world placement reaches the effect as its transform, in Draw, PostSubmit and GetPosition.
// The local placement goes into the emitter matrices through EmitterBase instead.
void oxFxParticles::NodeMatrix(float* m) const {
    if (dataMatrix)
        FxMatMul(dataMatrix, world, m);
    else
        std::memcpy(m, world, sizeof world);
}

void oxFxParticles::EmitterBase(float* l) const {
    if (dataMatrix)
        FxMatMul(dataMatrix, local, l);
    else
        std::memcpy(l, local, sizeof local);
}

void oxFxParticles::Init(uint32_t initArg) {
    if (!data) return;
    // Each check below that fails leaves effect null, and Update then finishes the node.
    imageCopy = nullptr;
    effect = nullptr;
    const oxFxDataSide* side = data->Side();
    if (!side || !side->bound || side->boundSize < 1) return;
    oxFxContext& context = oxFxLib::Context();
    imageCopy =
        context.allocCallback ? context.allocCallback(context.callbackContext, side->boundSize) : nullptr;
    if (!imageCopy) return;
    std::memcpy(imageCopy, side->bound, side->boundSize);
    // When Bind refuses the bytes, imageCopy stays set so that Release still frees it.
    if (!instance_.Bind(static_cast<uint8_t*>(imageCopy), side->boundSize, side->bound)) return;
    effect = &instance_;
    // This points at the bound image, not at the copy. PlaceEmitters reads it on each call, so the
    // image must stay in memory as long as the node uses it.
    source_ = static_cast<const uint8_t*>(side->bound);
    imageSize_ = side->boundSize;
    if (initArg == 0) return;
    int32_t n = effect->Root()->storedCapacity;
    // The estimate is raised to at least 1, so the test below can only turn away a stored
    // capacity.
    if (s_CapacityHook)
        n = std::max(1, oxPrtEffect::EstimateCapacity(side->bound, side->boundSize,
                                                      s_CapacityHook(initArg, side->bound)));
    if (n < 1) return;
    // Two particle records per unit of capacity, computed in 64 bits so that a large n cannot wrap
    // before it is compared with the 32-bit limit of the allocator.
    const uint64_t bytes = 2ull * sizeof(oxPrtParticle) * uint64_t(n);
    if (bytes > UINT32_MAX || (s_BudgetHook && !s_BudgetHook(uint32_t(bytes)))) return;
    particleBuffer =
        context.allocCallback ? context.allocCallback(context.callbackContext, uint32_t(bytes)) : nullptr;
    // The effect is told the capacity n, although the buffer holds 2n records.
    if (particleBuffer) effect->SetParticleBuffer(particleBuffer, n);
}

// Emitter world matrices from the bank image's own emitter matrices (the copy's are overwritten) and the
// base L; each emitter is handed its new position once per run.
void oxFxParticles::PlaceEmitters() {
    if (!effect || !source_) return;
    float l[16];
    EmitterBase(l);
    // The copy keeps the image's offsets, and Bind checked them against the same bytes.
    const uint32_t table = effect->Root()->emitters.offset;
    for (int32_t i = 0; i < effect->Root()->emitters.count; ++i) {
        oxPrtEmitter& e = effect->Emitter(i);
        float sourceMatrix[16];
        // The matrix is the first member read from the emitter record, and memcpy spares any
        // assumption about the alignment of the image.
        std::memcpy(sourceMatrix, source_ + table + sizeof(oxPrtEmitter) * size_t(i), sizeof sourceMatrix);
        // The product starts from the image's matrix every time; starting from e.matrix would
        // apply the base again on each call.
        FxMatMul(sourceMatrix, l, e.matrix);
        // Bit 0 marks an emitter that already has its position. A second pass, such as PreSubmit
        // after Update, refreshes the matrix only; it would otherwise find previous equal to the
        // new position and zero the displacement.
        if (e.runFlags & 1u) continue;
        e.runFlags |= 1u;
        for (int a = 0; a < 3; ++a) {
            // With previous at 2 and the matrix now at 5, displacement becomes 3 and previous
            // becomes 5, so the difference must be taken first.
            e.displacement[a] = e.matrix[12 + a] - e.previous[a];
            e.previous[a] = e.matrix[12 + a];
        }
        e.previous[3] = 0.0f;
    }
}

void oxFxParticles::Update(bool threaded, float dt) {
    oxFxFx::Update(threaded, dt);
    // A running node without an effect has nothing to advance and ends here; while paused it is
    // left alone until it resumes.
    if ((flags & kFxBeforeStart) || ((flags & kFxUpdating) && !(flags & kFxUpdatePaused) && !effect)) {
        Finish();
        return;
    }
    // Past this line effect is not null, because the test above has already returned for a running
    // node without one.
    if (!(flags & kFxUpdating) || (flags & kFxUpdatePaused)) return;
    CurrentEffect current(effect);
    PlaceEmitters();
    if (!(flags & kFxParametersLocked)) {
        oxPrtEffectRecord& root = *effect->Root();
        root.sizeFactor = ParameterValue(0);
        root.speedFactor = ParameterValue(1);
        const float rate = ParameterValue(2);
        // A negative rate keeps the previous spawnFactor, while 0 is accepted.
        if (rate >= 0.0f) root.spawnFactor = rate;
    }
    // Either the job or the direct call advances the effect; doing both would age the particles
    // twice in one step.
    if (threaded)
        oxFxLib::AddJob(this, dt);
    else
        effect->Update(dt);
    // This is also where a soft Stop ends: it only marks the systems finished and leaves the node
    // running until the effect reports that it is no longer alive.
    if (!effect->IsAlive()) Finish();
}

void oxFxParticles::Draw(bool threaded) {
    if (!effect) return;
    const oxFxRenderContext& rc =
        context ? *static_cast<oxFxRenderContext*>(context) : oxFxLib::DefaultRenderContext();
    CurrentEffect current(effect);
    float m[16];
    NodeMatrix(m);
    Mat44 transform;
    std::memcpy(&transform, m, sizeof m);
    effect->SetTransform(transform);
    oxFxDrawBlock block{};
    // Identity matrices and unit scales stand in when the render context has no providers.
    std::memcpy(block.view, kFxIdentity, sizeof block.view);
    std::memcpy(block.projection, kFxIdentity, sizeof block.projection);
    block.scaleA = block.scaleB = 1.0f;
    if (rc.viewProvider) rc.viewProvider(block.view);
    if (rc.projectionProvider) rc.projectionProvider(block.projection, &block.scaleB, &block.scaleA);
    block.drawCallback = rc.drawCallback;
    // The clamped level is written back to the node, so later readers see it within 0 to 1.
    level = std::clamp(level, 0.0f, 1.0f);
    float alpha = level;
    alpha *= (flags & kFxParametersLocked) ? emissionAlpha : ParameterValue(3);
    // The clamp keeps the conversion to a byte in range, and the conversion truncates: an alpha of
    // 0.5 gives 127.5 and is stored as 127.
    const float byte = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    uint8_t* colour = effect->Root()->colour;
    colour[0] = colour[1] = colour[2] = 255;
    colour[3] = uint8_t(byte);
    if (threaded) {
        oxFxLib::SubmitJob(this, rc.view, block);
    } else {
        oxPrtView view;
        // The inline path takes only the view matrix from the block; the projection, scales and
        // callback travel with the job alone.
        std::memcpy(&view.view, block.view, sizeof view.view);
        effect->DrawImmediate(view);
        effect->Submit(rc.view);
        NoteDrawn();
    }
}

void oxFxParticles::PreSubmit() {
    PlaceEmitters();
}

// Sets the transform again from the current matrices, by the same calculation as Draw.
void oxFxParticles::PostSubmit() {
    if (!effect) return;
    float m[16];
    NodeMatrix(m);
    Mat44 transform;
    std::memcpy(&transform, m, sizeof m);
    effect->SetTransform(transform);
}

void oxFxParticles::Start(float t) {
    // Started like any node: at 0 it runs, below 0 it ends at its next update.
    const bool ended = flags & kFxEnded;
    oxFxFx::Start(t);
    if (!effect) return;
    // Only a node that had ended is reset, which is why the flag is read before the base Start;
    // starting a running node keeps its particles.
    if (ended) effect->Reset();
    // Undoes the finished mark that Stop puts on the systems.
    for (int32_t s = 0; s < effect->SystemCount(); ++s)
        effect->System(s).flags &= uint8_t(~kPrtSystemFinished);
}

// Mode 1 ends the node at once. The other modes mark the systems finished and let Update end it.
void oxFxParticles::Stop() {
    oxFxFx::Stop();
    if (stopMode == 1) {
        Finish();
        return;
    }
    if (!effect) return;
    for (int32_t s = 0; s < effect->SystemCount(); ++s)
        effect->System(s).flags |= kPrtSystemFinished;
}

// Moves the effect by simulating. From 1 s to 3 s it advances by 2 s; from 3 s to 1 s it restarts
// and replays 1 s. The result is true only when the node was finished here.
bool oxFxParticles::SetTime(float t) {
    const float old = time;
    time = t;
    if (t < 0.0f && !(flags & kFxEnded)) {
        Finish();
        return true;
    }
    if (!effect) return false;
    float delta;
    if (t >= old) {
        delta = t - old;
    } else {
        effect->Restart(0);
        // A negative t gets this far only on an ended node, and then gives no steps.
        delta = std::max(t, 0.0f);
    }
    // A local copy, since WarmUpSteps may enlarge it and the effect's own time step must stay as
    // it is.
    float step = effect->Root()->timeStep;
    const uint32_t count = WarmUpSteps(delta, &step);
    CurrentEffect current(effect);
    for (uint32_t i = 0; i < count; ++i)
        effect->Update(step);
    return false;
}

// Returns the number of steps and adjusts their size. With a step of 0.02, a delta of 0.08 gives 4
// steps of 0.02, 0.16 gives 4 of 0.04, and 1.0 gives 5 of 0.2.
uint32_t oxFxParticles::WarmUpSteps(float delta, float* step) {
    // Written as a negation so that NaN is replaced along with zero and negative steps.
    if (!(*step > 0.0f)) *step = 0.02f;
    float steps = delta / *step;
    if (steps > 5.0f) {
        steps /= 2.0f;
        *step *= 2.0f;
        if (steps > 5.0f) {
            *step = delta / 5.0f;
            steps = 5.0f;
        }
    }
    // Float rounding may leave 4.9999 for an exact 5: whole steps are counted with a little slack, and a
    // jump never costs more than five.
    if (!(steps > 0.0f)) return 0;
    // A part step is dropped: 3.5 steps run as 3.
    const float whole = std::floor(steps + 1e-4f);
    return whole >= 5.0f ? 5u : uint32_t(whole);
}

// Stores the clamped value in the animator only; the effect sees it when Update or Draw next reads
// the parameter. Other indices go to the base unchanged.
bool oxFxParticles::ApplyMessage(oxFxMessageBase& message) {
    if ((flags & kFxParametersLocked) || !IsAddressed(message)) return false;
    if (message.index < kParameters) {
        auto& m = static_cast<oxFxMessage<float>&>(message);
        m.Clamp(s_Parameters.entries[message.index]);
        animators[message.index].modulation = m.value;
    }
    return oxFxFx::ApplyMessage(message);
}

// Matches on the type alone. Clearing the three fields marks the message as answered, so a node
// with a nonzero type no longer matches it.
bool oxFxParticles::GetParameterValue(oxFxMessageBase& message) {
    if ((flags & kFxParametersLocked) || message.typeId != GetTypeId()) return false;
    if (message.index < kParameters) {
        static_cast<oxFxMessage<float>&>(message).value = animators[message.index].modulation;
        message.dataId = 0;
        message.index = 0;
        message.typeId = 0;
    }
    return true;
}

// Gives the centre of the effect's bounds carried through the node matrix, or zeros without an
// effect. A centre of (1, 0, 0) under a pure translation by (5, 0, 0) gives (6, 0, 0).
void oxFxParticles::GetPosition(float* out) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!effect) return;
    float radius = 0.0f;
    Vec4 centre = kVec4Zero;
    effect->GetBounds(&radius, &centre);
    float m[16];
    NodeMatrix(m);
    for (int c = 0; c < 3; ++c)
        out[c] = centre.x * m[c] + centre.y * m[4 + c] + centre.z * m[8 + c] + m[12 + c];
}

void oxFxParticles::Release() {
    if (effect && effect->Root() && effect->Root()->state == 2) effect->Root()->state = 0;
    // The effect is bound to the bytes of imageCopy, so it is dropped before they are freed.
    effect = nullptr;
    oxFxContext& context = oxFxLib::Context();
    if (context.freeCallback) {
        if (imageCopy) context.freeCallback(context.callbackContext, imageCopy);
        if (particleBuffer) context.freeCallback(context.callbackContext, particleBuffer);
    }
    imageCopy = particleBuffer = nullptr;
    serial = 1;
}

void oxFxParticles::Dump(FILE* file, uint32_t depth) {
    if (file) std::fputs("P@...", file);
    DumpBase(file, depth);
}
