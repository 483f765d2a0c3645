// The rules of the door and cupboard opening behaviours that depend only on the leaf, the take's events
// and the character's place: which state a request and a leaf give, where a cupboard leaf stands along its
// take, how firmly the hands hold, which take the hero plays on which side of a door, and how his pushing
// hand drives the leaf.
// Pure functions and values: any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "game/characters/behaviors/open/door_takes.h"
#include "game/objects/doors/phys_door.h"

// ---- States
enum : int32_t {
    kOpenDoorRequest = 0,
    kOpenDoorOpen = 1,
    kOpenDoorClose = 2,
    kOpenDoorTry = 3,
    kOpenCupboardRequest = 4,
    kOpenCupboardOpen = 5,
    kOpenCupboardClose = 6,
    kOpenCupboardLook = 7,
    kOpenCupboardTry = 8,
    kOpenDoorFastClose = 9,
    kOpenDoorCloseAcross = 10,
    kOpenDoorCloseAlong = 11,
};

// Request 3 or 4 asks for a door (state 0), 5 for a cupboard (state 4); anything else is refused (-1).
int32_t OpenRequestToState(int32_t request);
// The state a door or cupboard request becomes for the leaf: a closed locked leaf is tried (3, 8); a
// closed one (or one within 0.05 of its closed ratio) is opened (1, 5); an open door is closed (2).
int32_t OpenBeginState(const CPhysDoor& leaf, bool cupboard);
// A leaf that already stands open does not replay its open noises.
bool OpenNoisesPending(const CPhysDoor& leaf);

// ---- Cupboard: the take's phases (fractions of its length) and the widest opening it reaches.
struct COpenPhases {
    float openStart = 0.2f;
    float openEnd = 0.5f;
    float closeStart = 0.7f;
    float closeEnd = 0.9f;
    float angleMaxRatio = 0.8f;
    float startPhase = 0;
};
// Reads "angle_max<deg>", "open_start", "open_end", "close_start", "close_end" from the take's events
// (a take of length 0 counts as 2 s) and the phase the take starts at for the leaf's opening. Answers the
// length used.
// `side` (+1 or -1, CupboardOpenSide) signs the take's "angle_max": the leaf opens to that side of its
// closed angle.
float ReadOpenEvents(const CPhysDoor& leaf, float length, const std::vector<CTakeMessage>& messages,
                     COpenPhases& phases, float side = 1.0f);
// The side a cupboard leaf opens to, so that it swings out towards the character standing at `at`: +1
// where positive angles turn it, -1 the other way; a side the leaf's limits close gives the other one. (A
// leaf hinged on its right lies along -x when closed: positive angles turn it into the box.)
float CupboardOpenSide(const CPhysDoor& leaf, const CDoorPoint& at);
// The opening ratio the cupboard leaf follows at the take's phase p (c: the closed angle's ratio).
float CupboardTargetRatio(const COpenPhases& phases, float p, float closedRatio);
// The left hand's weight on the handle: while the layer blends in, by its blend progress; afterwards by
// the phase, ramping in before open_start and out after close_end.
float CupboardHandWeight(const COpenPhases& phases, bool layerBusy, float blend, float p);
// The cupboard take for a handle that stands `handleAboveFeet` over the character's feet when the
// hand of take 0x218 reaches `handHeight` at open_start: 0x218 when the handle is less than 0.15 above.
int32_t CupboardTake(float handleAboveFeet, float handHeight);

// ---- Doors: the hand's weight on the handle while a take plays from `start` seconds.
float DoorHandWeight(float start, float releaseTime, float firstEventTime, float length);

// ---- The hero's door takes
struct CHeroDoorSituation {
    bool sameSide = false;
    bool negativeSide = false;
    bool handlesAheadOfHinge = false;
    bool handlesAhead = false;
    bool between = false;
};
// From the hinge and its axis, the door entity's z axis, the handles' midpoint, the hero's place and his
// facing (z axis).
CHeroDoorSituation HeroDoorSituation(const CDoorPoint& pivot, const CDoorPoint& axis, const CDoorPoint& doorZ,
                                     const CDoorPoint& handles, const CDoorPoint& hero,
                                     const CDoorPoint& heroForward);
// The take the hero plays for the state; `state` becomes 10 or 11 for the across and along closings.
int32_t HeroDoorTake(int32_t& state, const CHeroDoorSituation& situation);
// The takes whose pushing hand is the left one.
bool IsLeftHandTake(int32_t take);
// Seconds the hero takes to step and turn into the take's place (1.4142135 m/s, 4.4428829 rad/s).
float HeroAlignmentDuration(float horizontalDistance, float turnAngle);
// The push events of a take: "push_start<deg>", "push_end<deg>", and in state 1 "fast_close_start".
struct CHeroPushEvents {
    float pushStartPhase = 0.5f, pushStartRatio = 0;
    float pushEndPhase = 0.5f, pushEndRatio = 0;
    float fastCloseStartPhase = 0;
};
CHeroPushEvents ReadPushEvents(const CPhysDoor& leaf, int32_t state, float length,
                               const std::vector<CTakeMessage>& messages);
// The ratio the pushing hand may drive the leaf to in a state: the closing states never cross the closed
// ratio.
float ClampPushRatio(float ratio, int32_t state, bool negativeSide, float closedRatio);
// After push_end the leaf keeps its push rate, again never crossing the closed ratio when closing.
float CoastRatio(float current, float rate, float dt, int32_t state, float closedRatio);
// The pushing hand's weight at phase p.
float PushHandWeight(const CHeroPushEvents& push, float p);
// Whether a fast close asked at phase p changes the opening take mid-way: within (1/15 s) / length of
// fast_close_start. Answers the fast-close take (0x209 for 0x206, 0x20a for 0x204; 0 for others) in
// `take`.
bool FastCloseNow(const CHeroPushEvents& push, float p, float layerLength, int32_t currentTake,
                  int32_t& take);
