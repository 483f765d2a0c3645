// Particle effects: the ".PRT" image checks, the instance an effect runs as, and its frame operations.
//
// An image is checked twice before anything reads it: the header check (tags, version 24, the "MAT." chunk
// with its values 1 and 0) and the range validator, which walks every table, list, index, curve, trigger
// target and material entry the library will follow and refuses the image when one leaves the image or
// its table. A refused image binds to nothing and is logged once.
//
// An instance is a private copy of an image, bound in place: its root record is the live state. The copy's
// slots keep their offsets and indices (they are resolved where they are used); what exists only at run
// time (the particle array, callbacks, spawn sources, draw records) is held here beside the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fx/particles/prt_medium.h"
#include "engine/fx/particles/prt_records.h"
#include "engine/platform/math/mathlib.h"
#include "engine/render/scene/particle_submit.h"

class oxGfxMaterial;
class oxPrtEffect;

// The header check: the root record of a valid image, or null. `chunk` (when not null) receives the offset
// of the ".PRT" chunk (16), `length` the image length through the end of the "MAT." chunk.
const oxPrtEffectRecord* PrtImageRoot(const void* image, size_t size, uint32_t* chunk = nullptr,
                                      uint32_t* length = nullptr);
// The number of entries of the "MAT." table of an image the header check accepts (0 otherwise).
uint32_t PrtMaterialCount(const void* image, size_t size);
// The header check and the range validator; `why` (when not null) says what was refused.
bool ValidatePrtImage(const void* image, size_t size, const char** why = nullptr);

// A game-supplied spawn source (144 bytes as the game fills it).
struct oxPrtSpawnSource {
    float previous[4];
    float transform[16];
    float bias[3];
    float pad5c;
    float speedFactor;
    int32_t shapeOverride;
    float sizeFactor;
    uint8_t hasDelay;
    uint8_t pad6d[3];
    uint32_t flags;  // bit 0 transform, bit 1 shape override, bit 2 bias, bit 3 size, bit 4 size factors
    float sizeFactors[2];
    uint32_t pad7c;
    float delay;
    float accumulated;
    uint8_t pad88[8];
};
static_assert(sizeof(oxPrtSpawnSource) == 144 && offsetof(oxPrtSpawnSource, speedFactor) == 0x60 &&
              offsetof(oxPrtSpawnSource, flags) == 0x70 && offsetof(oxPrtSpawnSource, delay) == 0x80);

// A spatial grid the game gives a system of target kind 2: `cells` cells a side of `cellSize`, from
// `origin`, cell (x, y, z) at index (x cells + y) cells + z. A particle born inside the grid is listed in
// its cell (an entry holds 1 + the particle's index; 0 is empty) while it lives, when its cell has room.
inline constexpr int32_t kPrtGridCellEntries = 8;
struct oxPrtSpatialGrid {
    struct Cell {
        uint32_t entries[kPrtGridCellEntries] = {};
    };
    float origin[3] = {};
    float cellSize = 1.0f;
    int32_t cells = 0;
    std::vector<Cell> cell;  // cells^3 of them
    // Sizes the cell array for `perAxis` cells a side (at most 256), every cell empty.
    void Resize(int32_t perAxis);
    // The index of the cell holding a position, or -1 outside the grid.
    int32_t CellOf(const float position[3]) const;
    // Adds 1 + index to the cell at its first empty entry unless it is listed; false when full.
    bool Add(int32_t cellIndex, int32_t particleIndex);
    void Remove(int32_t cellIndex, int32_t particleIndex);
};

// A shape target the game gives a system of target kind 3: every spawn copies its two words into the
// emitter that makes the particle (the emitter's words at 0x2b4), and leaves the new particle here.
struct oxPrtShapeTarget {
    uint32_t words[2] = {};
    uint32_t spawned = 0;    // particles made for the target
    float last[4] = {};      // the position of the last of them
    int32_t lastIndex = -1;  // and its index
};

// What the drawing passes need of the camera: its view matrix (world to view, row vectors), the camera's
// motion over the frame and the frame's time step.
struct oxPrtView {
    Mat44 view = kMat44Identity;
    Vec4 cameraMotion = kVec4Zero;
    float timeStep = 0.0f;
};

