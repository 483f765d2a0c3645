// The controls page's binding list: the 53 lines of the three tabs (on foot, objects and inventory,
// vehicles), each binding up to six actions together to one channel; a working copy of the active binding
// set that the page edits and writes back when the player validates; the key capture that reads the
// input devices directly (a calibration of the resting state, then one key, button or held axis); the
// conflict checks against the actions that compete for a key; and the switches to the pad layouts.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/input/oxdev.h"
#include "game/core/input/input_config.h"
#include "game/ui/flash/lists/scroll_list.h"

class CFlashMovie;
class oxLogChannel;

struct ControlEntry {
    int32_t tab;         // 0 on foot, 1 objects and inventory, 2 vehicles
    char icon[12];       // the line's "bt_action"
    uint64_t name;       // caption text id, 0 for none
    int32_t actions[6];  // the first is the line's own; -1 for none
};

constexpr int32_t kControlEntryCount = 53;
constexpr int32_t kGuardedControlLine = 35;  // shows no binding while a pad layout is in use
extern const ControlEntry kControlEntries[kControlEntryCount];

// Two actions compete for a key when both have a group and the groups are equal or meet in the masks.
bool ActionsCompete(int32_t action, int32_t other);

// A key's name as the movie shows it: the masculine ordinal becomes the degree sign, "#" is doubled (a lone
// one would start markup), and the Latin-1 text becomes UTF-8.
void KeyDisplayName(const char* latin1, char* out, size_t size);

class CKeyCapture {
  public:
    enum State : int32_t { kIdle, kCalibrating, kPrompt, kWaitPress, kWaitReturn };
    static constexpr int32_t kMaxRecords = 1024;
    static constexpr int32_t kMaxChanges = 8;
    static constexpr float kCalibrationSeconds = 2.0f;
    static constexpr float kAnalogChange = 0.25f;
    static constexpr float kAnalogHoldSeconds = 0.5f;
    // What the popup text shows.
    enum Shown : int32_t { kShowNone, kShowCalibration, kShowPrompt, kShowIdle, kShowTooMany, kShowRelease };

    struct Record {
        char device[kDevNameSize];
        char channel[kDevNameSize];
        float analog;
        int32_t pressed;
    };
    struct Change {
        oxDevice* device;
        oxDevChannel* channel;
        uint8_t newState;  // 1: released, or the value went down
    };

    void Begin();
    // The prompt for a line titled so; false (nothing opens) before the calibration has ended.
    bool Prompt(const char* title);
    void Update(float seconds);
    void ClosePopup();

    int32_t state = kIdle;
    CFlashMovie* movie = nullptr;
    oxLogChannel* log = nullptr;
    oxDevChannel* captured = nullptr;
    uint8_t direction = 0;
    uint8_t pair = 0;
    Record records[kMaxRecords];
    int32_t recordCount = 0;
    bool snapshot = false;
    Change changes[kMaxChanges];
    int32_t changeCount = 0;
    float timer = 0.0f;
    int32_t shown = kShowNone;

  private:
    void TakeSnapshot();
    void DetectChanges();
    void ShowText(int32_t what, uint64_t textId);
    bool overflowTold_ = false;
};

class CControlsList final : public CFlashScrollList {
  public:
    static constexpr int32_t kTabs = 3;
    static constexpr const char* kPath = "/options/configuration/array";

    CControlsList();
    ~CControlsList() override;

    uint32_t HandleCommand(const char* command) override;
    int32_t ItemCount() const override;
    void Refresh() override;
    void Open() override;
    void Close() override;
    void RefreshLine(int32_t item, int32_t line) override;
    void AfterScroll() override;
    void SetCurrentLine(int32_t line, bool notify) override;
    void Update(float seconds);

    // The line of the whole table an item of the current tab is.
    int32_t EntryIndex(int32_t item) const;
    int32_t TabBase(int32_t tab) const;
    const CBindingSet& Working() const { return working; }
    // The last conflict's message.
    const char* ConflictText() const { return conflictText_; }

    CBindingSet working;
    bool mouseLook = false;
    bool x360 = false;
    bool genericPad = false;
    bool capturing = false;
    bool calibrating = false;
    bool modified = false;
    bool specialTab = false;  // tab 4 is shown
    CKeyCapture capture;
    int32_t currentEntry = -1;
    int32_t conflictingEntry = -1;
    int32_t conflictingAction = -1;  // the holding action of the last conflict
    int32_t knownPad = -1;
    int32_t curTab = 0;
    int32_t tabCounts[kTabs] = {};
    int32_t captureLine = -1;  // the entry the capture is for
    oxLogChannel* log = nullptr;

  private:
    void EndCapture();
    void BindEntry(int32_t entry, const oxDevChannel* channel);
    void ClearEntry(int32_t entry);
    void ToggleMouseLook();
    void SwitchToX360();
    void SwitchToGenericPad();
    void RestoreDefaults();
    void SetMovieText(const char* variable, const char* text);
    void SetMovieInt(const char* variable, int32_t value);
    void PopUp(const char* label);
    void FreeWorking();
    char conflictText_[129] = {};  // the conflict message, cut at 128 characters; the movie links it
};
