/*
 * Builds effect entries by type code and carries them through their life: Load reads the stored
 * record, copies it into the live one and creates the instances, Resolve looks up references once
 * the bank is in, Disable switches instances off but keeps their slots, and Unload gives the slots
 * back. The factory, the kind table and the entry classes share one numbering of types, 0 to 12,
 * and must change together. The globals defined here carry the frame's links from one effect's
 * drive to the next.
 */
#include "game/postfx/setups/fx_entries.h"

#include <new>

#include "engine/platform/contract.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/world/scene/scene_manager.h"

namespace {

// Asked for at each Load rather than stored, so an entry gets the main scene of that moment.
oxGfxScene* GameScene() {
    return g_SceneManager.Main3DScene();
}

// The instance kinds of each type, in creation order.
constexpr int32_t kKinds[kVideoEffectTypes][CFxEntry::kMaxInstances] = {{kSceneFxFog, 0},
                                                                        {kSceneFxDof, kSceneFxDofCheap},
                                                                        {kSceneFxToneMapping, 0},
                                                                        {kSceneFxLinearBlur, 0},
                                                                        {kSceneFxGlobalBlur, 0},
                                                                        {kSceneFxRadialBlur, 0},
                                                                        {kSceneFxBloom, kSceneFxHdrBloom},
                                                                        {kSceneFxCurves, 0},
                                                                        {kSceneFxColorize, 0},
                                                                        {kSceneFxStar, 0},
                                                                        {kSceneFxBloomColor, 0},
                                                                        {kSceneFxInverse, 0},
                                                                        {kSceneFxDistortion, 0}};

// The nothrow form returns null when memory is short, which the factory passes on to its caller.
template <class Entry>
std::unique_ptr<CFxEntry> Make() {
    return std::unique_ptr<CFxEntry>(new (std::nothrow) Entry);
}

}  // namespace

oxGfxScene* (*g_FxEntryScene)() = &GameScene;
oxGfxPostFxShader* g_CurrentBloomOutput = nullptr;
oxGfxPostFxShader* g_CurrentToneMapper = nullptr;
// Slot 0 is valid, so "none" has to be -1.
int32_t g_HdrBloomInstance = -1;

// The records are members of the derived class and are not constructed yet at this point. Taking
// their addresses is fine; reading or calling them here is not.
CFxEntry::CFxEntry(int32_t typeCode, CFxParams& liveRecord, CFxParams& storedRecord)
    : type(typeCode), stored(&storedRecord), live(&liveRecord) {}

// Does not return the instances to the table; Unload has to run first.
CFxEntry::~CFxEntry() = default;

void CFxEntry::InstanceKinds(int32_t (&kinds)[kMaxInstances]) const {
    for (int32_t i = 0; i < kMaxInstances; ++i)
        kinds[i] = type >= 0 && type < kVideoEffectTypes ? kKinds[type][i] : 0;
}

// The slot order matters to the drives: bloom (type 6) expects its plain pass in slot 0 and its
// tone-mapped pass in slot 1, as the kind table lists them. RestoreParams is virtual, so an entry
// may add work to the copy.
void CFxEntry::Load(CResourceBank* ownerBank, const oxXMBNode& node) {
    owner = ownerBank;
    stored->Read(ownerBank, node);
    RestoreParams();
    int32_t kinds[kMaxInstances];
    InstanceKinds(kinds);
    oxGfxScene* scene = g_FxEntryScene ? g_FxEntryScene() : nullptr;
    for (int32_t i = 0; i < kMaxInstances; ++i)
        instances[i] = kinds[i] ? g_SceneFXManager.CreateInstance(scene, kinds[i]) : -1;
}

void CFxEntry::Unload() {
    for (int32_t i = kMaxInstances - 1; i >= 0; --i) {
        if (instances[i] >= 0) g_SceneFXManager.DestroyInstance(instances[i]);
        // Resetting the index makes a second Unload harmless to the table and lets the drives see
        // that nothing is left.
        instances[i] = -1;
    }
    UnresolveParams();
    owner = nullptr;
}

void CFxEntry::Disable() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t i = kMaxInstances - 1; i >= 0; --i) {
        CSceneFx* instance = g_SceneFXManager.Instance(instances[i]);
        // The index is kept, so a later drive can enable the same instance again.
        if (instance && instance->Enabled) g_SceneFXManager.DisableInstance(instances[i]);
    }
}

// The live record got its ids from the copy made in Load, so it can be looked up first.
// StoreParams then hands the result to the stored record, and a later RestoreParams does not lose
// the references.
void CFxDOFEntry::Resolve(CResourceBank* ownerBank) {
    live->Resolve(ownerBank);
    StoreParams();
}

void CFxRadialBlurEntry::Resolve(CResourceBank* ownerBank) {
    live->Resolve(ownerBank);
    StoreParams();
}

void CFxCurvesEntry::Resolve(CResourceBank* ownerBank) {
    // Resolving curves also builds the ramp, so it has to come before the copy.
    live->Resolve(ownerBank);
    StoreParams();
}

void CFxColorizeEntry::Resolve(CResourceBank* ownerBank) {
    live->Resolve(ownerBank);
    StoreParams();
}

std::unique_ptr<CFxEntry> CFxEntryFactory(int32_t type) {
    switch (type) {
        case 0:
            return Make<CFxFogEntry>();
        case 1:
            return Make<CFxDOFEntry>();
        case 2:
            return Make<CFxToneMappingEntry>();
        case 3:
            return Make<CFxLinearBlurEntry>();
        case 4:
            return Make<CFxGlobalBlurEntry>();
        case 5:
            return Make<CFxRadialBlurEntry>();
        case 6:
            return Make<CFxBloomEntry>();
        case 7:
            return Make<CFxCurvesEntry>();
        case 8:
            return Make<CFxColorizeEntry>();
        case 9:
            return Make<CFxStarEntry>();
        case 10:
            return Make<CFxBloomColorEntry>();
        case 11:
            return Make<CFxInverseEntry>();
        case 12:
            return Make<CFxDistortionEntry>();
        default:
            return nullptr;
    }
}
