// The decal classes: one flat quad on a surface with a life. A decal is placed with a birth time, lives
// for the duration of its contact row, fades its alpha and shrinks over the last seconds of that life and
// is then removed by its owner (the decal store, or a skid trail). Two branches: trail segments, placed
// from a skid configuration and chained so that neighbours share their joining corners, and entity
// decals, placed from a splash configuration, that stick to what a ray hit and follow it.
//
// Every object lives in a fixed pool of the decal manager and is reused: nothing here allocates.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/resources/decal_records.h"

class CGenericDisplayList;
class oxGfxMaterial;
class CDecal;
struct CDecalFireBlock;
struct BrushPattern;

// What a ray cast writes and a decal keeps of the surface it hit.
struct DecalHit {
    Vec4 position{0, 0, 0, 1};
    Vec4 normal{0, 1, 0, 0};
    const void* body = nullptr;  // the physics object hit
    void* carrier = nullptr;     // the entity that holds the body (null on the static world)
    uint32_t bone[2] = {0, 0};   // the carrier's bone (both zero: its world matrix)
    int32_t surface = -1;        // contact type in bits 0-7, surface flags in bits 8-31; -1: none
    float fraction = 1.0f;
};

// Surface flags (the hit word shifted right by 8).
enum : uint32_t {
    kDecalSurfaceNoDecal = 0x800,  // no decal is ever placed on such a surface
    kDecalSurfaceFlat = 0x1000,    // flat: no projection, no normal detection
};

// Told about the decals made for the requests that name it.
class CDecalListener {
  public:
    // Detaches itself from every pending request, trail segment and stored decal that refers to it.
    virtual ~CDecalListener();
    virtual void OnDecalCreated(CDecal* decal) { (void)decal; }
    virtual void OnDecalNotice(CDecal* decal) { (void)decal; }
};

// The two vertices' frames at a segment end: length axis X, width axis Z, normal Y.
struct DecalEndFrame {
    Vec4 x{1, 0, 0, 0};
    Vec4 z{0, 0, 1, 0};
    Vec4 y{0, 1, 0, 0};
};

class CDecal {
  public:
    CDecal() = default;
    virtual ~CDecal() = default;
    CDecal(const CDecal&) = delete;
    CDecal& operator=(const CDecal&) = delete;

    // ---- The operations of every decal, in their slot order.
    // Shrinks the extents by the fraction amount / (b - a + amount) when that divisor is at least 0.001.
    virtual void Shrink(float amount, float a, float b);
    virtual bool GetDirection(Vec4& out, bool flip) {
        (void)out, (void)flip;
        return false;
    }
    virtual int32_t GetType() const { return 1; }
    virtual bool IsSegment() const { return false; }
    virtual bool IsEntityDecal() const { return false; }
    // Copies the fields every decal has.
    virtual void CopyBase(CDecal& source);
    virtual float GetLength() const = 0;
    virtual void SetLength(float length) = 0;
    virtual uint32_t GetDecalType() const = 0;
    virtual float GetLifeTime(int32_t contact) const = 0;
    virtual float GetFadeTime(int32_t contact) const = 0;
    virtual float GetShrinkTime(int32_t contact) const = 0;
    virtual const Vec4* GetPosition(bool refresh) {
        (void)refresh;
        return &worldPosition;
    }
    virtual void UpdateCorners(bool flag) = 0;
    virtual void Scale(float numerator, float denominator) = 0;
    // The life step: fades over the last fade seconds, shrinks over the last shrink seconds.
    virtual void Update(float now, float dt);
    virtual void GetLengthAxis(int32_t end, Vec4& out) const = 0;
    virtual void GetNormal(int32_t end, Vec4& out) const = 0;
    virtual void GetWidthAxis(int32_t end, Vec4& out) const = 0;
    // The world position of a corner (an index above 3 writes nothing).
    virtual void GetCorner(int32_t index, Vec4& out) const;
    void GetLocalCorner(int32_t index, Vec4& out) const {
        if (index >= 0 && index < 4) out = corners[index];
    }
    // {back width, front width, length}; a negative value leaves its field.
    virtual void ApplyOverrides(const float* o);
    virtual bool Erode(float amount) = 0;
    virtual void IgniteAround() {}
    virtual bool IsBurning() const { return false; }
    virtual bool IsHeating() const { return false; }
    virtual bool IsOutWithFuel() const { return false; }
    virtual void Release();
    virtual void Discard() = 0;

