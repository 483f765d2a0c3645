// The take choice: a small service that collects the variants of a take (a default one and a numbered
// series), has its client score each one and answers the best. The client (a chooser) owns a pool of 32
// candidates; the service holds at most 32 of them for one choice and gives them back when it ends. The
// handled object's take is one client, a door's take another. Main thread only: one choice at a time.
#pragma once

#include <cstdint>

class CEntity;

class CTakeCandidate {
  public:
    virtual ~CTakeCandidate() = default;
    bool available = true;
};

// What every client implements, in this order; the acquire, release and count bodies are shared.
class CTakeChooser {
  public:
    static constexpr int32_t kPoolSize = 32;
    virtual ~CTakeChooser() = default;
    // The first available candidate of the pool (now taken), or null when none is left.
    virtual CTakeCandidate* AcquireCandidate();
    virtual void ReleaseCandidate(CTakeCandidate* candidate);
    virtual CTakeCandidate* GetCandidate(int32_t index) = 0;
    virtual int32_t GetCandidateCount() { return kPoolSize; }
    virtual void ResetChoice() = 0;
    virtual void Consider(CTakeCandidate* candidate) = 0;
    virtual CTakeCandidate* GetChoice(CTakeCandidate* defaultCandidate) = 0;
};

// The variants of one take, as a client lists them.
class CTakeVariantEnumerator {
  public:
    virtual ~CTakeVariantEnumerator() = default;
    virtual int32_t GetCount() const = 0;
    virtual bool HasDefault() const = 0;
    virtual void Prepare(CEntity* hero) = 0;
    virtual void Finish() {}
    virtual void FillDefault(CEntity* hero, CTakeCandidate* candidate) = 0;
    virtual void FillIndex(CEntity* hero, CTakeCandidate* candidate, int32_t index) = 0;
    // The variant index a candidate is given before its fill (the default's is the largest i32).
    virtual void SetVariantIndex(CTakeCandidate* candidate, int32_t index) = 0;
};

class CTakeChoiceService {
  public:
    static constexpr int32_t kMaxCandidates = 32;
    static CTakeChoiceService& Instance();
    ~CTakeChoiceService();

    // The client's choice among the collected candidates (the default not considered), every candidate
    // given back and the client forgotten; null without a client.
    CTakeCandidate* Choose();
    // Every collected candidate (last first) and the default back to the client; none collected after.
    void ReleaseAll();
    // Appends a collected candidate; false (the candidate given back) when 32 are held.
    bool Append(CTakeCandidate* candidate);

    CTakeCandidate* defaultCandidate = nullptr;
    CTakeCandidate* candidates[kMaxCandidates] = {};
    int32_t count = 0;
    CTakeChooser* client = nullptr;
};
