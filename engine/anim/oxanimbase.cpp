#include "engine/anim/oxanimbase.h"

oxAnimBase g_oxAnimBase;

// The record carries no build stamps, platform or configuration: those texts are empty.
oxAnimBase::oxAnimBase() : oxLib("oxAnim (beware)", 1, 7, 0, "", "") {
    platform = "";
    configuration = "";
}

uint32_t oxAnimBase::Init() {
    initialised = true;
    return 1;
}

void oxAnimBase::Term() {}
