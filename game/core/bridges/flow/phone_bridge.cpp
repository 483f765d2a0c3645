#include "game/core/bridges/flow/phone_bridge.h"

#include <memory>

#include <strings.h>

#include "engine/render/core/geometry/material.h"
#include "game/cinematic/cinematic.h"
#include "game/core/bridges/world/hero_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/engine.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/frame/game_flow.h"
#include "game/core/input/input_actions.h"
#include "game/core/progress/options.h"
#include "game/core/progress/progress_state.h"
#include "game/core/progress/progress_world.h"
#include "game/core/startup/log_channels.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/banks/ui_settings/bank_ui_settings.h"
#include "game/resources/global_game_data.h"
#include "game/script/debug/debug_functions.h"
#include "game/script/world/behavior_proxy.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/movie_host.h"
#include "game/ui/pad_keys/pad_key_source.h"
#include "game/ui/phone/cell_phone.h"
#include "game/world/chapters/chapter.h"
#include "game/world/language/language_file.h"
#include "game/world/streaming/cluster_streaming.h"

namespace {

// The chapters are the main bank's: while it is not loaded (a quit unloading it) none is current.
CChapter* PhoneChapter() {
    return g_GameData.IsReady() ? dynamic_cast<CChapter*>(Progress::CurrentCheckpoint()) : nullptr;
}

CClusterEntity* PhoneClusterOf(CEntity& entity) {
    return entity.IsKindOf(CClusterEntity::s_ClassDesc.code) ? static_cast<CClusterEntity*>(&entity)
                                                             : nullptr;
}

// The first bank of a cluster entity once it has reached its loaded states.
CResourceBank* PhoneLoadedBank(CEntity& entity) {
    const CClusterEntity* cluster = PhoneClusterOf(entity);
    if (!cluster || !cluster->records || cluster->recordCount == 0) return nullptr;
    CResourceBank* bank = cluster->records[0].bank;
    return bank && (bank->state == 9 || bank->state == 10) ? bank : nullptr;
}

// The phone data's view of the game: the chapters, the banks' entities and the cinematic banks that voice
// calls load through their cluster entities, and the progress state's taken counts (table 0 the game's,
// table 1 since the last checkpoint). The spectrometer is not there yet: its stand-in says so.
class CGamePhoneWorld final : public ICellPhoneWorld {
  public:
    int32_t TakenCount(int32_t table, int32_t type) const override {
        if (type < 0 || type >= CProgressState::kStatisticCount) return 0;
        if (table == 0) return g_ProgressState.statistics[type];
        return table == 1 ? g_ProgressState.statisticsSinceCheckpoint[type] : 0;
    }
    uint32_t TakenSubTypes(int32_t type) const override {
        return type >= 0 && type < CProgressState::kStatisticCount ? g_ProgressState.statisticMasks[type]
                                                                   : 0u;
    }
    bool ChapterLoaded() const override { return PhoneChapter() != nullptr; }
    bool HasCurrentChapter() const override { return PhoneChapter() != nullptr; }
    CEntity* FindEntity(CResourceBank* bank, uint64_t id) const override {
        return bank && id ? BehaviorWorld().FindEntity(bank, id) : nullptr;
    }
    bool RequestCinematicBank(CEntity& entity) override {
        CClusterEntity* cluster = PhoneClusterOf(entity);
        if (!cluster) return false;
        cluster->RequestRecordLoad(0, (cluster->clusterProps & kClusterLoadFlag) != 0);
        return true;
    }
    bool CinematicBankLoaded(CEntity& entity) const override { return PhoneLoadedBank(entity) != nullptr; }
    void* FindPlayableCinematic(CEntity& entity, const char* name, CWeakRefAnchor** anchor) const override {
        CResourceBank* bank = PhoneLoadedBank(entity);
        if (!bank || !name) return nullptr;
        const CResourceTypeTable& table = bank->Table(size_t(TypeTableIndex("Entity")));
        for (int32_t i = 0; i < table.Count(); ++i) {
            auto* cinematic = dynamic_cast<CCinematic*>(table.Objects()[i]);
            if (cinematic && strcasecmp(cinematic->name, name) == 0) {
                *anchor = cinematic->bank;
                return cinematic;
            }
        }
        return nullptr;
    }
    void ReleaseCinematicBank(CEntity& entity) override {
        if (CClusterEntity* cluster = PhoneClusterOf(entity)) cluster->RequestRecordRelease(0, 0);
    }
    uint32_t CinematicFlags(void* cinematic) const override {
        return static_cast<CCinematic*>(cinematic)->state;
    }
    void SetCinematicFlags(void* cinematic, uint32_t flags) override {
        static_cast<CCinematic*>(cinematic)->state = flags;
    }
};
CGamePhoneWorld s_phoneWorld;

// The bank's movie and its adapter.
struct CPhoneMovie {
    CFlashMovie* movie = nullptr;
    CResourceBank* bank = nullptr;
    std::unique_ptr<CFlashCellPhoneMovie> adapter;
};
CPhoneMovie s_phoneMovie;

void DropPhoneMovie() {
    g_CellPhoneManager.SetUp(nullptr);
    g_CellPhoneManager.miniMap.gpsBitmap = 0;
    if (s_phoneMovie.movie) {
        if (MovieHost().Overlay(CMovieHost::kPhoneSlot) == s_phoneMovie.movie->player)
            MovieHost().SetOverlay(CMovieHost::kPhoneSlot, nullptr, nullptr);
        if (s_phoneMovie.movie->playing) CFlashManager::Stop(s_phoneMovie.movie);
        g_FlashManager.DestroyMovie(s_phoneMovie.movie);
    }
    s_phoneMovie = CPhoneMovie();
}

CFlashMovie* MakePhoneMovie(const ResourceRefList* refs, CResourceBank* bank) {
    return g_FlashManager.CreateMovieFromRefs("CellPhone", bank, refs, false);
}

// ---- The map: the [Flash] keys, the hero, the roots of the game data's map records, the pad.

void SetUpPhoneMap() {
    const CGameConfig::SFlash& flash = g_GameConfig.Flash;
    g_CellPhoneManager.miniMapEnabled = flash.EnableMiniMap;
    g_CellPhoneManager.gpsZoomMax = flash.GPSBigMapZoomMax;
    g_CellPhoneManager.miniMapZoom = flash.GPSMiniMapZoom;
    g_CellPhoneManager.options.mapRotation = flash.EnableGPSMiniMapRotation;
    g_CellPhoneManager.mapRotation = flash.EnableGPSMiniMapRotation;
    g_CellPhoneManager.miniMap.rotationRelativeToHero = flash.GPSMapRotationRelativeToHero;
    g_CellPhoneManager.mapAlphaMin = flash.MiniMapAlphaMin;
    g_CellPhoneManager.mapAlphaMax = flash.MiniMapAlphaMax;
}

bool MapHeroPosition(Vec4* position) {
    const VoskarEntity* hero = BridgedHero();
    if (!hero) return false;
    *position = hero->worldMatrix.r[3];
    position->w = 1.0f;
    return true;
}

bool MapHeroFacing(Vec4* direction) {
    const VoskarEntity* hero = BridgedHero();
    if (!hero) return false;
    *direction = hero->worldMatrix.r[2];
    return true;
}

// The roots are the game data's map records, burned when the player has burned all of their roots.
int32_t MapRootCount() {
    return g_GameData.IsReady() ? g_GameData.rootsInfluenceZones.count : 0;
}

bool MapRoot(int32_t index, CMapRoot* root) {
    if (!g_GameData.IsReady() || index < 0 || index >= g_GameData.rootsInfluenceZones.count) return false;
    const MapPositionRecord& record = g_GameData.rootsInfluenceZones.elements[index];
    root->position = {record.placement.position[0], record.placement.position[1],
                      record.placement.position[2], 1.0f};
    root->flags = record.roots.values;
    root->flagCount = record.roots.count;
    root->multipleCount = record.roots.count;
    root->radius = record.influenceRadius;
    root->circle = record.displayOnlyZoneOnMap;
    root->offMap = !record.valid;
    return true;
}

bool MapFlagSet(uint32_t root) {
    return root >= 1 && root <= 62 && (g_ProgressState.burnedRoots & (uint64_t{1} << root)) != 0;
}

float PadAnalog(int32_t action) {
    return ActivePadKeyInput().Analog(action);
}

void MapGpsPad(MapGpsInput* input) {
    // The pad's zoom and the four scroll actions; the mouse is not read.
    input->zoomAxis = PadAnalog(PL_ACTION_CAM_UP);
    input->scrollX = PadAnalog(PL_ACTION_FLASH_RIGHT) - PadAnalog(PL_ACTION_FLASH_LEFT);
    input->scrollY = PadAnalog(PL_ACTION_FLASH_DOWN) - PadAnalog(PL_ACTION_FLASH_UP);
}

void InstallPhoneMap() {
    CMiniMap::Hooks& map = g_CellPhoneManager.miniMap.hooks;
    map.heroPosition = MapHeroPosition;
    map.heroFacing = MapHeroFacing;
    map.rootCount = MapRootCount;
    map.root = MapRoot;
    map.flagSet = MapFlagSet;
    map.frameTime = [] { return g_FrameTimer.realFrameTime; };
    map.gpsInput = MapGpsPad;
    CCellPhoneManager::Hooks& hooks = g_CellPhoneManager.hooks;
    // The head-up map and the pages run while the game plays and only the phone holds it.
    hooks.screenStepAllowed = [] {
        return g_GameFlow.state == CGameFlow::kGamePlay &&
               (g_PauseRequest & ~CCellPhoneManager::kPhonePauseBit) == 0;
    };
    hooks.screenInput = [] {
        if (s_phoneMovie.movie && s_phoneMovie.movie->playing)
            g_FlashManager.UpdateInput(s_phoneMovie.movie, false);
    };
    hooks.menuStick = [](float* x, float* y) {
        *x = PadAnalog(PL_ACTION_FLASH_ANALOG_RIGHT) - PadAnalog(PL_ACTION_FLASH_ANALOG_LEFT);
        *y = PadAnalog(PL_ACTION_FLASH_ANALOG_UP) - PadAnalog(PL_ACTION_FLASH_ANALOG_DOWN);
    };
}

// The head-up display comes up with the game: the phone put away shows its mini-map.
// A cinematic that holds the interface back hides it until it ends.
void RequestHudMap() {
    if (InCinematicFlag()) {
        if (g_CellPhoneManager.hudShown) g_CellPhoneManager.hudHideRequest = true;
        g_CellPhoneManager.hudShowRequest = false;
        return;
    }
    if (g_GameFlow.state == CGameFlow::kGamePlay && !g_CellPhoneManager.phoneOpen &&
        !g_CellPhoneManager.hudShown)
        g_CellPhoneManager.hudShowRequest = true;
}

uintptr_t MaterialPicture(void* object) {
    auto* material = static_cast<oxGfxMaterial*>(object);
    if (!material) return 0;
    const oxGfxTextureMap::Node* first = material->textures.Begin();
    return first == oxGfxTextureMap::End() ? 0 : reinterpret_cast<uintptr_t>(first->value.texture);
}

void SetUpPhone(CBankUiSettings& settings, UiGroup group) {
    const TextsAndFlashRefs* block = settings.ScreenBlock(group);
    DropPhoneMovie();
    if (!block) return;
    CFlashMovie* movie = MakePhoneMovie(&block->flash, block->bank);
    if (!movie) return;
    s_phoneMovie.movie = movie;
    s_phoneMovie.bank = block->bank;
    s_phoneMovie.adapter = std::make_unique<CFlashCellPhoneMovie>(movie);
    movie->controller = &g_CellPhoneManager.screen;
    // Drawn while the phone shows it (its head-up map or the open phone).
    MovieHost().SetOverlay(CMovieHost::kPhoneSlot, movie->player, movie);
    SetUpPhoneMap();
    // The GPS bitmap is the first object of the settings' GPS-bitmap list, a material: the movie draws its
    // picture, the material's first texture.
    g_CellPhoneManager.miniMap.gpsBitmap =
        MaterialPicture(GetFirstRefListObject(settings.cellPhoneGpsBitmap));
    g_CellPhoneManager.ringNoise = settings.ringNoise;
    g_CellPhoneManager.smsRingNoise = settings.smsRingNoise;
    g_CellPhoneManager.SetUp(s_phoneMovie.adapter.get());
}

// What scripts asked of the phone since the last frame: the calls manager, whether calls are enabled and a
// request to open it.
void TakeScriptRequests() {
    ScriptPhoneState& state = ScriptFrontEnd().Phone();
    g_CellPhoneManager.callsEnabled = state.callsEnabled;
    if (state.callsManager.value != g_CellPhoneManager.callsManager.value)
        g_CellPhoneManager.callsManager.Set(state.callsManager.anchor, state.callsManager.value);
    if (state.openRequested) {
        g_CellPhoneManager.openRequest = true;
        state.openRequested = false;
    }
    state.isOpen = g_CellPhoneManager.phoneOpen;
    RequestHudMap();
}

}  // namespace

