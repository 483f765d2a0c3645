/*
 * Builds the holders of one owner's modifier array in a single block and passes the owner's calls
 * on to them in index order. The count is set only after both arrays have been allocated, so an
 * empty array or a failed allocation leaves a list whose loops run zero times and whose indices
 * are all out of range. Update also looks at what each holder has posted and logs its first
 * substitution. The free functions at the end make and delete such a list, colour an instance's
 * materials and redirect the log.
 */
#include "game/postfx/modifiers/material_modifier_set.h"

#include <new>
#include <vector>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/geometry/material.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/modifiers/material_transition_modifier.h"

namespace {

oxLogChannel* g_Log = nullptr;

oxLogChannel& Log() {
    return g_Log ? *g_Log : ObjectLog();
}

// The material a holder's substitution replaces and the copy drawn instead (the first of a transition's).
bool Substitution(const CMaterialModifier& m, const oxGfxMaterial*& patched, const oxGfxMaterial*& drawn) {
    // A transition posts from its parallel arrays, so its pair is entry 0 there; other kinds are
    // read through the single pair of the base. Testing one array is enough, because copies and
    // originals are added and cleared together.
    if (const auto* t = dynamic_cast<const CMaterialTransitionModifier*>(&m)) {
        if (t->privateMaterials.empty()) return false;
        patched = t->patchedMaterials[0];
        drawn = t->privateMaterials[0];
        return true;
    }
    patched = m.patchedMaterial;
    drawn = m.privateMaterial;
    // Both pointers must be set, since the caller reads through them for its log line.
    return patched && drawn;
}

}  // namespace

CMaterialModifierList::CMaterialModifierList(const char* ownerName, CResourceBank* bank,
                                             const oxXMBNode& array)
    : ownerName_(ownerName ? ownerName : "?") {
    const int32_t n = array.GetArraySize();
    if (n <= 0) return;
    holders_.reset(new (std::nothrow) CMaterialModifierGeneric[size_t(n)]);
    // The trailing parentheses zero the flags, so no holder starts out as already logged.
    logged_.reset(new (std::nothrow) uint8_t[size_t(n)]());
    if (!holders_ || !logged_) {
        Log().Error("Material modifiers of %s: no memory for %d holders\n", ownerName_.c_str(), n);
        // Reached when either allocation fails; count_ is still 0, so the list then behaves as an
        // empty one.
        holders_.reset();
        return;
    }
    count_ = n;
    for (int32_t i = 0; i < n; ++i)
        holders_[i].Load(bank, array.GetArrayItem(i));
}

CMaterialModifierList::~CMaterialModifierList() = default;

void CMaterialModifierList::Activate(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t i = 0; i < count_; ++i) {
        holders_[i].Activate(bank);
    }
}

void CMaterialModifierList::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t i = 0; i < count_; ++i) {
        CMaterialModifierGeneric& holder = holders_[i];
        holder.Update();
        const CMaterialModifier* m = holder.modifier;
        const oxGfxMaterial *patched = nullptr, *drawn = nullptr;
        // The flag is set only once a pair has been found, so a holder that has posted nothing yet
        // is looked at again on the next Update.
        if (logged_[i] || !m || m->substitutionsPosted == 0 || !Substitution(*m, patched, drawn)) continue;
        logged_[i] = 1;
        Log().Message(
            "Material modifier %d of %s: drawn in place of material %016llX, emissive (%.2f, %.2f, %.2f, "
            "%.2f)\n",
            i, ownerName_.c_str(), static_cast<unsigned long long>(patched->Name().value),
            static_cast<double>(drawn->emissive[0]), static_cast<double>(drawn->emissive[1]),
            static_cast<double>(drawn->emissive[2]), static_cast<double>(drawn->emissive[3]));
    }
}

void CMaterialModifierList::SetFactor(int32_t index, float t) {
    // An index out of range gives no holder and the call does nothing, so a -1 from FindByName can
    // be passed on.
    if (CMaterialModifierGeneric* holder = Holder(index)) holder->SetFactor(t);
}

void CMaterialModifierList::SetFactorAll(float t) {
    for (int32_t i = 0; i < count_; ++i)
        holders_[i].SetFactor(t);
}

int32_t CMaterialModifierList::FindByName(uint64_t nameId) const {
    // A holder may have no modifier, hence the test before its name is read. With duplicate names
    // the lowest index wins.
    for (int32_t i = 0; i < count_; ++i)
        if (holders_[i].modifier && holders_[i].modifier->nameHash == nameId) return i;
    return -1;
}

void CMaterialModifierList::Restart(int32_t index, float intensity) {
    if (CMaterialModifierGeneric* holder = Holder(index)) holder->Restart(intensity);
}

void CMaterialModifierList::AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) {
    for (int32_t i = 0; i < count_; ++i)
        holders_[i].AttachToHierarchy(hierarchy);
}

// The logged_ flags stay set, so a holder that is activated again is not logged a second time.
void CMaterialModifierList::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t i = 0; i < count_; ++i)
        holders_[i].Deactivate();
}

CMaterialModifierSet* MakeMaterialModifierList(const char* ownerName, CResourceBank* bank,
                                               const oxXMBNode& array) {
    // Null when the list object itself has no memory; when only its holders have none, the caller
    // gets an empty list instead.
    return new (std::nothrow) CMaterialModifierList(ownerName, bank, array);
}

void FreeMaterialModifierList(CMaterialModifierSet* set) {
    delete set;
}

void SetInstanceEmissiveColour(const oxGfxInstance& instance, const float rgba[4]) {
    std::vector<oxGfxMaterial*> materials;
    // The colour goes straight into the materials the service lists for the instance; no private
    // copy is made here, unlike in a transition.
    MaterialModifierServicesInUse().instanceMaterials(&instance, materials);
    for (oxGfxMaterial* material : materials) {
        if (!material) continue;
        for (int c = 0; c < 4; ++c)
            material->emissive[c] = rgba[c];
        material->MarkChanged();
    }
}

void SetMaterialModifierLog(oxLogChannel* channel) {
    // Null brings back the objects' channel.
    g_Log = channel;
}
