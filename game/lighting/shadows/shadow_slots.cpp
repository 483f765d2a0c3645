/*
 * Shares a few shadow slots among the registered lights once per frame. BeginFrame empties the
 * table, then UpdateShadows reads the render camera, lets each light's settings offer themselves
 * as candidates, gives slots to the best ones that Prepare accepts, and posts their matrices
 * through ShadowWorld. The order matters: without BeginFrame, candidates of the previous frame
 * would still be in the table, and slots can only be dealt out once all lights have made their
 * offer. A slotIndex equal to the table's slotCount means that the light has no slot.
 */
#include "game/lighting/shadows/shadow_slots.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/scene/light.h"
#include "game/core/config/game_config.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

CShadowManager g_ShadowManager;
int32_t g_ShadowDisplayOption = 1;

namespace {

CShadowWorld s_defaultShadowWorld;
// Never null, since SetShadowWorld turns null into the default, so ShadowWorld can dereference it
// untested. An installed world is not owned: it has to outlive its use here or be replaced first.
CShadowWorld* s_shadowWorld = &s_defaultShadowWorld;

// RegisterLight lets only entities that pass this test into the list, which is what makes the
// casts from a list node to CLightEntity valid.
bool IsLightEntity(const CEntity* entity) {
    return entity && entity->IsKindOf(CLightEntity::s_ClassDesc.code);
}

uint8_t ColourByte(float value) {
    const float scaled = value * 255.0f;
    // The range tests come before the cast because converting an out-of-range float to a byte is
    // undefined. The negated form also sends NaN to 0. A value of 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

}  // namespace

float CShadowWorld::GsmDistance() {
    return g_GameConfig.Video.ShadowGsmDistance;
}
float CShadowWorld::FarClipping() {
    return g_GameConfig.Video.ShadowFarClipping;
}
float CShadowWorld::NearClipping() {
    return g_GameConfig.Video.ShadowNearClipping;
}
void SetShadowWorld(CShadowWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_shadowWorld = world ? world : &s_defaultShadowWorld;
}
CShadowWorld& ShadowWorld() {
    return *s_shadowWorld;
}

void ColorToRGBA8(const Vec4& colour, uint8_t out[4]) {
    out[0] = ColourByte(colour.x);
    out[1] = ColourByte(colour.y);
    out[2] = ColourByte(colour.z);
    out[3] = ColourByte(colour.w);
}

// ---- Records ---------------------------------------------------------------------------------------------

int32_t ReadShadowPriority(const oxXMBNode& node) {
    return XmbReadInt(node, "Priority", 1);
}

void ReadShadowProperties(CShadowProperties& out, const oxXMBNode& lightNode) {
    const oxXMBNode node = lightNode.GetChildByName("ShadowProperties");
    const oxXMBNode technique = node.GetChildByName("TechniqueProps");
    // The priority sits on the "ShadowProperties" node itself, while the other values sit one
    // level deeper in its "TechniqueProps" child.
    out.priority = ReadShadowPriority(node);
    out.nearOffset = XmbReadFloat(technique, "NearOffset", 0.0f);
    // The flags key has the same name as the node that holds it. The default is the manager's
    // value at the time of loading, so a later change there does not reach records already read.
    out.techniqueFlags =
        uint32_t(XmbReadInt(technique, "TechniqueProps", int32_t(g_ShadowManager.defaultTechniqueFlags)));
    out.bias = XmbReadFloat(technique, "Bias", 0.0f);
    out.gsmClamp = XmbReadFloat(technique, "GSMClamp", 0.001f);
    out.gsmScale = XmbReadFloat(technique, "GSMScale", 0.1f);
    out.gsmFuzzy = XmbReadFloat(technique, "GSMFuzzy", 1.0f);
    out.pcfSize = XmbReadFloat(technique, "PCFSize", 1.0f);
}

// ---- Slot table -------------------------------------------------------------------------------------------

void CShadowSlotTable::Allocate(const Sizes& sizes) {
    // Summed in 64 bits, so four large 32-bit counts cannot wrap round and slip past the limit
    // below.
    const int64_t sum = int64_t(sizes.full) + sizes.half + sizes.quarter + sizes.safe;
    // A count from CONF.INI that sizes arrays: a negative tier or an absurd sum gives no table.
    if (sizes.full < 0 || sizes.half < 0 || sizes.quarter < 0 || sizes.safe < 0 || sum > 1024) {
        ObjectLog().Error("Shadow slots: MaxHardShadows_ %d, %d, %d, %d cannot size a table, no shadows\n",
                          sizes.full, sizes.half, sizes.quarter, sizes.safe);
        capacity = slotCount = 0;
        return;
    }
    // The default sizes 4, 1, 0, 0 with an additional slot give a sum of 5, so capacity 10 and 6
    // slots. The spare candidates matter because a light can fail in Prepare and leave its slot to
    // the next one.
    capacity = uint32_t(2 * sum);
    slotCount = uint32_t(sum) + (sum != 0 && sizes.additional > 0 ? 1u : 0u);
    if (!cells && !sorted && capacity != 0) {
        cells = static_cast<CLightShadowSettings**>(std::calloc(capacity, sizeof *cells));
        sorted = static_cast<CLightShadowSettings***>(std::calloc(capacity, sizeof *sorted));
    }
    if (!slots && slotCount != 0) slots = new (std::nothrow) ShadowSlot[slotCount];
}

void CShadowSlotTable::Release() {
    delete[] slots;
    std::free(cells);
    std::free(sorted);
    slots = nullptr;
    cells = nullptr;
    sorted = nullptr;
    // The pointers are null by now, so Reset takes its branch without arrays and zeroes the
    // capacity and the slot count too.
    Reset();
}

void CShadowSlotTable::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    assignedCount = 0;
    candidateCount = 0;
    // Sorting reorders the pointers in sorted while the settings pointers stay in their cells, so
    // both arrays are put back in step here. If either array is missing, the zero sizes keep later
    // loops from touching it.
    if (cells && sorted) {
        for (uint32_t i = 0; i < capacity; ++i) {
            cells[i] = nullptr;
            sorted[i] = &cells[i];
        }
    } else {
        capacity = 0;
        slotCount = 0;
    }
}

