// The configuration record: one field per CONF.INI key, grouped by section and named after the key,
// every default written here. LoadGameConfig lets the file's values overwrite the defaults; from then
// on every subsystem reads g_GameConfig directly, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CIniFile;

// A string value: at most 127 bytes and the terminator.
using ConfigString = char[128];

// Keys written "Name.x", "Name.y" and "Name.z".
struct ConfigVec3 {
    float x, y, z;
};

struct CGameConfig {
    struct SBanks {
        ConfigString StartChapter = "MainMenu";  // the checkpoint entity the game starts at
        ConfigString BanksPath = "";
        ConfigString LoadBank = "zorva.bnk";
        bool CompressedBanks = false;
        ConfigString CompressMethod = "MiniLZO";
    } Banks;

    struct SMovies {
        ConfigString MoviesPath = "Movies\\";  // the other names are files below it
        ConfigString Teaser = "teaser.bik";
        ConfigString Credits1 = "credits1.bik";
        ConfigString Credits2 = "credits2.bik";
        ConfigString MainMenu = "mainmenu.bik";
        ConfigString CreditsFull = "credits_full.bik";
    } Movies;

    struct SVideo {
        int32_t ResolutionWidth = 800;
        int32_t ResolutionHeight = 600;
        int32_t ActiveResolutionWidth = 800;  // the resolution in use, copied from the two above
        int32_t ActiveResolutionHeight = 600;
        int32_t MinResolutionWidth = 800;
        int32_t MinResolutionHeight = 600;
        int32_t ResolutionHasChanged = 0;
        int32_t PrevResolutionWidth = 800;
        int32_t PrevResolutionHeight = 600;
        bool AutoDetectScreenRatio = true;
        int32_t ShadowSize = 1024;  // at most the shorter side of the resolution
        float ZPrePassRange = 400.0f;
        float ScreenAspectRatio = 1.7777778f;
        float GameAspectRatio = 1.7777778f;
        int32_t PCAdapter = 0;
        bool PCFullScreen = true;
        int32_t PCWindowPosX = -65536;
        int32_t PCWindowPosY = -65536;
        float PCMipmapBias = -0.5f;
        // The graphics backend: "gl" draws (on the window, or off screen without a display), "recording"
        // keeps the device calls without drawing. "-gfx=NAME" on the command line overrides it.
        ConfigString PCGraphicsDevice = "gl";
        float MinFPS = 20.0f;  // a frame counts for at most 1/MinFPS seconds of game time
        float MaxFPS = 60.0f;  // a frame lasts at least 1/MaxFPS seconds
        float DefaultGameSpeed = 1.0f;
        float NearClipping = 0.01f;
        float FarClipping = 800000.0f;
        float BackgroundNearClipping = 10.0f;
        float BackgroundFarClipping = 100000.0f;
        int32_t BackgroundFillColor_R = 0;  // channels 0..255
        int32_t BackgroundFillColor_G = 0;
        int32_t BackgroundFillColor_B = 0;
        int32_t BackgroundFillColor_A = 255;
        float ShadowNearClipping = 0.1f;
        float ShadowFarClipping = 50.0f;
        bool ShadowAutoBias = true;
        float ShadowGsmDistance = 0.0f;
        int32_t ShadowAdditionalSlot = 1;
        int32_t MaxHardShadows_Full = 4;
        int32_t MaxHardShadows_Half = 1;
        int32_t MaxHardShadows_Quarter = 0;
        int32_t MaxHardShadows_Safe = 0;
        float ShadowOnlyDropOff = 60.0f;
        float ShadowOnlyCutOff = 70.0f;
        bool ShadowUseHardware = false;
        float ShadowSpotBiasFactor = 0.0001f;
        float ShadowSpotBiasMin = 0.00025f;
        float ShadowSpotBiasMax = 0.001f;
        float ShadowSpotBiasRangeMin = 0.1f;
        float ShadowSpotBiasRangeMax = 5.0f;
        float ShadowDirBiasFactor = 0.0001f;
        float ShadowDirBiasMin = 0.0005f;
        float ShadowDirBiasMax = 0.0035f;
        float ShadowDirBiasRangeMin = 0.1f;
        float ShadowDirBiasRangeMax = 10.0f;
        float ShadowSpotCamConstantBias = 0.0015f;
        float ShadowSpotCamLinearBias = 0.003f;
        float ShadowDirCamConstantBias = 0.003f;
        float ShadowDirCamLinearBias = 0.003f;
        int32_t HardwareConfig = 0;
        int32_t DisableShaderCacheDateCheck = 1;
        int32_t MaxDisplayList = 1000;
        int32_t MaxDisplayListPrimitives = 1000;
        int32_t DisplayListVertexBufferSize = 2097152;
        int32_t DisplayListIndexBufferSize = 524288;
        int32_t MaxDebugLines = 2000;
        bool EnableMipMapDebug = false;
        bool ClearRenderTargets = true;
        bool MetricOutput = false;
        bool CoordOutput = false;
        bool UsePipeAlpha = false;
        bool ShowMargin = false;
        float FPSTextLeftMargin = 0.02f;
        float FPSTextTopMargin = 0.05f;
        bool ShowGraph = false;
        bool GraphFullWidth = true;
        bool GraphWhiteOverlay = true;
        int32_t GraphResolution = 8;
        int32_t MaxDirectionnalMerge = 2;
        float SpecularLightDropOff = 30.0f;
        float SpecularLightCutOff = 45.0f;
        float LightDropOff = 60.0f;
        float LightCutOff = 70.0f;
        float LightBeamDropOff = 60.0f;
        float LightBeamCutOff = 70.0f;
        float HeightmapLodSelection = 0.004f;
        float LoadResourceTimeSliceInGame = 0.0075f;
        float LoadResourceTimeSliceOutOfGame = 0.01f;
        bool UseDeferredOpaqueMaterialSort = true;
        int32_t TearingTolerance = 100;
    } Video;

