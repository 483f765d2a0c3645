#include "game/core/frame/flash_manager_slot.h"

#include "engine/flash/oxcflash.h"
#include "engine/platform/input/oxdev.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/frame_timer.h"
#include "game/core/startup/log_channels.h"
#include "game/objects/registry/manager.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/movie_host.h"
#include "game/ui/pad_keys/pad_key_source.h"

namespace {

constexpr uint32_t kMovieKind = 1678;

class CMovieHostSlot final : public CManagerInterface {
  public:
    CMovieHostSlot() : CManagerInterface(kFlashManagerSlot, "g_FlashManager") {}

    void OnEngineCreate() override {
        MovieHost().SetLog(&g_GameLogChannel);
        MovieHost().SetLogFsCommands(g_GameConfig.Flash.DebugLogFsCommands);
        // The movies' Trace lines go where the game's own lines go.
        g_oxCFlash.reportSink = g_GameLogChannel.Sink();
    }
    void OnEngineDestroy() override {
        MovieHost().Stop();
        g_oxCFlash.reportSink = nullptr;
    }
    // Last of the frame's updates, before the movies are drawn; it goes on while the game is paused.
    void UpdatePass4() override {
        // The menu actions become the movie's keys (Return is FLASH_ENTER's, 13); the head-up movie takes
        // the stick's directions first.
        keys_.Update(g_FrameTimer.realFrameTime);
        const uint32_t key = keys_.KeyFor(true);
        float x, y;
        uint32_t buttons;
        if (oxDevReadPointer(&x, &y, &buttons)) CMovieHost::SetPointer(x, y, buttons);
        MovieHost().Update(g_FrameTimer.realFrameTime, g_FrameTimer.realTime, key);
    }
    void OnBankLoaded(CResourceBank* bank) override {
        if (!IsMainBank(bank)) return;
        uint32_t size = 0;
        const uint8_t* movie = FindMainBankMovie(bank, &size);
        if (!movie)
            bank->RefuseRecord("DEMOHUD1",
                               "the head-up movie is missing from the bank's movies: no "
                               "head-up display is shown");
        MovieHost().Play(movie, size, bank->HashPath());
    }
    // Before the bank's data goes: the movie is read in place.
    void OnBankUnloading(CResourceBank* bank) override {
        if (IsMainBank(bank)) MovieHost().Stop();
    }

  private:
    static bool IsMainBank(const CResourceBank* bank) { return bank && !bank->Parent(); }

    CPadKeySources keys_;
};

}  // namespace

CManagerInterface* InstallFlashManagerSlot() {
    static CMovieHostSlot slot;
    return &slot;
}

const uint8_t* FindMainBankMovie(const CResourceBank* bank, uint32_t* size) {
    *size = 0;
    const int32_t list = KindListIndex(kMovieKind);
    if (!bank || list < 0) return nullptr;
    return static_cast<const uint8_t*>(
        bank->KindList(static_cast<size_t>(list)).FindSized(CMovieHost::kDemoHudId, size));
}
