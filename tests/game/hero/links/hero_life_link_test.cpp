/*
 * Loads a hero from an image built out of JSON text and follows his life system through two hits,
 * a save, a reset and a restore. LifeHeroImage makes the image from kLifeSystem, and LifeLinkBanks
 * supplies the memory asked of the object banks meanwhile. The banks and the object host are set
 * up before the load, and the host is unbound after the life system is released.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/core/progress/chunk_stream.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace hero_life_link_test {
namespace {

// Owns every block it hands out until its destructor, so it must outlive the hero that is loaded
// with it.
class LifeLinkBanks : public CObjectBanks {
  public:
    LifeLinkBanks() { SetObjectBanks(this); }
    ~LifeLinkBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes ? bytes : 1));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// One body zone at the origin and the damage table [0, 20) minor, [20, 100) serious.
constexpr char kLifeSystem[] = R"({"name": "LifeSystem", "type": "LifeSystem", "array": true, "values": [
  {"children": [
    {"name": "Injuries", "type": "BodyZone", "array": true, "values": [{"children": [
      {"name": "ZoneId", "type": "SINT32", "value": 0},
      {"name": "LocalizationData", "type": "ZoneLocalization", "children": [
        {"name": "ReferenceLocation", "type": "PositionRef", "children": [
          {"name": "Position", "type": "PositionChoice", "children": [
            {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
            {"name": "then", "type": "PositionAbsolute", "children": [{"name": "FromRM", "type": "RotPos", "children": [
              {"name": "Rot", "type": "FLOAT", "array": true, "values": [0, 0, 0, 1]},
              {"name": "Pos", "type": "FLOAT", "array": true, "values": [0, 1, 0, 1]}]}]}]}]},
        {"name": "NeighbourZones", "type": "UINT32", "array": true, "values": []}]}]}]},
    {"name": "DamageTable", "type": "DamageTable", "children": [
      {"name": "DefaultEntry", "type": "DamageTableEntry", "children": [
        {"name": "DamageRanges", "type": "DamageRange", "array": true, "values": [
          {"children": [{"name": "Min", "type": "FLOAT", "value": 0}, {"name": "Max", "type": "FLOAT", "value": 20},
                        {"name": "Type", "type": "SINT32", "value": 1}]},
          {"children": [{"name": "Min", "type": "FLOAT", "value": 20}, {"name": "Max", "type": "FLOAT", "value": 100},
                        {"name": "Type", "type": "SINT32", "value": 3}]}]}]}]}]}]})";

// Puts the given keys under a "Hero" node and converts the text to a tree and then to image bytes.
// Since it returns a value it can only use EXPECT, so a failed step is reported and the next one
// still runs.
std::vector<uint8_t> LifeHeroImage(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Hero", "type": "HeroItem", "children": [)" + children + "]}", &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// The hero builds his life system from "LifeSystem", owns it, gives it his hits and his context, and his
// life percentage is its health; without the node he keeps his actor's life.
TEST(HeroLifeLink, TheHerosLifeSystemTakesHisHitsAndContextAndGivesHisLifePercentage) {
    // Declared first and so destroyed last, after the hero whose data may lie in its blocks.
    LifeLinkBanks banks;
    float dt = 0.05f;
    bool paused = false;
    BindObjectHost(&dt, &paused, nullptr);
    std::vector<uint8_t> image = LifeHeroImage(kLifeSystem);
    VoskarEntity hero;
    hero.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    // Stops the test here on null, since the next line dereferences the pointer.
    ASSERT_NE(hero.lifeSystem, nullptr);
    CHeroLifeSystem& life = *hero.lifeSystem;
    EXPECT_EQ(life.owner, &hero);
    ASSERT_EQ(life.zones.size(), 1u);
    life.Init(nullptr);
    life.Reset();
    EXPECT_FLOAT_EQ(hero.GetLifePercent(), 100.0f);
    // 10 falls in [0, 20), the minor range, so the damage goes to minorAmount.
    CMsgEntHit light(3, 0, 0, 10.0f);
    hero.ApplyHitToLifeSystem(light);
    EXPECT_FLOAT_EQ(life.minorAmount, 10.0f) << "pooled";
    CMsgEntHit heavy(3, 0, 0, 40.0f);
    // The hit point is the zone's own reference position, (0, 1, 0). 40 falls in [20, 100), so
    // that zone takes a serious wound. The percentage then drops by 30, not by the 50 points of
    // damage dealt, so it is not simply 100 less the hits.
    heavy.hitPoint = {0, 1, 0, 1};
    hero.ApplyHitToLifeSystem(heavy);
    EXPECT_EQ(life.zones[0].kind, kWoundSerious);
    EXPECT_FLOAT_EQ(hero.GetLifePercent(), 70.0f);

    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(8192));
    hero.SaveContext(stream);
    // The chunk has to lie directly under the root, which shows that the hero passed the save on
    // to his life system.
    ASSERT_NE(stream.FindChunk(nullptr, CHeroLifeSystem::kSaveTag, stream.Root()), nullptr);
    // Clearing the wounds first proves that the 70 percent seen after RestoreContext comes from
    // the stream and not from state left in place.
    life.Reset();
    EXPECT_FLOAT_EQ(hero.GetLifePercent(), 100.0f);
    hero.RestoreContext(stream);
    EXPECT_EQ(life.zones[0].kind, kWoundSerious);
    EXPECT_FLOAT_EQ(hero.GetLifePercent(), 70.0f);
    // The life reference points at the released system, so nothing may use it from here on; only
    // the hero's cleared pointer is checked.
    hero.ReleaseLifeSystem();
    EXPECT_EQ(hero.lifeSystem, nullptr);
    // dt and paused are locals, so the host must let go of their addresses before the test
    // returns.
    BindObjectHost(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace hero_life_link_test
