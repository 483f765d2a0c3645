/*
 * Turns a factor between 0 and 1 into edits on a private copy of one model material, and queues
 * messages that put the copy on screen in place of the original. The holder's Load makes the
 * concrete modifier, Activate binds its references and creates the copy, SetFactor rewrites the
 * copy at once, and Update posts the substitution while updatePending is set. Deactivate drops the
 * copy's reference and the bound pointers, and Clear ends the modifier object. Factor changes made
 * through the holder before Activate are ignored. Calls to the render library, the entity tables
 * and the frame clock go through one replaceable table of functions.
 */
#include "game/postfx/modifiers/material_modifier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/scene.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/modifiers/material_transition_modifier.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Material flags carry the alpha test switch in bit 20 and the alpha reference in bits 24 to 31;
// Blend and the swap's Activate read both together.
constexpr uint32_t kAlphaTestBit = 1u << 20;

// Holds a function rather than a scene, so the scene is looked up again for each message. Until
// one is set, DefaultPost drops its messages.
oxGfxScene* (*g_Scene)() = nullptr;

oxGfxMaterial* DefaultCopy(oxGfxMaterial* source) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager || !source) return nullptr;
    // Each copy has a name of its own: the deferred pipeline builds the material it draws a named material
    // with for that material's vertex layout, and draws an unnamed one as it stands.
    static uint32_t s_copies = 0;
    // The longest name is 53 characters (23 of text, 10 digits, 4 of text, 16 hex digits) plus the
    // terminator, so 64 bytes never truncate it and the counter keeps names distinct.
    char name[64];
    std::snprintf(name, sizeof name, "material modifier copy %u of %016llX", ++s_copies,
                  static_cast<unsigned long long>(source->Name().value));
    oxGfxResource* copy = manager->CloneResource(source, oxGfxHashcode::FromString(name));
    // The type is checked before the downcast. The returned copy carries no reference for the
    // caller, which is why Activate adds one.
    return copy && copy->Type() == oxGfxMaterial::kType ? static_cast<oxGfxMaterial*>(copy) : nullptr;
}

oxGfxMaterial* DefaultNew() {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager) return nullptr;
    oxGfxResource* made =
        manager->CreateNamedResource(oxGfxHashcode(), oxGfxHashcode(), oxGfxMaterial::kType);
    return made && made->Type() == oxGfxMaterial::kType ? static_cast<oxGfxMaterial*>(made) : nullptr;
}

void DefaultPost(uint32_t mode, oxGfxResource* instance, oxGfxResource* a, oxGfxResource* b) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    oxGfxScene* scene = g_Scene ? g_Scene() : nullptr;
    // Substitutions are dropped silently when the queue, the scene or the instance is absent;
    // callers get no failure back.
    if (!queue || !scene || !instance) return;
    auto* message =
        static_cast<oxGfxResourceMessage*>(queue->AllocMessage(queue->MainRing(), kGfxMsgDisplayInstance));
    if (!message) return;
    // Filled first: the render thread may take the message as soon as it is pushed.
    message->target = scene;
    // The mode travels as the message's command: 0 announces the instance alone, with both
    // material slots null, and 1 asks for a to be replaced by b on it.
    message->command = mode;
    message->SetResource(0, instance);
    message->SetResource(1, a);
    message->SetResource(2, b);
    if (!queue->Push(message)) return;
}

CEntity* DefaultFindEntity(CResourceBank* bank, uint64_t id) {
    if (!bank || id == 0) return nullptr;
    // The table index is resolved on the first lookup with a usable id and then kept for the whole
    // run.
    static const size_t table = size_t(TypeTableIndex("Entity"));
    return static_cast<CEntity*>(CResourceBank::FindTypeObject(bank, table, id));
}

