// Typed properties read from written data trees: defaults kept for absent keys, the conversions of masks
// and references, arrays built in the bank's arena and released last first, and the reference lookups
// (counted by a fake) with their resolved slots.
#include "game/audio/records/audio_property.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/audio/audio_manager_services.h"
#include "game/audio/records/audio_resource.h"
#include "game/objects/resource.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Builds records whose members are typed properties, reads them from trees written as JSON, and
// takes them through Resolve, Unresolve, Reset and Release. The fakes for bank memory, finders and
// the audio manager install themselves when constructed and remove themselves when destroyed, so
// their scope within a test decides which services exist. Element writes its calls into this
// shared log, which shows the order in which nested records are reached. Tests clear the log just
// before the step they check, because other steps write to it as well.
std::vector<std::string> g_events;

// Bank memory with a budget: past it the arena has no room.
class TestBanks final : public CObjectBanks {
  public:
    TestBanks() { SetObjectBanks(this); }
    ~TestBanks() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // A refused request leaves the budget as it was, so a smaller one may still succeed later.
        if (bytes > budget) return nullptr;
        budget -= bytes;
        // The spare 8 bytes leave room to return an address 4 bytes into the block. That address
        // is not aligned to 8, so the array has to align its elements itself.
        auto* block = static_cast<uint8_t*>(std::malloc(bytes + 8));
        // Filled with a pattern, so a field that is never constructed does not pass for a zero.
        std::memset(block, 0xCD, bytes + 8);
        // Keeps the address malloc gave, not the shifted one, since free accepts no other.
        blocks_.push_back(block);
        return block + 4;
    }
    size_t budget = 1 << 20;

  private:
    std::vector<void*> blocks_;
};

// Logs each call with its own value cut to an integer, so the element that read 3 reports "release
// 3". Its destructor can still say "destroy 3" after that, because Release leaves the float in
// place.
struct Element : CAudioRecord {
    CAudioPropFloat value{properties, "V", -1.0f};
    CAudioPropControllerRef controller{properties, "C"};
    ~Element() override { g_events.push_back("destroy " + std::to_string(int(value.value))); }
    void Release() override {
        g_events.push_back("release " + std::to_string(int(value.value)));
        CAudioRecord::Release();
    }
    void Reset() override {
        g_events.push_back("reset " + std::to_string(int(value.value)));
        CAudioRecord::Reset();
    }
};

// One property of each type. Each member is handed the record's property list and joins it while
// being constructed, so the order of declaration is the order in which the record walks them.
// Moving a member changes the expected key list and the order of nested calls.
struct Probe : CAudioRecord {
    CAudioPropBool flag{properties, "Flag", true};
    CAudioPropInt count{properties, "Count", 7};
    CAudioPropEnum mode{properties, "Mode", 3};
    CAudioPropFloat gain{properties, "Gain", 2.5f};
    CAudioPropRange range{properties, "Range", 1.0f, 2.0f};
    CAudioPropMask mask{properties, "Mask"};
    CAudioPropControllerRef controller{properties, "Controller"};
    CAudioPropWaveRef wave{properties, "Wave"};
    CAudioPropCurveRef curve{properties, "Curve"};
    CAudioPropRoutingRef routing{properties, "Routing"};
    CAudioPropArray<Element> list{properties, "List"};
    CAudioPropRecord<Element> inner{properties, "Inner"};
};