    struct SShaders {
        ConfigString ShadersPath = "../../../Dev/Shaders/PC/";
        bool PrecompiledShadersOnly = true;
    } Shaders;

    struct SAudio {
        bool EnableAudio = true;
        bool StickyFocus = false;
        bool AudioEdition = false;
        int32_t NbSpeakers = 5;
        bool EnablePhysicsMecaGenericsFX = true;
        bool EnablePhysicsMecaGenericsFXDisplay = true;
        int32_t ReverbComplexity = 12;  // the audio start-up brings it into 2..12
        int32_t SampleRate = 48000;     // the audio start-up brings it into 32000..48000
    } Audio;

    struct SFlash {
        int32_t NumActionVars = 512;
        int32_t ClipVertexCount = 512;
        int32_t MaxButtonInstances = 128;
        int32_t UnderlineThickness = 100;
        int32_t UnderlineAscent = 100;
        int32_t CursorThickness = 100;
        int32_t TabulationLength = 4;
        float BitmapsDefaultRelativeWidth = 1.3f;
        float BitmapsDefaultBaseline = 0.0f;
        bool DebugDrawButtons = false;
        bool DebugLogFsCommands = false;
        bool EnableHelpers = true;
        bool EnableTips = true;
        bool EnableMiniMap = true;
        int32_t MaxUniqueTips = 2048;
        float GPSBigMapZoomMax = 2.2f;
        float GPSMiniMapZoom = 3.0f;
        bool EnableGPSMiniMapRotation = true;
        bool GPSMapRotationRelativeToHero = true;
        float MiniMapAlphaMin = 0.3f;
        float MiniMapAlphaMax = 1.0f;
        float CheckpointFadeDuration = 2.0f;
    } Flash;

    struct SFx {
        int32_t MaxFxBlank = 512;
        int32_t MaxFxParticles = 2560;
        int32_t MaxFxComposite = 1024;
        int32_t MaxFxRandom = 512;
        int32_t MaxFxMaterialSelector = 512;
        int32_t MaxFxLanguageSelector = 512;
        int32_t MaxFxSound = 512;
        bool UseSchedulingThread = true;
        bool UseoxFramework = true;
        bool UseFillrateLimit = false;
        bool DisableFxRendering = false;
        bool ShowFxWireframe = false;
        float FillrateLimit = 10.0f;
        int32_t NumJobsForUpdate = 4;
        int32_t MinParticlePerJobForUpdate = 120;
        int32_t NumJobsForDraw = 4;
        int32_t MinParticlePerJobForDraw = 150;
        bool ShowParticlesBoundingSpheres = false;
        bool ShowFXDummies = false;
        bool ShowLongFXNames = false;
        bool DumpRunningFXToDisk = false;
    } Fx;

