// The middleware's entity infos: a value for an ordered pair of entities (how well the first perceives
// the second, for one), computed by the entity-info service for every entity of a profile against the
// entities of the profiles it computes with. A game class derives from the template for its value type
// and answers ComputeValue.
//
// Threads: computed on the thread that steps the world.
#pragma once

#include "engine/ai/class_registry.h"

namespace Kaim {

class CEntity;

class CEntityInfo : public CObject {};

template <class T>
class CTwoEntityInfo : public CEntityInfo {
  public:
    // The value of `first` about `second`; `valid` tells whether it may be kept. False when the info
    // computes nothing for the pair.
    virtual bool ComputeValue(const CEntity& first, const CEntity& second, T& value, bool& valid) = 0;
};

}  // namespace Kaim
