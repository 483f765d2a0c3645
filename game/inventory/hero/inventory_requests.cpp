// The request queue: every move between the world, a pocket and a hand waits here until the hero's hand
// layer steps it, one step of the head request per frame.
#include "engine/platform/contract.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"

namespace {

// The effect numbers of a hand move by object: a lamp (type 1), a weapon (type 6, sub-types 1 to 4), none
// for another type 6, anything else.
int32_t HandEffect(const CEntity* entity, int32_t plain, int32_t lamp, int32_t weapon) {
    // The cast drops const for the lookup alone; the object is merely read here. Null, or an
    // entity that is no inventory object, gets the plain number.
    const CInventoryObject* object = AsInventoryObject(const_cast<CEntity*>(entity));
    if (!object) return plain;
    if (object->objectType == 1) return lamp;
    if (object->objectType == 6) return object->subType >= 1 && object->subType <= 4 ? weapon : -1;
    return plain;
}

// An entity with no running behaviour, or one without a class description, counts as not being in
// the state.
bool RunsBehaviorInState(const CEntity& entity, uint32_t code, int32_t state) {
    const CBehavior* running = entity.runningBehavior;
    return running && running->classDesc && running->classDesc->code == code && running->state == state;
}

}  // namespace

bool CHeroInventory::QueueRequest(const int64_t* handle, int32_t kind, CEntity* object, int32_t hand,
                                  uint32_t flags) {
    // One record stays free, so the queue holds at most kQueueRecords - 1 requests. A false result
    // means nothing was queued.
    if (requestCount + 1 >= kQueueRecords) return false;
    CInventoryRequest& record = requests[requestCount++];
    record = CInventoryRequest{};
    record.kind = kind;
    record.object = object;
    record.hand = hand;
    record.flags = flags;
    if (handle) {
        // The 64-bit handle is kept as two halves: 0x0000000500000007 gives low 7 and high 5.
        // Without a handle the halves keep their defaults.
        record.handleLow = int32_t(uint64_t(*handle) & 0xFFFFFFFFu);
        record.handleHigh = int32_t(uint64_t(*handle) >> 32);
    }
    return true;
}

// Puts a put-away ahead of the current head. Every record moves up by one, so a reference to
// requests[0] held by a caller now names the new put-away, not the request it was stepping.
bool CHeroInventory::PushFrontRequest(CEntity* object, int32_t hand, uint32_t flags) {
    if (requestCount + 1 >= kQueueRecords) return false;
    // Copying from the back keeps a record from being overwritten before it has moved.
    for (int32_t i = requestCount; i > 0; --i)
        requests[i] = requests[i - 1];
    ++requestCount;
    requests[0] = CInventoryRequest{};
    requests[0].kind = kRequestPutAway;
    requests[0].object = object;
    requests[0].hand = hand;
    requests[0].flags = flags;
    pushedFront_ = true;
    return true;
}

void CHeroInventory::RemoveRequest(int32_t index) {
    if (index < 0 || index >= requestCount) return;
    for (int32_t i = index; i + 1 < requestCount; ++i)
        requests[i] = requests[i + 1];
    --requestCount;
    // With three records and index 0, records 1 and 2 move down and the old slot 2 is cleared, so
    // no stale object pointer stays behind the count.
    requests[requestCount] = CInventoryRequest{};
}

void CHeroInventory::CancelRequest(int32_t index) {
    if (index < 0 || index >= requestCount) return;
    const CInventoryRequest& record = requests[index];
    // A take flagged this way carries an instance made for it, so cancelling stores that object
    // instead of dropping the queue's pointer to it. This comes before the removal, which would
    // shift another record under the reference.
    if (record.kind == kRequestTake && (record.flags & kRequestMadeInstance))
        if (CInventoryObject* object = AsInventoryObject(record.object))
            StoreObject(object, kNoPocket, true, 0);
    RemoveRequest(index);
}

// Marks the head alone, and just when its kind matches, so a notice for another kind is ignored.
// The record leaves the queue in a later step.
void CHeroInventory::NotifyRequestDone(int32_t kind) {
    if (requestCount > 0 && requests[0].kind == kind) requests[0].flags |= kRequestDone;
}

