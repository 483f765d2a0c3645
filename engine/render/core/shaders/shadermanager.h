// The shader manager ("SHAM"): every piece of the renderer that draws asks it for a vertex and pixel
// shader pair by name hash, kind (0 to 8) and option set. Nothing is compiled at run time:
// pairs are built from the Shader Model 3 token streams that its cache store loads at start-up from the
// shader cache folder; a pair no stored stream provides is reported and, for kinds 0 and 1, replaced by
// the "InvalidShader" pair of that kind.
//
// One object in three levels: the look-up (oxGfxGenericShaderManager), the shader names of the prepared
// archive (oxGfxD3DShaderManager) and the cache store with its files (oxGfxPCShaderManager). It is used
// by one thread at a time (the render thread).
#pragma once

#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/platform/containers/tree.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shafile.h"

class oxGfxGenericShaderManager : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("SHAM");
    static constexpr uint16_t kBuildFromCache = 0x10;
    static constexpr size_t kFolderSize = 512;
    static constexpr size_t kLogTextWhole = 450;  // longer reports are cut into pieces
    static constexpr size_t kLogPieceMinimum = 300;

    // Two reference-counted shader resources ("VSHA", "PSHA").
    struct Pair {
        oxGfxResource* vertex = nullptr;
        oxGfxResource* pixel = nullptr;
    };
    // How a cached pair was made, so that it can be made again.
    struct RebuildData {
        uint32_t kind = 0;
        oxGfxHashcode spec;
        oxGfxHashcode name;
    };

    // Writes the text of an option set ("{ ", "( name(code) = value ) " per option, "}\n");
    // installed by the parameter store.
    using SpecDescriber = void (*)(oxGfxHashcode spec, char* out, size_t size);
    static void SetSpecDescriber(SpecDescriber describer);

    oxGfxGenericShaderManager() : oxGfxTaggedObject(kTag) {}

    // Clears the fallback shaders. Once, right after construction.
    void Init();
    // 0 with a usable pair in the outputs; 1 when there is none (the outputs are then null). The key of
    // the request becomes the current key.
    uint32_t GetShader(oxGfxHashcode spec, oxGfxResource** vertexOut, oxGfxResource** pixelOut, uint32_t kind,
                       oxGfxHashcode name);
    // Start-up: the cache folder is dataPath + "/ShaderCache/" (created when missing); reads the files its
    // list names, erasing stale ones, then the prepared archive, then requests the fallback pairs. 0.
    uint32_t ReadShaderFromCache(const char* dataPath, uint16_t options);
    // Releases the reference each cached pair holds on its two shaders (the map is left as it is).
    void ReleaseCachedPairs();

    oxGfxHashcode CurrentKey() const { return currentKey_; }
    uint16_t Options() const { return options_; }
    const char* CacheFolder() const { return cacheFolder_; }
    bool IsMissing(oxGfxHashcode key) const { return missingKeys_.Find(key) != KeySet::End(); }
    bool IsCached(oxGfxHashcode key) const { return cachedPairs_.Find(key) != PairMap::End(); }
    bool IsReady(oxGfxHashcode key) const { return readyPairs_.Find(key) != PairMap::End(); }
    bool KnowsCacheFile(oxGfxHashcode fileKey) const { return cacheFileKeys_.Find(fileKey) != KeySet::End(); }
    const RebuildData* FindRebuildData(oxGfxHashcode key) const;
    // The "InvalidShader" pair of kind 0 or 1.
    Pair Fallback(uint32_t kind) const;
    // The fallback pair of a kind in the outputs: 0 when both shaders exist, else 1.
    uint32_t GetFallbackShaders(oxGfxResource*& vertex, oxGfxResource*& pixel, uint32_t kind) const;
    // Builds both shaders of a pair from their token streams (both are always tried), creating a missing
    // shader object as an anonymous resource and emptying an existing one first. 0, or 1 when either
    // build failed (or a shader object could not be had).
    static uint32_t CreateShaderPair(const oxGfxTokenRange& vertexTokens, const oxGfxTokenRange& pixelTokens,
                                     oxGfxResource*& vertex, oxGfxResource*& pixel);

  protected:
    using PairMap = oxTree<oxMapTraits<oxGfxHashcode, Pair>>;
    using KeySet = oxTree<oxSetTraits<oxGfxHashcode>>;
    using RebuildMap = oxTree<oxMapTraits<oxGfxHashcode, RebuildData>>;
    enum : uint32_t { kVertexKind1, kVertexKind0, kPixelKind1, kPixelKind0, kFallbackCount };

    // The cache store: builds the current key's pair from loaded tokens (0, or 1 when the key has none or
    // a build fails), loads one token file (0, or 1 when it cannot be read), loads the prepared archive.
    virtual uint32_t BuildShaderFromCache(oxGfxHashcode name, oxGfxResource** vertex, oxGfxResource** pixel,
                                          uint32_t kind, oxGfxHashcode spec) = 0;
    virtual uint32_t LoadCacheFile(oxGfxHashcode fileKey) = 0;
    virtual uint32_t LoadOfflineCache() = 0;

    // folder + name into out; false (reported) when it does not fit.
    bool CachePath(const char* name, char (&out)[kFolderSize]) const;
    void ClearFallbacks();

    PairMap cachedPairs_;  // each holds one reference on both shaders
    PairMap readyPairs_;   // pairs handed out more than once
    KeySet missingKeys_;   // keys without a stored stream and without a fallback
    oxGfxHashcode currentKey_;
    uint16_t options_ = kBuildFromCache;
    char cacheFolder_[kFolderSize] = {};
    KeySet cacheFileKeys_;  // the token files the list names
    RebuildMap rebuild_;

  private:
    void ReadShaderList();
    void ReportMissing(oxGfxHashcode name, uint32_t kind, oxGfxHashcode key, oxGfxHashcode spec) const;

    oxGfxResource* fallback_[kFallbackCount] = {};
};

