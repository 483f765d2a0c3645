/*
 * Turns a move order into per-frame wishes on the NPC: speed, direction and facing, plus the speed
 * its AI walks at. The walk answers through its return value and the order's reached flag, and the
 * range helpers draw values such as the speeds passed to it.
 */
#include "game/npc/behaviors/movement/npc_walk.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/objects/motions/fades.h"

bool WalkNpcToMoveOrder(CNpc& npc, float speed) {
    ZORVA_ASSERT_MAIN_THREAD();
    const CAiAgent* agent = npc.GetAiActions(0);
    const float arrival = agent ? agent->arrivalRadiusOut : 0.2f;
    const Vec4 at = npc.WorldPosition();
    const Vec4 to = {npc.moveOrder.destination.x - at.x, 0, npc.moveOrder.destination.z - at.z, 0};
    const float left = std::sqrt(to.x * to.x + to.z * to.z);
    const CAiSteeringRecord* steering = npc.GetAiSteering();
    // Either the flat distance or the steering record's own arrival ends the walk. With a radius
    // of 0 or more, walking implies a length above 0, so the divisions below have a divisor.
    const bool walking = left > arrival && !(steering && steering->arrived);
    if (walking) {
        npc.aiWalkSpeed = speed;
        if (!steering) {
            npc.wantedMoveDirection = {to.x / left, 0, to.z / left, 0};
            npc.wantedSpeed = speed;
        }
        npc.wantedFaceDirection = npc.wantedMoveDirection;
        npc.moveOrder.reached = 0;
    } else {
        StopNpcWalk(npc);
        npc.moveOrder.reached = 1;
    }
    npc.moveOrder.busy = 0;
    return walking;
}

void StopNpcWalk(CNpc& npc) {
    npc.wantedSpeed = 0.0f;
    npc.aiWalkSpeed = 0.0f;
}

void SetNpcLocomotionMode(CNpc& npc, int32_t mode) {
    if (CAiAgent* agent = npc.GetAiActions(0)) {
        agent->requestedMode = mode;
        agent->modeChangeRequested = 1;
    }
}

void ReadNpcRange(CRandomRange& range, const oxXMBNode& node) {
    range.minimum = XmbReadFloat(node, "MinValue", 0.0f);
    range.maximum = XmbReadFloat(node, "MaxValue", 1.0f);
    DrawNpcRange(range);
}

void DrawNpcRange(CRandomRange& range) {
    // Ordering the bounds first lets data give them swapped: 5 and 2 with a draw of 16383 give
    // about 3.5.
    const float low = range.minimum < range.maximum ? range.minimum : range.maximum;
    const float high = range.minimum < range.maximum ? range.maximum : range.minimum;
    range.value = static_cast<float>(NpcRand15()) * (1.0f / 32767.0f) * (high - low) + low;
}