    struct SPhysics {
        float Gravity = 9.8f;
        int32_t NbAdditionalThreadsPC = 1;
        int32_t NbAdditionalThreadsX360 = 4;
        int32_t NbAdditionalThreadsPS3 = 0;
        int32_t MaxMutex = 512;
        int32_t MaxQueuedEvents = 4000;
        int32_t NbIntegrationsPerSecond = 60;
        ConfigVec3 WorldMin = {-10000.0f, -10000.0f, -10000.0f};  // corners of the physics world
        ConfigVec3 WorldMax = {10000.0f, 10000.0f, 10000.0f};
        int32_t MinIslandsSize = 64;
        int32_t MaxRegisteredControllers = 1024;
        bool EnableDebugThrowBalls = false;
        bool EnableDebugAutoTuneRagdolls = false;
        bool EnableDebugNoPartialDyn = false;
        bool EnableDebugForceConcavePartialDyn = false;
        bool EnableDebugNoDeactivation = false;
        bool EnableRopeMultithread = true;
        bool LogRopes = false;  // each rope logs its tip, length and sleep every 0.25 s
        bool DisableDynamicClothes = false;
        bool EnableClothMultithread = true;
        float HeightMapThickness = 2.0f;
        int32_t MaxCharacterCarriers = 16;
        int32_t MaxCharacterContacts = 2048;
        bool EnableDebugSerializeConstraintsSurfaces = false;
    } Physics;

    struct SCamera {
        bool InvertMouse = false;
        bool DisableScenaricCameras = false;
        float Sensibility = 0.8f;
        float VelocityRotation = 1000.0f;
        int32_t ConfigCamGameUsed = 0;
        ConfigString DefaultCamera = "";
        ConfigString DefaultTarget = "Voskar";
    } Camera;

    struct SSystem {
        ConfigString DefaultWrittenLanguage = "EN";  // two-letter language codes
        ConfigString DefaultSpokenLanguage = "EN";
        bool LogToConsole = false;
        bool LogToFile = false;
        bool LogSequence = false;
        bool DisplayProfileBars = false;
        float WorkMemSize = 57.0f;  // MiB: ConfigMiBToBytes gives the byte count
        float GfxMemSize = 150.0f;  // MiB
        float FxMemSize = 16.0f;    // MiB
        float AiMemSize = 24.0f;    // MiB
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
        int32_t MaxClusterBanks = 64;
        int32_t MaxVisibilityTestObjects = 4096;
        int32_t MaxVisibilityContainers = 256;
        int32_t MaxPortalFrustumPlanes = 512;
        int32_t MaxPortalLocations = 8072;
        int32_t MaxCarriedEntities = 512;
        int32_t MaxCarriedZones = 384;
        int32_t MaxCarriedPaths = 256;
        int32_t MaxCarriedFxes = 256;
        int32_t MaxAnimTrackFxes = 256;
        int32_t MaxRatzProjectiles = 256;
        int32_t MaxBulletProxies = 256;
        int32_t MaxDecals = 4096;
        int32_t MaxAnimMatrices = 8192;
        int32_t MaxHiddenBones = 64;
        int32_t MaxMicroSkeletons = 8;
        int32_t MaxUserControlledBones = 64;
        int32_t MaxEntitiesInCinematic = 256;
        int32_t MaxDlistPrimitives = 32000;
        int32_t DlistVertexBufferSizeInBytes = 6000000;
        int32_t DlistIndexBufferSizeInVertices = 200000;
        int32_t MaxMultipleInstances = 42000;
        float SavegameSize = 2.0f;     // MiB
        float OptionsSaveSize = 0.1f;  // MiB
        float BankTimeSliceInGameAllowedTime = 0.015f;
        float BankTimeSliceOutOfGameAllowedTime = 0.03f;
        int32_t MaxFileErrors = 5;
        int32_t MaxDecalSplash = 256;
        int32_t MaxDecalSplashFire = 128;
        int32_t MaxDecalSplashStimulis = 128;
        int32_t MaxDecalFireBrush = 128;
        int32_t MaxDecalEntity = 512;
        int32_t MaxDecalEntityFire = 128;
        int32_t MaxDecalEntityStimulis = 128;
        int32_t MaxDecalSkid = 128;
        int32_t MaxDecalSkidFire = 64;
        int32_t MaxDecalSkidStimulis = 64;
        int32_t MaxDecalPath = 8;
        int32_t MaxDecalPathFire = 8;
        int32_t MaxDecalPathStimulis = 8;
        int32_t MaxDelayedDecal = 32;
        int32_t MaxDecalExplosion = 4;
        int32_t NbMaxRecurForDecalSkidSubdivision = 4;
        float DotTestMaxForDecalSkidSubdivision = 0.99f;
        float LodDistanceMultiplicator = 1.0f;
        bool DisableVibration = true;
        bool EnableLogMonitor = false;
    } System;

