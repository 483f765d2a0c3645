/*
 * Chooses the camera that gives the game its view, blends from one to the next and publishes the
 * result. Cameras wait on a stack that Sort orders; the head is current, and a change of head adds
 * an entry to a transition queue. Layer cameras live in a list of their own and add fading offsets
 * on top. UpdatePass3 runs the frame in a fixed order: sort, detect the change, evaluate, advance
 * the blends, add the layers, publish, then derive frustum and velocity. Nodes come from three
 * pools, so CreatePools must run before a camera can be activated.
 */
#include "game/camera/camera_manager.h"

#include <new>

#include "engine/platform/contract.h"
#include "game/camera/camera.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"

CCameraManager g_CameraManager;
// Copy of the manager's view, written by PublishView; it stays the identity until the first frame
// that has a current camera.
Mat44 g_CurrentCameraMatrix = kMat44Identity;

namespace {

constexpr uint32_t kNodeValid = 0x1;
constexpr uint32_t kNodeEvent0 = 0x2;
constexpr uint32_t kNodeEvent3 = 0x4;
constexpr uint32_t kNodeEvent6 = 0x8;
// Same bit as kNodeEvent0 without a clash: this one is set on layer nodes, the event bits on stack
// nodes. kNodeValid serves both kinds.
constexpr uint32_t kLayerLeaving = 0x2;
// In units per second, since UpdatePass3 multiplies it by the frame time: a frame of 0.03 s allows
// a move of about 0.5.
constexpr float kMaxCameraSpeed = 16.6667f;

// Checked on activation and on deactivation, so while the setting is on a camera without the
// player class can be neither added nor taken off through those calls.
bool ScenaricDisabledFor(const CCamera* camera) {
    return g_GameConfig.Camera.DisableScenaricCameras && !(camera->CameraFlags() & kCameraClassPlayer);
}

bool IsLayer(const CCamera* camera) {
    return (camera->CameraFlags() & kCameraClassLayer) != 0;
}

// Remaining time times rate is the share of the fade still to run. With 0.125 left at rate 2 that
// is 0.25, so the weight is 0.75 on the way in and 0.25 on the way out.
float FadeWeight(const CFadeState& fade) {
    switch (fade.state) {
        case CFadeState::kOff:
            return 0.0f;
        case CFadeState::kFadingIn:
            return 1.0f - fade.remaining * fade.rate;
        case CFadeState::kOn:
            return 1.0f;
        default:
            return fade.remaining * fade.rate;
    }
}

}  // namespace

CCameraManager::CCameraManager() : CManager(kManagerId, "g_CameraManager") {
    scratchBuffer_.base = scratch_;
    scratchBuffer_.capacity = sizeof(scratch_);
}

CCameraManager::~CCameraManager() {
    DestroyPools();
}

// A pool that already has a capacity is left alone, so a second call does not disturb nodes in
// use.
void CCameraManager::CreatePools() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (stackPool_.Capacity() == 0) stackPool_.Create(kPoolSize, sizeof(StackNode));
    if (queuePool_.Capacity() == 0) queuePool_.Create(kPoolSize, sizeof(QueueEntry));
    if (layerPool_.Capacity() == 0) layerPool_.Create(kPoolSize, sizeof(LayerNode));
}

void CCameraManager::DestroyPools() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The list heads point into pool memory, so they are cleared before the pools go. The cameras
    // get no callback here.
    head_ = nullptr;
    queueHead_ = nullptr;
    layerHead_ = nullptr;
    stackPool_.Destroy();
    queuePool_.Destroy();
    layerPool_.Destroy();
}

// Zero is a valid override and gives a frame without time; only a negative value selects the
// game's own frame time.
float CCameraManager::FrameTime() const {
    return frameTimeOverride_ >= 0.0f ? frameTimeOverride_ : GameFrameTime();
}

void CCameraManager::OnEngineCreate() {
    for (auto& event : listeners_)
        for (ICameraListener*& slot : event)
            slot = nullptr;
    scratchBuffer_.used = 0;
    frustum_ = ConvexVolume();
}

void CCameraManager::OnEngineDestroy() {
    scratchBuffer_.used = 0;
    frustum_ = ConvexVolume();
}

void CCameraManager::ResetViewState() {
    view = kMat44Identity;
    fov = 1.04f;
    // The -1 in w marks the velocity as unknown: the next frame sets it to zero instead of
    // measuring the jump away from the identity view.
    velocity = {0, 0, 0, -1};
    cut = 0;
    // A w near 0 means an override is present, so -1 means there is none.
    sideAxisOverride.w = -1.0f;
    linkOffsets[0] = linkOffsets[1] = linkOffsets[2] = 0.0f;
    linkedObject = nullptr;
}

void CCameraManager::SetDrivingInput(CInputConfig* config) {
    // drivingInput follows the saved config only while the two are equal. If something else has
    // put another config in its place, that one stays and only the saved one changes.
    if (drivingInput == savedDrivingInput) drivingInput = config;
    savedDrivingInput = config;
}

void CCameraManager::OnEngineStart() {
    ZORVA_ASSERT_MAIN_THREAD();
    ResetViewState();
    forced_ = lastFrameCurrent_ = lastSortCurrent_ = nullptr;
    // The next camera activated gets sequence 0, and a negative pendingBlend means that no blend
    // time was asked for.
    sequenceCounter = -1;
    pendingBlend = -1.0f;
}

