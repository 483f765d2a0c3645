/*
 * Wraps a graphics system so that calls on its devices and their objects go on to the wrapped ones
 * and leave lines of text. CreateTracingSystem makes the outer wrapper, whose CreateDevice gives
 * each device a TraceHub holding the output, the object numbers and the table of live wrappers. A
 * traced method builds a TraceLine, adds the arguments, calls the wrapped object and adds the
 * result; the line reaches the hub when it is destroyed. A lock notes where its bytes lie, and the
 * unlock hashes them while they can still be read. Objects keep the traced device alive, and the
 * device keeps the traced system.
 */
#include "compat/gfx/trace.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace compat::gfx {

namespace trace {

// The Wrap overloads of TraceHub name these classes as template arguments before the classes are
// defined.
class TraceHub;
class TraceLine;
class TraceTexture;
class TraceCubeTexture;
class TraceVolumeTexture;
class TraceSurface;
class TraceVolume;
class TraceVertexBuffer;
class TraceIndexBuffer;
class TraceVertexDeclaration;
class TraceVertexShader;
class TracePixelShader;
class TraceQuery;
class TraceStateBlock;
class TraceSwapChain;
class TraceDevice;
class TraceSystem;

// FNV-1a, 64 bits: enough to tell two blocks apart in a trace.
uint64_t TraceHash(const void* data, uint64_t size, uint64_t hash = 0xcbf29ce484222325ull) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint64_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// Gives the length of a declaration in bytes with its end marker, the element whose stream is
// 0xFF. Three elements and the marker count as four; a null pointer gives 0.
uint64_t DeclarationBytes(const VertexElement* elements) {
    if (elements == nullptr) return 0;
    uint64_t n = 0;
    while (n < 65 && elements[n].stream != 0xFF)
        ++n;
    return (n + 1) * sizeof(VertexElement);
}

// Where a lock's bytes lie, to hash what the caller wrote when it unlocks.
struct TraceLockedData {
    // Null means that there is nothing to hash, which TraceLocks::Close reports as false.
    const uint8_t* bits = nullptr;
    uint64_t rowBytes = 0, rows = 0, slices = 1;
    int64_t pitch = 0, slicePitch = 0;

    // Hashes only rowBytes of each row and skips the padding up to the pitch, so the result does
    // not depend on the pitch. With rowBytes 16, two rows and a pitch of 64, it reads bytes 0 to
    // 15 and 64 to 79, and Size gives 32.
    uint64_t Hash() const {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (uint64_t s = 0; s < slices; ++s)
            for (uint64_t y = 0; y < rows; ++y)
                hash = TraceHash(bits + s * slicePitch + y * pitch, rowBytes, hash);
        return hash;
    }
    uint64_t Size() const { return rowBytes * rows * slices; }
};

// Open locks of one object, by face and level; read-only locks are not kept.
class TraceLocks {
  public:
    void Open(uint32_t key, const TraceLockedData& data) {
        std::lock_guard lock(mutex_);
        // A second lock with the same key replaces the first, so only the latest is hashed at the
        // unlock.
        open_[key] = data;
    }
    // Takes the entry out and copies it to data. Returns false when no lock is noted under the
    // key, as after a read-only lock, and when the noted one has no bytes.
    bool Close(uint32_t key, TraceLockedData* data) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(key);
        if (it == open_.end()) return false;
        *data = it->second;
        open_.erase(it);
        return data->bits != nullptr;
    }

  private:
    std::mutex mutex_;
    std::map<uint32_t, TraceLockedData> open_;
};

// What one wrapper is: its wrapped object, its own count and its name in the trace.
class TraceNode {
  public:
    // The system's wrapper passes a null hub; the wrappers of a device and its objects share the
    // device's hub.
    TraceNode(TraceHub* hub, IObject* inner);
    virtual ~TraceNode() = default;
    TraceNode(const TraceNode&) = delete;
    TraceNode& operator=(const TraceNode&) = delete;

    // The hub derives its table key from this object's address, and Unwrap hands it to the wrapped
    // device in place of the wrapper.
    virtual IObject* InnerObject() const = 0;
    uint64_t Id() const { return id_; }
    void LockOpened(uint32_t key, uint32_t flags, const TraceLockedData& data);
    void LockClosed(uint32_t key, TraceLine& line);

