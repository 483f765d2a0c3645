/*
 * Carries data between the game side's proxies and the AI entities at each exchange. The stimulus
 * proxy's exchange runs first and the creature's adds its own fields to it; values that travel
 * both ways are read from the AI before the outgoing ones overwrite them. Attributes the AI entity
 * lacks are skipped. Tracked entities gather in the proxy between exchanges and are handed over in
 * one go.
 */
#include "game/ai/proxies/ai_proxy.h"

#include <cmath>
#include <new>

#include "engine/platform/contract.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/services/ai_services.h"
#include "game/objects/entities/entity.h"

CAiStimProxy::CAiStimProxy() {
    for (int32_t i = 0; i < 3; ++i) {
        stimuliIn.Create(i);
        stimuliOut.Create(i);
    }
    // A virtual call from a constructor does not reach a derived override, so CAiEntity runs its
    // own Reset in its constructor.
    CAiStimProxy::Reset();
}

CAiStimProxy::~CAiStimProxy() {
    stimuliOut.Free();
    stimuliIn.Free();
}

void CAiStimProxy::Reset() {
    positionIn = position = {0, 0, 0, 1};
    frontIn = facing = {0, 0, 0, 0};
    // The outgoing sizes become 0, not negative, so an exchange after a reset writes 0 to the AI's
    // sizes unless the game sets them first.
    for (int32_t i = 0; i < 3; ++i)
        sizesIn[i] = sizes[i] = 0.0f;
    stimuliIn.ResetRecords();
    stimuliOut.ResetRecords();
}

void CAiStimProxy::Exchange(CZorvaAiStimEntity* ai) {
    // Done before the null check, so `agent` turns null once `current` does, and the counter also
    // advances without an AI entity.
    agent = current;
    ++updates;
    if (!ai) return;
    // These reads must stay above the writes below; the other way round the game would get its own
    // wishes back as the AI's state.
    sizesIn[0] = ai->Width();
    sizesIn[1] = ai->Height();
    sizesIn[2] = ai->Length();
    positionIn = ai->PositionVector();
    frontIn = ai->FrontVector();
    stimuliIn.CopyFrom(ai->stimuli);

    ai->SetPosition(position);
    ai->SetFacing(facing);
    if (sizes[0] >= 0.0f && ai->width) ai->width->value = sizes[0];
    if (sizes[1] >= 0.0f && ai->height) ai->height->value = sizes[1];
    if (sizes[2] >= 0.0f && ai->length) ai->length->value = sizes[2];
    ai->stimuli.CopyFrom(stimuliOut);
    ai->synced = 1;
}

// The tracked array comes from the AI allocator, or from new if that fails; ownTrackedArray_
// records which, for the destructor. If both fail the capacity is 0 and TrackEntity drops
// everything.
CAiEntity::CAiEntity() {
    void* block = AiAlloc(sizeof(Kaim::CEntity*) * kTrackedCapacity);
    if (block) {
        tracked = static_cast<Kaim::CEntity**>(block);
    } else {
        tracked = new (std::nothrow) Kaim::CEntity*[kTrackedCapacity];
        ownTrackedArray_ = tracked != nullptr;
    }
    if (tracked)
        for (int32_t i = 0; i < kTrackedCapacity; ++i)
            tracked[i] = nullptr;
    trackedCapacity = tracked ? kTrackedCapacity : 0;
    CAiEntity::Reset();
}

CAiEntity::~CAiEntity() {
    // Each block has to go back to the allocator it came from.
    if (ownTrackedArray_)
        delete[] tracked;
    else
        AiFree(tracked);
    tracked = nullptr;
    trackedCapacity = trackedCount = 0;
}

// The type name, owner, active byte and scripted action progress keep their values too. The
// tracked array stays allocated; only its count is cleared.
void CAiEntity::Reset() {
    CAiStimProxy::Reset();
    maxSpeedIn = speedIn = 0.0f;
    eyePositionIn = {0, 0, 0, 0};
    breakBlockedIn = 0;
    breakContactIn = {0, 0, 0, 0};
    breakTargetIn = nullptr;
    pathObjectStateIn = 0;
    maxSpeed = speed = 0.0f;
    eyePosition = headDirection = torsoOrientation = {0, 0, 0, 0};
    pointCount = 0;
    for (Vec4& p : points)
        p = {0, 0, 0, 0};
    usePoints = 0;
    vision = Vision();
    hearing = Hearing();
    smelling = Smelling();
    opening[0] = opening[1] = 0;
    hint = 0.0f;
    for (uint8_t& b : breakAbilities)
        b = 0;
    breakReach = 0.0f;
    pathObjectRequest = 0;
    trackedCount = 0;
    for (float& v : odor)
        v = 0.0f;
    constant = 0.0f;
    placement[0] = placement[1] = Vec4{0, 0, 0, 0};
    for (uint8_t& b : status)
        b = 0;
}

void CAiEntity::TrackEntity(Kaim::CEntity* entity) {
    if (tracked && trackedCount < trackedCapacity) tracked[trackedCount++] = entity;
}

void CAiEntity::TrackEntityOf(const CEntity* entity) {
    if (!entity) return;
    // Goes through the virtual TrackEntity, so an override of that method also sees these
    // entities.
    if (void* ai = entity->GetAiEntity(0)) TrackEntity(static_cast<Kaim::CEntity*>(ai));
}

