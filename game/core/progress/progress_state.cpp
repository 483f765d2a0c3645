/*
 * Keeps the global progress record and moves it between memory, the save stream and the checkpoint
 * stream. The counting functions change the record and call Store, which rewrites the state chunks
 * in both streams unless one of them is being read. A checkpoint takes two steps:
 * RequestCheckpoint notes it, then Update makes it current through ReachCheckpoint and, unless its
 * flags forbid it, calls Commit, which adds the checkpoint, the since-checkpoint counters and the
 * bank states and copies the save stream over the checkpoint stream. Loading is split as well:
 * ReadState brings back the totals, RestoreBanks the since-checkpoint counters and the banks. Init
 * has to run first, because it creates the tips table and the streams.
 */
#include "game/core/progress/progress_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/platform/contract.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"

CProgressState g_ProgressState;

namespace {

// The event arrays have this length too. The number is also written into 'STA' and 'MSC', where
// the readers compare it before they take the arrays, so changing it makes them pass over the
// arrays of older saves.
constexpr int32_t kStatistics = CProgressState::kStatisticCount;
constexpr int32_t kSubItems = 32;
// Two objects for each of the 4 slots, so 8 states are written and read. The number is not stored
// in 'IVG', so a change here changes the chunk's layout.
constexpr int32_t kSlotObjects = CProgressState::kInventorySlots * 2;
constexpr int32_t kFirstRoot = 1;
constexpr int32_t kLastRoot = 62;

CProgressState& State() {
    return g_ProgressState;
}

IProgressWorld& World() {
    return GetProgressWorld();
}

// The cast is unchecked, so pass only refs that were assigned an ICheckpoint. checkpointOwner
// holds another kind of object and must not go through here. The result can be null.
ICheckpoint* CheckpointOf(const CWeakRef& ref) {
    return static_cast<ICheckpoint*>(ref.value);
}

// Stops at 0x7FFFFFFF instead of overflowing, which would be undefined for a signed counter and
// could turn a large total negative.
void Increment(int32_t& counter) {
    if (counter < CProgressState::kCounterMax) ++counter;
}

template <class T, size_t N>
void Zero(T (&array)[N]) {
    std::fill(std::begin(array), std::end(array), T{});
}

// Writes a whole array of 32-bit values as words.
template <class T>
bool WriteArray(CChunkWriter& stream, const T (&array)[kStatistics]) {
    // The array goes out as raw memory, so an element of another size would break the layout of
    // 32-bit words. With 37 elements of 4 bytes, one array takes 148 bytes.
    static_assert(sizeof(T) == 4);
    return stream.WriteBytes(array, sizeof(array));
}

// Reads a whole array, or nothing when the payload is short.
template <class T>
bool ReadArray(CChunkReader& reader, T (&array)[kStatistics]) {
    static_assert(sizeof(T) == 4);
    return reader.ReadBytes(array, sizeof(array));
}

// Decides which banks Commit saves. RestoreBanks has its own, narrower test: a bank in state 10 is
// saved but not restored there.
bool IsSavedBankState(int32_t state) {
    return state >= 9 && state <= 11;
}

// ---- The state's chunks ----------------------------------------------------------------------------------

void WriteStateChunk(CChunkWriter& stream) {
    // The order of the writes is the format, and ReadStatePayload must take the fields in the same
    // order. With 3 seen tips the payload is 4 words of head, 6 of tip ids, 3 * 37 = 111 of arrays
    // and the last value: 122 words.
    const CProgressState& s = State();
    stream.BeginReplacingChunk(Progress::kStateTag, Progress::kStateVersion, true);
    stream.WriteFloat(s.playTime);
    stream.WriteFloat(s.timeSinceCheckpoint);
    stream.WriteInt(kStatistics);
    stream.WriteInt(s.tipCount);
    for (int32_t i = 0; i < s.tipCount; ++i)
        stream.WriteU64(s.tips[i]);
    WriteArray(stream, s.statistics);
    WriteArray(stream, s.statisticMasks);
    WriteArray(stream, s.events);
    stream.WriteWord(s.lastValue);
    stream.EndChunk();
}

// Fields are taken in order up to the first one the payload lacks. The payload readers answer whether
// they read their payload whole.
bool ReadStatePayload(CChunkReader reader) {
    CProgressState& s = State();
    uint32_t statistics = 0;
    uint32_t tips = 0;
    if (!reader.ReadFloat(s.playTime) || !reader.ReadFloat(s.timeSinceCheckpoint) ||
        !reader.ReadWord(statistics) || !reader.ReadWord(tips))
        return false;
    // Tips beyond the table's capacity are skipped.
    s.tipCount = 0;
    // Runs over the stored count, not the capacity, because the arrays that follow can only be
    // found once every id has been consumed. With 120 stored tips and room for 100, 120 ids are
    // read and the first 100 kept. A count larger than the payload ends at the failed read.
    for (uint32_t i = 0; i < tips; ++i) {
        uint64_t id;
        if (!reader.ReadU64(id)) return false;
        if (s.tipCount < s.tipCapacity) s.tips[s.tipCount++] = id;
    }
    if (statistics == uint32_t(kStatistics) &&
        !(ReadArray(reader, s.statistics) && ReadArray(reader, s.statisticMasks) &&
          ReadArray(reader, s.events)))
        return false;
    return reader.ReadWord(s.lastValue);
}

void WriteRootsChunk(CChunkWriter& stream) {
    const CProgressState& s = State();
    stream.BeginReplacingChunk(Progress::kRootsTag, Progress::kRootsVersion, true);
    stream.WriteFloat(s.spectrometerLevel);
    stream.WriteU64(s.burnedRoots);
    stream.EndChunk();
}

bool ReadRootsPayload(CChunkReader reader) {
    CProgressState& s = State();
    bool whole = reader.ReadFloat(s.spectrometerLevel) && reader.ReadU64(s.burnedRoots);
    // The configured override wins over the saved level, and it is applied even when the payload
    // was short. Zero or a negative value means no override.
    float override = g_GameConfig.Cheat.SpectroMeterOverride;
    if (override > 0.0f) s.spectrometerLevel = override;
    return whole;
}

void WriteInventoryChunk(CChunkWriter& stream) {
    const CProgressState& s = State();
    stream.BeginReplacingChunk(Progress::kInventoryTag, Progress::kInventoryVersion, true);
    stream.WriteBool(s.inventoryFlag);
    for (bool flag : s.slotFlags)
        stream.WriteBool(flag);
    for (int32_t i = 0; i < kSlotObjects; ++i) {
        // A slot object that does not exist is written as zeros, so the states after it keep their
        // fixed position in the chunk.
        uint8_t bytes[IInventorySlotState::kStateBytes] = {};
        if (const IInventorySlotState* slot = World().InventorySlotState(size_t(i))) slot->SaveState(bytes);
        stream.WriteBytes(bytes, sizeof(bytes));
    }
    stream.EndChunk();
}

bool ReadInventoryPayload(CChunkReader reader) {
    CProgressState& s = State();
    if (!reader.ReadBool(s.inventoryFlag)) return false;
    for (bool& flag : s.slotFlags)
        if (!reader.ReadBool(flag)) return false;
    for (int32_t i = 0; i < kSlotObjects; ++i) {
        // The bytes are consumed whether or not the slot object exists, to stay in step with the
        // writer. Objects loaded before a short read keep their new state.
        uint8_t bytes[IInventorySlotState::kStateBytes];
        if (!reader.ReadBytes(bytes, sizeof(bytes))) return false;
        if (IInventorySlotState* slot = World().InventorySlotState(size_t(i))) slot->LoadState(bytes);
    }
    return true;
}

void WriteHeroChunk(CChunkWriter& stream) {
    const CProgressState& s = State();
    stream.BeginReplacingChunk(Progress::kHeroTag, Progress::kHeroVersion, true);
    stream.WriteBytes(s.heroValues, sizeof(s.heroValues));
    stream.WriteByte(s.heroByte);
    stream.WriteWord(s.heroWord);
    stream.EndChunk();
}

bool ReadHeroPayload(CChunkReader reader) {
    CProgressState& s = State();
    // Read into a local first, so a payload too short for all four values leaves the old ones
    // untouched.
    uint32_t values[CProgressState::kHeroWords];
    uint32_t byteWord;
    if (!reader.ReadBytes(values, sizeof(values))) return false;
    std::copy(std::begin(values), std::end(values), s.heroValues);
    s.heroByte = 0;
    // The stored byte takes up a word of its own. It is read only to get to the word behind it,
    // and its value is dropped.
    return reader.ReadWord(byteWord) && reader.ReadWord(s.heroWord);
}

// Runs read on the payload of the chunk when the current chunk holds it; false when it does not. A payload
// that does not read whole is reported (what it held up to there is kept).
template <class Read>
bool ReadChunk(CChunkWriter& stream, uint32_t tag, uint8_t version, Read read) {
    // True means that the chunk was there, not that it was read well: a refused chunk also answers
    // true. ReadState relies on this to clear the statistics only when 'STA' is missing. Once
    // EnterChunk has succeeded, every path must reach LeaveChunk, or later lookups would search
    // inside the wrong chunk.
    if (!stream.EnterChunk(tag, version)) return false;
    if (!IsDataChunk(stream.CurrentChunk()))
        stream.RefuseChunk(stream.CurrentChunk(), "it holds chunks, not the data of its fields");
    else if (!read(stream.Payload()))
        stream.RefuseChunk(stream.CurrentChunk(), "its payload does not read as its fields");
    stream.LeaveChunk();
    return true;
}

bool ReadSinceCheckpointPayload(CChunkReader reader) {
    CProgressState& s = State();
    uint32_t count;
    if (!reader.ReadWord(count) || count != uint32_t(kStatistics)) return false;
    // All three arrays or none.
    if (reader.Remaining() < 3 * size_t(kStatistics)) return false;
    ReadArray(reader, s.statisticsSinceCheckpoint);
    ReadArray(reader, s.statisticMasksSinceCheckpoint);
    ReadArray(reader, s.eventsSinceCheckpoint);
    return true;
}

void WriteCommitChunks(CChunkWriter& stream) {
    const CProgressState& s = State();
    ICheckpoint* current = CheckpointOf(s.currentCheckpoint);
    stream.BeginReplacingChunk(Progress::kCheckpointTag, Progress::kCheckpointVersion, true);
    // Id 0 stands for no checkpoint, and FindCheckpointEntity looks nothing up for it.
    stream.WriteU64(current ? current->Id() : 0);
    stream.EndChunk();
    stream.BeginReplacingChunk(Progress::kSinceCheckpointTag, Progress::kSinceCheckpointVersion, true);
    stream.WriteInt(kStatistics);
    WriteArray(stream, s.statisticsSinceCheckpoint);
    WriteArray(stream, s.statisticMasksSinceCheckpoint);
    WriteArray(stream, s.eventsSinceCheckpoint);
    stream.EndChunk();
}

// Clears only what is measured since the last checkpoint; the play time and the running totals
// stay.
void ClearSinceCheckpoint() {
    CProgressState& s = State();
    s.timeSinceCheckpoint = 0.0f;
    Zero(s.statisticsSinceCheckpoint);
    Zero(s.statisticMasksSinceCheckpoint);
    Zero(s.eventsSinceCheckpoint);
}

// A top-level checkpoint that is not a front-end checkpoint.
bool IsPlayChapter(const ICheckpoint* top) {
    // Only kUncountedB rules a chapter out. One flagged kUncountedA still passes, and so does one
    // without flags. Null is no chapter.
    return top && !(top->Flags() & ICheckpoint::kUncountedB);
}

}  // namespace

