// The level cameras: the target and path camera ("_CIK"), the noise camera ("CNOI"), the top-noise
// camera ("CTNO") and the fissure camera ("_CRF").
#pragma once

// Registers their entity classes (start-up calls it with the other camera classes).
void RegisterLevelCameraClasses();
