// Character lights in the running game: the demo bank's "CharacterLightManager" resource "DemoLights" lights
// the characters standing in the zone "PuppetZone" (around the Puppet) with WarmLight and ColdLight, blended
// in over a second; two seconds into the game DEMO.LUA makes ColdLight the default light, which the hero, in
// no zone, blends in at the rate 2 (half a second). Each character's records reach its draws through the
// G-buffer shader's "gPSLightsCharacter" registers (pixel c4 to c11: per slot the view-space direction, then
// diffuse, specular and ambient).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

using Register = std::array<float, 4>;
using Registers = std::map<uint32_t, Register>;

// The registers a constant call of a written scene uploads ("SetPixelShaderConstantF(4, [128 bytes], 8)
// {…}") into the register file; the first register written, -1 for another line.
int Upload(const std::string& line, Registers& file) {
    const size_t open = line.find('('), values = line.find(" {");
    if (open == std::string::npos || values == std::string::npos) return -1;
    const uint32_t first = static_cast<uint32_t>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
    uint32_t reg = first;
    const char* at = line.c_str() + values + 2;
    for (;;) {
        Register r{};
        for (float& f : r) {
            char* end = nullptr;
            f = std::strtof(at, &end);
            if (end == at) return int(first);
            at = end;
        }
        file[reg++] = r;
    }
}

// The hero's slots as one draw saw them: pixel registers 4 to 11.
using Slots = std::array<Register, 8>;

// Follows the pixel register file through the scenes in order (an upload that changes nothing is skipped,
// so a value may stand from an earlier scene) and gives, per scene, the slots of each G-buffer draw made
// with a shader that took an upload into registers 4 to 11 there: the character-lit shaders.
std::vector<std::vector<Slots>> CharacterDraws(const std::vector<std::vector<std::string>>& scenes) {
    Registers pixel;
    std::set<std::string> lit;
    std::string shader;
    std::vector<std::vector<Slots>> out;
    for (const std::vector<std::string>& scene : scenes) {
        out.emplace_back();
        bool gbuffer = false;
        for (const std::string& line : scene) {
            if (line.rfind("SetRenderTarget(3, @", 0) == 0) gbuffer = true;
            if (line.rfind("SetRenderTarget(1, null)", 0) == 0) gbuffer = false;
            if (line.rfind("SetPixelShader(", 0) == 0) shader = line;
            if (line.rfind("SetPixelShaderConstantF(", 0) == 0) {
                const int first = Upload(line, pixel);
                if (gbuffer && first >= 4 && first < 12) lit.insert(shader);
            }
            if (gbuffer && line.rfind("DrawIndexedPrimitive(", 0) == 0 && lit.count(shader)) {
                Slots slots{};
                for (uint32_t i = 0; i < 8; ++i)
                    slots[i] = pixel.count(4 + i) ? pixel[4 + i] : Register{};
                out.back().push_back(slots);
            }
        }
    }
    return out;
}

constexpr Register kDefaultColour = {0, 0, 0, 1};
// ColdLight: diffuse (0.3, 0.5, 1, 1), specular (0.5, 0.5, 1, 1), ambient (0.05, 0.1, 0.2, 1), intensity 0.8.
constexpr Register kColdDiffuse = {0.24f, 0.4f, 0.8f, 0.8f};
constexpr Register kColdSpecular = {0.4f, 0.4f, 0.8f, 0.8f};
constexpr Register kColdAmbient = {0.04f, 0.08f, 0.16f, 0.8f};

bool Near(const Register& a, const Register& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a[size_t(i)] - b[size_t(i)]) > tolerance) return false;
    return true;
}
float Dot3(const Register& a, const Register& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
std::string Text(const Register& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", double(r[0]), double(r[1]), double(r[2]),
                  double(r[3]));
    return text;
}

bool ShowsColdLight(const Slots& s) {
    return Near(s[1], kColdDiffuse) && Near(s[2], kColdSpecular) && Near(s[3], kColdAmbient);
}