  protected:
    TraceHub& Hub() const { return *hub_; }
    uint32_t NodeAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t NodeRelease();
    Result NodeGetDevice(IDevice** device);

  private:
    friend class TraceHub;
    TraceHub* hub_;
    // Starts at 1 for the caller who receives the wrapper. The wrapped object's own count is
    // separate, and the wrapper holds a single reference there however high this count goes.
    std::atomic<uint32_t> refs_{1};
    // Stays 0 for the device and the system. NodeRelease uses this to tell them from the numbered
    // objects in the hub's table, and TraceLine leaves out the "#n." prefix for them.
    uint64_t id_ = 0;
    std::vector<const void*> children_;  // objects it handed out whose numbers are kept (the hub's lock)
    TraceLocks locks_;
};

// One device's wrappers and its trace.
class TraceHub {
  public:
    // With an empty path, or a file that cannot be opened, file_ stays null and Append collects
    // the lines in memory. Mode "w" empties a file that already exists.
    TraceHub(const std::string& path) {
        if (!path.empty()) {
            file_ = std::fopen(path.c_str(), "w");
            if (file_ == nullptr) std::fprintf(stderr, "gfx trace: cannot write %s\n", path.c_str());
        }
    }
    ~TraceHub() {
        if (file_ != nullptr) std::fclose(file_);
    }
    TraceHub(const TraceHub&) = delete;
    TraceHub& operator=(const TraceHub&) = delete;

    // Text and newline are written under one lock, so lines from different threads do not mix.
    void Append(std::string&& line) {
        std::lock_guard lock(mutex_);
        if (file_ != nullptr) {
            std::fputs(line.c_str(), file_);
            std::fputc('\n', file_);
            std::fflush(file_);  // a run that ends abruptly keeps its trace
        } else {
            lines_.push_back(std::move(line));
        }
    }
    // Returns a copy, since other threads may go on appending. It is empty when the trace goes to
    // a file.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Calls from threads other than the one that created the device start with the thread's number, by
    // the order in which they first called ("[2] "): their calls interleave with the device thread's as
    // the threads happen to run.
    std::string ThreadMark() {
        const std::thread::id self = std::this_thread::get_id();
        // owner_ is set at construction and not written afterwards, so it can be read before the
        // lock is taken.
        if (self == owner_) return {};
        std::lock_guard lock(mutex_);
        // The number is worked out before the insertion, so the first other thread gets 0 + 2 = 2
        // and the next one 3. try_emplace leaves the number of a known thread alone.
        auto it = threads_.try_emplace(self, static_cast<uint32_t>(threads_.size() + 2)).first;
        return "[" + std::to_string(it->second) + "] ";
    }

    // The wrapper of an object the wrapped device handed out with a reference: the one already made while
    // the caller holds it (the new reference is given back), else a new one. A created object (fresh) takes
    // the next number. An object handed out otherwise (a texture's level, a back buffer, the targets bound)
    // keeps the number it was first given, though its wrapper goes each time the caller lets it go, so
    // that a frame fetching the back buffer does not move the numbers of what is created after it: until
    // the resource it came from (parent) is let go, or for the device's own surfaces until a reset.
    ITexture* Wrap(ITexture* inner, bool fresh, TraceNode* parent) {
        return WrapAs<ITexture, TraceTexture>(inner, fresh, parent);
    }
    ICubeTexture* Wrap(ICubeTexture* inner, bool fresh, TraceNode* parent) {
        return WrapAs<ICubeTexture, TraceCubeTexture>(inner, fresh, parent);
    }
    IVolumeTexture* Wrap(IVolumeTexture* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IVolumeTexture, TraceVolumeTexture>(inner, fresh, parent);
    }
    // Finds out the concrete texture interface first, because the wrapper's class depends on it.
    IBaseTexture* Wrap(IBaseTexture* inner, bool fresh, TraceNode* parent);
    ISurface* Wrap(ISurface* inner, bool fresh, TraceNode* parent) {
        return WrapAs<ISurface, TraceSurface>(inner, fresh, parent);
    }
    IVolume* Wrap(IVolume* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IVolume, TraceVolume>(inner, fresh, parent);
    }
    IVertexBuffer* Wrap(IVertexBuffer* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IVertexBuffer, TraceVertexBuffer>(inner, fresh, parent);
    }
    IIndexBuffer* Wrap(IIndexBuffer* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IIndexBuffer, TraceIndexBuffer>(inner, fresh, parent);
    }
    IVertexDeclaration* Wrap(IVertexDeclaration* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IVertexDeclaration, TraceVertexDeclaration>(inner, fresh, parent);
    }
    IVertexShader* Wrap(IVertexShader* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IVertexShader, TraceVertexShader>(inner, fresh, parent);
    }
    IPixelShader* Wrap(IPixelShader* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IPixelShader, TracePixelShader>(inner, fresh, parent);
    }
    IQuery* Wrap(IQuery* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IQuery, TraceQuery>(inner, fresh, parent);
    }
    IStateBlock* Wrap(IStateBlock* inner, bool fresh, TraceNode* parent) {
        return WrapAs<IStateBlock, TraceStateBlock>(inner, fresh, parent);
    }
    ISwapChain* Wrap(ISwapChain* inner, bool fresh, TraceNode* parent) {
        return WrapAs<ISwapChain, TraceSwapChain>(inner, fresh, parent);
    }

