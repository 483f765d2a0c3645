// One block of an NPC's module settings: its "if" state, its owner and the steps every block answers.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

class CNpc;
class oxXMBNode;

class CNpcModule {
  public:
    enum : int32_t { kUnset = 0, kDefined = 1, kOff = 2 };
    virtual ~CNpcModule() = default;
    virtual void Update() {}
    virtual void Start() {}
    virtual bool IsActive() const { return true; }
    virtual void Load(CNpc* owner, const oxXMBNode& node) {
        (void)owner;
        (void)node;
    }

    int32_t m_State = kUnset;
    CNpc* m_Owner = nullptr;
};