    struct SScript {
        float LuaPoolSize = 2.0f;  // MiB
        int32_t MaxLuaThreadNodes = 128;
        int32_t MaxLuaBlockingFunctionsParams = 128;
        int32_t MaxMessagesBeforeGC = 64;
        int32_t MaxEntityProxiesBeforeGC = 768;
        int32_t MaxBehaviorProxiesBeforeGC = 768;
        int32_t MaxZoneProxiesBeforeGC = 256;
        int32_t MaxColorProxiesBeforeGC = 256;
        int32_t MaxCurveProxiesBeforeGC = 256;
        int32_t MaxCellPhoneCallProxiesBeforeGC = 256;
        int32_t MaxPositionProxiesBeforeGC = 256;
        int32_t MaxPathProxiesBeforeGC = 256;
        int32_t MaxVideoSetupProxiesBeforeGC = 128;
        int32_t MaxTipsStackProxiesBeforeGC = 256;
        int32_t MaxHandlersBeforeGC = 768;
        int32_t MaxMemoryBeforeGC = 768;  // KiB
        int32_t MaxInstructionsPerCall = 10000000;
    } Script;

    struct SFireSystem {
        int32_t MaxFireParticles = 3000;
        int32_t MaxSmokeParticles = 1500;
        int32_t MaxHeatParticles = 500;
        int32_t MaxExtinguisherParticles = 500;
        bool EnableRendering = true;
        bool EnableLighting = true;
        bool EnableDListRendering = false;
        bool EnableQuery = false;
        bool CheapestFire = false;
    } FireSystem;

    struct SRainSystem {
        bool EnableRendering = true;
        float FarVisibility = 20.0f;
        int32_t MaxNodeAllocation = 10000;
        int32_t MaxNodeObjectAllocation = 10000;
        int32_t MaxObjectPerLeaf = 2;
        int32_t MinSubdivLevel = 1;
        int32_t MaxSubdivLevel = 4;
        float ClippingDistanceMin = 0.5f;
        float ClippingDistanceMax = 1.0f;
    } RainSystem;

    struct SElectricitySystem {
        bool EnableRendering = true;
    } ElectricitySystem;

    struct SGrassSystem {
        bool EnableRendering = true;
        float FarVisibility = 30.0f;
        float ScaleRange = 20.0f;
    } GrassSystem;

    struct SRopeRendering {
        int32_t MaxRopesCount = 16;
        int32_t AdditionalSubsectionsCountHint = 10;
        int32_t RecursiveSplitMaxDepth = 5;
        float RecursiveSplitSharpCurveAngleStart = 8.0f;
        float RecursiveSplitSharpCurveAngleEnd = 12.0f;
        float RecursiveSplitMinSegmentRatio = 0.1f;
    } RopeRendering;

    struct SStreaming {
        int32_t MaxSimultaneousSectors = 5;
        int32_t MaxMidResSectors = 8;
        int32_t MaxSimultaneousAreas = 2;
        float DistLoadSector = 150.0f;
        float DistLoadArea = 1025.0f;
        float DistRatioIgnoreDirection = 0.7f;
        float InterpretDirectionAtVelocity = 7.0f;
        float StreamingInstanceTimeInGame = 0.001f;
        float StreamingInstanceTimeOutOfGame = 0.01f;
        bool UseStaticObjectsProductionMode = true;
        bool LogStreamingTimes = false;
    } Streaming;

