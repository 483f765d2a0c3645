// The banks' finders read an "Fx" resource's effect through its source data: a wave resolves to the audio
// group and bound sound of a leading sound node, and to nothing of a leading node of another type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fx/effects/fx_data.h"
#include "game/audio/records/audio_property.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/effect_records.h"
#include "tests/engine/fx/effects/fx_fixture.h"
#include "tools/content/graphics/effect_block.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

class EffectFirstNodeTest : public FxLibraryTest {
  protected:
    // The "Fx" resource chain over an effect block built from its description.
    CFxDesc* Effect(const std::string& description) {
        JsonValue json;
        std::string error;
        EXPECT_TRUE(ParseJson(description, &json, &error)) << error;
        std::vector<uint8_t> block;
        EXPECT_TRUE(BuildEffectBlock(json, &block, &error)) << error;
        oxFxEffectObject* object = oxFxEffectObject::Create(block.data(), uint32_t(block.size()));
        EXPECT_NE(object, nullptr);
        if (!object) return nullptr;
        objects_.push_back(object);
        record_.effect = object;
        source_.effect.object = &record_;
        fx_.sourceData.object = &source_;
        return &fx_;
    }
    CEffectRecord record_;
    CFxSourceDataDesc source_;
    CFxDesc fx_;
};

TEST_F(EffectFirstNodeTest, ALeadingSoundGivesItsGroupAndBoundSound) {
    CFxDesc* fx =
        Effect(R"({"root": {"type": "Sound", "name": "FIRE", "id": "0x11", "sound": "0x22", "word": 12}})");
    ASSERT_NE(fx, nullptr);
    oxFxData* root = static_cast<oxFxEffectObject*>(record_.effect)->Root();
    static const char kSound[] = "RIFF";
    root->Side()->bound = kSound;
    root->Side()->boundSize = 4;
    IAudioRecordFinders::FirstNode node;
    ASSERT_TRUE(AudioRecordFinders().EffectFirstNode(fx, &node));
    EXPECT_EQ(node.typeId, AudioSoundTypeId());
    EXPECT_NE(node.typeId, 0u);
    EXPECT_EQ(node.group, 12);
    EXPECT_EQ(node.soundData, kSound);
    EXPECT_EQ(node.soundBytes, 4u);
}

TEST_F(EffectFirstNodeTest, AnotherLeadingTypeOrNoEffectGivesNoSound) {
    CFxDesc* fx = Effect(R"({"root": {"type": "Blank", "name": "NOTHING", "id": "0x11", "duration": 1.0}})");
    ASSERT_NE(fx, nullptr);
    IAudioRecordFinders::FirstNode node;
    ASSERT_TRUE(AudioRecordFinders().EffectFirstNode(fx, &node));
    EXPECT_NE(node.typeId, AudioSoundTypeId());
    source_.effect.object = nullptr;
    EXPECT_FALSE(AudioRecordFinders().EffectFirstNode(fx, &node));
}

}  // namespace
}  // namespace zorva::test
