/*
 * Plays cinematics: an entity loads a scene file, steps its time and applies each frame to
 * cameras, actors, messages, effects and fades. Starts and stops are requested as state bits:
 * PreUpdate turns a start request into playback and runs UpdatePlayback, whose scene update calls
 * back into the listener; the manager's UpdatePass0 carries out stop requests through
 * StopCinematic. Listener handles are 1-based positions in vectors, with 0 for none. Start and
 * StopCinematic mirror each other, so a step added to one may need its undoing in the other.
 * UpdatePass4 draws the fade the frame left behind.
 */
#include "game/cinematic/cinematic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "game/audio/manager/audio_manager.h"
#include "game/audio/mixing/audio_controller.h"
#include "game/camera/camera.h"
#include "game/camera/camera_manager.h"
#include "game/camera/cinematic_camera.h"
#include "game/cinematic/cinematic_messages.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/fx_resource.h"
#include "game/objects/hashes.h"
#include "game/objects/keyed_tracks.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/kind_list.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/position.h"
#include "game/world/zones/zone.h"

CCinematicManager g_CinematicManager;

CEntityClassDesc CCinematic::s_ClassDesc =
    EntityClassDescOf<CCinematic>(MakeClassCode("_CIN"), &g_CinematicManager, 0x200, &CEntity::s_ClassDesc);

CBehaviorClassDesc CCinematic::s_BehaviorClassDesc = {
    .code = MakeClassCode("_CIN"),
    .defaultStartState = -1,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CCinematic::s_ClassDesc,
};

namespace {

CCinematicHost s_defaultHost;
// Never null: SetCinematicHost puts the default back when given null, so users of CinematicHost
// need no test.
CCinematicHost* s_host = &s_defaultHost;

constexpr uint32_t kSceneFileKind = 1680;
constexpr uint32_t kAnimationKind = 1673;
// The client list that StopAll, OnBankUnloading and ResyncClocks walk; LeaveList stops a cinematic
// that leaves it.
constexpr uint32_t kPlayingList = 3;
constexpr uint32_t kCinSaveTag = ChunkTag("CIN");
constexpr uint8_t kCinSaveVersion = 1;

// The stored file of the kind and id in the bank or the first ancestor that holds it, with its size.
const uint8_t* FindStoredFile(const CResourceBank* bank, uint32_t kind, uint64_t id, uint32_t* size) {
    // A negative index means the kind has no list, and it must not reach the size_t cast below.
    const int32_t list = KindListIndex(kind);
    if (list < 0 || id == 0) return nullptr;
    // The nearest bank wins: a file in the bank itself hides one of the same id in a parent.
    for (; bank; bank = bank->Parent()) {
        uint32_t found = 0;
        if (void* data = bank->KindList(static_cast<size_t>(list)).FindSized(id, &found)) {
            if (size) *size = found;
            return static_cast<const uint8_t*>(data);
        }
    }
    return nullptr;
}

CCinematic* CinematicOf(const PooledListNode* node) {
    return static_cast<CCinematic*>(static_cast<CEntity*>(static_cast<CManagerClient*>(node->object)));
}

// The clients of a list, copied: a stop changes the lists.
std::vector<CCinematic*> ClientsOf(const CManager& manager, uint32_t k) {
    std::vector<CCinematic*> clients;
    for (const PooledListNode* node = manager.ClientList(k).head; node; node = node->next)
        clients.push_back(CinematicOf(node));
    return clients;
}

bool IsActiveEntity(const CEntity& entity) {
    return (entity.stateFlags & kEntityEnabled) != 0;
}

// Rotation in the upper rows, position in row 3 with w 1; the products below therefore put the
// local matrix left of the relocation.
Mat44 MatrixOf(const Quat& rotation, const Vec4& position) {
    Mat44 m = Mat44FromQuat(rotation);
    m.r[3] = {position.x, position.y, position.z, 1.0f};
    return m;
}

uint32_t ToChannel(float value) {
    // Clamped first, since converting a float outside the target's range is undefined; 0.5 then
    // gives 127, the fraction of 127.5 being cut.
    value = std::clamp(value, 0.0f, 1.0f);
    return static_cast<uint32_t>(value * 255.0f);
}

}  // namespace

void SetCinematicHost(CCinematicHost* host) {
    s_host = host ? host : &s_defaultHost;
}
CCinematicHost& CinematicHost() {
    return *s_host;
}

namespace {
bool s_inCinematic = false;
}  // namespace

bool InCinematicFlag() {
    return s_inCinematic;
}
void SetInCinematicFlag(bool set) {
    s_inCinematic = set;
}

void RegisterCinematicClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CCinematic::s_ClassDesc);
    RegisterBehaviorClass(CCinematic::s_BehaviorClassDesc);
}

// ---- Listener -------------------------------------------------------------------------------------------

uint32_t CCinematicSceneListener::CreateResource(uint32_t type, const char* text, const uint64_t* id,
                                                 uint32_t) {
    // Turns a scene's reference into a handle for Resource. Objects and effects are searched by id
    // from the cinematic's bank, and a null id pointer or an id of 0 finds none.
    const void* resource = nullptr;
    const uint64_t key = id ? *id : 0;
    switch (type) {
        case oxResCollection::OBJECT:
            resource = key ? FindObjectOfKind<kAnimationKind>(cinematic.bank, key) : nullptr;
            break;
        case oxResCollection::FX:
            // The cast to const CFxResource* comes before the pointer becomes void*, as the users
            // of Resource cast back to exactly that type.
            resource = key ? static_cast<const CFxResource*>(FindFx(cinematic.bank, key)) : nullptr;
            break;
        case oxResCollection::MORPH:
        case oxResCollection::SUB:
        case oxResCollection::MSG:
            resource = text;  // the library goes on using the name it holds
            break;
        default:
            break;
    }
    // 0 reports that nothing was found. Successful calls append, so the first resource gets 1, and
    // an id asked for twice gets two handles.
    if (!resource) return 0;
    resources.push_back(resource);
    return static_cast<uint32_t>(resources.size());
}