void CCameraManager::OnEngineQuit() {
    CManager::OnEngineQuit();
    // Every camera leaves its lists; the bank's reset brings the enabled ones back.
    for (uint32_t k = 0; k < kClientLists; ++k)
        while (PooledListNode* node = ClientList(k).head) {
            // The head is read afresh on each turn, because leaving the list unlinks the node just
            // handled.
            auto* client = static_cast<CManagerClient*>(node->object);
            if (!client->LeaveList(k)) {
                // A node its client does not know of: it goes all the same, or the walk would not end.
                if (client->listNodes[k] == node) client->listNodes[k] = nullptr;
                UnregisterClient(node, k);
            }
        }
    OnEngineStart();
}

uint32_t CCameraManager::QueueLength() const {
    uint32_t n = 0;
    for (const QueueEntry* e = queueHead_; e; e = e->older)
        ++n;
    return n;
}

uint32_t CCameraManager::StackLength() const {
    uint32_t n = 0;
    for (const StackNode* node = head_; node; node = node->next)
        ++n;
    return n;
}

CCameraManager::StackNode* CCameraManager::FindNode(const CCamera* camera) const {
    for (StackNode* node = head_; node; node = node->next)
        if (node->camera == camera) return node;
    return nullptr;
}

CCameraManager::LayerNode* CCameraManager::FindLayer(const CCamera* camera) const {
    for (LayerNode* node = layerHead_; node; node = node->older)
        if (node->camera == camera) return node;
    return nullptr;
}

// One camera can hold several entries, for example when the view goes from A to B and back to A
// before the first blend has ended.
bool CCameraManager::HasQueueEntry(const CCamera* camera, const QueueEntry* except) const {
    for (const QueueEntry* e = queueHead_; e; e = e->older)
        if (e != except && e->camera == camera) return true;
    return false;
}

// A camera without a condition is always valid; otherwise the mark changes only when the condition says so.
bool CCameraManager::ContextValidNow(CCamera& camera, bool currentlyValid) const {
    const CCameraContextCondition* condition = camera.Context();
    if (!condition) return true;
    // Asks only the question that could change the present mark. A new node passes false, so it
    // must meet the validity delay before it counts as valid.
    return currentlyValid ? !CameraContextBecomesInvalid(*condition) : CameraContextBecomesValid(*condition);
}

bool CCameraManager::PassesGameCameraTest(const CCamera* camera) const {
    // No camera passes, which lets ForceCamera(nullptr) release the forced camera whatever the
    // current one blocks.
    if (!camera) return true;
    const bool gameLike =
        (camera->CameraFlags() & kCameraClassGame) || (camera->runtimeFlags & kCameraLikeGame);
    const CCamera* current = CurrentCamera();
    return !(gameLike && current && (current->record.camFlags & kCamFlagBlocksGameCamera));
}

// A negative blend means the camera's own times. Layers get a node in the layer list and return
// early; other cameras go to the stack. A camera already on the stack is refused unless force is
// set, and then it keeps its node and sequence.
bool CCameraManager::ActivateCamera(CCamera* camera, bool force, float blend) {
    if (!camera || ScenaricDisabledFor(camera) || camera->IsActivationBlocked()) return false;
    // The limit counts only when nbTimesActive is above 0. It is just tested here, not lowered.
    if (camera->record.nbTimesActive > 0 && camera->record.remainingActivations <= 0) return false;
    if ((camera->record.camFlags & kCamFlagHeroAlive) && CameraHero().Exists() && !CameraHero().IsAlive())
        return false;
    if (IsLayer(camera)) {
        if (LayerNode* node = FindLayer(camera)) {
            // A layer already in the list is taken back only while it is on its way out after
            // DeactivateCamera. Without the flag cleared, UpdateLayers would go on treating it as
            // leaving.
            if (node->fade.state != CFadeState::kFadingOut || !(node->flags & kLayerLeaving)) return false;
            node->fade.StartIn(blend >= 0.0f ? blend : camera->GetFadeInTime());
            node->flags &= ~kLayerLeaving;
            return true;
        }
        // A full pool gives up its oldest layer to make room for the new one.
        if (layerPool_.Used() >= layerPool_.Capacity() && layerHead_) {
            LayerNode* oldest = layerHead_;
            while (oldest->older)
                oldest = oldest->older;
            CCamera* dropped = oldest->camera;
            // The node is freed first, so its camera had to be saved, and the FindLayer call that
            // follows can find only another node of the same camera.
            RemoveLayer(oldest);
            dropped->OnTransitionDropped(FindLayer(dropped) != nullptr);
        }
        void* memory = layerPool_.Alloc();
        if (!memory) return false;
        auto* node = new (memory) LayerNode;
        node->camera = camera;
        node->newer = nullptr;
        node->older = layerHead_;
        if (layerHead_) layerHead_->newer = node;
        layerHead_ = node;
        // A layer whose context does not hold yet still joins the list, but no fade starts;
        // UpdateLayers starts it once the context becomes valid.
        if (ContextValidNow(*camera, false)) {
            node->flags |= kNodeValid;
            node->fade.StartIn(blend >= 0.0f ? blend : camera->GetFadeInTime());
        }
        if (sink_) sink_->OnLayerCameraAdded(*camera, blend >= 0.0f ? blend : camera->GetFadeInTime());
        camera->OnBecomeCurrent(nullptr, false, blend);
        return true;
    }
    StackNode* node = FindNode(camera);
    if (node && !force) return false;
    if (!PassesGameCameraTest(camera)) return false;
    if (!node) {
        void* memory = stackPool_.Alloc();
        if (!memory) {
            // Reported rather than claimed: the caller learns the camera is not on the stack.
            if (!fullReported_)
                ObjectLog().Error("Camera %s: the camera stack is full (%u cameras), not activated\n",
                                  camera->name, kPoolSize);
            // The flag keeps later refusals silent, so repeated attempts on a full stack do not
            // flood the log.
            fullReported_ = true;
            return false;
        }
        // Kept for ChangeCurrentCamera, which runs later in the frame pass and uses it only if the
        // head has really changed.
        pendingBlend = blend;
        node = new (memory) StackNode;
        node->camera = camera;
        node->priority = camera->GetPriority();
        // Higher means newer. Sort uses it to let the latest activation win between equal
        // priorities.
        node->sequence = ++sequenceCounter;
        node->flags = ContextValidNow(*camera, false) ? kNodeValid : 0u;
        // The place at the tail has no meaning of its own, as Sort decides the order.
        StackNode* tail = head_;
        while (tail && tail->next)
            tail = tail->next;
        node->prev = tail;
        if (tail)
            tail->next = node;
        else
            head_ = node;
        // Called once the node is linked, so a callback that asks IsCameraActive already gets
        // true.
        camera->OnStackInsert();
    }
    if (force)
        ForceCamera(camera, blend);
    else
        Sort();
    return true;
}

