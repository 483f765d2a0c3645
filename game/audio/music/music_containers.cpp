/*
 * Holds the parts of a music graph and the manager that drives them. Containers play a master
 * stream and further streams together; links carry a condition that, once fired, stops their
 * source container and plays the next one. Read takes ids and registers containers and raw waves
 * with the manager, Init turns ids into pointers, and Enable arms the links, which by then need
 * the source set by their container's Init. On each update the manager dispatches the waiting
 * music events and then updates the registered containers, whose streams and link conditions may
 * move the music on.
 */
#include "game/audio/music/music_containers.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/audio/oxaudio.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/audio/audio_bank_types.h"
#include "game/audio/music/mar_player_entity.h"
#include "game/audio/music/music_pipeline.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/resources/ref_lists.h"

CMARManager g_MAR_Manager;

namespace {

constexpr size_t kMusicLinkTable = size_t(TypeTableIndex("AudioStreamContainerLink"));

// An array of n objects from the bank's arena, or from the heap without a bank (onHeap tells which).
template <class T>
T* MusicArray(CResourceBank* bank, int32_t n, bool& onHeap) {
    onHeap = false;
    if (n <= 0) return nullptr;
    if (bank) {
        void* memory = ArenaAllocAligned(bank, sizeof(T) * size_t(n), alignof(T));
        if (!memory) return nullptr;
        T* items = static_cast<T*>(memory);
        // The arena hands out raw memory, so each object is constructed in place.
        for (int32_t i = 0; i < n; ++i)
            new (items + i) T();
        return items;
    }
    onHeap = true;
    // Null on failure; callers then set their count to 0, so loops over the array do nothing.
    return new (std::nothrow) T[size_t(n)];
}

// Heap arrays are deleted; arena arrays only have their destructors run, last to first, as the
// memory belongs to the bank. Pointer and count are reset, so a second call does nothing.
template <class T>
void FreeMusicArray(T*& items, int32_t& n, bool onHeap) {
    if (!items) return;
    if (onHeap) {
        delete[] items;
    } else {
        for (int32_t i = n; i-- > 0;)
            items[i].~T();
    }
    items = nullptr;
    n = 0;
}

}  // namespace

// ---- Containers ---------------------------------------------------------------------------------------

CAudioStreamContainer::~CAudioStreamContainer() {
    // The manager keeps plain pointers and walks the streams of what it lists, so the container
    // leaves the registry before its arrays go.
    g_MAR_Manager.UnregisterContainer(this);
    FreeArrays();
}

void CAudioStreamContainer::FreeArrays() {
    FreeMusicArray(streams, streamCount, streamsOnHeap_);
    FreeMusicArray(links, linkCount, linksOnHeap_);
}

const char* CAudioStreamContainer::OwnerName() const {
    return owner && owner->name ? owner->name : "(none)";
}

void CAudioStreamContainer::Read(CResourceBank* bankOwner, const oxXMBNode& node) {
    ReadNameAndHash(bankOwner, node);
    // Arrays from an earlier read go first, while the heap flags still describe them; MusicArray
    // overwrites the flags.
    FreeArrays();
    const oxXMBNode items = node.GetChildByName("StreamsList");
    const int32_t extra = items.IsArray() ? items.GetArraySize() : 0;
    // One more than the list, for the master stream at index 0: a list of 3 gives 4 streams, and
    // list item 2 becomes streams[3].
    streams = MusicArray<CAudioContainerStream>(bankOwner, extra + 1, streamsOnHeap_);
    streamCount = streams ? extra + 1 : 0;
    const oxXMBNode out = node.GetChildByName("LinksOut");
    const int32_t outCount = out.IsArray() ? out.GetArraySize() : 0;
    links = MusicArray<LinkEntry>(bankOwner, outCount, linksOnHeap_);
    linkCount = links ? outCount : 0;
    if (!streams || (outCount > 0 && !links))
        g_oxAudio.Error("Music: container %s has no room for its %d streams and %d links\n", name, extra + 1,
                        outCount);
    const oxXMBNode isVirtual = node.GetChildByName("IsVirtual");
    const char* option = AudioChoiceOption(isVirtual);
    // A jump name is taken only for the virtual choice; OnConditionFired looks it up in place of
    // playing this container.
    jumpName = option && std::strcmp(option, "S_VirtualContainerChoiseVirtual") == 0
                   ? NodeText(isVirtual.GetChildByName("then").GetChildByName("StreamContainerToJumpName"))
                   : nullptr;
    for (int32_t i = 0; i < streamCount; ++i)
        streams[i].Read(bankOwner, i == 0 ? node.GetChildByName("MasterStream") : items.GetArrayItem(i - 1),
                        this);
    for (int32_t i = 0; i < linkCount; ++i)
        links[i] = {ReadPropertyU64(out.GetArrayItem(i), "Link"), nullptr};
    g_MAR_Manager.RegisterContainer(this);
    owner = nullptr;
    state = kStopped;
}