// The hero's draws: the empty pair (both slots along the view's image of +Y, default colours) until the
// script's default pair, then a blend of half a second that ends with ColdLight in slot 0 (its +Z turned a
// right angle from the empty slot's direction) and slot 1 still empty.
TEST(GameRunCharacterLights, TheHerosDrawsBlendFromTheEmptyPairToColdLight) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 600),
        [](const std::vector<std::string>& scene) {
            for (const auto& draws : CharacterDraws({scene}))
                for (const Slots& s : draws)
                    if (Near(s[1], kColdDiffuse)) return true;
            return false;
        },
        recorded, run, 2, "constant-values=1", std::chrono::milliseconds(240000));
    ASSERT_GE(found, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::vector<Slots>> draws = CharacterDraws(recorded);
    // The first lit draw: the empty pair.
    const Slots* first = nullptr;
    for (const auto& scene : draws)
        if (!scene.empty() && !first) first = &scene.front();
    ASSERT_NE(first, nullptr) << run.Describe();
    const Register up = (*first)[0];
    EXPECT_NEAR(Dot3(up, up), 1.0f, 1e-4f) << Text(up);
    EXPECT_EQ(up[3], 0.0f);
    EXPECT_TRUE(Near((*first)[4], up)) << "both empty slots point the same way: " << Text((*first)[4]);
    for (size_t i : {1u, 2u, 3u, 5u, 6u, 7u})
        EXPECT_TRUE(Near((*first)[i], kDefaultColour)) << i << ": " << Text((*first)[i]);
    // The blend: at least one draw between the empty pair and ColdLight, its diffuse part of the way.
    bool between = false;
    const Slots* last = nullptr;
    for (const auto& scene : draws)
        for (const Slots& s : scene) {
            if (s[1][2] > 0.05f && s[1][2] < 0.75f) between = true;
            if (ShowsColdLight(s)) last = &s;
        }
    EXPECT_TRUE(between) << "ColdLight blends in over several frames";
    // At 20 frames a second and the rate 2 the blend takes 10 frames: the first after the empty pair is
    // 1/10 of the way, the tenth shows ColdLight.
    int emptyLast = -1, coldFirst = -1, f = -1;
    for (const auto& scene : draws) {
        if (scene.empty() || coldFirst >= 0) continue;
        ++f;
        for (const Slots& s : scene) {
            if (Near(s[1], kDefaultColour) && Near(s[2], kDefaultColour) && Near(s[3], kDefaultColour))
                emptyLast = f;
            if (ShowsColdLight(s)) coldFirst = f;
        }
    }
    EXPECT_GE(coldFirst - emptyLast, 10) << emptyLast << " to " << coldFirst;
    EXPECT_LE(coldFirst - emptyLast, 11) << emptyLast << " to " << coldFirst;
    ASSERT_NE(last, nullptr) << run.Describe();
    const Slots& cold = *last;
    EXPECT_NEAR(Dot3(cold[0], cold[0]), 1.0f, 1e-4f) << Text(cold[0]);
    EXPECT_NEAR(Dot3(cold[0], up), 0.0f, 1e-4f) << "ColdLight's +Z, a right angle from +Y: " << Text(cold[0]);
    EXPECT_TRUE(Near(cold[4], up)) << "slot 1 stays empty: " << Text(cold[4]);
    for (size_t i : {5u, 6u, 7u})
        EXPECT_TRUE(Near(cold[i], kDefaultColour)) << i << ": " << Text(cold[i]);
}

// The blended-in lights the manager logs at the end of each blend, read back as numbers.
struct LoggedSlot {
    bool empty = true;
    float direction[3] = {}, ambient[4] = {}, diffuse[4] = {}, specular[4] = {};
};
bool ReadSlot(const std::string& line, const char* which, LoggedSlot& out) {
    const size_t at = line.find(which);
    if (at == std::string::npos) return false;
    const char* text = line.c_str() + at + std::string_view(which).size();
    if (std::string_view(text).rfind("empty", 0) == 0) {
        out.empty = true;
        return true;
    }
    out.empty = false;
    return std::sscanf(
               text,
               "direction (%f, %f, %f), ambient (%f, %f, %f, %f), diffuse (%f, %f, %f, %f), specular (%f, "
               "%f, %f, %f)",
               &out.direction[0], &out.direction[1], &out.direction[2], &out.ambient[0], &out.ambient[1],
               &out.ambient[2], &out.ambient[3], &out.diffuse[0], &out.diffuse[1], &out.diffuse[2],
               &out.diffuse[3], &out.specular[0], &out.specular[1], &out.specular[2], &out.specular[3]) == 15;
}

