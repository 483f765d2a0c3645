// Helpers of the progress tests: a log that keeps the errors, the words of a stream, and a world of
// checkpoints, banks, inventory and phone that records what the progress state asks of it.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/core/progress/progress_state.h"
#include "game/core/progress/progress_world.h"
#include "game/objects/weak_ref.h"

namespace zorva::test {

// Installed as the progress log channel for its lifetime; keeps every error text.
class ErrorLog : public oxLogSink {
  public:
    // The sink is attached before the channel becomes the progress log channel, so the first error
    // the progress code reports already lands in errors.
    ErrorLog() {
        channel.SetSink(this);
        SetProgressLogChannel(&channel);
    }
    ~ErrorLog() override {
        // Undone in reverse: the progress code lets go of the channel first, because the channel
        // is a member and dies with this object.
        SetProgressLogChannel(nullptr);
        channel.SetSink(nullptr);
    }
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        errors.emplace_back(text);
        return 0;
    }
    // A case-sensitive search for part inside each kept text; one match is enough.
    bool Mentions(const std::string& part) const {
        for (const std::string& error : errors)
            if (error.find(part) != std::string::npos) return true;
        return false;
    }

    oxLogChannel channel{"Progress tests", 1, 0, 0};
    std::vector<std::string> errors;
};

// No copy is made: the pointer refers to the stream's own memory. Take Bytes for a snapshot to
// compare after later writes.
inline const uint32_t* Words(const CChunkWriter& stream) {
    return reinterpret_cast<const uint32_t*>(stream.Begin());
}

inline std::vector<uint8_t> Bytes(const CChunkWriter& stream) {
    return {stream.Begin(), stream.Begin() + stream.SizeBytes()};
}

// The tags of a container's children, in order, as text ("STA ROO").
inline std::string ChildTags(const CChunkWriter& stream, const uint32_t* parent) {
    std::string tags;
    // Lengths count payload words without the header. With a header of 2 words and two children of
    // 3 words each, the parent's length is 10: the children start at words 2 and 7, and the walk
    // stops at word 12. An empty container starts at its end and gives an empty text.
    const uint32_t* end = parent + kChunkHeaderWords + ChunkLengthOf(parent);
    for (const uint32_t* at = parent + kChunkHeaderWords; at < end;
         at += kChunkHeaderWords + ChunkLengthOf(at)) {
        if (!tags.empty()) tags += ' ';
        // A tag packs three characters, the first in the highest place: 0x535441 gives S at shift
        // 16, T at 8 and A at 0. The cast to char drops the higher bits left by the shift.
        for (int shift = 16; shift >= 0; shift -= 8)
            tags += char(ChunkTagOf(at) >> shift);
    }
    (void)stream;
    return tags;
}

class FakeCheckpoint : public ICheckpoint {
  public:
    FakeCheckpoint(uint64_t id, std::string name, uint32_t flags = 0)
        : id(id), name(std::move(name)), flags(flags) {}

    // Links both ways but owns nothing: only addresses are stored, so the child must stay in place
    // while the tree is used. Returning this object, not the child, lets chained calls add
    // siblings to the same owner.
    FakeCheckpoint& Adopt(FakeCheckpoint& child) {
        child.owner = this;
        children.push_back(&child);
        return *this;
    }

    ICheckpoint* Owner() const override { return owner; }
    size_t ChildCount() const override { return children.size(); }
    // The index is not checked; it must stay below ChildCount.
    ICheckpoint* Child(size_t index) const override { return children[index]; }
    uint64_t Id() const override { return id; }
    const char* Name() const override { return name.c_str(); }
    uint32_t Flags() const override { return flags; }
    bool IsActive() const override { return active; }
    void SetActive(bool value) override { active = value; }
    bool IsReached() const override { return reached; }

    uint64_t id;
    std::string name;
    uint32_t flags;
    FakeCheckpoint* owner = nullptr;
    std::vector<FakeCheckpoint*> children;
    bool active = false;
    bool reached = false;
    float time = 0.0f;
};

class FakeSlot : public IInventorySlotState {
  public:
    explicit FakeSlot(uint8_t fill) : fill(fill) {}
    // Fills the whole state with one byte, so any word of it tells which slot it came from: fill 3
    // reads back as 0x03030303.
    void SaveState(uint8_t (&out)[kStateBytes]) const override { std::memset(out, fill, kStateBytes); }
    // The first byte is enough, since SaveState writes the same byte everywhere.
    void LoadState(const uint8_t (&in)[kStateBytes]) override { loaded = in[0]; }
    void ResetState() override { ++resets; }

    uint8_t fill;
    // No byte has the value -1, so it means that LoadState has not run.
    int loaded = -1;
    int resets = 0;
};

// Records the calls as short texts ("checkpoint 1", "transition 0", "save bank 7", ...).
class FakeWorld : public IProgressWorld {
  public:
    // Registers itself on construction, so a test declares its world before Progress::Init.
    FakeWorld() { SetProgressWorld(this); }
    ~FakeWorld() override { SetProgressWorld(nullptr); }

