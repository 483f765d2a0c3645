// A plain actor of collision kind 5 falls as a plain engine ragdoll (characters' "RagDoll" blocks make the
// game's character ragdoll instead): the physics system its bank names by the actor's name hash, tied to the
// actor's skeleton, without powered chains, in the world with its safe collision restore registered. It
// reports once when it comes to rest. With [Physics] EnableDebugAutoTuneRagdolls its joint limits are tuned
// on its rest pose for three seconds and exported to the temporary folder.
#pragma once

class CActorEntity;
class oxPhysController;

// Null when the actor has no skeleton or its bank no physics system of its name (logged).
oxPhysController* CreateActorRagDoll(CActorEntity& actor, const void* skeleton);