    // ---- Fields.
    Mat44 placement = kMat44Identity;  // rows: length axis X, normal Y, width axis Z, position P
    Vec4 worldPosition{0, 0, 0, 1};
    Vec4 corners[4] = {};  // c0 back +Z, c1 back -Z, c2 front +Z, c3 front -Z
    int32_t contactType = -1;
    uint32_t surfaceFlags = 0;
    const void* surfaceObject = nullptr;
    void* carrier = nullptr;
    uint32_t bone[2] = {0, 0};
    oxGfxMaterial* material = nullptr;
    CDecalListener* listener = nullptr;
    float backWidth = 0.2f, frontWidth = 0.2f;
    float u[4] = {0, 0, 1, 1};
    float v[4] = {0, 1, 0, 1};
    float birthTime = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;  // alpha in bits 24-31
    uint32_t hastened = 0;
    uint32_t spare = 0;
    float alpha = 255.0f;
    float zBias = 0.0f;
    uint8_t endState = 0;
    uint8_t dead = 0;
    CDecal* poolNext = nullptr;  // the pool's free-list link
};

// ---- Trail segments.

class CDecalSegment : public CDecal {
  public:
    int32_t GetType() const override { return 2; }
    bool IsSegment() const override { return true; }
    bool GetDirection(Vec4& out, bool flip) override;
    float GetLength() const override { return length; }
    void SetLength(float value) override { length = value; }
    uint32_t GetDecalType() const override { return config ? uint32_t(config->decalType) : 0u; }
    float GetLifeTime(int32_t contact) const override;
    float GetFadeTime(int32_t contact) const override;
    float GetShrinkTime(int32_t contact) const override;
    const Vec4* GetPosition(bool refresh) override;
    void UpdateCorners(bool flag) override;
    void Scale(float numerator, float denominator) override;
    void GetLengthAxis(int32_t end, Vec4& out) const override { out = ends[end != 0].x; }
    void GetNormal(int32_t end, Vec4& out) const override { out = ends[end != 0].y; }
    void GetWidthAxis(int32_t end, Vec4& out) const override { out = ends[end != 0].z; }
    bool Erode(float amount) override;
    void Release() override;
    void Discard() override;

    virtual bool GrowBackWidth(float delta, float max);
    virtual bool GrowFrontWidth(float delta, float max);
    virtual void CopyFrom(CDecalSegment& source);
    virtual void* GetFireBlock() const { return nullptr; }
    virtual float GetStimulusCountdown() const { return -1.0f; }
    virtual const Vec4* GetStimulusPosition() const { return nullptr; }

    const SkidDecalContact* ContactRow(int32_t contact) const;

    int32_t tileNumber = 2;  // the atlas tile a one-segment trail draws (2 or 3)
    uint32_t spareWord = 0;
    SkidDecalConfig* config = nullptr;
    CDecalSegment* next = nullptr;
    CDecalSegment* previous = nullptr;
    DecalEndFrame ends[2];
    const Mat44* trailFrame = nullptr;  // the owning skid trail's matrix; null without a trail
    void* trail = nullptr;              // the owning skid trail
    float length = 0.0f;
    uint32_t addedEnd = 0;  // the trail end it was added at: 1 front, 0 back
    uint8_t revealed = 0;   // its trail has shown it whole
};

// The tie between a burning decal and its fire block: the block's brush burns in the fire system, and the
// decal reads the brush back to fade as the fuel goes and to die once it is burnt out.
struct CDecalFireLink {
    // A fire block from the manager's pool placed at placement (x parent when given), its brush set up from
    // the pattern the decal's shape selects; false when the link has a fire already or the pool is empty.
    bool Ignite(CDecal* decal, const Mat44& placement, const float* params, const Mat44* parent);
    // This user lets go of the fire; the last one retires the block (its user count falls to -1).
    void ReleaseFire();
    // One more user of a fire another decal holds: the block's user count + 1, and the block's decal is
    // this user's; false when the link has a fire already or the block is retired.
    bool ShareFire(CDecalFireBlock* block, CDecal* decal);
    CDecalFireBlock* GetFireBlock() const { return fire; }
    bool IsBurning() const;
    bool IsHeating() const;
    // A fire source of 1 m around the fire, of strength -1.
    void IgniteAround() const;
    bool IsOutWithFuel() const;
    // Fades the decal by the fuel burnt since the last read; marks it dead once burnt out.
    void UpdateFromFire(CDecal* decal);

    CDecalFireBlock* fire = nullptr;
    float lastFuel = -1.0f;
};

// The stimulus a decal posts for the AI: a countdown of a second between posts, and where it posted.
struct CDecalStimulusLink {
    float countdown = -1.0f;
    Vec4 position{0, 0, 0, 0};
};