void CAudioStreamContainer::Init() {
    for (int32_t i = 0; i < linkCount; ++i) {
        LinkEntry& entry = links[i];
        entry.link = entry.id ? static_cast<CAudioStreamContainerLink*>(
                                    CResourceBank::FindTypeObject(bank, kMusicLinkTable, entry.id))
                              : nullptr;
        // The link learns its source here; its Enable and OnConditionFired rely on it.
        if (entry.link) entry.link->source = this;
    }
    for (int32_t i = 0; i < streamCount; ++i)
        streams[i].Init(bank, &streams[0]);
}

void CAudioStreamContainer::Term() {
    for (int32_t i = 0; i < streamCount; ++i)
        streams[i].Term();
    for (int32_t i = 0; i < linkCount; ++i) {
        // Another container listing the same link may have become its source since, so only this
        // container's own claim is withdrawn.
        if (links[i].link && links[i].link->source == this) links[i].link->source = nullptr;
        // The id goes as well, so another Init finds no links until Read has filled them in again.
        links[i] = {};
    }
}

void CAudioStreamContainer::ClearRuntime() {
    for (int32_t i = 0; i < streamCount; ++i) {
        streams[i].startCondition.trigger.ClearRuntime();
        streams[i].stopCondition.trigger.ClearRuntime();
        // Sources are released while the streams still exist; FreeArrays below destroys them.
        streams[i].ReleaseSource();
    }
    g_MAR_Manager.UnregisterContainer(this);
    FreeArrays();
}

void CAudioStreamContainer::Disable() {
    // Out of the registry, the container gets no more updates or trigger messages and cannot be
    // found by name, but it keeps its arrays.
    g_MAR_Manager.UnregisterContainer(this);
    for (int32_t i = 0; i < streamCount; ++i)
        streams[i].DetachSource();
}

void CAudioStreamContainer::Halt() {
    if (state == kPlayingFaded || state == kPlaying) Stop(1.0f);
    // Stop with a fade leaves the state at kLeft, in which streams are still updated; this ends
    // that too.
    state = kStopped;
}

void CAudioStreamContainer::Play(float fadeTime, bool forced, const float* startTimes, int32_t startCount) {
    // Only a fade of exactly 0 counts as playing at once.
    state = fadeTime == 0.0f ? kPlaying : kPlayingFaded;
    g_oxAudio.Message("Music %s: container %s plays\n", OwnerName(), name);
    for (int32_t i = 0; i < streamCount; ++i) {
        // With 3 times given for 5 streams, streams 3 and 4 start at 0.
        const bool given = startTimes && i < startCount && i < kStartTimes;
        streams[i].Start(forced, given ? startTimes[i] : 0.0f);
    }
    // The owner saves whatever container is current, so the latest one played has to be recorded.
    if (owner) owner->current = this;
}

void CAudioStreamContainer::Stop(float fadeTime) {
    // Conditions are rearmed on leaving, ready for the next time this container plays.
    for (int32_t i = 0; i < linkCount; ++i)
        if (CAudioStreamContainerLink* link = links[i].link) link->condition.Rearm();
    for (int32_t i = 0; i < streamCount; ++i) {
        CAudioContainerStream& stream = streams[i];
        stream.started = false;
        stream.playing = false;
        if (stream.source && stream.source->Pipe().State() == oxAudioPipeEntry::kPlaying)
            stream.source->Pipe().Stop(fadeTime);
    }
    // With a fade the container is left but not stopped: Update still serves its streams, while
    // its links are no longer evaluated.
    state = fadeTime == 0.0f ? kStopped : kLeft;
    g_oxAudio.Message("Music %s: container %s stops\n", OwnerName(), name);
}

void CAudioStreamContainer::Update() {
    if (state == kStopped) return;
    for (int32_t i = 0; i < streamCount; ++i)
        streams[i].Update();
    for (int32_t i = 0; i < linkCount; ++i) {
        // A link that fires leaves this container: the rest are not evaluated in that state.
        if (state != kPlayingFaded && state != kPlaying && state != kArmed) break;
        if (CAudioStreamContainerLink* link = links[i].link) link->condition.UpdateTrigger();
    }
}

