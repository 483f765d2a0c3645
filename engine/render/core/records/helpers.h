// Small routines shared by the render library and the game code that drives it: half floats, packed
// animation curves, 64-bit key look-ups, typed material parameters, transform records and material
// modifier arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/containers/tree.h"
#include "engine/platform/math/halffloat.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/records/hashcode.h"

class CArena;
class oxGfxPCDevice;

// ---- Half floats ---------------------------------------------------------------------------------------

// x, y and z as halves, then the half of 1.0.
void Vec3ToHalf4(float x, float y, float z, uint16_t out[4]);

// ---- Curve sets ----------------------------------------------------------------------------------------

inline constexpr uint32_t kGfxCurveChannels = 5;

// Evaluates the curves of a packed curve set of `size` bytes at time t into out[0..4] (0 for channels
// without a curve) and returns the channel mask (5 bits). A curve that does not lie inside the data ends
// the walk: its channel and the later ones stay 0 and leave the mask.
uint32_t EvaluateCurveSet(const void* set, size_t size, float t, float out[kGfxCurveChannels]);

// ---- Look-ups ------------------------------------------------------------------------------------------

// An exact find in a tree keyed by 64-bit codes; End() when absent.
template <class Map>
typename Map::Node* U64MapFind(const Map& map, const typename Map::Key& key) {
    return map.Find(key);
}
// The value of key, or a neutral default value when absent (never null).
template <class Map>
const typename Map::Value* U64MapGet(const Map& map, const typename Map::Key& key) {
    static const typename Map::Value kDefault{};
    typename Map::Node* node = map.Find(key);
    return node == Map::End() ? &kDefault : &node->value;
}
template <class Map>
bool U64MapContains(const Map& map, const typename Map::Key& key) {
    return map.Find(key) != Map::End();
}

// An entry of a key-sorted array (shader-constant descriptions): the key as its low and high words,
// then a 16-byte value.
struct oxGfxSortedKeyEntry {
    uint32_t keyLow;
    uint32_t keyHigh;
    uint8_t value[16];
};
// The value of the entry with that key in an array sorted by key, or a neutral all-zero value.
const uint8_t* SortedKeyArrayFind(const oxGfxSortedKeyEntry* entries, uint32_t count, uint64_t key);

// 0 when both codes are equal, else 1.
inline uint32_t HashcodeDiffers(oxGfxHashcode a, oxGfxHashcode b) {
    return a == b ? 0 : 1;
}

// ---- Material parameters -------------------------------------------------------------------------------

enum : uint32_t { kGfxParamFloat = 0, kGfxParamVector4 = 3, kGfxParamU32 = 4 };

// A material's static parameter: its type code, then its value (one float, one word or four floats).
struct oxGfxStaticParam {
    uint32_t type = kGfxParamFloat;
    uint32_t value[4] = {};
};
using oxGfxStaticParamMap = oxTree<oxMapTraits<oxGfxHashcode, oxGfxStaticParam>>;

// 0 with the value written; 1 when there is no parameter of that key, 6 when it has another type (the
// out value is left alone in both cases).
uint32_t GetShaderParamFloat(const oxGfxStaticParamMap& params, oxGfxHashcode key, float* out);
uint32_t GetShaderParamU32(const oxGfxStaticParamMap& params, oxGfxHashcode key, uint32_t* out);
// 0 with the four floats written, 6 unless the parameter is a vector.
uint32_t GetShaderParamVector4(const oxGfxStaticParam& param, float out[4]);

// ---- Transforms ----------------------------------------------------------------------------------------

struct oxGfxTransformRecord {
    float rotation[4];  // quaternion
    float position[4];
    float scale[4];
};
// Reads the children "Rot", "Pos" and "Scale" of a data node.
void ReadTransformRotPosScale(const oxXMBNode& node, oxGfxTransformRecord* out);
// m becomes m × R, R the rotation about z by angle (radians) with rows (cos, sin, 0, 0), (−sin, cos, 0, 0).
void RotateMatrixByAngle(Mat44& m, float angle);

