/*
 * Lets the AI look up path-data records in the loaded banks through one stateless object, which
 * InstallAiPathDataBanks registers and RemoveAiPathDataBanks withdraws. A look-up starts at an
 * active bank and climbs through its parents. The block it hands out is the bank's own, so it may
 * be used only while that bank stays loaded.
 */
#include "game/core/bridges/flow/ai_path_data_bridge.h"

#include "game/ai/pathdata/ai_path_data.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/ui_settings/bank_ui_settings.h"

namespace {

class CBankPathData final : public IAiPathDataBanks {
  public:
    // The bank list changes only under the AI lock, which the AI step holds while it looks.
    int32_t BankCount() const override { return g_ClusterBankManager.ActiveCount(); }
    bool FindRecord(int32_t index, int32_t family, uint32_t key, CAiBankPathRecord* out) const override {
        if (index < 0 || index >= BankCount() || !out) return false;
        const PathDataEntry* first = nullptr;
        const PathDataEntry* match = nullptr;
        // An exact key ends the climb at once; otherwise the first record of the family, nearest
        // bank first, is used. With keys 4 and 7 in the family, key 7 finds its own record and key
        // 9 gets that of key 4.
        for (const CResourceBank* bank = g_ClusterBankManager.ActiveBank(index); bank && !match;
             bank = bank->Parent())
            for (int32_t i = 0; i < bank->descriptor.pathDataCount && !match; ++i) {
                const PathDataEntry& e = bank->descriptor.pathData[i];
                if (e.family != family) continue;
                if (!first) first = &e;
                if (e.objId == key) match = &e;
            }
        const PathDataEntry* record = match ? match : first;
        if (!record) return false;
        *out = CAiBankPathRecord();
        out->key = record->objId;
        out->block = record->data;
        uint32_t size = 0;
        const CResourceBank* bank = g_ClusterBankManager.ActiveBank(index);
        // The size counts only when the look-up by id lands on this very block, since another
        // block's length would not fit it.
        if (record->data && CResourceBank::FindSizedKindObject(bank, kUiKindPathData, record->dataId,
                                                               &size) == record->data) {
            out->sizeKnown = size > 0;
            out->storedSize = size;
        }
        return true;
    }
    const char* BankName(int32_t index) const override {
        const CResourceBank* bank =
            index >= 0 && index < BankCount() ? g_ClusterBankManager.ActiveBank(index) : nullptr;
        return bank ? bank->fileName : "";
    }
    const char* OwnerName(const void* owner) const override {
        return owner ? static_cast<const CResourceBank*>(owner)->fileName : "";
    }
};

CBankPathData s_bankPathData;

}  // namespace

void InstallAiPathDataBanks() {
    SetAiPathDataBanks(&s_bankPathData);
}

void RemoveAiPathDataBanks() {
    SetAiPathDataBanks(nullptr);
}