void CAudioStreamContainer::SendTriggerMessage(int32_t number) {
    if (state == kStopped) return;
    for (int32_t i = 0; i < streamCount; ++i)
        streams[i].SendTriggerMessage(number);
    // A container that has been left passes messages to its streams but must not follow a link
    // again.
    if (state == kLeft) return;
    for (int32_t i = 0; i < linkCount; ++i) {
        CAudioStreamContainerLink* link = links[i].link;
        if (link && link->condition.trigger.kind == kConditionMessage)
            link->condition.trigger.SendTriggerMessage(number);
    }
}

// ---- Links --------------------------------------------------------------------------------------------

void CAudioStreamContainerLink::Read(CResourceBank* bankOwner, const oxXMBNode& node) {
    ReadNameAndHash(bankOwner, node);
    nextId = ReadPropertyU64(node, "NextStreamContainer");
    next = nullptr;
    source = nullptr;
    condition.Read(bankOwner, node.GetChildByName("Condition"));
}

void CAudioStreamContainerLink::Init() {
    next = static_cast<CAudioStreamContainer*>(CResourceBank::FindAudioStreamContainer(bank, nextId));
}

void CAudioStreamContainerLink::Enable() {
    // The condition watches the source's master stream; a link without a source, or whose source
    // has no streams, watches none.
    CAudioContainerStream* watched = source && source->streamCount > 0 ? &source->streams[0] : nullptr;
    condition.Arm(bank, this, watched);
    condition.armed = true;
}

void CAudioStreamContainerLink::Term() {
    next = nullptr;
    condition.Disarm();
}

void CAudioStreamContainerLink::OnConditionFired(CAudioStreamCondition& fired) {
    // The source has already been left, so a late condition must not start a second container.
    if (source && source->state == CAudioStreamContainer::kLeft) return;
    // The source stops before the target plays: where a link leads back to its own source, the
    // other order would stop the music just started. A link without a next container only stops
    // the source.
    if (source) source->Stop(fired.fadeTime);
    if (!next) return;
    // A virtual container is resolved by name when the link fires, so the target must be
    // registered at that moment.
    CAudioStreamContainer* target = next->IsVirtual() ? g_MAR_Manager.FindContainer(next->jumpName) : next;
    if (!target) {
        g_oxAudio.Message("Music %s: no container %s to jump to\n", source ? source->OwnerName() : "(none)",
                          next->jumpName);
        return;
    }
    // One fade time serves both the container that stops and the one that plays.
    target->Play(fired.fadeTime, false);
}

// ---- Raw waves ----------------------------------------------------------------------------------------

void CRawWave::Read(CResourceBank* bankOwner, const oxXMBNode& node) {
    ReadNameAndHash(bankOwner, node);
    nextWave = previousWave = nullptr;
    user = nullptr;
    g_MAR_Manager.AddRawWave(this);
    soundId = 0;
    FindXmbRefIdOfKind1676(soundId, node.GetChildByName("SoundFile"));
}

void CRawWave::Init() {
    sound = CResourceBank::FindSoundData(bank, soundId, &soundBytes);
}

void CRawWave::Term() {
    sound = nullptr;
    soundBytes = 0;
}

void CRawWave::Disable() {
    // RemoveRawWave cuts the stream's pointer to this wave but leaves user set, so the pipe can
    // still be reached below and made to drop the sound data.
    g_MAR_Manager.RemoveRawWave(this);
    if (user && user->source) {
        user->source->Pipe().SetSoundData(nullptr, 0);
        user->playing = false;
    }
    user = nullptr;
}

void CRawWave::Clear() {
    // Harmless after Disable, since an unlisted wave is passed over.
    g_MAR_Manager.RemoveRawWave(this);
}

// ---- The manager --------------------------------------------------------------------------------------

CMARManager::CMARManager() : CManagerInterface(kManagerId, "g_MAR_Manager", false) {}

void CMARManager::Init() {
    MusicEvents().Clear();
    music_ = CAudioMusicPipeline::Acquire();
    head_ = tail_ = nullptr;
    // The message about a full registry may be logged once more after each Init.
    fullLogged_ = false;
}

