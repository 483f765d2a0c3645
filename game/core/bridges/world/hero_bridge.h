// The hero as the other subsystems see him: when the first hero initialises, the camera's contexts and
// the scripts' hero functions read him, and the physics queries' filter bit 12 asks what he handles, the
// chapters' trigger zones follow his position and a cinematic actor naming no entity is given to him; at
// his Term they go back to having no hero.
#pragma once

class VoskarEntity;

void InstallHeroBridge();
// The hero the bridge was given at his Init; null before and after his Term.
VoskarEntity* BridgedHero();