// A negative number means silence. A put-away passes 18, 20, 22: a lamp plays 20, type 6 with
// sub-type 2 plays 22, and type 6 with sub-type 5 plays nothing.
void CHeroInventory::PlayHandEffect(const CEntity* object, int32_t plain, int32_t lamp, int32_t weapon) {
    const int32_t event = HandEffect(object, plain, lamp, weapon);
    if (event >= 0) PlayEvent(event);
}

// Returns 1 if an open request was carried out. For a swap where the hand holds A and a take of B
// is queued, the first pass pushes a put-away of A in front, the next steps it, and B is taken in
// the pass after it finishes. An instant put-away fits all this in one call; otherwise later
// frames continue.
uint8_t CHeroInventory::StepRequests(uint8_t* canSelect) {
    uint8_t opened = 0;
    // A pass that asks for another (a swap pushed in front, an instant put-away) runs the next at once;
    // each pass removes a record or pushes at most one, so the queue's size bounds them.
    for (int32_t pass = 0; pass < 2 * kQueueRecords && requestCount > 0; ++pass) {
        // While the hero is busy other requests wait in place, but a put-away goes on and is made
        // instant.
        if (HeroSide().HeroBusy()) {
            if (requests[0].kind != kRequestPutAway) return opened;
            requests[0].flags |= kRequestInstant;
        }
        bool again = false;
        pushedFront_ = false;
        const bool ok = StepHead(requests[0], canSelect, again, opened);
        // A record pushed in front leaves the stepped one behind it, still pending.
        if (!pushedFront_) {
            const uint32_t flags = requests[0].flags;
            // A request goes when its step refuses it, when it is flagged as failed, or when it is
            // both started and done. With just one of those last two bits it stays at the head for
            // the next frame.
            if (!ok || (flags & kRequestFailed) || ((flags & kRequestStarted) && (flags & kRequestDone)))
                RemoveRequest(0);
        }
        if (!again) break;
    }
    return opened;
}

// False drops the request for good; true keeps it until its flags say it has finished. Store, open
// and close finish in one step, while put-away and take can last several frames.
bool CHeroInventory::StepHead(CInventoryRequest& request, uint8_t* canSelect, bool& again, uint8_t& opened) {
    switch (request.kind) {
        case kRequestPutAway:
            return StepPutAway(request, again);
        case kRequestTake:
            return StepTake(request, again);
        case kRequestStore: {
            CInventoryObject* object = AsInventoryObject(request.object);
            if (!object) return false;
            // Read before storing, so the take queued below names the hand the object was in
            // beforehand. That take joins the end of the queue, behind requests already waiting.
            const int32_t hand = object->hand;
            if (!StoreObject(object, kNoPocket, true, 1)) return false;
            if (request.flags & kRequestKeep) QueueRequest(nullptr, kRequestTake, object, hand, kRequestKeep);
            request.flags |= kRequestStarted | kRequestDone;
            return true;
        }
        case kRequestOpen:
            // Opening needs the menu behaviour in its closed state 0, and closing needs the open
            // state 2. In another state the request is dropped, not retried.
            if (!RunsBehaviorInState(*this, MakeClassCode("BHID"), 0)) return false;
            request.flags |= kRequestStarted | kRequestDone;
            open = openKeyHeld = 1;
            displayAngle = 0.0f;
            if (canSelect) *canSelect = 0;
            PlayEvent(0);
            opened = 1;
            return true;
        case kRequestClose:
            if (!RunsBehaviorInState(*this, MakeClassCode("BHID"), 2)) return false;
            request.flags |= kRequestStarted | kRequestDone;
            PlayEvent(1);
            return true;
        default:
            return false;
    }
}