void ExpectSlot(const LoggedSlot& slot, const Vec4& direction, const Vec4& ambient, const Vec4& diffuse,
                const Vec4& specular, float intensity) {
    ASSERT_FALSE(slot.empty);
    const float* want[4] = {&direction.x, &ambient.x, &diffuse.x, &specular.x};
    const float* got[4] = {slot.direction, slot.ambient, slot.diffuse, slot.specular};
    for (int part = 0; part < 4; ++part)
        for (int i = 0; i < (part == 0 ? 3 : 4); ++i)
            EXPECT_NEAR(got[part][i], want[part][i] * (part == 0 ? 1.0f : intensity), 1e-4f)
                << "part " << part << " component " << i;
}

// The Puppet stands in PuppetZone: a second after the start it shows WarmLight (its Z axis from its "Rot",
// its colours times 1.5) and ColdLight (+Z, times 0.8); the hero first shows the empty pair, then ColdLight
// alone once the script's default pair has blended in.
TEST(GameRunCharacterLights, ThePuppetTakesItsZonesPairAndTheHeroTheScriptsDefault) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(240000);
    options.signalOnLog = "Character lights Hero: blended in; slot 0 direction";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Character lights Hero: blended in; slot 0 empty; slot 1 empty",
                                   "Character lights Puppet: blended in;",
                                   "Character lights Hero: blended in; slot 0 direction"}))
        << run.Describe();
    const std::vector<std::string> puppet = run.LogLines("Character lights Puppet: blended in;");
    ASSERT_EQ(puppet.size(), 1u) << run.Describe();
    LoggedSlot warm, cold;
    ASSERT_TRUE(ReadSlot(puppet[0], "slot 0 ", warm)) << puppet[0];
    ASSERT_TRUE(ReadSlot(puppet[0], "slot 1 ", cold)) << puppet[0];
    const Vec4 warmZ = MatrixFromQuatPos({0.5f, 0.5f, 0.0f, 0.70710678f}, {0, 0, 0, 1}).r[2];
    ExpectSlot(warm, warmZ, {0.2f, 0.1f, 0.05f, 1}, {1, 0.6f, 0.3f, 1}, {1, 0.9f, 0.8f, 1}, 1.5f);
    ExpectSlot(cold, {0, 0, 1, 0}, {0.05f, 0.1f, 0.2f, 1}, {0.3f, 0.5f, 1, 1}, {0.5f, 0.5f, 1, 1}, 0.8f);
    const std::vector<std::string> hero = run.LogLines("Character lights Hero: blended in; slot 0 direction");
    ASSERT_FALSE(hero.empty());
    LoggedSlot heroCold, heroEmpty;
    ASSERT_TRUE(ReadSlot(hero[0], "slot 0 ", heroCold)) << hero[0];
    ASSERT_TRUE(ReadSlot(hero[0], "slot 1 ", heroEmpty)) << hero[0];
    ExpectSlot(heroCold, {0, 0, 1, 0}, {0.05f, 0.1f, 0.2f, 1}, {0.3f, 0.5f, 1, 1}, {0.5f, 0.5f, 1, 1}, 0.8f);
    EXPECT_TRUE(heroEmpty.empty);
}

// DemoLabel stands on the Door's instance node (kind 8): the node's world matrix, its own local matrix
// (the identity) times the model's root placed where the Door stands, (1.4, 0, 0), already when the label's
// Init reads it, before the Door's display has been updated once.
TEST(GameRunCharacterLights, TheDemoLabelStandsAtTheDoorsNode) {
    GameFolder folder;
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Debug text DemoLabel";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Debug text DemoLabel: ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    EXPECT_NE(lines[0].find("Debug text DemoLabel: \"Welcome\" at (1.4, 0, 0), height 1.5"),
              std::string::npos)
        << lines[0];
}

}  // namespace
}  // namespace zorva::test