void DefaultInstanceMaterials(const oxGfxInstance* instance, std::vector<oxGfxMaterial*>& out) {
    oxGfxResource* g = instance ? instance->geometry : nullptr;
    // A level set is unwrapped once, to its level 0; an empty set gives null and so appends
    // nothing. A level set nested in level 0 fails the type check below.
    if (g && g->Type() == oxGfxGenericLod::kType) {
        const auto* lod = static_cast<const oxGfxGenericLod*>(g);
        g = lod->LevelCount() > 0 ? lod->LevelAt(0).geometry : nullptr;
    }
    if (!g || g->Type() != oxGfxGenericGeometry::kType) return;
    // One entry is appended for each sub-geometry without testing its material, so positions in
    // the added range match sub-geometry positions. Entries already in the vector stay.
    for (const oxGfxGenericGeometry::SubGeometry& part :
         static_cast<oxGfxGenericGeometry*>(g)->SubGeometries())
        out.push_back(part.material);
}

}  // namespace

// Returns a mutable reference to a single table built on first use, so an assignment to one of its
// members changes the behaviour of every modifier from the next call on.
MaterialModifierServices& MaterialModifierServicesInUse() {
    static MaterialModifierServices services{&DefaultCopy,       &DefaultNew,    &DefaultPost,
                                             &DefaultFindEntity, &GameFrameTime, &DefaultInstanceMaterials};
    return services;
}

void SetMaterialModifierScene(oxGfxScene* (*scene)()) {
    g_Scene = scene;
}

MaterialColor ReadModifierColour(const oxXMBNode& node, const char* key) {
    MaterialColor colour;
    const oxXMBNode v = node.GetChildByName(key);
    if (!v.HasValue()) return colour;
    // Each component is read by its own key with the current value as default, so a node that
    // holds only X = 0.5 gives (0.5, 0, 0, 1).
    const char* names[4] = {"X", "Y", "Z", "W"};
    for (int i = 0; i < 4; ++i)
        colour.v[i] = XmbReadFloat(v, names[i], colour.v[i]);
    return colour;
}

uint64_t ReadModifierNameHash(const oxXMBNode& node, const char* key, const char* fallback) {
    const oxXMBNode v = node.GetChildByName(key);
    // Only a single string value counts; an array, another type or an empty node takes the
    // fallback. With a null fallback the result is 0, which the emissive and diffuse kinds treat
    // as "first material of the model" and the swap as "patch nothing".
    const char* text = v.GetType() == kXmbString && !v.IsArray() && v.HasValue()
                           ? reinterpret_cast<const char*>(v.GetData())
                           : fallback;
    return text ? HashStringUpper64(text, static_cast<int32_t>(std::strlen(text))) : 0;
}

// ---- Base -----------------------------------------------------------------------------------------------

void CMaterialModifier::Load(CResourceBank* owner, const oxXMBNode& node) {
    modelId = ReadPropertyU64(node, "RefModel");
    // The owner is kept as a plain pointer, with no reference taken here.
    modelBank = owner;
    ReadResourceRefList(model, owner, node.GetChildByName("Model"));
    actorId = ReadPropertyU64(node, "RefActor");
    nameHash = ReadModifierNameHash(node, "Name", "UNDEFINED");
    attached = 0;
}

// Only the list and the attachment end here. The private copy's reference is given up by
// Deactivate, so that has to run first when the modifier was activated.
void CMaterialModifier::Unload() {
    ClearResourceRefList(model);
    targetInstance = nullptr;
    attached = 0;
}

void CMaterialModifier::BindModelAndActor(CResourceBank* bank) {
    if (bank)
        for (int32_t g = 0; g < model.groupCount; ++g)
            BindRefGroup(model.groups[g], bank);
    CEntity* entity = MaterialModifierServicesInUse().findEntity(bank, actorId);
    // The kind bit is tested before the downcast, because the id may name an entity that is not an
    // actor; such an entity counts as no actor.
    actor = entity && (entity->KindMask() & kEntityKindActor) ? static_cast<CActorEntity*>(entity) : nullptr;
}