namespace Progress {

bool Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CProgressState& s = State();
    // A negative setting counts as 0, which means no table and is not an error.
    int32_t capacity = std::max(g_GameConfig.Flash.MaxUniqueTips, 0);
    // Releases the table of an earlier Init, so a second call does not leak it.
    MemFree(s.tips);
    s.tips = capacity > 0 ? static_cast<uint64_t*>(MemAlloc(size_t(capacity) * sizeof(uint64_t))) : nullptr;
    bool ok = s.tips || capacity == 0;
    if (!ok) {
        if (oxLogChannel* log = ProgressLogChannel())
            log->Error("Cannot allocate the table of %d seen tips", capacity);
        // Without a table the capacity must be 0, as AddSeenTip and ReadStatePayload check only
        // the capacity before they write through the pointer.
        capacity = 0;
    }
    s.tipCapacity = capacity;
    s.tipCount = 0;
    size_t saveBytes = ConfigMiBToBytes(g_GameConfig.System.SavegameSize);
    // A failure is remembered but does not end the function: the remaining streams are still
    // created, and writers skip a stream for which IsCreated is false.
    ok &= g_SaveStream.Create(saveBytes);
    ok &= g_CheckpointStream.Create(saveBytes);
    ok &= g_OptionsStream.Create(ConfigMiBToBytes(g_GameConfig.System.OptionsSaveSize));
    // NewGame leaves the since-checkpoint counters alone, so Reset follows to clear them and to
    // write both streams again from empty.
    NewGame();
    Reset(true);
    return ok;
}

void Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    CProgressState& s = State();
    g_SaveStream.Release();
    g_CheckpointStream.Release();
    g_OptionsStream.Release();
    MemFree(s.tips);
    s.tips = nullptr;
    s.tipCapacity = s.tipCount = 0;
    // The handles are released through the world, so Term has to run while the world can still be
    // used.
    for (CWeakRef* ref :
         {&s.currentCheckpoint, &s.checkpointOwner, &s.requestedCheckpoint, &s.keptCheckpoint})
        World().AssignHandle(*ref, nullptr);
}

void Reset(bool clearStreams) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Comes before the streams are written, because 'STA' contains the time since the checkpoint.
    ClearSinceCheckpoint();
    if (clearStreams) {
        for (CChunkWriter* stream : {&g_SaveStream, &g_CheckpointStream}) {
            // Clearing also removes the 'CHP', 'MSC' and 'BNK' chunks, which WriteState alone
            // would leave in place because it replaces only its own four.
            stream->Clear();
            if (stream->IsCreated()) WriteState(*stream);
        }
    }
    CountCheckpoints();
    State().lastValue = 0;
}

void NewGame() {
    CProgressState& s = State();
    World().AssignHandle(s.currentCheckpoint, nullptr);
    Zero(s.heroValues);
    s.heroByte = 0;
    s.heroWord = 0;
    s.playTime = 0.0f;
    s.tipCount = 0;
    s.burnedRoots = 0;
    Zero(s.statistics);
    Zero(s.statisticMasks);
    Zero(s.events);
    s.inventoryFlag = false;
    Zero(s.slotFlags);
    float override = g_GameConfig.Cheat.SpectroMeterOverride;
    s.spectrometerLevel = override > 0.0f ? override : 0.0f;
    // The slot objects keep their own state, outside this record, so they are reset one by one.
    // This must happen before Store, which saves them into 'IVG'.
    for (int32_t i = 0; i < kSlotObjects; ++i)
        if (IInventorySlotState* slot = World().InventorySlotState(size_t(i))) slot->ResetState();
    Store();
}

