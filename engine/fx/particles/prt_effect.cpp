/*
 * Checks particle effect images, binds copies of them as running instances, and advances, restarts
 * and queries those instances. An image holds a root record and five tables reached by byte
 * offsets that the code follows directly, so ValidatePrtImage has to accept it before its records
 * are used. Materials are bound to the shared image first; Bind then takes a copy, finds those
 * materials by the source's address and resets the state. SetParticleBuffer supplies the
 * particles, after which Update runs the systems. Grids, callbacks and spawn sources are kept in
 * arrays beside the image.
 */
#include "engine/fx/particles/prt_effect.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "engine/fx/oxparticles.h"
#include "engine/fx/particles/prt_kernels.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/render/core/geometry/material.h"

namespace {

// Copied out with memcpy so that the read needs no alignment; the value is taken in the machine's
// own byte order.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Whether [offset, offset + count x size) lies inside the image, on a 4-byte boundary.
bool PrtSpanInside(size_t imageSize, uint32_t offset, int64_t count, size_t size) {
    // A negative count has to go first, since the conversion to uint64_t below would make it huge.
    if (count < 0 || offset % 4 != 0) return false;
    // An empty span passes with any offset that is a multiple of 4, even one past the image, so
    // code that uses a span must go by its count first.
    if (count == 0) return true;
    if (offset == 0) return false;
    // 64 bits keep offset plus length from wrapping around and slipping under the end test.
    const uint64_t end = uint64_t(offset) + uint64_t(count) * size;
    return end <= imageSize;
}

// A table stores its count twice and both must agree, which is why the rest of the code may use
// either. Offset 0 means there is no table, so it is accepted only with a count of 0.
bool PrtTableInside(size_t imageSize, const oxPrtTable& t, size_t size) {
    if (t.count != t.count2) return false;
    if (t.offset == 0) return t.count == 0;
    return PrtSpanInside(imageSize, t.offset, t.count, size);
}

// The material table of a header-checked image: entries and count.
const oxPrtMaterialEntry* PrtMaterials(const uint8_t* image, size_t size, uint32_t* count) {
    // The word at 24 is the step from byte 16 to the start of the material chunk.
    const uint32_t chunk = 16 + ReadU32(image + 24);
    // The chunk's length counts its 16-byte head (the header check made sure it holds one).
    const uint32_t length = ReadU32(image + chunk + 8);
    *count = (length - 16) / sizeof(oxPrtMaterialEntry);
    const uint64_t first = uint64_t(chunk) + 16;
    // A table that would run past the image counts as empty.
    if (first + uint64_t(*count) * sizeof(oxPrtMaterialEntry) > size) *count = 0;
    return reinterpret_cast<const oxPrtMaterialEntry*>(image + first);
}

// A span of the image: the records the library writes at run time (the root and the five tables) may not
// overlap anything else it reads, or a write to one record would change another's offsets and counts
// after they were checked. What is only read (lists, keys, targets, the header) may overlap.
struct PrtRegion {
    uint64_t begin, end;
    bool written;
};

// Collects the spans, sorts them by start and sweeps over them once. A written span may not start
// before the end of any earlier one, and no span may start before the end of an earlier written
// one: a read span 100..200 rules out a written one at 180 but not another read one. Spans that
// only touch pass. The offsets and counts in the tables are followed here, so ValidatePrtImage
// calls this after checking them.
bool PrtRegionsApart(const uint8_t* p, size_t size, const oxPrtEffectRecord& root) {
    std::vector<PrtRegion> regions;
    auto add = [&](uint64_t offset, uint64_t bytes, bool written) {
        // Empty spans are left out, as their offsets were not held to the image.
        if (bytes) regions.push_back({offset, offset + bytes, written});
    };
    add(0, kPrtRootOffset, false);
    add(kPrtRootOffset, sizeof(oxPrtEffectRecord), true);
    add(root.systems.offset, uint64_t(root.systems.count) * sizeof(oxPrtSystem), true);
    add(root.emitters.offset, uint64_t(root.emitters.count) * sizeof(oxPrtEmitter), true);
    add(root.modifiers.offset, uint64_t(root.modifiers.count) * sizeof(oxPrtModifier), true);
    add(root.triggers.offset, uint64_t(root.triggers.count) * sizeof(oxPrtTrigger), true);
    add(root.renderers.offset, uint64_t(root.renderers.count) * sizeof(oxPrtRenderer), true);
    const auto* systems = reinterpret_cast<const oxPrtSystem*>(p + root.systems.offset);
    for (int32_t s = 0; s < root.systems.count; ++s)
        for (const oxPrtList* l :
             {&systems[s].emitters, &systems[s].modifiers, &systems[s].triggers, &systems[s].renderers})
            add(l->offset, uint64_t(l->count) * 4, false);
    const auto* modifiers = reinterpret_cast<const oxPrtModifier*>(p + root.modifiers.offset);
    for (int32_t m = 0; m < root.modifiers.count; ++m)
        for (int32_t c = 0; c < modifiers[m].curveCount; ++c)
            add(modifiers[m].curves[c].keysOffset, kPrtCurveKeys * 4, false);
    const auto* triggers = reinterpret_cast<const oxPrtTrigger*>(p + root.triggers.offset);
    for (int32_t t = 0; t < root.triggers.count; ++t)
        if (triggers[t].targetKind == 1 || triggers[t].targetKind == 2)
            add(triggers[t].targetsOffset, uint64_t(triggers[t].targetCount) * 4, false);
    std::sort(regions.begin(), regions.end(),
              [](const PrtRegion& a, const PrtRegion& b) { return a.begin < b.begin; });
    uint64_t anyEnd = 0, writtenEnd = 0;
    for (const PrtRegion& r : regions) {
        // When a written span shares its start with another, one of the two tests fires whichever
        // of them was sorted first.
        if ((r.written && anyEnd > r.begin) || writtenEnd > r.begin) return false;
        anyEnd = std::max(anyEnd, r.end);
        if (r.written) writtenEnd = std::max(writtenEnd, r.end);
    }
    (void)size;
    return true;
}

// Bound materials, one list per image (indexed by renderer), found by the image's address.
std::mutex s_MaterialLock;
// The key is only an address, so DetachMaterials must run before the image's memory is reused, or
// another image placed there would find the old list.
std::map<const void*, std::vector<oxGfxMaterial*>> s_BoundMaterials;
std::mutex s_RefusedLock;
// Addresses already reported, so that a refused image is logged once and not at each attempt.
std::set<const void*> s_RefusedImages;

// One per thread: SetCurrent on one thread does not change what Current answers on another.
thread_local oxPrtEffect* t_CurrentEffect = nullptr;

void SetIdentity(float m[16]) {
    std::memcpy(m, &kMat44Identity, sizeof(float) * 16);
}

}  // namespace

