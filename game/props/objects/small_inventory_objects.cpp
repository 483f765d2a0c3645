/*
 * Implements the inventory object kinds as thin layers over CInventoryObject, whose own version of
 * a method runs before or after the added part. Load reads the keys, Init resolves the references
 * and Term drops them. The phone ties its ringing to joining and leaving the active list, the
 * sprite light compares its light with the glow in PostUpdate, and the sparkler steps its timer
 * from Manage. The light helpers at the top serve both kinds that own a light.
 */
#include "game/props/objects/small_inventory_objects.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/core/progress/chunk_stream.h"
#include "game/inventory/objects/object_messages.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/display_instances.h"
#include "game/ui/phone/cell_phone.h"
#include "game/ui/phone/phone_data.h"

static_assert(CCellPhoneObject::kSaveTag == ChunkTag("CLP"), "the bytes \"PLC\" in file order");

CEntityClassDesc CHaloMapObject::s_ClassDesc = EntityClassDescOf<CHaloMapObject>(
    MakeClassCode("ALSY"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc CCellPhoneObject::s_ClassDesc = EntityClassDescOf<CCellPhoneObject>(
    MakeClassCode("ACPH"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc CPlainInventoryObject::s_ClassDesc = EntityClassDescOf<CPlainInventoryObject>(
    MakeClassCode("AOBA"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc CSpriteLightObject::s_ClassDesc = EntityClassDescOf<CSpriteLightObject>(
    MakeClassCode("ACHA"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);
CEntityClassDesc CSparklerObject::s_ClassDesc = EntityClassDescOf<CSparklerObject>(
    MakeClassCode("AFWK"), &g_ActorManager, kEntityKindHeldByHero, &CInventoryObject::s_ClassDesc);

CBehaviorClassDesc CCellPhoneObject::s_BehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_CPH"),
    .defaultStartState = -1,
    .parent = &CInventoryObject::s_BehaviorClassDesc,
    .entityClass = &CCellPhoneObject::s_ClassDesc,
};

bool (*CSparklerObject::s_HeroInCinematic)() = nullptr;

// ---- Lights in the cells --------------------------------------------------------------------------------

bool LightRegisteredInCells(CEntity* light) {
    // The cast gives null for a null pointer and for an entity that is no light, and both count as
    // not registered.
    IScriptLight* script = dynamic_cast<IScriptLight*>(light);
    return script && script->LightEnabledByte() != 0;
}

void RegisterLightInCells(CEntity* light) {
    IScriptLight* script = dynamic_cast<IScriptLight*>(light);
    // A light already on is left alone, so repeated calls switch it on once. The byte is written
    // here before SwitchLightOn, whereas UnregisterLightFromCells writes nothing itself and only
    // calls SwitchLightOff.
    if (!script || script->LightEnabledByte()) return;
    script->LightEnabledByte() = 1;
    script->SwitchLightOn();
    script->RefreshLight();
}

void UnregisterLightFromCells(CEntity* light) {
    IScriptLight* script = dynamic_cast<IScriptLight*>(light);
    if (script && script->LightEnabledByte()) script->SwitchLightOff();
}

// ---- "ALSY" ---------------------------------------------------------------------------------------------

void CHaloMapObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    ReadResourceRefList(HaloMapMaterials, owner, node.GetChildByName("HaloMapMaterials"));
    hasNode = true;
}

void CHaloMapObject::ClearRuntime() {
    hasNode = false;
    ClearResourceRefList(HaloMapMaterials);
    CInventoryObject::ClearRuntime();
}

// The materials are resolved before the base Init and unbound before the base Term, so the base
// starts with them in place and ends without them.
void CHaloMapObject::Init() {
    ResolveRefListBasicKinds(HaloMapMaterials, bank);
    CInventoryObject::Init();
}

void CHaloMapObject::Term() {
    UnbindRefListBasicKinds(HaloMapMaterials);
    CInventoryObject::Term();
}

// ---- "ACPH" ---------------------------------------------------------------------------------------------

void CCellPhoneObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    StartCallId = IdChild(node, "StartCall");
    RingLightId = IdChild(node, "RingLight");
}

void CCellPhoneObject::Init() {
    CInventoryObject::Init();
    StartCall = nullptr;
    if (StartCallId) {
        CResource* found =
            CResourceBank::FindTypeObject(bank, size_t(TypeTableIndex("CellPhoneCall")), StartCallId);
        StartCall = dynamic_cast<CCellPhoneCall*>(found);
        if (!StartCall)
            ObjectLog().Error("Phone %s: its call 0x%016llX is not in its banks\n", name ? name : "?",
                              static_cast<unsigned long long>(StartCallId));
    }
    // A saved call state has to be restored after Init, which would wipe it.
    CallStarted = false;
}

void CCellPhoneObject::Term() {
    StartCall = nullptr;
    CInventoryObject::Term();
}

void CCellPhoneObject::Reset() {
    // The phone counts as unanswered again, so its next join of kPhoneList makes it the manager's
    // phone once more.
    CallStarted = false;
    CInventoryObject::Reset();
}

void CCellPhoneObject::SaveContext(CChunkWriter& stream) {
    CInventoryObject::SaveContext(stream);
    if (stream.BeginChunk(kSaveTag, kSaveVersion, true)) stream.WriteWord(CallStarted ? 1u : 0u);
    stream.EndChunk();
}

// The base part is restored first. For an answered phone, leaving list 3 goes through this class's
// LeaveList, which also closes an open phone and gives up the ringing place.
void CCellPhoneObject::RestoreContext(CChunkWriter& stream) {
    CInventoryObject::RestoreContext(stream);
    // Without a readable chunk CallStarted keeps its value, and the stored word can set it but not
    // clear it. Only bit 0 counts: 3 reads as answered, 2 does not.
    const uint32_t* chunk = stream.FindTaggedChunk(nullptr, kSaveTag, stream.CurrentChunk(), kSaveVersion);
    if (chunk && IsDataChunk(chunk)) {
        CChunkReader payload = ChunkPayload(chunk);
        uint32_t word = 0;
        if (!payload.ReadWord(word))
            stream.RefuseChunk(chunk, "it does not hold the phone's call state");
        else if (word & 1u)
            CallStarted = true;
    }
    // A phone whose call was answered is out of the world for good.
    if (CallStarted)
        for (const uint32_t k : {1u, 3u, 4u})
            LeaveList(k);
}

bool CCellPhoneObject::JoinList(uint32_t k) {
    if (!CInventoryObject::JoinList(k)) return false;
    if (k == kPhoneList && !CallStarted) {
        // SetRingingProp comes first, so the manager already holds this phone when the call
        // arrives. ReceiveCall sits in the arguments of the log message below: taking that message
        // out would also stop the call from being placed.
        g_CellPhoneManager.SetRingingProp(this);
        if (!StartCall)
            ObjectLog().Message("Phone %s: phone of the manager, call none\n", name ? name : "?");
        else
            ObjectLog().Message("Phone %s: phone of the manager, call %s %s\n", name ? name : "?",
                                StartCall->name ? StartCall->name : "?",
                                g_CellPhoneManager.ReceiveCall(*StartCall) ? "started" : "refused");
    }
    return true;
}

bool CCellPhoneObject::LeaveList(uint32_t k) {
    if (!CInventoryObject::LeaveList(k)) return false;
    if (k == kPhoneList) {
        if (g_CellPhoneManager.phoneOpen) g_CellPhoneManager.ClosePhone();
        // Another phone may have taken the ringing place since, and it must keep it.
        if (g_CellPhoneManager.ringingProp.value == this) g_CellPhoneManager.SetRingingProp(nullptr);
    }
    return true;
}

// The answer is recorded even while callsEnabled is false. From then on joining the active list no
// longer rings, and a restore of the saved state takes the phone out of its lists. The result is 0
// whatever the base returns.
int32_t CCellPhoneObject::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    if (message.code == kCallRequestEvent) {
        if (g_CellPhoneManager.callsEnabled) {
            g_CellPhoneManager.openRequest = true;
            g_CellPhoneManager.incoming.Reset();
        }
        CallStarted = true;
    }
    CInventoryObject::HandleObjectEvent(sender, message);
    return 0;
}

// ---- "ACHA" ---------------------------------------------------------------------------------------------

void CSpriteLightObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    Light.Read(node.GetChildByName("Light"));
    spriteNodeCount = 0;
    const oxXMBNode list = node.GetChildByName("SpritesNode");
    const int32_t n = ArrayElementCount(list);
    if (n > kMaxSpriteNodes)
        ObjectLog().Error("Sprite light %s: %d sprite nodes, the first %d are kept\n", name ? name : "?", n,
                          kMaxSpriteNodes);
    for (int32_t i = 0; i < n && i < kMaxSpriteNodes; ++i) {
        const char* text = NodeTextOrNull(list.GetArrayItem(i));
        // A missing text keeps its slot as 0, so later names keep their index. ApplyGlow uses slot
        // 0 only and refuses a 0 there.
        spriteNodes[spriteNodeCount++] = text ? HashString(text) : 0;
    }
}

void CSpriteLightObject::ClearRuntime() {
    spriteNodeCount = 0;
    CInventoryObject::ClearRuntime();
}

void CSpriteLightObject::Init() {
    CInventoryObject::Init();
    LightEntity = Light.lightId ? BehaviorWorld().FindEntity(bank, Light.lightId) : nullptr;
    Light.entity = LightEntity;
    // -1 equals neither shown nor hidden, so the first PostUpdate tries to apply the glow whatever
    // the light's state.
    glowShown = -1;
    if (!LightEntity) return;
    // Bit 0 of Light.flags is the state the light should start in, and the cells are changed only
    // when it differs.
    const bool registered = LightRegisteredInCells(LightEntity);
    if (!(Light.flags & 1u) && registered)
        UnregisterLightFromCells(LightEntity);
    else if ((Light.flags & 1u) && !registered)
        RegisterLightInCells(LightEntity);
}

void CSpriteLightObject::Term() {
    LightEntity = nullptr;
    Light.entity = nullptr;
    CInventoryObject::Term();
}

void CSpriteLightObject::Reset() {
    // glowShown is left as it is: if Apply changes the light, the next PostUpdate sees the
    // difference and updates the glow.
    Light.Apply(bank);
    CInventoryObject::Reset();
}

bool CSpriteLightObject::ApplyGlow(bool shown) {
    if (spriteNodeCount <= 0 || !spriteNodes[0] || !display) return false;
    const oxGfxInstance* instance = FindSubInstance(subInstances, spriteNodes[0], display);
    if (!instance) return false;
    // An instance with a node takes its whole tree along; one without is shown or hidden alone, by
    // message.
    if (instance->node)
        ShowHideInstanceTreeAll(instance->node, shown);
    else if (shown)
        PostShowInstance(const_cast<oxGfxInstance*>(instance));
    else
        PostHideInstance(const_cast<oxGfxInstance*>(instance));
    return true;
}

void CSpriteLightObject::PostUpdate() {
    CInventoryObject::PostUpdate();
    const bool wanted = GlowWanted();
    // The node is told only when the light's state changed: its instances' messages go to the render thread.
    if (glowShown == int8_t(wanted)) return;
    // With a display but no such node, glowShown stays as it was and the next PostUpdate tries
    // again; with no display the state is taken as applied.
    if (ApplyGlow(wanted) || !display) glowShown = int8_t(wanted);
}

// ---- "AFWK" ---------------------------------------------------------------------------------------------

void CSparklerObject::Load(CResourceBank* owner, const oxXMBNode& node) {
    CInventoryObject::Load(owner, node);
    Timer = CBombTimer();
    Timer.Load(node.GetChildByName("Timer"));
    Light.Read(node.GetChildByName("Light"));
}

void CSparklerObject::ClearRuntime() {
    Timer = CBombTimer();
    Light = CLightRef();
    CInventoryObject::ClearRuntime();
}

void CSparklerObject::Init() {
    CInventoryObject::Init();
    Timer.Resolve(bank);
    Light.Apply(bank);
    WasLit = false;
}

void CSparklerObject::Term() {
    Timer.Unbind(this);
    Light.entity = nullptr;
    CInventoryObject::Term();
}

void CSparklerObject::Reset() {
    CInventoryObject::Reset();
    Timer.Disarm(*this);
    Light.Apply(bank);
    WasLit = false;
}

CInventoryObject* CSparklerObject::Carrier() const {
    auto* carrier = static_cast<CEntity*>(linkedObject.value);
    // The link may hold another kind of entity, and the class check is what makes the static_cast
    // valid.
    return carrier && carrier->IsKindOf(MakeClassCode("AOBJ")) ? static_cast<CInventoryObject*>(carrier)
                                                               : nullptr;
}

// Changes the light and the timer's effects but neither arms nor disarms the timer, so the light
// can go dark while the sparkler still counts as lit.
void CSparklerObject::SetLight(bool on) {
    if (on) {
        if (Light.entity && !LightRegisteredInCells(Light.entity)) RegisterLightInCells(Light.entity);
        Timer.ResumeFx();
    } else {
        UnregisterLightFromCells(Light.entity);
        Timer.PauseFx();
    }
}

// Acts only on a change: lighting a sparkler that already burns does not arm the timer again, so
// its countdown goes on.
void CSparklerObject::SetLit(bool lit) {
    if (!lit && IsLit()) {
        SetLight(false);
        Timer.Disarm(*this);
    } else if (lit && !IsLit()) {
        SetLight(true);
        Timer.Arm(*this);
    }
}

void CSparklerObject::Step(float frameTime) {
    if (!IsLit()) return;
    // A cinematic puts the sparkler out without the expiry message; its carrier only loses the lit
    // flag.
    if (s_HeroInCinematic && s_HeroInCinematic()) {
        SetLight(false);
        Timer.Disarm(*this);
        if (CInventoryObject* carrier = Carrier()) carrier->objectFlags &= ~kCarrierLitFlag;
        return;
    }
    // A true result means the time is up. With no carrier at that moment no message is sent and
    // expiriesSent does not grow.
    if (!Timer.Tick(*this, frameTime)) return;
    if (CInventoryObject* carrier = Carrier()) {
        CMsgObjectEvent expired(kExpiredEvent);
        DispatchObjectMessage(expired, this, carrier);
        ++expiriesSent;
    }
}

void CSparklerObject::Manage() {
    CInventoryObject::Manage();
    Step(GameFrameTime());
}

int32_t CSparklerObject::HandleObjectEvent(CEntity* sender, CMsgObjectEvent& message) {
    switch (message.code) {
        case kObjectEventLeaveInventoryDisplay:
            // The light went out on entering the inventory display and comes back only if the
            // timer still runs.
            if (IsLit()) SetLight(true);
            break;
        case kObjectEventEnterInventoryDisplay:
            if (IsLit()) SetLight(false);
            break;
        case kObjectEventDetachAll:
            SetLight(false);
            break;
        case kObjectEventUnitsShown:
            // Read from the timer, not from the light, and kept for the units-hidden event, which
            // passes it back to SetLight. If that event comes first after Init or Reset, WasLit is
            // false and the light goes out.
            WasLit = IsLit();
            SetLight(false);
            break;
        case kObjectEventUnitsHidden:
            SetLight(WasLit);
            break;
        default:
            break;
    }
    return CInventoryObject::HandleObjectEvent(sender, message);
}

void SetSparklerCinematicTest(bool (*heroInCinematic)()) {
    ZORVA_ASSERT_MAIN_THREAD();
    // One test serves all sparklers, and passing null removes it; Step asks it only while a
    // sparkler is lit.
    CSparklerObject::s_HeroInCinematic = heroInCinematic;
}

void RegisterSmallInventoryObjectClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    // The descriptors are registered once, however often this is called.
    if (registered) return;
    registered = true;
    RegisterEntityClass(CHaloMapObject::s_ClassDesc);
    RegisterEntityClass(CCellPhoneObject::s_ClassDesc);
    RegisterEntityClass(CPlainInventoryObject::s_ClassDesc);
    RegisterEntityClass(CSpriteLightObject::s_ClassDesc);
    RegisterEntityClass(CSparklerObject::s_ClassDesc);
    RegisterBehaviorClass(CCellPhoneObject::s_BehaviorClassDesc);
}