// The last pattern that holds the decal's corners (its box scaled by 0.8 about its centre) before the
// first that does not; null when the first does not.
const BrushPattern* ChooseFirePattern(const CDecal& decal, const BrushPattern* patterns, int32_t count);
// The fire patterns the burning decals choose from (the game data's "DecalFireBrushPattern"); tests put
// their own.
void SetDecalFirePatterns(const BrushPattern* patterns, int32_t count);
// The brush of the block set up from the decal's pattern and queued for the fire system; only for a block
// no other decal uses.
void InitFire(CDecal* decal, CDecalFireBlock& fire, const float* params);
// The brush's boxes and matrices from the fire's world matrix.
void RefreshFirePlacement(CDecalFireBlock& fire);
// Decal fire brushes set up since start.
int32_t DecalFireBrushCount();
// The stimulus step of a stimulus decal (types 4 and 7): counts down, or posts when the placement test of
// the decal manager lets it.
void EmitStimulus(CDecalStimulusLink& link, CDecal* decal, float dt);

class CDecalSegmentFire final : public CDecalSegment {
  public:
    int32_t GetType() const override { return 3; }
    void* GetFireBlock() const override { return fireLink.fire; }
    // Lights its fire once it lies in a trail, then the life step and the fire's read-back.
    void Update(float now, float dt) override;
    void Release() override;
    bool IsBurning() const override { return fireLink.IsBurning(); }
    bool IsHeating() const override { return fireLink.IsHeating(); }
    bool IsOutWithFuel() const override { return fireLink.IsOutWithFuel(); }
    void IgniteAround() override { fireLink.IgniteAround(); }
    CDecalFireLink fireLink;
};

class CDecalSegmentStimulis final : public CDecalSegment {
  public:
    int32_t GetType() const override { return 4; }
    float GetStimulusCountdown() const override { return stimulus.countdown; }
    const Vec4* GetStimulusPosition() const override { return &stimulus.position; }
    void Update(float now, float dt) override;
    void Release() override;
    CDecalStimulusLink stimulus;
};

// ---- Entity decals.

class CResourceBank;

class CDecalEntity : public CDecal {
  public:
    int32_t GetType() const override { return 5; }
    bool IsEntityDecal() const override { return true; }
    float GetLength() const override { return length; }
    void SetLength(float value) override { length = value; }
    uint32_t GetDecalType() const override { return config ? uint32_t(config->decalType) : 0u; }
    float GetLifeTime(int32_t contact) const override;
    float GetFadeTime(int32_t contact) const override;
    float GetShrinkTime(int32_t contact) const override;
    void UpdateCorners(bool flag) override;
    void Scale(float numerator, float denominator) override;
    // The common life step, then the corners follow the carrier when its matrix could be read.
    void Update(float now, float dt) override;
    void GetLengthAxis(int32_t end, Vec4& out) const override;
    void GetNormal(int32_t end, Vec4& out) const override;
    void GetWidthAxis(int32_t end, Vec4& out) const override;
    void GetCorner(int32_t index, Vec4& out) const override;
    // {back width, front width, length, t}: t >= 0 sizes all three from the variant's SizeMin..SizeMax.
    void ApplyOverrides(const float* sizes) override;
    // Shrinks all three extents; when one cannot shrink the decal leaves the store and its pool (false).
    bool Erode(float amount) override;
    void Release() override;
    void Discard() override { Release(); }

    virtual bool GrowBackWidth(float delta, float max);
    virtual bool GrowFrontWidth(float delta, float max);
    bool GrowLength(float delta, float max);
    virtual void CopyFrom(CDecalEntity& source);
    void StoreLocalFrame();
    virtual float GetStimulusCountdown() const { return -1.0f; }
    virtual const Vec4* GetStimulusPosition() const { return nullptr; }

    // Reads the carrier's bone or world matrix; false without a carrier or a bone reference.
    bool RefreshCarrierMatrix();
    // Widths and length from the entry, a material drawn from it, the projection options switched on.
    // False (material null) for a null entry or one without a material.
    bool InitFromVariant(const SplashMaterialEntry* entry);
    // The owner test: the surface object lies in that bank.
    const void* GetSurfaceObject() const { return surfaceObject; }
    bool IsOwnedBy(const CResourceBank* bank) const;

    const SplashDecalContact* ContactRow(int32_t contact) const;

    CDecalEntity* reclaimNext = nullptr;
    CDecalEntity* reclaimPrevious = nullptr;
    Mat44 carrierMatrix = kMat44Identity;
    SplashDecalConfig* config = nullptr;
    CDecalEntity* liveNext = nullptr;
    CDecalEntity* livePrevious = nullptr;
    const SplashMaterialEntry* variant = nullptr;
    float length = 0.0f;
    Vec4 localFrame[3] = {};             // X, Z, Y in the carrier's frame
    uint32_t owner = 0;                  // the requester's word
    class CDecalStore* store = nullptr;  // the store that holds it (set while linked)
};