    struct SDebug {
        bool EnableAllocatedBlocksFill = true;
        bool EnableFreedBlocksFill = true;
        bool EnableMemoryDebugChecks = false;
        bool EnableDebugBreakDialog = true;
        bool HandleMarkers = false;
        ConfigString DefaultMarkerModel = "";
        bool FilterMarkersLoadedBanks = true;
        bool FilterMarkersChapterValidity = true;
        bool FilterMarkersNotRead = false;
        float ReadMarkersDuration = 2.0f;
        float GameUpdateDisplayDuration = 10.0f;
        bool UseHPDProductionMode = false;
        bool ShowDecalFirebrushes = false;
        int32_t ForcedFacialFXLOD = -1;
        ConfigString ForcedFacialFXAnim = "";
        bool HighlightObjectsModifiedByLED = true;
        bool LogHeroStates = false;
        bool LogVehicles = false;  // each vehicle's tuning, then its place, speed, gear and RPM each 0.5 s
        // Each second the fire steps' figures (brushes, clusters, jobs, impulses, probes); at the end their
        // sums.
        bool LogFireSteps = false;
        // As a fire heart activates, and each 0.5 s the active heart's fire lights.
        bool LogFireLights = false;
        bool LogFireHits = false;  // each fire hit a character takes: its name, the fire's power, its value
        // Each 0.5 s every burnable part's elements on fire and burnt out, its burn ratio and effect zones;
        // once when it breaks.
        bool LogBurners = false;
        // Each second the fire pipeline's last frame: quads per kind, batches, targets, heat rectangle.
        bool LogFireFrames = false;
        // The fire composition's view: 0 the picture, 1 to 6 one of its maps as it is (fire, position, heat
        // blur, smoke, heat, composition), 7 no fire drawn at all.
        int32_t FireStageMode = 0;
        bool LogInventorySelection = false;  // the open inventory's configuration, highlights, hands and view
        bool LogInventoryMenu = false;  // the inventory menu's labels, variables and the pockets at closing
        bool LogHandlingRecords = false;
        bool LogHandledStick = false;
        // Each frame's view as the 3-D scene receives it, with the followed entity's place and capsule.
        bool LogGameCamera = false;
        // The aim layer's view, pitch, yaw and head clearance when they change, at most once a second.
        bool LogAimLayer = false;
        // Each frame counts exactly 1/MaxFPS s of the clock and the frame cap does not wait: for tests
        // that need game time only, which then run at the processor's speed.
        bool EnableSteppedClock = false;
        // N above 0: right after AI hand-shake N, a query without segments for the hero's AI entity is
        // posted and its answer followed (logged); 0: none.
        int32_t AiProbeQueryFrame = 0;
        // The AI world's definition tree written to AiWorldDefinition.txt in the game folder at start.
        bool DumpAiWorldDefinition = false;
        // The AI entities' creation and activation, each second where every creature's AI entity stands,
        // and every stimulus the AI step realises.
        bool LogAiEntities = false;
        // Each decal an NPC drop leaves and the drops in use after drops end.
        bool LogNpcDrops = false;
        // Each NPC goto's arrival and each entry of an NPC guard's guard state.
        bool LogNpcMoves = false;
        bool LogRatz = false;  // a line of each Ratz every 0.5 s and on a change of place
        // "x0 y0 z0 x1 y1 z1": once the level's path data has loaded, the human family's mesh tells
        // whether the first point stands, the segment stays on it and how far a body gets along it.
        ConfigString AiProbeMesh = "";
        // Each second what the AI step's obstacle trees hold: dynamic obstacles, fire areas, tree nodes.
        bool LogAiObstacles = false;
        // "x0 y0 z0 x1 y1 z1 r flags": each second the hero's AI entity posts that segment query, and the
        // step that answers it traces the segment; both logged.
        ConfigString AiProbeSegment = "";
        // The demo walkers' paths (each new path or state), where each walks every 0.25 s and where it
        // arrives.
        bool LogAiPaths = false;
        // Each 0.5 s every burning grid's display mode and cells by class; each cell as it first lights.
        bool LogFireGrids = false;
        // Each second the fire pipeline's burning meshes: ember and flame meshes, the active ones, sprites
        // and the first ember mesh's remaining fuel share and fade.
        bool LogBurningMeshes = false;
    } Debug;