const void* CCinematicSceneListener::Resource(uint32_t handle) const {
    // Handle 1 is element 0; handle 0 and one past the end give null.
    return handle != 0 && handle <= resources.size() ? resources[handle - 1] : nullptr;
}

const uint8_t* CCinematicSceneListener::LoadScene(const char*, const uint64_t* id, uint32_t* size) {
    if (!id || *id == 0) return nullptr;
    const CResourceBank* bank = cinematic.bank;
    // The first kind is tried through the whole chain of banks before the second, so a parent's
    // file of the first kind beats the bank's own of the second.
    const uint8_t* data = FindStoredFile(bank, kSceneFileKind, *id, size);
    return data ? data : FindStoredFile(bank, kCinSceneFileKind, *id, size);
}

namespace {

// A state's keyed extra tracks, whose block header lies just before the first track record.
void EvaluateExtraTracks(CResource& target, float time, const uint8_t* tracks, const uint8_t* limit) {
    // Missing tracks or bounds in the wrong order evaluate nothing; the latter would turn into a
    // huge size_t below.
    if (!tracks || !limit || limit < tracks) return;
    // Steps back over the header, so the size handed on is the header plus the records up to
    // limit.
    const uint8_t* block = tracks - kKeyedBlockHeaderBytes;
    EvaluateKeyedTracksAtTime(target, time, block, static_cast<size_t>(limit - block));
}

}  // namespace

uint32_t CCinematicSceneListener::CreateCamera(const oxCinCamState& state) {
    // Handle 0 makes UpdateCamera return at once, which leaves the game's camera in charge.
    if (cinematic.props.flags & kCinKeepGameCamera) return 0;
    CEntity* entity = BehaviorWorld().FindEntity(cinematic.bank, state.id);
    if (!entity || !entity->classDesc || !entity->classDesc->IsKindOf(CCinematicCamera::s_ClassDesc.code)) {
        ObjectLog().Message("Cinematic %s: camera %016llX is no cinematic camera\n", cinematic.name,
                            static_cast<unsigned long long>(state.id));
        return 0;
    }
    auto* camera = static_cast<CCamera*>(entity);
    auto& cameras = cinematic.cameras;
    auto at = std::find(cameras.begin(), cameras.end(), camera);
    // insert gives back an iterator that is valid after a reallocation; a camera named twice keeps
    // its one slot and so its handle.
    if (at == cameras.end()) at = cameras.insert(cameras.end(), camera);
    return static_cast<uint32_t>(at - cameras.begin()) + 1;
}

void CCinematicSceneListener::UpdateCamera(const oxCinCamState& state) {
    if (state.handle == 0 || state.handle > cinematic.cameras.size()) return;
    CCamera* camera = cinematic.cameras[state.handle - 1];
    // A change of camera is a cut: the old one is switched off before the new one comes on. While
    // the same camera stays, nothing is activated again.
    if (camera != cinematic.currentCamera) {
        if (cinematic.currentCamera) g_CameraManager.DeactivateCamera(cinematic.currentCamera, -1.0f);
        cinematic.currentCamera = camera;
        g_CameraManager.ActivateCamera(camera, false, -1.0f);
        if (cinematic.props.flags & kCinCameraStreamingReference)
            CinematicHost().SetStreamingReference(camera);
    }
    if (state.TransformType == oxCinCamState::POSITION_HEADING) {
        // cameraLocal keeps the pose before relocation; the camera itself gets the relocated one.
        cinematic.cameraLocal = MatrixOf(state.heading, state.position);
        camera->SetMatrix(Mat44Mul(cinematic.cameraLocal, cinematic.relocation), false);
    }
    // Degrees to radians: 60 becomes about 1.047.
    camera->fov = state.fov * 0.0174533f;
    // Runs last, so a keyed track on the matrix or field of view has the final word over the
    // values set above.
    EvaluateExtraTracks(*camera, state.time, state.extraBegin, state.extraLimit);
}

uint32_t CCinematicSceneListener::CreateActor(const oxCinActorState& state) {
    // Only entities take part: an object of another kind under the id would receive entity operations.
    CEntity* entity = BehaviorWorld().FindEntity(cinematic.bank, state.id);
    if (!entity) return 0;
    auto& participants = cinematic.participants;
    auto at = std::find(participants.begin(), participants.end(), entity);
    // One entry per entity, in order of first appearance; Start enters participants in this order
    // and StopCinematic leaves them in reverse.
    if (at == participants.end()) at = participants.insert(participants.end(), entity);
    return static_cast<uint32_t>(at - participants.begin()) + 1;
}

