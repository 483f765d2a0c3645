/*
 * Fades private copies of an instance's materials towards target colours and posts each copy to be
 * drawn in place of its original. AttachToHierarchy picks the instance, records its colours, makes
 * the copies and sets the targets; Update then steps the current values, writes them into the
 * copies and posts them. SetFactor, TargetOriginal and TransitionFrom change the targets but not
 * the current values, so their effect shows over later Updates. Entry i of the colour sets, speeds
 * and material arrays belongs to one material, so code that adds or clears entries has to keep
 * them all in step.
 */
#include "game/postfx/modifiers/material_transition_modifier.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/display/display.h"
#include "game/objects/entities/subobjects.h"

namespace {

MaterialColor ColourOf(const float* v) {
    MaterialColor c;
    std::copy(v, v + 4, c.v);
    return c;
}

// The largest difference over x, y and z: from (0, 0, 0) to (1, 0.5, 0) it is 1. The fourth
// component is left out.
float MaxDifference3(const MaterialColor& a, const MaterialColor& b) {
    float d = 0.0f;
    for (int i = 0; i < 3; ++i)
        d = std::max(d, std::fabs(a.v[i] - b.v[i]));
    return d;
}

// Movement is judged on x, y and z: Update writes 0 into the fourth components of the current colours, so a
// target whose fourth component is not 0 would otherwise never let the transition settle.
float LengthSquared(const MaterialColor& c) {
    return c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2];
}

// c moves towards g by step and lands on g when it reaches or passes it.
void MoveTowards(float& c, float g, float step) {
    if (c == g) return;
    if (c < g)
        c = c + step >= g ? g : c + step;
    else
        c = c - step <= g ? g : c - step;
}

}  // namespace

void SMaterialColorSet::Append(float specularF, float emissiveF, const MaterialColor& e,
                               const MaterialColor& d, const MaterialColor& s) {
    specularFactor.push_back(specularF);
    emissiveFactor.push_back(emissiveF);
    emissive.push_back(e);
    diffuse.push_back(d);
    specular.push_back(s);
}

void SMaterialColorSet::PopBack() {
    // One array stands for all five here, as Append and PopBack change them together.
    if (emissive.empty()) return;
    specularFactor.pop_back();
    emissiveFactor.pop_back();
    emissive.pop_back();
    diffuse.pop_back();
    specular.pop_back();
}

void SMaterialColorSet::Clear() {
    specularFactor.clear();
    emissiveFactor.clear();
    emissive.clear();
    diffuse.clear();
    specular.clear();
}

void CMaterialTransitionModifier::Load(CResourceBank* owner, const oxXMBNode& node) {
    CMaterialModifier::Load(owner, node);
    // A hash of 0 selects all materials in Range; another value narrows the work to one. No
    // specular colour is read, so only its factor has a configured target.
    materialHash = ReadModifierNameHash(node, "Material", nullptr);
    targetEmissive = ReadModifierColour(node, "Emissive");
    targetDiffuse = ReadModifierColour(node, "Diffuse");
    // A factor missing from the node becomes 0, not the member's initial 1, and the contribution
    // it scales then fades to nothing.
    specularFactor = XmbReadFloat(node, "SpecularFactor", 0.0f);
    emissiveFactor = XmbReadFloat(node, "EmissiveFactor", 0.0f);
}

void CMaterialTransitionModifier::FreeArrays() {
    // The copies have to be released while their pointers are still in the array. Swapping with
    // empty temporaries then gives back the storage, which clear() would keep.
    DropPrivateMaterials();
    for (std::vector<float>* speeds :
         {&emissiveSpeed, &diffuseSpeed, &specularSpeed, &specularFactorSpeed, &emissiveFactorSpeed})
        std::vector<float>().swap(*speeds);
    initial = SMaterialColorSet();
    current = SMaterialColorSet();
    target = SMaterialColorSet();
    std::vector<oxGfxMaterial*>().swap(patchedMaterials);
    std::vector<oxGfxMaterial*>().swap(privateMaterials);
}

void CMaterialTransitionModifier::Unload() {
    FreeArrays();
    CMaterialModifier::Unload();
}

