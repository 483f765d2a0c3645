/*
 * Gives the AI actions their metaclasses, attribute lists, copy rules and factories. A factory
 * makes an action, whose constructors add the attributes from base class to derived class and keep
 * a typed pointer to each. The metaclass decides what may be copied: an attribute's CopyFrom
 * refuses another class before it casts.
 */
#include "game/ai/actions/ai_actions.h"

#include <new>

#include "game/ai/registry/ai_classes.h"

namespace {

// The game's metaclass of the class; the registration gives it a fixed place, so it is looked up once.
#define GAME_META(Class, kind)                                                                   \
    const Kaim::CMetaClass* Class::GetMetaClass() const {                                        \
        static const Kaim::CMetaClass* const meta = GameAiClass(Kaim::EClassKind::kind, #Class); \
        return meta;                                                                             \
    }

// The object passes through Base* on its way to void*, because a void* may only be cast back to
// the type it came from. Whoever receives it must cast to that same base: Kaim::CAction for
// actions, Kaim::CActionAttribute for attributes.
template <class T, class Base>
void* New() {
    return static_cast<Base*>(new (std::nothrow) T());
}

}  // namespace

GAME_META(CAiActionOpen, kActionAttribute)
GAME_META(CAiActionOrientation, kActionAttribute)
GAME_META(CZorvaAiBaseAction, kAction)
GAME_META(CZorvaAiAction, kAction)
GAME_META(CNPCHumanAiAction, kAction)
GAME_META(CRatZAiAction, kAction)
GAME_META(CVampireZAiAction, kAction)
GAME_META(CFissureAiAction, kAction)
GAME_META(CZorvaAiVehiculeAction, kAction)

bool CAiActionOpen::CopyFrom(const Kaim::CActionAttribute& other) {
    // This test must come first, since the static_cast below checks nothing; a refusal leaves the
    // attribute as it was.
    if (!SameClass(other)) return false;
    const auto& from = static_cast<const CAiActionOpen&>(other);
    if (from.set) {
        target = from.target;
        set = 1;
    } else {
        target = nullptr;
    }
    return true;
}

bool CAiActionOrientation::CopyFrom(const Kaim::CActionAttribute& other) {
    if (!SameClass(other)) return false;
    const auto& from = static_cast<const CAiActionOrientation&>(other);
    direction = from.direction;
    point = from.point;
    set = 1;
    return true;
}

// Members are initialised in the order the class declares them, not the order written here, so
// moving a field in the header would also change the order of the attributes.
CZorvaAiAction::CZorvaAiAction()
    : rotate(Add<Kaim::CActionRotate>()),
      speed(Add<Kaim::CActionSpeed>()),
      torsoRotate(Add<Kaim::CActionTorsoRotate>()),
      open(Add<CAiActionOpen>()) {}

CVampireZAiAction::CVampireZAiAction() : orientation(Add<CAiActionOrientation>()) {}

CFissureAiAction::CFissureAiAction() : orientation(Add<CAiActionOrientation>()) {}

CZorvaAiVehiculeAction::CZorvaAiVehiculeAction()
    : steering(Add<Kaim::CActionSteering>()), acceleration(Add<Kaim::CActionAcceleration>()) {}

void CZorvaAiVehiculeAction::Apply(float argument) {
    (void)argument;
    // An unset attribute keeps the earlier value: steering set to 0.5 in one step and unset in the
    // next still leaves latchedSteering at 0.5.
    if (steering->set) latchedSteering = steering->value;
    if (acceleration->set) latchedAcceleration = acceleration->value;
}

void* NewZorvaAiBaseAction(const Kaim::CFactoryArgs&) {
    return New<CZorvaAiBaseAction, Kaim::CAction>();
}
void* NewZorvaAiAction(const Kaim::CFactoryArgs&) {
    return New<CZorvaAiAction, Kaim::CAction>();
}
void* NewZorvaAiVehiculeAction(const Kaim::CFactoryArgs&) {
    return New<CZorvaAiVehiculeAction, Kaim::CAction>();
}
void* NewVampireZAiAction(const Kaim::CFactoryArgs&) {
    return New<CVampireZAiAction, Kaim::CAction>();
}
void* NewRatZAiAction(const Kaim::CFactoryArgs&) {
    return New<CRatZAiAction, Kaim::CAction>();
}
void* NewNPCHumanAiAction(const Kaim::CFactoryArgs&) {
    return New<CNPCHumanAiAction, Kaim::CAction>();
}
void* NewFissureAiAction(const Kaim::CFactoryArgs&) {
    return New<CFissureAiAction, Kaim::CAction>();
}
void* NewAiActionOpen(const Kaim::CFactoryArgs&) {
    return New<CAiActionOpen, Kaim::CActionAttribute>();
}
void* NewAiActionOrientation(const Kaim::CFactoryArgs&) {
    return New<CAiActionOrientation, Kaim::CActionAttribute>();
}
