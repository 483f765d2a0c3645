#include "engine/render/core/library/genericlib.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compat/gfx/gl/gl.h"
#include "compat/gfx/trace.h"
#include "engine/platform/containers/poolregistry.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/contract.h"
#include "engine/platform/sync/reports.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/screenshot.h"
#include "engine/render/core/device/sdlvideo.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/library/valueslots.h"
#include "engine/render/core/overlay/debugdraw.h"
#include "engine/render/core/records/idmanager.h"
#include "engine/render/core/records/stringallocator.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/abstractresources.h"
#include "engine/render/core/resources/module.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"

oxGfxGenericLib* g_GfxGenericLib = nullptr;
oxGfxTaggedObject* (*g_GfxConstantManagerFactory)() = nullptr;
oxGfxLib g_GfxLib;
oxGfxSceneHooks g_GfxSceneHooks;
oxGfxPostFxHooks g_GfxPostFxHooks;

class oxGfxNode;

namespace {

// Links of the hierarchies' child sets the shared pool is made with.
constexpr uint32_t kNodeSetLinks = 4096;

// The singletons in order of creation; Term deletes them in reverse.
struct ModuleList {
    static constexpr uint32_t kMaxModules = 64;
    uint32_t count = 0;
    oxGfxTaggedObject* entries[kMaxModules] = {};
} g_Modules;

// Makes the singleton when it does not exist and records it (a full list records nothing more).
bool Record(oxGfxTaggedObject* module) {
    if (g_Modules.count < ModuleList::kMaxModules) g_Modules.entries[g_Modules.count++] = module;
    return module != nullptr;
}

template <class T>
bool CreateModule(T*& singleton) {
    if (!singleton) singleton = new T;
    return Record(singleton);
}

// Takes a module that ends outside the list out of it.
void Forget(oxGfxTaggedObject* module) {
    for (uint32_t i = 0; i < g_Modules.count; ++i)
        if (g_Modules.entries[i] == module) g_Modules.entries[i] = nullptr;
}

// The modules whose owners are not part of the library yet: each holds its place and its tag.
enum TagModuleSlot : uint32_t {
    kTextureTagSlot,
    kSceneManagerSlot,
    kHashMapsSlot,
    kMaterialLibrarySlot,
    kHierarchySlot,
    kCameraSlot,
    kLightSlot,
    kHeightMapSlot,
    kHeightMapIndexSlot,
    kParameterBindingSlot,
    kValueSlotsSlot,
    kPostEffectSlot,
    kAttachmentSlot,
    kMultipleInstanceSlot,
    kProgressiveMeshSlot,
    kDebugDrawSlot,
    kTagModuleSlots,
};
oxGfxTaggedObject* g_TagModules[kTagModuleSlots] = {};

struct ModuleFactoryEntry {
    uint32_t tag;
    oxGfxModuleFactory factory;
};
ModuleFactoryEntry g_ModuleFactories[kTagModuleSlots] = {};

oxGfxModuleFactory FindModuleFactory(uint32_t tag) {
    for (const ModuleFactoryEntry& entry : g_ModuleFactories)
        if (entry.factory && entry.tag == tag) return entry.factory;
    return nullptr;
}

bool CreateTagModule(TagModuleSlot slot, const char (&tag)[5]) {
    if (!g_TagModules[slot])
        if (oxGfxModuleFactory factory = FindModuleFactory(MemoryOrderFourCC(tag)))
            g_TagModules[slot] = factory();
    if (!g_TagModules[slot]) g_TagModules[slot] = new oxGfxTagModule(MemoryOrderFourCC(tag));
    return Record(g_TagModules[slot]);
}

// The two render-thread listeners that create device buffers for copies made on other threads.
oxGfxBufferCreationListener* s_VertexBufferListener = nullptr;
oxGfxBufferCreationListener* s_IndexBufferListener = nullptr;

oxGfxBufferCreationListener* GetBufferListener(oxGfxBufferCreationListener*& listener, uint32_t kind) {
    if (!listener) {
        listener = new oxGfxBufferCreationListener(kind);
        if (listener && g_GfxMessageQueue) g_GfxMessageQueue->RegisterListener(kGfxMsgCreateBuffer, listener);
    }
    return listener;
}

// The types whose broadcasts the base loop handles.
constexpr uint32_t kBaseLoopTypes[] = {
    kGfxMsgCreateResources,
    kGfxMsgShaderLoad,
    kGfxMsgLoadResource,
    kGfxMsgRestoreObjects,
    kGfxMsgReleaseResources,
    kGfxMsgPointer,
    kGfxMsgResourcesReply,
    kGfxMsgDisplayListReply,
    kGfxMsgSetDisplayListValue,
    kGfxMsgCreateDisplayList,
    kGfxMsgScreenShot,
    kGfxMsgLuminance,
    kGfxMsgCall,
};

}  // namespace