// A layer only starts to fade out here and UpdateLayers removes it later. A stack camera leaves at
// once, and the next sort picks another head.
bool CCameraManager::DeactivateCamera(CCamera* camera, float blend) {
    if (!camera || ScenaricDisabledFor(camera)) return false;
    if (IsLayer(camera)) {
        LayerNode* node = FindLayer(camera);
        if (!node || node->fade.state == CFadeState::kFadingOut) return false;
        node->fade.StartOut(blend >= 0.0f ? blend : camera->GetFadeOutTime());
        node->flags |= kLayerLeaving;
        return true;
    }
    StackNode* node = FindNode(camera);
    if (!node) return false;
    if (forced_ == camera) forced_ = nullptr;
    // Only the stack node goes. An entry in the transition queue stays, so the next camera can
    // still blend away from this one.
    RemoveNode(node);
    Sort();
    return true;
}

// At most one camera is forced. The previous one gets its own priority back before the new one is
// raised, and null just releases it.
void CCameraManager::ForceCamera(CCamera* camera, float blend) {
    if (camera && IsLayer(camera)) return;
    if (!PassesGameCameraTest(camera) || (camera && camera == forced_)) return;
    if (forced_)
        if (StackNode* previous = FindNode(forced_)) previous->priority = forced_->GetPriority();
    forced_ = camera;
    // The raised priority still ranks below validity in Sort: a forced camera whose context is
    // invalid loses to a valid one.
    if (camera)
        if (StackNode* node = FindNode(camera)) node->priority = kForcedPriority;
    Sort();
    // Set after Sort, so a camera activated by a listener during the sort's events does not
    // replace this blend time.
    pendingBlend = blend;
}

// Changes the number only; the order, and with it the current camera, follows at the next Sort.
void CCameraManager::SetCameraPriority(CCamera* camera, float priority) {
    if (StackNode* node = FindNode(camera)) node->priority = priority;
}

bool CCameraManager::IsCameraQueued(const CCamera* camera) const {
    // A single entry is the camera simply being shown. Only two or more make a transition.
    if (!camera || IsLayer(camera) || !queueHead_ || !queueHead_->older) return false;
    return HasQueueEntry(camera);
}

bool CCameraManager::IsCameraActive(const CCamera* camera) const {
    if (!camera) return false;
    return IsLayer(camera) ? FindLayer(camera) != nullptr : FindNode(camera) != nullptr;
}

bool CCameraManager::IsCameraCurrent(const CCamera* camera) const {
    if (!camera) return false;
    // Among layers the newest counts as current, since new nodes go in at the head.
    if (IsLayer(camera)) return layerHead_ && layerHead_->camera == camera;
    return head_ && head_->camera == camera;
}

bool CCameraManager::AddCameraListener(ICameraListener* listener) {
    if (!listener) return false;
    // First makes sure that each event has a free slot and only then stores, so a refused listener
    // is never left registered for some of the events. Adding the same listener twice takes two
    // slots and calls it twice.
    for (auto& event : listeners_) {
        bool free = false;
        for (ICameraListener* slot : event)
            free |= slot == nullptr;
        if (!free) return false;
    }
    for (auto& event : listeners_)
        for (ICameraListener*& slot : event)
            if (!slot) {
                slot = listener;
                break;
            }
    return true;
}

void CCameraManager::RemoveCameraListener(ICameraListener* listener) {
    for (auto& event : listeners_)
        for (ICameraListener*& slot : event)
            if (slot == listener) slot = nullptr;
}

