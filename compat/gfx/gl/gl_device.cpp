#include "compat/gfx/gl/gl_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compat/gfx/gl/gl.h"

namespace compat::gfx {

namespace {

std::atomic<void (*)(bool, const char*)> g_LogSink{nullptr};
std::atomic<GlPresentHook> g_PresentHook{nullptr};
std::atomic<void*> g_PresentHookUser{nullptr};
std::mutex g_FailureMutex;
std::string g_DeviceFailure;

void SetDeviceFailure(const std::string& why) {
    std::lock_guard lock(g_FailureMutex);
    g_DeviceFailure = why;
}

Result CreateGlSystem(ISystem** system) {
    if (system == nullptr) return kErrInvalidCall;
    *system = new gl::System();
    return kOk;
}

}  // namespace

void RegisterGlBackend() {
    RegisterBackend("gl", &CreateGlSystem);
}

void SetGlPresentHook(GlPresentHook hook, void* user) {
    g_PresentHookUser.store(user);
    g_PresentHook.store(hook);
}

void SetGlLogSink(void (*sink)(bool warning, const char* line)) {
    g_LogSink.store(sink);
}

std::string GlDeviceFailure() {
    std::lock_guard lock(g_FailureMutex);
    return g_DeviceFailure;
}

std::string GlRendererOf(IDevice* device) {
    auto* gl = dynamic_cast<gl::Device*>(device);
    return gl != nullptr ? gl->Renderer() : std::string();
}

namespace gl {

void Log(const std::string& line, bool warning) {
    if (auto sink = g_LogSink.load())
        sink(warning, line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void LogOnce(const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        if (!logged.insert(line).second) return;
    }
    Log(line);
}

namespace {

using recording::Node;
using recording::Surface;

// Formats without an OpenGL match: the system reports them unsupported.
constexpr Format kNoMatch[] = {Format::R8G8B8,      Format::R3G3B2,       Format::A8R3G3B2, Format::A8P8,
                               Format::P8,          Format::A4L4,         Format::L6V5U5,   Format::X8L8V8U8,
                               Format::A2W10V10U10, Format::Q16W16V16U16, Format::CxV8U8,   Format::D15S1,
                               Format::D24X4S4,     Format::D24FS8};

void ColorOf(uint32_t argb, float* rgba) {
    rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(argb >> 24) / 255.0f;
}

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool Intersect(Rect& a, const Rect& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a.left < a.right && a.top < a.bottom;
}

uint32_t BytesPerPixel(const GlFormat& f) {
    switch (f.type) {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE:
            break;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT:
        case GL_HALF_FLOAT:
            return f.format == GL_RED ? 2 : f.format == GL_RG ? 4 : 8;
        case GL_FLOAT:
            return f.format == GL_RED || f.format == GL_DEPTH_COMPONENT ? 4 : f.format == GL_RG ? 8 : 16;
        case GL_UNSIGNED_SHORT_5_6_5:
        case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        case GL_UNSIGNED_SHORT_4_4_4_4_REV:
            return 2;
        default:
            return 4;
    }
    return f.format == GL_RED ? 1 : f.format == GL_RG ? 2 : 4;
}

}  // namespace

// ---- System --------------------------------------------------------------------------------------------

System::System() {
    ISystem* inner = nullptr;
    CreateRecordingSystem(&inner);
    inner_ = AsRecording(inner);
    inner_->Log().SetEnabled(false);
    for (Format f : kNoMatch)
        inner_->SetFormatSupport(f, false, 0);
}

System::~System() {
    inner_->Release();
}

uint32_t System::Release() {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

Result System::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                                 ResourceType resourceType, Format checkFormat) {
    // sRGB reads go through views of the 8-bit and DXT formats, sRGB writes through views of the 8-bit ones.
    GlFormat f;
    if ((usage & kUsageQuerySrgbWrite) != 0 &&
        (!LookUpFormat(checkFormat, &f) || SrgbViewFormat(f.internal) != GL_SRGB8_ALPHA8))
        return kErrNotAvailable;
    if ((usage & kUsageQuerySrgbRead) != 0 &&
        (!LookUpFormat(checkFormat, &f) || SrgbViewFormat(f.internal) == 0))
        return kErrNotAvailable;
    return inner_->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, checkFormat);
}

Result System::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat,
                                          bool windowed, MultisampleType multiSample,
                                          uint32_t* qualityLevels) {
    // Targets are single-sampled framebuffer objects.
    if (multiSample != MultisampleType::None) return kErrNotAvailable;
    return inner_->CheckDeviceMultiSampleType(adapter, type, surfaceFormat, windowed, multiSample,
                                              qualityLevels);
}

Result System::CreateDevice(uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
                            PresentParameters* params, IDevice** device) {
    if (device == nullptr) return kErrInvalidCall;
    *device = nullptr;
    if (params != nullptr && params->multiSampleType != MultisampleType::None) {
        LogOnce("gl: CreateDevice: multisampled back buffers are not supported");
        return kErrNotAvailable;
    }
    IDevice* created = nullptr;
    Result r = inner_->CreateDevice(adapter, type, focusWindow, behaviorFlags, params, &created);
    if (Failed(r)) return r;
    auto* inner = dynamic_cast<recording::Device*>(created);
    inner->Log().SetEnabled(false);
    auto* gl = new Device(*this, inner);
    void* window = params != nullptr && params->deviceWindow != nullptr ? params->deviceWindow : focusWindow;
    std::string error;
    if (!gl->Init(window, &error)) {
        gl::Log("gl: CreateDevice: " + error);
        SetDeviceFailure(error);
        gl->Detach();
        inner->Release();
        return kErrNotAvailable;
    }
    SetDeviceFailure("");
    // The limits are the context's own, not the recording backend's: the engine's capability check
    // must be able to refuse a driver.
    Caps caps{};
    inner_->GetDeviceCaps(adapter, type, &caps);
    gl->QueryCaps(&caps);
    inner_->SetCaps(caps);
    gl->SetCaps(caps);
    *device = gl;
    return kOk;
}

// ---- Device: life --------------------------------------------------------------------------------------

Device::Device(System& system, recording::Device* inner) : system_(system), inner_(inner) {
    system_.AddRef();
}

Device::~Device() {
    system_.Release();
}

void Device::Detach() {
    inner_->SetOuter(nullptr, nullptr);
    inner_->SetPixelWork(true);
    delete this;
}

bool Device::Init(void* window, std::string* error) {
    if (!context_.Create(window, error)) return false;
    owner_ = std::this_thread::get_id();
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer_ = renderer != nullptr ? renderer : "";
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glGenSamplers(20, samplers_);
    for (GLuint unit = 0; unit < 20; ++unit)
        glBindSampler(unit, samplers_[unit]);
    glGenBuffers(1, &scratchVertices_);
    glGenBuffers(1, &scratchIndices_);
    glGenFramebuffers(1, &readFramebuffer_);
    glGenFramebuffers(1, &drawFramebuffer_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Direct3D's front faces are clockwise on screen; with rows flipped they are counter-clockwise here.
    glFrontFace(GL_CCW);
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && std::strcmp(name, "GL_ARB_texture_view") == 0) textureViews_ = true;
    }
    inner_->SetPixelWork(false);
    inner_->SetOuter(this, this);
    attached_ = true;
    return true;
}

void Device::DeviceDestroyed() {
    // The last object of the device is gone: every GL name goes with the context.
    if (std::this_thread::get_id() != owner_) context_.MakeCurrent();
    FlushDeleted();
    delete this;
}

void Device::QueryCaps(Caps* caps) const {
    // An error left by earlier calls would be taken for the first query's.
    while (glGetError() != GL_NO_ERROR) {
    }
    const auto query = [](GLenum name, uint32_t fallback) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return glGetError() == GL_NO_ERROR && value > 0 ? static_cast<uint32_t>(value) : fallback;
    };
    caps->maxTextureWidth = caps->maxTextureHeight = query(GL_MAX_TEXTURE_SIZE, 0);
    caps->maxUserClipPlanes = query(GL_MAX_CLIP_DISTANCES, 0);
    // Each vertex element is an attribute with a buffer of its own (glVertexAttribPointer), so the streams
    // are bounded by the attributes, which every 3.3 context can be asked for (the binding points of 4.3
    // are not used, and a 3.3 driver without them would be refused for want of streams).
    caps->maxStreams = std::min<uint32_t>(query(GL_MAX_VERTEX_ATTRIBS, 0), 16);
    caps->maxStreamStride = query(GL_MAX_VERTEX_ATTRIB_STRIDE, 2048);  // OpenGL's least, before 4.4
    // The translated shaders keep their float constants in one vec4 array.
    caps->maxVertexShaderConst = query(GL_MAX_VERTEX_UNIFORM_COMPONENTS, 0) / 4;
    // The device binds at most four colour targets, as Direct3D 9 does.
    caps->numSimultaneousRTs =
        std::min<uint32_t>({query(GL_MAX_DRAW_BUFFERS, 0), query(GL_MAX_COLOR_ATTACHMENTS, 0), 4});
    const uint32_t maxIndex = query(GL_MAX_ELEMENT_INDEX, caps->maxVertexIndex);
    caps->maxVertexIndex = std::min(maxIndex, caps->maxVertexIndex);
}

