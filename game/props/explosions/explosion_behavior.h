// The explosion behaviour's explosion: a descriptor read from "ExplosionDesc" and the explosion it
// drives, both in the owner's bank arena. Start-up installs the reader; without it "LPXE" explodes
// nothing.
#pragma once

class CExplosion;
class CExplosionDesc;

void InstallExplosionReader();
void RemoveExplosionReader();
