/*
 * Answers requests for shader pairs and reads the cache folder that feeds them.
 * ReadShaderFromCache sets the folder, loads the listed token files, then the offline archive, and
 * finally asks GetShader for the fallback pairs. GetShader turns kind, name and spec into a key
 * and tries the ready pairs, the cached pairs, a build from cached tokens and the fallback, in
 * that order. The current key is shared state through which GetShader tells the build step what to
 * build. Name look-ups for aliases and pipeline kinds use the maps the archive filled.
 */
#include "engine/render/core/shaders/shadermanager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "engine/render/core/library/gfxlib.h"

namespace {

// Shared by all managers; while it is null, reports show "{ }" in place of a description.
oxGfxGenericShaderManager::SpecDescriber g_SpecDescriber = nullptr;

// A report of more than 450 characters goes out in pieces, each ending at the first ')' that lies at
// least 300 characters after the piece's start, for as long as more than 450 characters remain.
void WriteReport(const char* text) {
    const size_t length = std::strlen(text);
    size_t at = 0;
    // More than 450 characters remain here, so starting the search 300 further on stays inside the
    // text. With 1000 characters and a ')' at index 320, the first piece has 321 characters and
    // 679 remain, enough for another round.
    while (length - at > oxGfxGenericShaderManager::kLogTextWhole) {
        const char* close = std::strchr(text + at + oxGfxGenericShaderManager::kLogPieceMinimum, ')');
        if (!close) break;
        const size_t end = static_cast<size_t>(close - text) + 1;
        g_GfxLib.Error("%.*s\n", static_cast<int>(end - at), text + at);
        at = end;
    }
    // The rest goes through "%s", so a percent sign in the text is not taken as a format.
    g_GfxLib.Error("%s", text + at);
}

}  // namespace

// ---- The look-up ---------------------------------------------------------------------------------------

void oxGfxGenericShaderManager::SetSpecDescriber(SpecDescriber describer) {
    g_SpecDescriber = describer;
}

void oxGfxGenericShaderManager::Init() {
    ClearFallbacks();
}

void oxGfxGenericShaderManager::ClearFallbacks() {
    // Nothing is released: GetShader hands out pointers without adding references, and the cached
    // pairs own these resources.
    for (oxGfxResource*& shader : fallback_)
        shader = nullptr;
}

uint32_t oxGfxGenericShaderManager::GetFallbackShaders(oxGfxResource*& vertex, oxGfxResource*& pixel,
                                                       uint32_t kind) const {
    const Pair pair = Fallback(kind);
    // Both outputs are written even when the answer is 1, so one of them may be set while the
    // other is null.
    vertex = pair.vertex;
    pixel = pair.pixel;
    return pair.vertex && pair.pixel ? 0 : 1;
}

oxGfxGenericShaderManager::Pair oxGfxGenericShaderManager::Fallback(uint32_t kind) const {
    if (kind == 0) return {fallback_[kVertexKind0], fallback_[kPixelKind0]};
    if (kind == 1) return {fallback_[kVertexKind1], fallback_[kPixelKind1]};
    // Other kinds have no fallback and get a pair of nulls, which GetShader treats as missing.
    return {};
}

const oxGfxGenericShaderManager::RebuildData* oxGfxGenericShaderManager::FindRebuildData(
    oxGfxHashcode key) const {
    RebuildMap::Node* node = rebuild_.Find(key);
    return node == RebuildMap::End() ? nullptr : &node->value;
}

