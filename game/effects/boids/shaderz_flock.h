// The ShaderZ swarm's own flock. A ShaderZ boid carries a power (how much it shows on the swarm's
// surface), measures how crowded it is by other creatures and by repelling (light) markers, gains or loses
// power from that, keeps to the boid area of the surface patch it is on and turns away from the area's
// sides. Creatures without power die. The flock keeps its markers in the base list and its creatures in a
// list of their own; both take their records from the pool "Boid ShaderZ Pool".
#pragma once

#include "game/effects/boids/boid_area.h"
#include "game/effects/boids/boid_flock.h"

class CShaderZBoid;

// What the flock asks of the swarm that owns it.
class IShaderZFlockOwner {
  public:
    virtual ~IShaderZFlockOwner() = default;
    // The boid area of the element nearest to the point (the element's FindElementNear), or null.
    virtual CBoidArea* FindAreaNear(const Vec4& point) = 0;
    // A boid is leaving the flock: nothing may keep pointing at it.
    virtual void ForgetBoid(CBoid* boid) = 0;
};

class CShaderZBoid : public CBoid {
  public:
    CShaderZBoid() { CShaderZBoid::Reset(); }

    void Init(int32_t kind, CBoidFlock* flock, CBoidConfig* config, float lifetime) override;
    CBoid* GetNext() const override { return listNext; }
    void SetNext(CBoid* boid) override { listNext = static_cast<CShaderZBoid*>(boid); }
    CBoid* GetPrev() const override { return listPrev; }
    void SetPrev(CBoid* boid) override { listPrev = static_cast<CShaderZBoid*>(boid); }
    // The marker list's pass (target and marker forces), then the creature list's (crowding).
    void AccumulateForces(CBoid* neighbours, Vec4& out) override;
    void Reset() override;
    void AfterClamp() override { scratchA = kVec4Zero; }
    // Crowding and repulsion turned into power.
    void UpdatePower(float dt) override;
    // Keeps a creature inside its element's area (or the nearest element's once it leaves the box).
    void UpdateArea() override;
    bool IsExpired() const override;
    void AfterStep() override;
    void AddWallForces(float dt, Vec4& f, Vec4& out) override;
    void WallForce(const CBoidAreaSide& side, float dt, Vec4& f, Vec4& out);
    void CreatureForce(Vec4& out, const CBoid& other) override;
    void RepellerForce(Vec4& out, const CBoid& other) override;
    float DrawFactor() const { return config ? config->drawingDistance * power : 0.0f; }

    Vec4 scratchA = {0, 0, 0, 0};
    Vec4 scratchB = {0, 0, 0, 0};
    float crowdRatio = 0.0f;
    float crowding = 0.0f;
    float repulsion = 0.0f;
    float power = 1.0f;
    CShaderZBoid* listNext = nullptr;
    CShaderZBoid* listPrev = nullptr;
    CBoidArea* area = nullptr;
};

class CShaderZFlock : public CBoidFlock {
  public:
    ~CShaderZFlock() override;

    // The owner, then Clear (which makes the pool).
    void Init(IShaderZFlockOwner* owner);
    void Update(float dt) override;
    // A creature goes to the creature list, a marker stays in the base list.
    CBoid* Spawn(const Vec4& position, const Vec4& velocity, int32_t kind, CBoidConfig* config,
                 float lifetime, float power) override;
    void Remove(CBoid* boid) override;
    void OnRemove(CBoid* boid) override;
    CBoid* AllocBoid(int32_t kind, CBoidConfig* config, float lifetime, float power) override;
    bool CreatePool() override;
    void DestroyPool() override;
    void FreeBoid(CBoid* boid) override;
    // The drawing hook, empty.
    void Draw() {}
    // Markers from the tail until none is left, then creatures the same way.
    void RemoveAll();
    // A child near the parent with 0.4 x its power, the parent halved; false without a parent.
    bool SplitCreature(CShaderZBoid* parent);

    CShaderZBoid* FirstCreature() const { return creatureHead; }

    IShaderZFlockOwner* owner = nullptr;
    CDynPoolBase* pool = nullptr;
    CShaderZBoid* creatureHead = nullptr;
    CShaderZBoid* creatureTail = nullptr;
};
