/*
 * Runs a music graph from a placed entity. Enable gathers the containers reachable from the entry
 * and takes ownership of them, and the next Manage plays the resume container if there is one,
 * else the entry. While the music runs, a playing container reports itself through current, which
 * SaveContext reads to store its name and stream times. RestoreContext turns those back into a
 * resume point and clears started, so the following Manage plays from there. Messages posted from
 * other threads wait in a small locked queue that Manage empties.
 */
#include "game/audio/music/mar_player_entity.h"

#include <sched.h>

#include <cstring>

#include "engine/audio/oxaudio.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/audio/music/music_containers.h"
#include "game/audio/music/music_pipeline.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint32_t kMarSaveTag = ChunkTag("MAR");
constexpr uint8_t kMarSaveVersion = 1;
// 256 bytes make 64 words.
constexpr size_t kMarNameWords = CMARPlayerEntity::kSavedNameBytes / 4;

}  // namespace

CEntityClassDesc CMARPlayerEntity::s_ClassDesc =
    EntityClassDescOf<CMARPlayerEntity>(MakeClassCode("EMGR"), &g_EntityManager, 0, &CEntity::s_ClassDesc);

void RegisterMARPlayerClass() {
    RegisterEntityClass(CMARPlayerEntity::s_ClassDesc);
}

void CMARPlayerEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    // Only the id is taken here; Init looks up the container.
    entryId = ReadPropertyU64(node, "EntryStream");
    entry = nullptr;
    current = nullptr;
    started = false;
}

void CMARPlayerEntity::Init() {
    CEntity::Init();
    entry = static_cast<CAudioStreamContainer*>(CResourceBank::FindAudioStreamContainer(bank, entryId));
    if (entryId && !entry)
        g_oxAudio.Error("Music %s: no container %016llX to start at\n", name,
                        static_cast<unsigned long long>(entryId));
}

void CMARPlayerEntity::Term() {
    CEntity::Term();
    entry = nullptr;
    current = nullptr;
    resume = nullptr;
    containers.clear();
    containers.shrink_to_fit();
    // Waiting pairs hold plain pointers to their targets and texts, so none is kept past this
    // point.
    ClearMessages();
}

void CMARPlayerEntity::CollectContainers() {
    containers.clear();
    if (!entry) return;
    std::vector<CAudioStreamContainer*> pending{entry};
    // Depth first, each container's links in order: a stack of what is left to visit, the first link on top.
    while (!pending.empty()) {
        CAudioStreamContainer* container = pending.back();
        pending.pop_back();
        bool known = false;
        for (CAudioStreamContainer* held : containers)
            known = known || held == container;
        // A graph may loop or join, so a container met again is skipped; without this a cycle
        // would never end.
        if (known) continue;
        if (containers.size() >= size_t(CMARManager::kCapacity)) {
            g_oxAudio.Error("Music %s: the graph holds more than %d containers, the rest are left out\n",
                            name, int(CMARManager::kCapacity));
            break;
        }
        containers.push_back(container);
        container->owner = this;
        // Pushed last to first: with links to A and then B, B goes in first and A is popped first,
        // so all that A leads to is visited before B.
        for (int32_t i = container->linkCount; i-- > 0;) {
            const CAudioStreamContainerLink* link = container->links[i].link;
            if (link && link->next) pending.push_back(link->next);
        }
    }
}

void CMARPlayerEntity::Enable() {
    CEntity::Enable();
    CollectContainers();
    started = false;
    // An armed entry has its links evaluated before it plays. With a resume point the entry stays
    // stopped, so its links cannot fire beside the container that is about to play.
    if (entry) entry->state = resume ? CAudioStreamContainer::kStopped : CAudioStreamContainer::kArmed;
}

void CMARPlayerEntity::Reset() {
    CEntity::Reset();
    started = false;
}

void CMARPlayerEntity::UpdateActivation(bool force) {
    // Cleared ahead of the base call, so a resume point set in the course of that call is kept.
    resume = nullptr;
    std::memset(resumeTimes, 0, sizeof resumeTimes);
    resumeCount = 0;
    CEntity::UpdateActivation(force);
}

void CMARPlayerEntity::ApplyStartState(const CCustomSetup& state) {
    if (state.kind != CCustomSetup::kEntryStream) return;
    resume = static_cast<CAudioStreamContainer*>(state.entryStream);
    if (entry) entry->state = CAudioStreamContainer::kStopped;
    // No times are given, so each stream of the start state's container begins at 0.
    std::memset(resumeTimes, 0, sizeof resumeTimes);
    resumeCount = 0;
}

void CMARPlayerEntity::Lock() {
    // The acquire pairs with the release in Unlock. The lock is not recursive: a thread that
    // already holds it would spin here for ever.
    while (queueLock_.exchange(1, std::memory_order_acquire) != 0)
        sched_yield();
}