oxGfxBufferCreationListener* GetVertexBufferListener() {
    return GetBufferListener(s_VertexBufferListener, 0);
}

oxGfxBufferCreationListener* GetIndexBufferListener() {
    return GetBufferListener(s_IndexBufferListener, 1);
}

void oxGfxSetModuleFactory(uint32_t tag, oxGfxModuleFactory factory) {
    for (ModuleFactoryEntry& entry : g_ModuleFactories)
        if (entry.factory && entry.tag == tag) {
            entry.factory = factory;
            return;
        }
    for (ModuleFactoryEntry& entry : g_ModuleFactories)
        if (!entry.factory) {
            entry = {tag, factory};
            return;
        }
}

uint32_t oxGfxGenericLib::PreInit() {
    g_Modules = {};
    bool ok = CreateModule(g_GfxLog);
    ok &= CreateModule(g_GfxThreadManager);
    if (!g_GfxPoolMutex.load() && g_GfxThreadManager)
        g_GfxPoolMutex.store(g_GfxThreadManager->CreateMutex("__MutexPool__"));
    ok &= g_GfxPoolMutex.load() != nullptr;
    ok &= CreateModule(g_GfxPoolRegistry);
    // The hierarchies' child sets: the demo's models hold more than a default pool's 1024 links, and a pool
    // that overflows chains a second one for the rest of the run.
    if (g_GfxPoolRegistry)
        g_GfxPoolRegistry->PresetCapacity<oxTree<oxSetTraits<oxGfxNode*>>::Node>(kNodeSetLinks);
    ok &= CreateModule(g_GfxStringAllocator);
    oxGfxInstallStringBlocks();
    ok &= CreateModule(g_GfxGenericLib);
    ok &= CreateModule(g_GfxVertexDeclarations);
    ok &= CreateTagModule(kTextureTagSlot, "TEXT");
    ok &= CreateModule(g_GfxIdManager);
    ok &= CreateTagModule(kSceneManagerSlot, "SCNM");
    ok &= CreateTagModule(kHashMapsSlot, "HASM");
    ok &= CreateModule(g_GfxSpecManager);
    if (g_GfxSpecManager) ok &= g_GfxSpecManager->Init() == 0;
    // The device resource classes have their generators before the resource manager registers them.
    oxGfxInstallDeviceResourceTypes();
    oxGfxInstallSceneDataTypes();
    ok &= CreateModule(g_GfxResourceManager);
    // The pools are sized before any module makes a resource (the texture manager makes the missing
    // texture): a pool cannot grow once it has handed out objects.
    if (g_GfxResourceManager) g_GfxResourceManager->Init(GetGfxConfig()->poolSizes);
    ok &= CreateModule(g_GfxMessageQueue);
    ok &= CreateTagModule(kMaterialLibrarySlot, "MLIB");
    ok &= CreateTagModule(kHierarchySlot, "HIEM");
    ok &= CreateTagModule(kCameraSlot, "CAMM");
    ok &= CreateTagModule(kLightSlot, "LIGM");
    ok &= CreateModule(g_GfxSpecKeyRegistry);
    ok &= CreateModule(g_GfxShaderManager);
    if (g_GfxShaderManager) g_GfxShaderManager->Init();
    ok &= Record(GetVertexBufferListener());
    ok &= Record(GetIndexBufferListener());
    ok &= CreateModule(g_GfxTextureManager);
    oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::GetInstance();
    ok &= Record(displayLists);
    ok &= CreateTagModule(kHeightMapSlot, "HMNG");
    ok &= CreateTagModule(kHeightMapIndexSlot, "HLIM");
    ok &= CreateModule(g_GfxRenderTargetManager);
    ok &= CreateModule(g_GfxShadowManager);
    oxGfxMaterialPool::Create();
    ok &= oxGfxMaterialPool::Pool() != nullptr;
    oxGfxPrimitivePool::Create();
    ok &= oxGfxPrimitivePool::Pool() != nullptr;
    // The constant manager belongs to the shader library, which installs its factory at start-up.
    if (g_GfxConstantManagerFactory && !g_TagModules[kParameterBindingSlot])
        g_TagModules[kParameterBindingSlot] = g_GfxConstantManagerFactory();
    ok &= CreateTagModule(kParameterBindingSlot, "CSTM");
    if (!g_TagModules[kValueSlotsSlot]) {
        auto* slots = new oxGfxSlotModule;
        g_TagModules[kValueSlotsSlot] = slots;
        ok &= slots->Init() == 0;
    }
    ok &= CreateTagModule(kValueSlotsSlot, "MFXI");
    ok &= CreateTagModule(kPostEffectSlot, "FXMG");
    ok &= CreateTagModule(kAttachmentSlot, "PROM");
    ok &= CreateTagModule(kMultipleInstanceSlot, "MUIM");
    ok &= CreateTagModule(kProgressiveMeshSlot, "PMSM");
    if (!g_TagModules[kDebugDrawSlot]) g_TagModules[kDebugDrawSlot] = oxGfxDebugDrawManager::GetInstance();
    ok &= CreateTagModule(kDebugDrawSlot, "DDMA");
    return ok ? 0 : 2;
}

