// The loaded banks as the AI's raw-data look-up walks them: their interface settings' path-data records
// and the stored sizes of their path-data blocks.
#pragma once

void InstallAiPathDataBanks();
void RemoveAiPathDataBanks();
