#include "game/core/frame/flash_manager_slot.h"

#include "game/core/startup/log_channels.h"
#include "game/objects/registry/manager.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/movie_host.h"

namespace {

constexpr uint32_t kMovieKind = 1678;

class CMovieHostSlot final : public CManagerInterface {
  public:
    CMovieHostSlot() : CManagerInterface(kFlashManagerSlot, "g_FlashManager") {}

    void OnEngineCreate() override { MovieHost().SetLog(&g_GameLogChannel); }
    void OnEngineDestroy() override { MovieHost().Stop(); }
    void OnBankLoaded(CResourceBank* bank) override {
        if (!IsMainBank(bank)) return;
        uint32_t size = 0;
        const uint8_t* movie = FindMainBankMovie(bank, &size);
        MovieHost().Play(movie, size);
    }
    // Before the bank's data goes: the movie is read in place.
    void OnBankUnloading(CResourceBank* bank) override {
        if (IsMainBank(bank)) MovieHost().Stop();
    }

  private:
    static bool IsMainBank(const CResourceBank* bank) { return bank && !bank->Parent(); }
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