// Finders that count their lookups and answer from small tables.
class CountingFinders final : public IAudioRecordFinders {
  public:
    CountingFinders() { SetAudioRecordFinders(this); }
    ~CountingFinders() override { SetAudioRecordFinders(nullptr); }
    CResource* FindController(const CResourceBank* bank, uint64_t id) override {
        ++lookups;
        lastBank = bank;
        // Exactly one id is known per finder; any other, such as 0xC1 below, counts as a lookup
        // but finds nothing.
        return id == 0xC0 ? &controller : nullptr;
    }
    CResource* FindByHashInGroupChain(const CResourceBank* bank, uint64_t id) override {
        ++lookups;
        lastBank = bank;
        return id == 0xF0 ? &fx : nullptr;
    }
    void* FindRouting(const CResourceBank* bank, uint64_t id) override {
        ++lookups;
        lastBank = bank;
        return id == 0xA0 ? &routingObject : nullptr;
    }
    // Gives the same first node for any resource and does not count as a lookup, so a wave adds
    // one to the total and not two.
    bool EffectFirstNode(const CResource*, FirstNode* out) override {
        *out = first;
        return true;
    }
    int lookups = 0;
    // Compared by address alone and never followed, which lets tests pass any pointer as a bank.
    const CResourceBank* lastBank = nullptr;
    CResource controller;
    CResource fx;
    int routingObject = 0;
    FirstNode first;
};

// Curves are looked up through the audio manager and not through the finders, so they have a
// counter of their own. The remaining overrides do nothing.
class CurveManager final : public IAudioManagerServices {
  public:
    CurveManager() { SetAudioManagerServices(this); }
    ~CurveManager() override { SetAudioManagerServices(nullptr); }
    CResource* ResolveCurve(CResourceBank*, uint64_t id) override {
        ++lookups;
        return id == 0xCC ? &curve : nullptr;
    }
    void RegisterController(CAudioController*) override {}
    void UnregisterController(CAudioController*) override {}
    CAudioMixPreset* CurrentMixPreset() override { return nullptr; }
    void SetCurrentMixPreset(CAudioMixPreset*) override {}
    int lookups = 0;
    CResource curve;
};

class AudioPropertyTest : public ::testing::Test {
  protected:
    // The log outlives a single test, and records destroyed at the end of one test still write to
    // it.
    void SetUp() override { g_events.clear(); }
    // Turns the children into JSON, then into a tree, then into a binary image, and opens that
    // image. The bytes live in the fixture's `image`, which the next call overwrites, so a node
    // from an earlier call must no longer be used.
    oxXMBNode Tree(const std::string& children) {
        const std::string text = R"({"name": "Record", "type": "ProbeItem", "children": [)" + children + "]}";
        JsonValue json;
        std::string error;
        // EXPECT is used here because the ASSERT macros return without a value, which a function
        // returning a node does not allow.
        EXPECT_TRUE(ParseJson(text, &json, &error)) << error << "\n" << text;
        XmbTree tree;
        EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        image.clear();
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        return oxXMBNode::InitFromBuffer(image.data(), image.size());
    }
    // A member of the fixture, so the arena's blocks are freed only after the records local to a
    // test body are gone.
    TestBanks banks;
    std::vector<uint8_t> image;
};

TEST_F(AudioPropertyTest, PropertiesListInDeclarationOrder) {
    Probe probe;
    std::string keys;
    // Follows the links until the null after the last property. The range is one entry although it
    // holds two numbers.
    for (CAudioProperty* p = probe.properties.first; p; p = p->next)
        keys += std::string(p->key) + " ";
    EXPECT_EQ(keys, "Flag Count Mode Gain Range Mask Controller Wave Curve Routing List Inner ");
    EXPECT_EQ(probe.properties.last, &probe.inner);
}

// One row: the record's children, and what the probe reads from them.
struct ReadCase {
    const char* what;
    const char* children;
    uint8_t flag;
    int32_t count;
    int32_t mode;
    float gain;
    float min, max;
    uint32_t mask;
    uint64_t controller;
    uint64_t routing;
    // Stands for the capacity too: the test expects both to be equal.
    uint32_t listCount;
    // The V of the nested Inner record; -1 is Element's default and means that nothing was read.
    float inner;
};