    // Drops a wrapper whose count reached 0; false when Wrap took it up again meanwhile.
    bool Forget(TraceNode* node) {
        std::lock_guard lock(mutex_);
        if (node->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        // The cast to const void* gives the address of the complete object, the same key that
        // WrapAs computes. A plain pointer conversion could give another address and leave a
        // dangling entry.
        wrappers_.erase(dynamic_cast<const void*>(node->InnerObject()));
        // Once the parent is gone, the addresses of its parts may be used for other objects, so
        // their numbers must not be found again.
        for (const void* child : node->children_)
            kept_.erase(child);
        return true;
    }
    void ForgetKeptNumbers() {
        std::lock_guard lock(mutex_);
        kept_.clear();
    }

    // Null while the device's own wrapper is being constructed, so that wrapper takes no reference
    // to itself. CreateDevice sets it right after.
    TraceDevice* device = nullptr;

  private:
    template <class I, class W>
    I* WrapAs(I* inner, bool fresh, TraceNode* parent);

    std::mutex mutex_;
    FILE* file_ = nullptr;
    std::vector<std::string> lines_;
    // Keyed by the wrapped object's address. The table holds no references; Forget removes an
    // entry before its wrapper is deleted.
    std::map<const void*, TraceNode*> wrappers_;
    std::map<const void*, uint64_t> kept_;  // numbers of objects handed out without a creation
    std::thread::id owner_ = std::this_thread::get_id();
    std::map<std::thread::id, uint32_t> threads_;
    // Begins at 1 because the number 0 marks an object outside the table.
    uint64_t next_ = 1;
};

// The object a wrapper stands for (any other object passes as it is).
template <class I>
I* Unwrap(I* object) {
    if (object == nullptr) return nullptr;
    if (auto* node = dynamic_cast<TraceNode*>(object)) return dynamic_cast<I*>(node->InnerObject());
    return object;
}

std::string TraceResultText(Result r) {
    if (r == kOk) return "ok";
    if (r == kFalse) return "false";
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, static_cast<uint32_t>(r));
    return text;
}

// One line of the trace, written when the call is done.
class TraceLine {
  public:
    TraceLine(TraceHub& hub, const TraceNode* self, const char* name) : hub_(hub), text_(hub.ThreadMark()) {
        if (self != nullptr && self->Id() != 0) text_ += "#" + std::to_string(self->Id()) + ".";
        text_ += name;
        text_ += '(';
    }
    ~TraceLine() {
        // A call without a result never reaches Close, so its parenthesis is closed here.
        if (!done_) text_ += ')';
        hub_.Append(std::move(text_));
    }
    TraceLine(const TraceLine&) = delete;
    TraceLine& operator=(const TraceLine&) = delete;