using oxPrtEmitterCallback = void (*)(oxPrtEffect& effect, oxPrtEmitter& emitter);
using oxPrtModifierCallback = void (*)(oxPrtSystem& system, oxPrtModifier& modifier, oxPrtParticle& particle);

class oxPrtEffect {
  public:
    oxPrtEffect() = default;
    oxPrtEffect(const oxPrtEffect&) = delete;
    oxPrtEffect& operator=(const oxPrtEffect&) = delete;

    // ---- Image operations (on a bank's image, which stays unbound) -------------------------------------
    // The root record of an image both checks accept, or null; `chunk` and `length` as PrtImageRoot's.
    static const oxPrtEffectRecord* FromImage(const void* image, size_t size, uint32_t* chunk = nullptr,
                                              uint32_t* length = nullptr);
    // Both checks; a refused image is reported once (as Bind reports it).
    static bool CheckImage(const void* image, size_t size);
    // The emitter table's offset of a valid image, 0 when invalid or without emitters.
    static uint32_t GetEmitterTable(const void* image, size_t size);
    // Particle slots the image asks for at `scale` (0 for an invalid image).
    static int32_t EstimateCapacity(const void* image, size_t size, float scale);
    // Binds a material to every renderer (not of mode 2, not yet bound) whose material entry names it;
    // the material is kept for the image in a side table. An invalid image is left untouched.
    static void BindMaterial(void* image, size_t size, oxGfxMaterial* material);
    // Forgets the image's materials and clears its renderers' bound bytes (the bank unbinds).
    static void DetachMaterials(void* image, size_t size);
    // The material bound for renderer `index` of an image, or null.
    static oxGfxMaterial* BoundMaterial(const void* image, int32_t index);

    // ---- Instance ---------------------------------------------------------------------------------------
    // Binds `copy` (a private copy of `source`, `size` bytes, 16-byte aligned and kept by the caller for
    // the instance's life) in place and resets it. False for a refused image: nothing is written.
    bool Bind(uint8_t* copy, size_t size, const void* source);
    bool Bound() const { return root_ != nullptr; }
    // Null only resets; a count of 0 does nothing. A buffer not on a 4-byte boundary starts at the next
    // whole record.
    void SetParticleBuffer(void* buffer, int32_t count);
    void Reset();
    void Restart(uint32_t seed);
    // Advances every enabled, active system: 0 changes nothing, a negative step repeats the stored one.
    void Update(float dt);
    // Draws each active renderer's particles into `area` (room for `room` records, 96 bytes each).
    void PrepareDraw(const oxPrtView& view, oxGfxParticle* area, int32_t room);
    // As PrepareDraw, into the instance's own records.
    void DrawImmediate(const oxPrtView& view);
    // Hands every prepared draw record to the render side; `context` is its second argument.
    void Submit(void* context);
    bool IsVisible(const oxPrtView& view) const;
    bool IsAlive() const;
    bool IsEmitting() const;
    bool GetBounds(float* radius, Vec4* centre) const;
    void SetTransform(const Mat44& matrix);
    // The main thread's step after the effect thread: the renderer follow of every system with particles.
    void Synchronise();

    // ---- Run-time references ---------------------------------------------------------------------------
    void SetSpawnSources(int32_t emitter, oxPrtSpawnSource* sources, int32_t count);
    void SetEmitterCallback(int32_t emitter, oxPrtEmitterCallback callback);
    void SetModifierCallback(int32_t modifier, oxPrtModifierCallback callback);
    // The game's target object of a system: a spatial grid (used when the system's target kind is 2) or a
    // shape target (kind 3); null detaches it. A grid that is detached or replaced keeps no entry of this
    // instance's particles.
    void SetTargetObject(int32_t system, oxPrtSpatialGrid* grid);
    void SetTargetObject(int32_t system, oxPrtShapeTarget* target);

    // ---- Media and lighting ----------------------------------------------------------------------------
    // One render group per system, made by Bind with the library's empty smoke medium in the first slot.
    int32_t RenderGroupCount() const { return int32_t(groups_.size()); }
    oxPrtRenderGroup& RenderGroup(int32_t i) { return groups_[size_t(i)]; }
    // The lighting block the drawn records are lit by (the default block after Bind); null is the default.
    oxPrtLighting* lighting = nullptr;