// The list keeps its ids, so a later bind can fill the object pointers again. The actor's id is
// cleared along with the pointer.
void CMaterialModifier::UnbindModelAndActor() {
    for (int32_t g = 0; g < model.groupCount; ++g)
        for (int32_t i = 0; i < model.groups[g].count; ++i)
            model.groups[g].items[i].object = nullptr;
    actor = nullptr;
    actorId = 0;
}

oxGfxMaterial* CMaterialModifier::FindModelMaterial(uint64_t id, bool firstWhenNull) const {
    const RefGroup* group = model.Group(kRefKindMaterial);
    if (!group) return nullptr;
    for (int32_t i = 0; i < group->count; ++i) {
        auto* resource = static_cast<oxGfxResource*>(group->items[i].object);
        // Unbound items and resources of other types are passed over even when their id matches.
        // With id 0 and firstWhenNull, a list of (null, texture, material) therefore yields the
        // third item.
        if (!resource || resource->Type() != oxGfxMaterial::kType) continue;
        if ((id == 0 && firstWhenNull) || (id != 0 && group->items[i].id == id))
            return static_cast<oxGfxMaterial*>(resource);
    }
    return nullptr;
}

void CMaterialModifier::Activate(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    BindModelAndActor(bank);
    // materialHash 0 selects the first bound material of the model. No reference is taken on the
    // patched material here, unlike in the swap.
    patchedMaterial = FindModelMaterial(materialHash, true);
    if (patchedMaterial) {
        privateMaterial = MaterialModifierServicesInUse().copyMaterial(patchedMaterial);
        // The copy service hands over no reference, so this one keeps the copy alive until
        // Deactivate releases it.
        if (privateMaterial) privateMaterial->AddRef();
    }
}

void CMaterialModifier::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The member is nulled before the release, so the modifier never points at a material it no
    // longer holds.
    oxGfxMaterial* held = privateMaterial;
    privateMaterial = nullptr;
    ReleaseGfxResource(held);
    UnbindModelAndActor();
}

// Reads the actor's display at the moment of the call, so the result is null while the actor has
// none. Geometry is not tested here, as it is in AttachToHierarchy.
oxGfxInstance* CMaterialModifier::FindTargetInstance() const {
    const oxGfxDisplayInstance* display = actor ? actor->display : nullptr;
    if (!display) return nullptr;
    CSubInstanceIterator it{display->subInstances, display->subInstances + display->subInstanceCount};
    return FindNextInstanceChild(it);
}

bool CMaterialModifier::AttachInstance(oxGfxInstance* instance) {
    // The first instance wins: later calls return false and leave the target alone, so the mode 0
    // message goes out once per Load or Unload.
    if (!instance || attached) return false;
    targetInstance = instance;
    attached = 1;
    MaterialModifierServicesInUse().post(0, instance, nullptr, nullptr);
    return true;
}

bool CMaterialModifier::AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) {
    if (!hierarchy) return false;
    CSubInstanceIterator it{hierarchy->subInstances, hierarchy->subInstances + hierarchy->subInstanceCount};
    while (oxGfxInstance* sub = FindNextInstanceChild(it))
        if (sub->geometry) {
            // The result is ignored on purpose of the return value's meaning: true says that an
            // instance with geometry was found, even if the modifier was attached already.
            AttachInstance(sub);
            return true;
        }
    return false;
}

void CMaterialModifier::PostSubstitution(oxGfxMaterial* patched, oxGfxMaterial* drawn) {
    // The target is looked up lazily, since the actor's display may appear after activation. If
    // there is still none, nothing is posted and the counter stays.
    if (!targetInstance)
        if (oxGfxInstance* found = FindTargetInstance()) AttachInstance(found);
    if (!targetInstance) return;
    MaterialModifierServicesInUse().post(1, targetInstance, patched, drawn);
    ++substitutionsPosted;
}

bool CMaterialModifier::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (patchedMaterial && privateMaterial) PostSubstitution(patchedMaterial, privateMaterial);
    // False lets the holder clear updatePending. One message per change is enough for these kinds,
    // and the next SetFactor raises the flag again.
    return false;
}

