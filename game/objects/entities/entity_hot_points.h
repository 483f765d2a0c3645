// What the entity base asks of the NPC layer's hot points: an entity's "CompHotPoint" component is read,
// initialised, reset, switched off and ended with the entity, and registered while the entity is in
// update list 3. The default answers as for an entity without hot points until the hot points install
// their side.
#pragma once

class CCompHotPoint;
class CEntity;
class CResourceBank;
class oxXMBNode;

class CEntityHotPoints {
  public:
    virtual ~CEntityHotPoints() = default;
    // The component read from the node's "CompHotPoint" (its first element); null for none.
    virtual CCompHotPoint* Read(CEntity& entity, CResourceBank* bank, const oxXMBNode& node) {
        (void)entity, (void)bank, (void)node;
        return nullptr;
    }
    virtual void Init(CEntity& entity, CCompHotPoint& component) { (void)entity, (void)component; }
    virtual void Term(CEntity& entity, CCompHotPoint& component) { (void)entity, (void)component; }
    virtual void Reset(CEntity& entity, CCompHotPoint& component) { (void)entity, (void)component; }
    // Every point and attribute switched off (the entity died).
    virtual void DisableAll(CEntity& entity, CCompHotPoint& component) { (void)entity, (void)component; }
    virtual void JoinedList3(CEntity& entity, CCompHotPoint& component) { (void)entity, (void)component; }
    virtual void LeftList3(CEntity& entity, CCompHotPoint& component) { (void)entity, (void)component; }
    // The component goes with the entity's runtime data.
    virtual void Release(CEntity& entity, CCompHotPoint& component) { (void)entity, (void)component; }
};

// Null installs the default again.
void SetEntityHotPoints(CEntityHotPoints* hotPoints);
CEntityHotPoints& EntityHotPoints();