// Each row starts from a fresh probe, so keys it leaves out show their defaults. A mask takes the
// first entry of its array: [15, 3] reads 15, and 5.75 is cut to 5. A routing takes the entry
// whose rscType is 1685, so 0xA0 is picked although 0x11 stands before it. The 32-bit 192 is the
// reference 0xC0.
const ReadCase kReadCases[] = {
    {"absent keys keep the defaults; masks and references read 0",
     R"({"name": "Other", "type": "SINT32", "value": 1})", 1, 7, 3, 2.5f, 1.0f, 2.0f, 0, 0, 0, 0, -1.0f},
    {"every key present",
     R"({"name": "Flag", "type": "BOOL", "value": false}, {"name": "Count", "type": "SINT32", "value": -4},
        {"name": "Mode", "type": "UINT32", "value": 1}, {"name": "Gain", "type": "FLOAT", "value": -6.0},
        {"name": "Range", "type": "Range", "children": [{"name": "Min", "type": "FLOAT", "value": 0.25}, {"name": "Max", "type": "FLOAT", "value": 4}]},
        {"name": "Mask", "type": "SINT32", "array": true, "values": [15, 3]},
        {"name": "Controller", "type": "UINT64", "value": "0x12345678ABCDEF01"},
        {"name": "Routing", "type": "ResourceRef", "array": true, "values": [
            {"children": [{"name": "rsc", "type": "UINT64", "value": "0x11"}, {"name": "rscType", "type": "UINT32", "value": 1681}]},
            {"children": [{"name": "rsc", "type": "UINT64", "value": "0xA0"}, {"name": "rscType", "type": "UINT32", "value": 1685}]}]},
        {"name": "List", "type": "Elem", "array": true, "values": [{"children": [{"name": "V", "type": "FLOAT", "value": 1}]}, {"children": [{"name": "V", "type": "FLOAT", "value": 2}]}]},
        {"name": "Inner", "type": "Elem", "children": [{"name": "V", "type": "FLOAT", "value": 9}]})",
     0, -4, 1, -6.0f, 0.25f, 4.0f, 15, 0x12345678ABCDEF01ull, 0xA0, 2, 9.0f},
    {"a range with only Max keeps Min",
     R"({"name": "Range", "type": "Range", "children": [{"name": "Max", "type": "FLOAT", "value": 8}]})", 1,
     7, 3, 2.5f, 1.0f, 8.0f, 0, 0, 0, 0, -1.0f},
    {"a scalar array key gives an empty array; a scalar mask reads 0",
     R"({"name": "List", "type": "SINT32", "value": 3}, {"name": "Mask", "type": "SINT32", "value": 9})", 1,
     7, 3, 2.5f, 1.0f, 2.0f, 0, 0, 0, 0, -1.0f},
    {"an empty mask array reads 0; an empty object array is empty",
     R"({"name": "Mask", "type": "SINT32", "array": true, "values": []}, {"name": "List", "type": "Elem", "array": true, "values": []})",
     1, 7, 3, 2.5f, 1.0f, 2.0f, 0, 0, 0, 0, -1.0f},
    {"other numeric types convert: a float mask, a 32-bit reference, integer floats",
     R"({"name": "Mask", "type": "FLOAT", "array": true, "values": [5.75]}, {"name": "Controller", "type": "UINT32", "value": 192},
        {"name": "Gain", "type": "SINT32", "value": 3}, {"name": "Count", "type": "FLOAT", "value": 2.0})",
     1, 2, 3, 3.0f, 1.0f, 2.0f, 5, 0xC0, 0, 0, -1.0f},
    {"a mask of strings and a reference that is an object read 0; no routing of kind 1685 reads 0",
     R"({"name": "Mask", "type": "STRING", "array": true, "values": ["x"]}, {"name": "Controller", "type": "Ref", "children": [{"name": "Id", "type": "UINT64", "value": 5}]},
        {"name": "Routing", "type": "ResourceRef", "array": true, "values": [
            {"children": [{"name": "rsc", "type": "UINT64", "value": "0x11"}, {"name": "rscType", "type": "UINT32", "value": 1681}]}]})",
     1, 7, 3, 2.5f, 1.0f, 2.0f, 0, 0, 0, 0, -1.0f},
};

