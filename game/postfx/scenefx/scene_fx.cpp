/*
 * Keeps post-effect instances in a fixed table and turns each frame's requests into messages for
 * the render thread. Creation pops a slot from a free stack and destruction pushes it back, so
 * owners hold plain indices. EnableInstance records a request and builds the chain if it is not
 * built yet. SubmitFrame then compares this frame's list with the previous one, tears down what
 * dropped out and posts the rest. Nothing is built until Start has set ActivationAllowed, and Stop
 * clears it and tears the built passes down.
 */
#include "game/postfx/scenefx/scene_fx.h"

#include <atomic>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/postfx.h"
#include "engine/render/scene/scene.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/scenefx/scene_fx_kinds.h"

CSceneFXManager g_SceneFXManager;

namespace {

// Relaxed ordering is enough: the number orders no other memory. It covers every constructed
// instance, also one that CreateInstance deletes again because the table is full.
std::atomic<uint32_t> s_liveObjects{0};

// The -1 of a failed CreateInstance fails this test, so an owner may pass it on to the other
// calls, which then do nothing.
bool ValidIndex(int32_t index) {
    return index >= 0 && index < CSceneFXManager::kSlots;
}

// The refusals, one report each.
enum : uint32_t { kRefusedFullTable = 1, kRefusedRequests = 2, kRefusedPost = 4 };

}  // namespace

// ---- Instances ------------------------------------------------------------------------------------------

CSceneFx::CSceneFx() {
    s_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

CSceneFx::~CSceneFx() {
    s_liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

uint32_t CSceneFx::LiveObjects() {
    return s_liveObjects.load(std::memory_order_relaxed);
}

// Has to run before the delete: once the base destructor is reached, the kind's Teardown can no
// longer be dispatched to.
void CSceneFx::Release() {
    if (!Enabled) return;
    Teardown();
    Enabled = 0;
}

// ---- Posting ---------------------------------------------------------------------------------------------

bool PostSceneFxChain(oxGfxScene* scene, oxGfxPostFxShader* root) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    if (!scene || !root || !queue) return false;
    auto* message = static_cast<oxGfxSceneMessage*>(queue->AllocMessage(queue->MainRing(), kGfxMsgScene));
    // The false ends up in Post, which counts it as a refusal.
    if (!message) return false;
    // Filled first: the render thread may take the message as soon as it is pushed.
    message->target = scene;
    message->command = kGfxSceneAdd;
    message->word = 0;
    message->SetEffect(root);
    message->targetWord = kGfxMsgScene;
    message->freeByte = 0;
    return queue->Push(message);
}

uint32_t MainColourSurfaceFormat() {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* main = targets ? targets->MainTarget() : nullptr;
    oxGfxPCTexture* texture = main ? main->Texture() : nullptr;
    return texture ? texture->format : 0;
}

// ---- The table -------------------------------------------------------------------------------------------

CSceneFXManager::CSceneFXManager() : CManager(kManagerId, "g_SceneFXManager", true) {
    Init();
}

CSceneFXManager::~CSceneFXManager() {
    Term();
}

oxLogChannel& CSceneFXManager::Log() const {
    return log ? *log : ObjectLog();
}

CSceneFx* CSceneFXManager::Instance(int32_t index) const {
    return ValidIndex(index) ? Instances[index] : nullptr;
}

// Overwrites the slots without deleting what they hold, so it belongs on an empty table: at
// construction or after Term.
void CSceneFXManager::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (int32_t i = 0; i < kSlots; ++i) {
        Instances[i] = nullptr;
        // Index 0 on top of the stack: pops hand out 0, 1, 2 ...
        FreeStack[i] = kSlots - 1 - i;
    }
    LiveCount = 0;
    FreeCount = kSlots;
    RequestCount = 0;
    PreviousCount = 0;
    for (int32_t& entry : DrawList)
        entry = -1;
}

// Nulls each slot after the delete, so a second call, such as the destructor's after
// OnEngineDestroy, finds nothing to do. The free stack and counts stay as they were until Init
// resets them.
void CSceneFXManager::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CSceneFx*& instance : Instances) {
        if (!instance) continue;
        instance->OnTerm();
        delete instance;
        instance = nullptr;
    }
}