// ---- Image checks --------------------------------------------------------------------------------------

const oxPrtEffectRecord* PrtImageRoot(const void* image, size_t size, uint32_t* chunk, uint32_t* length) {
    const auto* p = static_cast<const uint8_t*>(image);
    // Tested before the first read, so a null or short image is turned away without being touched.
    if (!p || size < kPrtRootOffset + sizeof(oxPrtEffectRecord)) return nullptr;
    // The records are used in place through casts, so the image itself has to start on a 4-byte
    // boundary.
    if (reinterpret_cast<uintptr_t>(p) % 4 != 0) return nullptr;
    if (ReadU32(p + 12) != kPrtTag || ReadU32(p + 16) != kPrtTag || ReadU16(p + 20) != kPrtVersion)
        return nullptr;
    // Added in 64 bits, so a huge word at 24 fails the size test instead of wrapping to a small
    // offset.
    const uint64_t mat = 16 + uint64_t(ReadU32(p + 24));
    if (mat % 4 != 0 || mat + 16 > size) return nullptr;
    if (ReadU32(p + mat) != kPrtMatTag || ReadU16(p + mat + 4) != 1 || ReadU16(p + mat + 6) != 0)
        return nullptr;
    // Like the ".PRT" chunk's word at 24, the length is the step from the chunk's start to what follows it:
    // the 16-byte head and the material table.
    const uint32_t matLength = ReadU32(p + mat + 8);
    if (matLength < 16) return nullptr;
    const uint64_t end = mat + matLength;
    if (end > size) return nullptr;
    // Both outputs are written only on success and either pointer may be null. length is measured
    // from the start of the image, not from the chunk at 16.
    if (chunk) *chunk = 16;
    if (length) *length = static_cast<uint32_t>(end);
    return reinterpret_cast<const oxPrtEffectRecord*>(p + kPrtRootOffset);
}

// Runs the header checks alone, not the whole of ValidatePrtImage; an image that fails them gives
// 0.
uint32_t PrtMaterialCount(const void* image, size_t size) {
    uint32_t count = 0;
    if (PrtImageRoot(image, size)) PrtMaterials(static_cast<const uint8_t*>(image), size, &count);
    return count;
}

