/*
 * Gives each attribute class a factory of one common signature, all passing through a single
 * template that ignores the arguments and default-constructs the object.
 */
#include "game/ai/attributes/ai_attributes.h"

#include <new>

#include "game/ai/registry/ai_classes.h"

namespace {

template <class T>
void* Make(const Kaim::CFactoryArgs& args) {
    (void)args;
    // The cast comes before the conversion to void*, so the pointer carries the base's address and
    // must be cast back to that base. A failed allocation yields null instead of an exception.
    return static_cast<Kaim::CEntityAttribute*>(new (std::nothrow) T());
}

}  // namespace

void* NewEntityNormal(const Kaim::CFactoryArgs& args) {
    return Make<CEntityNormal>(args);
}
void* NewNpcVisionAttribute(const Kaim::CFactoryArgs& args) {
    return Make<CNpcVisionAttribute>(args);
}
void* NewNpcHearingAttribute(const Kaim::CFactoryArgs& args) {
    return Make<CNpcHearingAttribute>(args);
}
void* NewNpcSmellingAttribute(const Kaim::CFactoryArgs& args) {
    return Make<CNpcSmellingAttribute>(args);
}
void* NewOpeningAttribute(const Kaim::CFactoryArgs& args) {
    return Make<COpeningAttribute>(args);
}
void* NewUsingPAPOAttribute(const Kaim::CFactoryArgs& args) {
    return Make<CUsingPAPOAttribute>(args);
}
void* NewBreakAttribute(const Kaim::CFactoryArgs& args) {
    return Make<CBreakAttribute>(args);
}