// The multiplier scales only the target, so t = 0 gives the base unchanged. With base 0.2, target
// 0.8, multiplier 2 and t = 0.5, a channel becomes 0.2 + (1.6 - 0.2) × 0.5 = 0.9.
MaterialColor CMaterialModifier::LerpColor(float t) const {
    MaterialColor out;
    for (int i = 0; i < 3; ++i)
        out.v[i] = ModifierLerp(baseColour.v[i], targetColour.v[i] * intensityMultiplier, t);
    out.v[3] = 1.0f;
    return out;
}

// ---- Emissive and diffuse -------------------------------------------------------------------------------

void CEmissiveModifier::Load(CResourceBank* owner, const oxXMBNode& node) {
    CMaterialModifier::Load(owner, node);
    materialHash = ReadModifierNameHash(node, "Material", nullptr);
    targetColour = ReadModifierColour(node, "Emissive");
    intensity = XmbReadFloat(node, "Intensity", 0.0f);
}

void CEmissiveModifier::Activate(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    CMaterialModifier::Activate(bank);
    if (!patchedMaterial || !privateMaterial) return;
    // The base is taken from the shared material, not from the copy, so it stays the unmodified
    // colour however often the copy is edited.
    std::copy(patchedMaterial->emissive, patchedMaterial->emissive + 4, baseColour.v);
    // The copy keeps its material's shader options ("useEmissive" is not set): the deferred pipeline has no
    // G-buffer shader with that option, and a copy asking for one would be declined there and drawn
    // without its textures.
}

void CEmissiveModifier::ApplyFactor(oxGfxMaterial* material, float t) {
    if (!material) return;
    const MaterialColor c = LerpColor(t);
    // The configured intensity scales all four components after the interpolation. A channel of
    // 0.9 with intensity 3 is stored as 2.7, and w, which is 1 from LerpColor, as 3.
    for (int i = 0; i < 4; ++i)
        material->emissive[i] = c.v[i] * intensity;
    material->MarkChanged();
}

// Writes the copy directly, without the factor. The colour is read only when on is true, so
// switching off needs no valid array; it restores the stored base, including w. The next SetFactor
// overwrites either result.
void CEmissiveModifier::SetOverride(bool on, const float colour[4]) {
    if (!privateMaterial) return;
    for (int i = 0; i < 4; ++i)
        privateMaterial->emissive[i] = on ? colour[i] * intensityMultiplier : baseColour.v[i];
    privateMaterial->MarkChanged();
}

void CDiffuseModifier::Load(CResourceBank* owner, const oxXMBNode& node) {
    CMaterialModifier::Load(owner, node);
    materialHash = ReadModifierNameHash(node, "Material", nullptr);
    // This kind has no intensity of its own; its only scale is the multiplier, 1 until
    // SetIntensity changes it.
    targetColour = ReadModifierColour(node, "Diffuse");
}

void CDiffuseModifier::Activate(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    CMaterialModifier::Activate(bank);
    if (!patchedMaterial || !privateMaterial) return;
    std::copy(patchedMaterial->diffuse, patchedMaterial->diffuse + 4, baseColour.v);
    // The copy keeps its material's shader options, as the emissive copy does: the G-buffer shaders
    // multiply the diffuse colour in without "useModulateDiffuse", have no variant of a plain textured
    // material with it, and a copy asking for one was drawn as if unmodified.
}

void CDiffuseModifier::ApplyFactor(oxGfxMaterial* material, float t) {
    if (!material) return;
    const MaterialColor c = LerpColor(t);
    // The copy's w becomes 1 from LerpColor, whatever the patched material's w was.
    std::copy(c.v, c.v + 4, material->diffuse);
    material->MarkChanged();
}

