/*
 * Turns level data and script messages into rays that leave decals where they hit. The entity
 * builds one generator while loading and passes its life cycle and the two messages on to it;
 * without a generator those calls do nothing more than the base class does. The single and radial
 * generators act at once when activated, whereas the flow generator is just switched on and casts
 * from its per-frame Manage. Loading reads the configurations, Init resolves them, Term unbinds
 * them and ClearRuntime drops the lists, so they depend on that order.
 */
#include "game/effects/decals/decal_generator.h"

#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_path.h"
#include "game/effects/decals/decal_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CDecalGeneratorEntity::s_ClassDesc = EntityClassDescOf<CDecalGeneratorEntity>(
    MakeClassCode("EDEG"), &g_EntityManager, 0x1, &CEntity::s_ClassDesc);

void RegisterDecalGeneratorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain flag without a lock, so the guard holds just for calls from the main thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CDecalGeneratorEntity::s_ClassDesc);
}

namespace {

// The entity's position and z axis: where its rays start and where they go.
void GeneratorRay(const CEntity& entity, Vec4& origin, Vec4& direction) {
    origin = entity.worldMatrix.r[3];
    origin.w = 1.0f;
    // Copied without normalising, so a scale in the entity's matrix also shows in the ray
    // direction. The w of 0 keeps it a direction, where the origin has 1.
    direction = entity.worldMatrix.r[2];
    direction.w = 0.0f;
}

// Lengths and rates of a generator's data: finite and within any level's reach.
constexpr float kKeyLimit = 1e6f;

// Returns null for a usable value and leaves the output untouched; otherwise it returns the key
// for the error message and stores the value. The limit itself passes in both signs, so 1e6 is
// accepted and 2e6 or infinity is not.
const char* Unusable(const char* key, float keyValue, float& value) {
    if (std::fabs(keyValue) <= kKeyLimit) return nullptr;  // a NaN fails the test
    value = keyValue;
    return key;
}

}  // namespace

// ---- Generators -----------------------------------------------------------------------------------------

void CDecalGenerator::Load(CResourceBank* owner, const oxXMBNode& node) {
    (void)owner;
    decalType = XmbReadInt(node, "DecalType", 0);
    distMaxRaycast = XmbReadFloat(node, "DistMaxRaycast", 1.0f);
}

const char* CDecalGenerator::UnusableKey(float& value) const {
    return Unusable("DistMaxRaycast", distMaxRaycast, value);
}

void CDecalGeneratorSingle::Load(CResourceBank* owner, const oxXMBNode& node) {
    CDecalGenerator::Load(owner, node);
    ReadSplashDecalConfigList(alternativeList, owner, node.GetChildByName("AlternativeType"));
    // Points into the list's own storage, so it is valid just as long as the list is. An empty
    // list leaves it null, and the decal type is used instead.
    alternative = alternativeList.count > 0 ? &alternativeList.elements[0] : nullptr;
}

void CDecalGeneratorSingle::Init(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (alternative) ResolveSplashDecalConfigs(alternativeList, bank);
}

void CDecalGeneratorSingle::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!alternative) return;
    // Decals already placed with this configuration are removed before it is unbound, so none is
    // left using an unbound one.
    g_DecalManager.Store().RemoveByConfig(alternative);
    UnbindSplashDecalConfigs(alternativeList);
}

void CDecalGeneratorSingle::ClearRuntime() {
    // The contacts are cleared through the list, so this must happen before the list is emptied.
    // The pointer goes too, since it referred to an element of that list.
    if (alternative) ClearSplashDecalContacts(alternativeList);
    alternativeList = {};
    alternative = nullptr;
}

void CDecalGeneratorSingle::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!entity) return;
    DecalHitRequest request;
    GeneratorRay(*entity, request.origin, request.direction);
    request.length = distMaxRaycast;
    // A configuration from the generator's own data takes precedence over the type number.
    if (alternative)
        request.config = alternative;
    else
        request.decalType = uint32_t(decalType);
    // A ray that hits nothing leaves no decal, and the attempt is not repeated until the next
    // activation.
    if (g_DecalManager.CastHitRequest(request)) g_DecalManager.AddDecal(request);
}

void CDecalGeneratorRadial::Load(CResourceBank* owner, const oxXMBNode& node) {
    // Goes through the single generator's Load, so the alternative configuration works here too,
    // with Init, Term and ClearRuntime inherited unchanged.
    CDecalGeneratorSingle::Load(owner, node);
    angle = XmbReadFloat(node, "Angle", 1.0f);
    nbRaycastByAxe = XmbReadInt(node, "NbRaycastByAxe", 8);
}

const char* CDecalGeneratorRadial::UnusableKey(float& value) const {
    // The shared ray length is checked first, and just the first bad key is reported.
    if (const char* key = CDecalGenerator::UnusableKey(value)) return key;
    return Unusable("Angle", angle, value);
}

void CDecalGeneratorRadial::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!entity) return;
    // The hits are not known when this returns; the manager works through the job, so nothing here
    // tests a result.
    DecalRaycastJob job;
    GeneratorRay(*entity, job.request.origin, job.request.direction);
    job.request.length = distMaxRaycast;
    job.spread = angle;
    job.rays = nbRaycastByAxe;
    job.sizingLimit = 1.5f;
    job.sizeFactor = 2.5f;
    job.maxSize = 1.5f;
    if (alternative)
        job.request.config = alternative;
    else
        job.request.decalType = uint32_t(decalType);
    g_DecalManager.AddDecalByRaycast(job);
}