// ---- Material modifiers --------------------------------------------------------------------------------

// The state a material modifier starts from: its type, then zeroed fields (32 bytes in all).
class oxGfxMaterialModifier {
  public:
    virtual ~oxGfxMaterialModifier() = default;
    uint32_t fields[6] = {};
};

// count modifiers built in one block of the arena; null when the arena has no memory.
oxGfxMaterialModifier* NewMaterialModifierArray(CArena& arena, uint32_t count);

// ---- Draw helpers --------------------------------------------------------------------------------------

// The primitives that n indices or vertices make for an engine primitive type: 0 points (n), 1 lines
// (n / 2), 2 a line strip (n - 1), 3 triangles (n / 3), 4 a triangle strip and 5 a fan (n - 2), 6 one per
// element (n), 7 quads (n / 4). Counts below one primitive give 0; any other type gives 0.
uint32_t PrimitiveCountFromVertexCount(uint32_t engineType, uint32_t n);

class oxGfxPCCachedDevice;
class oxGfxPCVertexBuffer;
// Binds a vertex buffer object's device buffer (null for a null object) through the stream cache.
void SetVertexBufferStream(oxGfxPCCachedDevice& device, uint32_t stream, const oxGfxPCVertexBuffer* buffer,
                           uint32_t offset, uint32_t stride);

// ---- Debug shapes --------------------------------------------------------------------------------------

// The 3-D line drawer the debug shapes draw through: a segment from a to b (x, y, z) in a colour. The
// debug-draw manager installs it; while it is null the shapes draw nothing.
using oxGfxDebugLineDrawer = void (*)(const float a[3], const float b[3], uint32_t colour);
extern oxGfxDebugLineDrawer g_GfxDebugLineDrawer;
// Three segments of length size centred on the position, along x, y and z.
void DrawDebugAxes(const float position[3], float size, uint32_t colour);
// Three circles of the radius about the centre (xy, xz and yz planes, 16 segments each), then the axes
// at the centre with size radius x 0.2.
void DrawDebugSphere(const float centre[3], float radius, uint32_t colour);
// True when the squared distance between point and centre is at most radius squared.
bool PointInSphere(const float point[3], const float centre[3], float radius);

// ---- Field kinds ---------------------------------------------------------------------------------------

// Field kinds 1 to 11 have the array kinds 14 to 24; every other kind has none (0).
uint32_t ArrayKindOf(uint32_t fieldKind);

// ---- Occlusion queries ---------------------------------------------------------------------------------

// A query object of an occlusion-query list: issued in state 1, stamped with the frame it was last issued
// in, released once older than its age limit. Its owner's query pass brackets what Draw draws between
// Begin and End; the device counts the samples of it that pass the depth test.
class oxGfxOcclusionQuery {
  public:
    virtual ~oxGfxOcclusionQuery() = default;
    virtual void Begin(oxGfxPCDevice&) {}
    virtual void Draw(oxGfxPCDevice&) {}
    virtual void End(oxGfxPCDevice&) {}
    // Gives the device query back.
    virtual void Release() {}

    uint32_t state = 0;  // 1: to be issued this frame
    uint32_t id = 0;
    uint32_t stampedFrame = 0;
    uint32_t ageLimit = 0;
};

struct oxGfxQueryList {
    std::vector<oxGfxOcclusionQuery*> queries;  // owned
    uint32_t issued = 0;
};
// Deletes every query and empties the list.
void ClearQueries(oxGfxQueryList& list);
void FreeQueryList(oxGfxQueryList& list);
// Releases and removes every query whose age (frame minus its stamp, unsigned, so a wrapped counter ages
// too) has reached its limit.
void KillOlder(oxGfxQueryList& list, uint32_t frame);
// Stamps every query in state 1 with the frame.
void SetFrameCount(oxGfxQueryList& list, uint32_t frame);
