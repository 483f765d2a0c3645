// The shadows of the game's lights until the game's light entities and their shadow slots exist: a bank's
// directional light casts (as a light entity whose properties ask for shadows would), a bank's instances
// cast, and every frame each shadowed light asks the render library's shadow manager for its slot.
#pragma once

#include <cstdint>

class oxGfxResource;
class CResourceBank;

// At a bank's load: a directional light is registered with the shadow manager and takes maps; an instance
// becomes a shadow caster. Other resources are left alone.
void OfferShadowResource(oxGfxResource* resource);
// At a bank's unloading: its lights and casters leave the shadow manager.
void WithdrawBankShadows(const CResourceBank* bank);
// In the frame hand-shake, after the shadow manager's frame reset: the shadowed lights' requests.
void HandOverShadowFrame();
// How many lights and casters are registered.
uint32_t ShadowLightCount();
uint32_t ShadowCasterCount();