void CMaterialTransitionModifier::Activate(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    BindModelAndActor(bank);
    const RefGroup* group = model.Group(kRefKindMaterial);
    // Room for as many entries as the model refers to materials, and at least one, so that
    // attaching seldom has to reallocate. Only capacity is reserved: MaterialCount does not change
    // here.
    const size_t capacity = std::max<size_t>(1, group ? size_t(group->count) : 0);
    for (std::vector<float>* speeds :
         {&emissiveSpeed, &diffuseSpeed, &specularSpeed, &specularFactorSpeed, &emissiveFactorSpeed})
        speeds->reserve(capacity);
    for (SMaterialColorSet* set : {&initial, &current, &target}) {
        set->specularFactor.reserve(capacity);
        set->emissiveFactor.reserve(capacity);
        set->emissive.reserve(capacity);
        set->diffuse.reserve(capacity);
        set->specular.reserve(capacity);
    }
    patchedMaterials.reserve(capacity);
    privateMaterials.reserve(capacity);
}

void CMaterialTransitionModifier::DropPrivateMaterials() {
    // Gives back the reference AddMaterial took on each copy. The originals are merely forgotten,
    // since no reference was taken on them.
    for (oxGfxMaterial* copy : privateMaterials)
        ReleaseGfxResource(copy);
    privateMaterials.clear();
    patchedMaterials.clear();
}

void CMaterialTransitionModifier::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Clears the entries but keeps the vectors' capacity for another activation; FreeArrays is the
    // one that gives the memory back.
    DropPrivateMaterials();
    for (std::vector<float>* speeds :
         {&emissiveSpeed, &diffuseSpeed, &specularSpeed, &specularFactorSpeed, &emissiveFactorSpeed})
        speeds->clear();
    initial.Clear();
    current.Clear();
    target.Clear();
    UnbindModelAndActor();
}

bool CMaterialTransitionModifier::AddMaterial(oxGfxMaterial* material) {
    oxGfxMaterial* copy = MaterialModifierServicesInUse().copyMaterial(material);
    if (!copy) return false;
    // The copy gets both options whatever the original had, so that the diffuse and specular
    // values written by Update can take effect.
    SetSpecOption(copy->spec, oxGfxHashcode::FromString("useModulateDiffuse"), 1);
    SetSpecOption(copy->spec, oxGfxHashcode::FromString("useSpecular"), 1);
    copy->MarkChanged();
    // This reference keeps the copy alive while it is in privateMaterials; DropPrivateMaterials
    // releases it.
    copy->AddRef();
    patchedMaterials.push_back(material);
    privateMaterials.push_back(copy);
    return true;
}

bool CMaterialTransitionModifier::AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) {
    // Attaching again starts from empty arrays, so no entry of an earlier instance is left to
    // shift the indices. This comes before the null test, so a null hierarchy also leaves no
    // materials.
    DropPrivateMaterials();
    for (std::vector<float>* speeds :
         {&emissiveSpeed, &diffuseSpeed, &specularSpeed, &specularFactorSpeed, &emissiveFactorSpeed})
        speeds->clear();
    initial.Clear();
    current.Clear();
    target.Clear();
    if (!hierarchy) return false;
    oxGfxInstance* child = nullptr;
    CSubInstanceIterator it{hierarchy->subInstances, hierarchy->subInstances + hierarchy->subInstanceCount};
    // The first sub-instance with geometry is the target; later ones are not looked at.
    while (oxGfxInstance* sub = FindNextInstanceChild(it))
        if (sub->geometry) {
            child = sub;
            break;
        }
    if (!child) return false;
    std::vector<oxGfxMaterial*> drawn;
    MaterialModifierServicesInUse().instanceMaterials(child, drawn);
    for (oxGfxMaterial* m : drawn) {
        if (!m) continue;
        const MaterialColor e = ColourOf(m->emissive), d = ColourOf(m->diffuse),
                            s = ColourOf(m->materialParams);
        // The initial factors are 1 because the recorded colours are the ones drawn unscaled;
        // going back to them restores the original look.
        initial.Append(1.0f, 1.0f, e, d, s);
        // TargetConfigured below replaces the factors, emissive and diffuse of these two sets. The
        // specular colour set here stays in both, so it starts with nothing to cover.
        current.Append(specularFactor, emissiveFactor, e, d, s);
        target.Append(specularFactor, emissiveFactor, e, d, s);
        // A material whose copy cannot be made takes its colour sets back, so that entry i of every
        // array stays private material i's.
        if (!AddMaterial(m)) {
            initial.PopBack();
            current.PopBack();
            target.PopBack();
        }
    }
    // Has to follow the loop, as it sizes the speed arrays by the number of copies actually made.
    TargetConfigured();
    AttachInstance(child);
    return MaterialCount() > 0;
}