// The burning entity decal, lit by the store when added; asked directly it answers false to the burning
// questions: its fire is read through its link.
class CDecalEntityFire final : public CDecalEntity {
  public:
    int32_t GetType() const override { return 6; }
    // The life step, the carrier's matrix for the decal and its fire, then the fire's read-back.
    void Update(float now, float dt) override;
    void Release() override;
    void IgniteAround() override { fireLink.IgniteAround(); }
    CDecalFireLink fireLink;
};

class CDecalEntityStimulis final : public CDecalEntity {
  public:
    int32_t GetType() const override { return 7; }
    float GetStimulusCountdown() const override { return stimulus.countdown; }
    const Vec4* GetStimulusPosition() const override { return &stimulus.position; }
    void Update(float now, float dt) override;
    void Release() override;
    CDecalStimulusLink stimulus;
};

// ---- Helpers every decal class uses.

// The distance over all four components, and the vector scaled to length 1 over all four (a zero vector
// stays zero).
inline float DecalDist4(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4Sub(a, b);
    return SqrtF(Vec4Dot(d, d));
}
inline Vec4 DecalUnit4(const Vec4& v) {
    const float length = SqrtF(Vec4Dot(v, v));
    return length > 0.0f ? Vec4Scale(v, 1.0f / length) : v;
}

// a + b x s over all four components.
inline Vec4 DecalMadd(const Vec4& a, const Vec4& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w + b.w * s};
}

// "Decal", "UseDecalProjection", "UseNormalDetection": 0 on a flat decal, 1 otherwise; nothing without
// a material.
void ApplyMaterialOptions(const CDecal& decal);
// Position, normal row, contact type and flags, surface object, carrier and bone from a hit.
void FillFromHit(CDecal& decal, const DecalHit& hit);
// Contact type and surface flags of a hit word (-1 and 0 for a negative word).
void SplitSurfaceWord(int32_t word, int32_t& contact, uint32_t& flags);
bool ContainsPoint(CDecal& decal, const Vec4& point);
// Tile n of a 4 x 4 atlas.
void SetAtlasTile(CDecal& decal, int32_t n);
void FadeAlpha(CDecal& decal, float step, float remaining);
void SetEndCorners(CDecalSegment& segment, bool front, float factor);
void Spread(CDecalSegment& segment, float t);
void ReframeMatrix(CDecal& decal, const Mat44& oldFrame, const Mat44& newFrame);
void ReframeCorners(CDecal& decal, const Mat44& newFrame, const Mat44& oldFrame);
// The placement frame from a length direction (or the decal's own, or one at random) and the normal row,
// expressed in the carrier's frame.
void Orient(CDecal& decal, const Vec4* direction, const Mat44& carrierMatrix);
// A random vector perpendicular to the normal.
void RandomPerpendicular(const Vec4& n, Vec4& out);
// A random index in [0, n - 1] from the C library generator.
int32_t RandomDecalIndex(int32_t n);
// The contact row of a configuration: the first of the contact type, else the last of type 0, else null.
const SkidDecalContact* FindSkidContactRow(const SkidDecalConfig* config, int32_t contact);
const SplashDecalContact* FindSplashContactRow(const SplashDecalConfig* config, int32_t contact);
// The segment leaves its trail, through the trail's path when it has one (split first where it has both
// neighbours); a segment of no trail stays as it is.
void DropTrailSegment(CDecalSegment& segment);
// Clears every reference the decal manager's requests, segments and stored decals hold to the listener.
void DetachDecalListener(CDecalListener* listener);

// ---- Geometry: the 48-byte decal vertex and the quad writer.

inline constexpr uint32_t kDecalVertexStride = 48;
// Writes the four vertices c1, c0, c3, c2 and the two indices that join the next quad. The quad is
// reserved whole, indices first, or dropped (false).
bool EmitQuad(CDecal& decal, CGenericDisplayList& writer);
bool EmitQuadUV(CDecal& decal, CGenericDisplayList& writer, const float uv[8]);
// The strip written since the writer began becomes a draw record: 0, also when empty; 2 when the frame
// has no record left (the strip stays open).
uint32_t CloseStrip(CGenericDisplayList& writer);
// The four corners of a decal of the given extents on an identity frame (tests and tools).
void WriteDecalVertex(uint8_t* out, const Vec4& position, float u, float v, float zBias, uint32_t colour,
                      const Vec4& normal, const Vec4& lengthAxis);
