/*
 * Puts OpenGL around the recording backend: System and Device each hold an inner recording object
 * that they pass calls to, and add the context's pixels, limits and format answers. The thread
 * that runs Device::Init owns the context; OpenGL names given up elsewhere wait in lists until
 * that thread can delete them. Present carries a frame from the back buffer into front_, through
 * the gamma ramp if that changes anything, then to the present hook and the window. Code here that
 * changes a framebuffer binding empties boundTargets_, which marks the remembered targets as out
 * of date.
 */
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
// Holds what SetGlRasterizing asked for last. Present takes it over into rasterizing_ after the
// hook has run, so the setting does not change in the middle of a frame.
std::atomic<bool> g_Rasterizing{true};
// Guards g_DeviceFailure, a string that one thread may read while another creates a device.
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
    // The user pointer goes in first: a present that already loads the new hook then also loads
    // the user pointer that came with it.
    g_PresentHookUser.store(user);
    g_PresentHook.store(hook);
}

void SetGlRasterizing(bool on) {
    g_Rasterizing.store(on);
}

void SetGlLogSink(void (*sink)(bool warning, const char* line)) {
    g_LogSink.store(sink);
}

std::string GlDeviceFailure() {
    std::lock_guard lock(g_FailureMutex);
    return g_DeviceFailure;
}

std::string GlRendererOf(IDevice* device) {
    // The cast gives null both for a null device and for one of another backend, and either way
    // the answer is an empty string.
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
        // Held only for the lookup. The sink runs after the lock is gone, so a sink that itself
        // ends up in LogOnce does not block on this mutex. A line already in the set makes insert
        // report false, and the call ends there.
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
    // fetch_sub gives the count before the subtraction, so from 1 it leaves 0 and the object goes.
    // The result sits in a local because no member may be read after the delete.
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

Result System::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                                 ResourceType resourceType, Format checkFormat) {
    // sRGB reads go through views of the 8-bit and DXT formats, sRGB writes through views of the 8-bit ones.
    GlFormat f;
    // Writing needs a format whose sRGB view is exactly GL_SRGB8_ALPHA8, whereas the read test
    // below takes any sRGB view. A format with a compressed sRGB view can therefore be read that
    // way but not written.
    if ((usage & kUsageQuerySrgbWrite) != 0 &&
        (!LookUpFormat(checkFormat, &f) || SrgbViewFormat(f.internal) != GL_SRGB8_ALPHA8))
        return kErrNotAvailable;
    if ((usage & kUsageQuerySrgbRead) != 0 &&
        (!LookUpFormat(checkFormat, &f) || SrgbViewFormat(f.internal) == 0))
        return kErrNotAvailable;
    // Linear filtering of two half-float channels is the context's answer, not the recording backend's.
    if (checkFormat == Format::G16R16F && (usage & kUsageQueryFilter) != 0) {
        // The stored answer comes from the context of the device created last. Once it is yes, the
        // filter bit is taken out, so the inner system judges only the remaining usages.
        if (!filterRG16F_.load()) return kErrNotAvailable;
        usage &= ~uint32_t{kUsageQueryFilter};
    }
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
    // Refused before the inner device exists, so nothing has to be undone.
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
    // The device window of the parameters goes first and the focus window stands in when there is
    // none. If both are null, the context is made off screen.
    void* window = params != nullptr && params->deviceWindow != nullptr ? params->deviceWindow : focusWindow;
    std::string error;
    // The order matters on failure: Detach cuts the inner device's link to the wrapper and deletes
    // the wrapper, and only then is the inner device released, so its end is not reported to an
    // object already gone.
    if (!gl->Init(window, &error)) {
        gl::Log("gl: CreateDevice: " + error);
        // Kept for GlDeviceFailure, since the caller gets no more than kErrNotAvailable; a later
        // success clears it.
        SetDeviceFailure(error);
        gl->Detach();
        inner->Release();
        return kErrNotAvailable;
    }
    SetDeviceFailure("");
    // The limits are the context's own, not the recording backend's: the engine's capability check
    // must be able to refuse a driver.
    Caps caps{};
    // The recording backend's limits are the starting point, and QueryCaps overwrites those it
    // asks the context for. The result goes to both the inner system and the device, so that the
    // two agree.
    inner_->GetDeviceCaps(adapter, type, &caps);
    gl->QueryCaps(&caps);
    filterRG16F_.store(gl->CanFilterRG16F());
    inner_->SetCaps(caps);
    gl->SetCaps(caps);
    *device = gl;
    return kOk;
}