void CMARPlayerEntity::PostMessage(CEntity* target, const char* message) {
    if (!target || !message) {
        g_oxAudio.Error("Music %s: a message without %s is not sent\n", name, target ? "text" : "a target");
        return;
    }
    Lock();
    const bool room = queueCount_ < kQueueSize;
    if (room) queue_[queueCount_++] = {target, message};
    Unlock();
    // Logged after Unlock, so other threads do not spin while the text is written.
    if (!room)
        g_oxAudio.Error("Music %s: message \"%s\" dropped, %d are already waiting\n", name, message,
                        int(kQueueSize));
}

void CMARPlayerEntity::ClearMessages() {
    Lock();
    for (Queued& queued : queue_)
        queued = {};
    queueCount_ = 0;
    Unlock();
}

void CMARPlayerEntity::Manage() {
    CEntity::Manage();
    // Plays once per start; Load, Enable, Reset and a successful restore clear the flag.
    if (!started) {
        started = true;
        CAudioStreamContainer* start = resume ? resume : entry;
        if (start) {
            // A resume container need not be among those collected from the entry. Play uses its
            // owner to set current, so it is set first.
            start->owner = this;
            start->Play(0.0f, true, resumeTimes, resumeCount);
        }
    }
    // Taken out under the lock and sent after it: a handler that posts again finds the queue free.
    Queued taken[kQueueSize];
    Lock();
    const int32_t count = queueCount_;
    for (int32_t i = 0; i < count; ++i) {
        taken[i] = queue_[i];
        queue_[i] = {};
    }
    queueCount_ = 0;
    Unlock();
    for (int32_t i = 0; i < count; ++i) {
        CMsgEntCustom message(taken[i].message, 0.0f, 0.0f);
        message.Send(this, taken[i].target);
    }
}

void CMARPlayerEntity::SaveContext(CChunkWriter& stream) {
    CEntity::SaveContext(stream);
    // Without a chunk, RestoreContext leaves the resume point as it is.
    if (!started || !current) return;
    uint32_t nameWords[kMarNameWords] = {};
    const bool playing = current->state == CAudioStreamContainer::kPlayingFaded ||
                         current->state == CAudioStreamContainer::kPlaying;
    // The array starts zeroed and at most 255 bytes are copied, so a longer name is cut and still
    // ends in a zero.
    if (playing && current->name)
        std::strncpy(reinterpret_cast<char*>(nameWords), current->name, kSavedNameBytes - 1);
    float times[kStartTimes] = {};
    for (int32_t i = 0; i < current->streamCount && i < kStartTimes; ++i) {
        CAudioMusicSource* source = current->streams[i].source;
        if (!source) continue;
        int32_t frame = 0, rate = 0;
        {
            std::lock_guard<oxAudioMutexPC> guard(source->Pipe().lock);
            // A seek still waiting is where the stream is about to be, so it goes before the old
            // position. Frame and rate are read under one lock so that they belong together.
            frame = source->Pipe().pendingSeek > 0 ? source->Pipe().pendingSeek : source->Pipe().position;
            rate = source->Pipe().sampleRate;
        }
        // Frame 96000 at a rate of 48000 is saved as 2.0 seconds; an unknown rate saves 0.
        times[i] = rate > 0 ? float(frame) / float(rate) : 0.0f;
    }
    if (stream.BeginChunk(kMarSaveTag, kMarSaveVersion, true)) {
        stream.WriteWords(nameWords, kMarNameWords);
        for (float time : times) {
            uint32_t word = 0;
            // The float's bits are stored unchanged as a word, and RestoreContext reads them
            // straight back into floats.
            std::memcpy(&word, &time, 4);
            stream.WriteWord(word);
        }
        stream.WriteInt(current->streamCount);
    }
    stream.EndChunk();
}

void CMARPlayerEntity::RestoreContext(CChunkWriter& stream) {
    CEntity::RestoreContext(stream);
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kMarSaveTag, stream.CurrentChunk(), kMarSaveVersion);
    if (!chunk || !IsDataChunk(chunk)) return;
    CChunkReader payload = ChunkPayload(chunk);
    char savedName[kSavedNameBytes] = {};
    float times[kStartTimes] = {};
    uint32_t count = 0;
    // The reads follow the order of the writes: 64 words of name, 16 of times and one of count.
    if (!payload.ReadBytes(savedName, kSavedNameBytes) || !payload.ReadBytes(times, sizeof times) ||
        !payload.ReadWord(count)) {
        stream.RefuseChunk(chunk, "it does not hold the music's container and stream times");
        return;
    }
    savedName[kSavedNameBytes - 1] = '\0';
    // A save made while the music was leaving a container names none.
    if (savedName[0] == '\0') return;
    // Only containers collected by Enable are searched, so that has to come first; a name not
    // found changes nothing.
    for (CAudioStreamContainer* container : containers) {
        if (!container->name || std::strcmp(container->name, savedName) != 0) continue;
        std::memcpy(resumeTimes, times, sizeof resumeTimes);
        // The saved count is the container's full number of streams, which may exceed the 16 times
        // kept: 20 becomes 16.
        resumeCount = int32_t(count > uint32_t(kStartTimes) ? uint32_t(kStartTimes) : count);
        resume = container;
        started = false;
        return;
    }
}