void WriteState(CChunkWriter& stream) {
    WriteStateChunk(stream);
    WriteRootsChunk(stream);
    WriteInventoryChunk(stream);
    WriteHeroChunk(stream);
}

void ReadState(CChunkWriter& stream) {
    // Only a missing chunk clears the arrays. One that is present but breaks off early keeps what
    // was read up to there.
    if (!ReadChunk(stream, kStateTag, kStateVersion, ReadStatePayload)) {
        CProgressState& s = State();
        Zero(s.statistics);
        Zero(s.statisticMasks);
        Zero(s.events);
    }
    ReadChunk(stream, kRootsTag, kRootsVersion, ReadRootsPayload);
    ReadChunk(stream, kInventoryTag, kInventoryVersion, ReadInventoryPayload);
    ReadChunk(stream, kHeroTag, kHeroVersion, ReadHeroPayload);
}

void Store() {
    // Reading a stream can itself trigger counting. Writing then would replace chunks in a stream
    // that is still being read, so the change stays in memory until a later write.
    if (g_SaveStream.ReadCount() > 0 || g_CheckpointStream.ReadCount() > 0) return;
    for (CChunkWriter* stream : {&g_SaveStream, &g_CheckpointStream})
        if (stream->IsCreated()) WriteState(*stream);
}

