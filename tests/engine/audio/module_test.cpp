/*
 * Checks how a tree of audio modules renders, and who owns the modules and their memory. Modules
 * that write to a common journal are linked with AddChild and rendered through Render, which runs
 * the children before their parent; the journal gives the order, and the fields of each module
 * give the gain and input count it received. A parent does not own its children, so the tests
 * delete each module themselves. The last tests cover the limit of the pipeline registry and a
 * heap with no room left.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/router.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

using AudioModules = AudioTest;

// Notes each render in a shared journal, with the gain the module was given.
class JournalModule : public oxAudioModule {
  public:
    JournalModule(std::string label, std::vector<std::string>& journal)
        : oxAudioModule(1, 1), label_(std::move(label)), journal_(journal) {}
    float* Process(oxAudioRenderContext& context) override {
        journal_.push_back(label_);
        gainSeen = context.gain;
        inputsSeen = context.inputCount;
        // Handing back the caller's own block means siblings return the same pointer, which their
        // parent counts as one input.
        return context.data;
    }
    // Starts at -1 so that a module that never ran differs from a muted one, which sees a gain of
    // 0.
    float gainSeen = -1.0f;
    int32_t inputsSeen = -1;

  private:
    std::string label_;
    // Held by reference so that all modules of a test write into one sequence; the journal must
    // outlive them.
    std::vector<std::string>& journal_;
};

template <typename T, typename... Args>
T* Make(Args&&... args) {
    // The nothrow form turns a full heap into a null pointer, without running the constructor. An
    // ASSERT cannot be used here because the function returns a value.
    T* module = new (std::nothrow) T(std::forward<Args>(args)...);
    EXPECT_NE(module, nullptr);
    return module;
}

oxAudioRenderContext Context(float* data, int32_t frames) {
    oxAudioRenderContext context;
    // Only the pointer is stored, so the caller's array must live until Render returns.
    context.data = data;
    context.frames = frames;
    return context;
}

TEST_F(AudioModules, ChildrenRenderInReverseAttachOrder) {
    std::vector<std::string> journal;
    auto* root = Make<JournalModule>("root", journal);
    auto* a = Make<JournalModule>("A", journal);
    auto* b = Make<JournalModule>("B", journal);
    auto* c = Make<JournalModule>("C", journal);
    EXPECT_STREQ(root->Name(), " No description set");
    for (oxAudioModule* child :
         {static_cast<oxAudioModule*>(a), static_cast<oxAudioModule*>(b), static_cast<oxAudioModule*>(c)})
        root->AddChild(child);
    EXPECT_EQ(root->ChildCount(), 3);
    float data[4] = {};
    Render(root, Context(data, 4));
    // Each new child goes to the front of the list, so attaching A, B, C leaves C, B, A, with the
    // parent last.
    EXPECT_EQ(journal, (std::vector<std::string>{"C", "B", "A", "root"}));
    // The three return the same block: it is collected once.
    EXPECT_EQ(root->inputsSeen, 1);

    root->RemoveChild(b);
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(root->FirstChild(), c);
    EXPECT_EQ(c->NextSibling(), a);
    journal.clear();
    Render(root, Context(data, 4));
    EXPECT_EQ(journal, (std::vector<std::string>{"C", "A", "root"}));
    delete root;  // detaches its children without destroying them
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(c->Parent(), nullptr);
    delete a;
    delete b;
    delete c;
    // The modules themselves live on the audio heap, so 0 shows that all four were given back.
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

TEST_F(AudioModules, MutedChildrenRenderUncollectedAndDisabledSubtreesAreSkipped) {
    std::vector<std::string> journal;
    auto* root = Make<JournalModule>("root", journal);
    auto* muted = Make<oxAudioBuffer>(1);
    auto* underMuted = Make<JournalModule>("under muted", journal);
    auto* disabled = Make<JournalModule>("disabled", journal);
    auto* underDisabled = Make<JournalModule>("under disabled", journal);
    root->AddChild(muted);
    muted->AddChild(underMuted);
    root->AddChild(disabled);
    disabled->AddChild(underDisabled);
    muted->muted = true;
    disabled->disabled = true;
    float data[4] = {};
    Render(root, Context(data, 4));
    EXPECT_EQ(journal, (std::vector<std::string>{"under muted", "root"}));
    // Muting reaches the children as a gain of 0; they still run, which a disabled parent
    // prevents.
    EXPECT_EQ(underMuted->gainSeen, 0.0f);
    EXPECT_EQ(root->inputsSeen, 0);
    // Unmuted, the buffer's block is collected.
    muted->muted = false;
    Render(root, Context(data, 4));
    EXPECT_EQ(root->inputsSeen, 1);
    delete root;
    delete muted;
    delete underMuted;
    delete disabled;
    delete underDisabled;
}

TEST_F(AudioModules, GainsMultiplyDownTheTree) {
    std::vector<std::string> journal;
    auto* root = Make<JournalModule>("root", journal);
    auto* middle = Make<JournalModule>("middle", journal);
    auto* leaf = Make<JournalModule>("leaf", journal);
    root->gain = 0.5f;
    middle->gain = 0.5f;
    root->AddChild(middle);
    middle->AddChild(leaf);
    float data[4] = {};
    Render(root, Context(data, 4));
    // 0.5 from the root times 0.5 from the middle; the leaf keeps its default gain.
    EXPECT_FLOAT_EQ(leaf->gainSeen, 0.25f);
    delete leaf;  // leaves its parent's list
    EXPECT_EQ(middle->ChildCount(), 0);
    journal.clear();
    Render(root, Context(data, 4));
    EXPECT_EQ(journal, (std::vector<std::string>{"middle", "root"}));
    delete root;
    delete middle;
}

// A buffer holds channels x 1024 frames of the heap while attached; its children mix into it and its
// block is what it returns.
TEST_F(AudioModules, BuffersOwnStorageWhileAttached) {
    auto* root = Make<oxAudioModule>(2, 2);
    auto* buffer = Make<oxAudioBuffer>(2);
    auto* source = Make<ConstantModule>(2);
    source->values[0] = 3.0f;
    source->values[1] = 4.0f;
    // Taken after the three modules are made, so the difference below is the buffer's storage
    // alone: 2 channels x 1024 floats of 4 bytes.
    const uint32_t before = oxAudioHeapState().used;
    root->AddChild(buffer);
    ASSERT_NE(buffer->Storage(), nullptr);
    EXPECT_EQ(oxAudioHeapState().used - before, 2u * 4096);
    buffer->AddChild(source);
    float data[8] = {};
    float* result = Render(buffer, Context(data, 4));
    EXPECT_EQ(result, buffer->Storage());
    EXPECT_EQ(result[0], 3.0f);
    // Channels lie one after the other, not interleaved: with 4 frames, the second channel starts
    // at index 4.
    EXPECT_EQ(result[4], 4.0f);
    EXPECT_EQ(data[0], 0.0f);  // the parent's block is not touched
    // Too many frames for its storage: inactive.
    EXPECT_EQ(Render(buffer, Context(data, 1025)), nullptr);
    root->RemoveChild(buffer);
    EXPECT_EQ(buffer->Storage(), nullptr);
    EXPECT_EQ(oxAudioHeapState().used, before);
    EXPECT_EQ(Render(buffer, Context(data, 4)), nullptr);
    delete root;
    delete buffer;
    delete source;
}

class CountedPipeline : public oxAudioPipelineBase {};

TEST_F(AudioModules, TheRegistryKeeps32Pipelines) {
    oxAudioResetPipelineRegistry();
    std::vector<std::unique_ptr<CountedPipeline>> pipelines;
    for (int i = 0; i < 33; ++i)
        pipelines.push_back(std::make_unique<CountedPipeline>());
    EXPECT_EQ(oxAudioPipelineCount(), 32);
    // Index 31 is the last slot; the 33rd pipeline is constructed but not entered.
    EXPECT_EQ(oxAudioPipelineAt(31), pipelines[31].get());
    EXPECT_EQ(oxAudioPipelineAt(32), nullptr);
    pipelines.erase(pipelines.begin() + 1);  // the later ones move down
    // The 33rd pipeline still exists but does not move into the freed slot, so the count drops to
    // 31.
    EXPECT_EQ(oxAudioPipelineCount(), 31);
    EXPECT_EQ(oxAudioPipelineAt(1), pipelines[1].get());
    EXPECT_EQ(oxAudioPipelineAt(31), nullptr);
    pipelines.clear();
    EXPECT_EQ(oxAudioPipelineCount(), 0);
}

TEST_F(AudioModules, AFullHeapMakesNoModule) {
    std::vector<void*> blocks;
    // Large blocks first, then single granules: 79 blocks of 65536 leave 65408 of the 5242752
    // bytes, which the second loop uses up.
    while (void* block = oxAudioAlloc(65536))
        blocks.push_back(block);
    while (void* block = oxAudioAlloc(128))
        blocks.push_back(block);
    EXPECT_EQ(new (std::nothrow) oxAudioBuffer(2), nullptr);
    for (void* block : blocks)
        oxAudioFree(block);
}

}  // namespace
}  // namespace zorva::test