uint32_t oxGfxGenericLib::ModuleCount() {
    return g_Modules.count;
}

const oxGfxTaggedObject* oxGfxGenericLib::Module(uint32_t index) {
    return index < g_Modules.count ? g_Modules.entries[index] : nullptr;
}

uint32_t oxGfxGenericLib::Term() {
    // The render thread uses the modules deleted below (the message queue its hand-shake posts to above
    // all): it ends first, also when no oxGfxLib::Term ended it.
    if (g_GfxGenericLib) g_GfxGenericLib->FinishRenderThread();
    // The display-list manager holds resources of the resource manager's pools: it ends first, also when
    // no render thread ended it.
    if (oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::Existing())
        Forget(displayLists);
    oxGfxGenericDisplayListManager::DestroyInstance();
    const uint32_t result = g_GfxGenericLib ? g_GfxGenericLib->ReleaseDirect3D() : 0;
    oxGfxMaterialPool::Destroy();
    oxGfxPrimitivePool::Destroy();
    // Each singleton's destructor clears its global pointer; the modules without one are cleared here.
    while (g_Modules.count > 0) {
        oxGfxTaggedObject*& entry = g_Modules.entries[--g_Modules.count];
        for (oxGfxTaggedObject*& slot : g_TagModules)
            if (slot == entry) slot = nullptr;
        if (entry == s_VertexBufferListener) s_VertexBufferListener = nullptr;
        if (entry == s_IndexBufferListener) s_IndexBufferListener = nullptr;
        delete entry;
        entry = nullptr;
    }
    oxGfxDestroyScreenState();
    oxGfxTypeRegistry::Shutdown();
    delete g_GfxPoolMutex.exchange(nullptr);
    return result;
}

oxGfxGenericLib::~oxGfxGenericLib() {
    FinishRenderThread();
    oxGfxGenericDisplayListManager::DestroyInstance();
    ReleaseDirect3D();
    delete lostHandler;
    lostHandler = nullptr;
    if (oxGfxThreadManager* manager = g_GfxThreadManager) {
        for (oxGfxEvent* event : {gameEvent, gameExitEvent, engineExitEvent, endOfFrameEvent,
                                  engineReadyEvent, messagesProcessedEvent})
            if (event) manager->DestroyEvent(event);
        manager->DestroyMutex(mutex);
    }
    if (g_GfxGenericLib == this) g_GfxGenericLib = nullptr;
}

