#include "engine/cinematic/oxcinematiclib.h"

oxCinematicLib g_oxCinematicLib;

// The record carries no build stamps, platform or configuration: those texts are empty.
oxCinematicLib::oxCinematicLib() : oxLib("oxCinematic (horror !)", 1, 5, 5, "", "") {
    platform = "";
    configuration = "";
}

uint32_t oxCinematicLib::Init() {
    return 0;
}

void oxCinematicLib::Term() {}
