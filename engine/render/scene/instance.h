// Instances: one drawable geometry ("GEOM", "GLOD" or "HEMA") placed at one node of a hierarchy, with a
// list of typed attachments that other subsystems hang on it and the render side reads while drawing it.
// The attachment set publishes every instance's attachments once per frame at the hand-shake.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/sceneitems.h"

class oxGfxNode;
class oxGfxTypeInstance;

inline constexpr uint32_t kGfxInstanceType = MemoryOrderFourCC("INST");
inline constexpr uint32_t kGfxRopeInstanceType = MemoryOrderFourCC("ROPI");
inline constexpr uint32_t kGfxMultipleInstanceType = MemoryOrderFourCC("MULI");

// Something hung on an instance: a four-character kind and the copy of its game-side values that the
// render side reads, refreshed by Publish at the hand-shake.
class oxGfxAttachment {
  public:
    explicit oxGfxAttachment(uint32_t kind) : type(kind) {}
    virtual ~oxGfxAttachment() = default;
    virtual bool IsA(uint32_t kind) const { return kind == type; }
    // Game values into the render-side copy; runs while the render thread waits.
    virtual void Publish() {}
    // The render-side copy that the shader parameters read word by word, as the block lies in memory:
    // word 0 its kind, its values from word 2 on. Null (count 0) for a kind that hands its values over
    // otherwise.
    virtual const uint32_t* Words(uint32_t* count) const {
        *count = 0;
        return nullptr;
    }
    // The float at word i of that copy, or fallback when the copy is shorter.
    float Float(uint32_t i, float fallback = 0.0f) const;
    uint32_t WordCount() const {
        uint32_t count = 0;
        Words(&count);
        return count;
    }

    uint32_t type;
};

// A block of values that game code hangs on an instance for the shader parameters to read: the game
// thread writes the values, the hand-shake publishes them into the copy the render thread reads.
class oxGfxValueBlock : public oxGfxAttachment {
  public:
    // A block of `words` words in all (at least the two header words).
    oxGfxValueBlock(uint32_t kind, uint32_t words);
    // Game side: the float of word i (from 2 on); words outside the block are ignored.
    void SetFloat(uint32_t i, float value);
    void Publish() override { rendered_ = written_; }
    const uint32_t* Words(uint32_t* count) const override {
        *count = static_cast<uint32_t>(rendered_.size());
        return rendered_.data();
    }

  private:
    std::vector<uint32_t> written_;
    std::vector<uint32_t> rendered_;
};

// User clip planes ("CULP"): two entries, each a switch, a plane (a, b, c, d) in world space and three
// further vectors that the material binding hands to the shader with it.
class oxGfxClipPlaneAttachment : public oxGfxAttachment {
  public:
    static constexpr uint32_t kKind = MemoryOrderFourCC("CULP");
    struct Entry {
        uint8_t enabled = 0;
        Vec4 plane = {0, 0, 0, 0};
        Vec4 a = {0, 0, 0, 0};
        Vec4 b = {0, 0, 0, 0};
        Vec4 c = {0, 0, 0, 0};
    };
    oxGfxClipPlaneAttachment() : oxGfxAttachment(kKind) {}
    Entry entries[2];
};

// The shader blocks of the enabled clip planes, in entry order: row 0 the plane taken into view space by
// the view matrix and normalised over its four components, then B, C and A. The number of blocks
// written (0 to 2); the caller clears both blocks beforehand.
uint32_t BuildClipPlanes(const oxGfxClipPlaneAttachment& planes, const Mat44& view, Mat44 out[2]);

// Skinning matrices ("SKNP"): the game hands over one matrix per bone of the instance's skeleton each frame
// (the bone's model-space matrix after its inverse bind); Publish copies them into the words the render
// side reads: word 0 the tag, word 1 the matrix count, then 16 floats a matrix from word 2.
class oxGfxSkinningAttachment : public oxGfxAttachment {
  public:
    static constexpr uint32_t kKind = MemoryOrderFourCC("SKNP");
    static constexpr uint32_t kMaxBones = 255;

    oxGfxSkinningAttachment() : oxGfxAttachment(kKind) {}
    // Game side: this frame's matrices; at most kMaxBones are kept.
    void SetMatrices(const Mat44* matrices, uint32_t count);
    uint32_t GameMatrixCount() const { return static_cast<uint32_t>(game_.size()); }
    const Mat44* GameMatrices() const { return game_.data(); }
    void Publish() override;
    // Render side: the words of the last publication (none before the first).
    const uint32_t* Words(uint32_t* count) const override {
        *count = static_cast<uint32_t>(words_.size());
        return words_.data();
    }

  private:
    std::vector<Mat44> game_;
    std::vector<uint32_t> words_;
};

