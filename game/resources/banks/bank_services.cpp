/*
 * Keeps the pointer to the installed services, which starts at the defaults and is never null.
 */
#include "game/resources/banks/bank_services.h"

namespace {

CBankServices g_DefaultServices;
CBankServices* g_Services = &g_DefaultServices;

}  // namespace

void SetBankServices(CBankServices* services) {
    g_Services = services ? services : &g_DefaultServices;
}

CBankServices& BankServices() {
    return *g_Services;
}