void CCinematicSceneListener::UpdateActor(const oxCinActorState& state) {
    if (state.handle == 0 || state.handle > cinematic.participants.size()) return;
    CEntity* entity = cinematic.participants[state.handle - 1];
    CCinActorData data;
    data.matrix = Mat44Mul(MatrixOf(state.heading, state.position), cinematic.relocation);
    data.scale = state.scale;
    data.visible = state.flag;
    // The actor's own messages and effects of the frame: the entity runs them (once while they stay on
    // their track) and keeps its effects in step with them.
    CCinProp props[msg_array_size];
    // The count can exceed the local array, so both limits are tested; propCount below is cut the
    // same way.
    for (uint32_t i = 0; i < state.MsgCount && i < msg_array_size; ++i) {
        const oxCinMessageRecord& m = state.messages[i];
        props[i] = {static_cast<int32_t>(m.key), static_cast<int32_t>(m.length), m.text ? m.text : ""};
    }
    data.propCount = std::min(state.MsgCount, msg_array_size);
    // Points at a local array, as fxEvents does below: the entity has to use or copy them before
    // OnCinematicUpdate returns.
    data.props = props;
    CCinFxEvent effects[fx_array_size];
    uint32_t effectCount = 0;
    for (uint32_t i = 0; i < state.FxCount && i < fx_array_size; ++i) {
        const oxCinEffectRecord& e = state.effects[i];
        const auto* effect = static_cast<const CFxResource*>(Resource(e.handle));
        // Handles that name no resource are left out; effectCount, not i, numbers the slots, so
        // the array has no gaps.
        if (!effect) continue;
        CCinFxEvent& event = effects[effectCount++];
        event = {effect,  static_cast<int32_t>(e.key),   e.time,        e.word1,
                 e.value, std::bit_cast<float>(e.word4), kMat44Identity};
        // Copies the record's own matrix over the identity above, without the relocation that
        // OnEffectEvent applies.
        std::memcpy(&event.placement, e.vectors, sizeof event.placement);
    }
    data.fxEventCount = effectCount;
    data.fxEvents = effects;
    // A negative layer counts as 0; Start and StopCinematic clamp the same way, so enter, update
    // and leave agree on the layer.
    const uint32_t layer = static_cast<uint32_t>(std::max(cinematic.props.replayLayer, 0));
    // Comes before OnCinematicUpdate, so the entity already has the frame's keyed values when it
    // takes the rest.
    EvaluateExtraTracks(*entity, state.time, state.extraBegin, state.extraLimit);
    entity->OnCinematicUpdate(cinematic, data, layer);
}

void CCinematicSceneListener::UpdateShot(const oxCinShotRecord& shot) {
    // One fade is chosen per frame: the end of the cinematic goes before the shot's fade-in, which
    // goes before its fade-out.
    const float c = cinematic.time;
    const float total = cinematic.Duration();
    const float d = CinematicHost().CheckpointFadeDuration();
    const Vec4 black = {0, 0, 0, 1};
    // A zero fade duration would divide by zero: no end fade then.
    if (d > 0.0f && c >= total - d && (cinematic.props.flags & kCinFadeToBlackAtEnd)) {
        cinematic.fadeColour = black;
        // With a 2 second fade in a 10 second scene, time 9 gives 1 - 1 / 2 = 0.5; the minimum
        // holds times past the end at 1.
        cinematic.fadeAlpha = std::min(1.0f, 1.0f - (total - c) / d);
        g_CinematicManager.SetFade(cinematic.fadeColour, cinematic.fadeAlpha);
    } else if (shot.fadeIn[0] > 0.0f && shot.fadeIn[0] > shot.timeInShot) {
        // Element 0 is the fade's length and 1 to 3 its colour. A 2 second fade, 0.5 seconds into
        // the shot, gives 1 - 0.5 / 2 = 0.75 and falls to 0.
        cinematic.fadeColour = {shot.fadeIn[1], shot.fadeIn[2], shot.fadeIn[3], 1.0f};
        cinematic.fadeAlpha = 1.0f - shot.timeInShot / shot.fadeIn[0];
        g_CinematicManager.SetFade(cinematic.fadeColour, cinematic.fadeAlpha);
    } else if (shot.fadeOut[0] > 0.0f && shot.fadeOut[0] > shot.length - shot.timeInShot) {
        cinematic.fadeColour = {shot.fadeOut[1], shot.fadeOut[2], shot.fadeOut[3], 1.0f};
        // Rises towards the end of the shot: in a 5 second shot with a 1 second fade, 4.75 seconds
        // gives 1 - 0.25 / 1 = 0.75.
        cinematic.fadeAlpha = 1.0f - (shot.length - shot.timeInShot) / shot.fadeOut[0];
        g_CinematicManager.SetFade(cinematic.fadeColour, cinematic.fadeAlpha);
    } else {
        cinematic.fadeColour = black;
        // SetFade is not needed here: the manager zeroes its own value after drawing it.
        cinematic.fadeAlpha = 0.0f;
    }
}

void CCinematicSceneListener::OnMessage(const oxCinMessageRecord& message) {
    const uint32_t id = message.key;
    // Two id lists take turns, this frame's and last frame's. An id in last frame's list is still
    // on its track and is not sent again.
    const uint32_t previous = listIndex ^ 1u;
    bool seen = false;
    for (int32_t i = 0; i < messageCounts[previous]; ++i)
        seen = seen || messageIds[previous][i] == id;
    if (!seen && message.text) {
        // Sent from the cinematic to itself; its OnMsgCustom handles the slow motion ids.
        CMsgEntCustom custom(message.text, message.duration, message.time);
        custom.Send(&cinematic, &cinematic);
    }
    // Noted even when not sent; otherwise a message staying on its track would go out again every
    // second frame. The bound keeps the write inside the table.
    if (messageCounts[listIndex] < static_cast<int32_t>(kMessageIds))
        messageIds[listIndex][messageCounts[listIndex]++] = id;
}