TEST_F(AudioPropertyTest, ReadTable) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        Probe probe;
        probe.mask.value = 77;       // read over, never kept
        probe.controller.id = 0x99;  // likewise
        // A null bank is enough here, since the fake arena ignores which bank asks.
        probe.Read(nullptr, Tree(c.children));
        EXPECT_EQ(probe.flag.value, c.flag);
        EXPECT_EQ(probe.count.value, c.count);
        EXPECT_EQ(probe.mode.value, c.mode);
        EXPECT_FLOAT_EQ(probe.gain.value, c.gain);
        EXPECT_FLOAT_EQ(probe.range.min, c.min);
        EXPECT_FLOAT_EQ(probe.range.max, c.max);
        EXPECT_EQ(probe.mask.value, c.mask);
        EXPECT_EQ(probe.controller.id, c.controller);
        EXPECT_EQ(probe.routing.id, c.routing);
        EXPECT_EQ(probe.list.count, c.listCount);
        EXPECT_EQ(probe.list.capacity, c.listCount);
        // The pointer is null exactly when the count is 0, so an empty array takes no arena memory
        // that it would have to hand back.
        EXPECT_EQ(probe.list.elements == nullptr, c.listCount == 0);
        EXPECT_FLOAT_EQ(probe.inner.record.value.value, c.inner);
        // Releases the list's elements before the probe itself goes out of scope at the end of the
        // row.
        probe.Release();
    }
}

TEST_F(AudioPropertyTest, ArrayElementsReadTheirItemsInOrderAndReleaseLastFirst) {
    Probe probe;
    probe.Read(nullptr, Tree(R"({"name": "List", "type": "Elem", "array": true, "values": [
        {"children": [{"name": "V", "type": "FLOAT", "value": 1}]}, {"children": [{"name": "V", "type": "FLOAT", "value": 2}]},
        {"children": [{"name": "V", "type": "FLOAT", "value": 3}]}]})"));
    ASSERT_EQ(probe.list.count, 3u);
    // Has weight because the arena hands out an address that is off by 4.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(probe.list.elements) % alignof(Element), 0u);
    EXPECT_FLOAT_EQ(probe.list.elements[0].value.value, 1.0f);
    EXPECT_FLOAT_EQ(probe.list.elements[2].value.value, 3.0f);
    g_events.clear();
    probe.list.Release();
    // Two full passes, both from the last element to the first: every element is released before
    // the first one is destroyed. An element may therefore still refer to its neighbours during
    // Release.
    EXPECT_EQ(g_events, (std::vector<std::string>{"release 3", "release 2", "release 1", "destroy 3",
                                                  "destroy 2", "destroy 1"}));
    EXPECT_EQ(probe.list.elements, nullptr);
    EXPECT_EQ(probe.list.count, 0u);
    EXPECT_EQ(probe.list.capacity, 0u);
    g_events.clear();
    // The first release set the count to 0 and the pointer to null, so repeating it is harmless.
    probe.list.Release();
    EXPECT_TRUE(g_events.empty()) << "an empty array releases nothing";
}

TEST_F(AudioPropertyTest, ResetReachesEveryNestedRecordInOrder) {
    Probe probe;
    probe.Read(nullptr, Tree(R"({"name": "List", "type": "Elem", "array": true, "values": [
        {"children": [{"name": "V", "type": "FLOAT", "value": 1}]}, {"children": [{"name": "V", "type": "FLOAT", "value": 2}]}]},
        {"name": "Inner", "type": "Elem", "children": [{"name": "V", "type": "FLOAT", "value": 3}]})"));
    g_events.clear();
    probe.Reset();
    // Reset runs forwards, unlike Release: the two list elements come first and then Inner,
    // because List is declared before it.
    EXPECT_EQ(g_events, (std::vector<std::string>{"reset 1", "reset 2", "reset 3"}));
    probe.Release();
}