bool CShadowSlotTable::OfferCandidate(CLightShadowSettings& settings) {
    const CLightEntity* light = settings.GetLight();
    // A directional light counts as being at distance 0, so it leads its class; settings without a
    // light go to the end of theirs.
    const float key =
        !light ? FLT_MAX : (light->type == CLightEntity::kDirectional ? 0.0f : light->cameraDistanceSq);
    return InsertSorted(settings, key);
}

bool CShadowSlotTable::InsertSorted(CLightShadowSettings& settings, float key) {
    if (!cells || !sorted) return false;
    const int32_t klass = settings.GetPriority();
    uint32_t position = 0;
    for (; position < candidateCount; ++position) {
        const CLightShadowSettings& other = *Candidate(position);
        const int32_t otherClass = other.GetPriority();
        const CLightEntity* light = other.GetLight();
        const float otherKey =
            !light ? FLT_MAX : (light->type == CLightEntity::kDirectional ? 0.0f : light->cameraDistanceSq);
        // Only a strictly greater key stops the search, so equal lights keep the order in which
        // they were offered. With class 1 keys 4 and 9 in the table, a new class 1 key 9 goes to
        // position 2, and a class 0 light to position 0.
        if (otherClass > klass || (otherClass == klass && otherKey > key)) break;
    }
    InsertAt(position, settings);
    return true;
}

void CShadowSlotTable::InsertAt(uint32_t position, CLightShadowSettings& settings) {
    if (position >= capacity) return;
    // Appending, or replacing the last entry of a full table, needs no shifting: the cell already
    // at that position is overwritten.
    if (position == candidateCount || position == capacity - 1) {
        *sorted[position] = &settings;
        if (position == candidateCount) ++candidateCount;
        return;
    }
    // Takes the cell at the very end for the new entry: an unused one, or in a full table that of
    // the last candidate, which drops out. With capacity 4 and 2 candidates, an insert at 0 fills
    // the cell of sorted[3], moves pointers 0 to 2 up by one and puts the taken cell at 0.
    CLightShadowSettings** taken = sorted[capacity - 1];
    *taken = &settings;
    for (uint32_t i = capacity - 1; i > position; --i)
        sorted[i] = sorted[i - 1];
    sorted[position] = taken;
    if (candidateCount < capacity) ++candidateCount;
}