// The first step starts the move, later ones wait for the done flag, and the part after the wait
// runs once, because the finished record is then removed.
bool CHeroInventory::StepPutAway(CInventoryRequest& request, bool& again) {
    CInventoryObject* object = AsInventoryObject(request.object);
    if (!object || !object->IsAvailable()) return false;
    CInventoryHeroSide& side = HeroSide();
    const bool instant = (request.flags & kRequestInstant) != 0;
    if (!(request.flags & kRequestStarted)) {
        if (!side.HeroPresent() || !side.HasHandLayer(request.hand)) return false;
        if (!instant) {
            if (!side.StartPutAway(object, request.hand, (request.flags & kRequestLowerWeapon) != 0))
                return false;
            request.flags |= kRequestStarted;
            // When hand actions have no duration, no completion notice is needed and the rest runs
            // in this same step.
            if (side.HandActionsEndAtOnce()) request.flags |= kRequestDone;
        } else {
            request.flags |= kRequestStarted | kRequestDone;
            // The record behind may be the take that asked for this swap; it is then stepped in
            // the same frame. The count is checked first because there may be no second record.
            again = requestCount > 1 && (requests[1].flags & kRequestSwap);
        }
    }
    if (!((request.flags & kRequestStarted) && (request.flags & kRequestDone))) return true;
    if (instant)
        ReleaseFromHand(object, true);
    else if (request.hand >= 0 && request.hand <= 2)
        side.SetHandEntry(request.hand, nullptr);
    const bool swap = (request.flags & kRequestSwap) != 0;
    // An object put away for use is remembered in closedObject and reported as action 15.
    // Otherwise it is reported as action 6 and, if stored, parked in its pocket.
    if (request.flags & kRequestForUse) {
        TellHeroAction(object, 15);
        closedObject.Assign(static_cast<CEntity*>(object));
    } else {
        TellHeroAction(object, 6);
        if (IsStored(object)) ParkInPocket(*object);
        if (request.hand >= 0 && request.hand <= 2) side.ClearPreviousHandObject(request.hand);
        // A swap stays silent here because the take that follows plays the swap's effect.
        if (!swap && !instant) PlayHandEffect(object, 18, 20, 22);
    }
    if (swap) again = true;
    return true;
}

bool CHeroInventory::StepTake(CInventoryRequest& request, bool& again) {
    CEntity* object = request.object;
    if (!object || !HeroSide().HeroPresent()) return false;
    CInventoryHeroSide& side = HeroSide();
    if (!(request.flags & kRequestStarted)) {
        const int32_t hand = request.hand;
        if (!side.HandFree(hand)) {
            CInventoryObject* held = AsInventoryObject(side.HandEntry(hand));
            // If the held object is unavailable, a take that has already asked for its swap keeps
            // waiting; a new one is dropped.
            if (!held || !held->IsAvailable()) return (request.flags & kRequestSwap) != 0;
            if (!(request.flags & kRequestSwap)) {
                uint32_t flags = kRequestSwap;
                if (request.flags & kRequestKeep) flags |= kRequestInstant;
                if (request.flags & kRequestRememberTime) flags |= kRequestHandPoses;
                // Set before the push, so the mark travels with this record to index 1. It stops
                // the take from pushing a second put-away and later selects the swap effect.
                request.flags |= kRequestSwap;
                if (!PushFrontRequest(held, held->hand, flags)) return false;
                again = true;
            }
            return true;
        }
        if (!side.StartTake(object, hand, (request.flags & kRequestLowerWeapon) != 0,
                            (request.flags & kRequestKeep) != 0))
            return false;
        request.flags |= kRequestStarted;
        if (side.HandActionsEndAtOnce()) request.flags |= kRequestDone;
    }
    if (!((request.flags & kRequestStarted) && (request.flags & kRequestDone))) return true;
    if (request.flags & kRequestRememberTime) lastHandTime = side.GameTime();
    if (request.flags & kRequestMadeInstance) object->AllowDefaultLists();
    // If the object cannot be put in the hand, the request is dropped without an effect.
    if (!PutInHand(object)) return false;
    // For a lamp this plays 23 after a swap and 19 when the hand was free.
    if (request.flags & kRequestSwap)
        PlayHandEffect(object, 25, 23, 24);
    else
        PlayHandEffect(object, 17, 19, 21);
    if (request.flags & kRequestFavourite) FinishFavouriteTake(request);
    return true;
}