Result Device::GetSystem(ISystem** system) {
    if (system == nullptr) return kErrInvalidCall;
    system_.AddRef();
    *system = &system_;
    return kOk;
}

bool Device::Unsupported(const char* call, const std::string& why) {
    LogOnce(std::string("gl: ") + call + ": " + why);
    return false;
}

bool Device::OnGlThread(const char* call) {
    if (std::this_thread::get_id() == owner_) {
        FlushDeleted();
        return true;
    }
    return Unsupported(call, "called off the thread that owns the OpenGL context");
}

void Device::FlushDeleted() {
    if (!deadTextures_.empty())
        glDeleteTextures(static_cast<GLsizei>(deadTextures_.size()), deadTextures_.data());
    if (!deadBuffers_.empty())
        glDeleteBuffers(static_cast<GLsizei>(deadBuffers_.size()), deadBuffers_.data());
    if (!deadFramebuffers_.empty())
        glDeleteFramebuffers(static_cast<GLsizei>(deadFramebuffers_.size()), deadFramebuffers_.data());
    if (!deadQueries_.empty())
        glDeleteQueries(static_cast<GLsizei>(deadQueries_.size()), deadQueries_.data());
    for (GLuint p : deadPrograms_)
        glDeleteProgram(p);
    for (GLuint s : deadShaders_)
        glDeleteShader(s);
    deadTextures_.clear();
    deadBuffers_.clear();
    deadFramebuffers_.clear();
    deadQueries_.clear();
    deadPrograms_.clear();
    deadShaders_.clear();
}

void Device::DeleteQueryLater(GLuint name) {
    deadQueries_.push_back(name);
}

void Device::NodeDestroyed(Node& node) {
    if (auto t = textures_.find(&node); t != textures_.end()) {
        if (t->second.name != 0) deadTextures_.push_back(t->second.name);
        if (t->second.srgbView != 0) deadTextures_.push_back(t->second.srgbView);
        textures_.erase(t);
    }
    if (auto b = buffers_.find(&node); b != buffers_.end()) {
        if (b->second.name != 0) deadBuffers_.push_back(b->second.name);
        buffers_.erase(b);
    }
    if (auto s = stages_.find(&node); s != stages_.end()) {
        if (s->second.stage.shader != 0) deadShaders_.push_back(s->second.stage.shader);
        stages_.erase(s);
        for (auto p = programs_.begin(); p != programs_.end();) {
            if (p->first.first == &node || p->first.second == &node) {
                if (&p->second == program_) program_ = nullptr;
                if (p->second.program == usedProgram_) usedProgram_ = 0;  // OpenGL may give the name again
                deadPrograms_.push_back(p->second.program);
                p = programs_.erase(p);
            } else {
                ++p;
            }
        }
        for (auto f = failedPrograms_.begin(); f != failedPrograms_.end();)
            f = f->first == &node || f->second == &node ? failedPrograms_.erase(f) : std::next(f);
        vertexStage_ = nullptr;
        pixelStage_ = nullptr;
    }
    for (auto* map : {&framebuffers_, &srgbFramebuffers_}) {
        for (auto f = map->begin(); f != map->end();) {
            if (std::find(f->first.begin(), f->first.end(), &node) != f->first.end()) {
                deadFramebuffers_.push_back(f->second);
                f = map->erase(f);
            } else {
                ++f;
            }
        }
    }
    if (std::find(boundTargets_.begin(), boundTargets_.end(), &node) != boundTargets_.end())
        boundTargets_ = {};
    if (std::this_thread::get_id() == owner_) FlushDeleted();
}

void Device::BeforeLock(Node& node) {
    auto* surface = dynamic_cast<Surface*>(&node);
    if (surface == nullptr) return;
    Node& root = surface->Root();
    const bool ofTexture = dynamic_cast<recording::Texture*>(&root) != nullptr ||
                           dynamic_cast<recording::CubeTexture*>(&root) != nullptr;
    auto found = textures_.find(ofTexture ? &root : static_cast<Node*>(surface));
    if (found == textures_.end() || !found->second.gpuNewer) return;
    if (std::this_thread::get_id() != owner_) {
        Unsupported("LockRect", "reading drawn pixels off the thread that owns the OpenGL context");
        return;
    }
    ReadBack(*surface);
}

void Device::MipLevelsWanted(Node& texture) {
    // A texture not yet in OpenGL gets its levels made when it is first uploaded.
    auto found = textures_.find(&texture);
    if (found == textures_.end() || !found->second.autoMip) return;
    auto* base = dynamic_cast<IBaseTexture*>(&texture);
    found->second.mipsWanted = true;
    found->second.mipFilter = base != nullptr ? base->GetAutoGenFilterType() : kTexFilterLinear;
}

// ---- Textures and surfaces -----------------------------------------------------------------------------

bool Device::MakeStore(TexStore& store, GLenum target, Format format, uint32_t width, uint32_t height,
                       uint32_t depth, uint32_t levels, uint32_t usage) {
    if (!LookUpFormat(format, &store.gl)) return false;
    store.target = target;
    store.format = format;
    store.width = width;
    store.height = height;
    store.depth = depth;
    store.levels = std::max(1u, levels);
    store.autoMip = (usage & kUsageAutoGenMipmap) != 0;
    uint32_t glLevels = store.levels;
    if (store.autoMip) {
        glLevels = 1;
        for (uint32_t s = std::max(width, height); s > 1; s >>= 1)
            ++glLevels;
    }
    glGenTextures(1, &store.name);
    glBindTexture(target, store.name);
    if (target == GL_TEXTURE_3D)
        glTexStorage3D(target, static_cast<GLsizei>(glLevels), store.gl.internal, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), static_cast<GLsizei>(depth));
    else
        glTexStorage2D(target, static_cast<GLsizei>(glLevels), store.gl.internal, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(glLevels - 1));
    if (!store.gl.depth) glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, store.gl.swizzle);
    return true;
}

void Device::UploadSurface(TexStore& store, GLenum target, GLint level, Surface& surface) {
    if (!surface.HasBytes() || store.gl.depth) return;
    const recording::SurfaceSpec& spec = surface.spec();
    const uint8_t* bytes = surface.Bytes();
    const uint32_t pitch = surface.Pitch();
    const uint32_t tight = FormatPitch(spec.format, spec.width);
    const uint32_t rows = FormatRows(spec.format, spec.height);
    std::vector<uint8_t> packed;
    if (pitch != tight) {
        packed.resize(uint64_t{tight} * rows);
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(packed.data() + uint64_t{y} * tight, bytes + uint64_t{y} * pitch, tight);
        bytes = packed.data();
    }
    glBindTexture(store.target, store.name);
    const auto w = static_cast<GLsizei>(spec.width);
    const auto h = static_cast<GLsizei>(spec.height);
    if (store.gl.compressed)
        glCompressedTexSubImage2D(target, level, 0, 0, w, h, store.gl.internal,
                                  static_cast<GLsizei>(uint64_t{tight} * rows), bytes);
    else
        glTexSubImage2D(target, level, 0, 0, w, h, store.gl.format, store.gl.type, bytes);
}