uint32_t oxGfxGenericShaderManager::GetShader(oxGfxHashcode spec, oxGfxResource** vertexOut,
                                              oxGfxResource** pixelOut, uint32_t kind, oxGfxHashcode name) {
    *vertexOut = *pixelOut = nullptr;
    // Refused before a key is formed, so currentKey_ keeps its earlier value.
    if (kind >= kGfxShaderKindCount) {
        g_GfxLib.Error("oxGfxGenericShaderManager::GetShader() - Unknown shader kind %u", kind);
        return 1;
    }
    const oxGfxHashcode key = oxGfxShaderKey(kind, name, spec);
    // Must be set before BuildShaderFromCache runs, which reads the key from here.
    currentKey_ = key;
    if (PairMap::Node* ready = readyPairs_.Find(key); ready != PairMap::End()) {
        *vertexOut = ready->value.vertex;
        *pixelOut = ready->value.pixel;
        return 0;
    }
    if (PairMap::Node* cached = cachedPairs_.Find(key); cached != PairMap::End()) {
        *vertexOut = cached->value.vertex;
        *pixelOut = cached->value.pixel;
        // Copied without new references; from now on the first look-up finds the key.
        readyPairs_.InsertUnique(key, cached->value);
        return 0;
    }
    // A key that failed once without a fallback ends here, with no second build attempt and no
    // second report.
    if (IsMissing(key)) return 1;
    // A pair built here lands in the cached pairs; the next request for it finds it there and
    // moves on to the ready ones.
    if ((options_ & kBuildFromCache) && BuildShaderFromCache(name, vertexOut, pixelOut, kind, spec) == 0)
        return 0;
    ReportMissing(name, kind, key, spec);
    // The fallback is handed out without remembering the key, so every request for it is reported.
    const Pair fallback = Fallback(kind);
    // Half a fallback is not handed out; both shaders must be there.
    if (fallback.vertex && fallback.pixel) {
        *vertexOut = fallback.vertex;
        *pixelOut = fallback.pixel;
        return 0;
    }
    *vertexOut = *pixelOut = nullptr;
    missingKeys_.InsertUnique(key);
    return 1;
}

void oxGfxGenericShaderManager::ReportMissing(oxGfxHashcode name, uint32_t kind, oxGfxHashcode,
                                              oxGfxHashcode spec) const {
    char specText[2048] = "{ }\n";
    // The describer gets the buffer with its default text and the size it may fill.
    if (g_SpecDescriber) g_SpecDescriber(spec, specText, sizeof(specText));
    char text[4096];
    // snprintf cuts a text that is too long and still ends it with a zero, which WriteReport's
    // strlen needs.
    std::snprintf(text, sizeof(text), " - Building Shader [%s(%llX)](%d) : %llX : %s\n",
                  oxGfxHashcode::GetName(name), static_cast<unsigned long long>(name.value),
                  static_cast<int>(kind), static_cast<unsigned long long>(spec.value), specText);
    WriteReport(text);
}

void oxGfxGenericShaderManager::ReleaseCachedPairs() {
    // Releases the references but leaves the nodes in place; the caller has to clear the map
    // afterwards.
    for (PairMap::Node* node = cachedPairs_.Begin(); node != PairMap::End(); node = PairMap::Next(node)) {
        ReleaseGfxResource(node->value.vertex);
        ReleaseGfxResource(node->value.pixel);
    }
}

bool oxGfxGenericShaderManager::CachePath(const char* name, char (&out)[kFolderSize]) const {
    // An empty folder name turns the cache off: reading and writing both get their paths here and
    // stop on false.
    if (!cacheFolder_[0]) return false;
    const int n = std::snprintf(out, sizeof(out), "%s%s", cacheFolder_, name);
    // snprintf returns the length the whole path needs, without the closing zero. A length equal
    // to the buffer size is therefore already cut short: 10 bytes hold 9 characters.
    if (n > 0 && static_cast<size_t>(n) < sizeof(out)) return true;
    g_GfxLib.Error("oxGfxGenericShaderManager - The path of %s in the shader cache is too long", name);
    return false;
}

// ---- Reading the cache folder --------------------------------------------------------------------------

uint32_t oxGfxGenericShaderManager::ReadShaderFromCache(const char* dataPath, uint16_t options) {
    // The build bit is added whatever the caller passes, so GetShader may build from tokens after
    // this call.
    options_ = options | kBuildFromCache;
    const int n =
        std::snprintf(cacheFolder_, sizeof(cacheFolder_), "%s/ShaderCache/", dataPath ? dataPath : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof(cacheFolder_)) {
        g_GfxLib.Error(
            "oxGfxGenericShaderManager::ReadShaderFromCache() - The shader cache path is too long");
        cacheFolder_[0] = '\0';  // nothing is read or written
    }
    // Backslashes are turned before the folder is used, since mkdir and the file calls take '/' as
    // the separator here.
    for (char* c = cacheFolder_; *c; ++c)
        if (*c == '\\') *c = '/';
    if (cacheFolder_[0]) mkdir(cacheFolder_, 0777);  // an existing folder is fine
    // The order matters: the archive adds just the keys the listed files did not bring, and the
    // fallback requests below need the tokens of both.
    ReadShaderList();
    LoadOfflineCache();
    const oxGfxHashcode invalidShader = oxGfxInvalidShaderName();
    // GetShader first nulls the two slots it is given, so while a fallback is being looked up it
    // cannot be answered with itself. If the cache lacks the shader, the slots stay null.
    GetShader(kGfxNoShaderOptions, &fallback_[kVertexKind0], &fallback_[kPixelKind0], 0, invalidShader);
    GetShader(kGfxNoShaderOptions, &fallback_[kVertexKind1], &fallback_[kPixelKind1], 1, invalidShader);
    return 0;
}