// Clears each pointer the manager holds to this camera: stack node, queue entries, layer node,
// forced and remembered cameras. It does not sort, so the listeners hear of a new head at the next
// Sort.
void CCameraManager::RemoveCamera(CCamera* camera) {
    if (!camera) return;
    if (StackNode* node = FindNode(camera)) {
        if (forced_ == camera) forced_ = nullptr;
        RemoveNode(node);
    }
    for (QueueEntry* e = queueHead_; e; e = e->older)
        if (e->camera == camera) {
            // The walk starts at the newest entry, so further entries of this camera can only be
            // older and go here with the rest. The loop must stop afterwards, because the entry
            // itself is freed next.
            DropOlderThan(e);
            DropQueueEntry(e);
            break;
        }
    if (LayerNode* layer = FindLayer(camera)) RemoveLayer(layer);
    // Repeated outside the stack branch because ForceCamera also accepts a camera that has no
    // stack node.
    if (forced_ == camera) forced_ = nullptr;
    if (lastFrameCurrent_ == camera) lastFrameCurrent_ = nullptr;
    // Sort reads the flags of this camera, so it must not outlive it here.
    if (lastSortCurrent_ == camera) lastSortCurrent_ = nullptr;
}

void CCameraManager::RestartCamerasTargeting(CEntity* entity) {
    if (!entity) return;
    // Covers the whole stack, not just the head, and restarts with a blend time of 0.
    for (StackNode* node = head_; node; node = node->next)
        if (node->camera->GetTargetEntity() == entity) node->camera->OnBecomeCurrent(nullptr, true, 0.0f);
}

// ---- Stack
// -------------------------------------------------------------------------------------------------

void CCameraManager::RemoveNode(StackNode* node) {
    // The callback comes while the node is still linked, so the camera still counts as active
    // inside it.
    node->camera->OnStackRemove();
    if (node->prev)
        node->prev->next = node->next;
    else
        head_ = node->next;
    if (node->next) node->next->prev = node->prev;
    const int32_t sequence = node->sequence;
    stackPool_.Free(node);
    // If the highest sequence leaves, the counter falls back to the highest one left: with 3, 5
    // and 7 on the stack, removing 7 gives 5 and the next camera gets 6. An empty stack gives -1
    // again.
    if (sequence == sequenceCounter) {
        sequenceCounter = -1;
        for (const StackNode* n = head_; n; n = n->next)
            if (n->sequence > sequenceCounter) sequenceCounter = n->sequence;
    }
}

void CCameraManager::RaiseEvent(int32_t event, CCamera* previous, CCamera* current) {
    for (ICameraListener* listener : listeners_[event])
        if (listener) listener->OnCameraEvent(event, previous, current);
}

// Updates the validity marks, orders the stack and raises the events that follow from the new
// head. It runs on activation and deactivation as well as once per frame, so listeners can be
// called outside the frame pass.
void CCameraManager::Sort() {
    for (StackNode* node = head_; node; node = node->next) {
        const bool valid = (node->flags & kNodeValid) != 0;
        // Losing validity also clears the event bits, so events 0, 3 and 6 can be raised again
        // when the camera comes back.
        if (valid && !ContextValidNow(*node->camera, true))
            node->flags &= ~(kNodeValid | kNodeEvent0 | kNodeEvent3 | kNodeEvent6);
        else if (!valid && ContextValidNow(*node->camera, false))
            node->flags |= kNodeValid;
    }
    // Validity first, then priority, then the newer sequence. A valid camera of priority 1 beats
    // an invalid one of priority 9, and at equal priority sequence 4 beats sequence 1.
    auto beats = [](const StackNode* a, const StackNode* b) {
        const bool av = a->flags & kNodeValid, bv = b->flags & kNodeValid;
        if (av != bv) return av;
        if (a->priority != b->priority) return a->priority > b->priority;
        return a->sequence > b->sequence;
    };
    // Selection sort, relinking the best remaining node after the sorted part.
    StackNode* sortedTail = nullptr;
    StackNode* rest = head_;
    while (rest) {
        StackNode* best = rest;
        for (StackNode* n = rest->next; n; n = n->next)
            if (beats(n, best)) best = n;
        // best lies behind rest here, so it has a previous node and can be unlinked without a null
        // test.
        if (best != rest) {
            // Unlink best and put it before rest.
            best->prev->next = best->next;
            if (best->next) best->next->prev = best->prev;
            best->prev = sortedTail;
            best->next = rest;
            rest->prev = best;
            if (sortedTail)
                sortedTail->next = best;
            else
                head_ = best;
        }
        sortedTail = best;
        rest = best->next;
    }
    // An empty stack raises no events and keeps lastSortCurrent_, so the next head is still
    // compared with the last one.
    if (!head_) return;
    CCamera* current = head_->camera;
    const uint32_t headFlags = current->record.camFlags;
    // With no remembered head the flags are 0, so none of the leaving events 1, 4 and 7 is raised.
    const uint32_t lastFlags = lastSortCurrent_ ? lastSortCurrent_->record.camFlags : 0u;
    StackNode* next = head_->next;
    StackNode* pairing = nullptr;
    const uint32_t headClass = current->CameraFlags();
    // The pairing is either the valid camera flagged for it beneath a subjective head, or a
    // cinematic head itself when a subjective camera comes next.
    if ((headClass & kCameraClassSubjective) && next &&
        (next->camera->record.camFlags & kCamFlagSubjectivePairing) && (next->flags & kNodeValid))
        pairing = next;
    else if ((headClass & kCameraClassCinematic) && next &&
             (next->camera->CameraFlags() & kCameraClassSubjective))
        pairing = head_;
    // 6, 7, 0, 1, 3, 4.
    StackNode* six =
        (headFlags & kCamFlagHeroAlive)
            ? head_
            : (pairing && (pairing->camera->record.camFlags & kCamFlagHeroAlive) ? pairing : nullptr);
    // Events 6, 0 and 3 are latched by a bit on their node, so later sorts do not repeat them.
    // Events 7, 1 and 4 instead compare the flags of the old and the new head. Event 6 belongs to
    // the head if it is flagged, otherwise to a flagged pairing.
    if (six && !(six->flags & kNodeEvent6)) {
        six->flags |= kNodeEvent6;
        RaiseEvent(6, lastSortCurrent_, current);
    }
    if (!(headFlags & kCamFlagHeroAlive) && (lastFlags & kCamFlagHeroAlive))
        RaiseEvent(7, lastSortCurrent_, current);
    if (pairing && !(pairing->flags & kNodeEvent0)) {
        pairing->flags |= kNodeEvent0;
        RaiseEvent(0, lastSortCurrent_, current);
    }
    if (!(headFlags & kCamFlagEventLeave) && (lastFlags & kCamFlagEventLeave))
        RaiseEvent(1, lastSortCurrent_, current);
    const bool gameLike = (headClass & kCameraClassGame) || (current->runtimeFlags & kCameraLikeGame);
    if (gameLike && next && (next->flags & kNodeValid) &&
        (next->camera->record.camFlags & kCamFlagGameEvents) && !(next->flags & kNodeEvent3)) {
        next->flags |= kNodeEvent3;
        RaiseEvent(3, lastSortCurrent_, current);
    }
    if (!(headFlags & kCamFlagGameEvents) && (lastFlags & kCamFlagGameEvents)) {
        lastSortCurrent_ = current;  // event 4 already names the new head as the last sort's
        RaiseEvent(4, lastSortCurrent_, current);
    }
    // Stored last, so the events above, apart from event 4, still name the old head as the
    // previous camera.
    lastSortCurrent_ = current;
}

