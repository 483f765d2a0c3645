// The shader manager's cache store: the loaded token files, pairs built from them, and the writer that
// merges newly built pairs into the files.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"

// Null until a manager is assigned; the destructor resets it if it still points at the manager
// being destroyed.
oxGfxPCShaderManager* g_GfxShaderManager = nullptr;

namespace {

bool FileExists(const char* path) {
    // Success of stat is the whole test, so a folder of that name counts as existing too.
    struct stat info;
    return stat(path, &info) == 0;
}

// A stream's byte count as the device holds it, or 0.
template <class Shader>
uint32_t FunctionWords(const Shader* shader) {
    // A size that is not a whole number of words gives 0, which Storable refuses: 12 bytes are 3
    // words, 10 bytes are 0.
    const uint32_t bytes = shader ? shader->FunctionBytes() : 0;
    return bytes % 4 == 0 ? bytes / 4 : 0;
}

// The word counts of a pending pair; false when an entry cannot describe it.
bool Storable(const oxGfxD3DVertexShader* vertex, const oxGfxD3DPixelShader* pixel, uint32_t* vertexWords,
              uint32_t* pixelWords) {
    *vertexWords = FunctionWords(vertex);
    *pixelWords = FunctionWords(pixel);
    // The entry keeps the vertex count in 16 bits, so 65535 words is the limit and 65536 would
    // wrap to 0. The pixel count is not put in the entry and need only be nonzero.
    return *vertexWords != 0 && *vertexWords <= UINT16_MAX && *pixelWords != 0;
}

// Writes count elements (none from an empty file's null regions).
bool WriteElements(FILE* out, const void* data, size_t size, size_t count) {
    return count == 0 || std::fwrite(data, size, count, out) == count;
}

template <class Shader>
bool WriteFunction(FILE* out, const Shader* shader, uint32_t words) {
    // The words are widened to size_t before the multiplication, so the byte count is not cut to
    // 32 bits.
    void* block = oxGfxAllocator::Alloc(size_t{words} * 4);
    // The size must still equal the one counted earlier, since the header and the entry offsets
    // are worked out from that count. A null block fails the first test and nothing is written.
    bool ok =
        block && shader->FunctionBytes(block, words * 4) == words * 4 && WriteElements(out, block, 4, words);
    oxGfxAllocator::Free(block);
    return ok;
}

}  // namespace

void oxGfxPCShaderManager::Load(const char* folder, uint16_t parameter) {
    // The base class reads the folder and calls back into LoadCacheFile and LoadOfflineCache
    // below, so the count that follows covers the keys of both sources.
    ReadShaderFromCache(folder, parameter);
    g_GfxLib.Message("oxGfxPCShaderManager::Load() - %u shaders loaded from %s\n", tokens_.Count(),
                     CacheFolder());
}

oxGfxPCShaderManager::oxGfxPCShaderManager() : time_(std::time(nullptr)) {
    // The first manager becomes the cache service; one made while another is registered leaves
    // that one in place.
    if (!g_GfxShaderCacheServices) g_GfxShaderCacheServices = this;
}

oxGfxPCShaderManager::~oxGfxPCShaderManager() {
    if (g_GfxShaderCacheServices == this) g_GfxShaderCacheServices = nullptr;
    // ReleaseCache sets released_, so a cache already given up by an explicit call is not released
    // again.
    if (!released_) ReleaseCache();
    if (g_GfxShaderManager == this) g_GfxShaderManager = nullptr;
}

const oxGfxPCShaderManager::TokenData* oxGfxPCShaderManager::FindTokens(oxGfxHashcode key) const {
    // Find answers the map's end node for an unknown key, which is turned into null here for the
    // callers.
    TokenMap::Node* node = tokens_.Find(key);
    return node == TokenMap::End() ? nullptr : &node->value;
}

// ---- Loading -------------------------------------------------------------------------------------------