struct oxGfxAttachmentLink {
    oxGfxAttachment* attachment = nullptr;
    oxGfxAttachmentLink* next = nullptr;
};

class oxGfxInstance : public oxGfxResource, public oxGfxSceneInstance {
  public:
    static constexpr uint32_t kType = kGfxInstanceType;
    static constexpr uint32_t kHidden = 1u << 0;
    static constexpr uint32_t kHeldByScene = 1u << 3;     // state bit: a scene holds it
    static constexpr uint16_t kDefaultUserWord = 0x3C00;  // 1.0 as a half float

    oxGfxInstance() : oxGfxInstance(kType) {}
    // An instance of a derived kind ("ROPI", "MULI"...), which still answers "INST".
    explicit oxGfxInstance(uint32_t type);
    ~oxGfxInstance() override;

    // True for "INST" and for the object's own type.
    bool IsA(uint32_t type) const { return IsType(type); }
    bool IsType(uint32_t type) const override { return type == kGfxInstanceType || type == Type(); }
    bool IsInstOrRope() const { return Type() == kGfxInstanceType || Type() == kGfxRopeInstanceType; }

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Unregisters the progressive meshes, gives the attachment links back, drops geometry and node. 0.
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // An "oxGfxInstance" record: its Node and Geom resolved in the instance's bank. 1 when one does not.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // The instance's record: its node's and its geometry's names (the null hash for either one missing).
    // Null while the record registry is down.
    oxGfxTypeInstance* Export() const;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override;
    // Mode 1 shares the geometry (so does every mode here: see the source); node, hidden bit and user word
    // copied. 0; 1 for a null source or another type.
    uint32_t CopyFrom(const oxGfxResource* source) override { return CopyFromMode(source, 1); }
    uint32_t CopyFromMode(const oxGfxResource* source, uint32_t mode);

    // Holds source's node instead of its own and becomes its owner. 0; 1 for a null source.
    uint32_t ShareNode(const oxGfxInstance* source);
    uint32_t ReleaseNode();
    void SetNode(oxGfxNode* newNode);
    void SetGeometry(oxGfxResource* newGeometry);

    oxGfxAttachment* FindAttachment(uint32_t type) const;
    void AddAttachment(oxGfxAttachment* attachment);
    void RemoveAttachment(oxGfxAttachment* attachment);
    const oxGfxAttachmentLink* Attachments() const { return attachments_; }

    bool HasProgressiveMesh() const;
    void RegisterProgressiveMesh();
    void UnregisterProgressiveMesh();

    // What the meta pipeline reads.
    oxGfxSceneGeometry* Geometry() const override;
    Vec4 WorldTranslation() const override;

    oxGfxNode* node = nullptr;
    oxGfxResource* geometry = nullptr;
    uint16_t userWord = kDefaultUserWord;
    // What the meta pipeline reads of the geometry, made by the pipeline library when a scene takes the
    // instance; SetGeometry drops it.
    std::unique_ptr<oxGfxSceneGeometry> geometryView;

  private:
    oxGfxAttachmentLink* attachments_ = nullptr;
};

// The vegetation's instance kind, oxGfxMultipleInstance, lives in vegetation.h.

// Registers the primitives of one geometry with the progressive-mesh manager (installed by the
// primitives' owner); an instance calls it for its geometry or for each level of its level set.
using oxGfxProgressiveMeshRegistrar = void (*)(oxGfxInstance* instance, oxGfxResource* geometry, bool add);
extern oxGfxProgressiveMeshRegistrar g_GfxProgressiveMeshRegistrar;

// The attachment set ("PROM"): the instances that hold attachments, and per thread slot the instances
// that gained or lost their attachments since the last Process.
class oxGfxAttachmentSet : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PROM");
    static constexpr uint32_t kLinkPoolSize = 100;

    oxGfxAttachmentSet();
    ~oxGfxAttachmentSet() override;

    void Register(oxGfxInstance* instance);
    void Unregister(oxGfxInstance* instance);
    // Hand-shake: adds merged, then removes, then every held instance's attachments published.
    void Process();
    bool Holds(oxGfxInstance* instance) const { return main_.count(instance) != 0; }
    uint32_t Count() const { return static_cast<uint32_t>(main_.size()); }

    oxGfxAttachmentLink* TakeLink();
    void GiveLink(oxGfxAttachmentLink* link);

  private:
    std::set<oxGfxInstance*> main_;
    std::set<oxGfxInstance*> add_[2];
    std::set<oxGfxInstance*> remove_[2];
    oxGfxPCLFPool<oxGfxAttachmentLink> links_;
};

extern oxGfxAttachmentSet* g_GfxAttachmentSet;