TEST_F(AudioPropertyTest, AnArrayTheArenaCannotHoldStaysEmpty) {
    // Room for one element while the data has two. The array is all or nothing: it does not keep
    // the one element that would fit.
    banks.budget = sizeof(Element);
    Probe probe;
    probe.Read(nullptr, Tree(R"({"name": "List", "type": "Elem", "array": true, "values": [
        {"children": [{"name": "V", "type": "FLOAT", "value": 1}]}, {"children": [{"name": "V", "type": "FLOAT", "value": 2}]}]})"));
    EXPECT_EQ(probe.list.count, 0u);
    EXPECT_EQ(probe.list.capacity, 0u);
    EXPECT_EQ(probe.list.elements, nullptr);
}

TEST_F(AudioPropertyTest, ReferencesWithIdZeroResolveToNullWithoutALookup) {
    CountingFinders finders;
    CurveManager manager;
    Probe probe;
    probe.Read(nullptr, Tree(R"({"name": "Other", "type": "SINT32", "value": 1})"));
    probe.Resolve(nullptr);
    // Both fakes are installed and would count a call, so zero shows that an id of 0 is never
    // looked up, not merely that nothing was found.
    EXPECT_EQ(finders.lookups, 0);
    EXPECT_EQ(manager.lookups, 0);
    EXPECT_EQ(probe.controller.resolved, nullptr);
    EXPECT_EQ(probe.wave.resolved, nullptr);
    EXPECT_EQ(probe.curve.resolved, nullptr);
    EXPECT_EQ(probe.routing.resolved, nullptr);
}