uint32_t oxGfxPCShaderManager::LoadCacheFile(oxGfxHashcode fileKey) {
    char name[kGfxCacheFileNameChars];
    char path[kFolderSize];
    oxGfxFormatCacheFileName(fileKey.value, ".sha", name);
    size_t size = 0;
    // A missing cache folder or an unreadable file ends in 1 without a message; just a file that
    // was read but does not parse is reported.
    void* block = CachePath(name, path) ? oxGfxReadWholeFile(path, &size) : nullptr;
    if (!block) return 1;
    oxGfxShaFile file;
    // The block is parsed before it is handed to tokenBlocks_. Once PushBack succeeds the list
    // owns it until ReleaseCache, because the token ranges stored below point into it. If either
    // step fails the block is still owned here and is freed.
    if (!oxGfxParseShaFile(static_cast<const uint8_t*>(block), size, &file) ||
        !tokenBlocks_.PushBack(block)) {
        g_GfxLib.Error("oxGfxPCShaderManager::LoadCacheFile() - Damaged cache file %s ignored", path);
        oxGfxAllocator::Free(block);
        return 1;
    }
    // Remembering the key keeps this file in Shaders.lst when WriteShaderCache writes the list
    // anew.
    cacheFileKeys_.InsertUnique(fileKey);
    for (uint32_t i = 0; i < file.entryCount; ++i) {  // a later entry of a key replaces an earlier one
        const oxGfxShaEntry entry = file.Entry(i);
        // FindOrInsert gives null when it has no room; that entry is then skipped and the rest
        // still load.
        if (TokenData* tokens = tokens_.FindOrInsert(oxGfxHashcode{entry.key}))
            *tokens = {file.VertexStream(entry), file.PixelStream(entry)};
    }
    return 0;
}

uint32_t oxGfxPCShaderManager::LoadOfflineCache() {
    char path[kFolderSize];
    size_t size = 0;
    void* block = CachePath("Offline.sha", path) ? oxGfxReadWholeFile(path, &size) : nullptr;
    if (!block) return 1;
    struct stat info;
    // The archive's modification time replaces the start time set by the constructor. This happens
    // before parsing, so it also holds for an archive that is then refused.
    if (stat(path, &info) == 0) time_ = info.st_mtime;
    oxGfxOfflineFile file;
    oxGfxAlignedVector<oxGfxHashcode> names;
    // PushBack comes last in the chain: when an earlier test fails the list does not own the block
    // yet, and freeing it below cannot free it twice.
    if (!oxGfxParseOfflineSha(static_cast<const uint8_t*>(block), size, &file) ||
        !names.Reserve(file.StringCount()) || !tokenBlocks_.PushBack(block)) {
        g_GfxLib.Error("oxGfxPCShaderManager::LoadOfflineCache() - Damaged cache file %s ignored", path);
        oxGfxAllocator::Free(block);
        return 1;
    }
    for (uint32_t i = 0; i < file.EntryCount(); ++i) {  // the token files' streams win
        const oxGfxOfflineEntry entry = file.Entry(i);
        // InsertUnique leaves an existing key alone, which gives the token files precedence only
        // because ReadShaderFromCache loads them before this archive.
        auto [node, inserted] = tokens_.InsertUnique(oxGfxHashcode{entry.key});
        if (inserted) node->value = {file.VertexStream(entry), file.PixelStream(entry)};
    }
    // The strings lie end to end, each closed by a zero byte, so "ab" followed by "cde" is reached
    // by a step of 3. The loop ends on the number of names collected, so each PushBack must
    // succeed; the Reserve above provides the room.
    for (const char* name = file.strings; names.Count() < file.StringCount(); name += std::strlen(name) + 1)
        names.PushBack(oxGfxHashcode::FromString(name));  // interned: the names can be printed
    // Records refer to names by index, so the whole name list has to be built before this loop and
    // the next one.
    for (uint32_t i = 0; i < file.KindCount(); ++i) {     // a later record of a name wins
        const oxGfxOfflineRecord record = file.Kind(i);
        if (uint32_t* kinds = kinds_.FindOrInsert(names[record.first])) *kinds = record.second;
    }
    for (uint32_t i = 0; i < file.AliasCount(); ++i) {
        const oxGfxOfflineRecord record = file.Alias(i);
        // Both ends of an alias are indices into the same list: first is the name asked for,
        // second the name it stands for.
        if (oxGfxHashcode* target = aliases_.FindOrInsert(names[record.first]))
            *target = names[record.second];
    }
    return 0;
}

// ---- Building pairs ------------------------------------------------------------------------------------

