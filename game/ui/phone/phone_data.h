// The phone's data: the contacts and the calls of the level banks ("CellPhoneContact", "CellPhoneCall").
// A call is a voice call that plays a cinematic or a text message with a title and a text; the rules here
// make a contact known or a message arrive by itself (chapter validity, objects taken, the spectrometer),
// run a voice call's life (its cinematic's bank, ringing, playing, finishing) and save what lasts: the
// contacts' flags in "CTS"/"CNT". The phone (cell_phone.h) lists and shows them. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/resource.h"
#include "game/objects/weak_ref.h"
#include "game/resources/descriptors.h"
#include "game/script/world/behavior_proxy.h"
#include "game/world/scenario/object_type_condition.h"

class CCellPhoneCall;
class CChunkWriter;
class CEntity;

// What the phone data asks of the rest of the game; the game installs it. The default answers that no
// chapter is loaded, nothing was taken, the spectrometer reads 0 and no cinematic bank ever loads.
class ICellPhoneWorld {
  public:
    virtual ~ICellPhoneWorld() = default;
    virtual bool ChapterLoaded() const { return false; }
    virtual bool HasCurrentChapter() const { return false; }
    virtual float SpectroMeterValue() const { return 0.0f; }
    // The two taken-count tables of the game progress record (table 0 or 1) for an object type, and the
    // bits of the sub-types taken of that type.
    virtual int32_t TakenCount(int32_t table, int32_t type) const {
        (void)table, (void)type;
        return 0;
    }
    virtual uint32_t TakenSubTypes(int32_t type) const {
        (void)type;
        return 0;
    }
    virtual CEntity* FindEntity(CResourceBank* bank, uint64_t id) const {
        (void)bank, (void)id;
        return nullptr;
    }
    // The cinematic bank an entity loads: asks for it; whether its first bank has reached its loaded
    // states (9 or 10); the cinematic of the name there (case ignored) when its descriptor flags have bit
    // 9; lets it go (with its child banks), or only clears its request fields while cinematics reset.
    virtual bool RequestCinematicBank(CEntity& entity) {
        (void)entity;
        return false;
    }
    virtual bool CinematicBankLoaded(CEntity& entity) const {
        (void)entity;
        return false;
    }
    // The anchor is where the reference to the cinematic is kept (its bank).
    virtual void* FindPlayableCinematic(CEntity& entity, const char* name, CWeakRefAnchor** anchor) const {
        (void)entity, (void)name, (void)anchor;
        return nullptr;
    }
    virtual void ReleaseCinematicBank(CEntity& entity) { (void)entity; }
    // A cinematic's flags (0x1 play request, 0x2 stop request, 0x4 playing, 0x8 played, 0x40 locked) and
    // its entity's flags.
    virtual uint32_t CinematicFlags(void* cinematic) const {
        (void)cinematic;
        return 0;
    }
    virtual void SetCinematicFlags(void* cinematic, uint32_t flags) { (void)cinematic, (void)flags; }
    virtual uint32_t CinematicEntityFlags(void* cinematic) const {
        (void)cinematic;
        return 0;
    }
};
void SetCellPhoneWorld(ICellPhoneWorld* world);  // null: the default
ICellPhoneWorld& CellPhoneWorld();

// What the data asks of the phone itself (the phone's manager implements it).
class ICellPhoneOwner {
  public:
    virtual ~ICellPhoneOwner() = default;
    virtual void LinkContact(class CCellPhoneContact& contact) = 0;
    virtual void UnlinkContact(class CCellPhoneContact& contact) = 0;
    virtual bool ReceiveCall(CCellPhoneCall& call) = 0;
    // A message arrived by itself: the new-message count and the head-up alert.
    virtual void OnMessageArrived() = 0;
};
void SetCellPhoneOwner(ICellPhoneOwner* owner);
ICellPhoneOwner* CellPhoneOwner();

struct CCellPhoneCallList {
    CCellPhoneCall* head = nullptr;
    CCellPhoneCall* tail = nullptr;
    int32_t count = 0;
};

class CCellPhoneContact final : public CResource {
  public:
    static constexpr uint32_t kKnownAtStart = 0x1;  // Props bit 0
    static constexpr uint32_t kKnown = 0x1;         // contactFlags
    static constexpr uint32_t kCalled = 0x2;
    static constexpr int32_t kCallLists = 3;  // call types 0, 1 and 2

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;       // the chapter lists emptied
    void Bind() override;        // Init
    void Unbind() override;      // Release: the chapter lists let go of their chapters
    void Activate() override;    // Register: the tail of the phone's contact list
    void Deactivate() override;  // Unregister
    void QuitPass2() override { ResetState(); }