// The checks run in an order that lets each rely on those before it: the tables, then the lists,
// curves and triggers found through them, then the overlap test and the material entries. The
// first failure ends the run and names its reason through why, which is set to null when the image
// passes.
bool ValidatePrtImage(const void* image, size_t size, const char** why) {
    const char* reason = nullptr;
    auto refuse = [&](const char* r) {
        reason = r;
        return false;
    };
    auto check = [&]() -> bool {
        const oxPrtEffectRecord* root = PrtImageRoot(image, size);
        if (!root) return refuse("header");
        const auto* p = static_cast<const uint8_t*>(image);
        if (!PrtTableInside(size, root->systems, sizeof(oxPrtSystem))) return refuse("system table");
        if (!PrtTableInside(size, root->emitters, sizeof(oxPrtEmitter))) return refuse("emitter table");
        if (!PrtTableInside(size, root->modifiers, sizeof(oxPrtModifier))) return refuse("modifier table");
        if (!PrtTableInside(size, root->triggers, sizeof(oxPrtTrigger))) return refuse("trigger table");
        if (!PrtTableInside(size, root->renderers, sizeof(oxPrtRenderer))) return refuse("renderer table");
        if (root->extraOffset >= size || root->particleOffset >= size) return refuse("root offset");
        if (root->storedCapacity < 0 || root->storedCapacity > kPrtMaxCapacity) return refuse("capacity");
        // Each entry must be an index below the table's count, so that code walking a list later
        // can use it unchecked.
        auto list = [&](const oxPrtList& l, int32_t tableCount) {
            if (l.count != l.count2 || !PrtSpanInside(size, l.offset, l.count, 4)) return false;
            for (int32_t i = 0; i < l.count; ++i)
                if (ReadU32(p + l.offset + 4 * size_t(i)) >= uint32_t(tableCount)) return false;
            return true;
        };
        const auto* systems = reinterpret_cast<const oxPrtSystem*>(p + root->systems.offset);
        for (int32_t s = 0; s < root->systems.count; ++s) {
            const oxPrtSystem& sys = systems[s];
            if (!list(sys.emitters, root->emitters.count) || !list(sys.modifiers, root->modifiers.count) ||
                !list(sys.triggers, root->triggers.count) || !list(sys.renderers, root->renderers.count))
                return refuse("system list");
        }
        const auto* modifiers = reinterpret_cast<const oxPrtModifier*>(p + root->modifiers.offset);
        for (int32_t m = 0; m < root->modifiers.count; ++m) {
            const oxPrtModifier& mod = modifiers[m];
            if (mod.curveCount < 0 || mod.curveCount > kPrtMaxCurves) return refuse("curve count");
            for (int32_t c = 0; c < mod.curveCount; ++c) {
                const oxPrtCurve& curve = mod.curves[c];
                // A byte curve writes one byte and any other writes four, so the whole width has
                // to end before firstFrame, and a four-byte field has to be aligned.
                const size_t width = (curve.flags & kPrtCurveByte) ? 1 : 4;
                if (!PrtSpanInside(size, curve.keysOffset, kPrtCurveKeys, 4) || curve.keysOffset == 0)
                    return refuse("curve keys");
                // Curves write particle fields, never the slot bookkeeping they must not disturb.
                if (curve.field < offsetof(oxPrtParticle, sizeBytes) ||
                    curve.field + width > offsetof(oxPrtParticle, firstFrame) ||
                    (width == 4 && curve.field % 4))
                    return refuse("curve field");
            }
        }
        const auto* triggers = reinterpret_cast<const oxPrtTrigger*>(p + root->triggers.offset);
        for (int32_t t = 0; t < root->triggers.count; ++t) {
            const oxPrtTrigger& trig = triggers[t];
            // Kind 1 lists emitters and kind 2 modifiers, which decides the limit below; other
            // kinds have no list to check.
            if (trig.targetKind != 1 && trig.targetKind != 2) continue;
            if (!PrtSpanInside(size, trig.targetsOffset, trig.targetCount, 4))
                return refuse("trigger targets");
            const int32_t limit = trig.targetKind == 1 ? root->emitters.count : root->modifiers.count;
            for (int32_t i = 0; i < trig.targetCount; ++i)
                if (ReadU32(p + trig.targetsOffset + 4 * size_t(i)) >= uint32_t(limit))
                    return refuse("trigger target");
        }
        if (!PrtRegionsApart(p, size, *root)) return refuse("overlapping records");
        uint32_t materials = 0;
        PrtMaterials(p, size, &materials);
        // Mode 2 renderers are passed over by BindMaterial as well, so their material number is
        // not held to the table.
        const auto* renderers = reinterpret_cast<const oxPrtRenderer*>(p + root->renderers.offset);
        for (int32_t r = 0; r < root->renderers.count; ++r)
            if (renderers[r].mode != 2 && renderers[r].material >= materials) return refuse("material entry");
        return true;
    };
    const bool ok = check();
    if (why) *why = reason;
    return ok;
}

// ---- Materials ---------------------------------------------------------------------------------------