// ---- A light's shadow settings ----------------------------------------------------------------------------

void CLightShadowSettings::Load(CLightEntity* owner, CResourceBank* bank, const oxXMBNode& node) {
    // Both records live in the bank's arena and are built in place, which is why Destroy only
    // drops the pointers and deletes nothing.
    void* data = ArenaAllocAligned(bank, sizeof(CShadowProperties), alignof(CShadowProperties));
    void* current = ArenaAllocAligned(bank, sizeof(CShadowProperties), alignof(CShadowProperties));
    dataRecord = data ? new (data) CShadowProperties() : nullptr;
    currentRecord = current ? new (current) CShadowProperties() : nullptr;
    // Only the data record is read; the current record holds the constructor's defaults until
    // ResetFromData or CopyFrom fills it.
    if (dataRecord) ReadShadowProperties(*dataRecord, node);
    CShadowSlotTable* table = g_ShadowManager.Table();
    slotIndex = table ? table->slotCount : 0;
    if (owner) light = g_ShadowManager.RegisterLight(owner);
}

void CLightShadowSettings::Destroy() {
    // Comes before the pointer is cleared, as the manager needs the node to take the light off its
    // list.
    if (light) g_ShadowManager.UnregisterLight(light);
    light = nullptr;
    dataRecord = nullptr;
    currentRecord = nullptr;
    slot = nullptr;
}

void CLightShadowSettings::ResetFromData() {
    if (dataRecord && currentRecord) *currentRecord = *dataRecord;
}

void CLightShadowSettings::CopyFrom(const CLightShadowSettings& other) {
    // Values only: the records, the registration and the slot stay each object's own.
    if (dataRecord && other.dataRecord) *dataRecord = *other.dataRecord;
    if (currentRecord && other.currentRecord) *currentRecord = *other.currentRecord;
}

CLightEntity* CLightShadowSettings::GetLight() const {
    // The node was added from a CEntity pointer, so the way back goes through CEntity before the
    // cast down to the light.
    return light ? static_cast<CLightEntity*>(static_cast<CEntity*>(light->object)) : nullptr;
}

int32_t CLightShadowSettings::GetPriority() const {
    const CLightEntity* entity = GetLight();
    if (!entity || !entity->renderLight || !currentRecord) return 2;
    if (entity->type == CLightEntity::kDirectional) return 0;
    return currentRecord->priority;
}

void CLightShadowSettings::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CLightEntity* entity = GetLight();
    const float d =
        !entity ? FLT_MAX : (entity->type == CLightEntity::kDirectional ? 0.0f : entity->cameraDistanceSq);
    const float gsm = ShadowWorld().GsmDistance();
    // Compares squares to save a root: a GSM distance of 20 admits squared distances below 400. A
    // directional light has d = 0 and is near for any distance other than 0.
    gsmNear = d < gsm * gsm ? 1 : 0;
    CShadowSlotTable* table = g_ShadowManager.Table();
    const uint32_t none = table ? table->slotCount : 0;
    slotIndex = none;
    if (table && entity && entity->renderLight && (entity->lightProps & CLightEntity::kPropCastsShadows) &&
        entity->IsActive())
        table->OfferCandidate(*this);
    // An offer does not change slotIndex, so the shadow flag goes off here for candidates as well;
    // Apply turns it on again for those that win a slot.
    if (slotIndex == none && entity && entity->renderLight) {
        // When the low two render flag bits are exactly 2, kRenderActive is switched together with
        // the shadow flag, so such a light is active only while it holds a slot.
        const bool shadowOnly = (entity->renderFlags & 3u) == 2u;
        entity->SetRenderFlags(CLightEntity::kRenderShadow | (shadowOnly ? CLightEntity::kRenderActive : 0u),
                               0);
    }
}