    void ResetState();
    void UpdateChapterAvailability(bool silent);
    bool IsKnown() const { return (contactFlags & kKnown) != 0; }
    void MakeKnown() { contactFlags |= kKnown; }

    uint32_t props = 0;
    const char* flashId = "";  // "FlashId"
    int32_t flashIndex = 0;    // "FlashIndex", 1..5
    const char* phoneNumber = "";
    ChapterValidity validity;  // "AlwaysInPhoneInChapters"
    bool hasValidity = false;

    CCellPhoneCallList calls[kCallLists];
    CCellPhoneContact* next = nullptr;
    CCellPhoneContact* prev = nullptr;
    uint32_t contactFlags = 0;
};

class CCellPhoneCall final : public CResource, public IScriptPhoneCall {
  public:
    enum Type : int32_t { kMessage = 0, kVoice = 2 };
    enum Status : int32_t { kIdle = 0, kLoading = 1, kReady = 2, kPlaying = 3, kFinished = 4 };
    // Props bits.
    static constexpr uint32_t kReceivedAtStart = 0x01;
    static constexpr uint32_t kCloseOnAnswer = 0x02;
    static constexpr uint32_t kOpenOnTimeout = 0x04;
    static constexpr uint32_t kOpenDirect = 0x18;
    static constexpr uint32_t kDirectRead = 0x10;
    // callFlags.
    static constexpr uint32_t kReceived = 0x1;
    static constexpr uint32_t kRead = 0x2;
    // Cinematic flags the call sets and tests.
    static constexpr uint32_t kCinPlayRequest = 0x1;
    static constexpr uint32_t kCinStopRequest = 0x2;
    static constexpr uint32_t kCinPlaying = 0x4;
    static constexpr uint32_t kCinPlayed = 0x8;
    static constexpr uint32_t kCinLocked = 0x40;
    static constexpr int32_t kMaxComplexConditions = 64;

    ~CCellPhoneCall() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;        // Init
    void Unbind() override;      // Release: the chapter lists let go of their chapters
    void Activate() override;    // Register: the tail of its contact's list of its type
    void Deactivate() override;  // Unregister
    void QuitPass2() override { ResetState(); }

    void ResetState();
    void UpdateChapterAvailability(bool silent);
    bool Start();
    void Poll();
    void Answer();
    void End();
    void MarkReceived();
    void CheckAutoSend(bool notify);

    // unread << 56 | Year << 32 | Month << 24 | Day << 16 | Hour << 8 | Minute; the four small fields are
    // clamped into 0..255 so that none spills into its neighbour.
    uint64_t SortKey() const;

    bool IsReceived() const { return (callFlags & kReceived) != 0; }
    bool IsRead() const { return (callFlags & kRead) != 0; }
    uint32_t CallFlags() const override { return callFlags; }

    int32_t callType = 3;
    uint32_t props = 0;
    uint64_t contactId = 0;
    int32_t year = 1777, month = 7, day = 7, hour = 7, minute = 7;
    float maxRingDuration = 15.0f;
    uint64_t cinematicBankId = 0;
    const char* cinematicName = "";
    uint64_t titleId = 0;
    uint64_t textId = 0;
    ChapterValidity validity;
    bool hasValidity = false;
    float autoSendSpectro = -1.0f;
    int32_t autoSendObjectType = -1;
    CObjectTypeCondition conditions[kMaxComplexConditions];
    int32_t conditionCount = 0;

    CCellPhoneContact* contact = nullptr;
    CEntity* cinematicBank = nullptr;
    CWeakRef cinematic;
    int32_t status = kIdle;
    uint32_t callFlags = 0;
    CCellPhoneCall* next = nullptr;
    CCellPhoneCall* prev = nullptr;

  private:
    void ApplyReceivedAtStart();
    void SpectroMeterTest(bool notify);
    bool AutoSendDue() const;
};

// The two bank types, their save chunks: "CTS" v2 holding one "CNT" v1 per contact (name hash, low word
// first, then its flags) and "CLS" v2 holding one "CLL" v1 per call (name hash, low word first, then bit 0
// run and bit 1 read).
void InstallCellPhoneBankTypes();
void RemoveCellPhoneBankTypes();

// The contact of an id in the bank or its parents; null for id 0 or none.
CCellPhoneContact* FindCellPhoneContact(CResourceBank* bank, uint64_t id);
