/*
 * Defines the global library object and the fixed identity arguments passed to oxLib.
 */
#include "engine/platform/xmb/oxxmb.h"

oxXMB::oxXMB() : oxLib("oxXMB", 1, 1, 2, "May  5 2008", "12:25:13") {}

oxXMB_PC g_oxXMB;