void CCinematicSceneListener::OnEffect(const oxCinEffectRecord& effect) {
    // The key's sixteen floats are the effect's placement in the scene, row by row.
    Mat44 transform;
    std::memcpy(&transform, effect.vectors, sizeof transform);
    cinematic.OnEffectEvent(static_cast<const CFxResource*>(Resource(effect.handle)), effect.key, effect.time,
                            effect.word1, effect.value, effect.word4, transform);
}

void CCinematicSceneListener::EndFrame() {
    // This frame's list becomes last frame's, and the older one is emptied for reuse.
    // UpdatePlayback calls this once after its scene update.
    listIndex ^= 1u;
    messageCounts[listIndex] = 0;
}

// Forgets both frames, so a cinematic played again sends its first messages again.
void CCinematicSceneListener::ClearRunTables() {
    listIndex = 0;
    messageCounts[0] = messageCounts[1] = 0;
    std::memset(messageIds, 0, sizeof(messageIds));
}

// ---- Entity ---------------------------------------------------------------------------------------------

CCinematic::CCinematic() : listener(*this) {}

CCinematic::~CCinematic() {
    // Term clears sceneLoaded after its own release, so the scene is not released twice.
    if (sceneLoaded) listener.Release();
}

void CCinematic::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    props.Read(owner, node);
}

void CCinematic::ClearRuntime() {
    props.Clear();
    CEntity::ClearRuntime();
}

float CCinematic::Duration() const {
    return sceneLoaded ? listener.Duration() : 0.0f;
}

void CCinematic::Init() {
    CEntity::Init();
    props.Resolve(bank);
    const RefGroup* group = props.sceneFile.Group(kCinSceneFileKind);
    uint32_t size = 0;
    const uint8_t* file = group && group->count > 0
                              ? FindStoredFile(bank, kCinSceneFileKind, group->items[0].id, &size)
                              : nullptr;
    uint32_t version = 0, word = 0, workSize = 0;
    listener.ForgetResources();
    if (file && oxCinematic::QuerySizes(file, size, &version, &word, &workSize)) {
        // Bytes rounded up to whole words plus one spare: 10 bytes give (10 + 3) / 4 + 1 = 4
        // words, or 16 bytes.
        sceneBuffer.assign((workSize + 3) / 4 + 1, 0u);
        sceneLoaded = listener.Load(file, size, sceneBuffer.data(), sceneBuffer.size() * 4);
        if (!sceneLoaded) ObjectLog().Error("Cinematic %s: its cinematic file does not load\n", name);
    } else if (group && group->count > 0) {
        ObjectLog().Error("Cinematic %s: cinematic file %016llX is not in its bank\n", name,
                          static_cast<unsigned long long>(group->items[0].id));
    }
    relocateOn = props.relocateOn;
    // A chapter at the end takes the place of the fade, and with the flag gone StopCinematic does
    // not ask for a restart either.
    if (props.chapterAtEnd) props.flags &= ~kCinFadeToBlackAtEnd;
    // What the entities read of this cinematic: their records and the named look-at points.
    entityRecords.clear();
    for (uint32_t i = 0; i < props.entityConfigCount; ++i) {
        const CCinematicEntityConfig& config = props.entityConfigs[i];
        // Entries without an entity are left out, so recordCount can be below entityConfigCount.
        if (config.entity)
            entityRecords.push_back(
                {config.entity, config.endBehavior, static_cast<uint8_t>(config.props), nullptr});
    }
    // Taken once the vector has stopped growing, since push_back can move its storage; the same
    // holds for the targets below.
    records = entityRecords.data();
    recordCount = static_cast<uint32_t>(entityRecords.size());
    lookAtTargets.clear();
    for (uint32_t i = 0; i < props.lookAtSetupCount; ++i) {
        // A setup without an entity keeps its name and points at the origin, row 3 of the
        // identity.
        Mat44 m = kMat44Identity;
        if (props.lookAtSetups[i].lookAt) props.lookAtSetups[i].lookAt->GetMatrix(m);
        lookAtTargets.push_back({props.lookAtSetups[i].name, m.r[3]});
    }
    targets = lookAtTargets.data();
    targetCount = static_cast<uint32_t>(lookAtTargets.size());
}

void CCinematic::Term() {
    // Stopping uses the scene, the participants and the cameras, so it goes before they are torn
    // down.
    if (IsPlaying()) g_CinematicManager.StopCinematic(*this, false);
    // Released before sceneBuffer is cleared, as the scene was loaded with that memory.
    if (sceneLoaded) listener.Release();
    sceneLoaded = false;
    listener.ForgetResources();
    participants.clear();
    cameras.clear();
    sceneBuffer.clear();
    props.Unresolve();
    relocateOn = nullptr;
    records = nullptr;
    recordCount = 0;
    targets = nullptr;
    targetCount = 0;
    CEntity::Term();
}

void CCinematic::Enable() {
    CEntity::Enable();
    if ((props.flags & kCinAutoStart) && !IsPlaying()) RequestStart();
}

void CCinematic::Disable() {
    // Stopping comes first because StopCinematic sets the played and stopped bits, which the mask
    // below has to clear. Losing the played bit lets a play-once cinematic run again after the
    // next Enable.
    if (IsPlaying()) g_CinematicManager.StopCinematic(*this, false);
    state &= ~(kCinStartRequested | kCinStopRequested | kCinHasBeenPlayed | kCinTriggerInside |
               kCinStartedThisFrame | kCinStoppedThisFrame | kCinLoopedThisFrame);
    CEntity::Disable();
}