    void Arg(uint32_t value) { Put(std::to_string(value)); }
    void Arg(int32_t value) { Put(std::to_string(value)); }
    void Arg(bool value) { Put(value ? "true" : "false"); }
    void Arg(float value) {
        char text[32];
        // Nine significant digits tell any two different floats apart; 0.1f shows as 0.100000001.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        Put(text);
    }
    template <class E>
    requires std::is_enum_v<E>
    void Arg(E value) { Put(std::to_string(static_cast<uint64_t>(value))); }
    template <class T>
    requires std::is_base_of_v<IObject, T>
    void Arg(T* object) { Put(Name(object)); }
    // A record read by value.
    template <class T>
    requires(!std::is_base_of_v<IObject, T> && !std::is_void_v<T>) void Arg(const T* record) {
        Bytes(record, sizeof(T));
    }
    // The window of the parameters is the platform's, different in every run: only whether one is given.
    void Arg(const PresentParameters* params) {
        if (params == nullptr) return Put("null");
        // Clears the window in a copy, so the hash is the same from run to run and the caller's
        // struct stays as it was.
        PresentParameters copy = *params;
        copy.deviceWindow = nullptr;
        Bytes(&copy, sizeof copy);
        Given(params->deviceWindow);
    }
    // Shows a block as its size and hash instead of its contents, such as "16:" followed by
    // sixteen hex digits.
    void Bytes(const void* data, uint64_t size) {
        if (data == nullptr) return Put("null");
        char text[48];
        std::snprintf(text, sizeof text, "%" PRIu64 ":%016" PRIx64, size, TraceHash(data, size));
        Put(text);
    }
    void Given(const void* pointer) { Put(pointer != nullptr ? "given" : "null"); }
    // The bytes a caller wrote through a lock, told with the unlock.
    void Written(uint64_t size, uint64_t hash) {
        char text[48];
        std::snprintf(text, sizeof text, "data=%" PRIu64 ":%016" PRIx64, size, hash);
        Put(text);
    }
    template <class T>
    void Out(T* object) {
        // Close acts only once, so Out followed by Ret gives one parenthesis and then both texts.
        Close();
        text_ += " -> " + Name(object);
    }
    void Ret(Result r) {
        Close();
        text_ += " = " + TraceResultText(r);
    }
    void Ret(uint32_t value) {
        Close();
        text_ += " = " + std::to_string(value);
    }
    template <class E>
    requires std::is_enum_v<E>
    void Ret(E value) { Ret(static_cast<uint32_t>(value)); }
    void Ret(bool value) {
        Close();
        text_ += value ? " = true" : " = false";
    }
    void Ret(float value) {
        Close();
        char text[32];
        std::snprintf(text, sizeof text, " = %.9g", static_cast<double>(value));
        text_ += text;
    }

  private:
    template <class T>
    static std::string Name(T* object) {
        // An object that is not a trace wrapper shows as "foreign", as it has no number.
        if (object == nullptr) return "null";
        if (auto* node = dynamic_cast<const TraceNode*>(object)) return "#" + std::to_string(node->Id());
        return "foreign";
    }
    void Put(const std::string& text) {
        if (!first_) text_ += ", ";
        first_ = false;
        text_ += text;
    }
    void Close() {
        if (!done_) text_ += ')';
        done_ = true;
    }

    TraceHub& hub_;
    std::string text_;
    bool first_ = true;
    bool done_ = false;
};

TraceLockedData TraceRectData(Format format, uint32_t width, uint32_t height, const Rect* rect,
                              const LockedRect& locked) {
    TraceLockedData data;
    const uint32_t w = rect != nullptr ? static_cast<uint32_t>(rect->right - rect->left) : width;
    const uint32_t h = rect != nullptr ? static_cast<uint32_t>(rect->bottom - rect->top) : height;
    // An inverted rectangle returns with bits still null, so the unlock writes no data and the
    // wrapped size computed above is never used.
    if (rect != nullptr && (rect->right < rect->left || rect->bottom < rect->top)) return data;
    data.bits = static_cast<const uint8_t*>(locked.bits);
    data.rowBytes = FormatPitch(format, w);
    data.rows = FormatRows(format, h);
    data.pitch = locked.pitch;
    return data;
}