    struct SScreenshot {
        bool EnableHires = true;
        bool EnablePanoramic = false;
        bool EnableCameraRevolution = false;
        float RevolutionTargetDistance = 10.0f;
        int32_t RevolutionNbShoots = 12;
        int32_t HiresIncreaseSize = 3;
        float HiresSampleMinSpace = 0.2f;
        float HiresPixSamplingWidth = 0.4f;
    } Screenshot;

    // Set by the loader: the oldest bank data it accepts.
    float RequiredBankVersion = 1.019f;
    uint32_t RequiredBankTag = 0x01030000;  // the low byte is not compared
    uint32_t RequiredBankBuild = 0x0306011F;

    struct SVersion {
        bool VersionOutput = false;
    } Version;

    struct SCheat {
        bool UseCommandCheats = true;
        bool DisplayCommandCheats = true;
        bool HeroInvincible = false;
        bool InfiniteAmmo = false;
        bool PetrolAmmoDecay = false;
        bool InfiniteBatteries = false;
        float HeroCheatFlyHzVelocity = 8.0f;
        bool FlyEyes = false;
        bool UnlockAllSequences = false;
        float SpectroMeterOverride = -1.0f;
    } Cheat;

    struct SInventory {
        bool UseDebugInventory = false;
        int32_t ConfigUsed = 1;
        bool UseFavorites = true;
        bool UseFavoritesInGameFlash = true;
        bool UseDefaultFavorites = false;
        bool EnableMouseSelection = true;
        bool UseInventoryTips = true;
    } Inventory;

    struct SSubjView {
        bool DrawLaser = true;
        bool DrawImpactLaser = true;
        bool ForceInvertUpDown = false;
        bool ForceInvertLeftRight = false;
        bool OverrideEnnemyTest = false;
    } SubjView;

    struct SLifeSystem {
        bool DebugDisplayInjuries = false;
        bool DebugDisplayHeal = true;
    } LifeSystem;

    struct SAtmoFXes {
        bool HandleFogPatches = true;
        bool HandleLeaves = true;
        bool WaterDyn = true;
    } AtmoFXes;

    struct STyreMarks {
        bool Enable = true;
    } TyreMarks;

    struct SHeroRope {
        bool UseLeaveKeyForJumpOuts = true;
        bool FloorJumpAllowed = false;
    } HeroRope;

    struct SAnimation {
        int32_t NbCmdPlayMax = 64;
        int32_t NbCmdBlendNMax = 32;
        int32_t NbCmdMixerMax = 32;
        int32_t NbCmdExecMax = 32;
        int32_t NbCmdSetVarMax = 32;
        int32_t NbCmdSwitchMax = 32;
        int32_t NbCmdOperatorMax = 32;
        int32_t NbCmdFilterMax = 64;
        int32_t NbCmdMixTransMax = 32;
    } Animation;
};

extern CGameConfig g_GameConfig;
// CONF.INI, kept open for the whole run: some subsystems read their own keys from it.
extern CIniFile g_ConfigIni;

// Loads g_ConfigIni from "../../CONF.INI", else from "CONF.INI". Returns whether either was read; when
// neither was, why says what became of each ("../../CONF.INI: not found; CONF.INI: empty").
bool LoadConfigIni(std::string* why = nullptr);
// Fills config from g_ConfigIni (or from ini), defaults first: a key that is missing or unreadable
// keeps its default, so a reader without a file yields the defaults.
void LoadGameConfig(CGameConfig& config);
void LoadGameConfig(CGameConfig& config, const CIniFile& ini);

// A CONF.INI count that sizes an allocation (a pool, a queue, an array) and the values it may take.
struct ConfigCountRule {
    const char* section;
    const char* key;
    int32_t min;
    int32_t max;
};
// The rules of every such count, in the order of the keys.
const ConfigCountRule* ConfigCountRules(size_t* count);
// A count out of its rule's range, or written but not a readable 32-bit number, would size memory the game
// cannot have (or none at all): each one gets its default back, with one line saying why.
std::vector<std::string> RefuseBadConfigCounts(CGameConfig& config, const CIniFile& ini);

// Memory sizes are configured in mebibytes: the byte count is truncated toward zero, and 0 for a
// size that is not positive.
inline size_t ConfigMiBToBytes(float mebibytes) {
    return mebibytes > 0.0f ? size_t(double(mebibytes) * 1048576.0) : 0;
}