uint32_t oxGfxGenericShaderManager::CreateShaderPair(const oxGfxTokenRange& vertexTokens,
                                                     const oxGfxTokenRange& pixelTokens,
                                                     oxGfxResource*& vertex, oxGfxResource*& pixel) {
    // Resources passed in are reused and just the null ones are created. What is created stays
    // with the caller even when the answer is 1.
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!vertex && manager)
        vertex =
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType);
    if (!pixel && manager)
        pixel = manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType);
    // A resource of another class casts to null and counts as not built.
    auto* vertexShader = dynamic_cast<oxGfxD3DVertexShader*>(vertex);
    auto* pixelShader = dynamic_cast<oxGfxD3DPixelShader*>(pixel);
    const bool vertexBuilt =
        vertexShader && vertexShader->CreateFromTokens(vertexTokens.tokens, vertexTokens.count) == 0;
    // Worked out separately from the vertex result, so the pixel shader is attempted even after
    // the vertex shader failed.
    const bool pixelBuilt =
        pixelShader && pixelShader->CreateFromTokens(pixelTokens.tokens, pixelTokens.count) == 0;
    return vertexBuilt && pixelBuilt ? 0 : 1;
}

uint32_t oxGfxPCShaderManager::BuildShaderFromCache(oxGfxHashcode name, oxGfxResource** vertex,
                                                    oxGfxResource** pixel, uint32_t kind,
                                                    oxGfxHashcode spec) {
    // The key comes from currentKey_, not from the arguments, so GetShader must have set it for
    // this same request.
    const TokenData* tokens = FindTokens(currentKey_);
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!tokens || !manager) return 1;
    // Recorded before the build, so the data stays even if the build fails; failing to record it
    // does not stop the build.
    if (RebuildData* rebuild = rebuild_.FindOrInsert(currentKey_)) *rebuild = {kind, spec, name};
    // Notes which resources this call has to make, since on failure those alone may be released
    // and the caller's own must survive.
    const bool newVertex = !*vertex, newPixel = !*pixel;
    if (newVertex)
        *vertex =
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DVertexShader::kType);
    if (newPixel)
        *pixel = manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, oxGfxD3DPixelShader::kType);
    auto* vertexShader = dynamic_cast<oxGfxD3DVertexShader*>(*vertex);
    auto* pixelShader = dynamic_cast<oxGfxD3DPixelShader*>(*pixel);
    const bool built = vertexShader && pixelShader &&
                       vertexShader->CreateFromTokens(tokens->vertex.tokens, tokens->vertex.count) == 0 &&
                       pixelShader->CreateFromTokens(tokens->pixel.tokens, tokens->pixel.count) == 0;
    // The map is touched only after both shaders are built, so a failed build leaves no empty pair
    // for GetShader to find.
    Pair* pair = built ? cachedPairs_.FindOrInsert(currentKey_) : nullptr;
    if (!pair) {  // what this call made goes again
        // The exchange nulls the caller's pointer as the resource is released, so no dangling
        // pointer is left behind.
        if (newVertex) ReleaseGfxResource(std::exchange(*vertex, nullptr));
        if (newPixel) ReleaseGfxResource(std::exchange(*pixel, nullptr));
        return 1;
    }
    (*vertex)->AddRef();
    (*pixel)->AddRef();
    // The new references are taken before the old ones are dropped. If the pair already holds
    // these same resources, the reverse order could destroy them while they are being stored.
    ReleaseGfxResource(pair->vertex);  // a pair built again replaces the earlier one
    ReleaseGfxResource(pair->pixel);
    *pair = {*vertex, *pixel};
    return 0;
}

// ---- Writing -------------------------------------------------------------------------------------------

uint32_t oxGfxPCShaderManager::QueueCacheWrite(oxGfxHashcode fileKey, oxGfxD3DVertexShader* vertex,
                                               oxGfxD3DPixelShader* pixel, oxGfxHashcode shaderKey,
                                               uint16_t word) {
    if (!vertex || !pixel) return kGfxMissing;
    // The running number makes each key unique, so several pairs can wait for one file, and pairs
    // of one file are told apart by the order they were queued in.
    PendingWrite* write = pending_.FindOrInsert({fileKey, pendingSequence_++});
    if (!write) return kGfxOutOfMemory;
    // References are taken once the entry exists, so running out of memory above leaves nothing to
    // undo. DropPendingWrites gives them back.
    vertex->AddRef();
    pixel->AddRef();
    *write = {vertex, pixel, shaderKey, word};
    // Adds the file to the next Shaders.lst even if it does not exist yet.
    cacheFileKeys_.InsertUnique(fileKey);
    return 0;
}