void CDecalGeneratorFlow::Load(CResourceBank* owner, const oxXMBNode& node) {
    CDecalGenerator::Load(owner, node);
    flow = XmbReadFloat(node, "Flow", 1.0f);
    distMaxToAttachAtSkid = XmbReadFloat(node, "DistMaxToAttachAtSkid", 2.0f);
    ReadSkidDecalConfigList(alternativeList, owner, node.GetChildByName("AlternativeType"));
    alternative = alternativeList.count > 0 ? &alternativeList.elements[0] : nullptr;
}

const char* CDecalGeneratorFlow::UnusableKey(float& value) const {
    if (const char* key = CDecalGenerator::UnusableKey(value)) return key;
    if (const char* key = Unusable("Flow", flow, value)) return key;
    return Unusable("DistMaxToAttachAtSkid", distMaxToAttachAtSkid, value);
}

void CDecalGeneratorFlow::Init(CResourceBank* bank) {
    ZORVA_ASSERT_MAIN_THREAD();
    flowCredit = 0.0f;
    pathId = -1;
    // The generator starts switched off even if it was active before, so a trail needs a fresh
    // activation after each Init.
    active = 0;
    if (alternative) ResolveSkidDecalConfigs(alternativeList, bank);
}

void CDecalGeneratorFlow::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (pathId >= 0) g_DecalManager.DestroyPath(g_DecalManager.FindPath(pathId));
    // Forgetting the id keeps a second Term from trying to destroy the same path again.
    pathId = -1;
    if (alternative) UnbindSkidDecalConfigs(alternativeList);
}

void CDecalGeneratorFlow::ClearRuntime() {
    if (alternative) ClearSkidDecalContacts(alternativeList);
    alternativeList = {};
    alternative = nullptr;
}

void CDecalGeneratorFlow::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    SkidDecalConfig* config = alternative ? alternative : FindDecalConfigByType(decalType);
    if (!config || !active || !entity) return;
    // With a flow of 2 and a step of 0.25 the credit grows by 0.5 a frame. Against a quantity of 1
    // the second frame reaches 1.0, which is not yet enough, and the third reaches 1.5 and casts a
    // piece. Deactivating stops the growth but keeps the credit and the path.
    flowCredit += flow * DecalWorld().TimeStep();
    if (flowCredit <= config->quantityValue) return;
    // The manager may have dropped the path while the id was kept, so the id is looked up before
    // use. A new path goes by the decal type even when an alternative configuration supplies the
    // pieces.
    if (pathId < 0 || !g_DecalManager.FindPath(pathId))
        pathId = g_DecalManager.CreatePathOfType(uint32_t(decalType), 0, 3.0f);
    DecalRayRequest request;
    GeneratorRay(*entity, request.origin, request.direction);
    request.length = distMaxRaycast;
    request.pathId = pathId;
    request.linkDistance = distMaxToAttachAtSkid;
    request.config = config;
    g_DecalManager.PlaceRayRequest(request);
    // Reset whether or not the ray placed a piece. The surplus is dropped as well, so one call
    // casts at most one piece.
    flowCredit = 0.0f;
}

// ---- The entity -----------------------------------------------------------------------------------------

CDecalGeneratorEntity::~CDecalGeneratorEntity() {
    // The entity owns its generator; the virtual destructor frees the right class, and deleting
    // null does nothing.
    delete generator;
}

void CDecalGeneratorEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    // A repeated Load replaces the earlier generator instead of leaking it. The null matters
    // because an unknown kind below creates nothing.
    delete generator;
    generator = nullptr;
    const oxXMBNode generic = node.GetChildByName("DecalsGeneratorGeneric");
    // The number under "if" chooses the generator, and the node "then" holds that generator's own
    // keys.
    generatorKind = int32_t(XmbReadFirstIntDefault(generic.GetChildByName("if"), 0));
    switch (generatorKind) {
        case 0:
            generator = new (std::nothrow) CDecalGeneratorSingle;
            break;
        case 1:
            generator = new (std::nothrow) CDecalGeneratorFlow;
            break;
        case 2:
            generator = new (std::nothrow) CDecalGeneratorRadial;
            break;
        default:
            break;
    }
    // Covers both an unknown kind and a failed allocation, since the nothrow new returns null.
    if (!generator) return;
    generator->entity = this;
    generator->Load(owner, generic.GetChildByName("then"));
    float value = 0.0f;
    // Checked once all keys are read. A refused generator is deleted, and the entity stays in the
    // level without one.
    if (const char* key = generator->UnusableKey(value)) {
        ObjectLog().Error(
            "Decal generator %s: its %s (%g) is not finite or beyond any level: the generator "
            "is refused, it makes no decals\n",
            name, key, double(value));
        delete generator;
        generator = nullptr;
    }
}

void CDecalGeneratorEntity::ClearRuntime() {
    CEntity::ClearRuntime();
    // The generator object itself is kept here; it is freed by the next Load or by the destructor.
    if (generator) generator->ClearRuntime();
}

void CDecalGeneratorEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    if (generator) generator->Init(bank);
}

void CDecalGeneratorEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Term();
    if (generator) generator->Term();
}

void CDecalGeneratorEntity::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Manage();
    if (generator) generator->Manage();
}

int32_t CDecalGeneratorEntity::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    // The second message matters to the flow generator alone, as the other two keep the empty
    // Deactivate of the base class.
    if (message.IsId("ActivateDecal"))
        ActivateDecalGenerator();
    else if (message.IsId("UnActivateDecal"))
        DeactivateDecalGenerator();
    return 0;
}
