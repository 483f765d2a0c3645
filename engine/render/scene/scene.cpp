/*
 * Keeps scenes and draws them on the render side. The Post functions queue commands, and
 * HandleMessage applies them: added instances go into a pending set, from which StreamInstances
 * moves them into the scene within a time budget, while lights, display lists and effects enter at
 * once. Render draws what the scene holds through its pipeline, and SwapFrame takes over pending
 * settings and exchanges the object lists. The manager owns the scenes and holds its lock whenever
 * it walks them.
 */
#include "engine/render/scene/scene.h"

#include <atomic>
#include <mutex>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/screenshot.h"
#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/threadmanager.h"
#include "engine/render/core/overlay/debugdraw.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"

oxGfxSceneManager* g_GfxSceneManager = nullptr;

namespace {

constexpr uint32_t kSceneCollectionType = MemoryOrderFourCC("COLL");
constexpr uint32_t kSceneInstanceGroupType = MemoryOrderFourCC("INSG");

// Holds the scene manager's lock when it has one.
class SceneLock {
  public:
    // Does nothing for a null mutex, the case when there is no thread manager. Manager methods
    // call one another with the lock held, as AddScene does with FindScene, so the mutex must let
    // its owner enter again.
    explicit SceneLock(oxGfxMutex* mutex) : mutex_(mutex) {
        if (mutex_) mutex_->Enter();
    }
    ~SceneLock() {
        if (mutex_) mutex_->Leave();
    }
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;

  private:
    oxGfxMutex* mutex_;
};

class TimerClock final : public oxGfxStreamClock {
  public:
    explicit TimerClock(const oxGfxTimer& timer) : timer_(timer) {}
    double Elapsed() const override { return timer_.Elapsed(); }

  private:
    const oxGfxTimer& timer_;
};

uint32_t SceneFrameNumber() {
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib && lib->baseLoop ? lib->baseLoop->FrameCounter() : 0;
}

// Without a library the answer is true, which gives streaming the first of its two budgets.
bool SceneInGame() {
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return !lib || lib->inGame.load(std::memory_order_relaxed) != 0;
}

}  // namespace

// ---- Messages --------------------------------------------------------------------------------------------

uint32_t PostSceneCommand(oxGfxScene* scene, uint32_t command, oxGfxResource* resource,
                          const uint32_t* parameters, uint32_t parameterCount) {
    if (!scene || !g_GfxMessageQueue) return kGfxBadArgument;
    oxGfxMessageQueue& queue = *g_GfxMessageQueue;
    auto* message = static_cast<oxGfxSceneMessage*>(queue.AllocMessage(queue.MainRing(), kGfxMsgScene));
    if (!message) return kGfxOutOfMemory;
    // Filled first: the render thread may take the message as soon as it is pushed.
    message->target = scene;
    message->command = command;
    message->SetResource(resource);
    // Five words fit: a longer array is cut, so seven parameters arrive as the first five.
    for (uint32_t i = 0; i < parameterCount && i < 5; ++i)
        message->parameters[i] = parameters[i];
    message->targetWord = kGfxMsgScene;
    message->freeByte = 0;
    return queue.Push(message) ? kGfxOk : kGfxOutOfMemory;
}

uint32_t PostSceneAddMessage(oxGfxScene* scene, oxGfxResource* resource) {
    // Tested here because PostSceneCommand accepts a null resource, as the render target and
    // viewport commands need none.
    if (!resource) return kGfxBadArgument;
    return PostSceneCommand(scene, kGfxSceneAdd, resource);
}

uint32_t PostSceneRemoveMessage(oxGfxScene* scene, oxGfxResource* resource) {
    if (!resource) return kGfxBadArgument;
    return PostSceneCommand(scene, kGfxSceneRemove, resource);
}

// ---- Scenes ----------------------------------------------------------------------------------------------

oxGfxScene::oxGfxScene() : oxGfxMessageListener(kGfxSceneTag) {
    camera = &ownCamera;
}

oxGfxScene::~oxGfxScene() {
    // The view goes back to the table while the library's settings that hold it still exist.
    if (oxGfxInitParams* settings = g_GfxLib.settings) settings->ReleaseView(viewSlot);
    delete viewLink;
    // The pipeline must still be set here, because removing instances and lights tells it about
    // each one.
    Clear();
    while (!lights_.empty())
        RemoveLight(*lights_.begin());
    // Has to come before FreeEffectGroups, which gives the groups back without releasing the
    // effects in them.
    ClearEffects();
    FreeEffectGroups();
    SetPipeline(nullptr);
    oxGfxResource* target = renderTarget;
    renderTarget = nullptr;
    ReleaseGfxResource(target);
    for (oxGfxResource*& surface : surfaces)
        if (oxGfxResource* held = surface) {
            surface = nullptr;
            ReleaseGfxResource(held);
        }
}

