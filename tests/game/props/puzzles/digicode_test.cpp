// The keypad: its data as the hero's keypad use reads it, its flags, the wires' exposure by a hit, a script
// or a restored save, its DIG chunk word for word, its lights, and its behaviour's way from state 0 to 1.
#include "game/props/puzzles/digicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

// Bank memory from the heap, given back with the fixture.
class HeapBanks final : public CObjectBanks {
  public:
    // Gives back the raw memory without running destructors, as the banks know the blocks only by
    // address.
    ~HeapBanks() override {
        for (void* block : blocks)
            std::free(block);
    }
    // Every lookup fails, so whatever is loaded has to come from the tree and the arena below.
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // The memory is zeroed, so fields that are not written read as zero. The bank argument is
    // ignored, and a block lives until the fixture ends.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// An offer that counts the frames it is offered on.
class CountingOffer final : public CHeroActionOffer {
  public:
    void Read(CResourceBank*, CEntity*, const oxXMBNode&) override {}
    void Clear() override {}
    void Resolve(CResourceBank*) override {}
    void Unresolve() override {}
    void UpdateOffer(CEntity* owner) override {
        ++offers;
        offeredBy = owner;
    }
    CCamera* PossibleActionCamera() const override { return nullptr; }
    void SetEnabled(bool) override {}
    // The offer itself always counts as enabled, so when it is not offered, the reason lies in the
    // keypad's state and the behaviour.
    bool IsEnabled() const override { return true; }
    int offers = 0;
    CEntity* offeredBy = nullptr;
};

std::string Item(const std::string& children) {
    return R"({"name": "Item", "type": "EntityItem", "children": [)" + children + "]}";
}

// One button as a position reference with the identity rotation, so its offset from the keypad is
// just (x, y, 0). The numbers are written with six decimals.
std::string Button(float x, float y) {
    return R"({"children": [{"name": "FromRM", "type": "RotPos", "children": [{"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]}, {"name": "Pos", "type": "FLOAT", "array": true, "values": [)" +
           std::to_string(x) + ", " + std::to_string(y) + R"(, 0.0, 1.0]}]}]})";
}

// The flags are stored as an array with a single element, not as a plain value.
std::string Flags(uint32_t flags) {
    return R"({"name": "DigicodeFlags", "type": "UINT32", "array": true, "values": [)" +
           std::to_string(flags) + "]}";
}