TexStore* Device::TextureStore(Node& root) {
    TexStore& store = textures_[&root];
    if (auto* t = dynamic_cast<recording::Texture*>(&root)) {
        const recording::TextureSpec& spec = t->spec();
        SurfaceDesc d{};
        t->GetLevelDesc(0, &d);
        if (store.name == 0 &&
            !MakeStore(store, GL_TEXTURE_2D, spec.format, d.width, d.height, 1, spec.levels, spec.usage))
            return nullptr;
        if (store.generation != root.generation) {
            for (uint32_t l = 0; l < spec.levels; ++l)
                UploadSurface(store, GL_TEXTURE_2D, static_cast<GLint>(l), *t->Level(l));
        }
    } else if (auto* c = dynamic_cast<recording::CubeTexture*>(&root)) {
        const recording::TextureSpec& spec = c->spec();
        SurfaceDesc d{};
        c->GetLevelDesc(0, &d);
        if (store.name == 0 && !MakeStore(store, GL_TEXTURE_CUBE_MAP, spec.format, d.width, d.height, 1,
                                          spec.levels, spec.usage))
            return nullptr;
        if (store.generation != root.generation) {
            for (uint32_t l = 0; l < spec.levels; ++l)
                for (uint32_t f = 0; f < kCubeFaceCount; ++f)
                    UploadSurface(store, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, static_cast<GLint>(l),
                                  *c->Face(static_cast<CubeFace>(f), l));
        }
    } else if (auto* v = dynamic_cast<recording::VolumeTexture*>(&root)) {
        const recording::TextureSpec& spec = v->spec();
        VolumeDesc d{};
        v->GetLevelDesc(0, &d);
        if (store.name == 0 && !MakeStore(store, GL_TEXTURE_3D, spec.format, d.width, d.height, d.depth,
                                          spec.levels, spec.usage))
            return nullptr;
        if (store.generation != root.generation) {
            glBindTexture(GL_TEXTURE_3D, store.name);
            for (uint32_t l = 0; l < spec.levels; ++l) {
                recording::Volume& volume = *v->Level(l);
                const recording::VolumeSpec& vs = volume.spec();
                const uint8_t* bytes = volume.Bytes();
                if (store.gl.compressed)
                    glCompressedTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(l), 0, 0, 0,
                                              static_cast<GLsizei>(vs.width), static_cast<GLsizei>(vs.height),
                                              static_cast<GLsizei>(vs.depth), store.gl.internal,
                                              static_cast<GLsizei>(volume.ByteSize()), bytes);
                else
                    glTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(l), 0, 0, 0,
                                    static_cast<GLsizei>(vs.width), static_cast<GLsizei>(vs.height),
                                    static_cast<GLsizei>(vs.depth), store.gl.format, store.gl.type, bytes);
            }
        }
    } else if (auto* s = dynamic_cast<Surface*>(&root)) {
        const recording::SurfaceSpec& spec = s->spec();
        if (store.name == 0 &&
            !MakeStore(store, GL_TEXTURE_2D, spec.format, spec.width, spec.height, 1, 1, spec.usage))
            return nullptr;
        if (store.generation != root.generation) UploadSurface(store, GL_TEXTURE_2D, 0, *s);
    } else {
        textures_.erase(&root);
        return nullptr;
    }
    if (store.generation != root.generation || store.mipsWanted) {
        if (store.autoMip) {
            // OpenGL chooses its own filter: point generation asks for the fastest, the others for the best.
            glHint(GL_GENERATE_MIPMAP_HINT,
                   store.mipsWanted && store.mipFilter == kTexFilterPoint ? GL_FASTEST : GL_NICEST);
            glBindTexture(store.target, store.name);
            glGenerateMipmap(store.target);
        }
        store.generation = root.generation;
        store.mipsWanted = false;
    }
    return &store;
}

bool Device::Resolve(Surface* surface, Attachment* out) {
    if (surface == nullptr) return false;
    Node& root = surface->Root();
    Node* key = surface;
    GLenum target = GL_TEXTURE_2D;
    GLint level = 0;
    if (auto* t = dynamic_cast<recording::Texture*>(&root)) {
        key = t;
        for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
            if (t->Level(l) == surface) level = static_cast<GLint>(l);
    } else if (auto* c = dynamic_cast<recording::CubeTexture*>(&root)) {
        key = c;
        for (uint32_t l = 0; l < c->GetLevelCount(); ++l)
            for (uint32_t f = 0; f < kCubeFaceCount; ++f)
                if (c->Face(static_cast<CubeFace>(f), l) == surface) {
                    level = static_cast<GLint>(l);
                    target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
                }
    }
    TexStore* store = key == surface ? nullptr : TextureStore(*key);
    if (key == surface) {
        // A surface of its own (a target, a depth buffer, a back buffer, a plain surface): its generation
        // counts on its container (the swap chain of a back buffer), its pixels are its own.
        TexStore& own = textures_[surface];
        const recording::SurfaceSpec& spec = surface->spec();
        if (own.name == 0 &&
            !MakeStore(own, GL_TEXTURE_2D, spec.format, spec.width, spec.height, 1, 1, spec.usage)) {
            textures_.erase(surface);
            return false;
        }
        if (own.generation != root.generation) {
            UploadSurface(own, GL_TEXTURE_2D, 0, *surface);
            own.generation = root.generation;
        }
        store = &own;
    }
    if (store == nullptr) return false;
    out->store = store;
    out->target = target;
    out->level = level;
    out->width = surface->spec().width;
    out->height = surface->spec().height;
    return true;
}

bool Device::ReadBack(Surface& surface) {
    Attachment a;
    if (!Resolve(&surface, &a) || a.store->gl.compressed || a.store->gl.depth) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.target, a.store->name, a.level);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const uint32_t bpp = BytesPerPixel(a.store->gl);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(surface.Pitch() / bpp));
    glReadPixels(0, 0, static_cast<GLsizei>(a.width), static_cast<GLsizei>(a.height), a.store->gl.format,
                 a.store->gl.type, surface.Bytes());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    boundTargets_ = {};
    return true;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, ITexture** texture, void* sharedHandle) {
    GlFormat f;
    if (!LookUpFormat(format, &f))
        Unsupported("CreateTexture",
                    "no OpenGL format for format " + std::to_string(static_cast<uint32_t>(format)));
    return inner_->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
}

Result Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                   uint32_t usage, Format format, Pool pool, IVolumeTexture** texture,
                                   void* sharedHandle) {
    GlFormat f;
    if (!LookUpFormat(format, &f))
        Unsupported("CreateVolumeTexture",
                    "no OpenGL format for format " + std::to_string(static_cast<uint32_t>(format)));
    return inner_->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture,
                                       sharedHandle);
}

Result Device::CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, ICubeTexture** texture, void* sharedHandle) {
    GlFormat f;
    if (!LookUpFormat(format, &f))
        Unsupported("CreateCubeTexture",
                    "no OpenGL format for format " + std::to_string(static_cast<uint32_t>(format)));
    return inner_->CreateCubeTexture(edgeLength, levels, usage, format, pool, texture, sharedHandle);
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultisampleType multiSample,
                                  uint32_t multisampleQuality, bool lockable, ISurface** surface,
                                  void* sharedHandle) {
    if (multiSample != MultisampleType::None) {
        Unsupported("CreateRenderTarget", "multisampled targets are not supported");
        return kErrNotAvailable;
    }
    return inner_->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable,
                                      surface, sharedHandle);
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         MultisampleType multiSample, uint32_t multisampleQuality,
                                         bool discard, ISurface** surface, void* sharedHandle) {
    if (multiSample != MultisampleType::None) {
        Unsupported("CreateDepthStencilSurface", "multisampled depth buffers are not supported");
        return kErrNotAvailable;
    }
    return inner_->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard,
                                             surface, sharedHandle);
}

Result Device::CreateAdditionalSwapChain(PresentParameters* params, ISwapChain** swapChain) {
    Unsupported("CreateAdditionalSwapChain", "one window per device");
    (void)params;
    if (swapChain != nullptr) *swapChain = nullptr;
    return kErrNotAvailable;
}

// ---- Copies --------------------------------------------------------------------------------------------

Result Device::UpdateSurface(ISurface* source, const Rect* sourceRect, ISurface* dest,
                             const int32_t* destPoint) {
    auto lock = Lock();
    const Result r = inner_->UpdateSurface(source, sourceRect, dest, destPoint);
    if (Succeeded(r))
        if (Surface* to = inner_->Resolve<Surface>(dest)) {
            to->Written();
            if (auto t = textures_.find(&to->Root()); t != textures_.end()) t->second.gpuNewer = false;
            if (auto t = textures_.find(to); t != textures_.end()) t->second.gpuNewer = false;
        }
    return r;
}

Result Device::UpdateTexture(IBaseTexture* source, IBaseTexture* dest) {
    auto lock = Lock();
    const Result r = inner_->UpdateTexture(source, dest);
    if (Succeeded(r))
        if (auto* node = dynamic_cast<Node*>(dest)) {
            node->Written();
            if (auto t = textures_.find(node); t != textures_.end()) t->second.gpuNewer = false;
        }
    return r;
}

Result Device::GetRenderTargetData(ISurface* renderTarget, ISurface* dest) {
    auto lock = Lock();
    Surface* from = inner_->Resolve<Surface>(renderTarget);
    if (from != nullptr && from->IsRenderTarget()) {
        if (!OnGlThread("GetRenderTargetData")) return kErrInvalidCall;
        ReadBack(*from);
    }
    const Result r = inner_->GetRenderTargetData(renderTarget, dest);
    if (Succeeded(r))
        if (Surface* to = inner_->Resolve<Surface>(dest)) to->Written();
    return r;
}