namespace {
// The most entries Shaders.lst is read for (a cache holds one file per shader variant in use).
constexpr uint32_t kMaxShaderListEntries = 16384;
}  // namespace

void oxGfxGenericShaderManager::ReadShaderList() {
    char path[kFolderSize];
    size_t size = 0;
    void* text = CachePath("Shaders.lst", path) ? oxGfxReadWholeFile(path, &size) : nullptr;
    if (!text) return;
    oxGfxShaderListReader reader(static_cast<const char*>(text), size);
    oxGfxShaderListLine line;
    // Each key is loaded once, and the list is bounded: a list of repeated or countless lines would
    // otherwise load shader after shader until the heap is spent.
    std::unordered_set<uint64_t> listed;
    uint32_t duplicates = 0;
    uint32_t beyond = 0;
    while (reader.Next(&line)) {
        uint64_t key = 0;
        if (!oxGfxParseCacheKey(line.key, &key)) {
            g_GfxLib.Error(
                "oxGfxGenericShaderManager::ReadShaderFromCache() - Ignoring cache entry [%s]: "
                "not a cache key",
                line.key);
            continue;
        }
        // Tested before the limit, so a repeated key counts as a duplicate even when the list is
        // full.
        if (listed.count(key)) {
            ++duplicates;
            continue;
        }
        if (listed.size() >= kMaxShaderListEntries) {
            ++beyond;
            continue;
        }
        // Marked as seen before its time is looked at, so a later line with the same key is
        // skipped even if this one led to a deletion.
        listed.insert(key);
        // A time of 0 means load; any other value has the entry's token file deleted instead.
        if (line.time == 0) {
            LoadCacheFile(oxGfxHashcode{key});
            continue;
        }
        g_GfxLib.Error(
            "oxGfxGenericShaderManager::ReadShaderFromCache() - Erasing shader in cache [%s] due to "
            "its time being too much different than shader time.\n",
            line.key);
        // Only the plain file the key names, inside the cache folder.
        char name[kGfxCacheFileNameChars];
        char file[kFolderSize];
        // The name is formed from the parsed number and not from the text of the line, so nothing
        // else in the line can reach the path.
        oxGfxFormatCacheFileName(key, ".sha", name);
        if (CachePath(name, file)) unlink(file);
    }
    // The reader walks this block directly, so it is freed after the last line.
    oxGfxAllocator::Free(text);
    if (duplicates)
        g_GfxLib.Error(
            "oxGfxGenericShaderManager::ReadShaderFromCache() - Shaders.lst: %u repeated entries skipped",
            duplicates);
    if (beyond)
        g_GfxLib.Error(
            "oxGfxGenericShaderManager::ReadShaderFromCache() - Shaders.lst: %u entries beyond the first "
            "%u ignored",
            beyond, kMaxShaderListEntries);
}

// ---- Shader names of the prepared archive --------------------------------------------------------------

oxGfxHashcode oxGfxD3DShaderManager::ResolveAlias(oxGfxHashcode name) const {
    NameMap::Node* node = aliases_.Find(name);
    // One step only: with A to B and B to C, asking for A gives B. A name without an alias comes
    // back unchanged.
    return node == NameMap::End() ? name : node->value;
}

oxGfxHashcode oxGfxD3DShaderManager::ResolveConstantAlias(oxGfxHashcode name) const {
    const oxGfxHashcode resolved = ResolveAlias(name);
    // An alias may lead to the null name; the name asked for is then kept.
    return resolved.IsNull() ? name : resolved;
}

bool oxGfxD3DShaderManager::HasPipelineKind(oxGfxHashcode name, uint32_t kind) const {
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. With
    // a mask of 6, kinds 1 and 2 are present and kind 0 is not.
    return kind < 32 && (ShaderKinds(name) >> kind & 1u) != 0;
}

uint32_t oxGfxD3DShaderManager::ShaderKinds(oxGfxHashcode name) const {
    KindMap::Node* node = kinds_.Find(name);
    // An unknown name has an empty mask, so HasPipelineKind answers false for it.
    return node == KindMap::End() ? 0 : node->value;
}