TraceLockedData TraceBoxData(const VolumeDesc& desc, const Box* box, const LockedBox& locked) {
    TraceLockedData data;
    const uint32_t w = box != nullptr ? box->right - box->left : desc.width;
    const uint32_t h = box != nullptr ? box->bottom - box->top : desc.height;
    const uint32_t d = box != nullptr ? box->back - box->front : desc.depth;
    // The unsigned differences above wrap for an inverted box, so the function has to return
    // before they are used.
    if (box != nullptr && (box->right < box->left || box->bottom < box->top || box->back < box->front))
        return data;
    data.bits = static_cast<const uint8_t*>(locked.bits);
    data.rowBytes = FormatPitch(desc.format, w);
    data.rows = FormatRows(desc.format, h);
    data.slices = d;
    data.pitch = locked.rowPitch;
    data.slicePitch = locked.slicePitch;
    return data;
}

// The two macros add members to the device and system wrappers, so they must be defined before the
// include that follows and are removed after it.
#define TRACEDEVICE_MEMBERS            \
  public:                              \
    std::vector<std::string> Lines() { \
        return Hub().Lines();          \
    }                                  \
    TraceSystem* system = nullptr;
#define TRACESYSTEM_MEMBERS \
  public:                   \
    std::string path;

#include "compat/gfx/trace_generated.inc"

#undef TRACEDEVICE_MEMBERS
#undef TRACESYSTEM_MEMBERS

// NodeRelease gives this reference back. The condition is false for the system, which has no hub,
// and for the device, which the hub does not know yet.
TraceNode::TraceNode(TraceHub* hub, IObject* /*inner*/) : hub_(hub) {
    if (hub != nullptr && hub->device != nullptr) hub->device->AddRef();  // objects keep their device
}

// Numbered objects go through Forget; the device and the system count down here. No TraceLine is
// made on the way, since the last release can delete the hub that the line would write to.
uint32_t TraceNode::NodeRelease() {
    if (hub_ != nullptr && hub_->device != nullptr && id_ != 0) {
        if (!hub_->Forget(this)) return refs_.load(std::memory_order_relaxed);
        // Both pointers are read before the wrapper is deleted. The device is released last
        // because that may end the hub and the wrapped device, which the object still belongs to.
        IObject* inner = InnerObject();
        TraceDevice* device = hub_->device;
        delete this;
        inner->Release();
        device->Release();
        return 0;
    }
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // The device or the system: the last reference to the wrapper gives back the wrapped one.
        IObject* inner = InnerObject();
        // The hub belongs to the device and ends with it, which closes the trace file. system and
        // hub are copied out first because the members are gone after the delete, and the system
        // is released last so that it outlives the wrapped device.
        if (auto* device = dynamic_cast<TraceDevice*>(this)) {
            TraceSystem* system = device->system;
            TraceHub* hub = hub_;
            delete this;
            delete hub;
            inner->Release();
            if (system != nullptr) system->Release();
        } else {
            delete this;
            inner->Release();
        }
    }
    return left;
}

Result TraceNode::NodeGetDevice(IDevice** device) {
    if (device == nullptr) return kErrInvalidCall;
    *device = hub_->device;
    hub_->device->AddRef();
    return kOk;
}

template <class I, class W>
I* TraceHub::WrapAs(I* inner, bool fresh, TraceNode* parent) {
    if (inner == nullptr) return nullptr;
    // The complete object's address is the same through whichever interface it arrives, so one
    // object has one key.
    const void* key = dynamic_cast<const void*>(static_cast<IObject*>(inner));
    {
        std::lock_guard lock(mutex_);
        auto it = wrappers_.find(key);
        if (it == wrappers_.end()) {
            W* wrapper = new W(this, inner);
            auto kept = kept_.find(key);
            if (fresh) {
                // A creation proves that whatever had this address before is gone.
                if (kept != kept_.end()) kept_.erase(kept);
                wrapper->id_ = next_++;
            } else if (kept != kept_.end()) {
                wrapper->id_ = kept->second;
            } else {
                // First sight of an object that was not created by the call. If a back buffer gets
                // 5 here and is let go, the branch above gives it 5 again the next time.
                wrapper->id_ = next_++;
                kept_.emplace(key, wrapper->id_);
                // Lets Forget drop the number together with the parent. Without a parent it stays
                // until ForgetKeptNumbers.
                if (parent != nullptr) parent->children_.push_back(key);
            }
            wrappers_.emplace(key, wrapper);
            return wrapper;
        }
        // The count is raised before the interface is known to fit and is lowered again below if
        // it does not.
        it->second->refs_.fetch_add(1, std::memory_order_relaxed);
        I* wrapper = dynamic_cast<I*>(it->second);
        if (wrapper != nullptr) {
            inner->Release();  // the wrapper already holds one
            return wrapper;
        }
        it->second->refs_.fetch_sub(1, std::memory_order_relaxed);
    }
    return inner;  // cannot happen: one object, two interfaces
}

