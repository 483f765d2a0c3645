#include "game/ui/movies/movie_manager.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "engine/platform/oxlib.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/texture.h"
#include "game/ui/movies/movie_texture.h"

CMovieManager g_MovieManager;

namespace {

constexpr uint32_t kColourMapSamplerWord = 0x52;

}  // namespace

CMovieManager::CMovieManager() : CManagerInterface(kManagerId, "g_MovieManager", true) {}

bool CMovieManager::PlayMovie(const char* name, uint32_t flags) {
    if (!name) return false;
    const char* folder = hooks.moviesPath ? hooks.moviesPath() : "Movies\\";
    char path[kPathSize];
    const int length = std::snprintf(path, sizeof(path), "%s%s", folder ? folder : "", name);
    if (length < 0 || size_t(length) >= sizeof(path)) {
        if (log) log->Error("Movie %s: the path below \"%s\" is too long\n", name, folder ? folder : "");
        return false;
    }
    if (!hooks.fileExists || !hooks.fileExists(path)) {
        if (log) log->Message("Movie %s: no such file, not played\n", path);
        return false;
    }
    // A request that would make the ring look empty is refused rather than written.
    if ((writeIndex + 1) % kRingSize == readIndex) {
        if (log) log->Error("Movie %s: %u movies are queued already, not played\n", path, kRingSize - 1);
        return false;
    }
    Entry& entry = queue[writeIndex];
    std::snprintf(entry.path, sizeof(entry.path), "%s", path);
    entry.flags = flags;
    writeIndex = (writeIndex + 1) % kRingSize;
    return true;
}

void CMovieManager::StopMovies() {
    switch (state) {
        case kIdle:
            writeIndex = readIndex;
            break;
        case kPlaying:
        case kStopping:
            writeIndex = (readIndex + 1) % kRingSize;
            state = kStopping;
            break;
        default:
            break;
    }
}

oxGfxResource* CMovieManager::GetMovieMaterial() {
    if (state != kPlaying || !drawThisFrame || !texture || !texture->FrameReady()) return nullptr;
    return material;
}

void CMovieManager::OnEngineStart() {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (material || !manager) return;
    std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
    oxGfxResource* made = manager->CreateNamedResource(oxGfxHashcode::FromString("MovieManagerMaterial"),
                                                       kGfxDefaultContext, oxGfxMaterial::kType);
    if (!made || !made->IsType(oxGfxMaterial::kType)) return;
    made->AddRef();
    auto* m = static_cast<oxGfxMaterial*>(made);
    m->shaderName = oxGfxHashcode::FromString("VEXO_Gouraud");
    m->MarkChanged();
    m->SetStateBits(kGfxResourceLoaded);
    material = made;
}

void CMovieManager::OnEngineTerm() {
    StopStep();
    if (oxGfxResource* old = std::exchange(material, nullptr)) ReleaseGfxResource(old);
    boundTarget_ = nullptr;
}

void CMovieManager::OnEngineQuit() {
    StopStep();
    readIndex = writeIndex = 0;
}

void CMovieManager::BindMaterial(bool ready) {
    auto* m = static_cast<oxGfxMaterial*>(material);
    oxGfxPCTexture* target = ready && texture ? texture->TargetTexture() : nullptr;
    if (!m || target == boundTarget_) return;
    static const oxGfxHashcode kColorMap = oxGfxHashcode::FromString("ColorMap");
    oxGfxTextureMap::Node* node = m->textures.Find(kColorMap);
    if (node != oxGfxTextureMap::End()) {
        if (target) target->AddRef();
        if (oxGfxPCTexture* old = std::exchange(node->value.texture, target)) ReleaseGfxResource(old);
        m->MarkChanged();
    } else if (target) {
        oxGfxTextureEntry entry;
        entry.samplerWord = kColourMapSamplerWord;
        entry.texture = target;
        m->AddTexture(kColorMap, entry);
    }
    boundTarget_ = target;
}

void CMovieManager::Start() {
    const Entry& entry = queue[readIndex];
    const bool opened = texture && texture->Open(entry.path);
    // The movies scene runs the texture, which answers the stop of a movie that never opened too.
    if (hooks.setMovieSceneEnabled) hooks.setMovieSceneEnabled(true);
    if (!opened) {
        if (log) log->Message("Movie %s: gone before it started, skipped\n", entry.path);
        state = kStopping;
        return;
    }
    texture->SetFlags(CMovieTexture::kPlayRequested);
    if ((entry.flags & kHoldLoading) && hooks.setLoadingAllowed) hooks.setLoadingAllowed(false);
    texture->SetVolume((entry.flags & kWithSound) ? kSoundVolume : 0);
    const int32_t language = hooks.speechLanguage ? hooks.speechLanguage() : 0;
    texture->SetSoundTrack((entry.flags & kLocalisedTrack) ? uint16_t(language < 0 ? 0 : language)
                                                           : CMovieTexture::kNoSoundTrack);
    texture->AssignFlag(CMovieTexture::kLoop, (entry.flags & kLoopMovie) != 0);
    state = kPlaying;
}

void CMovieManager::StopStep() {
    if (state != kPlaying && state != kStopping) return;
    const Entry& entry = queue[readIndex];
    if ((entry.flags & kHoldLoading) && hooks.setLoadingAllowed) hooks.setLoadingAllowed(true);
    if (texture) texture->SetFlags(CMovieTexture::kStopRequested);
    readIndex = (readIndex + 1) % kRingSize;
    state = kWaitingForClose;
}

void CMovieManager::UpdatePass3() {
    // 1. The picture of this frame.
    drawThisFrame = 0;
    const bool ready = texture && texture->FrameReady();
    if (ready) drawThisFrame = 1;
    BindMaterial(ready);
    switch (state) {
        case kIdle: {
            if (readIndex == writeIndex || Quitting()) break;
            if (queue[readIndex].flags & kFullScreen) {
                const uint32_t screens = hooks.openScreens ? hooks.openScreens() : 0;
                if (screens != 0 && !(screens & kEndOfChapterScreen)) break;
            }
            Start();
            break;
        }
        case kPlaying: {
            if (Quitting()) {
                state = kStopping;
                break;
            }
            const uint32_t flags = texture ? texture->Flags() : CMovieTexture::kEnded;
            if ((queue[readIndex].flags & kSkippable) && hooks.skipPressed && hooks.skipPressed())
                state = kStopping;
            else if (flags & CMovieTexture::kEnded)
                state = kStopping;
            break;
        }
        case kStopping:
            StopStep();
            break;
        case kWaitingForClose: {
            if (texture && !(texture->Flags() & CMovieTexture::kClosed)) break;
            if (hooks.setMovieSceneEnabled) hooks.setMovieSceneEnabled(false);
            if (readIndex != writeIndex && !Quitting())
                Start();
            else
                state = kIdle;
            break;
        }
        default:
            state = kIdle;
            break;
    }
}

void CMovieManager::UpdatePass4() {
    if (state == kPlaying && (queue[readIndex].flags & kFullScreen) && texture && hooks.showFullScreen)
        hooks.showFullScreen(*texture);
}