void CCinematic::Reset() {
    CEntity::Reset();
    relocateOn = props.relocateOn;
    // The played bit is kept by this class's part of the reset, and RequestStart refuses a
    // play-once cinematic that has it.
    if ((props.flags & kCinAutoStart) && !IsPlaying()) RequestStart();
}

void CCinematic::SaveContext(CChunkWriter& stream) {
    CEntity::SaveContext(stream);
    if (stream.BeginChunk(kCinSaveTag, kCinSaveVersion, true))
        stream.WriteWord((state & kCinHasBeenPlayed) ? 1u : 0u);
    stream.EndChunk();
}

void CCinematic::RestoreContext(CChunkWriter& stream) {
    CEntity::RestoreContext(stream);
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kCinSaveTag, stream.CurrentChunk(), kCinSaveVersion);
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    uint32_t word = 0;
    if (!payload.ReadWord(word)) return;
    state = (word & 1u) ? state | kCinHasBeenPlayed : state & ~kCinHasBeenPlayed;
    // The bank enables its entities (raising the auto start) before their state comes back: a request the
    // restored state refuses is dropped, as if the state had been there first.
    if (RefusesReplay()) state &= ~kCinStartRequested;
}

bool CCinematic::RefusesReplay() const {
    return (props.flags & kCinPlayOnce) && (state & kCinHasBeenPlayed) && !(state & kCinGuarded);
}

void CCinematic::RequestStart() {
    if (IsPlaying()) return;
    // Stricter than RefusesReplay: kCinGuarded makes no difference here, while ScriptStart lets a
    // guarded cinematic play again.
    if ((props.flags & kCinPlayOnce) && (state & kCinHasBeenPlayed)) return;
    state |= kCinStartRequested;
}

void CCinematic::RequestStop() {
    // Withdraws a start that has not happened yet; the stop bit set below waits for the manager's
    // UpdatePass0.
    state &= ~kCinStartRequested;
    if (IsPlaying()) state |= kCinStopRequested;
}

void CCinematic::ScriptStart() {
    if (IsPlaying()) return;
    if (!(state & kCinGuarded) && (state & kCinHasBeenPlayed) && (props.flags & kCinPlayOnce)) return;
    state |= kCinStartRequested;
}

void CCinematic::ScriptStop() {
    // A guarded cinematic ignores a script's stop; skipping and the trigger zone call RequestStop
    // directly and still end it.
    if (state & kCinGuarded) return;
    RequestStop();
}

void CCinematic::ScriptSetTime(float seconds) {
    time = seconds;
    // Moves the clock's origin to match: at clock 100, seeking to 12 gives 88, and half a second
    // later 100.5 - 88 = 12.5.
    clockStart = CinematicHost().UnscaledClock() - time;
}

void CCinematic::ScriptPause() {
    if (IsPlaying()) state |= kCinPausedByScript;
}

void CCinematic::ScriptResume() {
    if (!(state & kCinPausedByScript)) return;
    state &= ~kCinPausedByScript;
    // Shifts the origin by the length of the pause, so a clock-driven cinematic goes on from where
    // it stood.
    clockStart = CinematicHost().UnscaledClock() - time;
}

bool CCinematic::JoinList(uint32_t k) {
    if (!CEntity::JoinList(k)) return false;
    // A pause may already be in force when the cinematic joins, so the present pause bits are
    // applied at once.
    if (k == kPlayingList) SetPaused((CinematicHost().PauseFlags() & 0xF) != 0);
    return true;
}

bool CCinematic::LeaveList(uint32_t k) {
    // Stopped while still on the list, before the base class takes it off.
    if (k == kPlayingList && IsPlaying()) g_CinematicManager.StopCinematic(*this, false);
    if (!CEntity::LeaveList(k)) return false;
    if (k == kPlayingList) SetPaused((CinematicHost().PauseFlags() & 0xF) != 0);
    return true;
}

void CCinematic::OnPauseChanged(bool paused) {
    SetPaused(paused);
}

void CCinematic::SetPaused(bool paused) {
    if (paused) {
        // A real-time cinematic is not frozen by a game pause.
        if (!(props.flags & kCinRealTime)) state |= kCinFrozenByPause;
        return;
    }
    if (state & kCinFrozenByPause) {
        // If a script pause is also in force the origin is left alone; ScriptResume sets it when
        // that pause ends.
        if (!(state & kCinPausedByScript) && IsPlaying()) clockStart = CinematicHost().UnscaledClock() - time;
        state &= ~kCinFrozenByPause;
    }
}

int32_t CCinematic::OnMsgCustom(CEntity*, CMsgEntCustom& message) {
    CCinematicHost& host = CinematicHost();
    if (message.IsId("StartSlowMotion")) {
        const char* speedText = message.params.GetValue("speed");
        // Both slow motion ids return 1, even when the message is ignored for want of a usable
        // speed; other messages return 0.
        if (!speedText) return 1;
        const float speedValue = message.GetNamedParamFloat("speed");
        const char* durationText = message.params.GetValue("duration");
        const float duration = durationText ? message.GetNamedParamFloat("duration") : 1.0f;
        // A speed that is not positive would stop game time: it is refused.
        if (!(speedValue > 0.0f)) {
            ObjectLog().Message("Cinematic %s: StartSlowMotion with speed \"%s\" ignored\n", name, speedText);
            return 1;
        }
        host.SetTimeScale(speedValue, duration);
        // Remembered so that StopCinematic restores the time scale if no StopSlowMotion came.
        state |= kCinSlowMotion;
        return 1;
    }
    if (message.IsId("StopSlowMotion")) {
        const char* durationText = message.params.GetValue("duration");
        host.RestoreTimeScale(durationText ? message.GetNamedParamFloat("duration") : 1.0f);
        state &= ~kCinSlowMotion;
        return 1;
    }
    return 0;
}