    size_t TopLevelCheckpointCount() const override { return tops.size(); }
    ICheckpoint* TopLevelCheckpoint(size_t index) const override { return tops[index]; }
    // Ignores case and searches every listed checkpoint, not just the top level; the first match
    // wins, so "c1C" finds "C1c".
    ICheckpoint* FindCheckpointByName(const char* name) const override {
        for (FakeCheckpoint* checkpoint : all)
            if (strcasecmp(checkpoint->name.c_str(), name) == 0) return checkpoint;
        return nullptr;
    }
    ICheckpoint* DefaultStartCheckpoint() const override { return defaultStart; }
    void* FindCheckpointOwner(ICheckpoint*) const override { return nullptr; }
    // Recomputes the flag from the direct children: one active child makes the owner active, and
    // an entity without children becomes inactive.
    void PropagateCheckpointActive(ICheckpoint* entity, ICheckpoint*) override {
        auto* owner = static_cast<FakeCheckpoint*>(entity);
        bool active = false;
        for (FakeCheckpoint* child : owner->children)
            active |= child->active;
        owner->active = active;
    }
    // Time adds up over several visits, and reporting it, even as zero seconds, also marks the
    // checkpoint as reached.
    void AddCheckpointTime(ICheckpoint* checkpoint, float seconds) override {
        auto* fake = static_cast<FakeCheckpoint*>(checkpoint);
        fake->time += seconds;
        fake->reached = true;
    }
    // Searches only the list all, so a test can take a checkpoint out of that list to act as if
    // its bank were not loaded.
    ICheckpoint* FindCheckpointInLoadedBanks(uint64_t id) const override {
        for (FakeCheckpoint* checkpoint : all)
            if (checkpoint->id == id) return checkpoint;
        return nullptr;
    }
    void AssignHandle(CWeakRef& ref, void* object) override { ref.value = object; }
    bool HeroExists() const override { return hero; }
    bool HeroAcceptsCheckpoint() const override { return heroAccepts; }
    void PlaceHeroAt(ICheckpoint* checkpoint) override {
        calls.push_back("hero at " + static_cast<FakeCheckpoint*>(checkpoint)->name);
    }
    size_t ActiveBankCount() const override { return banks.size(); }
    ProgressBank ActiveBank(size_t index) const override { return banks[index]; }
    // Stands in for a bank's entities with one chunk of a single word. RestoreBankStates looks for
    // the same tag and version.
    void SaveBankStates(CResourceBank*, CChunkWriter& stream) override {
        stream.BeginReplacingChunk(ChunkTag("END"), 1, true);
        stream.WriteWord(0xE0);
        stream.EndChunk();
    }
    void RestoreBankStates(CResourceBank* bank, CChunkWriter& stream) override {
        // The search is confined to the current chunk, so the caller must have entered the bank's
        // chunk before this call.
        bool entity = stream.FindTaggedChunk(nullptr, ChunkTag("END"), stream.CurrentChunk(), 1) != nullptr;
        calls.push_back("restore bank " + std::to_string(reinterpret_cast<uintptr_t>(bank)) +
                        (entity ? " with entity" : ""));
    }
    // Gives null past the end, so a test may supply fewer slots than the progress state asks for.
    IInventorySlotState* InventorySlotState(size_t index) override {
        return index < slots.size() ? slots[index] : nullptr;
    }
    void OnStatisticCounted(bool announce) override {
        calls.push_back("counted " + std::to_string(announce));
    }
    bool IsMiniMapShown() const override { return miniMap; }
    void RefreshMiniMapRoots(int32_t root) override { calls.push_back("roots " + std::to_string(root)); }
    void OnCheckpoint(bool restarting) override {
        calls.push_back("checkpoint " + std::to_string(restarting));
    }
    void OnCheckpointTransition(bool instant) override {
        calls.push_back("transition " + std::to_string(instant));
    }

    // Turns a small number into a pointer that serves only as an identity. It must not be
    // dereferenced; RestoreBankStates prints it back as the number.
    static CResourceBank* Bank(uintptr_t n) { return reinterpret_cast<CResourceBank*>(n); }

    std::vector<FakeCheckpoint*> tops;
    std::vector<FakeCheckpoint*> all;
    FakeCheckpoint* defaultStart = nullptr;
    std::vector<ProgressBank> banks;
    std::vector<IInventorySlotState*> slots;
    bool hero = true;
    bool heroAccepts = true;
    bool miniMap = false;
    std::vector<std::string> calls;
};

// Sets the configuration fields the progress code reads and restores the defaults afterwards.
class ProgressTest : public ::testing::Test {
  protected:
    // Starts from default settings, since the configuration is global and outlives a single test.
    ProgressTest() {
        g_GameConfig = CGameConfig{};
        g_GameConfig.System.SavegameSize = 1.0f / 64;  // 16 KiB
        // In the same unit as the size above, 1/256 gives 4 KiB.
        g_GameConfig.System.OptionsSaveSize = 1.0f / 256;
        g_GameConfig.Flash.MaxUniqueTips = 8;
    }
    // Worlds made by a test body or a derived fixture are already destroyed here, so Term runs
    // with no world installed. The state is reset after Term and the configuration last, which
    // leaves nothing for the next test.
    ~ProgressTest() override {
        Progress::Term();
        g_ProgressState = CProgressState{};
        g_GameConfig = CGameConfig{};
    }
};

}  // namespace zorva::test