bool CLightShadowSettings::Prepare() {
    // Empty bounds are invalid and so clip nothing, which keeps the limits of an earlier frame
    // away from this frame's casters until a stage sets new ones.
    worldBound = g_EmptyBox;
    lightBound = g_EmptyBox;
    CShadowManager& manager = g_ShadowManager;
    // The stages build on each other: the light frame writes the view, and the casters are
    // gathered through it. These two are required, while focus and crop can be disabled. A failure
    // in any stage that runs costs the light its slot.
    if (!slot || !manager.lightFrameStage.Apply(*this) || !manager.casterStage.Apply(*this)) return false;
    if (manager.focusStage.enabled && !manager.focusStage.Apply(*this)) return false;
    if (manager.cropStage.enabled && !manager.cropStage.Apply(*this)) return false;
    // The view now starts from world space.
    slot->view = Mat44Mul(manager.cameraView, slot->view);
    return true;
}

void CLightShadowSettings::Apply() {
    CLightEntity* entity = GetLight();
    if (!entity || !entity->renderLight) return;
    oxGfxLight& render = *entity->renderLight;
    const bool shadowOnly = (entity->renderFlags & 3u) == 2u;
    const uint32_t mask = CLightEntity::kRenderShadow | (shadowOnly ? CLightEntity::kRenderActive : 0u);
    if (!currentRecord || !slot) {
        entity->SetRenderFlags(mask, 0);
        return;
    }
    entity->SetRenderFlags(mask, mask);
    CShadowWorld& world = ShadowWorld();
    // Started once per render light; OnRenderLightDestroyed clears the mark, so that a new render
    // light gets its own start.
    if (!shadowStarted) {
        world.PostStartShadow(render);
        shadowStarted = 1;
    }
    // With the option at 0 the flags are set and the shadow is started, but neither parameters nor
    // matrices are posted.
    if (!g_ShadowDisplayOption) return;
    oxGfxShadowUpdate update;
    update.slot = slotIndex;
    update.nearOffset = currentRecord->nearOffset;
    update.bias = currentRecord->bias;
    update.pcfEnabled = (currentRecord->techniqueFlags & 1u) != 0;
    update.pcfSize = currentRecord->pcfSize;
    // Needs both the record's bit 1 and the distance result from Update: flags of 3 on a distant
    // light leave PCF on and GSM off.
    update.gsmEnabled = (currentRecord->techniqueFlags & 2u) != 0 && gsmNear;
    update.gsmClamp = currentRecord->gsmClamp;
    update.gsmScale = currentRecord->gsmScale;
    update.gsmFuzzy = currentRecord->gsmFuzzy;
    update.directional = render.Type() == kGfxDirectionalLightType;
    world.PostShadowUpdate(render, update);
    world.PostShadowMatrices(render, slot->view, slot->projection);
}

void CLightShadowSettings::OnRenderLightDestroyed(oxGfxLight& render) {
    if (shadowStarted) ShadowWorld().PostStopShadow(render);
    shadowStarted = 0;
}

// ---- The manager -----------------------------------------------------------------------------------------

CShadowManager::~CShadowManager() {
    casterStage.Reset();
    lights_.Clear();
    Term();
}

void CShadowManager::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    const auto& video = g_GameConfig.Video;
    CShadowSlotTable::Sizes sizes;
    sizes.full = video.MaxHardShadows_Full;
    sizes.half = video.MaxHardShadows_Half;
    sizes.quarter = video.MaxHardShadows_Quarter;
    sizes.safe = video.MaxHardShadows_Safe;
    sizes.additional = video.ShadowAdditionalSlot;
    Init(sizes);
}

void CShadowManager::Init(const CShadowSlotTable::Sizes& sizes) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!table_) table_ = new (std::nothrow) CShadowSlotTable;
    if (table_) {
        table_->Allocate(sizes);
        // Has to follow Allocate, which leaves the pointers in sorted null: this links them to
        // their cells, or zeroes the sizes when the arrays could not be had.
        table_->Reset();
    }
}

void CShadowManager::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    delete table_;
    table_ = nullptr;
}

void CShadowManager::Start() {
    ZORVA_ASSERT_MAIN_THREAD();
    g_ShadowCasterList.Clear();
    if (table_) table_->Reset();
    // Bit 0 alone, so a light without a flags key of its own gets PCF and no GSM.
    defaultTechniqueFlags = 1;
}