void CCinematic::PreUpdate() {
    CEntity::PreUpdate();
    state &= ~(kCinStartedThisFrame | kCinStoppedThisFrame | kCinLoopedThisFrame);
    if (!IsActiveEntity(*this)) return;
    if (props.trigger && props.triggerZone) {
        const Vec4 at = props.trigger->worldMatrix.r[3];
        if (props.triggerZone->ContainsPoint(at)) {
            // Reacts to entering, not to being inside: the bit stays set while the trigger remains
            // in the zone, so the cinematic does not restart when it ends.
            if (!(state & kCinTriggerInside)) {
                state |= kCinTriggerInside;
                if (!IsPlaying()) RequestStart();
            }
        } else if (!IsPlaying()) {
            // Leaving re-arms the trigger once nothing plays. A loop still playing is asked to
            // stop instead, and re-arms on a later frame.
            state &= ~kCinTriggerInside;
        } else if (props.flags & kCinLoop) {
            RequestStop();
        }
    }
    // A request raised before the cinematic was known as played (the bank's auto start, a saved state
    // restored later) does not start a play-once cinematic again.
    if (!IsPlaying() && (state & kCinStartRequested) && RefusesReplay()) state &= ~kCinStartRequested;
    // The request survives a pause and a refusal by Start, and is tried again on the next update.
    if (!IsPlaying() && (state & kCinStartRequested) && !(state & kCinFrozenByPause)) Start();
    if (IsPlaying()) {
        // The marks are cleared before the scene update, set by OnEffectEvent for effects still on
        // their track, and read by the release that follows.
        for (CCinematicFxLink& link : fxLinks)
            link.used = 0;
        UpdatePlayback();
        ReleaseUnusedFxLinks();
    }
    // With kCinSkippableOnceSeen the first showing cannot be skipped, because the played bit is
    // set when a run stops.
    if (IsPlaying() && (props.flags & kCinSkippable) && (CinematicHost().PauseFlags() & 0xF) == 0 &&
        (!(props.flags & kCinSkippableOnceSeen) || (state & kCinHasBeenPlayed)) &&
        CinematicHost().SkipPressed()) {
        ObjectLog().Message("Cinematic %s skipped\n", name);
        RequestStop();
    }
}

bool CCinematic::Start() {
    if (!sceneLoaded) return false;
    const uint32_t layer = static_cast<uint32_t>(std::max(props.replayLayer, 0));
    // A participant or camera whose view is already active on this layer blocks the start. Nothing
    // has been changed yet, so PreUpdate can simply try again.
    for (CEntity* entity : participants)
        if (entity->IsViewActive(layer)) return false;
    for (CCamera* camera : cameras)
        if (camera->IsViewActive(layer)) return false;
    loopCount = 1;
    state |= kCinStartedThisFrame;
    CMsgCinCinematicStart started;
    // Goes out before kCinPlaying is set and before cameras and participants are entered.
    started.Send(this, this);
    clockStart = CinematicHost().UnscaledClock();
    speed = 1.0f;
    relocation = kMat44Identity;
    // Saved here because UpdateCamera replaces the reference when a camera comes on.
    if (props.flags & kCinCameraStreamingReference)
        savedStreamingReference = CinematicHost().StreamingReference();
    // A fixed relocation is worked out this once; otherwise UpdatePlayback follows the entity on
    // each update.
    if (relocateOn && (props.flags & kCinFixedRelocation)) ComputeRelocation();
    if (props.flags & kCinUserInterfaceFlag) SetInCinematicFlag(true);
    for (CCamera* camera : cameras)
        camera->OnCinematicEnter(*this, layer);
    for (CEntity* entity : participants)
        entity->OnCinematicEnter(*this, layer);
    // The hero's first-person view takes the cinematic's parameters while it plays.
    if (props.subjectiveView) CinematicHost().SetHeroSubjectiveView(props.subjectiveView);
    // Without a camera of its own the cinematic leaves the cameras without look input, unless kept.
    if (cameras.empty() && !(props.flags & kCinKeepDrivingInput)) g_CameraManager.drivingInput = nullptr;
    listener.Prepare();
    state |= kCinPlaying;
    // A stop request left standing would end the new run at the next UpdatePass0.
    state &= ~(kCinStartRequested | kCinStopRequested);
    for (CCinematicFxLink& link : fxLinks)
        link = {};
    time = 0.0f;
    fadeColour = {0, 0, 0, 1};
    fadeAlpha = 0.0f;
    listener.ClearRunTables();
    ObjectLog().Message("Cinematic %s started\n", name);
    return true;
}

// Looks at the low two bits alone: flags of 7 count as 3 and give 6. OnEffectEvent uses the result
// for its log line.
uint32_t CCinematic::PlayModeOf(uint32_t flags) {
    switch (flags & 0x3u) {
        case 0x3u:
            return 6;
        case 0x1u:
            return 4;
        case 0x2u:
            return 2;
        default:
            return 0;
    }
}

