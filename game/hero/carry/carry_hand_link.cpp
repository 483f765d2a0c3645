/*
 * Keeps a carry connected to the object in the hero's hands, from linking to letting go. Link
 * stores the carry, object, method and handler record and builds the contact box; the manage and
 * step callbacks then work from that state and do nothing while there is no carry. Letting go
 * tells the carry first and then changes the hero's behaviour, whose end brings the link back to
 * Unlink.
 */
#include "game/hero/carry/carry_hand_link.h"

#include <cstring>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/handling_records.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_services.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

const size_t kHandlerTable = size_t(TypeTableIndex("PureDynHandlingHandler"));

// The world matrix of the held body: the method's body of the object's controller, else the object's own.
Mat44 HeldBodyMatrix(const CEntity& object, const CHandlingMethod* method) {
    Mat44 out = object.worldMatrix;
    // The query writes through a reference, so the object's own matrix is set again after a
    // failure in case the output was touched.
    if (!HandlingQueries().BodyMatrix(&object, method ? method->heldBody : 0, -1.0f, out))
        out = object.worldMatrix;
    return out;
}

}  // namespace

CCarryHandStandIn::~CCarryHandStandIn() {
    Unlink();
}

// Searches the hero's bank before its parents, and the first item that fits both class and master
// wins, so an entry in his own bank overrides an inherited one. A fitting item ends the search
// even when its handler is 0.
uint64_t CCarryHandStandIn::ReadHandlerId(const VoskarEntity& hero, uint32_t handClass) {
    for (const CResourceBank* bank = hero.bank; bank; bank = bank->Parent()) {
        const oxXMBNode tables = bank->mainTree.GetChildByName("behavior");
        const int32_t tableCount = tables.GetChildCount();
        for (int32_t t = 0; t < tableCount; ++t) {
            const oxXMBNode table = tables.GetChild(t);
            const int32_t items = table.GetArraySize();
            for (int32_t i = 0; i < items; ++i) {
                const oxXMBNode item = table.GetArrayItem(i);
                if (ReadXmbInt(item, "ClassId", 0) != handClass) continue;
                if (item.GetChildByName("Master").GetUInt64() != hero.id) continue;
                return item.GetChildByName("Handler").GetUInt64();
            }
        }
    }
    return 0;
}

bool CCarryHandStandIn::Link(CHeroCarryBehavior& carry, uint32_t handClass, CEntity* object,
                             const CHandlingMethod* method) {
    // Unlinking first means that a failed call leaves the link empty, not tied to the previous
    // object.
    Unlink();
    VoskarEntity* hero = carry.Hero();
    if (!hero || !object) return false;
    carry_ = &carry;
    // CarryHandStep moves the object for this one class of carry; for the others the link leaves
    // the body alone.
    drivesObject_ = carry.classDesc && carry.classDesc->code == MakeClassCode("HHML");
    object_.Assign(object);
    method_ = method;
    flags = 0;
    lastStickWord = 0;
    const uint64_t handlerId = ReadHandlerId(*hero, handClass);
    handler_ = handlerId ? static_cast<const CPureDynHandlingHandler*>(
                               CResourceBank::FindTypeObject(hero->bank, kHandlerTable, handlerId))
                         : nullptr;
    // A missing handler is logged but does not fail the link: the carry goes on and Handler()
    // returns null.
    if (!handler_)
        ObjectLog().Message("Carry link %s: no handler in the hero's data for the hand class\n",
                            object->name);
    // The contact query: a box of the held body's bounds, which the carry controller places on itself.
    if (const auto* dynamic =
            object->body ? dynamic_cast<const oxPhysControllerPureDyn*>(object->body) : nullptr) {
        Vec4 min, max;
        Mat44 at;
        dynamic->GetBodyBounds(method ? method->heldBody : 0, 0, min, max, at);
        // Inverted bounds mean there is no box to build, and ContactQuery() then returns null.
        // Bounds from (-1, 0, -0.5) to (1, 0.5, 0.5) give half extents of (1, 0.25, 0.5).
        if (min.x <= max.x && min.y <= max.y && min.z <= max.z) {
            const kit::Vector4 half = {0.5f * (max.x - min.x), 0.5f * (max.y - min.y), 0.5f * (max.z - min.z),
                                       0};
            if (kit::Shape* box = kit::CreateBox(half, 0.0f)) {
                query_.Rebuild(box, false, false);
                query_.length = 0.0f;
                // Gives up the reference that CreateBox returned, so the box must not be used
                // through this pointer afterwards.
                box->RemoveReference();
            }
        }
    }
    return true;
}