void CAiEntity::OnGameEntityRemoved(CEntity* entity) {
    // The break target is known by the removed entity's attached objects once entities expose them.
    (void)entity;
}

namespace {

Kaim::CVec3 Three(const Vec4& v) {
    return {v.x, v.y, v.z};
}

}  // namespace

void CAiEntity::Exchange(CZorvaAiBaseEntity* ai) {
    // Called even with a null entity, so that `agent` and the counter are refreshed.
    CAiStimProxy::Exchange(ai);
    if (!ai) return;
    maxSpeedIn = ai->maxSpeed ? ai->maxSpeed->value : 0.0f;
    speedIn = ai->speed;
    // Without the attribute the last incoming eye position stays.
    if (ai->eyePosition) {
        const Kaim::CVec3& e = ai->eyePosition->value;
        eyePositionIn = {e.x, e.y, e.z, 1.0f};
    }
    pathObjectStateIn = ai->usingPapo ? ai->usingPapo->state : 0;
    // The crossing's progress is the play-anim passage's state of its user: 1 taken, 2 at the start, 3 the
    // play may end, 4 left, 0 none or cancelled.
    scriptedActionProgress = static_cast<int32_t>(pathObjectStateIn);

    if (ai->maxSpeed && maxSpeed >= 0.0f) ai->maxSpeed->value = maxSpeed;
    ai->speed = speed;
    if (ai->eyePosition) ai->eyePosition->value = Three(eyePosition);
    if (ai->headDirection) ai->headDirection->value = Three(headDirection);
    if (ai->torsoOrientation) {
        // The torso's way as the angles the middleware keeps.
        ai->torsoOrientation->yaw = std::atan2(torsoOrientation.x, torsoOrientation.z) * 57.29578f;
        ai->torsoOrientation->pitch = 0.0f;
    }
    // Bounds the copy below to both arrays: -3 becomes 0, 40 becomes 32. The proxy's own
    // pointCount is left unchanged.
    const int32_t count = pointCount < 0 ? 0 : (pointCount > kMaxPoints ? kMaxPoints : pointCount);
    ai->pointCount = count;
    for (int32_t i = 0; i < count; ++i)
        ai->points[i] = Three(points[i]);
    ai->usePoints = usePoints;
    if (CNpcVisionAttribute* v = ai->vision) {
        v->enabled = vision.enabled;
        // The sight computation reads these: the first three admit flagged stimuli, the fourth
        // turns on the visibility points and the fifth picks the see-through ray filter.
        for (int32_t i = 0; i < 5; ++i)
            v->flags[i] = vision.flags[i];
        v->nearDistance = vision.nearDistance;
        v->farDistance = vision.farDistance;
        v->centralAngle = vision.centralAngle;
        v->peripheralAngle = vision.peripheralAngle;
        v->carried = vision.carried;
    }
    if (CNpcHearingAttribute* h = ai->hearing) {
        h->enabled = hearing.enabled;
        h->flag1 = hearing.flag1;
        h->nearDistance = hearing.nearDistance;
        h->farDistance = hearing.farDistance;
        h->carried = hearing.carried;
    }
    if (CNpcSmellingAttribute* s = ai->smelling) {
        s->enabled = smelling.enabled;
        s->flag1 = smelling.flag1;
        s->flag2 = smelling.flag2;
        s->nearDistance = smelling.nearDistance;
        s->farDistance = smelling.farDistance;
        s->carried = smelling.carried;
    }
    if (ai->opening) {
        // The order is crosswise: element 0 is permission 2, element 1 is permission 1.
        ai->opening->permission2 = opening[0];
        ai->opening->permission1 = opening[1];
    }
    ai->hint = hint;
    // The game set this request before the exchange, so it can answer at best the state it read in
    // the previous one.
    if (ai->usingPapo) ai->usingPapo->request = pathObjectRequest;
    if (CBreakAttribute* b = ai->breaking) {
        for (int32_t i = 0; i < 5; ++i)
            b->abilities[i] = breakAbilities[i];
        b->reach = breakReach;
        // The break results come in here, next to the abilities going out. Without the attribute
        // the incoming break fields keep their last values.
        breakBlockedIn = b->blocked;
        breakContactIn = {b->contact.x, b->contact.y, b->contact.z, 1.0f};
        for (int32_t i = 0; i < 16; ++i)
            breakObstacleBlockIn[i] = b->obstacleBlock[i];
        // The target is passed on only while the creature is blocked, so an old pointer is not
        // kept after the block ends.
        breakTargetIn = b->blocked ? b->target : nullptr;
        for (int32_t i = 0; i < 2; ++i)
            breakObstacleVectorsIn[i] = {b->obstacleVectors[i][0], b->obstacleVectors[i][1],
                                         b->obstacleVectors[i][2], b->obstacleVectors[i][3]};
    }
    // The AI's list is replaced, not extended, and null entries are skipped.
    ai->trackedCount = 0;
    for (int32_t i = 0; i < trackedCount; ++i)
        if (tracked[i]) ai->Track(tracked[i]);
    // The game must track its entities anew for each exchange. Without an AI entity this point is
    // not reached, and the list goes on filling up to its capacity.
    trackedCount = 0;
}