void CCinematic::OnEffectEvent(const CFxResource* effect, uint32_t key, float startTime, uint32_t flags,
                               float timeOffset, uint32_t parameter, const Mat44& transform) {
    (void)parameter;  // handed on by the file; no effect of the game reads it
    // A key has one running instance at a time; a key seen again while it runs is just marked as
    // used.
    CCinematicFxLink* link = nullptr;
    for (CCinematicFxLink& candidate : fxLinks)
        if (candidate.key == key) link = &candidate;
    if (!link) {
        CCinematicFxLink* free = nullptr;
        for (CCinematicFxLink& candidate : fxLinks)
            if (!free && !candidate.handle.instance) free = &candidate;
        // With no free link the effect is not started; as nothing is recorded, the next frame
        // tries again.
        if (!free) return;
        // Effects the scene places are in scene space, as its cameras and actors are.
        CFxStartParams params;
        params.matrix = Mat44Mul(transform, relocation);
        const oxFxHandle handle = LinkFxInstance(effect, params);
        if (!handle.IsValid()) return;
        free->key = key;
        free->handle = handle;
        // Seeks once, when the instance is created: a start time of 1.5 with an offset of 0.25
        // sets 1.75.
        if (oxFxFx* fx = handle.Get()) fx->SetTime(startTime + timeOffset);
        ObjectLog().Message("Cinematic %s: effect %s started (play mode %u)\n", name,
                            effect && effect->name ? effect->name : "?", PlayModeOf(flags));
        link = free;
    }
    link->used = 1;
}

void CCinematic::ReleaseUnusedFxLinks() {
    for (CCinematicFxLink& link : fxLinks) {
        // A key of ~0u marks an empty link; a used one was seen in this update and stays.
        if (link.key == ~0u || link.used) continue;
        ReleaseFxLink(link.handle);
        ObjectLog().Message("Cinematic %s: effect of key %u released\n", name, link.key);
        link = {};
    }
}

void CCinematic::ReleaseFxLinks() {
    for (CCinematicFxLink& link : fxLinks) {
        if (link.key != ~0u) ReleaseFxLink(link.handle);
        link = {};
    }
}

void CCinematic::ComputeRelocation() {
    if (!relocateOn) return;
    const Mat44 relTo = MatrixOf(props.relToRotation, props.relToPosition);
    // Undoes the reference pose, then applies the entity's: with the reference at x 10 and the
    // entity at x 100, both unrotated, a scene point at x 12 lands at 102.
    relocation = Mat44Mul(Mat44InverseRigid(relTo), relocateOn->worldMatrix);
}

void CCinematic::UpdatePlayback() {
    CCinematicHost& host = CinematicHost();
    // Done before the scene update, which places cameras and actors with this matrix.
    if (relocateOn && !(props.flags & kCinFixedRelocation)) ComputeRelocation();
    // A plain clock difference can express no speed but 1; at another speed the time is added up
    // frame by frame.
    const bool clockDriven = (props.flags & kCinClockDriven) && speed == 1.0f;
    if (clockDriven && !(state & (kCinPausedByScript | kCinFrozenByPause)))
        time = host.UnscaledClock() - clockStart;
    // Runs in a script pause too, at an unchanged time, which holds cameras and actors in their
    // poses.
    const bool running = listener.Update(time);
    listener.EndFrame();
    // Advances after the evaluation, so the first frame is shown at time 0.
    if (!clockDriven && !(state & kCinPausedByScript))
        time += speed * ((props.flags & kCinRealTime) ? host.UnscaledFrameTime() : host.GameFrameTime());
    if (running) return;
    if (props.flags & kCinLoop) {
        // Keeps the overshoot: 10.03 in a 10 second scene continues at 0.03, and the clock's
        // origin moves with it.
        time -= Duration();
        ++loopCount;
        clockStart = host.UnscaledClock() - time;
        state |= kCinLoopedThisFrame;
        CMsgCinCinematicLoop looped;
        looped.Send(this, this);
    } else {
        state &= ~kCinStartRequested;
        // A request, not a stop: tearing down is left to UpdatePass0, outside this update.
        state |= kCinStopRequested;
    }
}

// ---- Manager --------------------------------------------------------------------------------------------

CCinematicManager::CCinematicManager() : CManager(kId, "g_CinematicManager") {}

namespace {
constexpr int32_t kCinematicSoundGroup = 9;  // "SFX_CINEMATIC"
}  // namespace

void CCinematicManager::OnEngineCreate() {
    soundPipeline = g_AudioManager.AcquireMixedStereoPipeline(AudioGroupName(kCinematicSoundGroup));
}

void CCinematicManager::OnEngineDestroy() {
    if (soundPipeline) g_AudioManager.ReleasePipeline(soundPipeline);
    soundPipeline = nullptr;
}

void CCinematicManager::UpdatePass0() {
    // Stops that came as requests run the end actions; those from Term, Disable, LeaveList,
    // StopAll and a bank unloading do not.
    for (CCinematic* cinematic : ClientsOf(*this, 0))
        if (IsActiveEntity(*cinematic) && (cinematic->state & kCinPlaying) &&
            (cinematic->state & kCinStopRequested))
            StopCinematic(*cinematic, true);
    CManager::UpdatePass0();
}

void CCinematicManager::UpdatePass4() {
    CManager::UpdatePass4();
    if (fadeAlpha == 0.0f) return;
    // Packs alpha, red, green and blue from the top byte down: black at alpha 0.5 gives
    // 0x7F000000.
    const uint32_t argb = ToChannel(fadeAlpha) << 24 | ToChannel(fadeColour.x) << 16 |
                          ToChannel(fadeColour.y) << 8 | ToChannel(fadeColour.z);
    CinematicHost().ShowOverlay(argb);
    // A fade lasts for one drawing, so UpdateShot has to set it anew each frame.
    fadeAlpha = 0.0f;
}