void CMaterialTransitionModifier::ComputeSpeeds(uint32_t i) {
    const float t = duration;
    emissiveSpeed[i] = MaxDifference3(current.emissive[i], target.emissive[i]) / t;
    emissiveFactorSpeed[i] = std::fabs(current.emissiveFactor[i] - target.emissiveFactor[i]) / t;
    diffuseSpeed[i] = MaxDifference3(current.diffuse[i], target.diffuse[i]) / t;
    specularSpeed[i] = MaxDifference3(current.specular[i], target.specular[i]) / t;
    specularFactorSpeed[i] = std::fabs(current.specularFactor[i] - target.specularFactor[i]) / t;
}

// Puts the current values back to the originals, so a running transition starts over rather than
// continuing from where it was.
void CMaterialTransitionModifier::TargetConfigured() {
    const uint32_t n = MaterialCount();
    for (std::vector<float>* speeds :
         {&emissiveSpeed, &diffuseSpeed, &specularSpeed, &specularFactorSpeed, &emissiveFactorSpeed})
        speeds->assign(n, 0.0f);
    for (uint32_t i = 0; i < n; ++i) {
        current.specularFactor[i] = initial.specularFactor[i];
        current.emissiveFactor[i] = initial.emissiveFactor[i];
        current.emissive[i] = initial.emissive[i];
        current.diffuse[i] = initial.diffuse[i];
        target.specularFactor[i] = specularFactor;
        target.emissiveFactor[i] = emissiveFactor;
        target.emissive[i] = targetEmissive;
        target.diffuse[i] = targetDiffuse;
        ComputeSpeeds(i);
    }
}

// The current values stay as they are, so the materials fade back from their present look instead
// of jumping.
void CMaterialTransitionModifier::TargetOriginal() {
    const uint32_t n = MaterialCount();
    for (uint32_t i = 0; i < n; ++i) {
        target.specularFactor[i] = initial.specularFactor[i];
        target.emissiveFactor[i] = initial.emissiveFactor[i];
        target.emissive[i] = initial.emissive[i];
        target.diffuse[i] = initial.diffuse[i];
        target.specular[i] = initial.specular[i];
        // Speeds exist only once TargetConfigured has sized their arrays; entries beyond that get
        // a target but no speed.
        if (i < emissiveSpeed.size()) ComputeSpeeds(i);
    }
}

bool CMaterialTransitionModifier::TransitionFrom(const CMaterialTransitionModifier& other,
                                                 float newDuration) {
    duration = newDuration;
    // Only entries both sides have are retargeted: with 3 materials here and 2 there, entry 2
    // keeps its old target and speed. The specular colour target is left alone, as there is no
    // configured one to copy.
    const uint32_t n = std::min(MaterialCount(), other.MaterialCount());
    for (uint32_t i = 0; i < n; ++i) {
        target.emissive[i] = other.targetEmissive;
        target.diffuse[i] = other.targetDiffuse;
        target.specularFactor[i] = other.specularFactor;
        target.emissiveFactor[i] = other.emissiveFactor;
    }
    for (uint32_t i = 0; i < n && i < emissiveSpeed.size(); ++i)
        ComputeSpeeds(i);
    return true;
}

void CMaterialTransitionModifier::Range(uint32_t& first, uint32_t& end) const {
    const uint32_t n = MaterialCount();
    first = 0;
    end = n;
    if (materialHash == 0) return;
    const oxGfxMaterial* named = FindModelMaterial(materialHash, false);
    // A named material that is not found, or has no copy, gives the empty range [0, 0), so callers
    // touch nothing instead of falling back to all. Found at index 2, it gives [2, 3).
    first = end = 0;
    for (uint32_t i = 0; named && i < n; ++i)
        if (patchedMaterials[i] == named) {
            first = i;
            end = i + 1;
            return;
        }
}

