// Start-up of the liquids and explosive containers: the liquid spring's class and message, the game data's
// reader of "ExplosiveContainerManager", and the world the liquids' flows and breaks act on. Main thread
// only.
#pragma once

// Before the object model registers its classes: the "LSEX" message.
void InstallLiquidMessages();
// Once: "ALQS", the game data's reader and the liquids' world.
void RegisterLiquidClasses();
// Each frame, from the hero inventory's update: the manager's water impulses age.
void UpdateExplosiveContainers(float dt);