void oxGfxPCShaderManager::DropPendingWrites() {
    for (PendingMap::Node* node = pending_.Begin(); node != PendingMap::End();
         node = PendingMap::Next(node)) {
        // Gives back the references QueueCacheWrite took; Clear must follow, or the nodes would
        // keep pointers that are no longer owned.
        ReleaseGfxResource(node->value.vertex);
        ReleaseGfxResource(node->value.pixel);
    }
    pending_.Clear();
}

uint32_t oxGfxPCShaderManager::WriteShaderCache() {
    // With nothing queued, neither the list nor a cache file is opened.
    if (pending_.Count() == 0) return 0;
    char path[kFolderSize];
    FILE* list = CachePath("Shaders.lst", path) ? std::fopen(path, "wb") : nullptr;
    if (!list) {
        g_GfxLib.Error("oxGfxPCShaderManager::WriteShaderCache() - Cannot write the shader list %s", path);
        // The queue is emptied on failure too, so these pairs are not tried again by a later call.
        DropPendingWrites();
        return 1;
    }
    // Opening the list emptied it, so the keys of loaded files have to be written along with those
    // of newly queued ones.
    for (KeySet::Node* node = cacheFileKeys_.Begin(); node != KeySet::End(); node = KeySet::Next(node)) {
        char line[64];
        std::fwrite(line, 1, oxGfxFormatShaderListLine(node->key.value, line), list);
    }
    std::fclose(list);
    // Walks the queue in runs of equal file keys, with last one past the run. Entries for files A,
    // A, B give one merge with two pairs and one with a single pair, so each run rewrites its file
    // once.
    for (PendingMap::Node* first = pending_.Begin(); first != PendingMap::End();) {
        PendingMap::Node* last = first;
        while (last != PendingMap::End() && last->key.file == first->key.file)
            last = PendingMap::Next(last);
        MergeCacheFile(first->key.file, first, last);
        first = last;
    }
    // A merge reports its own failure and does not change the answer; the queue is emptied either
    // way.
    DropPendingWrites();
    return 0;
}