Result Device::GetFrontBufferData(uint32_t swapChain, ISurface* dest) {
    auto lock = Lock();
    const Result r = inner_->GetFrontBufferData(swapChain, dest);
    if (Failed(r)) return r;
    if (!OnGlThread("GetFrontBufferData")) return kErrInvalidCall;
    Surface* to = inner_->Resolve<Surface>(dest);
    if (front_.name == 0 || to == nullptr) return r;  // nothing presented yet: black
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front_.name, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(to->Pitch() / 4));
    glReadPixels(0, 0, static_cast<GLsizei>(front_.width), static_cast<GLsizei>(front_.height), GL_BGRA,
                 GL_UNSIGNED_BYTE, to->Bytes());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    boundTargets_ = {};
    if (front_.format == Format::X8R8G8B8) {
        uint8_t* bytes = to->Bytes();
        for (uint32_t y = 0; y < front_.height; ++y)
            for (uint32_t x = 0; x < front_.width; ++x)
                bytes[uint64_t{y} * to->Pitch() + x * 4 + 3] = 0xFF;
    }
    to->Written();
    return r;
}

Result Device::StretchRect(ISurface* source, const Rect* sourceRect, ISurface* dest, const Rect* destRect,
                           uint32_t filter) {
    auto lock = Lock();
    const Result r = inner_->StretchRect(source, sourceRect, dest, destRect, filter);
    if (Failed(r)) return r;
    if (!OnGlThread("StretchRect")) return kErrInvalidCall;
    Surface* from = inner_->Resolve<Surface>(source);
    Surface* to = inner_->Resolve<Surface>(dest);
    Attachment a;
    Attachment b;
    if (!Resolve(from, &a) || !Resolve(to, &b)) return kErrInvalidCall;
    const Rect s = sourceRect != nullptr
                       ? *sourceRect
                       : Rect{0, 0, static_cast<int32_t>(a.width), static_cast<int32_t>(a.height)};
    const Rect d = destRect != nullptr
                       ? *destRect
                       : Rect{0, 0, static_cast<int32_t>(b.width), static_cast<int32_t>(b.height)};
    const bool depth = a.store->gl.depth;
    const GLenum attachment = depth
                                  ? (a.store->gl.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                                  : GL_COLOR_ATTACHMENT0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, a.target, a.store->name, a.level);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, b.target, b.store->name, b.level);
    if (!depth) {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(
        s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
        depth ? GL_DEPTH_BUFFER_BIT | (a.store->gl.stencil ? GL_STENCIL_BUFFER_BIT : 0) : GL_COLOR_BUFFER_BIT,
        depth || filter != kTexFilterLinear ? GL_NEAREST : GL_LINEAR);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    boundTargets_ = {};
    b.store->gpuNewer = true;
    return kOk;
}

Result Device::ColorFill(ISurface* surface, const Rect* rect, uint32_t color) {
    auto lock = Lock();
    const Result r = inner_->ColorFill(surface, rect, color);
    if (Failed(r)) return r;
    if (!OnGlThread("ColorFill")) return kErrInvalidCall;
    Attachment a;
    if (!Resolve(inner_->Resolve<Surface>(surface), &a)) return kErrInvalidCall;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.target, a.store->name, a.level);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    const Rect area =
        rect != nullptr ? *rect : Rect{0, 0, static_cast<int32_t>(a.width), static_cast<int32_t>(a.height)};
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    float rgba[4];
    ColorOf(color, rgba);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    boundTargets_ = {};
    a.store->gpuNewer = true;
    return kOk;
}

// ---- Targets -------------------------------------------------------------------------------------------

GLuint Device::FramebufferFor(const std::array<Surface*, 5>& surfaces, bool srgb, const char* call) {
    auto& framebuffers = srgb ? srgbFramebuffers_ : framebuffers_;
    if (auto found = framebuffers.find(surfaces); found != framebuffers.end()) {
        // The stores may have been made again since (a texture re-created); refresh their contents.
        for (Surface* s : surfaces) {
            Attachment a;
            if (s != nullptr) Resolve(s, &a);
        }
        return found->second;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (uint32_t i = 0; i < 5; ++i) {
        Attachment a;
        if (surfaces[i] == nullptr || !Resolve(surfaces[i], &a)) continue;
        if (i < 4) {
            GLuint name = a.store->name;
            if (srgb) {
                if (textureViews_ && SrgbViewFormat(a.store->gl.internal) == GL_SRGB8_ALPHA8)
                    name = SrgbView(*a.store);
                else
                    Unsupported("SetRenderState", "SRGBWRITEENABLE is not honoured for target format " +
                                                      std::to_string(static_cast<uint32_t>(a.store->format)) +
                                                      ": colours are written linear");
            }
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);  // making a view binds textures, not framebuffers
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, a.target, name, a.level);
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        } else {
            glFramebufferTexture2D(GL_FRAMEBUFFER,
                                   a.store->gl.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   a.target, a.store->name, a.level);
        }
    }
    glDrawBuffers(4, buffers);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Unsupported(call, "the targets make no complete OpenGL framebuffer");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    framebuffers[surfaces] = fbo;
    return fbo;
}

bool Device::BindTargets(const char* call, bool srgbWrites) {
    const recording::DeviceState& st = inner_->State();
    std::array<Surface*, 5> surfaces{};
    for (uint32_t i = 0; i < 4; ++i)
        surfaces[i] = static_cast<Surface*>(st.renderTargets[i].object);
    surfaces[4] = static_cast<Surface*>(st.depthStencil.object);
    GLuint fbo = FramebufferFor(surfaces, srgbWrites, call);
    if (fbo == 0) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Encoding applies only to the sRGB views attached; clears and copies store their values as given.
    if (srgbWrites)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    boundTargets_ = surfaces;
    return true;
}

