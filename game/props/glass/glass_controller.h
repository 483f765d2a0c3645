// The physics controller of a glass pane: the breakable controller over the pane's pieces, with the pane's
// life worn by impacts, single pieces cracked by hits, the whole pane shattered (every link broken) when its
// life runs out, when a cracked piece is hit again or when a link breaks; the loose pieces pushed away from
// the hit, sorted into big and small debris on their collision layers, and resting debris removed.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/physics/entities/entity_phys_controller.h"
#include "game/props/glass/glass_params.h"

class CGlassController;

// Piece flags the glass keeps beside the breakage's pieces.
enum EGlassPieceFlags : uint32_t {
    kGlassPieceRemoved = 0x1,
    kGlassPieceCracked = 0x2,
    kGlassPieceAnchored = 0x4,
};

// The collision layers of glass debris.
enum EGlassDebrisLayer : uint32_t {
    kGlassLayerFaded = 1,
    kGlassLayerBigWithDyn = 4,
    kGlassLayerSmall = 7,
    kGlassLayerBig = 8,
    kGlassLayerSmallWithDyn = 9,
};

// A broken link of the pane shatters it.
class CGlassBreakListener final : public oxPhysControllerListener {
  public:
    uint32_t GetEventMask() const override { return kPhysEventConstraintBroken; }
    void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) override;
    void OnLinkBroken(const oxPhysLinkEvent& event) override;
    uint32_t word = 0;
    CGlassController* controller = nullptr;
};

// Takes debris out of the world once it comes to rest, unless it rests on a body of the game.
class CGlassDebrisRemover final : public kit::ActivationListener {
  public:
    explicit CGlassDebrisRemover(CGlassController* owner) : controller(owner) {}
    void EntityDeactivated(kit::Body& body) override { OnDeactivated(body); }
    void EntityActivated(kit::Body& body) override { (void)body; }
    void OnDeactivated(kit::Body& body);
    CGlassController* controller;
};

// What a shattering push needs: the hit, its power bounds and the pane's size.
struct CGlassHit {
    Vec4 point{0, 0, 0, 1};
    Vec4 direction{0, -1, 0, 0};
    float power = 1.0f;
    float minPower = 1.0f;
    float maxPower = 5.0f;
    float size = 3.0f;
};

class CGlassController final : public CEntityPhysController {
  public:
    CGlassController(CEntity* owner, CGlassParams& params);
    ~CGlassController() override;

    // The entity's start: listener in place, state and life back, the pane's size measured and the pieces
    // held to shapeless bodies by ordinary joints marked anchored.
    void Start();
    // An impact on a piece: the pane's life worn, the piece cracked, or the pane shattered.
    void OnPieceImpact(int32_t piece, const Vec4& impulse, const Vec4* point,
                       const kit::Body* other) override;
    // A contact the kit accepted on the pane: the impulse that stops the approach, on the nearest piece.
    bool DispatchEvent(uint32_t kind, void* data) override;
    void ImpactFromContact(const oxPhysCollisionInfo& info);
    int32_t NearestPiece(const Vec4& point) const;
    void StartShatter(const Vec4& point, const Vec4& direction, float power);
    bool CrackPiece(int32_t piece);
    bool CrackPieceByHash(uint64_t hash);
    // The push a loose piece gets at shattering.
    static void PushPiece(kit::Body& body, const CGlassHit& hit);
    // Sorts a loose piece into debris: its layer, and the remover on its body when it is to go.
    void ClassifyDebris(int32_t piece, CGlassDebrisRemover* remover);

    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void Detach() override;
    void Reset(const Mat44& transform) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override { return (void)world, inWorld; }

    uint32_t PieceFlags(int32_t piece) const;
    void SetPieceFlag(int32_t piece, uint32_t flag);
    // The piece a debris body carries (-1 for none).
    int32_t PieceOfBody(const kit::Body* body) const;
    // Takes a resting debris piece out of the world and marks it removed.
    void RemoveDebris(kit::Body& body);
    const char* OwnerName() const;

    std::unique_ptr<CGlassBreakListener> listener;
    std::unique_ptr<CGlassDebrisRemover> debrisRemover;
    CEntity* owner;
    bool inWorld = false;
    bool hitPending = false;
    bool shatterPending = false;
    CGlassHit hit;
    CGlassParams& params;
    bool crackPending = false;
    bool broken = false;
    bool fallSoundPlayed = false;
    float life = 0.0f;

  private:
    void ForgetRemover();
    kit::World* PaneWorld() const;
    std::vector<uint32_t> glassFlags_;
    std::vector<kit::Body*> removerBodies_;
};