uint32_t oxGfxGenericLib::Init(oxGfxBaseLoop* loop, const char* logFileName, compat::gfx::IDevice* device) {
    // The record types come first: loaders and exporters of graphics records need them.
    oxGfxTypeRegistry::Init();
    oxGfxTypeRegistry::RegisterVectorTypes();
    // Then the log, so that the start-up's own reports are kept.
    uint32_t logResult = g_GfxLog ? g_GfxLog->Open(logFileName) : 0;
    // The log cannot tell that it is missing: the reason goes to standard error, so that the result 3
    // is never taken for a failure of the graphics card.
    if (logResult != 0 && g_GfxLog)
        std::fprintf(stderr, "Cannot write the render log %s: %s\n", logFileName,
                     std::strerror(g_GfxLog->OpenError()));
    oxGfxCreateScreenState();
    if (uint32_t result = InitDirect3D(device, loop)) return result;
    if (renderThread) engineReadyEvent->Receive();
    // A full-screen window takes the keyboard at once.
    if (baseLoop && baseLoop->fullScreen && window) FocusWindow();
    if (!deviceWrapper || !baseLoop || !baseLoop->Ready()) return 1;
    if (oxGfxInitParams* settings = GetGfxConfig()) deviceWrapper->mipLodBias = settings->mipmapBias;
    return logResult;
}

uint32_t oxGfxGenericLib::InitDirect3D(compat::gfx::IDevice* device, oxGfxBaseLoop* loop) {
    externalDevice = device;
    baseLoop = loop;
    // A host that brings its own device runs no render thread: it has no use for a system or a window.
    if (device) return RegisterMessageTypes() != 0 ? 1 : 0;
    if (CreateSystem() != 0) return 1;
    if (RegisterMessageTypes() != 0) return 1;
    return CreateSyncObjects();
}

uint32_t oxGfxGenericLib::CreateSystem() {
    oxGfxInitParams* settings = GetGfxConfig();
    if (!settings) return 1;
    StartVideo();  // the window reports it when there is none
    if (!direct3D) direct3D = oxGfxCreateSystem(settings->deviceBackend);
    if (!direct3D) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxGenericLib::InitDirect3D() - No graphics system \"%s\"",
                       settings->deviceBackend);
        return 1;
    }
    adapters.Build(*direct3D, baseLoop ? baseLoop->aspectRatio : 1.0f);
    return 0;
}

uint32_t oxGfxGenericLib::ReleaseDirect3D() {
    adapters.Clear();
    uint32_t remaining = 0;
    if (direct3D) remaining = direct3D->Release();
    direct3D = nullptr;
    StopVideo();
    return remaining > 0 ? 1 : 0;
}