bool MatchParticleMaterial(oxGfxMaterial* material, uint32_t low, uint32_t high, oxGfxMaterial** out,
                           int32_t* blendMode) {
    // On a mismatch out and blendMode stay untouched.
    if (!material || material->materialName.Low() != low || material->materialName.High() != high)
        return false;
    *out = material;
    const uint32_t states = material->flags;
    // Bit 19 turns blending on, bits 4 to 7 hold the source factor and bits 8 to 11 the
    // destination, with 1 for zero and 2 for one. Factors 2 and 2 add to the target and answer 2,
    // while 2 and 1 replace it and answer 0.
    const bool blending = (states >> 19) & 1;
    const uint32_t source = (states >> 4) & 0xF, destination = (states >> 8) & 0xF;
    // Blending that leaves the target as plain drawing would (one, zero) or untouched (zero, one) is
    // not sorted as blending.
    const bool plain = (source == 2 && destination == 1) || (source == 1 && destination == 2);
    *blendMode = blending && !plain ? 2 : 0;
    return true;
}

// Offers one material to a bank's image, so it is called once for each candidate. A renderer takes
// the material when the name hash in its material entry matches, and keeps its first match because
// bound renderers are skipped. Instances bound from this image afterwards get the result through
// BoundMaterial.
void oxPrtEffect::BindMaterial(void* image, size_t size, oxGfxMaterial* material) {
    if (!material || !ValidatePrtImage(image, size)) return;
    auto* p = static_cast<uint8_t*>(image);
    auto* root = reinterpret_cast<oxPrtEffectRecord*>(p + kPrtRootOffset);
    if (root->state != 0) return;  // a bound instance, not a bank's image
    uint32_t count = 0;
    const oxPrtMaterialEntry* entries = PrtMaterials(p, size, &count);
    auto* renderers = reinterpret_cast<oxPrtRenderer*>(p + root->renderers.offset);
    std::lock_guard<std::mutex> hold(s_MaterialLock);
    for (int32_t r = 0; r < root->renderers.count; ++r) {
        oxPrtRenderer& renderer = renderers[r];
        if (renderer.mode == 2 || renderer.materialBound) continue;
        const oxPrtMaterialEntry& entry = entries[renderer.material];
        oxGfxMaterial* matched = nullptr;
        int32_t blend = 0;
        if (!MatchParticleMaterial(material, entry.hashLow, entry.hashHigh, &matched, &blend)) continue;
        std::vector<oxGfxMaterial*>& bound = s_BoundMaterials[image];
        // One place per renderer, null until matched. Repeating the resize for a later material
        // keeps the places already filled.
        bound.resize(size_t(root->renderers.count), nullptr);
        bound[size_t(r)] = matched;
        renderer.materialBound = 1;
        switch (blend) {
            case 2:
                // Added to the sort bits the image already has, so an age order set there still
                // wins in PrepareRenderers. The default case clears the bits instead, and such a
                // renderer is not sorted.
                renderer.blendFlags |= kPrtSortDepthDescending;
                break;
            case 1:
                renderer.blendFlags = kPrtSortDepthAscending;
                break;
            case 4:
                renderer.blendFlags = kPrtSortAgeDescending;
                break;
            case 3:
                renderer.blendFlags = kPrtSortAgeAscending;
                break;
            default:
                renderer.blendFlags = 0;
        }
    }
}

void oxPrtEffect::DetachMaterials(void* image, size_t size) {
    {
        // Erased before the check, so the list goes even when the image no longer passes it; the
        // block lets go of the lock before the validation.
        std::lock_guard<std::mutex> hold(s_MaterialLock);
        s_BoundMaterials.erase(image);
    }
    if (!ValidatePrtImage(image, size)) return;
    auto* p = static_cast<uint8_t*>(image);
    auto* root = reinterpret_cast<oxPrtEffectRecord*>(p + kPrtRootOffset);
    auto* renderers = reinterpret_cast<oxPrtRenderer*>(p + root->renderers.offset);
    // Clearing the mark lets BindMaterial match these renderers again.
    for (int32_t r = 0; r < root->renderers.count; ++r)
        renderers[r].materialBound = 0;
}

oxGfxMaterial* oxPrtEffect::BoundMaterial(const void* image, int32_t index) {
    // Null when the image has no list, when the index lies outside it or when that renderer found
    // no material.
    std::lock_guard<std::mutex> hold(s_MaterialLock);
    auto it = s_BoundMaterials.find(image);
    if (it == s_BoundMaterials.end() || index < 0 || size_t(index) >= it->second.size()) return nullptr;
    return it->second[size_t(index)];
}

// ---- Image operations --------------------------------------------------------------------------------

const oxPrtEffectRecord* oxPrtEffect::FromImage(const void* image, size_t size, uint32_t* chunk,
                                                uint32_t* length) {
    return ValidatePrtImage(image, size) ? PrtImageRoot(image, size, chunk, length) : nullptr;
}

// The answer is a byte offset from the start of the image. It is 0 for a refused image and for one
// whose state is no longer 0, as in a bound instance.
uint32_t oxPrtEffect::GetEmitterTable(const void* image, size_t size) {
    if (!ValidatePrtImage(image, size)) return 0;
    const auto* root = PrtImageRoot(image, size);
    return root->state == 0 ? root->emitters.offset : 0;
}