void CCameraManager::Expire() {
    if (!head_) return;
    // A negative value stops the count, so the current camera never expires.
    head_->expiry = -1.0f;
    StackNode* node = head_->next;
    while (node) {
        StackNode* next = node->next;
        CCamera* camera = node->camera;
        if (node->expiry >= 0.0f && (camera->record.camFlags & kCamFlagHeroAlive) &&
            !(camera->CameraFlags() & kCameraClassCinematic) && (node->flags & kNodeEvent6)) {
            // Counts calls, not seconds: a node starting at 0 reaches 11 on the eleventh call and
            // only then exceeds the limit.
            node->expiry += 1.0f;
            if (node->expiry > 10.0f) {
                // Raised before the removal, while listeners can still find the camera on the
                // stack.
                RaiseEvent(7, lastSortCurrent_, head_->camera);
                RemoveNode(node);
            }
        }
        node = next;
    }
}

// ---- Transition queue ------------------------------------------------------------------------------------

void CCameraManager::DropQueueEntry(QueueEntry* entry) {
    if (entry->newer)
        entry->newer->older = entry->older;
    else
        queueHead_ = entry->older;
    if (entry->older) entry->older->newer = entry->newer;
    CCamera* camera = entry->camera;
    // Freed before the callbacks, so HasQueueEntry reports only the other entries this camera
    // still has.
    queuePool_.Free(entry);
    if (camera) camera->OnDroppedNoise();
    if (camera) camera->OnTransitionDropped(HasQueueEntry(camera));
}

// Makes the given entry the oldest one, which BlendView takes as the base of the blend.
void CCameraManager::DropOlderThan(QueueEntry* entry) {
    while (entry->older)
        DropQueueEntry(entry->older);
}

void CCameraManager::EmptyQueue() {
    while (queueHead_) {
        QueueEntry* oldest = queueHead_;
        while (oldest->older)
            oldest = oldest->older;
        DropQueueEntry(oldest);
    }
}