// ---- Device: life --------------------------------------------------------------------------------------

Device::Device(System& system, recording::Device* inner) : system_(system), inner_(inner) {
    // Keeps the system alive as long as the device, which holds a bare reference to it; the
    // destructor gives the count back.
    system_.AddRef();
}

Device::~Device() {
    system_.Release();
}

// Leaves the inner device as a plain recording one that has no wrapper to call and does its own
// pixel work. It can be called whether or not Init got as far as registering. The object deletes
// itself, so the pointer must not be used afterwards.
void Device::Detach() {
    inner_->SetOuter(nullptr, nullptr);
    inner_->SetPixelWork(true);
    delete this;
}

bool Device::Init(void* window, std::string* error) {
    if (!context_.Create(window, error)) return false;
    // Create has just made the context current on this thread, so this is the thread that may call
    // OpenGL; OnGlThread, NodeDestroyed and BeforeLock compare against it.
    owner_ = std::this_thread::get_id();
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer_ = renderer != nullptr ? renderer : "";
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    // Sampler i stays on texture unit i. GammaPass takes the first two off for its draw and puts
    // them back.
    glGenSamplers(20, samplers_);
    for (GLuint unit = 0; unit < 20; ++unit)
        glBindSampler(unit, samplers_[unit]);
    glGenBuffers(1, &scratchVertices_);
    glGenBuffers(1, &scratchIndices_);
    glGenFramebuffers(1, &readFramebuffer_);
    glGenFramebuffers(1, &drawFramebuffer_);
    // Rows are taken as tightly packed: with OpenGL's default alignment of 4, a row of 5 one-byte
    // texels would be read as 8 bytes.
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
    // Done last, once the context works: from here on the inner device leaves pixels to this one
    // and reports to it.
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

bool Device::CanFilterRG16F() const {
    // Every 3.0 context must filter RG16F; a 4.3 context can be asked whether it does so fully.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    while (glGetError() != GL_NO_ERROR) {
    }
    // Versions 3.0 to 4.2 are answered by number alone, so 3.3 returns true here, while 4.3 goes
    // on to the query. The loop above threw out older errors, so the last glGetError speaks for
    // glGetInternalformativ.
    if (major < 4 || (major == 4 && minor < 3)) return major >= 3;
    GLint support = GL_NONE;
    glGetInternalformativ(GL_TEXTURE_2D, GL_RG16F, GL_FILTER, 1, &support);
    return glGetError() == GL_NO_ERROR && support == GL_FULL_SUPPORT;
}

void Device::QueryCaps(Caps* caps) const {
    // An error left by earlier calls would be taken for the first query's.
    while (glGetError() != GL_NO_ERROR) {
    }
    // A name the context does not know raises an error and leaves value at 0. This glGetError also
    // takes that error away, so it is not blamed on the next query. An unknown, zero or negative
    // answer becomes the fallback.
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
    // The inner limit is both the fallback and the ceiling, so the context can lower it but not
    // raise it.
    const uint32_t maxIndex = query(GL_MAX_ELEMENT_INDEX, caps->maxVertexIndex);
    caps->maxVertexIndex = std::min(maxIndex, caps->maxVertexIndex);
}

Result Device::GetSystem(ISystem** system) {
    if (system == nullptr) return kErrInvalidCall;
    system_.AddRef();
    *system = &system_;
    return kOk;
}

// The fixed false lets a failed check log and return in one statement, as OnGlThread does. The
// same call with the same reason is logged once.
bool Device::Unsupported(const char* call, const std::string& why) {
    LogOnce(std::string("gl: ") + call + ": " + why);
    return false;
}

// Besides testing the thread, a passing check deletes the names that other threads have queued, so
// it may itself make OpenGL calls.
bool Device::OnGlThread(const char* call) {
    if (std::this_thread::get_id() == owner_) {
        FlushDeleted();
        return true;
    }
    return Unsupported(call, "called off the thread that owns the OpenGL context");
}

// Needs the context current on the calling thread. The lists are emptied afterwards, since
// deleting a name a second time could hit a new object that was given the same name.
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