void CCinematicManager::OnBankUnloading(CResourceBank* bank) {
    for (CCinematic* cinematic : ClientsOf(*this, kPlayingList))
        if (cinematic->bank == bank) StopCinematic(*cinematic, false);
}

void CCinematicManager::StopAll() {
    for (CCinematic* cinematic : ClientsOf(*this, kPlayingList))
        StopCinematic(*cinematic, false);
}

void CCinematicManager::ResyncClocks() {
    // Absorbs a jump of the clock: at clock 50 a cinematic at 8 seconds gets origin 42 and stays
    // at 8. Script-paused ones are left to ScriptResume.
    const float clock = CinematicHost().UnscaledClock();
    for (CCinematic* cinematic : ClientsOf(*this, kPlayingList))
        if (cinematic->IsPlaying() && !(cinematic->state & kCinPausedByScript))
            cinematic->clockStart = clock - cinematic->time;
}

void CCinematicManager::StopCinematic(CCinematic& cinematic, bool runEndActions) {
    // A second stop does nothing, so the leave calls and the stop message happen once per run.
    if (!cinematic.IsPlaying()) return;
    // Evaluates the final frame while cameras and participants are still entered, so they take the
    // scene's last pose.
    if (cinematic.props.flags & kCinEndOnLastFrame) {
        cinematic.time = cinematic.Duration();
        cinematic.listener.Update(cinematic.time);
    }
    cinematic.listener.ClearRunTables();
    cinematic.ReleaseFxLinks();
    cinematic.state |= kCinHasBeenPlayed;
    // Asked for whatever runEndActions says; Init has dropped the flag when a chapter follows.
    if (cinematic.props.flags & kCinFadeToBlackAtEnd) CinematicHost().RequestRestart(0.0f);
    if (cinematic.state & kCinSlowMotion) {
        cinematic.state &= ~kCinSlowMotion;
        CinematicHost().RestoreTimeScale(0.0f);
    }
    cinematic.state &= ~(kCinStartRequested | kCinStopRequested | kCinPlaying | kCinPausedByScript);
    cinematic.time = 0.0f;
    cinematic.clockStart = 0.0f;
    cinematic.speed = 1.0f;
    cinematic.loopCount = 0;
    cinematic.listener.Reset();
    // The same condition as in Start, so the input is given back just where it was taken.
    if (cinematic.cameras.empty() && !(cinematic.props.flags & kCinKeepDrivingInput))
        g_CameraManager.drivingInput = g_CameraManager.savedDrivingInput;
    // And gives them back, unless told to keep them.
    if (cinematic.props.subjectiveView && !(cinematic.props.flags & kCinKeepSubjectiveView))
        CinematicHost().SetHeroSubjectiveView(nullptr);
    const uint32_t layer = static_cast<uint32_t>(std::max(cinematic.props.replayLayer, 0));
    // Participants leave first and the cameras after them, each list backwards, the reverse of the
    // order in Start.
    for (auto it = cinematic.participants.rbegin(); it != cinematic.participants.rend(); ++it)
        (*it)->OnCinematicLeave(cinematic, layer);
    cinematic.cameraLocal = kMat44Identity;
    for (auto it = cinematic.cameras.rbegin(); it != cinematic.cameras.rend(); ++it) {
        (*it)->OnCinematicLeave(cinematic, layer);
        if (*it == cinematic.currentCamera) {
            // The reference goes back only while it is still this camera, so one set by someone
            // else in the meantime stays.
            if ((cinematic.props.flags & kCinCameraStreamingReference) &&
                CinematicHost().StreamingReference() == *it)
                CinematicHost().SetStreamingReference(cinematic.savedStreamingReference);
            g_CameraManager.DeactivateCamera(*it, -1.0f);
            cinematic.currentCamera = nullptr;
        }
    }
    if (cinematic.props.flags & kCinUserInterfaceFlag) SetInCinematicFlag(false);
    cinematic.savedStreamingReference = nullptr;
    cinematic.state |= kCinStoppedThisFrame;
    CMsgCinCinematicStop stopped;
    stopped.Send(&cinematic, &cinematic);
    ObjectLog().Message("Cinematic %s stopped%s\n", cinematic.name, runEndActions ? " (end actions)" : "");
    // Reads fadeAlpha, as the SetFade call below does, so the reset of the fade has to stay at the
    // end.
    if (runEndActions && cinematic.props.chapterAtEnd)
        CinematicHost().RequestChapter(*cinematic.props.chapterAtEnd, cinematic.fadeAlpha != 0.0f);
    // The class is checked before the downcast; the follow-up is merely requested and starts in
    // its own PreUpdate.
    if (runEndActions && cinematic.props.cinematicAtEnd &&
        cinematic.props.cinematicAtEnd->classDesc->IsKindOf(CCinematic::s_ClassDesc.code))
        static_cast<CCinematic*>(cinematic.props.cinematicAtEnd)->RequestStart();
    // Hands the last fade over once more, so that UpdatePass4 still draws it after the stop.
    if (cinematic.fadeAlpha != 0.0f) SetFade(cinematic.fadeColour, cinematic.fadeAlpha);
    cinematic.fadeColour = {0, 0, 0, 1};
    cinematic.fadeAlpha = 0.0f;
}