// Compares the head with the last frame's, not the last sort's, so several changes between two
// frames give a single transition.
void CCameraManager::ChangeCurrentCamera() {
    CCamera* current = head_ ? head_->camera : nullptr;
    if (!current || current == lastFrameCurrent_) return;
    CCamera* previous = lastFrameCurrent_;
    float duration = -1.0f;
    bool final = false;
    if (previous) {
        Mat44 scratch;
        if (current->ComputeView(scratch, previous, false)) {
            duration = 0.0f;
        } else {
            duration = previous->GetTransitionOutTime(current, &scratch);
            // The outgoing camera's time comes first; a negative value leaves the choice to the
            // incoming one.
            if (duration < 0.0f) duration = current->GetTransitionInTime(previous, &scratch);
        }
        final = duration == 0.0f;
    }
    // Only a computed time of exactly 0 resists the requested blend. With an own time of 0.8 and a
    // request of 0.3 the blend takes 0.3; with an own time of 0 it stays a cut.
    if (!final && pendingBlend >= 0.0f) duration = pendingBlend;
    if (duration == 0.0f) {
        EmptyQueue();
        cut = 1;
    }
    // Read after the queue may have been emptied, so a cut reports the camera as not queued.
    const bool queued = HasQueueEntry(current);
    if (queuePool_.Used() >= queuePool_.Capacity() && queueHead_) {
        QueueEntry* oldest = queueHead_;
        while (oldest->older)
            oldest = oldest->older;
        DropQueueEntry(oldest);
        if (queueHead_) {
            QueueEntry* newOldest = queueHead_;
            while (newOldest->older)
                newOldest = newOldest->older;
            // The entry that is now the oldest has nothing left to blend from, so its times are
            // cleared.
            newOldest->remaining = newOldest->total = -1.0f;
        }
    }
    if (void* memory = queuePool_.Alloc()) {
        auto* entry = new (memory) QueueEntry;
        entry->camera = current;
        // Without a positive time UpdatePass3 drops all older entries in this same pass, so the
        // new camera shows alone at once. This also holds for a negative duration, though that
        // does not set cut.
        entry->remaining = entry->total = duration == 0.0f ? -1.0f : duration;
        entry->older = queueHead_;
        if (queueHead_) queueHead_->newer = entry;
        queueHead_ = entry;
        current->OnQueuedNoise(duration);
    }
    if (sink_) sink_->OnCurrentCameraChanged(*current, duration);
    current->OnBecomeCurrent(previous, queued, duration);
    // The camera may set its cut flag inside OnBecomeCurrent, so it is read only after that call.
    if (current->runtimeFlags & kCameraCut) cut = 1;
    pendingBlend = -1.0f;
    lastFrameCurrent_ = current;
}

// ---- Layers
// ---------------------------------------------------------------------------------------------------

void CCameraManager::RemoveLayer(LayerNode* node) {
    // Gives the camera no notice; ActivateCamera, which needs one for a layer it pushes out, sends
    // it itself.
    if (node->newer)
        node->newer->older = node->older;
    else
        layerHead_ = node->older;
    if (node->older) node->older->newer = node->newer;
    layerPool_.Free(node);
}

void CCameraManager::UpdateLayers(float dt) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (LayerNode* node = layerHead_; node; node = node->older) {
        // A leaving layer is not asked about its context, so a valid one cannot start its fade in
        // again.
        if (node->flags & kLayerLeaving) continue;
        const bool valid = node->flags & kNodeValid;
        if (valid && node->camera->Context() && CameraContextBecomesInvalid(*node->camera->Context())) {
            node->fade.StartOut(node->camera->GetFadeOutTime());
            node->flags &= ~kNodeValid;
        } else if (!valid && ContextValidNow(*node->camera, false)) {
            node->fade.StartIn(node->camera->GetFadeInTime());
            node->flags |= kNodeValid;
        }
    }
    LayerNode* node = layerHead_;
    while (node) {
        // Read in advance, as RemoveLayer frees the node.
        LayerNode* older = node->older;
        static_cast<void>(node->fade.Update(dt, nullptr));  // the weight is read below
        const float weight = FadeWeight(node->fade);
        // Only a leaving layer is removed at weight 0. One that faded out through its context
        // stays in the list, unevaluated, until the context is valid again.
        if ((node->flags & kLayerLeaving) && (node->fade.state == CFadeState::kOff || weight == 0.0f))
            RemoveLayer(node);
        else if (weight > 0.0f || node->fade.state == CFadeState::kOn)
            node->camera->Evaluate();
        node = older;
    }
}

// ---- The frame
// ------------------------------------------------------------------------------------------------

void CCameraManager::BlendView(Mat44& out, float& outFov, CCameraNoiseInfluence& influence) {
    static const CCameraNoiseInfluence kFull;
    QueueEntry* oldest = queueHead_;
    while (oldest && oldest->older)
        oldest = oldest->older;
    // With an empty queue the caller's values stay, which are the last view and field of view.
    if (!oldest) return;
    auto influenceOf = [](const CCamera* camera) {
        return camera->NoiseInfluence() ? *camera->NoiseInfluence() : kFull;
    };
    influence = influenceOf(oldest->camera);
    // A single camera is copied as it stands, without the detour through a quaternion.
    if (oldest == queueHead_) {
        out = oldest->camera->worldMatrix;
        outFov = oldest->camera->fov;
        return;
    }
    const CCamera* first = oldest->camera;
    Vec4 position = first->worldMatrix.r[3];
    Mat44 rotation = first->worldMatrix;
    rotation.r[3] = {0, 0, 0, 1};
    Quat q = QuatFromMat44(rotation);
    float blendedFov = first->fov;
    // Each newer camera is blended over the result so far. With A, B and C, t of 0.5 for B and
    // 0.25 for C, the weights are 0.125, 0.125 and 0.75.
    for (QueueEntry* e = oldest->newer; e; e = e->newer) {
        // The share of the blend still to run: 0.5 s left of 2 gives t 0.25 and u 0.75. Without a
        // positive total or remainder t is 0 and the newer camera takes over fully.
        const float t = e->total > 0.0f && e->remaining > 0.0f ? e->remaining / e->total : 0.0f;
        const float u = 1.0f - t;
        const CCamera* camera = e->camera;
        blendedFov = u * camera->fov + t * blendedFov;
        position = Vec4Add(Vec4Scale(position, t), Vec4Scale(camera->worldMatrix.r[3], u));
        Mat44 r = camera->worldMatrix;
        r.r[3] = {0, 0, 0, 1};
        q = QuatSlerp(q, QuatFromMat44(r), u);
        const CCameraNoiseInfluence own = influenceOf(camera);
        influence.position = influence.position * t + own.position * u;
        influence.rotation = influence.rotation * t + own.rotation * u;
        influence.fov = influence.fov * t + own.fov * u;
    }
    out = Mat44FromQuat(q);
    Mat44NormalizeAxes(out);
    out.r[3] = position;
    out.r[3].w = 1.0f;
    outFov = blendedFov;
}