void CDiffuseModifier::SetOverride(bool on, const float colour[4]) {
    if (!privateMaterial) return;
    // As in the emissive kind, the multiplier also scales w when on; switching off brings back the
    // four components saved by Activate.
    for (int i = 0; i < 4; ++i)
        privateMaterial->diffuse[i] = on ? colour[i] * intensityMultiplier : baseColour.v[i];
    privateMaterial->MarkChanged();
}

// ---- Material swap --------------------------------------------------------------------------------------

void CMaterialSwapModifier::Load(CResourceBank* owner, const oxXMBNode& node) {
    CMaterialModifier::Load(owner, node);
    patchHash = ReadModifierNameHash(node, "MaterialToPatch", nullptr);
    ReadResourceRefList(newMaterials, owner, node.GetChildByName("NewMaterial"));
}

void CMaterialSwapModifier::Unload() {
    ClearResourceRefList(newMaterials);
    CMaterialModifier::Unload();
}

// Only the first item of the material group is considered. The pointer is looked up on each call
// because it exists only between Activate and Deactivate, and null makes SetFactor and Blend do
// nothing.
oxGfxMaterial* CMaterialSwapModifier::NewMaterial() const {
    const RefGroup* group = newMaterials.Group(kRefKindMaterial);
    if (!group || group->count < 1) return nullptr;
    auto* resource = static_cast<oxGfxResource*>(group->items[0].object);
    return resource && resource->Type() == oxGfxMaterial::kType ? static_cast<oxGfxMaterial*>(resource)
                                                                : nullptr;
}

// Does not go through the base activation, which would fall back to the first material for id 0
// and make its copy through the other service.
void CMaterialSwapModifier::Activate(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    BindModelAndActor(bank);
    if (bank)
        for (int32_t g = 0; g < newMaterials.groupCount; ++g)
            BindRefGroup(newMaterials.groups[g], bank);
    const oxGfxMaterial* first = NewMaterial();
    // The reference counts only with the alpha test on: flags 0x80100000 give 128, while
    // 0x80000000 give 0.
    newAlphaReference = first && (first->flags & kAlphaTestBit) ? uint8_t(first->flags >> 24) : 0;
    // Nothing is patched without a name to patch.
    patchedMaterial = patchHash != 0 ? FindModelMaterial(patchHash, false) : nullptr;
    if (!patchedMaterial) return;
    // This reference and the one on the copy are both released in Deactivate. If no new material
    // can be made, the patched one stays held until then and the modifier has no effect.
    patchedMaterial->AddRef();
    privateMaterial = MaterialModifierServicesInUse().newMaterial();
    if (!privateMaterial) return;
    // A new material starts with default contents, so the patched look is copied in before the
    // first factor arrives.
    privateMaterial->CopyFrom(patchedMaterial);
    privateMaterial->AddRef();
}

void CMaterialSwapModifier::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t g = 0; g < newMaterials.groupCount; ++g)
        for (int32_t i = 0; i < newMaterials.groups[g].count; ++i)
            newMaterials.groups[g].items[i].object = nullptr;
    oxGfxMaterial* copy = privateMaterial;
    oxGfxMaterial* patched = patchedMaterial;
    // Both members are cleared before either release, so neither is left pointing at a released
    // material.
    privateMaterial = nullptr;
    patchedMaterial = nullptr;
    ReleaseGfxResource(copy);
    ReleaseGfxResource(patched);
    UnbindModelAndActor();
}

// Unlike the base, this replaces the target on every call and posts no mode 0 message. That lets
// the holder walk a hierarchy and substitute on one instance after another.
bool CMaterialSwapModifier::AttachInstance(oxGfxInstance* instance) {
    targetInstance = instance;
    return true;
}

void CMaterialSwapModifier::SetFactor(float t) {
    oxGfxMaterial* incoming = NewMaterial();
    if (!patchedMaterial || !incoming || !privateMaterial) return;
    // What cannot be interpolated has to come whole from one side: the patched material below 0.5,
    // the new one from 0.5 on. This copy overwrites the colours and flags, so Blend must follow
    // it.
    privateMaterial->CopyFrom(t < 0.5f ? patchedMaterial : incoming);
    Blend(t);
}