class oxGfxD3DShaderManager : public oxGfxGenericShaderManager {
  public:
    // The name a shader name stands for: its alias target, or itself.
    oxGfxHashcode ResolveAlias(oxGfxHashcode name) const;
    // The kinds a shader of the prepared archive exists for (bit k for kind k); 0 when it is not loaded.
    uint32_t ShaderKinds(oxGfxHashcode name) const;
    bool IsShaderLoaded(oxGfxHashcode name) const { return kinds_.Find(name) != KindMap::End(); }
    bool HasShader(oxGfxHashcode name) const { return IsShaderLoaded(name); }
    // Whether bit `kind` of the shader's kind mask is set (false for a shader the archive lacks).
    bool HasPipelineKind(oxGfxHashcode name, uint32_t kind) const;
    // The alias of a constant's name, or the name itself when it has none (or the alias is the null code).
    oxGfxHashcode ResolveConstantAlias(oxGfxHashcode name) const;

  protected:
    using NameMap = oxTree<oxMapTraits<oxGfxHashcode, oxGfxHashcode>>;
    using KindMap = oxTree<oxMapTraits<oxGfxHashcode, uint32_t>>;

    NameMap aliases_;
    KindMap kinds_;
};

class oxGfxPCShaderManager final : public oxGfxD3DShaderManager, public oxGfxShaderCacheServices {
  public:
    // The two streams of a stored pair, inside a loaded token block.
    struct TokenData {
        oxGfxTokenRange vertex;
        oxGfxTokenRange pixel;
    };

    // Installs itself as the library's shader-cache service.
    oxGfxPCShaderManager();
    // Runs ReleaseCache when the shutdown has not.
    ~oxGfxPCShaderManager() override;

    // The shader-load message's request: ReadShaderFromCache, then the number of stored shader pairs is
    // written to the library's log channel.
    void Load(const char* folder, uint16_t parameter) override;

    uint32_t BuildShaderFromCache(oxGfxHashcode name, oxGfxResource** vertex, oxGfxResource** pixel,
                                  uint32_t kind, oxGfxHashcode spec) override;
    // Loads folder + KEY + ".sha": its entries replace the streams of the same keys. 0; 1 when the file
    // cannot be read or is damaged (reported).
    uint32_t LoadCacheFile(oxGfxHashcode fileKey) override;
    // Loads folder + "Offline.sha": streams of keys no token file gave, shader kinds and aliases. 0; 1
    // when the file cannot be read or is damaged (reported).
    uint32_t LoadOfflineCache() override;

    // Queues a built pair for the token file of fileKey, holding a reference on both shaders until the
    // writer's next pass; the list names the file from then on. 0, or 4 for a missing shader.
    uint32_t QueueCacheWrite(oxGfxHashcode fileKey, oxGfxD3DVertexShader* vertex, oxGfxD3DPixelShader* pixel,
                             oxGfxHashcode shaderKey, uint16_t word);
    // Render thread, every pass: with writes pending, rewrites the list and appends each file's new
    // entries after its old ones. 0; 1 when the list cannot be written (the pending writes are dropped).
    uint32_t WriteShaderCache();
    // Frees the token blocks and releases the cached pairs. Once, at shutdown.
    void ReleaseCache();

    const TokenData* FindTokens(oxGfxHashcode key) const;
    uint32_t PendingWrites() const { return pending_.Count(); }
    // The modification time of the prepared archive when it was read, else the construction time.
    int64_t Time() const { return time_; }

  private:
    struct PendingKey {
        oxGfxHashcode file;
        uint32_t sequence;  // keeps the writes of one file in the order they were queued
        friend constexpr auto operator<=>(const PendingKey&, const PendingKey&) = default;
    };
    struct PendingWrite {
        oxGfxD3DVertexShader* vertex = nullptr;
        oxGfxD3DPixelShader* pixel = nullptr;
        oxGfxHashcode shaderKey;
        uint16_t word = 0;
    };
    using TokenMap = oxTree<oxMapTraits<oxGfxHashcode, TokenData>>;
    using PendingMap = oxTree<oxMapTraits<PendingKey, PendingWrite>>;

    // Merges the writes [first, last) of one file into it.
    void MergeCacheFile(oxGfxHashcode fileKey, PendingMap::Node* first, PendingMap::Node* last);
    void DropPendingWrites();

    oxGfxAlignedVector<void*> tokenBlocks_;  // one block per loaded file, owned
    TokenMap tokens_;
    PendingMap pending_;
    uint32_t pendingSequence_ = 0;
    int64_t time_;
    bool released_ = false;
};

extern oxGfxPCShaderManager* g_GfxShaderManager;
