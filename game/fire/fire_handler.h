// The brush handlers: each registered brush belongs to the handler of its kind, which keeps its own list
// of brushes and turns their fire into what the player sees. The base class is also the plain handler of
// kind 0 (gas jets and other simple brushes): list management only, no effects of its own.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_records.h"

class CFireBrushState;
class CResourceBank;

// The list nodes shared by the registered list and the handlers' lists: a fixed number, so a brush that
// finds none is left out of the list that asked.
class CFireNodePool {
  public:
    static constexpr int32_t kNodes = 4096;
    bool Take() {
        if (used_ >= kNodes) return false;
        ++used_;
        return true;
    }
    void Give() {
        if (used_ > 0) --used_;
    }
    int32_t Used() const { return used_; }
    void Reset() { used_ = 0; }

  private:
    int32_t used_ = 0;
};

// An ordered list of brushes whose nodes come from the shared pool; its storage is made by Create.
class CFireNodeList {
  public:
    ~CFireNodeList() { Destroy(); }
    bool Create(CFireNodePool* pool);
    void Destroy();
    bool Contains(const CFireBrushState* brush) const;
    // At the tail; false when listed already, without storage, or when the pool has no node.
    bool Append(CFireBrushState* brush);
    // Keeps the order of the others; false when not listed.
    bool Remove(const CFireBrushState* brush);
    // Every node back to the pool.
    void Clear();
    int32_t Count() const { return count_; }
    CFireBrushState* const* Items() const { return items_; }

  private:
    CFireNodePool* pool_ = nullptr;
    CFireBrushState** items_ = nullptr;
    int32_t count_ = 0;
};

class CFireBrushHandler {
  public:
    virtual ~CFireBrushHandler() = default;
    virtual void Init(CFireNodePool* pool) { pool_ = pool; }
    virtual void Term() {}
    virtual void BankLoaded(CResourceBank* bank) { (void)bank; }
    virtual void BankUnloading(CResourceBank* bank) { (void)bank; }
    virtual void Start() { list_.Create(pool_); }
    virtual void Stop() { list_.Destroy(); }
    virtual void Update() {}
    virtual void PostExchange() {}
    virtual void ThreadUpdate(float dt) { (void)dt; }
    virtual void Reset() {}
    virtual void Exchange() {}
    virtual int32_t ThreadPublish(int32_t side, void* activeHeart, const Vec4& viewer) {
        (void)side, (void)activeHeart, (void)viewer;
        return 0;
    }
    // Lists the brush unless it is listed already; whether it was appended.
    virtual bool OnRegister(CFireBrushState* brush) { return list_.Append(brush); }
    virtual void OnUnregister(CFireBrushState* brush) { list_.Remove(brush); }
    // The part records the fire step's object zones come from: those of the side the step fills; none
    // for a handler without parts.
    virtual int32_t StepParts(const CFirePartRecord*& parts) const {
        parts = nullptr;
        return 0;
    }

    const CFireNodeList& Brushes() const { return list_; }

  protected:
    CFireNodePool* pool_ = nullptr;
    CFireNodeList list_;
};
