// The light entity an inventory tool carries (the lamp's beam, the lighter's flame): its "Light" block,
// read with the tool, resolved in the tool's bank once the tool starts, and switched to its start state.
// Main thread only.
#pragma once

#include <cstdint>

class CEntity;
class CResourceBank;
class IScriptLight;
class oxXMBNode;

struct CToolLight {
    // "Light": present, its flags (bit 0: on at start) and the light entity's id; the entity once resolved.
    bool present = false;
    uint32_t flags = 0;
    uint64_t id = 0;
    CEntity* entity = nullptr;

    // Reads the tool node's "Light" block; without one the tool has no light.
    void Read(const oxXMBNode& toolNode);
    // The same from the block of another name (a medallion's "LightDetect" and "LightAttack").
    void ReadNamed(const oxXMBNode& toolNode, const char* key);
    // The tool's runtime cleared: no light until it is read again.
    void Clear();
    // Finds the light in the tool's bank. A light the block names that the bank lacks is an error in the
    // log, said with the tool's kind and name ("Lamp DemoHandLamp: light ... is not in its bank").
    void Resolve(CResourceBank* bank, const char* kind, const char* toolName);
    void Forget() { entity = nullptr; }
    // The resolved entity as a light, or null.
    IScriptLight* Script() const;
    // On or off as flags bit 0 says; nothing without a resolved light.
    void ApplyStartState() const;
    void Switch(bool on) const;
};
