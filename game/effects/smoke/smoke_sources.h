// What feeds a smoke volume's solver, as its data lists them: effectors (smoke sources placed by an
// "EffectorHelper" resource), holes (openings placed the same way), occluders (zones that block the flow)
// and lights (light entities the smoke is shaded towards). The readers fill arena arrays at Load; Init
// resolves the ids over them, binds the sources and holes to their helpers' transforms, and the volume
// hands them to its solver; Term takes them back, ClearRuntime destroys the sources and resets the holes.
//
// The source kinds are the solver's own emitters: constant sources are jets, impulse sources pulse
// emitters, radial sources attractors; a hole is an opening.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/effects/smoke/fluid_emitters.h"
#include "game/objects/resource.h"

class CEntity;
class CResourceBank;
class CZone;

// A resource that is only a transform: rotation, position (w 1) and scale (0 when the data gives none).
class CEffectorHelper final : public CResource {
  public:
    // The name and id, then "Transform": "Rot", "Pos", "Scale".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The placement sources and holes take: its rotation, position and scale as full extents.
    SFluidPlacement Placement() const;

    Quat rot = kQuatIdentity;
    Vec4 pos = {0, 0, 0, 1};
    Vec4 scale = {0, 0, 0, 0};
};

// The "EffectorHelper" type table of the banks; start-up installs it before the banks are built.
void InstallEffectorHelperBankType();
void RemoveEffectorHelperBankType();
// The helper of the id in the bank or its parents; null for id 0 or none.
CEffectorHelper* FindEffectorHelper(CResourceBank* bank, uint64_t id);

// An array from the bank's arena: its capacity and count, and the entries.
template <class T>
struct SSmokeList {
    uint32_t capacity = 0;
    uint32_t count = 0;
    T* data = nullptr;
    T* begin() const { return data; }
    T* end() const { return data + count; }
    void Clear() { capacity = count = 0, data = nullptr; }
};

// An id before Init, what it names after.
template <class T>
union USmokeRef {
    uint64_t id;
    T* object;
};

struct SSmokeEffector {
    CFluidEmitter* object = nullptr;
    USmokeRef<CEffectorHelper> helper = {0};
};

struct SSmokeHole {
    CFluidOpening* object = nullptr;
    USmokeRef<CEffectorHelper> helper = {0};
};

using SSmokeLightList = SSmokeList<USmokeRef<CEntity>>;
using SSmokeEffectorList = SSmokeList<SSmokeEffector>;
using SSmokeHoleList = SSmokeList<SSmokeHole>;
using SSmokeOccluderList = SSmokeList<USmokeRef<CZone>>;

// The impulse source's parameters as the pulse emitter takes them: mode, powers, periods, pause fraction.
struct SSmokeImpulseParams {
    float minPower = 2.0f, maxPower = 6.0f;
    float minPeriod = 1.0f, maxPeriod = 1.0f;
    float pause = 0.8f;  // 1 - "ImpulseDurationFactor"
};

// "Lightning" / "Lights": each item's "Light" id.
void ReadLightIds(CResourceBank* bank, SSmokeLightList& list, const oxXMBNode& node);
// "Effectors", each item a source: its "GenericDescriptor" id and, by the "if" of its
// "SpecificProperties" (0 without one), a constant (0), impulse (1) or radial (2) source made in the
// arena; other kinds make none.
void ReadEffectors(CResourceBank* bank, SSmokeEffectorList& list, const oxXMBNode& node);
void ReadEffector(const oxXMBNode& item, SSmokeEffector& entry, CResourceBank* bank);
// "Holes": each item's "GenericDescriptor" id and an opening made in the arena.
void ReadHoles(SSmokeHoleList& list, CResourceBank* bank, const oxXMBNode& node);
void ReadHole(const oxXMBNode& item, SSmokeHole& entry, CResourceBank* bank);
// "Occluders": each item's "GenericDescriptor" id (a zone).
void ReadOccluderIds(CResourceBank* bank, SSmokeOccluderList& list, const oxXMBNode& node);
// The impulse keys under a source's "then".
SSmokeImpulseParams ReadImpulseParams(const oxXMBNode& then);

// Every id replaced by the entity it names in the bank (null for 0 or none).
void ResolveEntityIdArray(SSmokeLightList& list, CResourceBank* bank);
// Each id replaced by its helper (null when no bank holds it); a source or hole with both placed by it.
void BindEffectors(SSmokeEffectorList& list, CResourceBank* bank);
void BindHoles(SSmokeHoleList& list, CResourceBank* bank);
// Each id replaced by its zone (null when no bank holds it).
void ResolveOccluders(SSmokeOccluderList& list, CResourceBank* bank);
// Last to first: each source destroyed in place (the arena keeps its memory), then the header cleared.
void ReleaseEffectors(SSmokeEffectorList& list);
// Last to first: each opening reset (identity placement, no owner), then the header cleared.
void ResetHoles(SSmokeHoleList& list);
