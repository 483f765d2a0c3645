// Materials read from their bank records: the state rules, textures, static parameters, the reflection
// and flowing-liquid conversions, the export that loads back to the same material, and the copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "tests/engine/render/core/resources/scenedata_fixture.h"

namespace materialrecordtest {

using namespace scenetest;

// The name stored inside the records. It is separate from the resource name given to Create, so
// several materials in one test can carry it.
constexpr uint64_t kMaterialName = 0x4D41540000000001ull;

// Samplers, static parameters, shaders and options are addressed by the hash of their text, in the
// records and in the lookups alike.
oxGfxHashcode H(const char* text) {
    return oxGfxHashcode::FromString(text);
}

// Tests build a record tree, turn it into a node with images.Root and load a material from it. Log
// counts and texture reference counts then show effects that the material's fields don't.
class MaterialRecordTest : public SceneDataTest {
  protected:
    // Expects the load to succeed, so a test of a refused record must call LoadFromNode itself.
    // The material comes back even when that expectation fails. Tests that load several materials
    // pass a different name for each.
    oxGfxMaterial* Load(const XmbTree& record, const char* name = "material") {
        auto* material = Create<oxGfxMaterial>(name);
        EXPECT_NE(material, nullptr);
        if (material) {
            EXPECT_EQ(material->LoadFromNode(images.Root(record), *manager), 0u);
        }
        return material;
    }
    // The returned texture has one reference, the test's own. Counts below build on that: 2 means
    // that one material entry holds it too.
    oxGfxPCTexture* Texture(const char* name, uint32_t format = 0) {
        auto* texture = Held<oxGfxPCTexture>(name);
        EXPECT_NE(texture, nullptr);
        if (texture) texture->format = format;
        return texture;
    }
    // Reads one bit of the packed state word. The tests use 16 for depth test, 17 for depth
    // writes, 19 for blending, 20 for alpha test and 22 for sorting.
    static bool Bit(const oxGfxMaterial& m, uint32_t bit) { return (m.flags >> bit) & 1; }
    // Returns null for a missing name, which lets a test state that the loader dropped or renamed
    // a parameter.
    const oxGfxStaticParam* Param(const oxGfxMaterial& m, const char* name) {
        oxGfxStaticParamMap::Node* node = m.FindStaticParam(H(name));
        return node == oxGfxStaticParamMap::End() ? nullptr : &node->value;
    }
    // Parameter values are stored as 32-bit words whatever their type. The bytes are copied into a
    // float because a pointer cast would break the aliasing rules, and a plain conversion would
    // change the number.
    static float FloatOf(const oxGfxStaticParam& p, int i = 0) {
        float f;
        std::memcpy(&f, &p.value[i], sizeof(f));
        return f;
    }
    // The material keeps its options packed in one integer, so a single option has to be read
    // through the manager.
    uint32_t SpecValue(const oxGfxMaterial& m, const char* option) {
        return g_GfxSpecManager->GetSpecValue(m.spec, H(option).value);
    }
};

// Each case starts from the record's defaults and changes just the fields of one rule, so a wrong
// bit points at that rule.
TEST_F(MaterialRecordTest, StateRulesOfTheLoader) {
    struct Case {
        const char* what;
        std::function<void(MaterialStates&)> record;
        std::function<void(const oxGfxMaterial&)> expect;
    };
    const Case cases[] = {
        {"blending turns depth writes off", [](MaterialStates& s) { s.alphaBlend = 1; },
         [](const oxGfxMaterial& m) {
             // The default word has bit 17 set, so finding it clear here is the work of the
             // blending rule.
             EXPECT_TRUE(Bit(m, 19));
             EXPECT_FALSE(Bit(m, 17));
         }},
        {"alpha test without reference is off",
         [](MaterialStates& s) {
             s.alphaTest = 1;
             // The record does ask for the alpha test. The zero reference alone makes the loader
             // drop it.
             s.alphaRef = 0;
         },
         [](const oxGfxMaterial& m) { EXPECT_FALSE(Bit(m, 20)); }},
        {"alpha test with reference 128 stays",
         [](MaterialStates& s) {
             s.alphaTest = 1;
             s.alphaRef = 128;
         },
         [](const oxGfxMaterial& m) {
             EXPECT_TRUE(Bit(m, 20));
             // The reference fills the top byte: 128 is stored as 0x80000000, and the shift brings
             // it back.
             EXPECT_EQ(m.flags >> 24, 128u);
         }},
        {"a flag byte of 2 clears its bit", [](MaterialStates& s) { s.zTest = 2; },
         [](const oxGfxMaterial& m) { EXPECT_FALSE(Bit(m, 16)); }},
        {"a flag byte of 3 sets its bit", [](MaterialStates& s) { s.isSorted = 3; },
         [](const oxGfxMaterial& m) { EXPECT_TRUE(Bit(m, 22)); }},
        {"enumerations take their bits",
         [](MaterialStates& s) {
             s.cullMode = 1;  // clockwise
             // Source blend sits in bits 4 to 7, so 10 is stored as 0xA0 and read back with a
             // shift by 4 and the mask 15.
             s.srcBlend = 10;
         },
         [](const oxGfxMaterial& m) {
             // The default word ends in binary 10, which is mode 2, so a 1 here can't be a
             // leftover default.
             EXPECT_EQ(m.flags & 3, 1u);
             EXPECT_EQ((m.flags >> 4) & 15, 10u);
         }},
        {"the record's defaults give the constructor's word", [](MaterialStates&) {},
         [](const oxGfxMaterial& m) { EXPECT_EQ(m.flags, kGfxDefaultMaterialStates); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialStates states;
        c.record(states);
        // The counter gives every case its own resource name, so a case doesn't meet the material
        // of the one before.
        const std::string name = "case" + std::to_string(n++);
        oxGfxMaterial* material = Load(MaterialRecord(kMaterialName, 0, states), name.c_str());
        ASSERT_NE(material, nullptr);
        c.expect(*material);
    }
    oxGfxMaterial fresh;
    // The last case compares with the named constant; the literal pins its value. In 0x3054A bits
    // 16 and 17 are set, bits 19 and 20 are clear and the alpha reference is 0.
    EXPECT_EQ(fresh.flags, 0x3054Au);
}

// A mode beyond what its bits hold would be cut to another mode: the material is refused with a line.
TEST_F(MaterialRecordTest, ModesBeyondTheirBitsRefuseTheMaterial) {
    struct Case {
        // Doubles as the start of the expected log line, so its wording must match the loader's
        // message exactly.
        const char* field;
        void (*set)(MaterialStates&);
    };
    // Cut to two bits, CullMode 5 would read as 1 and pass for clockwise. Cut to four bits,
    // SrcBlend 26 would read as 10, another valid mode.
    const Case cases[] = {
        {"CullMode 5 is beyond 3", [](MaterialStates& s) { s.cullMode = 5; }},
        {"FillMode 4 is beyond 3", [](MaterialStates& s) { s.fillMode = 4; }},
        {"SrcBlend 26 is beyond 15", [](MaterialStates& s) { s.srcBlend = 0x1A; }},
        {"DestBlend 255 is beyond 15", [](MaterialStates& s) { s.destBlend = 255; }},
        {"BlendOp 16 is beyond 15", [](MaterialStates& s) { s.blendOp = 16; }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        MaterialStates states;
        c.set(states);
        // Load can't be used here because it expects a return of 0.
        auto* material = Create<oxGfxMaterial>(("refused" + std::to_string(n++)).c_str());
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->LoadFromNode(images.Root(MaterialRecord(kMaterialName, 0, states)), *manager),
                  1u);
        // The log runs on through the loop. Counting works because the field and value at the
        // start of the line differ from case to case.
        EXPECT_EQ(LogCount(std::string(c.field) + ": the material is refused"), 1u) << Log();
    }
}

// Covers two loader rules with one record: the colour map's format can veto the alpha test, and
// the first of two entries for a sampler wins.
TEST_F(MaterialRecordTest, ADxt1ColorMapTurnsAlphaTestOffAndADuplicateSamplerKeepsTheFirst) {
    oxGfxPCTexture* dxt1 = Texture("dxt1", 11);
    oxGfxPCTexture* other = Texture("other", 0);
    MaterialStates states;
    states.alphaTest = 1;
    // The reference must not be 0, or the zero-reference rule would clear bit 20 and hide the
    // effect of the texture format.
    states.alphaRef = 64;
    oxGfxMaterial* material = Load(MaterialRecord(kMaterialName, 0, states,
                                                  {TextureEntry(dxt1->Name().value, H("ColorMap").value),
                                                   TextureEntry(other->Name().value, H("ColorMap").value)}));
    EXPECT_FALSE(Bit(*material, 20));
    ASSERT_EQ(material->textures.Count(), 1u);
    EXPECT_EQ(material->textures.Find(H("ColorMap"))->value.texture, dxt1);
    // One reference is the test's and one the material's.
    EXPECT_EQ(dxt1->RefCount(), 2);
    EXPECT_EQ(other->RefCount(), 1);  // the second entry's reference went with it

    // The same alpha test over a colour map of another format stays on.
    oxGfxMaterial* plain = Load(
        MaterialRecord(kMaterialName, 0, states, {TextureEntry(other->Name().value, H("ColorMap").value)}),
        "plain");
    // The states are the same as above and just the texture differs, which ties the cleared bit to
    // the format.
    EXPECT_TRUE(Bit(*plain, 20));
    // Unloading gives the textures back.
    material->Unload(*manager);
    EXPECT_EQ(dxt1->RefCount(), 1);
    EXPECT_EQ(material->textures.Count(), 0u);
}

// Loads parameters of several types, then changes them through the setters. A parameter's stored
// type decides whether a setter converts the value or is refused.
TEST_F(MaterialRecordTest, StaticsByTypeAndTheSetterRules) {
    oxGfxPCTexture* texture = Texture("noise");
    // Types 0, 1, 3 and 4 are a float, an integer, a four-float vector and a resource. Types 2 and
    // 9 and the resource name that finds nothing are skipped without failing the load, which
    // leaves 4 of the 7 entries.
    oxGfxMaterial* material =
        Load(MaterialRecord(kMaterialName, 0, {}, {},
                            {StaticParam(0, H("Gloss").value, {0.5f}), StaticParam(1, H("Count").value, {3}),
                             StaticParam(2, H("Two").value, {1}), StaticParam(9, H("Nine").value, {1}),
                             StaticParam(3, H("Tint").value, {1, 2, 3, 4}),
                             StaticParam(4, H("Noise").value, {}, texture->Name().value),
                             StaticParam(4, H("Unknown").value, {}, H("no such resource").value)}));
    ASSERT_NE(Param(*material, "Gloss"), nullptr);
    EXPECT_FLOAT_EQ(FloatOf(*Param(*material, "Gloss")), 0.5f);
    ASSERT_NE(Param(*material, "Count"), nullptr);
    EXPECT_EQ(Param(*material, "Count")->type, 1u);
    // Read as a plain word: an integer parameter holds 3 itself, not the bits of 3.0f, which would
    // be 0x40400000.
    EXPECT_EQ(Param(*material, "Count")->value[0], 3u);
    EXPECT_EQ(Param(*material, "Two"), nullptr);
    EXPECT_EQ(Param(*material, "Nine"), nullptr);
    EXPECT_EQ(Param(*material, "Unknown"), nullptr);
    ASSERT_NE(Param(*material, "Tint"), nullptr);
    EXPECT_FLOAT_EQ(FloatOf(*Param(*material, "Tint"), 3), 4.0f);
    ASSERT_NE(Param(*material, "Noise"), nullptr);
    // The resource parameter resolves to the very texture object, not to a copy or a name, and
    // holds a reference to it.
    EXPECT_EQ(oxGfxMaterial::StaticResource(*Param(*material, "Noise")), texture);
    EXPECT_EQ(texture->RefCount(), 2);
    EXPECT_EQ(material->statics.Count(), 4u);

    // A float setter on a vector clashes and leaves the vector; an integer on a float becomes a float.
    EXPECT_EQ(material->SetStaticFloat(1.0f, H("Tint")), 6u);
    EXPECT_EQ(Param(*material, "Tint")->type, 3u);
    EXPECT_FLOAT_EQ(FloatOf(*Param(*material, "Tint"), 0), 1.0f);
    EXPECT_EQ(material->SetStaticInt(5, H("Gloss")), 0u);
    // The stored type wins, so 5 is converted to 5.0f. Its raw integer bits would read as a float
    // next to zero.
    EXPECT_EQ(Param(*material, "Gloss")->type, 0u);
    EXPECT_FLOAT_EQ(FloatOf(*Param(*material, "Gloss")), 5.0f);
    EXPECT_EQ(material->SetStaticVector(H("Gloss"), 0, 0, 0, 0), 6u);
    EXPECT_EQ(material->SetStaticResource(H("Gloss"), texture), 6u);
    // The refused resource setter must not keep a reference, or the texture would outlive the
    // Unload below.
    EXPECT_EQ(texture->RefCount(), 2);

    material->Unload(*manager);
    EXPECT_EQ(texture->RefCount(), 1);
    EXPECT_EQ(material->statics.Count(), 0u);
}

TEST_F(MaterialRecordTest, FlowingLiquidParametersBecomeTransforms) {
    oxGfxMaterial* material =
        Load(MaterialRecord(kMaterialName, H("VEXO_NormalMap_FlowingLiquid").value, {}, {},
                            {StaticParam(3, H("Normal2UVTranslation").value, {0.1f, 0.2f, 7, 8}),
                             StaticParam(3, H("Normal2UVScale").value, {3, 4, 9, 10})}));
    // The first two components of each source are packed into one vector: translation (0.1, 0.2)
    // and scale (3, 4) give (0.1, 0.2, 3, 4). The trailing 7, 8, 9 and 10 are dropped.
    const oxGfxStaticParam* transform = Param(*material, "Normal2UVTransform");
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->type, 3u);
    EXPECT_FLOAT_EQ(FloatOf(*transform, 0), 0.1f);
    EXPECT_FLOAT_EQ(FloatOf(*transform, 1), 0.2f);
    EXPECT_FLOAT_EQ(FloatOf(*transform, 2), 3.0f);
    EXPECT_FLOAT_EQ(FloatOf(*transform, 3), 4.0f);
    // The sources are removed once converted, so old and new names don't stand side by side.
    EXPECT_EQ(Param(*material, "Normal2UVTranslation"), nullptr);
    EXPECT_EQ(Param(*material, "Normal2UVScale"), nullptr);
    EXPECT_EQ(Param(*material, "Normal3UVTransform"), nullptr);  // no source, no transform

    // Another shader keeps its parameters as they are.
    oxGfxMaterial* other = Load(MaterialRecord(kMaterialName, H("VEXO_NormalMap").value, {}, {},
                                               {StaticParam(3, H("Normal2UVScale").value, {3, 4, 9, 10})}),
                                "other");
    EXPECT_NE(Param(*other, "Normal2UVScale"), nullptr);
    EXPECT_EQ(Param(*other, "Normal2UVTransform"), nullptr);
}

TEST_F(MaterialRecordTest, ReflectionsWithoutCubeMapWarnOncePerLoad) {
    const uint64_t reflection = g_GfxSpecKeyRegistry->Hash(oxGfxSpecKeyRegistry::kUseReflection).value;
    oxGfxPCTexture* map = Texture("sky");
    // The record turns reflection on and binds an ordinary texture, but doesn't set
    // useCubeMapReflection. That combination triggers the warning.
    const XmbTree record =
        MaterialRecord(kMaterialName, 0, {}, {TextureEntry(map->Name().value, H("ReflectionMap").value)}, {},
                       {{reflection, 1}});
    char expected[128];
    // %llX needs unsigned long long, and uint64_t may be a different type on some platforms, hence
    // the casts.
    std::snprintf(expected, sizeof(expected), "WARN: Material %llX use non cube map reflection (TEX:%llX)",
                  static_cast<unsigned long long>(kMaterialName),
                  static_cast<unsigned long long>(map->Name().value));
    oxGfxMaterial* material = Load(record);
    EXPECT_EQ(LogCount(expected), 1u) << Log();
    // Besides warning, the loader switches the cube map option on, so the loaded options differ
    // from those in the record.
    EXPECT_EQ(SpecValue(*material, "useCubeMapReflection"), 1u);
    Load(record, "second");
    // The log still holds the first line, and the same record gives the same text again. A total
    // of 2 therefore means one warning per load.
    EXPECT_EQ(LogCount(expected), 2u) << Log();

    // Asking for cube maps already: no warning.
    Load(MaterialRecord(kMaterialName + 1, 0, {}, {}, {},
                        {{reflection, 1}, {H("useCubeMapReflection").value, 1}}),
         "cube");
    // Searches for the shorter text because this material has another name. The full expected line
    // would miss a warning about it.
    EXPECT_EQ(LogCount("use non cube map reflection"), 2u);
}

TEST_F(MaterialRecordTest, AnExportLoadsBackToTheSameMaterial) {
    oxGfxPCTexture* color = Texture("color");
    oxGfxPCTexture* noise = Texture("noise");
    // The states move away from the defaults, so a field the export forgot would come back as its
    // default and show up in the comparison.
    MaterialStates states;
    states.alphaBlend = 1;
    states.cullMode = 1;
    states.alphaTest = 1;
    states.alphaRef = 200;
    states.matrixParam = 1;
    states.blendOp = 3;
    // Holds one parameter of every type the loader keeps, two samplers and an option, so each part
    // of the record is exercised.
    oxGfxMaterial* source =
        Load(MaterialRecord(kMaterialName, H("VEXO_Simple").value, states,
                            {TextureEntry(color->Name().value, H("ColorMap").value),
                             TextureEntry(noise->Name().value, H("NoiseMap").value)},
                            {StaticParam(0, H("Gloss").value, {0.5f}), StaticParam(1, H("Count").value, {3}),
                             StaticParam(3, H("Tint").value, {1, 2, 3, 4}),
                             StaticParam(4, H("Noise").value, {}, noise->Name().value)},
                            {{H("useSpecular").value, 2}}));
    oxGfxMaterial* copy = Create<oxGfxMaterial>("loaded again");
    ASSERT_EQ(copy->LoadFromNode(images.Root(source->Export()), *manager), 0u);

    EXPECT_EQ(copy->flags, source->flags);
    EXPECT_EQ(copy->shaderName, source->shaderName);
    EXPECT_EQ(copy->materialName, source->materialName);
    EXPECT_EQ(copy->spec, source->spec);
    EXPECT_EQ(std::memcmp(copy->diffuse, source->diffuse, sizeof(copy->diffuse)), 0);
    EXPECT_EQ(std::memcmp(copy->emissive, source->emissive, sizeof(copy->emissive)), 0);
    EXPECT_EQ(std::memcmp(copy->materialParams, source->materialParams, sizeof(copy->materialParams)), 0);
    // Must stop the test on a mismatch: the loop below checks just the source's end, so a shorter
    // copy would be walked past its own.
    ASSERT_EQ(copy->textures.Count(), source->textures.Count());
    for (auto *a = source->textures.Begin(), *b = copy->textures.Begin(); a != oxGfxTextureMap::End();
         a = oxGfxTextureMap::Next(a), b = oxGfxTextureMap::Next(b)) {
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->value.samplerWord, b->value.samplerWord);
        // Compares pointers: the export refers to textures by name, and loading has to find the
        // same objects again.
        EXPECT_EQ(a->value.texture, b->value.texture);
    }
    ASSERT_EQ(copy->statics.Count(), source->statics.Count());
    for (auto *a = source->statics.Begin(), *b = copy->statics.Begin(); a != oxGfxStaticParamMap::End();
         a = oxGfxStaticParamMap::Next(a), b = oxGfxStaticParamMap::Next(b)) {
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->value.type, b->value.type);
        // Covers the whole value array, including words that a float or an integer doesn't use, so
        // those must match too.
        EXPECT_EQ(std::memcmp(a->value.value, b->value.value, sizeof(a->value.value)), 0);
    }
}