// Estimates how many particles the first system has alive at once, from rate times lifetime: a
// rate of 50 and a lifetime of 2, with multiplier and scale at 1, need 100. Further systems are
// not counted.
int32_t oxPrtEffect::EstimateCapacity(const void* image, size_t size, float scale) {
    if (!ValidatePrtImage(image, size)) return 0;
    const auto* p = static_cast<const uint8_t*>(image);
    const auto* root = PrtImageRoot(image, size);
    if (root->systems.count < 1) return 0;
    const auto& system = reinterpret_cast<const oxPrtSystem*>(p + root->systems.offset)[0];
    const auto* emitters = reinterpret_cast<const oxPrtEmitter*>(p + root->emitters.offset);
    float sum = 0.0f;
    for (int32_t i = 0; i < system.emitters.count; ++i) {
        const oxPrtEmitter& e = emitters[ReadU32(p + system.emitters.offset + 4 * size_t(i))];
        // A single emitter of shape 7 decides the answer: scale itself becomes the count and the
        // sum so far is dropped.
        if (e.shape == 7) return static_cast<int32_t>(scale);
        sum += e.rate * e.lifetime[0] * e.countMultiplier * scale;
    }
    // Written as a negation so that NaN is caught too. NaN and negative sums give 0, and a sum
    // above the limit, infinity included, gives kPrtMaxCapacity.
    if (!(sum >= 0.0f) || sum > float(kPrtMaxCapacity)) return sum > 0.0f ? kPrtMaxCapacity : 0;
    return static_cast<int32_t>(sum);
}

// ---- Instance --------------------------------------------------------------------------------------------

oxPrtEffect* oxPrtEffect::Current() {
    return t_CurrentEffect;
}

void oxPrtEffect::SetCurrent(oxPrtEffect* effect) {
    t_CurrentEffect = effect;
}

// Checks without binding. The set of reported addresses is shared by the effects, so it is locked
// while the message is decided on.
bool oxPrtEffect::CheckImage(const void* image, size_t size) {
    const char* why = nullptr;
    if (ValidatePrtImage(image, size, &why)) return true;
    std::lock_guard<std::mutex> hold(s_RefusedLock);
    if (s_RefusedImages.insert(image).second)
        g_oxParticles.Error("Particle image refused (%s): it binds to nothing\n", why ? why : "null");
    return false;
}

// Makes this effect an instance of copy, which it goes on using in place, so that memory must stay
// alive and writable. source is the image the copy was taken from and serves as an identity: it
// finds the bound materials and lets a refusal be reported once however many copies are tried. A
// refusal returns before any member changes.
bool oxPrtEffect::Bind(uint8_t* copy, size_t size, const void* source) {
    const char* why = nullptr;
    if (!ValidatePrtImage(copy, size, &why)) {
        std::lock_guard<std::mutex> hold(s_RefusedLock);
        if (s_RefusedImages.insert(source).second)
            g_oxParticles.Error("Particle image refused (%s): it binds to nothing\n", why ? why : "null");
        return false;
    }
    image_ = copy;
    size_ = size;
    source_ = source;
    root_ = reinterpret_cast<oxPrtEffectRecord*>(copy + kPrtRootOffset);
    // Sized by the image's counts, so one index serves a record and its side entry. Assigning also
    // drops the sources, callbacks and targets set for an earlier image, so these have to be set
    // after Bind.
    emitterSide_.assign(size_t(root_->emitters.count), EmitterSide{});
    modifierSide_.assign(size_t(root_->modifiers.count), nullptr);
    systemSide_.assign(size_t(root_->systems.count2), SystemSide{});
    records_.assign(size_t(root_->renderers.count), oxGfxParticleDrawRecord{});
    oxPrtRenderGroup group;
    group.slots[0] = PrtEmptySmokeMedium();
    groups_.assign(size_t(root_->systems.count2), group);
    lighting = PrtDefaultLighting();
    for (int32_t s = 0; s < root_->systems.count2; ++s) {
        oxPrtSystem& system = System(s);
        system.enabled = 1;
        system.active = 1;
        system.oldest = 0;
        const uint32_t* emitters = ListIndices(system.emitters);
        for (int32_t i = 0; i < system.emitters.count; ++i) {
            oxPrtEmitter& e = Emitter(int32_t(emitters[i]));
            // A system with a seed gives its emitters the same start each time; a seed of 0 asks
            // for a random one.
            e.random = system.seed != 0 ? system.seed : uint32_t(Rand15());
            e.sizeMultiplier = 1.0f;
        }
        const uint32_t* modifiers = ListIndices(system.modifiers);
        for (int32_t i = 0; i < system.modifiers.count; ++i) {
            oxPrtModifier& m = Modifier(int32_t(modifiers[i]));
            std::memcpy(m.current, m.rest, sizeof(m.rest));
        }
        const uint32_t* renderers = ListIndices(system.renderers);
        for (int32_t i = 0; i < system.renderers.count; ++i) {
            oxPrtRenderer& r = Renderer(int32_t(renderers[i]));
            SetIdentity(r.world);
            SetIdentity(r.second);
            r.cached = 0;
            r.bound = 1;
            r.active = 1;
        }
    }
    // Goes over the whole table, so emitters that no system lists are reset as well.
    for (int32_t i = 0; i < root_->emitters.count; ++i)
        PrtResetEmitter(Emitter(i));
    for (int32_t i = 0; i < root_->modifiers.count; ++i) {
        oxPrtModifier& m = Modifier(i);
        m.bound = 1;
        m.active = 1;
        m.followElapsed = 0.0f;
    }
    for (int32_t i = 0; i < root_->triggers.count; ++i) {
        Trigger(i).bound = 1;
        Trigger(i).enabled = 1;
    }
    // The renderers take the materials bound to the image they were copied from.
    for (int32_t i = 0; i < root_->renderers.count; ++i) {
        records_[size_t(i)].material = BoundMaterial(source, i);
        // The copy may carry a bound mark from its source; with no material found, the mark is
        // cleared to agree with the record.
        if (!records_[size_t(i)].material) Renderer(i).materialBound = 0;
    }
    // Comes last because it restarts the systems prepared above. It also sets state to 2, which
    // keeps BindMaterial and GetEmitterTable from treating the copy as a bank's image.
    Reset();
    return true;
}