void ReleaseCellPhoneMovie(const CBankUiSettings& settings) {
    if (s_phoneMovie.bank && settings.cellPhone.bank == s_phoneMovie.bank) DropPhoneMovie();
    // The settings' noises go with them.
    const bool ours = (settings.ringNoise && g_CellPhoneManager.ringNoise == settings.ringNoise) ||
                      (settings.smsRingNoise && g_CellPhoneManager.smsRingNoise == settings.smsRingNoise);
    if (ours) {
        g_CellPhoneManager.StopRinging();
        g_CellPhoneManager.ringNoise = g_CellPhoneManager.smsRingNoise = nullptr;
    }
}

void InstallCellPhone() {
    SetCellPhoneWorld(&s_phoneWorld);
    SetCellPhoneOwner(&g_CellPhoneManager);
    SetScriptCellPhone(&g_CellPhoneManager);
    SetUiGroupSetup(kUiCellPhone, SetUpPhone);
    g_CellPhoneManager.log = &g_GameLogChannel;
    CCellPhoneManager::Hooks& hooks = g_CellPhoneManager.hooks;
    hooks.frameStart = TakeScriptRequests;
    hooks.now = [] { return g_FrameTimer.realTime; };
    hooks.noiseSource = []() -> CEntity* { return BridgedHero(); };
    // The world runs while the game plays, held by the phone's own pause or not.
    hooks.worldRunning = [] { return g_GameFlow.state == CGameFlow::kGamePlay; };
    hooks.chapterLoaded = [] { return PhoneChapter() != nullptr; };
    hooks.inputAllowed = [] { return ActivePadKeyInput().Active(); };
    hooks.togglePressed = [] { return ActivePadKeyInput().IsPressed(PL_ACTION_CELLPHONE_TOGGLE); };
    hooks.vibrationOn = [] { return (g_Options.flags & kOptionFlagVibration) != 0; };
    // The open phone holds the game with its own bit of the pause request word.
    hooks.setPaused = [](bool paused) {
        if (paused)
            g_PauseRequest |= CCellPhoneManager::kPhonePauseBit;
        else
            g_PauseRequest &= ~CCellPhoneManager::kPhonePauseBit;
        if (g_GameFlow.state != CGameFlow::kGamePlay) return;
        if (paused)
            g_GameFlow.Pause();
        else if (g_PauseRequest == 0)
            g_GameFlow.Resume();
    };
    hooks.text = [](uint64_t id) -> const char* { return g_LanguageFileManager.GetText(id); };
    InstallPhoneMap();
}