void Device::MarkTargetsDrawn() {
    for (Surface* s : boundTargets_) {
        Attachment a;
        if (s != nullptr && Resolve(s, &a)) a.store->gpuNewer = true;
    }
}

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                     uint32_t stencil) {
    auto lock = Lock();
    const Result r = inner_->Clear(count, rects, flags, color, z, stencil);
    if (Failed(r)) return r;
    if (!OnGlThread("Clear") || !BindTargets("Clear")) return kErrInvalidCall;
    const recording::DeviceState& st = inner_->State();
    Rect area{static_cast<int32_t>(st.viewport.x), static_cast<int32_t>(st.viewport.y),
              static_cast<int32_t>(st.viewport.x + st.viewport.width),
              static_cast<int32_t>(st.viewport.y + st.viewport.height)};
    if (st.renderStates[static_cast<uint32_t>(RenderState::ScissorTestEnable)] != 0 &&
        !Intersect(area, st.scissor))
        return kOk;
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        bits |= GL_COLOR_BUFFER_BIT;
        float rgba[4];
        ColorOf(color, rgba);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        for (GLuint i = 0; i < 4; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (flags & kClearZBuffer) {
        bits |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(z);
        glDepthMask(GL_TRUE);
    }
    if (flags & kClearStencil) {
        bits |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
        glStencilMask(0xFF);
    }
    glEnable(GL_SCISSOR_TEST);
    const uint32_t n = count == 0 ? 1 : count;
    for (uint32_t i = 0; i < n; ++i) {
        Rect clip = area;
        if (count != 0 && !Intersect(clip, rects[i])) continue;
        glScissor(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
        glClear(bits);
    }
    MarkTargetsDrawn();
    return kOk;
}

// ---- Draws ---------------------------------------------------------------------------------------------

void Device::ApplyRenderStates() {
    const recording::DeviceState& st = inner_->State();
    auto rs = [&](RenderState s) { return st.renderStates[static_cast<uint32_t>(s)]; };
    const Viewport& vp = st.viewport;
    glViewport(static_cast<GLint>(vp.x), static_cast<GLint>(vp.y), static_cast<GLsizei>(vp.width),
               static_cast<GLsizei>(vp.height));
    glDepthRange(vp.minZ, vp.maxZ);
    if (rs(RenderState::ScissorTestEnable) != 0) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(st.scissor.left, st.scissor.top, st.scissor.right - st.scissor.left,
                  st.scissor.bottom - st.scissor.top);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // Depth.
    if (rs(RenderState::ZEnable) != kZbFalse && st.depthStencil.object != nullptr) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs(RenderState::ZFunc)));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs(RenderState::ZWriteEnable) != 0 ? GL_TRUE : GL_FALSE);
    const float bias = FloatOf(rs(RenderState::DepthBias));
    const float slope = FloatOf(rs(RenderState::SlopeScaleDepthBias));
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(slope, bias * 16777216.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Culling: front faces are the device's clockwise ones.
    switch (rs(RenderState::CullMode)) {
        case kCullCw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case kCullCcw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
    }
    const uint32_t fill = rs(RenderState::FillMode);
    glPolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint       ? GL_POINT
                                     : fill == kFillWireframe ? GL_LINE
                                                              : GL_FILL);
    // Alpha test.
    if (rs(RenderState::AlphaTestEnable) != 0) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(CompareFunc(rs(RenderState::AlphaFunc)),
                    static_cast<float>(rs(RenderState::AlphaRef) & 0xFF) / 255.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    // Blending.
    if (rs(RenderState::AlphaBlendEnable) != 0) {
        glEnable(GL_BLEND);
        const uint32_t src = rs(RenderState::SrcBlend);
        const uint32_t dst = rs(RenderState::DestBlend);
        GLenum srcColor = BlendFactor(src, true);
        GLenum dstColor = BlendFactor(dst, false);
        if (src == kBlendBothSrcAlpha || src == kBlendBothInvSrcAlpha) dstColor = BlendFactor(src, false);
        GLenum srcAlpha = srcColor;
        GLenum dstAlpha = dstColor;
        GLenum opAlpha = BlendEquation(rs(RenderState::BlendOp));
        if (rs(RenderState::SeparateAlphaBlendEnable) != 0) {
            srcAlpha = BlendFactor(rs(RenderState::SrcBlendAlpha), true);
            dstAlpha = BlendFactor(rs(RenderState::DestBlendAlpha), false);
            opAlpha = BlendEquation(rs(RenderState::BlendOpAlpha));
        }
        glBlendFuncSeparate(srcColor, dstColor, srcAlpha, dstAlpha);
        glBlendEquationSeparate(BlendEquation(rs(RenderState::BlendOp)), opAlpha);
        float factor[4];
        ColorOf(rs(RenderState::BlendFactor), factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Stencil: the counter-clockwise set serves back faces in two-sided mode.
    if (rs(RenderState::StencilEnable) != 0 && st.depthStencil.object != nullptr) {
        glEnable(GL_STENCIL_TEST);
        const GLint ref = static_cast<GLint>(rs(RenderState::StencilRef) & 0xFF);
        const GLuint mask = rs(RenderState::StencilMask) & 0xFF;
        const bool twoSided = rs(RenderState::TwoSidedStencilMode) != 0;
        glStencilFuncSeparate(GL_FRONT, CompareFunc(rs(RenderState::StencilFunc)), ref, mask);
        glStencilOpSeparate(GL_FRONT, StencilOp(rs(RenderState::StencilFail)),
                            StencilOp(rs(RenderState::StencilZFail)),
                            StencilOp(rs(RenderState::StencilPass)));
        glStencilFuncSeparate(
            GL_BACK, CompareFunc(rs(twoSided ? RenderState::CcwStencilFunc : RenderState::StencilFunc)), ref,
            mask);
        glStencilOpSeparate(
            GL_BACK, StencilOp(rs(twoSided ? RenderState::CcwStencilFail : RenderState::StencilFail)),
            StencilOp(rs(twoSided ? RenderState::CcwStencilZFail : RenderState::StencilZFail)),
            StencilOp(rs(twoSided ? RenderState::CcwStencilPass : RenderState::StencilPass)));
        glStencilMask(rs(RenderState::StencilWriteMask) & 0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    // Colour masks per target.
    const RenderState masks[4] = {RenderState::ColorWriteEnable, RenderState::ColorWriteEnable1,
                                  RenderState::ColorWriteEnable2, RenderState::ColorWriteEnable3};
    for (GLuint i = 0; i < 4; ++i) {
        const uint32_t m = rs(masks[i]);
        glColorMaski(i, (m & kColorWriteRed) != 0, (m & kColorWriteGreen) != 0, (m & kColorWriteBlue) != 0,
                     (m & kColorWriteAlpha) != 0);
    }
    // User clip planes, in the clip space the vertex shader writes (the model-view matrix stays identity).
    const uint32_t planes = rs(RenderState::ClipPlaneEnable);
    for (GLenum i = 0; i < 6; ++i) {
        if ((planes >> i) & 1) {
            const double eq[4] = {st.clipPlanes[i][0], st.clipPlanes[i][1], st.clipPlanes[i][2],
                                  st.clipPlanes[i][3]};
            glClipPlane(GL_CLIP_PLANE0 + i, eq);
            glEnable(GL_CLIP_PLANE0 + i);
        } else {
            glDisable(GL_CLIP_PLANE0 + i);
        }
    }
}

StageEntry* Device::Stage(Node* node, const std::vector<uint32_t>& tokens, bool pixel) {
    StageEntry& entry = stages_[node];
    if (entry.stage.shader == 0 && !entry.failed) {
        std::string error;
        if (!CompileStage(tokens.data(), static_cast<uint32_t>(tokens.size()), pixel, &entry.stage, &error)) {
            entry.failed = true;
            Log(std::string("gl: ") + (pixel ? "pixel" : "vertex") + " shader: " + error);
        }
    }
    return entry.failed ? nullptr : &entry;
}

bool Device::ApplyProgram(const char* call) {
    const recording::DeviceState& st = inner_->State();
    auto* vs = static_cast<recording::VertexShader*>(st.vertexShader.object);
    auto* ps = static_cast<recording::PixelShader*>(st.pixelShader.object);
    if (vs == nullptr || ps == nullptr)
        return Unsupported(call,
                           "drawing without a vertex and a pixel shader (fixed function) is not supported");
    const auto key = std::make_pair(static_cast<Node*>(vs), static_cast<Node*>(ps));
    if (failedPrograms_.count(key) != 0) return false;
    StageEntry* v = Stage(vs, vs->tokens(), false);
    StageEntry* p = Stage(ps, ps->tokens(), true);
    if (v == nullptr || p == nullptr) {
        failedPrograms_.insert(key);
        return Unsupported(call, "a shader OpenGL cannot compile");
    }
    auto found = programs_.find(key);
    if (found == programs_.end()) {
        Program program;
        std::string error;
        if (!LinkProgram(v->stage, p->stage, &program, &error)) {
            failedPrograms_.insert(key);
            Log("gl: " + error);
            return Unsupported(call, "a shader pair OpenGL cannot link");
        }
        found = programs_.emplace(key, std::move(program)).first;
        usedProgram_ = found->second.program;  // linking left it in use
    }
    program_ = &found->second;
    vertexStage_ = &v->stage;
    pixelStage_ = &p->stage;
    if (usedProgram_ != program_->program) {
        glUseProgram(program_->program);
        usedProgram_ = program_->program;
    }
    // Constants: the program keeps the values it was given, so only the registers that differ from them go
    // up, in runs of neighbouring elements. The comparison catches every way the registers change (the
    // Set calls, state blocks, a reset) at the cost of a 16-byte compare per register the shaders read.
    auto floats = [&](GLint location, bool consecutive, const StageShader& stage, const float(*file)[4],
                      std::vector<float>& held) {
        if (location < 0 || stage.floatCount == 0) return;
        int runStart = 0;
        int runEnd = 0;  // slots [runStart, runEnd) wait to go up
        bool changed = false;
        auto flush = [&] {
            if (runEnd > runStart)
                glUniform4fv(location + runStart, runEnd - runStart,
                             &held[static_cast<size_t>(runStart) * 4]);
        };
        for (const auto& [reg, slot] : stage.floatRegisters) {
            float* to = &held[static_cast<size_t>(slot) * 4];
            if (std::memcmp(to, file[reg], 16) == 0) continue;
            std::memcpy(to, file[reg], 16);
            changed = true;
            if (!consecutive) continue;
            if (slot == runEnd && runEnd > runStart) {
                ++runEnd;
            } else {
                flush();
                runStart = slot;
                runEnd = slot + 1;
            }
        }
        if (consecutive)
            flush();
        else if (changed)
            glUniform4fv(location, stage.floatCount, held.data());
    };
    auto ints = [&](GLint location, const StageShader& stage, const int32_t(*file)[4],
                    std::vector<int32_t>& held) {
        if (location < 0 || stage.intCount == 0) return;
        bool changed = false;
        for (size_t r = 0; r < kShaderIntConstants; ++r) {
            const int slot = stage.intSlots[r];
            if (slot < 0 || std::memcmp(&held[static_cast<size_t>(slot) * 4], file[r], 16) == 0) continue;
            std::memcpy(&held[static_cast<size_t>(slot) * 4], file[r], 16);
            changed = true;
        }
        if (changed) glUniform4iv(location, stage.intCount, held.data());
    };
    auto bools = [&](GLint location, const StageShader& stage, const int32_t* file,
                     std::vector<int32_t>& held) {
        if (location < 0 || stage.boolCount == 0) return;
        bool changed = false;
        for (size_t r = 0; r < kShaderBoolConstants; ++r) {
            const int slot = stage.boolSlots[r];
            if (slot < 0) continue;
            const int32_t value = file[r] != 0;
            if (held[static_cast<size_t>(slot)] == value) continue;
            held[static_cast<size_t>(slot)] = value;
            changed = true;
        }
        if (changed) glUniform1iv(location, stage.boolCount, held.data());
    };
    Program& pr = *program_;
    floats(pr.vsFloats, pr.vsFloatsConsecutive, *vertexStage_, st.vertexFloats, pr.vs.floats);
    floats(pr.psFloats, pr.psFloatsConsecutive, *pixelStage_, st.pixelFloats, pr.ps.floats);
    ints(pr.vsInts, *vertexStage_, st.vertexInts, pr.vs.ints);
    ints(pr.psInts, *pixelStage_, st.pixelInts, pr.ps.ints);
    bools(pr.vsBools, *vertexStage_, st.vertexBools, pr.vs.bools);
    bools(pr.psBools, *pixelStage_, st.pixelBools, pr.ps.bools);
    if (pr.pixelFix >= 0) {
        const Viewport& vp = st.viewport;
        const float fix[4] = {vp.width > 0 ? 1.0f / static_cast<float>(vp.width) : 0.0f,
                              vp.height > 0 ? 1.0f / static_cast<float>(vp.height) : 0.0f,
                              static_cast<float>(vp.width), static_cast<float>(vp.height)};
        if (std::memcmp(fix, pr.pixelFixValue, sizeof fix) != 0) {
            glUniform4fv(pr.pixelFix, 1, fix);
            std::memcpy(pr.pixelFixValue, fix, sizeof fix);
        }
    }
    return true;
}

void Device::ApplyTextures() {
    const recording::DeviceState& st = inner_->State();
    for (const Program::SamplerBinding& binding : program_->samplers) {
        // Units 0-15 are the pixel samplers, 16-19 the vertex samplers.
        const uint32_t sampler = binding.unit < 16
                                     ? static_cast<uint32_t>(binding.unit)
                                     : kVertexTextureSampler0 + static_cast<uint32_t>(binding.unit - 16);
        const int slot = recording::SamplerSlot(sampler);
        if (slot < 0) continue;
        const GLenum targets[3] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D};
        const GLenum target = targets[std::clamp(binding.type, 0, 2)];
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(binding.unit));
        IBaseTexture* texture = st.textures[slot].object;
        TexStore* store = texture != nullptr ? TextureStore(*dynamic_cast<Node*>(texture)) : nullptr;
        // The sampler's states.
        const uint32_t* ss = st.samplerStates[slot];
        auto s = [&](SamplerState which) { return ss[static_cast<uint32_t>(which)]; };
        GLuint name = store != nullptr ? store->name : 0;
        if (store != nullptr && s(SamplerState::SrgbTexture) != 0) name = SrgbView(*store);
        glBindTexture(target, store != nullptr && store->target == target ? name : 0);
        const GLuint object = samplers_[binding.unit];
        glSamplerParameteri(object, GL_TEXTURE_WRAP_S,
                            static_cast<GLint>(AddressMode(s(SamplerState::AddressU))));
        glSamplerParameteri(object, GL_TEXTURE_WRAP_T,
                            static_cast<GLint>(AddressMode(s(SamplerState::AddressV))));
        glSamplerParameteri(object, GL_TEXTURE_WRAP_R,
                            static_cast<GLint>(AddressMode(s(SamplerState::AddressW))));
        const uint32_t minF = s(SamplerState::MinFilter);
        const uint32_t magF = s(SamplerState::MagFilter);
        const uint32_t mipF = s(SamplerState::MipFilter);
        const bool minLinear = minF != kTexFilterPoint && minF != kTexFilterNone;
        GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mipF == kTexFilterPoint) min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mipF >= kTexFilterLinear) min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(object, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
        glSamplerParameteri(object, GL_TEXTURE_MAG_FILTER,
                            magF != kTexFilterPoint && magF != kTexFilterNone ? GL_LINEAR : GL_NEAREST);
        const bool aniso = minF == kTexFilterAnisotropic || magF == kTexFilterAnisotropic;
        glSamplerParameterf(object, GL_TEXTURE_MAX_ANISOTROPY,
                            aniso ? static_cast<float>(std::max(1u, s(SamplerState::MaxAnisotropy))) : 1.0f);
        glSamplerParameterf(object, GL_TEXTURE_LOD_BIAS, FloatOf(s(SamplerState::MipMapLodBias)));
        glSamplerParameterf(object, GL_TEXTURE_MIN_LOD, static_cast<float>(s(SamplerState::MaxMipLevel)));
        float border[4];
        ColorOf(s(SamplerState::BorderColor), border);
        glSamplerParameterfv(object, GL_TEXTURE_BORDER_COLOR, border);
    }
    glActiveTexture(GL_TEXTURE0);
}

GLuint Device::SrgbView(TexStore& store) {
    if (store.srgbView != 0) return store.srgbView;
    const GLenum viewFormat = SrgbViewFormat(store.gl.internal);
    if (!textureViews_ || viewFormat == 0) {
        Unsupported("SetSamplerState", "SRGBTEXTURE is not honoured for format " +
                                           std::to_string(static_cast<uint32_t>(store.format)) +
                                           ": its texels are read as stored");
        return store.name;
    }
    glBindTexture(store.target, store.name);
    GLint levels = 1;
    glGetTexParameteriv(store.target, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    glGenTextures(1, &store.srgbView);
    glTextureView(store.srgbView, store.target, store.name, viewFormat, 0, static_cast<GLuint>(levels), 0,
                  store.target == GL_TEXTURE_CUBE_MAP ? 6 : 1);
    glBindTexture(store.target, store.srgbView);
    glTexParameteri(store.target, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteriv(store.target, GL_TEXTURE_SWIZZLE_RGBA, store.gl.swizzle);
    return store.srgbView;
}

BufStore* Device::BufferStore(Node& node, const uint8_t* bytes, uint32_t size, GLenum target) {
    BufStore& store = buffers_[&node];
    if (store.name == 0) {
        glGenBuffers(1, &store.name);
        glBindBuffer(target, store.name);
        glBufferData(target, size, bytes, GL_DYNAMIC_DRAW);
        store.size = size;
        store.generation = node.generation;
        node.dirtyLow = UINT32_MAX;
        node.dirtyHigh = 0;
        return &store;
    }
    glBindBuffer(target, store.name);
    if (store.generation != node.generation) {
        // Only the bytes locked since the last upload go up.
        const uint32_t low = std::min(node.dirtyLow, size);
        const uint32_t high = std::min(node.dirtyHigh, size);
        if (low < high) glBufferSubData(target, low, high - low, bytes + low);
        node.dirtyLow = UINT32_MAX;
        node.dirtyHigh = 0;
        store.generation = node.generation;
    }
    return &store;
}

bool Device::ApplyVertexInput(const char* call, uint32_t upStride) {
    const recording::DeviceState& st = inner_->State();
    auto* decl = static_cast<recording::VertexDeclaration*>(st.declaration.object);
    if (decl == nullptr)
        return Unsupported(call, "vertex input from an FVF code is not supported: set a declaration");
    uint32_t enabled = 0;
    for (const VertexElement& e : decl->elements()) {
        if (e.stream == 0xFF) break;
        GLint location = -1;
        for (const Program::Attribute& a : program_->attributes)
            if (a.usage == static_cast<int>(e.usage) && a.index == e.usageIndex) location = a.location;
        if (location < 0 || location >= 32) continue;
        AttribFormat f;
        if (!LookUpDeclType(e.type, &f)) continue;
        uint32_t stride = 0;
        uintptr_t offset = e.offset;
        if (upStride != 0 && e.stream == 0) {
            glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
            stride = upStride;
        } else {
            const recording::StreamSource& source = st.streams[e.stream];
            auto* vb = static_cast<recording::VertexBuffer*>(source.buffer.object);
            if (vb == nullptr) continue;
            BufferStore(*vb, vb->Bytes(), vb->desc().size, GL_ARRAY_BUFFER);
            stride = source.stride;
            offset += source.offset;
        }
        const uint32_t frequency = st.streams[e.stream].frequency;
        glVertexAttribDivisor(static_cast<GLuint>(location), (frequency & kStreamSourceInstanceData) != 0
                                                                 ? std::max(1u, frequency & 0x3FFFFFFF)
                                                                 : 0);
        glVertexAttribPointer(static_cast<GLuint>(location), f.size, f.type, f.normalized,
                              static_cast<GLsizei>(stride), reinterpret_cast<const void*>(offset));
        enabled |= 1u << location;
    }
    for (GLuint i = 0; i < 32; ++i) {
        const bool want = (enabled >> i) & 1;
        if (want != (((enabledAttributes_ >> i) & 1) != 0)) {
            if (want)
                glEnableVertexAttribArray(i);
            else
                glDisableVertexAttribArray(i);
        }
    }
    enabledAttributes_ = enabled;
    return true;
}

bool Device::Prepare(const char* call, uint32_t upStride, bool* instanced, GLsizei* instances) {
    if (!OnGlThread(call)) return false;
    if (!BindTargets(call,
                     inner_->State().renderStates[static_cast<uint32_t>(RenderState::SrgbWriteEnable)] != 0))
        return false;
    ApplyRenderStates();
    if (!ApplyProgram(call)) return false;
    ApplyTextures();
    if (!ApplyVertexInput(call, upStride)) return false;
    const uint32_t f0 = inner_->State().streams[0].frequency;
    *instanced = (f0 & kStreamSourceIndexedData) != 0;
    *instances = static_cast<GLsizei>(*instanced ? std::max(1u, f0 & 0x3FFFFFFF) : 1);
    return true;
}

void Device::Finish() {
    MarkTargetsDrawn();
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", error);
        LogOnce(std::string("gl: a draw raised OpenGL error ") + code);
    }
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    auto lock = Lock();
    const Result r = inner_->DrawPrimitive(type, startVertex, primitiveCount);
    if (Failed(r)) return r;
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawPrimitive", 0, &instanced, &instances)) return kErrInvalidCall;
    glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex),
                 static_cast<GLsizei>(VertexCountForPrimitives(type, primitiveCount)));
    Finish();
    return kOk;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                    uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
    auto lock = Lock();
    const Result r = inner_->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices,
                                                  startIndex, primitiveCount);
    if (Failed(r)) return r;
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawIndexedPrimitive", 0, &instanced, &instances)) return kErrInvalidCall;
    auto* ib = static_cast<recording::IndexBuffer*>(inner_->State().indices.object);
    if (ib == nullptr) return kErrInvalidCall;
    BufferStore(*ib, ib->Bytes(), ib->desc().size, GL_ELEMENT_ARRAY_BUFFER);
    const bool wide = ib->desc().format == Format::Index32;
    const GLenum indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const auto offset = reinterpret_cast<const void*>(uintptr_t{startIndex} * (wide ? 4 : 2));
    const auto count = static_cast<GLsizei>(VertexCountForPrimitives(type, primitiveCount));
    if (instanced)
        glDrawElementsInstancedBaseVertex(PrimitiveMode(type), count, indexType, offset, instances,
                                          baseVertexIndex);
    else
        glDrawElementsBaseVertex(PrimitiveMode(type), count, indexType, offset, baseVertexIndex);
    Finish();
    return kOk;
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                               uint32_t vertexStride) {
    auto lock = Lock();
    const Result r = inner_->DrawPrimitiveUP(type, primitiveCount, vertexData, vertexStride);
    if (Failed(r)) return r;
    if (!OnGlThread("DrawPrimitiveUP")) return kErrInvalidCall;
    const uint64_t vertices = VertexCountForPrimitives(type, primitiveCount);
    glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * vertexStride), vertexData,
                 GL_STREAM_DRAW);
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawPrimitiveUP", vertexStride, &instanced, &instances)) return kErrInvalidCall;
    glDrawArrays(PrimitiveMode(type), 0, static_cast<GLsizei>(vertices));
    Finish();
    return kOk;
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                      uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                      const void* vertexData, uint32_t vertexStride) {
    auto lock = Lock();
    const Result r = inner_->DrawIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount,
                                                    indexData, indexFormat, vertexData, vertexStride);
    if (Failed(r)) return r;
    if (!OnGlThread("DrawIndexedPrimitiveUP")) return kErrInvalidCall;
    const uint64_t indices = VertexCountForPrimitives(type, primitiveCount);
    const bool wide = indexFormat == Format::Index32;
    glBindBuffer(GL_ARRAY_BUFFER, scratchVertices_);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(uint64_t{minVertexIndex + numVertices} * vertexStride), vertexData,
                 GL_STREAM_DRAW);
    bool instanced = false;
    GLsizei instances = 1;
    if (!Prepare("DrawIndexedPrimitiveUP", vertexStride, &instanced, &instances)) return kErrInvalidCall;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scratchIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices * (wide ? 4 : 2)), indexData,
                 GL_STREAM_DRAW);
    glDrawElements(PrimitiveMode(type), static_cast<GLsizei>(indices),
                   wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    Finish();
    return kOk;
}

