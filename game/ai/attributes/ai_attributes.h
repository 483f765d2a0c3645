// The game's attributes of AI entities: a surface normal, what the creature's senses can do (vision,
// hearing, smelling) and what it may do with path objects and obstacles (open doors, use scenaric and
// play-anim path objects, break obstacles). Plain data that the proxy exchange fills from the game every
// frame; each copies from an attribute of its own class only.
//
// Threads: the AI thread, and the main thread inside the hand-shake's exchange.
#pragma once

#include <cstdint>

#include "engine/ai/objects.h"
#include "game/ai/registry/ai_classes.h"

// The metaclass of the game's AI classes, as registered (game/ai/registry).
#define ZORVA_AI_CLASS(kind, className)                         \
    static const Kaim::CMetaClass* MetaClass() {                \
        return GameAiClass(Kaim::EClassKind::kind, #className); \
    }                                                           \
    const Kaim::CMetaClass* GetMetaClass() const override {     \
        return MetaClass();                                     \
    }

// The game's attributes: CopyFrom copies every field from an attribute of the same class, else nothing.
class CZorvaAiAttribute : public Kaim::CEntityAttribute {
  public:
    virtual bool CopyFrom(const Kaim::CEntityAttribute& other) = 0;

  protected:
    bool SameClass(const Kaim::CEntityAttribute& other) const {
        return GetMetaClass() && GetMetaClass() == other.GetMetaClass();
    }
};

#define ZORVA_AI_ATTRIBUTE_COPY(className)                        \
    bool CopyFrom(const Kaim::CEntityAttribute& other) override { \
        if (!SameClass(other)) return false;                      \
        *this = static_cast<const className&>(other);             \
        return true;                                              \
    }                                                             \
    className() = default;                                        \
    className(const className&) = default;                        \
    className& operator=(const className&) = default;

class CEntityNormal : public CZorvaAiAttribute {
  public:
    ZORVA_AI_CLASS(kEntityAttribute, CEntityNormal)
    ZORVA_AI_ATTRIBUTE_COPY(CEntityNormal)
    Kaim::CVec3 normal;
};

class CNpcVisionAttribute : public CZorvaAiAttribute {
  public:
    ZORVA_AI_CLASS(kEntityAttribute, CNpcVisionAttribute)
    ZORVA_AI_ATTRIBUTE_COPY(CNpcVisionAttribute)
    uint8_t enabled = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    float centralAngle = 0.0f;     // full apex angle of the cone of full sight, radians
    float peripheralAngle = 0.0f;  // full apex angle of the cone where sight fades to 0, radians
    // 1: special stimuli seen; 2, 3: stimuli of record flag 0x10000, 0x20000 seen; 4: the eye and the
    // visibility points tested; 5: see-through rays.
    uint8_t flags[5] = {};
    float carried = 0.0f;
};

class CNpcHearingAttribute : public CZorvaAiAttribute {
  public:
    ZORVA_AI_CLASS(kEntityAttribute, CNpcHearingAttribute)
    ZORVA_AI_ATTRIBUTE_COPY(CNpcHearingAttribute)
    uint8_t enabled = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    uint8_t flag1 = 0;  // special stimuli heard
    float carried = 0.0f;
};

class CNpcSmellingAttribute : public CZorvaAiAttribute {
  public:
    ZORVA_AI_CLASS(kEntityAttribute, CNpcSmellingAttribute)
    ZORVA_AI_ATTRIBUTE_COPY(CNpcSmellingAttribute)
    uint8_t enabled = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    uint8_t flag1 = 0;  // special stimuli smelt
    uint8_t flag2 = 0;  // stimuli of record flag 0x400 smelt
    float carried = 0.0f;
};

class COpeningAttribute : public CZorvaAiAttribute {
  public:
    ZORVA_AI_CLASS(kEntityAttribute, COpeningAttribute)
    ZORVA_AI_ATTRIBUTE_COPY(COpeningAttribute)
    uint8_t permission1 = 0;
    uint8_t permission2 = 0;
};

class CUsingPAPOAttribute : public CZorvaAiAttribute {
  public:
    ZORVA_AI_CLASS(kEntityAttribute, CUsingPAPOAttribute)
    ZORVA_AI_ATTRIBUTE_COPY(CUsingPAPOAttribute)
    uint32_t request = 0;
    uint32_t state = 0;
};

class CBreakAttribute : public CZorvaAiAttribute {
  public:
    ZORVA_AI_CLASS(kEntityAttribute, CBreakAttribute)
    ZORVA_AI_ATTRIBUTE_COPY(CBreakAttribute)
    uint8_t abilities[5] = {};
    float reach = 0.0f;
    uint8_t blocked = 0;
    Kaim::CVec3 contact;
    float obstacleBlock[16] = {};  // means nothing until a breakable obstacle is found
    float obstacleVectors[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    void* target = nullptr;
};

// The factories the class registry gives the seven attributes.
void* NewEntityNormal(const Kaim::CFactoryArgs& args);
void* NewNpcVisionAttribute(const Kaim::CFactoryArgs& args);
void* NewNpcHearingAttribute(const Kaim::CFactoryArgs& args);
void* NewNpcSmellingAttribute(const Kaim::CFactoryArgs& args);
void* NewOpeningAttribute(const Kaim::CFactoryArgs& args);
void* NewUsingPAPOAttribute(const Kaim::CFactoryArgs& args);
void* NewBreakAttribute(const Kaim::CFactoryArgs& args);
