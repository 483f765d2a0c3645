/*
 * Answers two questions for a camera's context condition: may an invalid camera become valid, and
 * must a valid one become invalid. Both run the hero's context timers through the selected
 * contexts, asking whether all of them or at least one passes. Each question has its own delay, so
 * while neither answers yes the mark stays as it is. The hero sits behind one shared pointer that
 * falls back to a hero who does not exist, and for him both answers are no.
 */
#include "game/camera/camera_context.h"

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"

namespace {

CCameraHero s_noHero;
CCameraHero* s_cameraHero = &s_noHero;

// Every selected context passes the test / some selected context does. An empty selection answers
// `none`.
template <class Test>
bool EverySelected(const CCameraContextCondition& condition, bool none, Test test) {
    uint32_t selected = 0, passing = 0;
    for (uint32_t i = 0; i < kHeroContextCount; ++i)
        if (condition.Selects(i)) {
            ++selected;
            passing += test(i) ? 1u : 0u;
        }
    return selected == 0 ? none : passing == selected;
}

template <class Test>
bool SomeSelected(const CCameraContextCondition& condition, bool none, Test test) {
    bool any = false;
    for (uint32_t i = 0; i < kHeroContextCount; ++i)
        if (condition.Selects(i)) {
            any = true;
            if (test(i)) return true;
        }
    return any ? false : none;
}

}  // namespace

void SetCameraHero(CCameraHero* hero) {
    s_cameraHero = hero ? hero : &s_noHero;
}

CCameraHero& CameraHero() {
    return *s_cameraHero;
}

// Strictly more here, at least in the test below: with a timer of 0 and a delay of 0 the hero
// counts as out, never as both.
bool HeroInContextFor(const CCameraHero& hero, uint32_t context, float seconds) {
    return context < kHeroContextCount && hero.ContextTimer(context) > seconds;
}

bool HeroOutOfContextFor(const CCameraHero& hero, uint32_t context, float seconds) {
    return context >= kHeroContextCount || -hero.ContextTimer(context) >= seconds;
}

void CCameraContextCondition::Read(const oxXMBNode& node) {
    mode = XmbReadInt(node, "ContextCondition", 0);
    const oxXMBNode words = node.GetChildByName("ExceptIfHero");
    const int32_t count = words.GetArraySize();
    for (int32_t i = 0; i < 2; ++i)
        mask[i] = i < count ? words.GetArrayItem(i).GetUInt32() : 0u;
    validDelay = XmbReadFloat(node, "DurationTestToValidContext", 0.0f);
    invalidDelay = XmbReadFloat(node, "DurationTestToInvalidContext", 0.0f);
}

bool CameraContextBecomesValid(const CCameraContextCondition& condition) {
    const CCameraHero& hero = CameraHero();
    if (!hero.Exists()) return false;
    // With validDelay 0.5, a timer of -0.3 gives 0.3 >= 0.5, so the camera stays invalid; at -0.5
    // it passes.
    if (condition.mode == 0)
        return EverySelected(condition, true,
                             [&](uint32_t i) { return HeroOutOfContextFor(hero, i, condition.validDelay); });
    return SomeSelected(condition, false,
                        [&](uint32_t i) { return HeroInContextFor(hero, i, condition.validDelay); });
}

bool CameraContextBecomesInvalid(const CCameraContextCondition& condition) {
    const CCameraHero& hero = CameraHero();
    if (!hero.Exists()) return false;
    if (condition.mode == 0)
        return SomeSelected(condition, false,
                            [&](uint32_t i) { return HeroInContextFor(hero, i, condition.invalidDelay); });
    // An empty selection in this mode makes a valid camera invalid, and CameraContextBecomesValid
    // then never brings it back.
    return EverySelected(condition, true,
                         [&](uint32_t i) { return HeroOutOfContextFor(hero, i, condition.invalidDelay); });
}