uint32_t oxGfxGenericLib::CreateDevice(const oxGfxAdapter& adapter, uint32_t mode, oxGfxDepthFormat depth,
                                       const oxGfxDeviceSettings& settings) {
    if (deviceWrapper) {
        oxGfxLogPrintf(kGfxLogWarning, "oxGfxGenericLib::CreateDevice() - Destroying previous device!");
        // The targets made on the previous device go with it; the new device makes its own.
        if (g_GfxRenderTargetManager) g_GfxRenderTargetManager->Clear();
        const uint32_t released = deviceWrapper->ReleaseWrappedDevice();
        delete deviceWrapper;
        deviceWrapper = nullptr;
        if (released != 0) return released;
    }
    deviceWrapper = new oxGfxPCDevice;
    if (!deviceWrapper) return 2;
    if (externalDevice) return deviceWrapper->WrapDevice(externalDevice);
    const oxGfxDisplayMode* chosen = adapter.GetMode(mode);
    uint32_t result = chosen && direct3D ? deviceWrapper->CreateDevice(direct3D, adapter.Ordinal(), *chosen,
                                                                       depth, settings, window)
                                         : 4;
    // A refused card reports why (its failure reason); any other failure its result.
    const bool refused = result == 1 && deviceWrapper->failureReason != 0xFFFFFFFF;
    errorCode = static_cast<int32_t>(refused ? deviceWrapper->failureReason : result);
    errorDetail[0] = '\0';
    if (result != 0 && !refused && direct3D && std::strcmp(direct3D->BackendName(), "gl") == 0) {
        // Not a card too weak for the game: no OpenGL context at all. The player is told that, and why.
        const std::string why = compat::gfx::GlDeviceFailure();
        if (!why.empty()) {
            errorCode = kGfxErrorNoGraphicsContext;
            std::snprintf(errorDetail, sizeof(errorDetail), "No OpenGL context could be made: %s.",
                          why.c_str());
            oxGfxLogPrintf(kGfxLogError, "oxGfxGenericLib::CreateDevice() - %s", errorDetail);
        }
    }
    if (refused)
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxGenericLib::CreateDevice() - The graphics card was refused (reason %u)",
                       deviceWrapper->failureReason);
    if (result != 0) {
        delete deviceWrapper;
        deviceWrapper = nullptr;
        return result;
    }
    oxGfxLogPrintf(kGfxLogInfo, "oxGfxGenericLib::CreateDevice() - %s device, %ux%u, %u bits, %s",
                   direct3D->BackendName(), chosen->backBufferWidth, chosen->backBufferHeight,
                   chosen->bitsPerPixel, settings.fullScreen ? "full screen" : "in a window");
    if (!lostHandler) lostHandler = new oxGfxDeviceLostHandler;
    lostHandler->SetOwner(this);
    lostHandler->device = deviceWrapper;
    deviceWrapper->lostHandler = lostHandler;
    oxGfxInitParams* config = GetGfxConfig();
    if (compat::gfx::RecordingDevice* recording =
            compat::gfx::AsRecording(compat::gfx::TracedDevice(deviceWrapper->Cache()->Device())))
        recording->Log().SetEnabled(config && config->recordDeviceCalls);
    return 0;
}

void oxGfxGenericLib::SetWindowFlag(std::atomic<uint8_t>& flag, uint8_t value, FlagCallback callback) {
    if (flag.exchange(value, std::memory_order_acq_rel) != value && callback) callback(value);
}

uint32_t oxGfxGenericLib::RegisterMessageTypes() {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    oxGfxInitParams* settings = GetGfxConfig();
    if (!queue || !settings) return 1;
    if (RegisterLibraryMessageGenerators(*queue) != 0) return 2;
    if (queue->Init(settings->mainRingBytes, settings->replyRingBytes) != 0) return 2;
    if (baseLoop)
        for (uint32_t type : kBaseLoopTypes)
            if (queue->RegisterListener(type, baseLoop) != 0) return 2;
    return 0;
}

uint32_t oxGfxGenericLib::CreateSyncObjects() {
    oxGfxThreadManager* manager = oxGfxThreadManager::Instance();
    if (!manager) return 1;
    mutex = manager->CreateMutex("zuDidozuvo Mutex");
    endOfFrameEvent = manager->CreateEvent("zuDidozuvo EOF Event");
    engineReadyEvent = manager->CreateEvent("zuDidozuvo Engine Ready Event");
    messagesProcessedEvent = manager->CreateEvent("zuDidozuvo Messages Processed Event");
    gameEvent = manager->CreateEvent("Game Event");
    gameExitEvent = manager->CreateEvent("Game Exit Event");
    engineExitEvent = manager->CreateEvent("Engine Exit Event");
    // Without its events or its thread nothing would ever end the start-up wait: report a failed start.
    if (!endOfFrameEvent || !engineReadyEvent || !messagesProcessedEvent || !gameEvent || !gameExitEvent ||
        !engineExitEvent) {
        g_GfxLib.Error(
            "oxGfxGenericLib::CreateSyncObjects() - The render thread's events could not be created");
        return 1;
    }
    renderThread = manager->CreateThread("zuDidozuvo Thread", &RenderThreadMain);
    if (!renderThread) {
        g_GfxLib.Error("oxGfxGenericLib::CreateSyncObjects() - The render thread could not be started");
        return 1;
    }
    return 0;
}

