// The level cameras: the target and path camera ("_CIK"), the noise camera ("CNOI") and the top-noise
// camera ("CTNO").
#pragma once

// Registers their entity classes (start-up calls it with the other camera classes).
void RegisterLevelCameraClasses();
