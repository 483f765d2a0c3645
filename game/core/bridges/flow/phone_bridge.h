// The phone in the running game: its manager's hooks into the frame, the input, the options and the world,
// its data's view of the chapters and the banks, the "CellPhone" group's movie and the scripts' phone.
#pragma once

class CBankUiSettings;

void InstallCellPhone();
// The bank's phone movie goes with the bank's interface settings.
void ReleaseCellPhoneMovie(const CBankUiSettings& settings);