IBaseTexture* TraceHub::Wrap(IBaseTexture* inner, bool fresh, TraceNode* parent) {
    // Each successful cast picks the overload for the concrete interface. An object that is none
    // of the three is returned unwrapped.
    if (inner == nullptr) return nullptr;
    if (auto* texture = dynamic_cast<ITexture*>(inner)) return Wrap(texture, fresh, parent);
    if (auto* cube = dynamic_cast<ICubeTexture*>(inner)) return Wrap(cube, fresh, parent);
    if (auto* volume = dynamic_cast<IVolumeTexture*>(inner)) return Wrap(volume, fresh, parent);
    return inner;
}

// ---- Reference counts and devices of every wrapper -------------------------------------------------

#define TRACE_OBJECT_BASICS(W)              \
    uint32_t W::AddRef() {                  \
        return NodeAddRef();                \
    }                                       \
    uint32_t W::Release() {                 \
        return NodeRelease();               \
    }                                       \
    Result W::GetDevice(IDevice** device) { \
        return NodeGetDevice(device);       \
    }

// These three methods leave no line in the trace.
TRACE_OBJECT_BASICS(TraceTexture)
TRACE_OBJECT_BASICS(TraceCubeTexture)
TRACE_OBJECT_BASICS(TraceVolumeTexture)
TRACE_OBJECT_BASICS(TraceSurface)
TRACE_OBJECT_BASICS(TraceVolume)
TRACE_OBJECT_BASICS(TraceVertexBuffer)
TRACE_OBJECT_BASICS(TraceIndexBuffer)
TRACE_OBJECT_BASICS(TraceVertexDeclaration)
TRACE_OBJECT_BASICS(TraceVertexShader)
TRACE_OBJECT_BASICS(TracePixelShader)
TRACE_OBJECT_BASICS(TraceQuery)
TRACE_OBJECT_BASICS(TraceStateBlock)
TRACE_OBJECT_BASICS(TraceSwapChain)

#undef TRACE_OBJECT_BASICS

uint32_t TraceDevice::AddRef() {
    return NodeAddRef();
}
uint32_t TraceDevice::Release() {
    return NodeRelease();
}
// Returns the traced system with a new reference, so devices created through it are traced as
// well.
Result TraceDevice::GetSystem(ISystem** system_) {
    if (system_ == nullptr) return kErrInvalidCall;
    *system_ = system;
    system->AddRef();
    return kOk;
}

uint32_t TraceSystem::AddRef() {
    return NodeAddRef();
}
uint32_t TraceSystem::Release() {
    return NodeRelease();
}
const char* TraceSystem::BackendName() {
    return in_->BackendName();
}

// ---- Locks -----------------------------------------------------------------------------------------

void TraceNode::LockClosed(uint32_t key, TraceLine& line) {
    TraceLockedData data;
    if (locks_.Close(key, &data)) line.Written(data.Size(), data.Hash());
}

void TraceNode::LockOpened(uint32_t key, uint32_t flags, const TraceLockedData& data) {
    // Nothing is noted for a read-only lock, so its unlock line carries no data.
    if ((flags & kLockReadOnly) == 0) locks_.Open(key, data);
}

Result TraceTexture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    TraceLine t(Hub(), this, "LockRect");
    t.Arg(level);
    t.Arg(rect);
    t.Arg(flags);
    const Result r = in_->LockRect(level, locked, rect, flags);
    SurfaceDesc desc{};
    // The description is asked of the wrapped texture directly, so it adds no line of its own.
    // When it cannot be had, the lock still succeeds and only the data is missing from the unlock
    // line.
    if (r == kOk && locked != nullptr && in_->GetLevelDesc(level, &desc) == kOk)
        LockOpened(level, flags, TraceRectData(desc.format, desc.width, desc.height, rect, *locked));
    t.Ret(r);
    return r;
}