Result Device::ProcessVertices(uint32_t, uint32_t, uint32_t, IVertexBuffer*, IVertexDeclaration*, uint32_t) {
    Unsupported("ProcessVertices", "software vertex processing is not supported");
    return kErrInvalidCall;
}

Result Device::DrawRectPatch(uint32_t, const float*, const RectPatchInfo*) {
    Unsupported("DrawRectPatch", "patches are not supported");
    return kErrInvalidCall;
}

Result Device::DrawTriPatch(uint32_t, const float*, const TriPatchInfo*) {
    Unsupported("DrawTriPatch", "patches are not supported");
    return kErrInvalidCall;
}

Result Device::SetNPatchMode(float segments) {
    if (segments > 0.0f) {
        Unsupported("SetNPatchMode", "N-patches are not supported");
        return kErrInvalidCall;
    }
    return inner_->SetNPatchMode(segments);
}

Result Device::SetRenderState(RenderState state, uint32_t value) {
    return inner_->SetRenderState(state, value);
}

void Device::SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) {
    // Kept by the swap chain; each present applies the ramp of swap chain 0 to the frame it shows.
    inner_->SetGammaRamp(swapChain, flags, ramp);
}

Result Device::EndScene() {
    const Result r = inner_->EndScene();
    if (Succeeded(r) && std::this_thread::get_id() == owner_) glFlush();
    return r;
}