TEST_F(MaterialRecordTest, ACopyHoldsItsOwnReferencesAndIsReady) {
    oxGfxPCTexture* textures[3] = {Texture("a"), Texture("b"), Texture("c")};
    oxGfxMaterial* source =
        Load(MaterialRecord(kMaterialName, H("VEXO_Simple").value, {},
                            {TextureEntry(textures[0]->Name().value, H("S0").value),
                             TextureEntry(textures[1]->Name().value, H("S1").value),
                             TextureEntry(textures[2]->Name().value, H("S2").value)},
                            {StaticParam(4, H("Noise").value, {}, textures[0]->Name().value)}));
    // The test, the sampler S0 and the Noise parameter hold one reference each.
    EXPECT_EQ(textures[0]->RefCount(), 3);
    auto* copy = static_cast<oxGfxMaterial*>(
        manager->CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, oxGfxMaterial::kType));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->CopyFrom(source), 0u);
    // The copy takes one reference per use, not per texture: two more for the texture used twice,
    // one more for each of the others.
    EXPECT_EQ(textures[0]->RefCount(), 5);
    EXPECT_EQ(textures[1]->RefCount(), 3);
    EXPECT_EQ(textures[2]->RefCount(), 3);
    // CopyFrom alone brings the copy to the loaded state; LoadFromNode is not called on it.
    EXPECT_TRUE(copy->IsLoaded());
    EXPECT_EQ(copy->flags, source->flags);
    EXPECT_EQ(copy->shaderName, source->shaderName);
    EXPECT_EQ(copy->CopyFrom(textures[0]), 1u);  // not a material
    copy->Unload(*manager);
    // The copy gives back its own two references, and the source's two stay valid.
    EXPECT_EQ(textures[0]->RefCount(), 3);
}

}  // namespace materialrecordtest