// Drops the OpenGL objects and cache entries tied to a node that is going away. The caches are
// keyed by address, so an entry left behind could be matched by a new node at the same address.
// Names are queued first, as this may run on a thread without the context.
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
        // A program belongs to a pair of shader nodes, so the loss of one node ends each pair it
        // is part of. program_ points into this map and is cleared before the erase would leave it
        // dangling.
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
        // Either may still refer to the stage just erased, so both are cleared without asking
        // which kind it was.
        vertexStage_ = nullptr;
        pixelStage_ = nullptr;
    }
    // A framebuffer's key lists its attached nodes, and one lost attachment is enough to drop it.
    // The plain and the sRGB map are handled alike.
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
    // On the owning thread the names can go at once; otherwise they wait for a later flush there.
    if (std::this_thread::get_id() == owner_) FlushDeleted();
}

void Device::BeforeLock(Node& node) {
    auto* surface = dynamic_cast<Surface*>(&node);
    if (surface == nullptr) return;
    Node& root = surface->Root();
    // The levels and faces of a texture share one store, kept under the texture itself, while a
    // surface of its own has its own entry. Looking up the surface of a texture level directly
    // would find nothing.
    const bool ofTexture = dynamic_cast<recording::Texture*>(&root) != nullptr ||
                           dynamic_cast<recording::CubeTexture*>(&root) != nullptr;
    auto found = textures_.find(ofTexture ? &root : static_cast<Node*>(surface));
    // Without a store, or with one that OpenGL has not drawn to since the CPU copy was current,
    // there is nothing to fetch.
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
    // Only a note, with the wanted filter, or linear when the node is no base texture. No OpenGL
    // call happens here, so the context need not be current.
    found->second.mipsWanted = true;
    found->second.mipFilter = base != nullptr ? base->GetAutoGenFilterType() : kTexFilterLinear;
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
// A channel of 0.5 gives 0.5 * 255 + 0.5 = 128 and so picks entry 128. The added half makes the
// cut to an integer round to the nearest, and the clamp keeps the index within 0 to 255. Alpha
// passes through unchanged.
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

// Returns 0 when compiling fails, with the shader already deleted, so the caller has only nonzero
// names to free.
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
            // Entry 128 holding 0x8080 gives byte 128 and counts as unchanged; 0x7F00 gives 127,
            // and the whole ramp then counts as a real one. The bytes are filled in either way.
            identity = identity && rgb[c] == i;
        }
        (*bytes)[i * 4 + 3] = 0xFF;
    }
    return !identity;
}

// Draws the back buffer through the gamma ramp into the shown frame. False when OpenGL cannot run the
// pass (logged once), and the frame is then shown without the ramp.
bool Device::GammaPass(const Attachment& back) {
    // The program is built on first use. A failure is remembered in gammaFailed_, so later frames
    // do not compile again.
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
        // Shaders attached to a program are only marked here and go when the program does. This
        // also frees the one good shader when its partner failed to compile.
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
            // Says that the texture has no contents yet. A ramp of all zeros would equal the
            // zeroed byte copy and, without this flag, would not be uploaded.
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
    // A sampler object overrides the texture's own parameters, so this pass uses units 0 and 1
    // without one.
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
    // The viewport has the frame's size, so gl_FragCoord in the shader numbers the back buffer's
    // texels one to one.
    glViewport(0, 0, static_cast<GLsizei>(back.width), static_cast<GLsizei>(back.height));
    // The last draw may have left these on, and they could drop or mix pixels of the frame.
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
    // No vertex data is read: the shader makes the corners (-1,-1), (3,-1) and (-1,3) from
    // gl_VertexID, one triangle large enough to cover the viewport without an inner edge.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The draws that follow set their program, textures and states again.
    glBindVertexArray(vertexArray_);
    glBindSampler(0, samplers_[0]);
    glBindSampler(1, samplers_[1]);
    // Detached so that drawFramebuffer_ does not hold on to a front_ that Present later replaces.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    program_ = nullptr;
    boundTargets_ = {};
    return true;
}