// The file becomes: header, old tokens, new tokens, old entries, new entries. Old entries keep their
// offsets; new ones come after them, so they win when the file is loaded. The previous file is kept as
// KEY.old until the new one is complete; an .old left by an interrupted merge is the previous contents.
void oxGfxPCShaderManager::MergeCacheFile(oxGfxHashcode fileKey, PendingMap::Node* first,
                                          PendingMap::Node* last) {
    char name[kGfxCacheFileNameChars], shaPath[kFolderSize], oldPath[kFolderSize];
    oxGfxFormatCacheFileName(fileKey.value, ".sha", name);
    if (!CachePath(name, shaPath)) return;
    oxGfxFormatCacheFileName(fileKey.value, ".old", name);
    if (!CachePath(name, oldPath)) return;

    // The header with the totals is written first, so this pass counts before anything is opened.
    // The two writing passes below ask Storable again and so skip the same pairs.
    uint32_t newEntries = 0;
    uint64_t newWords = 0;
    uint32_t vertexWords = 0, pixelWords = 0;
    for (PendingMap::Node* node = first; node != last; node = PendingMap::Next(node)) {
        if (!Storable(node->value.vertex, node->value.pixel, &vertexWords, &pixelWords)) {
            g_GfxLib.Error("oxGfxPCShaderManager::WriteShaderCache() - Shader %llX cannot be stored in %s",
                           static_cast<unsigned long long>(node->value.shaderKey.value), shaPath);
            continue;
        }
        newEntries += 1;
        newWords += vertexWords + pixelWords;
    }

    // True only if this call moved the file. With an .old already there nothing is moved, and that
    // .old is the one read and merged.
    const bool renamed = !FileExists(oldPath) && std::rename(shaPath, oldPath) == 0;
    size_t oldSize = 0;
    void* oldImage = oxGfxReadWholeFile(oldPath, &oldSize);
    oxGfxShaFile old;
    if (oldImage && !oxGfxParseShaFile(static_cast<const uint8_t*>(oldImage), oldSize, &old)) {
        g_GfxLib.Error("oxGfxPCShaderManager::WriteShaderCache() - Damaged cache file %s replaced", oldPath);
        // The unreadable contents are dropped, so the new file holds the queued pairs alone.
        old = {};
    }
    // Summed in 64 bits because the header fields have 32: 4294967295 old words plus 1 new one
    // would otherwise wrap to 0 and pass the check below.
    const uint64_t totalWords = uint64_t{old.tokenCount} + newWords;
    const uint64_t totalEntries = uint64_t{old.entryCount} + newEntries;
    FILE* out = totalWords <= UINT32_MAX && totalEntries <= UINT32_MAX ? std::fopen(shaPath, "wb") : nullptr;
    if (!out) {
        g_GfxLib.Error("oxGfxPCShaderManager::WriteShaderCache() - Cannot write the cache file %s", shaPath);
        // Puts the file back only if this call moved it; an .old found from earlier stays for the
        // next merge to read.
        if (renamed) std::rename(oldPath, shaPath);
        oxGfxAllocator::Free(oldImage);
        return;
    }
    uint8_t header[kGfxShaHeaderBytes];
    oxGfxStoreShaHeader(header, static_cast<uint32_t>(totalEntries), static_cast<uint32_t>(totalWords));
    bool ok = std::fwrite(header, sizeof(header), 1, out) == 1;
    // Errors are gathered in ok and writing goes on, so there is one place at the end that decides
    // between keeping and restoring.
    ok &= WriteElements(out, old.tokens, 4, old.tokenCount);
    for (PendingMap::Node* node = first; node != last; node = PendingMap::Next(node)) {
        const PendingWrite& write = node->value;
        if (!Storable(write.vertex, write.pixel, &vertexWords, &pixelWords)) continue;
        // Vertex words go straight before the pixel words, so one offset per entry locates the
        // pair.
        ok &= WriteFunction(out, write.vertex, vertexWords);
        ok &= WriteFunction(out, write.pixel, pixelWords);
    }
    ok &= WriteElements(out, old.entries, kGfxShaEntryBytes, old.entryCount);
    // Offsets count words from the start of the token region. With 100 old words and new pairs of
    // 30+20 and 10+15 words, the new entries get 100 and 150, and the header's total is 175.
    uint32_t offset = old.tokenCount;
    for (PendingMap::Node* node = first; node != last; node = PendingMap::Next(node)) {
        const PendingWrite& write = node->value;
        if (!Storable(write.vertex, write.pixel, &vertexWords, &pixelWords)) continue;
        const oxGfxShaEntry entry{write.shaderKey.value, offset, static_cast<uint16_t>(vertexWords),
                                  write.word};
        uint8_t bytes[kGfxShaEntryBytes];
        oxGfxStoreShaEntry(bytes, entry);
        ok &= std::fwrite(bytes, sizeof(bytes), 1, out) == 1;
        offset += vertexWords + pixelWords;
    }
    // Closing flushes what is still buffered, so a full disk may show up here first; its result
    // must count before the .old is removed.
    ok &= std::fclose(out) == 0;
    // Not earlier: the old tokens and entries written above are read straight from this image.
    oxGfxAllocator::Free(oldImage);
    if (ok) {
        std::remove(oldPath);
        return;
    }
    g_GfxLib.Error("oxGfxPCShaderManager::WriteShaderCache() - Writing the cache file %s failed", shaPath);
    if (FileExists(oldPath)) std::rename(oldPath, shaPath);  // the previous contents come back
}

void oxGfxPCShaderManager::ReleaseCache() {
    // The ranges in tokens_ point into these blocks, so the map is cleared right after them and no
    // look-up may come between.
    for (void* block : tokenBlocks_)
        oxGfxAllocator::Free(block);
    tokenBlocks_.Free();
    tokens_.Clear();
    // Releasing walks the nodes, so it must come before the Clear that removes them.
    ReleaseCachedPairs();
    cachedPairs_.Clear();
    // Ready pairs and fallbacks are copies of pointers owned by cachedPairs_ and took no
    // references, so they are forgotten and not released.
    readyPairs_.Clear();
    ClearFallbacks();
    // Pairs still queued are dropped unwritten; to keep them, WriteShaderCache has to be called
    // first.
    DropPendingWrites();
    released_ = true;
}