// The buffer is used in place, so it must outlive its use here. A null buffer only resets and
// leaves an earlier one in place, and a count of 0 or less changes nothing.
void oxPrtEffect::SetParticleBuffer(void* buffer, int32_t count) {
    if (!root_) return;
    if (!buffer) {
        Reset();
        return;
    }
    if (count <= 0) return;
    count = std::min(count, kPrtMaxCapacity);
    auto address = reinterpret_cast<uintptr_t>(buffer);
    // An unaligned buffer is used from the rounded-down address plus one record, so 1002 becomes
    // 1000 + sizeof(oxPrtParticle). count is not reduced for this, so such a buffer needs room for
    // one record more.
    if (address % 4 != 0) address = address / 4 * 4 + sizeof(oxPrtParticle);
    particles_ = reinterpret_cast<oxPrtParticle*>(address);
    // Stored before Reset, which fills the budgets and marks the slots by it. The four arrays
    // below get the same length, so that drawing and sorting can index them by a particle's place.
    root_->capacity = count;
    vertices_.assign(size_t(count), oxGfxParticle{});
    scratch_.resize(size_t(count));
    order_.resize(size_t(count));
    keys_.resize(size_t(count));
    Reset();
}

// Puts the colour back to 255 and the factors to 1, then restarts. state has to be set before
// Restart, which does nothing in state 0.
void oxPrtEffect::Reset() {
    if (!root_) return;
    std::memset(root_->colour, 255, 4);
    root_->spawnFactor = root_->speedFactor = root_->sizeFactor = root_->lifetimeFactor = 1.0f;
    for (int32_t i = 0; i < root_->emitters.count; ++i)
        PrtResetEmitter(Emitter(i));
    root_->state = 2;
    // When every system has its own seed and the flag for it, Restart has no use for its argument,
    // so 0 is passed and no number is drawn from Rand15.
    bool ownSeedsOnly = root_->systems.count2 > 0;
    for (int32_t s = 0; s < root_->systems.count2 && ownSeedsOnly; ++s)
        ownSeedsOnly = (System(s).flags & kPrtSystemOwnSeedOnly) && System(s).seed != 0;
    Restart(ownSeedsOnly ? 0u : uint32_t(Rand15()));
}

// Ends the particles and rewinds the emitters, leaving colour and factors alone. seed serves the
// systems that have none of their own.
void oxPrtEffect::Restart(uint32_t seed) {
    if (!root_ || root_->state == 0) return;
    for (int32_t s = 0; s < root_->systems.count2; ++s) {
        oxPrtSystem& system = System(s);
        system.flags &= uint8_t(~kPrtSystemFinished);
        system.budget = root_->capacity;
        // Particles listed in the system's grid leave it: every slot is dead from here.
        for (int32_t i = 0; particles_ && i < std::min(system.live, root_->capacity); ++i)
            LeaveCell(system, particles_[i]);
        // Cleared only now, as the loop above needs the old count to find the particles that are
        // listed in a grid.
        system.live = 0;
        system.oldest = 0;
        const uint32_t* emitters = ListIndices(system.emitters);
        for (int32_t i = 0; i < system.emitters.count; ++i) {
            oxPrtEmitter& e = Emitter(int32_t(emitters[i]));
            e.runFlags &= ~1u;
            // The emitter starts with a whole period already accumulated, not from zero.
            e.accumulated = e.period;
            PrtTrackEmitterPosition(e);
            // A system's own seed stays: every instance and every restart draws the same particles.
            e.random = system.seed != 0 ? system.seed : seed;
        }
    }
    // Sorting for drawing moves particles about, so index is made equal to the place again. This
    // has to follow LeaveCell above, which finds grid entries by the old index and cell.
    for (int32_t i = 0; particles_ && i < root_->capacity; ++i) {
        particles_[i].index = i;
        particles_[i].marker = kPrtSlotFree;
        particles_[i].state = kPrtDead;
        particles_[i].cell = 0;
    }
}

