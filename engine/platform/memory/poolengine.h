// The engine's shared pools: the fixed pools sized from CONF.INI, four named growing pools, the physics
// and camera pools, and the two render message factories registered with the render library. The
// engine object makes them when it is created and takes them down when it is destroyed.
#pragma once

#include <cstdint>

#include "engine/platform/memory/pool.h"

// The fixed pools, in the order they are created.
enum EEngineFixedPool : uint32_t {
    kPoolPointerNodes,
    kPoolAiEntityNodes,
    kPoolAiTeamNodes,
    kPoolAiStimulusNodes,
    kPoolAiStimulusNodes2,
    kPoolTeamAttackInfoNodes,
    kPoolAiStimEntityNodes,
    kPoolFightInfoNodes,
    kPoolStimulusMemoryNodes,
    kPoolComboMemoryNodes,
    kPoolBloodTrailNodes,
    kPoolVisibilityTestObjects,
    kPoolVisibilityContainers,
    kPoolPortalLocations,
    kPoolCarriedEntities,
    kPoolCarriedZones,
    kPoolCarriedPaths,
    kPoolCarriedFxes,
    kPoolAnimTrackFxes,
    kPoolRatzProjectiles,
    kPoolBulletProxies,
    kPoolHiddenBones,
    kPoolMicroSkeletons,
    kPoolLuaThreadNodes,
    kPoolLuaBlockingFunctionsParams,
    kPoolCmdPlay,
    kPoolCmdBlendN,
    kPoolCmdMixer,
    kPoolCmdExec,
    kPoolCmdSetVar,
    kPoolCmdSwitch,
    kPoolCmdOperator,
    kPoolCmdFilter,
    kPoolCmdMixTrans,
    kEngineFixedPoolCount
};

// Element counts, one field per CONF.INI key (named after it), with the keys' defaults. Negative counts
// count as 0.
struct CEnginePoolSizes {
    // [System]
    int32_t MaxPointerNodes = 25000;
    int32_t MaxAiEntityNodes = 2048;
    int32_t MaxAiTeamNodes = 256;
    int32_t MaxAiStimuluNodes = 2048;
    int32_t MaxZorvaTeamAttackInfoNodes = 1024;
    int32_t MaxAiStimEntityNode = 512;
    int32_t MaxFightInfoNode = 256;
    int32_t MaxStimuluMemoryNode = 1024;
    int32_t MaxComboMemoryNode = 1024;
    int32_t MaxBloodTrailNode = 256;
    int32_t MaxVisibilityTestObjects = 4096;
    int32_t MaxVisibilityContainers = 256;
    int32_t MaxPortalLocations = 8072;
    int32_t MaxCarriedEntities = 512;
    int32_t MaxCarriedZones = 384;
    int32_t MaxCarriedPaths = 256;
    int32_t MaxCarriedFxes = 256;
    int32_t MaxAnimTrackFxes = 256;
    int32_t MaxRatzProjectiles = 256;
    int32_t MaxBulletProxies = 256;
    int32_t MaxHiddenBones = 64;
    int32_t MaxMicroSkeletons = 8;
    // [Script]
    int32_t MaxLuaThreadNodes = 128;
    int32_t MaxLuaBlockingFunctionsParams = 128;
    // [Animation]
    int32_t NbCmdPlayMax = 64;
    int32_t NbCmdBlendNMax = 32;
    int32_t NbCmdMixerMax = 32;
    int32_t NbCmdExecMax = 32;
    int32_t NbCmdSetVarMax = 32;
    int32_t NbCmdSwitchMax = 32;
    int32_t NbCmdOperatorMax = 32;
    int32_t NbCmdFilterMax = 64;
    int32_t NbCmdMixTransMax = 32;
    // [Physics]
    int32_t MaxCharacterContacts = 2048;
    int32_t MaxCharacterCarriers = 16;
    // The element sizes of the two character pools: the nodes are the game's, so its start-up sets them
    // from the nodes' own sizes. Never below the 64-byte floor.
    uint32_t CharacterContactElementSize = 64;
    uint32_t CharacterCarrierElementSize = 64;
    // The element sizes of the nine command pools (kPoolCmdPlay ... kPoolCmdMixTrans): the game's start-up
    // widens them to the animation library's command classes. 0, or less than the pool's own size, keeps
    // its own size.
    uint32_t CommandElementSizes[kPoolCmdMixTrans - kPoolCmdPlay + 1] = {};
};

// A render message factory: builds a message of its type in given memory and tells its size.
class oxGfxMessageFactory {
  public:
    virtual ~oxGfxMessageFactory() = default;
    virtual void* Construct(void* memory) const = 0;
    virtual uint32_t GetSize() const = 0;
};

// The render library's registration (0 entered, 1 already registered, 4 null factory). The render
// library sets it; while it is unset the factories are not registered.
using oxRegisterMessageFactoryFn = int (*)(uint32_t typeCode, const oxGfxMessageFactory* factory);
void SetMessageFactoryRegistrar(oxRegisterMessageFactoryFn registrar);

// The render message types, stored as 32-bit values whose bytes read "PSMS" and "CRSR" in memory.
constexpr uint32_t kMsgShaderLoad = 0x534D5350;
constexpr uint32_t kMsgCRSR = 0x52535243;

struct CEnginePools {
    CFixedPool fixed[kEngineFixedPoolCount];
    CDynPoolBase* entCineInfo = nullptr;  // "g_EntCineInfoPool"
    CDynPoolBase* gasSpheres = nullptr;   // "Gas Sphere Pool"
    CDynPoolBase* gasBrushes = nullptr;   // "Gas Brushes Pool"
    CDynPoolBase* blowAabbs = nullptr;    // "Blow AABB Pool"
    CFixedPool characterContacts;
    CFixedPool characterCarriers;
    CFixedPool camera[3];
};

extern CEnginePools g_EnginePools;

// The memory library must be initialised: the arrays come from its current allocator.
void CreateEnginePools(const CEnginePoolSizes& sizes);
void DestroyEnginePools();