// ---- Counting ------------------------------------------------------------------------------------------

void CountStatistic(StatisticKey key, bool announce) {
    if (key.index < 0 || key.index >= kStatistics) return;
    CProgressState& s = State();
    Increment(s.statistics[key.index]);
    Increment(s.statisticsSinceCheckpoint[key.index]);
    if (key.subItem >= 0 && key.subItem < kSubItems) {
        uint32_t bit = 1u << key.subItem;
        s.statisticMasks[key.index] |= bit;
        s.statisticMasksSinceCheckpoint[key.index] |= bit;
    }
    World().OnStatisticCounted(announce);
    Store();
}

// With a sub-item the mask decides, otherwise the total. After {4, 3} was counted, {4, 3} and {4,
// -1} are true and {4, 2} is false. The range check also keeps the shift below 32.
bool HasStatistic(StatisticKey key) {
    if (key.index < 0 || key.index >= kStatistics) return false;
    const CProgressState& s = State();
    if (key.subItem >= 0 && key.subItem < kSubItems) return (s.statisticMasks[key.index] >> key.subItem) & 1;
    return s.statistics[key.index] != 0;
}

void CountEvent(int32_t index) {
    if (index < 0 || index >= kStatistics) return;
    CProgressState& s = State();
    Increment(s.events[index]);
    Increment(s.eventsSinceCheckpoint[index]);
    Store();
}

void AddSeenTip(uint64_t id) {
    CProgressState& s = State();
    // When the table is full the tip is dropped without a message.
    if (s.tipCount < s.tipCapacity) s.tips[s.tipCount++] = id;
    // Restores the ascending order after the new id was put at the end. With no table this is an
    // empty range.
    std::sort(s.tips, s.tips + s.tipCount);
    Store();
}

void MarkRootBurned(int32_t root) {
    if (root < kFirstRoot || root > kLastRoot) return;
    // The shift is done in 64 bits because roots go up to 62. Root 5 sets bit 5 (0x20), and
    // marking it again changes nothing. Bits 0 and 63 are never set here.
    State().burnedRoots |= uint64_t{1} << root;
    Store();
    if (World().IsMiniMapShown()) World().RefreshMiniMapRoots(root);
}

// Does not call Store, since it runs each frame. The new times reach the streams with the next
// write of the state.
void AddPlayTime(float seconds) {
    CProgressState& s = State();
    s.playTime += seconds;
    s.timeSinceCheckpoint += seconds;
}

// ---- Checkpoints ---------------------------------------------------------------------------------------

ICheckpoint* CurrentCheckpoint() {
    return CheckpointOf(State().currentCheckpoint);
}

ICheckpoint* KeptCheckpoint() {
    return CheckpointOf(State().keptCheckpoint);
}

// Climbs the owners to the one that has none. A top-level checkpoint answers itself, and null
// answers null.
ICheckpoint* TopLevelOwner(ICheckpoint* entity) {
    while (entity && entity->Owner())
        entity = entity->Owner();
    return entity;
}

