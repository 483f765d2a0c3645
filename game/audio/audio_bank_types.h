// The bank types of the game's audio records, registered at start-up before the banks are built:
// "AudioController", "AudioMixPreset", "AudioReverbPreset" and "AudioFirePreset" make their records in the
// bank's arena, and a bank with audio records says, once it activates, how many of each it brought. The game
// data's "AudioRoutings" reader goes in with them.
#pragma once

#include <new>

#include "game/objects/registry/object_banks.h"
#include "game/objects/resource.h"
#include "game/resources/banks/type_table.h"

// The table of an audio resource type whose records live in their bank's arena.
template <class T>
class CAudioResourceTable : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    CResource* Create(CResourceBank* bank, const oxXMBNode&, int32_t) override {
        void* memory = ArenaAllocAligned(bank, sizeof(T), alignof(T));
        return memory ? new (memory) T : nullptr;
    }
    // The arena keeps the memory: only the destructor runs.
    void DestroyObject(CResource* object) override {
        if (object) object->~CResource();
    }
};

void InstallAudioRecordBankTypes();
void RemoveAudioRecordBankTypes();
