// What the inventory's game runs read of a saved game, and the chapter zone that commits one.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/progress/chunk_stream.h"
#include "support/game_run.h"

namespace zorva::test::saved_game {

// The demo's second chapter gains the demo's exit zone (a 1 m box at (4, 0, 4.9)) as its trigger zone: the
// hero walking into it makes that chapter current, which commits the progress. It is made unnumbered
// (options 4): leaving one numbered chapter for another would end the episode. The table's elements share
// one layout, so the other chapters gain an empty trigger zone.
inline std::string WithChapterZone(std::string manifest) {
    const size_t table = manifest.find(R"({"name": "Chapters", "type": "ChapterItem")");
    const size_t tableEnd = manifest.find("\n          ]}", table);
    if (table == std::string::npos || tableEnd == std::string::npos) return "";
    const std::string name = R"({"name": "__Name", "type": "STRING", "value": ")";
    for (size_t at = manifest.find(name, table); at != std::string::npos && at < tableEnd;
         at = manifest.find(name, at + name.size())) {
        const size_t lineEnd = manifest.find("},", at) + 2;
        const bool second = manifest.compare(at + name.size(), 13, "DemoChapter2\"") == 0;
        const std::string zone = std::string(R"({"name": "TriggerZone", "type": "UINT64", "value": ")") +
                                 (second ? "0x5A4F4E4500000002" : "0x0000000000000000") + "\"},";
        manifest.insert(lineEnd, zone);
        if (second) {
            const std::string options = R"("ChapterOptions", "type": "UINT32", "array": true, "values": [0])";
            const size_t optionsAt = manifest.find(options, lineEnd);
            if (optionsAt == std::string::npos) return "";
            manifest[optionsAt + options.size() - 2] = '4';
        }
    }
    return manifest;
}

// The saved stream's words after the file's CRC (the game's 2 MiB stream); false for another size.
inline bool ReadSave(const std::string& bytes, CChunkWriter& stream) {
    if (bytes.size() != 4 + ConfigMiBToBytes(2.0f) || !stream.Create(ConfigMiBToBytes(2.0f))) return false;
    std::memcpy(stream.Begin(), bytes.data() + 4, bytes.size() - 4);
    return true;
}

// The entity chunk of the entity with the id in any bank's state, or null.
inline const uint32_t* SavedEntity(const CChunkWriter& stream, uint64_t entityId) {
    const uint32_t* root = stream.Root();
    for (const uint32_t* bank = stream.FindChunk(nullptr, ChunkTag("BNK"), root); bank;
         bank = stream.FindChunk(bank + kChunkHeaderWords + ChunkLengthOf(bank), ChunkTag("BNK"), root)) {
        const uint32_t* entities = stream.FindChunk(nullptr, ChunkTag("ENS"), bank);
        if (!entities) continue;
        for (const uint32_t* entity = stream.FindChunk(nullptr, ChunkTag("ENB"), entities); entity;
             entity = stream.FindChunk(entity + kChunkHeaderWords + ChunkLengthOf(entity), ChunkTag("ENB"),
                                       entities)) {
            const uint32_t* idChunk = stream.FindChunk(nullptr, ChunkTag("END"), entity);
            uint64_t id = 0;
            if (idChunk && ChunkPayload(idChunk).ReadU64(id) && id == entityId) return entity;
        }
    }
    return nullptr;
}

// The payload words of the contents chunk right after the entity's "OBJ" chunk; null when missing.
inline const uint32_t* SavedContents(const CChunkWriter& stream, uint64_t entityId) {
    const uint32_t* entity = SavedEntity(stream, entityId);
    const uint32_t* object = entity ? stream.FindChunk(nullptr, ChunkTag("OBJ"), entity) : nullptr;
    if (!object) return nullptr;
    const uint32_t* contents = object + kChunkHeaderWords + ChunkLengthOf(object);
    return contents[0] == 0x0147434Eu ? contents + kChunkHeaderWords : nullptr;
}

// The front end's Continue (its sixth item) started from the save the folder's last run wrote (under the
// same environment), until `until` is logged.
inline GameRun ContinueFromTheFrontEnd(GameFolder& folder,
                                       std::vector<std::pair<std::string, std::string>> env,
                                       const std::string& until) {
    folder.SetIni("Banks", "StartChapter", "\"MainMenu\"");
    RunOptions load;
    load.env = std::move(env);
    load.stayAtMenu = true;
    load.keys = std::string(kPastStartScreen) + "Down*2 Down*2 Down*2 Down*2 Down*2 Return*2";
    load.keysAfter = "Menus: front end open";
    load.signal = SIGTERM;
    load.signalOnLog = until;
    load.timeout = std::chrono::milliseconds(60000);
    return folder.Run(load);
}

}  // namespace zorva::test::saved_game