class DigicodeTest : public ObjectModelTest {
  protected:
    // The banks are installed before any test can call Load. The keypad and its behaviour are set
    // up by hand, and a test drives the behaviour by calling Manage itself.
    DigicodeTest() {
        SetObjectBanks(&banks);
        keypad.classDesc = &CDigicode::s_ClassDesc;
        keypad.name = const_cast<char*>("TestKeypad");
        behavior.classDesc = &CDigicodeBehavior::s_ClassDesc;
        behavior.owner = &keypad;
    }
    // The name points at a string literal, so it is cleared before the keypad is destroyed. The
    // global banks pointer is cleared while the banks still exist.
    ~DigicodeTest() override {
        keypad.name = nullptr;
        SetObjectBanks(nullptr);
    }
    void Load(const std::string& children) {
        // The tree is kept in the fixture instead of ending with this call. Banks and trees are
        // declared before the keypad, so both outlive it.
        trees.push_back(std::make_unique<JsonTree>(Item(children)));
        keypad.Load(nullptr, trees.back()->Root());
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    HeapBanks banks;
    std::vector<std::unique_ptr<JsonTree>> trees;
    CDigicode keypad;
    CDigicodeBehavior behavior;
};

TEST_F(DigicodeTest, TheHeroReadsTheCodeTheButtonsAndTheReactivationTime) {
    // Four digits but three buttons: the code length and the button count are independent, and the
    // missing fourth button is used below. Flags 0x6 leave out bit 0x1, so single key mode is off.
    Load(R"({"name": "ExpectedCode", "type": "SINT32", "array": true, "values": [2, 5, 8, 0]},
            {"name": "ReactivationTime", "type": "FLOAT", "value": 1.5},
            {"name": "ButtonsPositions", "type": "PositionRef", "array": true, "values": [)" +
         Button(0.0f, -0.1f) + ", " + Button(-0.05f, 0.1f) + ", " + Button(0.0f, 0.1f) + "]}," + Flags(0x6));
    const IDigicodePuzzle& pad = keypad;
    ASSERT_EQ(pad.CodeLength(), 4);
    const int32_t code[] = {2, 5, 8, 0};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(pad.CodeDigit(i), code[i]) << i;
    // Positions outside 0 to 3 answer -1. Zero would not do as the sign for "none", since it is a
    // real digit and the last one of this code.
    EXPECT_EQ(pad.CodeDigit(4), -1);
    EXPECT_EQ(pad.CodeDigit(-1), -1);
    EXPECT_FLOAT_EQ(pad.ResultDuration(), 1.5f);
    EXPECT_FALSE(pad.SingleKeyMode());

    // A button's frame is the keypad's frame moved by the button's offset.
    keypad.worldMatrix = MatrixFromQuatPos({0, 0, 0, 1}, {10.0f, 1.0f, 20.0f, 1.0f});
    Mat44 key = kMat44Identity;
    ASSERT_TRUE(pad.KeyMatrix(1, key));
    // Key 1 is the second button, at (-0.05, 0.1, 0). The keypad is not rotated, so the offset
    // simply adds: 10 - 0.05 = 9.95, 1 + 0.1 = 1.1, and 20 stays.
    EXPECT_NEAR(key.r[3].x, 9.95f, 1e-5f);
    EXPECT_NEAR(key.r[3].y, 1.1f, 1e-5f);
    EXPECT_NEAR(key.r[3].z, 20.0f, 1e-5f);
    EXPECT_FALSE(pad.KeyMatrix(3, key)) << "a key the keypad has no position for";
    EXPECT_FALSE(pad.KeyMatrix(-1, key));
}

TEST_F(DigicodeTest, AKeypadWithoutDataHasNoCodeNoButtonsAndNoFlags) {
    // The item has a child, but none of the keypad's keys, so this is a Load that finds nothing
    // and not one that is skipped.
    Load(R"({"name": "Unrelated", "type": "SINT32", "value": 3})");
    Mat44 key;
    EXPECT_EQ(keypad.CodeLength(), 0);
    EXPECT_FALSE(keypad.KeyMatrix(0, key));
    EXPECT_EQ(keypad.digicodeFlags, 0u);
    keypad.ResetState();
    EXPECT_EQ(keypad.active, 0);
    EXPECT_EQ(keypad.usable, 0);
}

TEST_F(DigicodeTest, EachFlagBitSetsItsRunTimeCopyAtReset) {
    // Bit 0x1 is single key mode, 0x2 active, 0x4 usable, 0x8 exposure by a hit and 0x10 wires
    // first. The single-bit rows show that no bit sets another's copy; 0x1E is the last four
    // together.
    struct Case {
        uint32_t flags;
        bool singleKey, active, usable, exposeOnHit, wiresFirst;
    } cases[] = {{0x1, true, false, false, false, false},  {0x2, false, true, false, false, false},
                 {0x4, false, false, true, false, false},  {0x8, false, false, false, true, false},
                 {0x10, false, false, false, false, true}, {0x1E, false, true, true, true, true}};
    for (const Case& c : cases) {
        // The order matters: ResetState makes the run-time copies from the flags, so flags set
        // after it would not be in the copies checked below.
        keypad.SetFlags(c.flags);
        // Set beforehand so that the reset has something to clear; on a fresh keypad the last
        // check would prove nothing.
        keypad.wiresExposed = 1;
        keypad.ResetState();
        EXPECT_EQ(keypad.SingleKeyMode(), c.singleKey) << c.flags;
        EXPECT_EQ(keypad.active != 0, c.active) << c.flags;
        EXPECT_EQ(keypad.usable != 0, c.usable) << c.flags;
        EXPECT_EQ(keypad.exposeOnHit != 0, c.exposeOnHit) << c.flags;
        EXPECT_EQ(keypad.SecondCableByte() != 0, c.wiresFirst) << c.flags;
        EXPECT_EQ(keypad.wiresExposed, 0) << "a reset hides the wires again";
    }
}

TEST_F(DigicodeTest, AHitExposesTheWiresOnlyWhenFlagBitThreeAllowsItAndIsAnsweredEitherWay) {
    for (const bool allows : {false, true}) {
        // 0xE is 0x6 plus bit 0x8. Both keypads are active and usable, so permission for the hit
        // is the single difference.
        keypad.SetFlags(allows ? 0xE : 0x6);
        keypad.ResetState();
        CMsgEntHit hit;
        EXPECT_EQ(keypad.OnMsgHit(nullptr, hit), 1);
        EXPECT_EQ(keypad.wiresExposed != 0, allows);
    }
    // A second exposure is none: logged once.
    CMsgEntHit again;
    // The last pass left the wires exposed. One more hit and one script call now try both routes,
    // and neither may add a second line to the log.
    keypad.OnMsgHit(nullptr, again);
    keypad.AccessWires();
    int exposed = 0;
    for (const std::string& line : sink.texts)
        if (line.find("Keypad TestKeypad: wires exposed") != std::string::npos) ++exposed;
    EXPECT_EQ(exposed, 1);
}

TEST_F(DigicodeTest, TheScriptsAccessWiresExposesThemAndTheUsableByteIsTheKeypads) {
    // 0x6 lacks bit 0x8, so a hit would expose nothing here. The script's call does not depend on
    // that bit.
    keypad.SetFlags(0x6);
    keypad.ResetState();
    IScriptDigicode& view = keypad;
    view.AccessWires();
    EXPECT_EQ(keypad.wiresExposed, 1);
    EXPECT_EQ(view.WiresAccessedByte(), 1);
    // The view returns a reference to the keypad's own byte, so a script's write takes effect at
    // once, without a call that passes it on.
    view.DigicodeUsableByte() = 0;
    EXPECT_EQ(keypad.usable, 0);
    keypad.SetLastKey(7);
    EXPECT_EQ(view.LastPressedButton(), 7);
    EXPECT_FALSE(view.HasCableDevice());
}

TEST_F(DigicodeTest, TheDigChunkHoldsOneWordAfterItsHeaderAndRestoresTheExposure) {
    for (const bool exposed : {false, true}) {
        CDigicode saved;
        saved.classDesc = &CDigicode::s_ClassDesc;
        saved.wiresExposed = exposed ? 1 : 0;
        CChunkWriter stream;
        ASSERT_TRUE(stream.Create(4096));
        saved.SaveContext(stream);
        const uint32_t* chunk = stream.FindChunk(nullptr, CDigicode::kSaveTag, stream.CurrentChunk());
        ASSERT_NE(chunk, nullptr);
        // Little-endian again: 'D' 0x44, 'I' 0x49, 'G' 0x47 and 0x01 make 0x01474944. The second
        // word, 0x00C00001, comes before the one payload word.
        const uint8_t header[] = {'D', 'I', 'G', 0x01, 0x01, 0x00, 0xC0, 0x00};
        EXPECT_EQ(std::memcmp(chunk, header, sizeof header), 0) << exposed;
        EXPECT_EQ(chunk[0], 0x01474944u);
        EXPECT_EQ(chunk[1], 0x00C00001u);
        EXPECT_EQ(chunk[2], exposed ? 1u : 0u);

        CDigicode restored;
        restored.classDesc = &CDigicode::s_ClassDesc;
        // The fresh keypad starts with its wires hidden, so the exposed pass is the one that shows
        // the word being applied.
        restored.RestoreContext(stream);
        EXPECT_EQ(restored.wiresExposed != 0, exposed);
    }
}

TEST_F(DigicodeTest, TheErrorLightAndTheRightGlowAreLoggedAndKeptOnlyOnChange) {
    // The lights are enabled by hand, since no Init has run in this test; without this the calls
    // below would leave both values at zero.
    keypad.keyLight.enabled = keypad.errorLight.enabled = 1;
    // Called twice, as a caller may do on successive frames. The second call finds the light
    // already on, so the log ends with one "on" line.
    keypad.RunWrongFeedback();
    keypad.RunWrongFeedback();
    EXPECT_FLOAT_EQ(keypad.errorLight.value, 1.0f);
    keypad.StopWrongFeedback();
    EXPECT_FLOAT_EQ(keypad.errorLight.value, 0.0f);
    int on = 0, off = 0;
    for (const std::string& line : sink.texts) {
        if (line.find("Keypad TestKeypad: error light on") != std::string::npos) ++on;
        if (line.find("Keypad TestKeypad: error light off") != std::string::npos) ++off;
    }
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 1);
    // The right glow works on the key light, while the wrong feedback above works on the error
    // light, so each has its own value to check.
    keypad.ApplyRightGlow(1.0f);
    EXPECT_FLOAT_EQ(keypad.keyLight.value, 1.0f);
    keypad.RemoveRightGlow();
    EXPECT_FLOAT_EQ(keypad.keyLight.value, 0.0f);

    // Disabled lights (no Init yet) change nothing.
    CDigicode dark;
    dark.RunWrongFeedback();
    EXPECT_FLOAT_EQ(dark.errorLight.value, 0.0f);
}

TEST_F(DigicodeTest, TheResultsAreLogged) {
    CMsgDigicodeSuccess success;
    CMsgDigicodeFailure failure;
    EXPECT_EQ(keypad.OnMsgDigicodeSuccess(nullptr, success), 1);
    EXPECT_EQ(keypad.OnMsgDigicodeFailure(nullptr, failure), 1);
    EXPECT_TRUE(Logged("Keypad TestKeypad: success"));
    EXPECT_TRUE(Logged("Keypad TestKeypad: failure"));
}

// Exposed wires move the behaviour to its wired state once the exposure has played (at once without a
// skeleton); an inactive keypad runs no handler at all.
TEST_F(DigicodeTest, ExposedWiresMoveAnActiveKeypadsBehaviourToItsWiredState) {
    for (const bool active : {false, true}) {
        // 0x6 is active and usable, 0x4 usable only, so the active bit alone decides whether the
        // behaviour may move.
        keypad.SetFlags(active ? 0x6 : 0x4);
        keypad.ResetState();
        behavior.SetState(CDigicodeBehavior::kClosed);
        // A first call with hidden wires must leave the state closed. This way the later change
        // can be put down to the exposure and not to Manage itself.
        behavior.Manage();
        EXPECT_EQ(behavior.state, CDigicodeBehavior::kClosed);
        keypad.ExposeWires();
        behavior.Manage();
        EXPECT_EQ(behavior.state, active ? CDigicodeBehavior::kWired : CDigicodeBehavior::kClosed) << active;
    }
}

// The keypad's own action is offered only while it is active and usable, its wires neither first nor exposed;
// once it is worked through its wires nothing of its own is offered.
TEST_F(DigicodeTest, TheKeypadsActionIsOfferedOnlyWhileItCanBeUsedDirectly) {
    // Each refused row breaks one condition of the first: 0x2 is not usable, 0x4 is not active,
    // 0x16 adds the wires-first bit 0x10 to 0x6, and the last has its wires exposed.
    struct Case {
        uint32_t flags;
        bool exposed;
        bool offered;
    } cases[] = {{0x6, false, true},
                 {0x2, false, false},
                 {0x4, false, false},
                 {0x16, false, false},
                 {0x6, true, false}};
    for (const Case& c : cases) {
        CountingOffer offer;
        behavior.useAction = &offer;
        keypad.SetFlags(c.flags);
        keypad.ResetState();
        // Written after ResetState, which clears the exposure; set earlier, the last case would
        // run with hidden wires.
        keypad.wiresExposed = c.exposed ? 1 : 0;
        behavior.SetState(CDigicodeBehavior::kClosed);
        // Two calls stand for two frames and must give two offers, so the action is renewed on
        // each frame and not just once when the state is entered.
        behavior.Manage();
        behavior.Manage();
        EXPECT_EQ(offer.offers, c.offered ? 2 : 0) << c.flags << " " << c.exposed;
        EXPECT_EQ(offer.offeredBy, c.offered ? &keypad : nullptr);
        // The offer is local to this pass, so the behaviour, which lasts as long as the fixture,
        // must not keep its address.
        behavior.useAction = nullptr;
    }
}

}  // namespace
}  // namespace zorva::test