void CCarryHandStandIn::Unlink() {
    if (query_.GetShape()) query_.Rebuild(nullptr, false, false);
    // The ring stays for the next link; its samples do not.
    stick_.count = 0;
    // The write position goes back together with the count, so the next link has to fill the whole
    // ring before its stick is classified.
    stick_.writeIndex = 0;
    stick_.full = false;
    carry_ = nullptr;
    drivesObject_ = false;
    object_.Reset();
    method_ = nullptr;
    handler_ = nullptr;
}

bool CCarryHandStandIn::PlaceHero(float dt, uint32_t k) {
    (void)dt, (void)k;
    return false;
}

void CCarryHandStandIn::BeforeMainManage() {
    if (!carry_) return;
    const VoskarEntity* hero = carry_->Hero();
    const bool leave =
        hero && hero->inputConfig && hero->inputConfig->IsActionPressed(PL_ACTION_ACTION_LEAVE);
    // The flag stays raised until Release clears it, so a request made between two calls is not
    // lost. Release can end in Unlink, so nothing may use the link's state after it.
    if (leave || (flags & kReleaseFlag)) Release();
}

void CCarryHandStandIn::AfterMainManage() {
    if (!carry_ || !g_GameConfig.Debug.LogHandledStick) return;
    const VoskarEntity* hero = carry_->Hero();
    if (!hero) return;
    // The ring is allocated at the first logged sample, so it costs nothing while the log is off.
    // Without a handler the sampling period is 0.1.
    if (!stick_.samples)
        InitStickHistory(stick_, handler_ ? handler_->inputSamplingPeriod : 0.1f, "carry link");
    const Vec4 direction = hero->GetPrimaryMoveDirection();
    const float magnitude = hero->GetPrimaryMoveMagnitude();
    // Direction times magnitude, with the vertical part left out: (0.6, 0, 0.8) at 0.5 is stored
    // as (0.3, 0, 0.4).
    AddStickSample(stick_, {direction.x * magnitude, 0.0f, direction.z * magnitude, 0.0f}, GameFrameTime());
    ComputeStickStatistics(stick_);
    if (!stick_.full) return;
    const uint32_t word = ClassifyStick(stick_, carry_->state, true, CurrentStickDevice(hero->inputConfig));
    // Logs changes alone, not every sample. Link sets the last word to 0, so a first word of 0
    // goes unlogged.
    if (word == lastStickWord) return;
    lastStickWord = word;
    const CEntity* object = Object();
    ObjectLog().Message("Carry link %s: stick word 0x%08X\n", object ? object->name : "(gone)", word);
}

void CCarryHandStandIn::CarryHandStep(float dt, uint32_t k) {
    (void)k;
    CEntity* object = Object();
    // The object is held weakly and may be gone by the time the step runs, so it is looked up
    // again here.
    if (!carry_ || !drivesObject_ || !object || !object->body) return;
    Mat44 bone;
    if (!GetCarryBoneWorldMatrix(*carry_, bone)) return;
    DriveControllerToTransform(*object->body, bone, dt, false, method_ ? method_->heldBody : 0);
}

void CCarryHandStandIn::Release() {
    // A local copy, because unlinking during the calls below clears the member.
    CHeroCarryBehavior* carry = carry_;
    if (!carry) return;
    // Cleared before the carry is told, so one request does not release twice.
    flags &= ~kReleaseFlag;
    CCarryHandEvent event;
    carry->OnHandObjectEvent(kReleaseEvent, &event);
    VoskarEntity* hero = carry->Hero();
    const CEntity* object = Object();
    // The place is read before the behaviour changes, since unlinking forgets both the object and
    // the method.
    const Mat44 at = object ? HeldBodyMatrix(*object, method_) : kMat44Identity;
    const Vec4 heroAt = hero ? hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
    ObjectLog().Message("Carry link %s: released at (%.2f, %.2f, %.2f), hero at (%.2f, %.2f, %.2f)\n",
                        object ? object->name : "(gone)", at.r[3].x, at.r[3].y, at.r[3].z, heroAt.x, heroAt.y,
                        heroAt.z);
    // The carry's End unlinks the link.
    if (hero) hero->SetBehaviorByCode(MakeClassCode("HMOV"), -1);
}
