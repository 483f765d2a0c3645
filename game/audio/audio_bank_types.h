// The bank types of the game's audio records, registered at start-up before the banks are built:
// "AudioController", "AudioMixPreset", "AudioReverbPreset" and "AudioFirePreset" make their records in the
// bank's arena, and a bank with audio records says, once it activates, how many of each it brought. The game
// data's "AudioRoutings" reader goes in with them.
#pragma once

void InstallAudioRecordBankTypes();
void RemoveAudioRecordBankTypes();