Result TraceTexture::UnlockRect(uint32_t level) {
    TraceLine t(Hub(), this, "UnlockRect");
    t.Arg(level);
    LockClosed(level, t);
    const Result r = in_->UnlockRect(level);
    t.Ret(r);
    return r;
}

Result TraceCubeTexture::LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                                  uint32_t flags) {
    TraceLine t(Hub(), this, "LockRect");
    t.Arg(face);
    t.Arg(level);
    t.Arg(rect);
    t.Arg(flags);
    const Result r = in_->LockRect(face, level, locked, rect, flags);
    SurfaceDesc desc{};
    if (r == kOk && locked != nullptr && in_->GetLevelDesc(level, &desc) == kOk)
        LockOpened(static_cast<uint32_t>(face) << 16 | level, flags,
                   TraceRectData(desc.format, desc.width, desc.height, rect, *locked));
    t.Ret(r);
    return r;
}

Result TraceCubeTexture::UnlockRect(CubeFace face, uint32_t level) {
    TraceLine t(Hub(), this, "UnlockRect");
    t.Arg(face);
    t.Arg(level);
    LockClosed(static_cast<uint32_t>(face) << 16 | level, t);
    const Result r = in_->UnlockRect(face, level);
    t.Ret(r);
    return r;
}

Result TraceVolumeTexture::LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) {
    TraceLine t(Hub(), this, "LockBox");
    t.Arg(level);
    t.Arg(box);
    t.Arg(flags);
    const Result r = in_->LockBox(level, locked, box, flags);
    VolumeDesc desc{};
    if (r == kOk && locked != nullptr && in_->GetLevelDesc(level, &desc) == kOk)
        LockOpened(level, flags, TraceBoxData(desc, box, *locked));
    t.Ret(r);
    return r;
}

Result TraceVolumeTexture::UnlockBox(uint32_t level) {
    TraceLine t(Hub(), this, "UnlockBox");
    t.Arg(level);
    LockClosed(level, t);
    const Result r = in_->UnlockBox(level);
    t.Ret(r);
    return r;
}

Result TraceSurface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
    TraceLine t(Hub(), this, "LockRect");
    t.Arg(rect);
    t.Arg(flags);
    const Result r = in_->LockRect(locked, rect, flags);
    SurfaceDesc desc{};
    // A surface has a single lock, hence the fixed key 0. It is kept in this wrapper, apart from
    // locks made through the texture that the surface belongs to.
    if (r == kOk && locked != nullptr && in_->GetDesc(&desc) == kOk)
        LockOpened(0, flags, TraceRectData(desc.format, desc.width, desc.height, rect, *locked));
    t.Ret(r);
    return r;
}

Result TraceSurface::UnlockRect() {
    TraceLine t(Hub(), this, "UnlockRect");
    LockClosed(0, t);
    const Result r = in_->UnlockRect();
    t.Ret(r);
    return r;
}

Result TraceVolume::LockBox(LockedBox* locked, const Box* box, uint32_t flags) {
    TraceLine t(Hub(), this, "LockBox");
    t.Arg(box);
    t.Arg(flags);
    const Result r = in_->LockBox(locked, box, flags);
    VolumeDesc desc{};
    if (r == kOk && locked != nullptr && in_->GetDesc(&desc) == kOk)
        LockOpened(0, flags, TraceBoxData(desc, box, *locked));
    t.Ret(r);
    return r;
}

Result TraceVolume::UnlockBox() {
    TraceLine t(Hub(), this, "UnlockBox");
    LockClosed(0, t);
    const Result r = in_->UnlockBox();
    t.Ret(r);
    return r;
}

// Shared by vertex and index buffers, which differ only in interface B and description D. The
// caller owns the line and passes itself as node, which keeps the lock until Unlock.
template <class B, class D>
Result TraceBufferLock(TraceLine& t, TraceNode* node, B* in, uint32_t offset, uint32_t size, void** data,
                       uint32_t flags) {
    t.Arg(offset);
    t.Arg(size);
    t.Arg(flags);
    const Result r = in->Lock(offset, size, data, flags);
    D desc{};
    // offset <= desc.size keeps the unsigned subtraction below from wrapping.
    if (r == kOk && data != nullptr && *data != nullptr && in->GetDesc(&desc) == kOk && offset <= desc.size) {
        TraceLockedData locked;
        locked.bits = static_cast<const uint8_t*>(*data);
        // A size of 0 means the rest of the buffer, and a longer range is cut at its end. In a
        // buffer of 1000 bytes locked at offset 200, sizes 0 and 900 both give 800.
        locked.rowBytes = size != 0 ? std::min(size, desc.size - offset) : desc.size - offset;
        locked.rows = 1;
        node->LockOpened(0, flags, locked);
    }
    t.Ret(r);
    return r;
}

