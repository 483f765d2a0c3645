// A plain actor of collision kind 5 falls as a plain engine ragdoll (characters' "RagDoll" blocks make the
// game's character ragdoll instead): the physics system its bank names by the actor's name hash, tied to the
// actor's skeleton, without powered chains, in the world with its safe collision restore registered. It
// reports once when it comes to rest. Its joint limits are tuned by the actor's tuning behaviour, when it has
// one.
#pragma once

class CActorEntity;
class oxPhysController;

// Null when the actor has no skeleton or its bank no physics system of its name (logged).
oxPhysController* CreateActorRagDoll(CActorEntity& actor, const void* skeleton);