void CMaterialSwapModifier::Blend(float t) {
    const oxGfxMaterial* n = NewMaterial();
    const oxGfxMaterial* p = patchedMaterial;
    oxGfxMaterial* m = privateMaterial;
    if (!n || !p || !m) return;
    // Only x, y and z are interpolated; w keeps the value of the material copied in by SetFactor.
    for (int i = 0; i < 3; ++i) {
        m->diffuse[i] = ModifierLerp(p->diffuse[i], n->diffuse[i], t);
        m->emissive[i] = ModifierLerp(p->emissive[i], n->emissive[i], t);
    }
    const float patchedReference = (p->flags & kAlphaTestBit) ? float(p->flags >> 24) : 0.0f;
    // The blended reference is truncated to a whole number: from 64 to 128 at t = 0.25 it is 80,
    // and from 100 to 201 at t = 0.5 it is 150. The mask keeps it within its eight bits.
    const uint32_t reference =
        static_cast<uint32_t>(ModifierLerp(patchedReference, float(newAlphaReference), t)) & 0xFF;
    m->flags = (m->flags & 0x00FFFFFFu) | (reference << 24);
    m->MarkChanged();
    // The test bit is set only when both materials have a non-zero reference, and is cleared
    // otherwise, independently of t.
    const bool alphaTest = patchedReference != 0.0f && newAlphaReference != 0;
    m->flags = alphaTest ? (m->flags | kAlphaTestBit) : (m->flags & ~kAlphaTestBit);
    // Marked a second time because the flags were written again after the first mark.
    m->MarkChanged();
}

// ---- Holder ---------------------------------------------------------------------------------------------

namespace {

template <class Kind>
CMaterialModifier* MakeKind(CResourceBank* owner, bool& ownsStorage) {
    void* memory = owner ? owner->ArenaAlloc(sizeof(Kind)) : nullptr;
    // Heap storage is used only without an owner. The flag tells Clear whether to delete the
    // object or only run its destructor.
    ownsStorage = memory == nullptr && owner == nullptr;
    if (!memory && owner) return nullptr;  // the arena is full: no modifier
    if (!memory) return new (std::nothrow) Kind;
    return new (memory) Kind;
}

}  // namespace

CMaterialModifierGeneric::~CMaterialModifierGeneric() {
    Clear();
}

void CMaterialModifierGeneric::Load(CResourceBank* owner, const oxXMBNode& node) {
    // The previous modifier ends first, so a second Load cannot leave an old object behind.
    Clear();
    const oxXMBNode choice = node.GetChildByName("MaterialModifier");
    const uint32_t kind = XmbReadFirstIntDefault(choice.GetChildByName("if"), 0);
    switch (kind) {
        case kMaterialModifierEmissive:
            modifier = MakeKind<CEmissiveModifier>(owner, ownsStorage_);
            break;
        case kMaterialModifierDiffuse:
            modifier = MakeKind<CDiffuseModifier>(owner, ownsStorage_);
            break;
        case kMaterialModifierSwap:
            modifier = MakeKind<CMaterialSwapModifier>(owner, ownsStorage_);
            break;
        case kMaterialModifierTransition:
            modifier = MakeKind<CMaterialTransitionModifier>(owner, ownsStorage_);
            break;
        default:
            modifier = nullptr;
            break;
    }
    // The type follows what was really made: a failed allocation leaves kMaterialModifierNone.
    // Transition relies on this, since it downcasts on the type alone.
    type = modifier ? kind : kMaterialModifierNone;
    if (modifier) modifier->Load(owner, choice.GetChildByName("then"));
}

void CMaterialModifierGeneric::Clear() {
    if (modifier) {
        modifier->Unload();
        // Runs before the object is destroyed and while type is still set, because Transition
        // returns null once the type is reset.
        if (CMaterialTransitionModifier* transition = Transition()) transition->FreeArrays();
        // Arena storage is never freed one by one: only the object ends.
        if (ownsStorage_)
            delete modifier;
        else
            modifier->~CMaterialModifier();
    }
    modifier = nullptr;
    ownsStorage_ = false;
    type = kMaterialModifierNone;
}