TEST_F(AudioPropertyTest, ReferencesResolveThroughTheirFindersAndUnresolveToZeroInBothSlots) {
    CountingFinders finders;
    CurveManager manager;
    // The first node is of the sound type, so the wave takes over its group 12, its data pointer
    // and its 345 bytes.
    finders.first = {AudioSoundTypeId(), 12, &finders, 345};
    Probe probe;
    probe.Read(nullptr, Tree(R"({"name": "Controller", "type": "UINT64", "value": "0xC0"},
        {"name": "Wave", "type": "UINT64", "value": "0xF0"}, {"name": "Curve", "type": "UINT64", "value": "0xCC"},
        {"name": "Routing", "type": "ResourceRef", "array": true, "values": [
            {"children": [{"name": "rsc", "type": "UINT64", "value": "0xA0"}, {"name": "rscType", "type": "UINT32", "value": 1685}]}]},
        {"name": "List", "type": "Elem", "array": true, "values": [{"children": [{"name": "C", "type": "UINT64", "value": "0xC0"}]}]},
        {"name": "Inner", "type": "Elem", "children": [{"name": "C", "type": "UINT64", "value": "0xC1"}]})"));
    auto* bank = reinterpret_cast<CResourceBank*>(&finders);  // only passed through
    probe.Resolve(bank);
    EXPECT_EQ(finders.lastBank, bank);
    // Controller, Wave, Routing, the C of the list element and the C of Inner make five. The last
    // one fails but still counts, and the curve went to the manager.
    EXPECT_EQ(finders.lookups, 5);
    EXPECT_EQ(manager.lookups, 1);
    EXPECT_EQ(probe.controller.resolved, &finders.controller);
    EXPECT_EQ(probe.controller.id, 0xC0u) << "resolving keeps the id";
    EXPECT_EQ(probe.wave.resolved, &finders.fx);
    EXPECT_EQ(probe.wave.group, 12);
    EXPECT_EQ(probe.wave.soundData, &finders);
    EXPECT_EQ(probe.wave.soundBytes, 345u);
    EXPECT_EQ(probe.curve.resolved, &manager.curve);
    EXPECT_EQ(probe.routing.resolved, &finders.routingObject);
    EXPECT_EQ(probe.list.elements[0].controller.resolved, &finders.controller) << "arrays forward Resolve";
    EXPECT_EQ(probe.inner.record.controller.resolved, nullptr) << "0xC1 has no controller";

    // Unresolving clears the id along with the pointer, so another Resolve would find nothing
    // until the record is read again.
    probe.Unresolve();
    // The casts give the different reference types one common base, which the braced list needs to
    // have a single element type.
    for (CAudioPropReference* r :
         {static_cast<CAudioPropReference*>(&probe.controller),
          static_cast<CAudioPropReference*>(&probe.wave), static_cast<CAudioPropReference*>(&probe.curve),
          static_cast<CAudioPropReference*>(&probe.routing),
          static_cast<CAudioPropReference*>(&probe.list.elements[0].controller)}) {
        EXPECT_EQ(r->id, 0u) << r->key;
        EXPECT_EQ(r->resolved, nullptr) << r->key;
    }
    probe.Release();
}

TEST_F(AudioPropertyTest, AWaveWhoseEffectDoesNotStartWithASoundKeepsItsGroupAndData) {
    CountingFinders finders;
    // Flipping one bit makes a type that cannot equal the sound type, while the other values stay
    // usable and would show if they were copied.
    finders.first = {AudioSoundTypeId() ^ 1u, 12, &finders, 345};
    Probe probe;
    probe.Read(nullptr, Tree(R"({"name": "Wave", "type": "UINT64", "value": "0xF0"})"));
    // Values unlike those in the first node, set after Read, so that any write by Resolve to these
    // three fields would be seen.
    probe.wave.group = 3;
    int data = 0;
    probe.wave.soundData = &data;
    probe.wave.soundBytes = 9;
    probe.Resolve(nullptr);
    EXPECT_EQ(probe.wave.resolved, &finders.fx) << "the resource is found all the same";
    EXPECT_EQ(probe.wave.group, 3);
    EXPECT_EQ(probe.wave.soundData, &data);
    EXPECT_EQ(probe.wave.soundBytes, 9u);
}

TEST_F(AudioPropertyTest, WithoutAnAudioManagerACurveResolvesToNull) {
    Probe probe;
    probe.Read(nullptr, Tree(R"({"name": "Curve", "type": "UINT64", "value": "0xCC"})"));
    // No CurveManager exists in this test, and the one in an earlier test removed itself when
    // destroyed, so there is nobody to ask. The id is kept all the same.
    probe.Resolve(nullptr);
    EXPECT_EQ(probe.curve.id, 0xCCu);
    EXPECT_EQ(probe.curve.resolved, nullptr);
}

// A resource reads its id and name before its properties, and the bank's steps reach the properties.
class ProbeResource final : public CAudioResource {
  public:
    CAudioPropControllerRef controller{properties, "Controller"};
    CAudioPropArray<Element> list{properties, "List"};
};

TEST_F(AudioPropertyTest, AResourceReadsItsIdAndNameThenItsPropertiesAndResolvesAgainstItsBank) {
    CountingFinders finders;
    ProbeResource resource;
    auto* bank = reinterpret_cast<CResourceBank*>(&banks);  // only passed through
    // Load is given the bank and Bind is not, so the record must remember it for its lookups. The
    // single list item has no children, yet it still counts as an element, with default values.
    resource.Load(bank, Tree(R"({"name": "__Hc", "type": "UINT64", "value": "0x4143544C00000001"},
        {"name": "__Name", "type": "STRING", "value": "Master"}, {"name": "Controller", "type": "UINT64", "value": "0xC0"},
        {"name": "List", "type": "Elem", "array": true, "values": [{"children": []}]})"));
    EXPECT_EQ(resource.id, 0x4143544C00000001ull);
    EXPECT_STREQ(resource.name, "Master");
    EXPECT_EQ(resource.list.count, 1u);
    // Bind resolves the references, Unbind drops them and Clear releases the arrays; the test
    // takes these steps in the order opposite to loading.
    resource.Bind();
    EXPECT_EQ(finders.lastBank, bank);
    EXPECT_EQ(resource.controller.resolved, &finders.controller);
    resource.Unbind();
    EXPECT_EQ(resource.controller.resolved, nullptr);
    resource.Clear();
    EXPECT_EQ(resource.list.count, 0u);
}

}  // namespace