// The layer cameras, oldest first, each at its fade weight times the blended influence (full influence for
// a layer an enabled camera lists as its own): rotations concatenated, translations and fields summed.
void CCameraManager::AddLayerNoise(Mat44& blended, float& blendedFov,
                                   const CCameraNoiseInfluence& influence) {
    LayerNode* oldest = layerHead_;
    while (oldest && oldest->older)
        oldest = oldest->older;
    Mat44 offset = kMat44Identity;
    float fovOffset = 0.0f;
    bool any = false;
    // The order matters, because concatenated rotations give another result when swapped.
    for (LayerNode* node = oldest; node; node = node->newer) {
        const float weight = FadeWeight(node->fade);
        if (weight <= 0.0f) continue;
        // A layer an enabled camera lists as its own shakes at full strength, not the blended influence.
        CCameraNoiseInfluence intensity = influence;
        if (node->camera->NoiseOwnerCount() > 0) intensity = {1.0f, 1.0f, 1.0f};
        intensity.position *= weight, intensity.rotation *= weight, intensity.fov *= weight;
        Mat44 local = kMat44Identity;
        float localFov = 0.0f;
        if (!node->camera->GetLayerOffset(intensity, local, localFov)) continue;
        // The translations are summed apart and cleared from both matrices, so that one layer's
        // rotation does not turn another's translation.
        const Vec4 move = Vec4Add(offset.r[3], local.r[3]);
        offset.r[3] = {0, 0, 0, 1};
        local.r[3] = {0, 0, 0, 1};
        offset = Mat44Mul(local, offset);
        offset.r[3] = move;
        offset.r[3].w = 1.0f;
        fovOffset += localFov;
        any = true;
    }
    if (!any) return;
    const Vec4 position = blended.r[3];
    // The offset goes on the left, so it turns the camera about its own axes. The product also
    // changes the position row, which is why the position was saved and is rebuilt below.
    blended = Mat44Mul(offset, blended);
    blended.r[3] = Vec4Add(position, Vec4MulMat44({offset.r[3].x, offset.r[3].y, offset.r[3].z, 0}, blended));
    blended.r[3].w = 1.0f;
    blendedFov += fovOffset;
}

void CCameraManager::UpdatePass3() {
    ZORVA_ASSERT_MAIN_THREAD();
    const float dt = FrameTime();
    lastPosition_ = view.r[3];
    // Taken before the view changes, so the input gets the last frame's side axis unless an
    // override was set. The override lasts one frame.
    Vec4 axis = FabsF(sideAxisOverride.w) <= 0.001f ? sideAxisOverride : view.r[0];
    sideAxisOverride.w = -1.0f;

    // Runs before the sort, so a camera activated in it can be current in this same frame.
    CManager::UpdatePass3();  // the cameras' management: their triggers

    // Without a camera the view and the field of view keep their last values, and queue and layers
    // stand still.
    if (!head_ || !head_->camera) {
        velocity = {0, 0, 0, 0};
        return;
    }
    Expire();
    Sort();
    ChangeCurrentCamera();
    // Cleared for the whole queue first, so that a camera with two entries is evaluated once per
    // frame.
    for (QueueEntry* e = queueHead_; e; e = e->older)
        e->camera->runtimeFlags &= ~kCameraEvaluated;
    QueueEntry* oldest = queueHead_;
    while (oldest && oldest->older)
        oldest = oldest->older;
    for (QueueEntry* e = oldest; e; e = e->newer) {
        CCamera* camera = e->camera;
        if (!(camera->runtimeFlags & kCameraEvaluated)) {
            camera->Evaluate();
            if (camera->runtimeFlags & kCameraCut) cut = 1;
            camera->runtimeFlags |= kCameraEvaluated;
        }
    }
    // The oldest entry is only the base of the blend and has no countdown to run.
    for (QueueEntry* e = oldest ? oldest->newer : nullptr; e;) {
        QueueEntry* newer = e->newer;
        if (e->remaining > 0.0f) {
            e->remaining -= dt;
            if (e->remaining <= 0.0f) e->remaining = e->total = 0.0f;
        }
        // Once a blend has ended its camera is the whole result, so older entries no longer count.
        // With 0.02 s left and a frame of 0.03 s it ends now, and this entry becomes the base.
        if (e->remaining <= 0.0f) {
            e->remaining = e->total = -1.0f;
            DropOlderThan(e);
        }
        e = newer;
    }

    if (CInputConfig* input = GetActiveInputConfig()) {
        input->SetCameraAxis(axis);
        if (cut) input->OnCameraCut();
    }
    // Must run before AddLayerNoise, which reads the fade weights updated here and the layers just
    // evaluated.
    UpdateLayers(dt);
    Mat44 blended = view;
    float blendedFov = fov;
    CCameraNoiseInfluence influence;
    BlendView(blended, blendedFov, influence);
    AddLayerNoise(blended, blendedFov, influence);
    // A view that entered a zone the current camera may not stay in keeps its last place during a blend.
    if (queueHead_ && queueHead_->older &&
        IsPointInCantStayZone(CurrentCamera()->restrictionVolumes, blended))
        blended.r[3] = view.r[3];
    view = blended;
    fov = blendedFov;
    PublishView();
    // The old frustum's data lies in this buffer, so the frustum is rebuilt directly after the
    // reset.
    scratchBuffer_.used = 0;
    BuildFrustum(frustum_, scratchBuffer_, nullptr, fov);
    // After a cut or a reset the distance moved is a jump, not a motion, and would give a false
    // velocity.
    if (cut || FabsF(velocity.w) >= 0.001f) {
        velocity = {0, 0, 0, 0};
    } else {
        Vec4 move = Vec4SubXYZ(view.r[3], lastPosition_);
        move.w = 0.0f;
        const float length = SqrtF(Vec4DotXYZ(move, move));
        const float limit = dt * kMaxCameraSpeed;
        // Keeps the direction and shortens the length: with a limit of 0.5 a move of 2 is scaled
        // by 0.25.
        if (length > limit && length > 0.0f) move = Vec4Scale(move, limit / length);
        velocity = Vec4ScaleByFrameStep(move);
        velocity.w = 0.0f;
    }
    // Cleared only after the input config and the velocity have both read it.
    cut = 0;
    if (linkedObject) {
        // Uses the final view, shake included. The three offsets run along the view's rows 2, 1
        // and 0, in that order.
        Mat44 placed = view;
        placed.r[3] = Vec4Add(view.r[3], Vec4Add(Vec4Scale(view.r[2], linkOffsets[0]),
                                                 Vec4Add(Vec4Scale(view.r[1], linkOffsets[1]),
                                                         Vec4Scale(view.r[0], linkOffsets[2]))));
        placed.r[3].w = 1.0f;
        linkedObject->SetMatrix(placed, true);
    }
}