// Blends from the current values rather than the initial ones, so the same t gives another target
// once the materials have moved. The specular colour blends towards the original. Speeds are not
// recomputed, so the approach runs at those last set by ComputeSpeeds.
void CMaterialTransitionModifier::SetFactor(float t) {
    uint32_t first, end;
    Range(first, end);
    for (uint32_t i = first; i < end; ++i) {
        for (int c = 0; c < 3; ++c) {
            target.diffuse[i].v[c] = ModifierLerp(current.diffuse[i].v[c], targetDiffuse.v[c], t);
            target.emissive[i].v[c] = ModifierLerp(current.emissive[i].v[c], targetEmissive.v[c], t);
            target.specular[i].v[c] = ModifierLerp(current.specular[i].v[c], initial.specular[i].v[c], t);
        }
        target.emissiveFactor[i] = ModifierLerp(current.emissiveFactor[i], emissiveFactor, t);
        target.specularFactor[i] = ModifierLerp(current.specularFactor[i], specularFactor, t);
    }
}

bool CMaterialTransitionModifier::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The instance may not be there yet, so it is looked for on each Update until found; until
    // then nothing is posted and the result is false.
    if (!targetInstance)
        if (oxGfxInstance* found = FindTargetInstance()) AttachInstance(found);
    if (!targetInstance) return false;
    const float dt = MaterialModifierServicesInUse().frameTime();
    uint32_t first, end;
    Range(first, end);
    // The loop reads the speed arrays, so its end is held to their size.
    end = std::min<uint32_t>(end, static_cast<uint32_t>(emissiveSpeed.size()));
    bool moving = false;
    for (uint32_t i = first; i < end; ++i) {
        MaterialColor& d = current.diffuse[i];
        MaterialColor& s = current.specular[i];
        MaterialColor& e = current.emissive[i];
        for (int c = 0; c < 3; ++c) {
            MoveTowards(d.v[c], target.diffuse[i].v[c], dt * diffuseSpeed[i]);
            MoveTowards(e.v[c], target.emissive[i].v[c], dt * emissiveSpeed[i]);
        }
        // The copy's fourth emissive and diffuse components are therefore 0 too, as they are
        // written from these.
        d.v[3] = 0.0f;
        e.v[3] = 0.0f;
        // Unlike the other two colours, all four components move here, because the fourth is
        // written back to the material parameters.
        for (int c = 0; c < 4; ++c)
            MoveTowards(s.v[c], target.specular[i].v[c], dt * specularSpeed[i]);
        MoveTowards(current.emissiveFactor[i], target.emissiveFactor[i], dt * emissiveFactorSpeed[i]);
        MoveTowards(current.specularFactor[i], target.specularFactor[i], dt * specularFactorSpeed[i]);

        oxGfxMaterial* copy = privateMaterials[i];
        for (int c = 0; c < 4; ++c) {
            // The factor is applied only on writing, so the stored colour stays unscaled for the
            // next step: 0.5 with a factor of 2 is drawn as 1.
            copy->emissive[c] = e.v[c] * current.emissiveFactor[i];
            copy->diffuse[c] = d.v[c];
        }
        // Only the first parameter is scaled by the specular factor; the other three pass through
        // as they are.
        copy->materialParams[0] = s.v[0] * current.specularFactor[i];
        copy->materialParams[1] = s.v[1];
        copy->materialParams[2] = s.v[2];
        copy->materialParams[3] = s.v[3];
        copy->MarkChanged();
        // Exact comparison works because MoveTowards ends on the target value itself. Only the
        // colours are compared; the two factors play no part in the result.
        if (LengthSquared(e) != LengthSquared(target.emissive[i]) ||
            LengthSquared(d) != LengthSquared(target.diffuse[i]) ||
            LengthSquared(s) != LengthSquared(target.specular[i]))
            moving = true;
        // Posted on each Update, also after the colours have settled. The counter is what the
        // modifier list checks before it logs a substitution.
        MaterialModifierServicesInUse().post(1, targetInstance, patchedMaterials[i], copy);
        ++substitutionsPosted;
    }
    return moving;
}