// Runs inside Present, with the device locked. The pixels lie in hookPixels_, which later frames
// reuse, so a hook must copy what it wants to keep. Rows come top first, with the bytes of a pixel
// in the order blue, green, red, alpha.
void Device::CallPresentHook() {
    GlPresentHook hook = g_PresentHook.load();
    if (hook == nullptr) return;
    // Four bytes a pixel and no padding: a frame 640 wide has a pitch of 2560.
    const uint32_t pitch = front_.width * 4;
    // A frame whose rasterizing was off shows the last frame drawn: the hook has had its pixels already.
    if (!rasterizing_) {
        hook(nullptr, front_.width, front_.height, pitch, g_PresentHookUser.load());
        return;
    }
    // Widened to 64 bits before the product, as pitch times height might not fit in 32.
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
    // The inner device judges the call first, so a refused present leaves front_ and the window as
    // they were.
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
        // front_ has to match the back buffer in size and format, because the copy below moves
        // texels across one to one. The old texture can be deleted directly, as the thread was
        // checked above.
        if (front_.name != 0) glDeleteTextures(1, &front_.name);
        front_ = TexStore{};
        MakeStore(front_, GL_TEXTURE_2D, back.store->format, back.width, back.height, 1, 1, 0);
    }
    std::array<uint8_t, 1024> ramp{};
    // A ramp that changes nothing makes RampBytes false, and the frame is copied as it is. The
    // same copy steps in when GammaPass cannot run.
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
    // The hook may have said whether the coming frames are drawn; the switch holds from the next frame on.
    if (const bool on = g_Rasterizing.load(); on != rasterizing_) {
        rasterizing_ = on;
        // With discard on, primitives are thrown away before they become pixels, though the draw
        // calls are still made.
        if (on)
            glDisable(GL_RASTERIZER_DISCARD);
        else
            glEnable(GL_RASTERIZER_DISCARD);
    }
    if (context_.OnWindow()) {
        int w = 0;
        int h = 0;
        context_.WindowSize(&w, &h);
        if (w != windowWidth_ || h != windowHeight_) {
            // A window of another size shows the frame stretched until the device is reset to its size.
            const bool first = windowWidth_ == 0 && windowHeight_ == 0;
            windowWidth_ = w;
            windowHeight_ = h;
            // A stored size of 0 by 0 means none has been seen yet, so the first size is taken
            // over without a line in the log.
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
        // A blit is clipped by the scissor rectangle, so one left on could show only part of the
        // frame.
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
        // There is no swap here to send the commands on their way, so they are flushed explicitly.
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
    // Emptied even when the inner reset fails, so nothing remembered from before the call is
    // relied on.
    boundTargets_ = {};
    return r;
}

// ---- Queries -------------------------------------------------------------------------------------------

namespace {

// Occlusion queries count the samples that pass, with OpenGL's own query object.
class OcclusionQuery final : public IQuery {
  public:
    // The reference keeps the device alive until the query's last Release, which still needs it.
    explicit OcclusionQuery(Device& device) : device_(device) { device_.AddRef(); }

    uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) {
            {
                // The lock covers only the queueing and ends before the device is released below,
                // which may destroy the device. The name is queued and not deleted, as the last
                // Release may come on a thread without the context.
                auto lock = device_.Lock();
                if (name_ != 0) device_.DeleteQueryLater(name_);
            }
            // Taken out first, because the member is gone after the delete.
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
        // Made at the first Issue, where the thread has been checked; the constructor makes no
        // OpenGL call.
        if (name_ == 0) glGenQueries(1, &name_);
        if (flags & kIssueBegin) {
            // OpenGL allows one running query per target, so a second begin closes the first. Its
            // count is lost, as the same name then starts anew.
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
        // Asking between begin and end is an error. The size is either 0, which only asks whether
        // the answer is ready, or exactly 4 with somewhere to write it.
        if (building_ || (size != 0 && size != sizeof(uint32_t)) || (size != 0 && data == nullptr))
            return kErrInvalidCall;
        // With no finished query to ask about, the call succeeds and leaves data untouched.
        if (!issued_) return kOk;
        if (!device_.OnGlThread("IQuery::GetData")) return kErrInvalidCall;
        GLuint available = 0;
        glGetQueryObjectuiv(name_, GL_QUERY_RESULT_AVAILABLE, &available);
        // Fetching the result too early would make the CPU wait, so the caller gets kFalse and can
        // ask again. The flush, made on request, sends queued commands to the driver so that the
        // answer can arrive.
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
    // A null pointer only asks whether the type is supported: the answer is yes and nothing is
    // created.
    if (query == nullptr) return kOk;
    *query = new OcclusionQuery(*this);
    return kOk;
}

}  // namespace gl
}  // namespace compat::gfx