void CMaterialModifierGeneric::Activate(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Activating twice would make another copy and overwrite the pointer to the first, whose
    // reference could then no longer be released.
    if (!modifier || activated) return;
    modifier->Activate(bank);
    activated = 1;
}

void CMaterialModifierGeneric::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (modifier) modifier->Deactivate();
}

CMaterialTransitionModifier* CMaterialModifierGeneric::Transition() const {
    return type == kMaterialModifierTransition ? static_cast<CMaterialTransitionModifier*>(modifier)
                                               : nullptr;
}

// Has an effect only on a transition; other kinds are left as they are and no update is requested.
void CMaterialModifierGeneric::ResetToTarget() {
    CMaterialTransitionModifier* transition = Transition();
    if (!transition) return;
    transition->TargetConfigured();
    updatePending = 1;
}

void CMaterialModifierGeneric::SetFactor(float t) {
    if (!modifier || !activated) return;
    // The flag only requests the message. The copy itself changes in the next call, and Update
    // posts the substitution later.
    updatePending = 1;
    modifier->SetFactor(t);
}

void CMaterialModifierGeneric::Restart(float intensity) {
    if (!modifier || !activated) return;
    // Must precede the factor calls, because the interpolation towards the target reads the
    // multiplier when SetFactor runs.
    modifier->SetIntensity(intensity);
    if (Transition()) {
        ResetToTarget();
        return;
    }
    SetFactor(0.0f);
    SetFactor(1.0f);
}

void CMaterialModifierGeneric::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!modifier || !updatePending) return;
    // The modifier decides whether it needs another frame: a true result keeps the flag up, so the
    // next Update runs again without a new factor.
    updatePending = modifier->Update() ? 1 : 0;
}

bool CMaterialModifierGeneric::AttachToHierarchy(const oxGfxDisplayInstance* hierarchy) {
    if (!hierarchy || !modifier) return false;
    // A transition builds its material sets from the instance it attaches to.
    if (Transition()) {
        const bool built = modifier->AttachToHierarchy(hierarchy);
        if (built) {
            SetFactor(1.0f);
            Update();
        }
        return built;
    }
    bool found = false;
    CSubInstanceIterator it{hierarchy->subInstances, hierarchy->subInstances + hierarchy->subInstanceCount};
    while (oxGfxInstance* sub = FindNextInstanceChild(it)) {
        if (!sub->geometry) continue;
        found = true;
        // A swap moves to each sub-instance in turn, and the Update below posts for it before the
        // next one replaces it. The emissive and diffuse kinds keep the first instance, so later
        // passes post for that one again.
        modifier->AttachInstance(sub);
        SetFactor(1.0f);
        Update();
    }
    return found;
}

bool CMaterialModifierGeneric::AttachInstance(oxGfxInstance* instance) {
    return modifier ? modifier->AttachInstance(instance) : false;
}

bool CMaterialModifierGeneric::FadeBack() {
    if (!modifier) return true;
    if (CMaterialTransitionModifier* transition = Transition()) {
        transition->TargetOriginal();
        updatePending = 1;
    } else {
        // Goes straight to the modifier, without requesting an update: the copy is edited in
        // place, so an earlier substitution keeps showing it.
        modifier->SetFactor(0.0f);
    }
    return true;
}

bool CMaterialModifierGeneric::TransitionFrom(CMaterialModifierGeneric& other, float duration) {
    CMaterialTransitionModifier* mine = Transition();
    const CMaterialTransitionModifier* theirs = other.Transition();
    // Both holders must have a transition; otherwise nothing changes, and false tells the caller
    // to handle the change another way.
    if (!mine || !theirs) return false;
    mine->TransitionFrom(*theirs, duration);
    updatePending = 1;
    return true;
}
