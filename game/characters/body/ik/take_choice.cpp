/*
 * Gathers take variants into candidates lent by a client's pool, then has that client pick one.
 * The client must be set on the shared service before CollectTakeVariants, which fills the list
 * that Choose later offers and hands back. Choose also drops the client, so the next round of
 * collecting needs it set again.
 */
#include "game/characters/body/ik/take_choice.h"

#include "engine/platform/contract.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/objects/registry/object_host.h"

CTakeCandidate* CTakeChooser::AcquireCandidate() {
    const int32_t n = GetCandidateCount();
    for (int32_t i = 0; i < n; ++i) {
        CTakeCandidate* candidate = GetCandidate(i);
        if (candidate && candidate->available) {
            candidate->available = false;
            return candidate;
        }
    }
    return nullptr;
}

void CTakeChooser::ReleaseCandidate(CTakeCandidate* candidate) {
    if (candidate) candidate->available = true;
}

CTakeChoiceService& CTakeChoiceService::Instance() {
    static CTakeChoiceService service;
    return service;
}

CTakeChoiceService::~CTakeChoiceService() {
    if (client) ReleaseAll();
}

void CTakeChoiceService::ReleaseAll() {
    for (int32_t i = count - 1; i >= 0; --i) {
        // Candidates go back to whichever client is set now, so it must not change while some are
        // held; with none set, the pointers are only forgotten.
        if (client) client->ReleaseCandidate(candidates[i]);
        candidates[i] = nullptr;
    }
    if (client && defaultCandidate) client->ReleaseCandidate(defaultCandidate);
    count = 0;
    defaultCandidate = nullptr;
}

bool CTakeChoiceService::Append(CTakeCandidate* candidate) {
    if (!candidate) return false;
    if (count >= kMaxCandidates) {
        // A full list gives the candidate straight back, so the caller must neither release it
        // again nor go on using it.
        if (client) client->ReleaseCandidate(candidate);
        return false;
    }
    candidates[count++] = candidate;
    return true;
}

CTakeCandidate* CTakeChoiceService::Choose() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!client) return nullptr;
    client->ResetChoice();
    for (int32_t i = 0; i < count; ++i)
        client->Consider(candidates[i]);
    CTakeCandidate* answer = client->GetChoice(defaultCandidate);
    // This waits until GetChoice has seen the candidates. An answer that is one of them is back in
    // the pool as well, so its contents hold only until it is acquired again.
    ReleaseAll();
    client = nullptr;
    return answer;
}

void CLimbRig::CollectTakeVariants(CTakeVariantEnumerator& enumerator, CEntity* hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    CTakeChoiceService& service = CTakeChoiceService::Instance();
    enumerator.Prepare(hero);
    service.ReleaseAll();
    CTakeChooser* client = service.client;
    if (!client) return;
    static bool s_fullLogged = false;
    const auto acquire = [&]() {
        CTakeCandidate* candidate = client->AcquireCandidate();
        // More variants than the pool holds: collecting stops at the last one it had room for.
        if (!candidate && !s_fullLogged) {
            s_fullLogged = true;
            ObjectLog().Error("Take choice: more than %d variants, the rest are left out\n",
                              CTakeChooser::kPoolSize);
        }
        return candidate;
    };
    // The default is acquired before the numbered variants, so a pool that runs short loses
    // numbered ones first.
    if (enumerator.HasDefault()) {
        CTakeCandidate* candidate = acquire();
        if (!candidate) {
            enumerator.Finish();
            return;
        }
        // No numbered variant can share this index: i stays below n, an int32_t, and so reaches
        // 2147483646 at most.
        enumerator.SetVariantIndex(candidate, 2147483647);
        enumerator.FillDefault(hero, candidate);
        service.defaultCandidate = candidate;
    }
    const int32_t n = enumerator.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        CTakeCandidate* candidate = acquire();
        if (!candidate) break;
        enumerator.SetVariantIndex(candidate, i);
        enumerator.FillIndex(hero, candidate, i);
        if (!service.Append(candidate)) break;
    }
    enumerator.Finish();
}