void CShadowManager::Stop() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (table_) table_->Reset();
    // Forgetting the last holders lets the next run report its slots afresh, even if the same
    // lights win them.
    lastHolders_.clear();
    lights_.Clear();
}

void CShadowManager::BeginFrame() {
    if (table_) table_->Reset();
}

PooledListNode* CShadowManager::RegisterLight(CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!IsLightEntity(entity)) return nullptr;
    return lights_.Add(entity);
}

void CShadowManager::UnregisterLight(PooledListNode* node) {
    // The Holds test keeps a node that is not in this manager's list from being unlinked and freed
    // here.
    if (!node || !IsLightEntity(static_cast<CEntity*>(node->object)) || !lights_.Holds(node)) return;
    // Unlinking comes before freeing, or the list would still lead to a freed node.
    lights_.Unlink(node);
    FreeListNode(node);
}

void CShadowManager::UpdateShadows() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!table_) return;
    CShadowWorld& world = ShadowWorld();
    // Fills the camera matrices that the light frame and the caster boxes rely on. Without a
    // camera the pass ends here, and the lights keep the flags they had.
    if (!world.RenderCamera(world.FarClipping(), cameraView, cameraProjection)) return;
    for (PooledListNode* node = lights_.head; node; node = node->next) {
        auto* light = static_cast<CLightEntity*>(static_cast<CEntity*>(node->object));
        if (CLightShadowSettings* settings = light->shadowSettings) {
            settings->slotIndex = table_->slotCount;
            settings->Update();
        }
    }
    AssignSlots();
    ApplySlots();
}

void CShadowManager::AssignSlots() {
    if (!table_ || !table_->sorted) return;
    CShadowSlotTable& table = *table_;
    table.assignedCount = 0;
    // A light that is skipped or fails does not use up its slot. With candidates A, B, C and two
    // slots, A takes slot 0, B fails on slot 1, and C then gets slot 1.
    for (uint32_t position = 0; position < table.candidateCount && table.assignedCount < table.slotCount;
         ++position) {
        CLightShadowSettings& settings = *table.Candidate(position);
        const CLightEntity* light = settings.GetLight();
        if (!light || !light->renderLight || !(light->lightProps & CLightEntity::kPropCastsShadows) ||
            !light->IsActive())
            continue;
        // The slot is lent before Prepare because the stages write into it; it is taken back below
        // if they fail.
        settings.slot = &table.slots[table.assignedCount];
        settings.slot->view = kMat44Identity;
        settings.slot->projection = cameraProjection;
        if (settings.Prepare()) {
            settings.casterList = nullptr;
            // Moves the winner to the position that equals its slot number, so ApplySlots finds
            // the holder of slot i at candidate i. In the example above C moves to position 1 and
            // B to position 2. It must come before the count goes up on the next line.
            std::swap(table.sorted[position], table.sorted[table.assignedCount]);
            settings.slotIndex = table.assignedCount++;
        } else {
            settings.slotIndex = table.slotCount;
            settings.slot = nullptr;
            settings.casterList = nullptr;
        }
    }
}

void CShadowManager::ApplySlots() {
    if (!table_ || !table_->sorted) return;
    // Which light holds which slot, told when it changes.
    std::string holders;
    for (uint32_t i = 0; i < table_->assignedCount; ++i) {
        const CLightEntity* light = table_->Candidate(i)->GetLight();
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s%s %u", i ? ", " : "",
                      light && light->name[0] ? light->name : "?", i);
        holders += entry;
    }
    if (holders.empty()) holders = "none";
    if (holders != lastHolders_) {
        // A start with no holders is remembered but not logged; "none" is reported only after some
        // light has held a slot.
        if (!(lastHolders_.empty() && holders == "none"))
            ObjectLog().Message("Shadow slots: %s\n", holders.c_str());
        lastHolders_ = holders;
    }
    for (uint32_t i = 0; i < table_->assignedCount; ++i) {
        CLightShadowSettings& settings = *table_->Candidate(i);
        settings.Apply();
        // The slot record is on loan for this frame only, and another light may get it in the
        // next.
        settings.slot = nullptr;
    }
}
