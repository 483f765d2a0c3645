// Banks with a working arena, a parent link and hand-filled kind lists, for the data-record tests; and
// data trees from their JSON form.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "game/resources/banks/bank_services.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/support/json_tree.h"

namespace recordtest {

// A data tree image kept alive with its root; a root record of given children.
using Tree = zorva::test::JsonTree;
using zorva::test::RootJson;

// {"name": name, "type": "Ref", "array": true, "values": [{rsc, rscType, rscSubType} ...]}
inline std::string RefArrayJson(const char* name, const std::vector<std::pair<uint64_t, uint32_t>>& refs) {
    std::string json =
        std::string(R"({"name": ")") + name + R"(", "type": "Ref", "array": true, "values": [)";
    for (size_t i = 0; i < refs.size(); ++i) {
        json +=
            (i ? ", " : "") + std::string(R"({"children": [{"name": "rsc", "type": "UINT64", "value": )") +
            std::to_string(refs[i].first) + R"(}, {"name": "rscType", "type": "UINT32", "value": 0}, )" +
            R"({"name": "rscSubType", "type": "UINT32", "value": )" + std::to_string(refs[i].second) + "}]}";
    }
    return json + "]}";
}

// An owner that only names the parent bank (no streaming, no clusters).
class ParentOwner : public IBankOwner {
  public:
    CResourceBank* ParentBank() const override { return parent; }
    uint32_t StreamingState() const override { return 0; }
    int32_t FindClusterIndex(uint64_t) const override { return -1; }
    void SetClusterBank(int32_t, CResourceBank*) override {}
    void OnBankAttached() override {}
    void OnBankDetached() override {}
    void OnBankActivating(CResourceBank*) override {}
    void OnBankUnloading(CResourceBank*) override {}
    float LoadPriority() const override { return 1; }
    CResourceBank* parent = nullptr;
};

// A bank that took its heap (state 1, waiting to read) and whose kind lists the test fills.
class TestBank {
  public:
    explicit TestBank(const char* path) {
        bank.Begin(path, 1, nullptr, false);
        bank.Step(false, 0);
    }
    ~TestBank() {
        bank.owner = nullptr;
        for (size_t i = 0; i < kKindListCount; ++i)
            bank.KindList(i) = BankKindList{};
        bank.RequestUnload(kUnloadDirect);
        for (int i = 0; i < 100 && !bank.IsFree(); ++i)
            bank.Step(false, UINT64_MAX);
        for (auto& list : lists_)
            list.reset();
    }
    void SetParent(CResourceBank* parent) {
        owner_.parent = parent;
        bank.owner = &owner_;
    }
    // Ascending ids and their objects.
    void SetKind(uint32_t kind, std::vector<uint64_t> ids, std::vector<void*> objects) {
        auto held = std::make_unique<Held>(Held{std::move(ids), std::move(objects)});
        BankKindList& list = bank.KindList(static_cast<size_t>(KindListIndex(kind)));
        list.kind = kind;
        list.idCount = list.objectCount = static_cast<uint32_t>(held->ids.size());
        list.ids = reinterpret_cast<const uint8_t*>(held->ids.data());
        list.objects = held->objects.data();
        lists_.push_back(std::move(held));
    }

    CResourceBank bank;

  private:
    struct Held {
        std::vector<uint64_t> ids;
        std::vector<void*> objects;
    };
    ParentOwner owner_;
    std::vector<std::unique_ptr<Held>> lists_;
};

class RecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TimerInit());
        ASSERT_TRUE(g_MemoryLib.Init());
    }
    void TearDown() override { EXPECT_TRUE(g_MemoryLib.Term()); }
};

}  // namespace recordtest