// A dt of 0 does nothing, and a negative one takes the step stored in the root in place of dt.
// Disabled and inactive systems stand still.
void oxPrtEffect::Update(float dt) {
    if (!root_ || dt == 0.0f) return;
    for (int32_t s = 0; s < root_->systems.count2; ++s) {
        oxPrtSystem& system = System(s);
        if (!system.enabled || !system.active) continue;
        float step = dt >= 0.0f ? dt : root_->timeStep;
        step *= system.timeScale;
        // The stored step includes the system's time scale: 0.02 at a timeScale of 0.5 is kept as
        // 0.01.
        root_->timeStep = step;
        PrtUpdateSystem(*this, system, step);
    }
}

// One unfinished system is enough for the whole effect to count as emitting.
bool oxPrtEffect::IsEmitting() const {
    for (int32_t s = 0; s < SystemCount(); ++s)
        if (!(System(s).flags & kPrtSystemFinished)) return true;
    return false;
}

// True while a particle lives, or while some system is unfinished and more particles can come,
// because a system has budget left or lacks kPrtSystemNoRecycling. With no live particles and the
// budgets at 0, an unfinished effect is over once all its systems carry that flag.
bool oxPrtEffect::IsAlive() const {
    if (!root_ || root_->systems.offset == 0) return false;
    for (int32_t s = 0; s < SystemCount(); ++s)
        if (System(s).live != 0) return true;
    for (int32_t s = 0; s < SystemCount(); ++s)
        if (System(s).budget != 0 && IsEmitting()) return true;
    bool unfinished = false;
    for (int32_t s = 0; s < SystemCount(); ++s)
        unfinished |= !(System(s).flags & kPrtSystemFinished);
    if (unfinished) {
        for (int32_t s = 0; s < SystemCount(); ++s)
            if (!(System(s).flags & kPrtSystemNoRecycling)) return true;
        return false;
    }
    return false;
}

// Answers for the first system only. When there is none or it is disabled the outputs stay
// untouched, and either pointer may be null.
bool oxPrtEffect::GetBounds(float* radius, Vec4* centre) const {
    if (SystemCount() < 1 || !System(0).enabled) return false;
    const oxPrtSystem& s = System(0);
    if (radius) *radius = s.radius;
    if (centre) *centre = Vec4{s.centre[0], s.centre[1], s.centre[2], 0.0f};
    return true;
}

// The matrix is kept even with no image bound, but Bind sets the renderers its systems list to
// identity, so it has to be given again after Bind to reach them.
void oxPrtEffect::SetTransform(const Mat44& matrix) {
    transform_ = matrix;
    if (!root_) return;
    for (int32_t i = 0; i < root_->renderers.count; ++i) {
        std::memcpy(Renderer(i).world, &matrix, sizeof(float) * 16);
        Renderer(i).cached = 0;
    }
}

void oxPrtEffect::Synchronise() {
    for (int32_t s = 0; s < SystemCount(); ++s) {
        oxPrtSystem& system = System(s);
        if (system.enabled && system.active && system.live > 0)
            PrtFollowRenderers(*this, system, 0.0f, false);
    }
}

// The array is referred to and not copied, so it must outlive its use by the effect. Pointer and
// count are cleared together: a null array gets count 0 and a count of 0 or less drops the
// pointer.
void oxPrtEffect::SetSpawnSources(int32_t emitter, oxPrtSpawnSource* sources, int32_t count) {
    if (!root_ || emitter < 0 || emitter >= root_->emitters.count) return;
    emitterSide_[size_t(emitter)].sources = count > 0 ? sources : nullptr;
    emitterSide_[size_t(emitter)].sourceCount = sources ? std::max(count, 0) : 0;
}

void oxPrtEffect::SetTargetObject(int32_t system, oxPrtSpatialGrid* grid) {
    if (!root_ || system < 0 || system >= root_->systems.count2) return;
    SystemSide& side = systemSide_[size_t(system)];
    // Has to happen before the new grid goes in, because LeaveCell reaches the old one through
    // side.grid; in the other order the particles' entries would stay behind in the old grid.
    if (side.grid && side.grid != grid) ForgetGrid(side.grid);
    side.grid = grid;
}