// ---- Present and reset ---------------------------------------------------------------------------------

namespace {

// The gamma pass: one triangle over the frame, each colour channel looked up in a 256-entry row.
constexpr char kGammaVs[] =
    "#version 130\n"
    "void main()\n"
    "{\n"
    "\tgl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);\n"
    "}\n";
constexpr char kGammaPs[] =
    "#version 130\n"
    "uniform sampler2D zorva_frame;\n"
    "uniform sampler2D zorva_ramp;\n"
    "void main()\n"
    "{\n"
    "\tvec4 c = texelFetch(zorva_frame, ivec2(gl_FragCoord.xy), 0);\n"
    "\tivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);\n"
    "\tgl_FragColor = vec4(texelFetch(zorva_ramp, ivec2(i.r, 0), 0).r, texelFetch(zorva_ramp, ivec2(i.g, 0), "
    "0).g,\n"
    "\t                    texelFetch(zorva_ramp, ivec2(i.b, 0), 0).b, c.a);\n"
    "}\n";

GLuint CompileGammaStage(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The ramp as the 8 bits a channel shows (the high byte of each entry, as a display's 8-bit lookup takes
// it); false when it leaves every value as it is, so that such a ramp costs nothing and changes no bit.
bool Device::RampBytes(std::array<uint8_t, 1024>* bytes) {
    GammaRamp ramp{};
    inner_->GetGammaRamp(0, &ramp);
    bool identity = true;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(ramp.red[i] >> 8),
                                static_cast<uint8_t>(ramp.green[i] >> 8),
                                static_cast<uint8_t>(ramp.blue[i] >> 8)};
        for (uint32_t c = 0; c < 3; ++c) {
            (*bytes)[i * 4 + c] = rgb[c];
            identity = identity && rgb[c] == i;
        }
        (*bytes)[i * 4 + 3] = 0xFF;
    }
    return !identity;
}

// Draws the back buffer through the gamma ramp into the shown frame. False when OpenGL cannot run the
// pass (logged once), and the frame is then shown without the ramp.
bool Device::GammaPass(const Attachment& back) {
    if (gammaProgram_ == 0 && !gammaFailed_) {
        const GLuint vs = CompileGammaStage(GL_VERTEX_SHADER, kGammaVs);
        const GLuint ps = CompileGammaStage(GL_FRAGMENT_SHADER, kGammaPs);
        GLint ok = 0;
        if (vs != 0 && ps != 0) {
            gammaProgram_ = glCreateProgram();
            glAttachShader(gammaProgram_, vs);
            glAttachShader(gammaProgram_, ps);
            glLinkProgram(gammaProgram_);
            glGetProgramiv(gammaProgram_, GL_LINK_STATUS, &ok);
        }
        if (vs != 0) glDeleteShader(vs);
        if (ps != 0) glDeleteShader(ps);
        if (!ok) {
            if (gammaProgram_ != 0) glDeleteProgram(gammaProgram_);
            gammaProgram_ = 0;
            gammaFailed_ = true;
        } else {
            glUseProgram(gammaProgram_);
            usedProgram_ = gammaProgram_;
            glUniform1i(glGetUniformLocation(gammaProgram_, "zorva_frame"), 0);
            glUniform1i(glGetUniformLocation(gammaProgram_, "zorva_ramp"), 1);
            glGenVertexArrays(1, &gammaVertexArray_);
            glGenTextures(1, &gammaLut_);
            glBindTexture(GL_TEXTURE_2D, gammaLut_);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 256, 1);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            gammaLutBytes_.fill(0);
            gammaLutLoaded_ = false;
            program_ = nullptr;
        }
    }
    if (gammaFailed_) {
        Unsupported("SetGammaRamp", "OpenGL cannot run the gamma pass: the frame is shown without the ramp");
        return false;
    }
    std::array<uint8_t, 1024> bytes{};
    RampBytes(&bytes);
    glActiveTexture(GL_TEXTURE1);
    glBindSampler(1, 0);
    glBindTexture(GL_TEXTURE_2D, gammaLut_);
    if (!gammaLutLoaded_ || bytes != gammaLutBytes_) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        gammaLutBytes_ = bytes;
        gammaLutLoaded_ = true;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, back.store->name);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front_.name, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, static_cast<GLsizei>(back.width), static_cast<GLsizei>(back.height));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    for (GLenum i = 0; i < 6; ++i)
        glDisable(GL_CLIP_PLANE0 + i);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(gammaProgram_);
    usedProgram_ = gammaProgram_;
    glBindVertexArray(gammaVertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The draws that follow set their program, textures and states again.
    glBindVertexArray(vertexArray_);
    glBindSampler(0, samplers_[0]);
    glBindSampler(1, samplers_[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    program_ = nullptr;
    boundTargets_ = {};
    return true;
}

void Device::CallPresentHook() {
    GlPresentHook hook = g_PresentHook.load();
    if (hook == nullptr) return;
    const uint32_t pitch = front_.width * 4;
    hookPixels_.resize(uint64_t{pitch} * front_.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front_.name, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(front_.width), static_cast<GLsizei>(front_.height), GL_BGRA,
                 GL_UNSIGNED_BYTE, hookPixels_.data());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    boundTargets_ = {};
    hook(hookPixels_.data(), front_.width, front_.height, pitch, g_PresentHookUser.load());
}

Result Device::Present(const Rect* source, const Rect* dest, void* destWindow, const void* dirtyRegion) {
    auto lock = Lock();
    const Result r = inner_->Present(source, dest, destWindow, dirtyRegion);
    if (Failed(r)) return r;
    if (!OnGlThread("Present")) return kErrInvalidCall;
    recording::SwapChain* chain = inner_->ImplicitSwapChain();
    Attachment back;
    if (chain == nullptr || !Resolve(chain->BackBuffer(0), &back)) return kErrInvalidCall;
    // The shown frame: the back buffer through the gamma ramp. It is what the window shows, what
    // GetFrontBufferData reads and what a present hook is given.
    if (front_.name == 0 || front_.width != back.width || front_.height != back.height ||
        front_.format != back.store->format) {
        if (front_.name != 0) glDeleteTextures(1, &front_.name);
        front_ = TexStore{};
        MakeStore(front_, GL_TEXTURE_2D, back.store->format, back.width, back.height, 1, 1, 0);
    }
    std::array<uint8_t, 1024> ramp{};
    if (!RampBytes(&ramp) || !GammaPass(back))
        glCopyImageSubData(back.store->name, GL_TEXTURE_2D, 0, 0, 0, 0, front_.name, GL_TEXTURE_2D, 0, 0, 0,
                           0, static_cast<GLsizei>(back.width), static_cast<GLsizei>(back.height), 1);
    if (!presented_) {
        presented_ = true;
        gl::Log("gl: first frame presented " +
                    std::string(context_.OnWindow() ? "on the window" : "off screen") + ", " +
                    std::to_string(back.width) + "x" + std::to_string(back.height) + " (" + renderer_ + ")",
                false);
    }
    CallPresentHook();
    if (context_.OnWindow()) {
        int w = 0;
        int h = 0;
        context_.WindowSize(&w, &h);
        if (w != windowWidth_ || h != windowHeight_) {
            // A window of another size shows the frame stretched until the device is reset to its size.
            const bool first = windowWidth_ == 0 && windowHeight_ == 0;
            windowWidth_ = w;
            windowHeight_ = h;
            if (!first)
                gl::Log("gl: the window shows " + std::to_string(back.width) + "x" +
                            std::to_string(back.height) + " frames at " + std::to_string(w) + "x" +
                            std::to_string(h),
                        false);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front_.name, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Row 0 of the back buffer is its top row; the window's row 0 is its bottom one.
        glBlitFramebuffer(0, 0, static_cast<GLint>(back.width), static_cast<GLint>(back.height), 0, h, w, 0,
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        boundTargets_ = {};
        context_.Swap();
    } else {
        glFlush();
    }
    return kOk;
}

Result Device::Reset(PresentParameters* params) {
    auto lock = Lock();
    if (params != nullptr && params->multiSampleType != MultisampleType::None) {
        Unsupported("Reset", "multisampled back buffers are not supported");
        return kErrNotAvailable;
    }
    const Result r = inner_->Reset(params);
    boundTargets_ = {};
    return r;
}

// ---- Queries -------------------------------------------------------------------------------------------

namespace {

// Occlusion queries count the samples that pass, with OpenGL's own query object.
class OcclusionQuery final : public IQuery {
  public:
    explicit OcclusionQuery(Device& device) : device_(device) { device_.AddRef(); }

    uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            {
                auto lock = device_.Lock();
                if (name_ != 0) device_.DeleteQueryLater(name_);
            }
            Device& device = device_;
            delete this;
            device.Release();
        }
        return left;
    }
    Result GetDevice(IDevice** device) override {
        if (device == nullptr) return kErrInvalidCall;
        device_.AddRef();
        *device = &device_;
        return kOk;
    }
    QueryType GetType() override { return QueryType::Occlusion; }
    uint32_t GetDataSize() override { return sizeof(uint32_t); }
    Result Issue(uint32_t flags) override {
        auto lock = device_.Lock();
        if (!device_.OnGlThread("IQuery::Issue")) return kErrInvalidCall;
        if (name_ == 0) glGenQueries(1, &name_);
        if (flags & kIssueBegin) {
            if (building_) glEndQuery(GL_SAMPLES_PASSED);
            glBeginQuery(GL_SAMPLES_PASSED, name_);
            building_ = true;
            issued_ = false;
        } else if (flags & kIssueEnd) {
            if (!building_) {
                // An end without a begin: an empty answer.
                glBeginQuery(GL_SAMPLES_PASSED, name_);
            }
            glEndQuery(GL_SAMPLES_PASSED);
            building_ = false;
            issued_ = true;
        }
        return kOk;
    }
    Result GetData(void* data, uint32_t size, uint32_t flags) override {
        auto lock = device_.Lock();
        if (building_ || (size != 0 && size != sizeof(uint32_t)) || (size != 0 && data == nullptr))
            return kErrInvalidCall;
        if (!issued_) return kOk;
        if (!device_.OnGlThread("IQuery::GetData")) return kErrInvalidCall;
        GLuint available = 0;
        glGetQueryObjectuiv(name_, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            if ((flags & kGetDataFlush) != 0) glFlush();
            return kFalse;
        }
        GLuint samples = 0;
        glGetQueryObjectuiv(name_, GL_QUERY_RESULT, &samples);
        if (size != 0) std::memcpy(data, &samples, sizeof(samples));
        return kOk;
    }

  private:
    ~OcclusionQuery() = default;
    Device& device_;
    std::atomic<uint32_t> refs_{1};
    GLuint name_ = 0;
    bool building_ = false;
    bool issued_ = false;
};

}  // namespace

Result Device::CreateQuery(QueryType type, IQuery** query) {
    if (type != QueryType::Occlusion) return inner_->CreateQuery(type, query);
    if (query == nullptr) return kOk;
    *query = new OcclusionQuery(*this);
    return kOk;
}

}  // namespace gl
}  // namespace compat::gfx