    // ---- Records ----------------------------------------------------------------------------------------
    oxPrtEffectRecord* Root() const { return root_; }
    int32_t SystemCount() const { return root_ ? root_->systems.count2 : 0; }
    oxPrtSystem& System(int32_t i) const { return Table<oxPrtSystem>(root_->systems)[i]; }
    oxPrtEmitter& Emitter(int32_t i) const { return Table<oxPrtEmitter>(root_->emitters)[i]; }
    oxPrtModifier& Modifier(int32_t i) const { return Table<oxPrtModifier>(root_->modifiers)[i]; }
    oxPrtTrigger& Trigger(int32_t i) const { return Table<oxPrtTrigger>(root_->triggers)[i]; }
    oxPrtRenderer& Renderer(int32_t i) const { return Table<oxPrtRenderer>(root_->renderers)[i]; }
    // The table indices of a system list (validated: each names an element of its table).
    const uint32_t* ListIndices(const oxPrtList& list) const { return At<uint32_t>(list.offset); }
    int32_t IndexOf(const oxPrtSystem& s) const { return int32_t(&s - &System(0)); }
    int32_t IndexOf(const oxPrtEmitter& e) const { return int32_t(&e - &Emitter(0)); }
    int32_t IndexOf(const oxPrtModifier& m) const { return int32_t(&m - &Modifier(0)); }
    int32_t IndexOf(const oxPrtRenderer& r) const { return int32_t(&r - &Renderer(0)); }
    oxPrtParticle* Particles() const { return particles_; }
    int32_t Capacity() const { return root_ ? root_->capacity : 0; }
    const oxGfxParticleDrawRecord& DrawRecord(int32_t renderer) const { return records_[size_t(renderer)]; }
    const oxGfxParticle* Vertices() const { return vertices_.data(); }
    template <class T>
    T* At(uint32_t offset) const {
        return offset ? reinterpret_cast<T*>(image_ + offset) : nullptr;
    }

    // What emission and simulation read of the instance's side tables.
    struct EmitterSide {
        oxPrtSpawnSource* sources = nullptr;
        int32_t sourceCount = 0;
        oxPrtEmitterCallback callback = nullptr;
    };
    EmitterSide& EmitterRuntime(int32_t i) { return emitterSide_[size_t(i)]; }
    oxPrtModifierCallback ModifierCallback(int32_t i) const { return modifierSide_[size_t(i)]; }
    // The system's grid when its target kind is 2, its shape target when 3, else null.
    oxPrtSpatialGrid* Grid(const oxPrtSystem& system) const;
    oxPrtShapeTarget* ShapeTarget(const oxPrtSystem& system) const;
    // A particle leaves its system's grid cell (when it has one): it dies or is recycled.
    void LeaveCell(const oxPrtSystem& system, oxPrtParticle& particle) const;

    // The effect being processed on this thread (emission and the trigger pass read it).
    static oxPrtEffect* Current();
    static void SetCurrent(oxPrtEffect* effect);

  private:
    template <class T>
    T* Table(const oxPrtTable& table) const {
        return At<T>(table.offset);
    }
    void PrepareRenderers(const oxPrtView& view, oxGfxParticle* area, int32_t room);

    uint8_t* image_ = nullptr;
    size_t size_ = 0;
    const void* source_ = nullptr;
    oxPrtEffectRecord* root_ = nullptr;
    oxPrtParticle* particles_ = nullptr;
    std::vector<EmitterSide> emitterSide_;
    std::vector<oxPrtModifierCallback> modifierSide_;
    struct SystemSide {
        oxPrtSpatialGrid* grid = nullptr;
        oxPrtShapeTarget* shape = nullptr;
    };
    std::vector<SystemSide> systemSide_;
    // Empties a grid of this instance's live particles of every system using it.
    void ForgetGrid(const oxPrtSpatialGrid* grid);
    std::vector<oxGfxParticleDrawRecord> records_;  // one per renderer of the table
    std::vector<oxPrtRenderGroup> groups_;          // one per system
    std::vector<oxGfxParticle> vertices_;           // DrawImmediate's records
    std::vector<oxPrtParticle> scratch_;            // the sort's reordered particles
    std::vector<uint32_t> order_;
    std::vector<float> keys_;
    Mat44 transform_ = kMat44Identity;
};