Result TraceVertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    TraceLine t(Hub(), this, "Lock");
    return TraceBufferLock<IVertexBuffer, VertexBufferDesc>(t, this, in_, offset, size, data, flags);
}

Result TraceVertexBuffer::Unlock() {
    TraceLine t(Hub(), this, "Unlock");
    LockClosed(0, t);
    const Result r = in_->Unlock();
    t.Ret(r);
    return r;
}

Result TraceIndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    TraceLine t(Hub(), this, "Lock");
    return TraceBufferLock<IIndexBuffer, IndexBufferDesc>(t, this, in_, offset, size, data, flags);
}

Result TraceIndexBuffer::Unlock() {
    TraceLine t(Hub(), this, "Unlock");
    LockClosed(0, t);
    const Result r = in_->Unlock();
    t.Ret(r);
    return r;
}

// ---- The system ------------------------------------------------------------------------------------

Result TraceSystem::CreateDevice(uint32_t adapter, DeviceType type, void* focusWindow, uint32_t behaviorFlags,
                                 PresentParameters* params, IDevice** device) {
    // Without a place for the result there is nothing to wrap, so the wrapped system answers the
    // call alone.
    if (device == nullptr)
        return in_->CreateDevice(adapter, type, focusWindow, behaviorFlags, params, device);
    *device = nullptr;
    IDevice* inner = nullptr;
    const Result r = in_->CreateDevice(adapter, type, focusWindow, behaviorFlags, params, &inner);
    // A failed creation makes no hub, so it neither opens the file nor leaves a line.
    if (Failed(r) || inner == nullptr) return r;
    auto* hub = new TraceHub(path);
    auto* traced = new TraceDevice(hub, inner);
    // Set only after the device's wrapper is built, because the TraceNode constructor would
    // otherwise take a reference on the device itself. Objects wrapped from now on do take one.
    hub->device = traced;
    traced->system = this;
    // This reference belongs to the device, which gives it back in NodeRelease.
    AddRef();
    {
        // The block ends the line before the caller gets the device, so the creation is first in
        // the trace. params is hashed after the call and shows the values that the wrapped system
        // filled in.
        TraceLine t(*hub, nullptr, "CreateDevice");
        t.Arg(adapter);
        t.Arg(type);
        t.Given(focusWindow);
        t.Arg(behaviorFlags);
        t.Arg(static_cast<const PresentParameters*>(params));
        t.Ret(r);
    }
    *device = traced;
    return r;
}

}  // namespace trace

Result CreateTracingSystem(ISystem* inner, const std::string& path, ISystem** system) {
    if (system == nullptr) return kErrInvalidCall;
    *system = nullptr;
    if (inner == nullptr) return kErrInvalidCall;
    // The caller's reference to inner passes to the wrapper, which releases it at its own end, so
    // the caller must not release it too. After a failure the caller still owns it.
    auto* traced = new trace::TraceSystem(nullptr, inner);
    traced->path = path;
    *system = traced;
    return kOk;
}

// Gives an empty list for a device that is not traced and for one whose trace goes to a file.
std::vector<std::string> TraceLines(IDevice* device) {
    auto* traced = dynamic_cast<trace::TraceDevice*>(device);
    if (traced == nullptr) return {};
    return traced->Lines();
}

ISystem* TracedSystem(ISystem* system) {
    // A system that is not a trace wrapper comes back as it is, null included, so callers need not
    // know whether tracing is on.
    if (auto* traced = dynamic_cast<trace::TraceSystem*>(system)) return traced->Inner();
    return system;
}

IDevice* TracedDevice(IDevice* device) {
    if (auto* traced = dynamic_cast<trace::TraceDevice*>(device)) return traced->Inner();
    return device;
}

}  // namespace compat::gfx