// Clears the totals and the report-once state together, so each run logs its own first post and
// first refusals.
void CSceneFXManager::Start() {
    ZORVA_ASSERT_MAIN_THREAD();
    ActivationAllowed = 1;
    chainsPosted = framesSubmitted = refused = 0;
    firstPostReported_ = false;
    refusalsReported_ = 0;
    reportedPasses_ = 0;
    reportedNodes_ = 0;
}

void CSceneFXManager::Stop() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A Stop without a Start, or a second one, returns here and logs no totals.
    if (!ActivationAllowed) return;
    ActivationAllowed = 0;
    DisableAll();
    Log().Message("Post effects: %u chains posted in %u frames, %u refused\n", chainsPosted, framesSubmitted,
                  refused);
}

// Each cause is one bit. With 1 already reported, cause 2 gives 1 & 2 = 0, so it is logged and the
// mask becomes 3; the next cause 2 only raises the count.
void CSceneFXManager::Refuse(uint32_t cause, const char* what) {
    ++refused;
    if (refusalsReported_ & cause) return;
    refusalsReported_ |= cause;
    Log().Error("Post effects: %s\n", what);
}

int32_t CSceneFXManager::CreateInstance(oxGfxScene* scene, const int32_t& kind) {
    const uint32_t format = surfaceFormat ? surfaceFormat() : MainColourSurfaceFormat();
    if (kind < kSceneFxFog || kind > kSceneFxDistortion || kind == kSceneFxLinearBlur ||
        kind == kSceneFxUnused)
        return -1;
    CSceneFx* instance = (factory ? factory : &MakeSceneFx)(kind);
    if (!instance) return -1;
    instance->Enabled = 0;
    instance->Root = nullptr;
    instance->Scene = nullptr;
    instance->Init(format);
    // Set after Init, which therefore sees a null Scene. Build needs the scene and runs later,
    // from EnableInstance.
    instance->Scene = scene;
    // The instance has not been built at this point, so a plain delete without Release is enough.
    if (FreeCount == 0) {
        delete instance;
        Refuse(kRefusedFullTable, "the instance table is full (1024 instances); a new pass is refused");
        return -1;
    }
    // On a fresh table FreeCount drops from 1024 to 1023 and FreeStack[1023] holds 0, so the first
    // index is 0 and the next is 1.
    const int32_t index = FreeStack[--FreeCount];
    FreeStack[FreeCount] = -1;
    ++LiveCount;
    Instances[index] = instance;
    return index;
}

void CSceneFXManager::DestroyInstance(const int32_t& index) {
    CSceneFx* instance = Instance(index);
    if (!instance) return;
    instance->Release();
    delete instance;
    Instances[index] = nullptr;
    // The freed slot is now on top of the stack: after destroying 7, the next create returns 7
    // again. An owner must drop its index here or it will address someone else's instance.
    FreeStack[FreeCount++] = index;
    --LiveCount;
}

void CSceneFXManager::EnableInstance(const int32_t& index) {
    CSceneFx* instance = Instance(index);
    if (!instance) return;
    // Duplicates are not filtered: an index enabled twice in a frame is posted twice.
    if (RequestCount < kListSize)
        Requests[RequestCount++] = index;
    else
        Refuse(kRefusedRequests, "more than 128 requests in one frame; the further ones are refused");
    // With activation off the request is still recorded, but the instance stays unbuilt and
    // SubmitFrame leaves it out of the draw list.
    if (ActivationAllowed && !instance->Enabled) {
        instance->Build();
        instance->Enabled = 1;
    }
}

void CSceneFXManager::DisableInstance(const int32_t& index) {
    CSceneFx* instance = Instance(index);
    if (!instance || !instance->Enabled) return;
    instance->Teardown();
    instance->Enabled = 0;
}

void CSceneFXManager::DisableAll() {
    for (CSceneFx* instance : Instances) {
        if (!instance || !instance->Enabled) continue;
        instance->Teardown();
        instance->Enabled = 0;
    }
    // Both lists go, so the next SubmitFrame neither draws nor compares against passes that are
    // already down.
    RequestCount = 0;
    PreviousCount = 0;
}