void CountCheckpoints() {
    CProgressState& s = State();
    IProgressWorld& world = World();
    int32_t count = 0;
    int32_t reached = 0;
    for (size_t t = 0, tops = world.TopLevelCheckpointCount(); t < tops; ++t) {
        const ICheckpoint* top = world.TopLevelCheckpoint(t);
        // Only the direct children of top-level checkpoints are counted, not the top-level ones
        // themselves or anything deeper. A missing top-level entry has no children.
        for (size_t c = 0, children = top ? top->ChildCount() : 0; c < children; ++c) {
            const ICheckpoint* child = top->Child(c);
            if (!child) continue;
            uint32_t flags = child->Flags();
            // kCounted overrides both uncounted flags: a child with kUncountedA alone is skipped,
            // one with kUncountedA and kCounted is counted, and so is one with no flags.
            if ((flags & (ICheckpoint::kUncountedA | ICheckpoint::kUncountedB)) &&
                !(flags & ICheckpoint::kCounted))
                continue;
            ++count;
            reached += child->IsReached();
        }
    }
    s.checkpointCount = count;
    s.checkpointsReached = reached;
}

void RequestCheckpoint(ICheckpoint* entity, bool flagA, bool flagB) {
    CProgressState& s = State();
    IProgressWorld& world = World();
    // Asking for a child requests its whole chapter. A refused request leaves an earlier pending
    // one as it was, while an accepted one replaces it, so only the last one before Update is
    // reached.
    ICheckpoint* top = TopLevelOwner(entity);
    if (!top || top == CurrentCheckpoint() || !world.HeroExists() || !world.HeroAcceptsCheckpoint()) return;
    world.AssignHandle(s.requestedCheckpoint, top);
    s.requestFlagA = flagA;
    s.requestFlagB = flagB;
    s.requestPending = true;
}

void ReachCheckpoint(ICheckpoint* entity, bool restarting, bool reportTime) {
    if (!entity) return;
    CProgressState& s = State();
    IProgressWorld& world = World();
    ICheckpoint* left = CurrentCheckpoint();
    // Skipped when the current checkpoint is reached again, so it stays active and its time runs
    // on.
    if (left && left != entity) {
        if (left->IsActive()) {
            left->SetActive(false);
            if (left->Owner()) world.PropagateCheckpointActive(left->Owner(), left);
        }
        // The time has to be reported before the next line clears it. A restart reports none, as
        // the checkpoint was not completed.
        if (!restarting && reportTime) world.AddCheckpointTime(left, s.timeSinceCheckpoint);
        s.timeSinceCheckpoint = 0.0f;
    }
    world.AssignHandle(s.currentCheckpoint, entity);
    s.restarting = restarting;
    void* owner = nullptr;
    // Takes the nearest owner object, starting at the checkpoint itself and climbing its parents.
    // It ends as null when none of them has one.
    for (ICheckpoint* at = entity; at && !owner; at = at->Owner())
        owner = world.FindCheckpointOwner(at);
    world.AssignHandle(s.checkpointOwner, owner);
    uint32_t flags = entity->Flags();
    // The kept checkpoint can lag behind the current one. A kNoCommit checkpoint is kept only when
    // there is none yet, and a kUncountedA one is not kept on a restart.
    if ((!(flags & ICheckpoint::kNoCommit) || !KeptCheckpoint()) &&
        (!(flags & ICheckpoint::kUncountedA) || !restarting))
        world.AssignHandle(s.keptCheckpoint, entity);
    if (!entity->IsActive()) {
        entity->SetActive(true);
        if (entity->Owner()) world.PropagateCheckpointActive(entity->Owner(), entity);
    }
    CountCheckpoints();
    // The game's clock as the checkpoint finds it: a loaded game goes on from its saved time.
    if (oxLogChannel* log = ProgressLogChannel())
        log->Message("Progress: checkpoint %s at %.2f s of play\n", entity->Name() ? entity->Name() : "",
                     double(s.playTime));
    // Called last, so the world finds the current checkpoint, its owner, the kept one and the
    // counts already up to date.
    world.OnCheckpoint(restarting);
}

void Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CProgressState& s = State();
    if (!s.requestPending) return;
    s.requestPending = false;
    IProgressWorld& world = World();
    // If the handle reads null by now, the request is dropped and only its flags are cleared.
    if (ICheckpoint* requested = CheckpointOf(s.requestedCheckpoint)) {
        world.AssignHandle(s.requestedCheckpoint, nullptr);
        // Must be taken before ReachCheckpoint replaces the current checkpoint; it is compared
        // with the chapter found afterwards.
        ICheckpoint* before = TopLevelOwner(CurrentCheckpoint());
        ReachCheckpoint(requested, false, s.requestFlagB);
        // Commits after reaching, so that 'CHP' names the new checkpoint. With kNoCommit the
        // checkpoint becomes current, but the 'CHP', 'MSC' and bank chunks stay as they were last
        // committed.
        if (!(requested->Flags() & ICheckpoint::kNoCommit)) Commit();
        ICheckpoint* after = TopLevelOwner(CurrentCheckpoint());
        // Leaving a chapter of play for none, another chapter of play or a chapter that is not counted.
        if (after != before && IsPlayChapter(before) &&
            (!after || IsPlayChapter(after) || (after->Flags() & ICheckpoint::kUncountedA)))
            world.OnCheckpointTransition(s.requestFlagA);
    }
    s.requestFlagA = false;
    s.requestFlagB = false;
}

void Commit() {
    CChunkWriter& stream = g_SaveStream;
    if (!stream.IsCreated()) return;
    IProgressWorld& world = World();
    WriteCommitChunks(stream);
    WriteState(stream);
    int32_t saved = 0, found = 0;
    for (size_t i = 0, count = world.ActiveBankCount(); i < count; ++i) {
        ProgressBank bank = world.ActiveBank(i);
        // Banks in other states are passed over, and a chunk they already have in the stream stays
        // as it is.
        if (!IsSavedBankState(bank.state)) continue;
        SaveBankState(stream, bank.bank, bank.id);
        ++saved;
        found += FindBankChunk(stream, bank.id) != nullptr ? 1 : 0;
    }
    // Copied only after the banks are written, so the checkpoint stream receives them together
    // with the state of the same moment.
    g_CheckpointStream.CopyFrom(stream);
    // What the save stream now holds, read back from it: a commit that wrote nothing shows here.
    if (oxLogChannel* log = ProgressLogChannel())
        log->Message("Progress committed: %d of %d saved banks in the save stream\n", found, saved);
}

void RestoreBanks(CChunkWriter& stream, bool placeHero) {
    IProgressWorld& world = World();
    stream.ForgetRefusals();
    ReadChunk(stream, kSinceCheckpointTag, kSinceCheckpointVersion, ReadSinceCheckpointPayload);
    // No default is wanted here: if the saved checkpoint is not in the loaded banks, the hero is
    // left where he is.
    if (placeHero)
        if (ICheckpoint* checkpoint = FindCheckpointEntity(stream, true)) world.PlaceHeroAt(checkpoint);
    for (size_t i = 0, count = world.ActiveBankCount(); i < count; ++i) {
        ProgressBank bank = world.ActiveBank(i);
        if (bank.state == 9 || bank.state == 11) RestoreBankState(stream, bank.bank, bank.id);
    }
    CountCheckpoints();
}

void SaveBankState(CChunkWriter& stream, CResourceBank* bank, uint64_t bankId) {
    if (BeginBankChunk(stream, bankId)) World().SaveBankStates(bank, stream);
    stream.EndChunk();
}