// Takes over the caller's reference: the new pipeline gets no AddRef, yet the old one is released.
// Setting the current pipeline again does nothing.
void oxGfxScene::SetPipeline(oxGfxScenePipeline* newPipeline) {
    if (pipeline_ == newPipeline) return;
    if (pipeline_) pipeline_->Release();
    pipeline_ = newPipeline;
}

void oxGfxScene::Pend(oxGfxInstance* instance) {
    // An instance the scene already holds is not queued again, and the insert result limits the
    // pending set to one reference per instance.
    if (!instance || instances_.count(instance)) return;
    if (pending_.insert(instance).second) instance->AddRef();
}

void oxGfxScene::Unpend(oxGfxInstance* instance) {
    if (pending_.erase(instance)) ReleaseGfxResource(instance);
}

void oxGfxScene::ApplyToInstance(uint32_t command, oxGfxInstance* instance) {
    switch (command) {
        case kGfxSceneAdd:
            Pend(instance);
            break;
        case kGfxSceneRemove:
            // Held for the call: leaving the pending set may drop the last reference.
            instance->AddRef();
            Unpend(instance);
            // Both sets are tried. An add followed by a remove before streaming ends in Unpend,
            // and the pipeline hears of neither.
            RemoveInstance(instance);
            ReleaseGfxResource(instance);
            break;
        // The game thread may read the word meanwhile (a clone copies the hidden bit): atomic writes.
        case kGfxSceneHide:
            std::atomic_ref<uint32_t>(instance->flags)
                .fetch_or(oxGfxInstance::kHidden, std::memory_order_relaxed);
            break;
        case kGfxSceneShow:
            std::atomic_ref<uint32_t>(instance->flags)
                .fetch_and(~oxGfxInstance::kHidden, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

uint32_t oxGfxScene::HandleMessage(oxGfxMessage* message) {
    if (g_GfxResourceManager) g_GfxResourceManager->WaitForLoads();
    if (!message) return kGfxMissing;
    if (message->Type() == kGfxMsgDisplayInstance) {
        auto* m = static_cast<oxGfxResourceMessage*>(message);
        // The pipeline is initialised by the first message or render that needs it, so SetPipeline
        // does not have to do it.
        if (pipeline_ && !pipeline_->Initialised()) pipeline_->Init();
        if (pipeline_ && m->command == 0) pipeline_->DisplayInstance(m->resources[0]);
        if (pipeline_ && m->command == 1)
            pipeline_->DisplayInstances(m->resources[0], m->resources[1], m->resources[2]);
        return kGfxOk;
    }
    if (message->Type() != kGfxMsgScene) return kGfxOk;
    auto* m = static_cast<oxGfxSceneMessage*>(message);
    if (pipeline_ && !pipeline_->Initialised()) pipeline_->Init();
    if (m->command == kGfxSceneRenderTarget) {
        // A screen target: factor, format and variant from parameter words 0, 3 and 4. The scene holds it.
        oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
        oxGfxPCRenderTarget* target =
            targets ? targets->GetOrCreateScreenTarget(m->parameters[0], m->parameters[3], m->parameters[4])
                    : nullptr;
        if (!target) return kGfxFailed;
        if (target != renderTarget) {
            target->AddRef();
            oxGfxResource* old = renderTarget;
            renderTarget = target;
            ReleaseGfxResource(old);
        }
        return kGfxOk;
    }
    // Words 1 and 2 are width and height. The changed flag makes Render rebuild the projection, so
    // it is raised only when the size differs.
    if (m->command == kGfxSceneViewport) {
        viewport = compat::gfx::Viewport{0, 0, m->parameters[1], m->parameters[2], 0.0f, 1.0f};
        const float width = static_cast<float>(m->parameters[1]),
                    height = static_cast<float>(m->parameters[2]);
        if (camera && (camera->viewportWidth != width || camera->viewportHeight != height)) {
            camera->viewportWidth = width;
            camera->viewportHeight = height;
            camera->changed = 1;
        }
    }
    // The resource's type picks the handler. Hide and show work on instances sent singly: a
    // collection passes on only add and remove, and its members that are not instances are
    // skipped.
    oxGfxResource* r = m->resource;
    if (!r) return kGfxOk;
    if (r->IsType(kGfxInstanceType)) {
        ApplyToInstance(m->command, static_cast<oxGfxInstance*>(r));
    } else if (oxGfxIsLightType(r->Type())) {
        if (m->command == kGfxSceneAdd) AddLight(r);
        if (m->command == kGfxSceneRemove) RemoveLight(r);
    } else if (r->Type() == kGfxResourceDisplayList) {
        if (m->command == kGfxSceneAdd) AddDisplayList(r);
        if (m->command == kGfxSceneRemove) RemoveDisplayList(r);
    } else if (r->Type() == kSceneCollectionType || r->Type() == kSceneInstanceGroupType) {
        // Collections and instance groups hand over their instance and rope-instance members.
        if (m->command == kGfxSceneAdd || m->command == kGfxSceneRemove)
            for (oxGfxResource* member : static_cast<oxGfxCollection*>(r)->Entries())
                if (member->Type() == kGfxInstanceType || member->Type() == kGfxRopeInstanceType)
                    ApplyToInstance(m->command, static_cast<oxGfxInstance*>(member));
    } else if (m->subtype == kGfxEffectSubtype && m->command == kGfxSceneAdd) {
        // Effects are known by the message's subtype, not by their own type. No command here
        // removes one: it stays until ClearEffects.
        AddEffect(r);
    }
    return kGfxOk;
}

uint32_t oxGfxScene::AddInstance(oxGfxInstance* instance) {
    if (!instance) return kGfxMissing;
    // The set takes one reference however often the instance is added, but the pipeline is told on
    // each call. With no pipeline the result is kGfxFailed although the scene holds the instance,
    // so a failure does not mean that it was refused.
    if (instances_.insert(instance).second) instance->AddRef();
    const uint32_t result = pipeline_ ? pipeline_->AddInstanceCustom(instance) : kGfxFailed;
    instance->SetStateBits(oxGfxInstance::kHeldByScene);
    return result;
}

uint32_t oxGfxScene::RemoveInstance(oxGfxInstance* instance) {
    if (!instance) return kGfxMissing;
    auto it = instances_.find(instance);
    if (it == instances_.end()) return kGfxOk;
    // Told while the scene's reference still keeps the instance alive. Removing an instance that
    // is not held counts as success.
    if (pipeline_) pipeline_->RemoveInstanceCustom(instance);
    instances_.erase(it);
    ReleaseGfxResource(instance);
    return kGfxOk;
}

uint32_t oxGfxScene::AddLight(oxGfxResource* light) {
    if (!light) return kGfxMissing;
    // A second add stops here, so unlike with AddInstance the pipeline hears of a light once.
    if (!lights_.insert(light).second) return kGfxOk;
    light->AddRef();
    if (pipeline_) pipeline_->AddLight(light);
    oxGfxLightObject* object = g_GfxLightManager ? g_GfxLightManager->AddLight(light) : nullptr;
    if (object) {
        lightObjects_.insert(object);
        if (pipeline_) pipeline_->AddLightObject(object);
    }
    return kGfxOk;
}

uint32_t oxGfxScene::RemoveLight(oxGfxResource* light) {
    if (!light) return kGfxMissing;
    auto it = lights_.find(light);
    if (it == lights_.end()) return kGfxOk;
    lights_.erase(it);
    if (pipeline_) pipeline_->RemoveLight(light);
    // The object leaves the pipeline and lightObjects_, which keeps a bare pointer, before the
    // light manager is told to drop the light. The light is released last because Find and
    // RemoveLight need it as their key.
    if (oxGfxLightObject* object = g_GfxLightManager ? g_GfxLightManager->Find(light) : nullptr) {
        if (pipeline_) pipeline_->RemoveLightObject(object);
        lightObjects_.erase(object);
    }
    if (g_GfxLightManager) g_GfxLightManager->RemoveLight(light);
    ReleaseGfxResource(light);
    return kGfxOk;
}

uint32_t oxGfxScene::AddDisplayList(oxGfxResource* displayList) {
    if (!displayList) return kGfxMissing;
    // Nothing goes to the pipeline here: Render hands it the held lists each time.
    if (displayLists_.insert(displayList).second) displayList->AddRef();
    return kGfxOk;
}

uint32_t oxGfxScene::RemoveDisplayList(oxGfxResource* displayList) {
    if (!displayList) return kGfxMissing;
    // Unlike with instances and lights, removing a list that is not held is reported, as
    // kGfxNotResolved.
    if (!displayLists_.erase(displayList)) return kGfxNotResolved;
    ReleaseGfxResource(displayList);
    return kGfxOk;
}

uint32_t oxGfxScene::AddEffect(oxGfxResource* effect) {
    if (!effect) return kGfxBadArgument;
    // Effects with equal keys share a group. Without an effectKey function the key is 0, which
    // puts them all in one.
    const uint32_t key = effectKey ? effectKey(effect) : 0;
    auto* group = const_cast<EffectGroup*>(FindEffectGroup(key));
    if (!group) {
        // Groups and their links come from the scene manager's pools (the heap without a manager); the
        // scene keeps to the source of its first group.
        if (!effectGroups_) effectPools_ = g_GfxSceneManager;
        // Read from the scene, not the global, so that GiveBackEffectGroup returns records to
        // where they came from even if the global manager changes.
        oxGfxSceneManager* manager = effectPools_;
        EffectGroup* fresh = manager ? manager->EffectGroupPool().Allocate() : new EffectGroup;
        EffectGroupNode* node = manager ? manager->EffectNodePool().Allocate() : new EffectGroupNode;
        if (!fresh || !node) {
            GiveBackEffectGroup(fresh, node);
            return kGfxOutOfMemory;
        }
        fresh->key = key;
        node->group = fresh;
        // Walks the link fields, not the nodes, so an empty list needs no special case; groups
        // stay in the order their keys first appeared.
        EffectGroupNode** tail = &effectGroups_;
        while (*tail)
            tail = &(*tail)->next;
        *tail = node;
        group = fresh;
    }
    // The effect is referenced only after this test, so a refused one leaves no reference to undo.
    // Refusals are counted, and the message appears when the count was still zero.
    if (group->count >= kMaxEffectsPerGroup) {
        if (refusedEffects_++ == 0)
            oxGfxLogPrintf(
                kGfxLogWarning,
                "oxGfxScene::AddEffect() - The effect group of key %08X holds %u effects: a further "
                "one is refused for the frame.",
                key, kMaxEffectsPerGroup);
        return kGfxOutOfMemory;
    }
    effect->AddRef();
    group->effects[group->count++] = effect;
    return kGfxOk;
}

uint32_t oxGfxScene::EffectGroupCount() const {
    uint32_t n = 0;
    for (const EffectGroupNode* node = effectGroups_; node; node = node->next)
        ++n;
    return n;
}

const oxGfxScene::EffectGroup* oxGfxScene::FindEffectGroup(uint32_t key) const {
    for (const EffectGroupNode* node = effectGroups_; node; node = node->next)
        if (node->group->key == key) return node->group;
    return nullptr;
}

void oxGfxScene::ClearEffects() {
    // Empties the groups but keeps them linked, so a key that returns next frame reuses its group
    // without a new allocation. EffectGroupCount still counts the empty ones.
    for (EffectGroupNode* node = effectGroups_; node; node = node->next) {
        EffectGroup& group = *node->group;
        for (uint32_t i = 0; i < group.count; ++i) {
            oxGfxResource* effect = group.effects[i];
            group.effects[i] = nullptr;
            ReleaseGfxResource(effect);
        }
        group.count = 0;
    }
}

void oxGfxScene::FreeEffectGroups() {
    while (EffectGroupNode* node = effectGroups_) {
        effectGroups_ = node->next;
        GiveBackEffectGroup(node->group, node);
    }
}

void oxGfxScene::GiveBackEffectGroup(EffectGroup* group, EffectGroupNode* node) {
    if (oxGfxSceneManager* manager = effectPools_) {
        manager->EffectGroupPool().Release(group);
        manager->EffectNodePool().Release(node);
    } else {
        delete group;
        delete node;
    }
}

void oxGfxScene::Clear() {
    // RemoveInstance erases from the set, which would invalidate a running iterator, so the first
    // member is taken until none is left. Lights and effects are not touched by Clear.
    while (!instances_.empty())
        RemoveInstance(*instances_.begin());
    while (!pending_.empty())
        Unpend(*pending_.begin());
    for (oxGfxResource* displayList : displayLists_)
        ReleaseGfxResource(displayList);
    displayLists_.clear();
}

uint32_t oxGfxScene::StreamInstances(const oxGfxStreamClock& clock) {
    if (pending_.empty()) return kGfxOk;
    // Time counts from the clock's start, which the manager shares among its scenes. With a budget
    // of 0.002 s, a scene that begins at 0.0015 has 0.0005 left, and one that begins at 0.0025
    // adds nothing. The budget is checked between instances, so the last one may run past it.
    double elapsed = clock.Elapsed();
    const double budget = SceneInGame() ? streamingBudget[0] : streamingBudget[1];
    while (elapsed < budget && !pending_.empty()) {
        oxGfxInstance* instance = *pending_.begin();
        pending_.erase(pending_.begin());
        AddInstance(instance);
        ReleaseGfxResource(instance);  // the pending set's reference; the scene holds its own
        elapsed = clock.Elapsed();
    }
    const oxGfxInitParams* settings = GetGfxConfig();
    if (settings && settings->logStreamingTimes && elapsed > 0.0001)
        g_GfxLib.Error("Streaming : Frame #%d, zuDidozuvo instance streaming time : %.6f s",
                       static_cast<int>(SceneFrameNumber()), elapsed);
    return kGfxOk;
}

uint32_t oxGfxScene::Render(uint32_t flag) {
    if (!active) return kGfxOk;
    if (!pipeline_ || !camera) return kGfxFailed;
    if (!pipeline_->Initialised()) pipeline_->Init();
    oxGfxCamera* const view = ViewCamera();
    if (view->changed) view->UpdateProjection();
    frustum.FromCamera(*view);
    for (oxGfxResource* displayList : displayLists_)
        pipeline_->AddDisplayList(displayList);
    // The debug lines are drawn after the pipelines, into the same device scene: the scene keeps it open
    // around both, so that the pipelines' own EndScene (a nested one then) does not close it before the
    // lines, which a device would refuse outside a scene.
    oxGfxPCDevice* const sceneDevice =
        debugDraw && debugDraw->MaxLines() > 0 && g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
    // sceneDevice is kept in a local so that the EndScene below matches this call whatever changes
    // during the render.
    if (sceneDevice) sceneDevice->BeginScene();
    // The capture's first and last renders tell the pipelines so.
    const uint32_t capture =
        g_GfxCaptureState.flags & (oxGfxCaptureState::kCaptureStart | oxGfxCaptureState::kCaptureEnd);
    // Bit 0 is set for a zero flag: without a capture, flag 0 passes 1 and flag 1 passes 0.
    pipeline_->Render(*this, (flag ? 0u : 1u) | capture);
    framesDrawn_.fetch_add(1, std::memory_order_acq_rel);
    const uint32_t result = pipeline_->End();
    if (debugDraw) {
        oxGfxDebugDrawContext context;
        context.view = &view->view;
        context.projection = &view->projection;
        context.camera = view;
        if (auto* target = dynamic_cast<oxGfxPCRenderTarget*>(renderTarget))
            context.colourTarget = target->Surface();
        context.viewport = viewport;
        debugDraw->Render(context);
        // Lines last for one render, even when flag is 0 and the effects are kept.
        debugDraw->Empty();
    }
    if (sceneDevice) sceneDevice->EndScene();
    // Effects survive renders with flag 0, so a scene can be drawn several times with them before
    // a nonzero flag clears them.
    if (flag) ClearEffects();
    return result;
}

oxGfxCamera* oxGfxScene::ViewCamera() const {
    // The camera member itself is not replaced, so the scene returns to it as soon as no
    // substitute is found.
    oxGfxCamera* substitute = FindCameraSubstitute(camera);
    return substitute ? substitute : camera;
}

void oxGfxScene::SwapFrame() {
    // The pending values take effect here together. The two lists trade their contents, so each
    // index keeps its role.
    active = pendingActive;
    std::swap(objectLists_[0].objects, objectLists_[1].objects);
    jobMode = pendingJobMode;
}

// ---- The scene manager -----------------------------------------------------------------------------------

oxGfxSceneManager::oxGfxSceneManager() : oxGfxTaggedObject(kTag) {
    if (oxGfxThreadManager* threads = oxGfxThreadManager::Instance())
        mutex_ = threads->CreateMutex("oxGfxSceneManager Mutex");
    if (!g_GfxSceneManager) g_GfxSceneManager = this;
}

oxGfxSceneManager::~oxGfxSceneManager() {
    // Comes first, while the lock and the pools still exist: this call enters the lock, and the
    // deleted scenes give their effect groups back to the pools.
    RemoveAllScenes();
    if (g_GfxSceneManager == this) g_GfxSceneManager = nullptr;
    // The lock's owner shuts down: it deletes the critical section it was given.
    delete mutex_;
}

void oxGfxSceneManager::InitPools() {
    SceneLock lock(mutex_);
    effectGroupPool_.SetCapacity(kEffectGroupRecords);
    effectNodePool_.SetCapacity(kEffectGroupNodes);
}

oxGfxScene* oxGfxSceneManager::AddScene(const oxGfxId& id) {
    SceneLock lock(mutex_);
    if (count_ >= kMaxScenes) return nullptr;
    // A known id gives back its existing scene, so ids stay unique in the table.
    if (oxGfxScene* found = FindScene(id)) return found;
    auto* scene = new oxGfxScene;
    if (!scene) return nullptr;
    scene->id = id;
    if (count_ > 0) scenes_[count_ - 1]->next = scene;
    scenes_[count_++] = scene;
    return scene;
}

oxGfxScene* oxGfxSceneManager::FindScene(const oxGfxId& id) {
    SceneLock lock(mutex_);
    // Ids match on their low 32 bits alone.
    for (uint32_t i = 0; i < count_; ++i)
        if (static_cast<uint32_t>(scenes_[i]->id.Value()) == static_cast<uint32_t>(id.Value()))
            return scenes_[i];
    return nullptr;
}

oxGfxScene* oxGfxSceneManager::FindScene(const char* name) {
    return FindScene(oxGfxId::Get(name));
}

oxGfxScene* oxGfxSceneManager::GetNextScene(oxGfxScene* scene) {
    SceneLock lock(mutex_);
    // Null asks for the first scene. The last scene and one not in the table both give null, so a
    // walk ends there.
    if (!scene) return count_ ? scenes_[0] : nullptr;
    for (uint32_t i = 0; i < count_; ++i)
        if (scenes_[i] == scene) return i + 1 < count_ ? scenes_[i + 1] : nullptr;
    return nullptr;
}

uint32_t oxGfxSceneManager::UpdateScenes() {
    SceneLock lock(mutex_);
    // Started once for all scenes, which makes the streaming budget a shared one.
    timer_.Start();
    return UpdateScenes(TimerClock(timer_));
}

uint32_t oxGfxSceneManager::UpdateScenes(const oxGfxStreamClock& clock) {
    SceneLock lock(mutex_);
    uint32_t failed = 0;
    for (uint32_t i = 0; i < count_; ++i)
        if (scenes_[i]->StreamInstances(clock) != 0) failed = 1;
    return failed;
}

void oxGfxSceneManager::SwapSceneBuffers() {
    SceneLock lock(mutex_);
    for (uint32_t i = 0; i < count_; ++i)
        scenes_[i]->SwapFrame();
    // Taken after the swaps and stored atomically, so another thread can read the counts without
    // the lock.
    heldAtHandshake_.store(InstanceCount(), std::memory_order_release);
    pendingAtHandshake_.store(PendingCount(), std::memory_order_release);
}

void oxGfxSceneManager::ClearSceneLists() {
    SceneLock lock(mutex_);
    for (uint32_t i = 0; i < count_; ++i)
        scenes_[i]->BackObjects().objects.Clear();
}

void oxGfxSceneManager::BroadcastMessage(oxGfxMessage* message) {
    SceneLock lock(mutex_);
    // The lock is held while each scene handles the message, including its wait for loads; the
    // results are dropped.
    for (uint32_t i = 0; i < count_; ++i)
        scenes_[i]->HandleMessage(message);
}

uint32_t oxGfxSceneManager::RemoveAllScenes() {
    SceneLock lock(mutex_);
    for (uint32_t i = 0; i < count_; ++i) {
        scenes_[i]->Clear();
        delete scenes_[i];
        scenes_[i] = nullptr;
    }
    // Back to zero, so the next AddScene starts a new chain with no predecessor to link.
    count_ = 0;
    return 0;
}

uint32_t oxGfxSceneManager::InstanceCount() {
    SceneLock lock(mutex_);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count_; ++i)
        n += scenes_[i]->InstanceCount();
    return n;
}

uint32_t oxGfxSceneManager::PendingCount() {
    SceneLock lock(mutex_);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count_; ++i)
        n += scenes_[i]->PendingCount();
    return n;
}