uint32_t oxGfxGenericLib::RenderThreadMain() {
    zorva::TakeThreadRole(zorva::ThreadRole::kRender);
    if (g_GfxGenericLib && g_GfxGenericLib->baseLoop) g_GfxGenericLib->baseLoop->Run();
    zorva::ReleaseThreadRole(zorva::ThreadRole::kRender);
    return 0;
}

uint32_t oxGfxGenericLib::BeginFrame() {
    if (!endOfFrameEvent) return 1;
    if (g_GfxSceneHooks.beforeWait) g_GfxSceneHooks.beforeWait();
    endOfFrameEvent->Receive();
    // The render thread is idle until EndFrame.
    oxGfxIdManager::Instance()->CollectReleased();
    if (g_GfxSceneHooks.afterCollect) g_GfxSceneHooks.afterCollect();
    if (g_GfxSlotModule) g_GfxSlotModule->Publish();
    if (oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::GetInstance())
        displayLists->BeginFrame();
    if (g_GfxShadowManager) g_GfxShadowManager->ResetFrame();
    // Neither thread sets option sets now: the option sets both set during the frame join the shared map.
    if (g_GfxSpecManager) g_GfxSpecManager->MergeThreadMaps();
    return 0;
}

uint32_t oxGfxGenericLib::EndFrame() {
    if (!gameEvent || !g_GfxMessageQueue) return 1;
    gameEvent->Send();
    // The render thread, woken by the event, waits for this message before it draws.
    uint32_t result = g_GfxMessageQueue->Post(kGfxMsgEndOfFrame) ? 0 : 1;
    if (g_GfxSceneHooks.endFrame) g_GfxSceneHooks.endFrame();
    return result;
}

void oxGfxGenericLib::RequestStop() {
    if (engineReadyEvent) engineReadyEvent->Send();
}

void oxGfxGenericLib::FinishRenderThread() {
    if (!renderThread) return;
    oxGfxBaseLoop::State state = baseLoop ? baseLoop->RenderState() : oxGfxBaseLoop::State::Ended;
    if (state == oxGfxBaseLoop::State::Running) {
        RequestStop();
        BeginFrame();
        EndFrame();
        engineExitEvent->Receive();
    }
    if (state == oxGfxBaseLoop::State::Running || state == oxGfxBaseLoop::State::Stopping)
        gameExitEvent->Send();
    g_GfxThreadManager->DestroyThread(renderThread);
    renderThread = nullptr;
    renderThreadEnded = true;
}

oxGfxLib::oxGfxLib() : oxLib("zuDidozuvo", 0, 53, 4, "May 16 2008", "10:35:02") {
    // The safe pools and byte rings report into the render log.
    g_GfxReportChannel.store(this, std::memory_order_release);
}

uint32_t oxGfxLib::Init() {
    oxGfxInitParams* config = GetGfxConfig();
    if (!Sink()) SetSink(&g_GfxReportHandler);
    uint32_t result = g_GfxGenericLib && config ? g_GfxGenericLib->Init(config->baseLoop, config->logFileName,
                                                                        config->externalDevice)
                                                : 1;
    Error("----------------------------------");
    Error("zuDidozuvo v%u.%u.%u", versionMajor, versionMinor, versionRevision);
    Error("----------------------------------");
    Error("  - Initialization in progress...");
    return result;
}

void oxGfxLib::Term() {
    // The render thread ends before the loop it runs is deleted.
    if (g_GfxGenericLib) g_GfxGenericLib->FinishRenderThread();
    if (settings) {
        delete settings->baseLoop;
        delete settings;
        settings = nullptr;
    }
    oxGfxGenericLib::Term();
}

void oxGfxLib::StopRenderThread() {
    if (!settings) return;
    if (settings->baseLoop && g_GfxGenericLib) g_GfxGenericLib->RequestStop();
    settings->poolSizes.Free();
}
