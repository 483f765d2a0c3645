// The level cameras: the target and path camera ("_CIK") and the noise camera ("CNOI").
#pragma once

// Registers their entity classes (start-up calls it with the other camera classes).
void RegisterLevelCameraClasses();
