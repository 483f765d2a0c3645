// The interface settings every resource bank carries in its main data tree: the common texts, the Unicode
// font movie, the texts and movies of the screens (general, main menu, chapter menu, cell phone, helper,
// tips), the chapter pictures, the front-end sounds, the bitmaps the movies draw with their font set-ups,
// the path-data entries and a few world settings.
//
// The bank reads them with its main tree, binds and activates them with its type tables (state 8) and
// deactivates and releases them before its tables when it unloads. Activation hands each screen group that
// names a movie to the set-up its screen registered (SetUiGroupSetup); a group without one is skipped.
// Main thread only.
#pragma once

#include "game/objects/doors/stimulus_fx.h"

#include <cstdint>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/motions/qte_prompt.h"
#include "game/objects/resource.h"
#include "game/resources/descriptors.h"
#include "game/resources/ref_lists.h"

class CResourceBank;

// The screen groups, in the order Activate hands them over.
enum UiGroup : uint32_t {
    kUiCommonTexts = 0,
    kUiUnicodeFont,
    kUiGeneral,
    kUiMainMenu,
    kUiChaptersMenu,
    kUiChaptersBitmaps,
    kUiCellPhone,
    kUiHelper,
    kUiTips,
    kUiFlashBitmaps,
    kUiGroupCount,
};

// Kinds the settings name.
enum : uint32_t {
    kUiKindPathData = 1666,
    kUiKindMovie = 1678,
};

// A front-end sound: FlashName, and the sound of the first kind-1676 reference of "SoundFile".
using FrontEndSoundEntry = NamedRefElement;

// A bitmap-font set-up: "BitmapName", "RelativeWidth" (1.3), "BaseLine" (0).
struct BitmapFontSetup {
    const char* bitmapName = "";
    float relativeWidth = 1.3f;
    float baseLine = 0.0f;
};

// A path-data entry: "PathDataFamily" (-1), "ObjId" (0), the id of the first kind-1666 reference of
// "ObjBinaryFile", and the path data it binds to. Looked up by family (FindDescriptorRecord).
struct PathDataEntry {
    int32_t family = -1;
    uint32_t objId = 0;
    uint64_t dataId = 0;
    void* data = nullptr;
};

class CBankUiSettings : public CResource {
  public:
    // ReadNameAndHash, then every key of the table in order; what was read before is forgotten first.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Empties every list and array and forgets every binding.
    void Clear() override;
    // Resolves every reference against the owning bank and its ancestors; the front-end sounds join the
    // global list of named sounds and the FlashBitmaps list the global list of bitmap lists.
    void Bind() override;
    // Undoes Bind (the release step).
    void Unbind() override;
    // Hands the groups to their screens' set-ups in the order of UiGroup; the chapter pictures (their
    // kind-1669 group) become the current chapter bitmap list.
    void Activate() override;
    // The screens' release hook (texts, showing screens, the Unicode font), then the chapter bitmap list
    // when this bank gave it, the bitmap list's registration and the path-data bindings.
    void Deactivate() override;

    // The first bound movie of the list, or null.
    static void* GetFlashObject(const ResourceRefList& list);
    // The path data of the id in the bank's kind-1666 list, then its ancestors'; null when none.
    static void* FindPathData(const CResourceBank* bank, uint64_t id);

    // The reference list of a group that has one (null for the common texts).
    const ResourceRefList* GroupList(UiGroup group) const;
    const TextsAndFlashRefs* ScreenBlock(UiGroup group) const;

    uint64_t commonTextsId = 0;  // "FlashCommonTexts"
    void* commonTexts = nullptr;
    ResourceRefList unicodeFont;
    TextsAndFlashRefs general, mainMenu, chaptersMenu;
    ResourceRefList chaptersBitmaps;
    TextsAndFlashRefs cellPhone;
    ResourceRefList cellPhoneGpsBitmap;
    // "CellPhoneRingNoise" and "CellPhoneSMSRingNoise": the noises the ringing phone makes around the
    // hero (null without one). "FogPatchesSetup" and "LeavesSetup" belong to subsystems not built yet: kept
    // unread, their objects stay null. The phone's two quick-time prompts ("CellPhoneQTE",
    // "CellPhoneSMSQTE") are made in the bank's memory when their node has data.
    CStimulusFx* ringNoise = nullptr;
    CStimulusFx* smsRingNoise = nullptr;
    CStimulusFx ringNoiseRecord, smsRingNoiseRecord;
    BoundRef noMiniMapZone;  // "CellPhoneNoMiniMapZone"
    CQTEPrompt* qtePrompt = nullptr;
    CQTEPrompt* smsQtePrompt = nullptr;
    TextsAndFlashRefs helper, tips;
    NamedRefArray flashSounds;  // "FlashSounds"
    ResourceRefList flashBitmaps;
    int32_t bitmapSetupCount = 0;  // "FlashBitmapsSetups"
    BitmapFontSetup* bitmapSetups = nullptr;
    int32_t pathDataCount = 0;  // "PathDataEntries"
    PathDataEntry* pathData = nullptr;
    void* fogPatchesSetup = nullptr;
    void* leavesSetup = nullptr;
    BoundRef rainZone;  // "RainZone"
    float genericActingMaxDistance = 25.0f;
    BoundRef deadRatZPool;  // "DeadRatZPool"

  private:
    // Logs what the bank's settings bound when they hold anything.
    void ReportActivation() const;

    bool bitmapsRegistered_ = false;
};

// A screen's set-up of its group, called by Activate with the settings of the bank being activated.
using UiGroupSetup = void (*)(CBankUiSettings& settings, UiGroup group);
void SetUiGroupSetup(UiGroup group, UiGroupSetup setup);
// What the screens undo for a bank being deactivated: its common texts, its showing screens' movies and
// the Unicode font of every live screen. Called first by Deactivate.
using UiSettingsRelease = void (*)(CBankUiSettings& settings);
void SetUiSettingsRelease(UiSettingsRelease release);

// The current chapter bitmap list (the kind-1669 group of the last bank activated with chapter pictures)
// and the bank settings that gave it; null when none.
RefGroup* CurrentChapterBitmaps();
const CBankUiSettings* CurrentChapterBitmapsOwner();

// The registered bitmap lists (FlashBitmaps of every bound bank), in registration order.
int32_t BitmapListCount();
const ResourceRefList* BitmapList(int32_t index);
// The set-ups that came with bitmap list `index`.
const CBankUiSettings* BitmapListOwner(int32_t index);