void CMARManager::Term() {
    MusicEvents().Clear();
    // The pipeline frees its sources with it: the containers still registered let go of theirs first.
    for (int32_t i = 0; i < count_; ++i)
        for (int32_t s = 0; s < containers_[i]->streamCount; ++s)
            containers_[i]->streams[s].ReleaseSource();
    // Given back only after the loop above, as the sources must be released while the pipeline is
    // still held.
    if (music_) CAudioMusicPipeline::Release(music_);
    music_ = nullptr;
    count_ = 0;
    head_ = tail_ = nullptr;
}

void CMARManager::Update() {
    // Events come first, so the containers are updated with their effects in the same pass.
    DispatchMusicEvents();
    for (int32_t i = 0; i < count_; ++i)
        containers_[i]->Update();
}

// Registering twice keeps one entry and returns true; false means that the registry is full.
bool CMARManager::RegisterContainer(CAudioStreamContainer* container) {
    for (int32_t i = 0; i < count_; ++i)
        if (containers_[i] == container) return true;
    if (count_ >= kCapacity) {
        if (!fullLogged_)
            g_oxAudio.Error("Music: the registry holds %d containers, %s and later ones are left out\n",
                            int(kCapacity), container->name);
        fullLogged_ = true;
        return false;
    }
    containers_[count_++] = container;
    return true;
}

void CMARManager::UnregisterContainer(CAudioStreamContainer* container) {
    for (int32_t i = 0; i < count_; ++i) {
        if (containers_[i] != container) continue;
        // Later entries move down to keep the order of registration: removing B from A, B, C
        // leaves A, C and a null slot.
        for (int32_t j = i + 1; j < count_; ++j)
            containers_[j - 1] = containers_[j];
        containers_[--count_] = nullptr;
        return;
    }
}

// With duplicate names the container registered earliest is returned; a null name finds nothing.
CAudioStreamContainer* CMARManager::FindContainer(const char* text) const {
    if (!text) return nullptr;
    for (int32_t i = 0; i < count_; ++i)
        if (containers_[i]->name && std::strcmp(containers_[i]->name, text) == 0) return containers_[i];
    return nullptr;
}

void CMARManager::AddRawWave(CRawWave* wave) {
    // Adding a listed wave again would overwrite its neighbours' links and break the chain.
    if (wave->listed) return;
    wave->previousWave = tail_;
    wave->nextWave = nullptr;
    if (tail_)
        tail_->nextWave = wave;
    else
        head_ = wave;
    tail_ = wave;
    wave->listed = true;
}

void CMARManager::RemoveRawWave(CRawWave* wave) {
    if (!wave->listed) return;
    // The stream using the wave must not keep a pointer to one that has left the list.
    if (wave->user) wave->user->externalRawWave = nullptr;
    // A wave without a neighbour on one side is the head or the tail, so that end moves instead;
    // removing the only wave leaves both null.
    if (wave->previousWave)
        wave->previousWave->nextWave = wave->nextWave;
    else
        head_ = wave->nextWave;
    if (wave->nextWave)
        wave->nextWave->previousWave = wave->previousWave;
    else
        tail_ = wave->previousWave;
    wave->nextWave = wave->previousWave = nullptr;
    wave->listed = false;
}

// Walks from the head, so of two waves with one name the earlier listed is found.
CRawWave* CMARManager::FindRawWave(const char* text) const {
    if (!text) return nullptr;
    for (CRawWave* wave = head_; wave; wave = wave->nextWave)
        if (wave->name && std::strcmp(wave->name, text) == 0) return wave;
    return nullptr;
}

void CMARManager::SendTriggerMessage(int32_t number) {
    for (int32_t i = 0; i < count_; ++i)
        containers_[i]->SendTriggerMessage(number);
}

// ---- Bank types ---------------------------------------------------------------------------------------

namespace {

// One maker for all three types, differing only in the class its table holds.
template <class T>
std::unique_ptr<CResourceTypeTable> MakeMusicTable(const char* name) {
    return std::make_unique<CAudioResourceTable<T>>(name);
}

}  // namespace

void InstallScenarioMusicBankTypes() {
    RegisterTypeTableMaker("AudioStreamContainer", MakeMusicTable<CAudioStreamContainer>);
    RegisterTypeTableMaker("AudioStreamContainerLink", MakeMusicTable<CAudioStreamContainerLink>);
    RegisterTypeTableMaker("RawWave", MakeMusicTable<CRawWave>);
}

void RemoveScenarioMusicBankTypes() {
    // These names must stay the same as those registered above, or a type would keep its maker.
    for (const char* type : {"AudioStreamContainer", "AudioStreamContainerLink", "RawWave"})
        RegisterTypeTableMaker(type, nullptr);
}