void CCameraManager::PublishView() {
    g_CurrentCameraMatrix = view;
    if (sink_) sink_->SetView(view, fov);
}

Vec4 CCameraManager::Vec4ScaleByFrameStep(const Vec4& v) const {
    const float dt = FrameTime();
    // A step of 0.001 s or less gives zero, which avoids a division by zero or a huge velocity.
    return dt <= 0.001f ? Vec4{0, 0, 0, 0} : Vec4Scale(v, 1.0f / dt);
}

// ---- View tests
// -----------------------------------------------------------------------------------------------

void CCameraManager::BuildFrustum(ConvexVolume& volume, BumpBuffer& buffer, const Mat44* camera,
                                  float viewFov) {
    // Without a camera matrix the manager's view is used, but the field of view is still the
    // caller's.
    FrustumFromCamera(volume, camera ? *camera : view, viewFov, g_GameConfig.Video.GameAspectRatio, buffer);
    volume.farDistance = kNoFarDistance;
}

bool CCameraManager::IsSphereInCameraView(const Vec4& centre, float radius, const Mat44* camera,
                                          float viewFov) {
    // Without a camera the frustum of the last frame pass answers, and viewFov is not used.
    if (!camera) return SphereInsideConvex(frustum_, centre, radius);
    // The volume built for another camera uses this local memory, so it must not be kept beyond
    // the call and leaves the shared frustum untouched.
    alignas(16) uint8_t local[1024];
    BumpBuffer buffer{local, sizeof(local), 0};
    ConvexVolume volume;
    BuildFrustum(volume, buffer, camera, viewFov);
    return SphereInsideConvex(volume, centre, radius);
}

bool CCameraManager::IsPointInCameraView(const Mat44* camera, const Vec4& point, float viewFov) {
    // The point is tested as a small sphere of radius 0.1 that must lie fully inside, so a point
    // right at the edge does not count as in view.
    if (!camera) return SphereInsideConvexFully(frustum_, point, 0.1f);
    alignas(16) uint8_t local[1024];
    BumpBuffer buffer{local, sizeof(local), 0};
    ConvexVolume volume;
    BuildFrustum(volume, buffer, camera, viewFov);
    return SphereInsideConvexFully(volume, point, 0.1f);
}

bool CCameraManager::IsEntityInCameraView(const CEntity& entity, const Mat44* camera, float viewFov) {
    Vec4 point = entity.worldMatrix.r[3];
    if (entity.cameraAimOffsets) {
        const CCameraAimOffsets& o = *entity.cameraAimOffsets;
        // The offsets follow the entity's own axes. Left is the negative side of row 0, so a left
        // offset of 1 with row 0 at (1, 0, 0) moves the point by -1 in x.
        point = Vec4Add(point, Vec4Add(Vec4Scale(entity.worldMatrix.r[0], -o.targetOffsetLeft),
                                       Vec4Add(Vec4Scale(entity.worldMatrix.r[1], o.targetOffsetUp),
                                               Vec4Scale(entity.worldMatrix.r[2], o.targetOffsetFront))));
        point.w = 1.0f;
    }
    return IsPointInCameraView(camera, point, viewFov);
}