void CSceneFXManager::SubmitFrame() {
    // 1. What was requested last frame and not in this one is torn down. Each request cancels one
    // equal entry of the previous list; an index requested twice last frame and once in this one keeps
    // a stale entry, which must not tear down the instance this frame still wants.
    for (int32_t r = 0; r < RequestCount; ++r) {
        for (int32_t p = 0; p < PreviousCount; ++p) {
            if (PreviousRequests[p] != Requests[r]) continue;
            // Removal by moving the last entry in: previous {3, 5, 9} with request 5 becomes {3,
            // 9}, and both are torn down below. The order is lost, which teardown does not depend
            // on.
            PreviousRequests[p] = PreviousRequests[--PreviousCount];
            break;
        }
    }
    for (int32_t p = 0; p < PreviousCount; ++p) {
        if (IsRequested(PreviousRequests[p])) continue;
        CSceneFx* instance = Instance(PreviousRequests[p]);
        // The owner may have destroyed or disabled it since the last submission.
        if (!instance || !instance->Enabled) continue;
        instance->Teardown();
        instance->Enabled = 0;
    }
    // 2. The draw list: the requests that are built, in request order, duplicates kept.
    int32_t drawCount = 0;
    for (int32_t r = 0; r < RequestCount && drawCount < kListSize; ++r) {
        CSceneFx* instance = Instance(Requests[r]);
        if (instance && instance->Enabled) DrawList[drawCount++] = Requests[r];
    }
    // 3. Each entry posted in order.
    for (int32_t d = 0; d < drawCount; ++d)
        Post(*Instances[DrawList[d]]);
    // 4. This frame's requests become the previous ones.
    for (int32_t r = 0; r < RequestCount; ++r)
        PreviousRequests[r] = Requests[r];
    PreviousCount = RequestCount;
    // A request lasts for one submission; owners must enable again in the next frame to keep the
    // pass.
    RequestCount = 0;
    if (ActivationAllowed) ++framesSubmitted;
    ReportBuilt();
}

void CSceneFXManager::ReportBuilt() {
    // What the built passes hold (their nodes, each with its parameters and shader): logged when it
    // changes, so that a setup that goes can be seen to give its passes back.
    int32_t passes = 0;
    uint32_t nodes = 0;
    for (const CSceneFx* instance : Instances) {
        if (!instance || !instance->Enabled) continue;
        ++passes;
        nodes += instance->NodeCount();
    }
    // A frame without passes matches the 0 and 0 that Start sets, so nothing is logged until
    // something is built.
    if (passes == reportedPasses_ && nodes == reportedNodes_) return;
    reportedPasses_ = passes;
    reportedNodes_ = nodes;
    Log().Message("Post effects: %d passes built (%u nodes)\n", passes, nodes);
}

bool CSceneFXManager::IsRequested(int32_t index) const {
    for (int32_t r = 0; r < RequestCount; ++r)
        if (Requests[r] == index) return true;
    return false;
}

void CSceneFXManager::Post(CSceneFx& instance) {
    oxGfxPostFxShader* root = instance.GetRoot();
    // An instance without a scene or root is passed over silently and does not count as refused.
    if (!instance.Scene || !root) return;
    // The render thread sees the chain as it is now: each node's bindings are published with it.
    PublishSceneFxValues(instance);
    if (!(poster ? poster : &PostSceneFxChain)(instance.Scene, root)) {
        Refuse(kRefusedPost, "a chain could not be posted (the render message queue is full)");
        return;
    }
    ++chainsPosted;
    if (firstPostReported_) return;
    firstPostReported_ = true;
    // The stage is four characters packed lowest byte first: 0x44434241 prints as ABCD.
    // Unprintable bytes become question marks, so a stage of 0 prints as four of them.
    const uint32_t stage = root->PipelineStage;
    char tag[5] = {static_cast<char>(stage & 0xFF), static_cast<char>(stage >> 8 & 0xFF),
                   static_cast<char>(stage >> 16 & 0xFF), static_cast<char>(stage >> 24 & 0xFF), 0};
    for (int i = 0; i < 4; ++i)
        if (tag[i] < 32 || tag[i] > 126) tag[i] = '?';
    // SubmitFrame raises framesSubmitted after posting, so a chain posted in the very first
    // submission is reported as submission 0.
    Log().Message("Post effects: first chain posted (kind %d, %u nodes) at stage %s in submission %u\n",
                  instance.GetKind(), instance.NodeCount(), tag, framesSubmitted);
}

void CSceneFXManager::NotifySettingsLoaded() {
    int32_t called = 0;
    // Stops once LiveCount instances were called: with three live in slots 0, 1 and 5 the walk
    // ends after slot 5.
    for (int32_t i = 0; i < kSlots && called < LiveCount; ++i) {
        if (!Instances[i]) continue;
        Instances[i]->OnSettingsLoaded();
        ++called;
    }
}
