// Start-up of the small object classes, apart from their classes' header (whose light reference is not the
// light switch's): the registrations and the phone prop's hook.
#pragma once

// Registers "ALSY", "ACPH", "AOBA", "ACHA", "AFWK" and "_CPH". Once.
void RegisterSmallInventoryObjectClasses();
// Installs CPhoneProp::OnRinging as g_CellPhoneManager's phoneProp hook.
void InstallPhoneProp();
// Whether the hero plays in a cinematic, asked by a burning sparkler (null: never).
void SetSparklerCinematicTest(bool (*heroInCinematic)());