void oxPrtEffect::SetTargetObject(int32_t system, oxPrtShapeTarget* target) {
    if (root_ && system >= 0 && system < root_->systems.count2) systemSide_[size_t(system)].shape = target;
}

// A grid given to a system whose targetKind is not 2 is kept but not answered; ShapeTarget does
// the same with kind 3.
oxPrtSpatialGrid* oxPrtEffect::Grid(const oxPrtSystem& system) const {
    const int32_t s = IndexOf(system);
    return system.targetKind == 2 && s >= 0 && size_t(s) < systemSide_.size() ? systemSide_[size_t(s)].grid
                                                                              : nullptr;
}

oxPrtShapeTarget* oxPrtEffect::ShapeTarget(const oxPrtSystem& system) const {
    const int32_t s = IndexOf(system);
    return system.targetKind == 3 && s >= 0 && size_t(s) < systemSide_.size() ? systemSide_[size_t(s)].shape
                                                                              : nullptr;
}

// cell holds the number of the grid cell plus one, so 0 means the particle is in none. The mark is
// cleared even when there is no grid to remove it from.
void oxPrtEffect::LeaveCell(const oxPrtSystem& system, oxPrtParticle& particle) const {
    if (particle.cell == 0) return;
    if (oxPrtSpatialGrid* grid = Grid(system)) grid->Remove(int32_t(particle.cell) - 1, particle.index);
    particle.cell = 0;
}

// Covers each system that uses this grid, not just the one whose target is changing.
void oxPrtEffect::ForgetGrid(const oxPrtSpatialGrid* grid) {
    for (int32_t s = 0; s < root_->systems.count2; ++s) {
        const oxPrtSystem& system = System(s);
        if (systemSide_[size_t(s)].grid != grid) continue;
        for (int32_t i = 0; particles_ && i < std::min(system.live, root_->capacity); ++i)
            LeaveCell(system, particles_[i]);
    }
}

// Empties the grid as well. The limit of 256 per axis allows at most 16777216 cells.
void oxPrtSpatialGrid::Resize(int32_t perAxis) {
    cells = std::clamp(perAxis, 0, 256);
    cell.assign(size_t(cells) * size_t(cells) * size_t(cells), Cell{});
}

int32_t oxPrtSpatialGrid::CellOf(const float position[3]) const {
    // The size comparison covers a cells value that was changed without Resize, so an answer other
    // than -1 lies inside the vector.
    if (cells <= 0 || !(cellSize > 0.0f) || cell.size() < size_t(cells) * size_t(cells) * size_t(cells))
        return -1;
    int32_t at[3];
    for (int a = 0; a < 3; ++a) {
        const float c = (position[a] - origin[a]) / cellSize;
        if (!(c >= 0.0f) || !(c < float(cells))) return -1;  // outside, or not a number
        at[a] = std::min(int32_t(c), cells - 1);
    }
    // With 4 cells per axis, the place (1, 2, 3) is cell (1 x 4 + 2) x 4 + 3 = 27.
    return (at[0] * cells + at[1]) * cells + at[2];
}

// An entry holds the particle's index plus one, and 0 marks a free place. The whole cell is
// searched before the free place is used, because Remove leaves gaps and the particle may stand
// behind one; adding it twice thus keeps one entry. A full cell answers false.
bool oxPrtSpatialGrid::Add(int32_t cellIndex, int32_t particleIndex) {
    if (cellIndex < 0 || size_t(cellIndex) >= cell.size()) return false;
    uint32_t* entries = cell[size_t(cellIndex)].entries;
    const uint32_t entry = uint32_t(particleIndex) + 1;
    uint32_t* empty = nullptr;
    for (int32_t k = 0; k < kPrtGridCellEntries; ++k) {
        if (entries[k] == entry) return true;
        if (!empty && entries[k] == 0) empty = &entries[k];
    }
    if (!empty) return false;
    *empty = entry;
    return true;
}

// Places are zeroed without closing the gap, and a cell number outside the grid, such as -1 from
// CellOf, is ignored.
void oxPrtSpatialGrid::Remove(int32_t cellIndex, int32_t particleIndex) {
    if (cellIndex < 0 || size_t(cellIndex) >= cell.size()) return;
    for (uint32_t& entry : cell[size_t(cellIndex)].entries)
        if (entry == uint32_t(particleIndex) + 1) entry = 0;
}

// An unbound effect or an index outside the table is ignored without telling the caller;
// SetModifierCallback behaves alike.
void oxPrtEffect::SetEmitterCallback(int32_t emitter, oxPrtEmitterCallback callback) {
    if (root_ && emitter >= 0 && emitter < root_->emitters.count)
        emitterSide_[size_t(emitter)].callback = callback;
}

void oxPrtEffect::SetModifierCallback(int32_t modifier, oxPrtModifierCallback callback) {
    if (root_ && modifier >= 0 && modifier < root_->modifiers.count)
        modifierSide_[size_t(modifier)] = callback;
}