bool RestoreBankState(CChunkWriter& stream, CResourceBank* bank, uint64_t bankId) {
    // The search runs in the chunk that is current at the call, and entering makes the bank's
    // chunk current for the world's tables. LeaveChunk is due only when entering succeeded.
    if (!stream.EnterFoundChunk(FindBankChunk(stream, bankId))) return false;
    World().RestoreBankStates(bank, stream);
    stream.LeaveChunk();
    return true;
}

void StartAtChapter() {
    const char* chapter = g_GameConfig.Banks.StartChapter;
    if (!chapter[0]) return;
    // The name may be that of a child checkpoint, in which case its chapter is used. An unknown
    // name gives null here.
    ICheckpoint* top = TopLevelOwner(World().FindCheckpointByName(chapter));
    if (!top) {
        // Told once per name: the game flow asks again after the initial loading.
        static char told[sizeof(g_GameConfig.Banks.StartChapter)] = "";
        if (std::strcmp(told, chapter) != 0) {
            std::snprintf(told, sizeof(told), "%s", chapter);
            if (oxLogChannel* log = ProgressLogChannel())
                log->Message("[Banks] StartChapter names no chapter: %s\n", chapter);
        }
        return;
    }
    // Reached as a restart, so no time is reported for the checkpoint left behind, and a
    // kUncountedA chapter does not become the kept one.
    ReachCheckpoint(top, true, false);
    Commit();
}

ICheckpoint* FindCheckpointEntity(CChunkWriter& stream, bool noDefault) {
    // Stays 0 when the stream has no 'CHP', which then counts the same as a stored 0: no lookup is
    // made.
    uint64_t id = 0;
    ReadChunk(stream, kCheckpointTag, kCheckpointVersion,
              [&id](CChunkReader reader) { return reader.ReadU64(id); });
    ICheckpoint* found = id != 0 ? World().FindCheckpointInLoadedBanks(id) : nullptr;
    if (found || noDefault) return found;
    return World().DefaultStartCheckpoint();
}

// ---- Bank chunks ---------------------------------------------------------------------------------------

const uint32_t* FindBankChunk(const CChunkWriter& stream, uint64_t bankId) {
    const uint32_t* parent = stream.CurrentChunk();
    // Walks the 'BNK' chunks directly inside the current chunk. The next search starts behind the
    // current one's header and contents, both measured in 32-bit words, so a 'BNK' with 10 words
    // of content is left 10 words after its header. The continue statements below also pass
    // through this step, so a bad chunk does not end the search.
    for (const uint32_t* bank = stream.FindTaggedChunk(nullptr, kBankTag, parent, kBankVersion); bank;
         bank = stream.FindTaggedChunk(bank + kChunkHeaderWords + ChunkLengthOf(bank), kBankTag, parent,
                                       kBankVersion)) {
        const uint32_t* key = stream.FindTaggedChunk(nullptr, kBankIdTag, bank, kBankIdVersion);
        uint64_t id;
        if (!key) {
            // Only a container without a 'BNH' is reported; a 'BNK' that holds plain data is
            // passed over in silence.
            if (!IsDataChunk(bank)) stream.RefuseChunk(bank, "it names no bank: no 'BNH' in it");
            continue;
        }
        if (!IsDataChunk(key) || !ChunkPayload(key).ReadU64(id)) {
            stream.RefuseChunk(key, "it does not hold a 64-bit bank id");
            continue;
        }
        if (id == bankId) return bank;
    }
    return nullptr;
}

bool BeginBankChunk(CChunkWriter& stream, uint64_t bankId) {
    // The older chunk is looked up before the new one is opened, while the current chunk is still
    // the parent of both.
    if (!stream.BeginChunkReplacing(FindBankChunk(stream, bankId), kBankTag, kBankVersion, false))
        return false;
    // The id is written before the caller adds anything, which makes it the first child;
    // FindBankChunk needs it to recognise the bank.
    stream.BeginChunk(kBankIdTag, kBankIdVersion, true);
    stream.WriteU64(bankId);
    stream.EndChunk();
    return true;
}

}  // namespace Progress
