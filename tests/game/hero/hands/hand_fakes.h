// Fakes of what the hand layers talk to: a hand whose player intentions, layer speeds and hand events the
// test sets and reads, a small inventory that notes what it is asked, and a tips stack that notes signals.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/hero/hands/hero_hand.h"
#include "game/objects/messages/actor_messages.h"

namespace zorva::test {

class TestHand : public CHeroHandBehavior {
  public:
    bool HeroWants(int32_t query) const override { return wants.count(query) != 0; }
    void SetHandLayerSpeed(float speed) override { speeds.push_back(speed); }
    bool HeroActionKindSet() const override { return actionKind; }
    bool SwitchReleased() const override { return switchReleased; }
    int32_t OnMsgAINV(CEntity*, CMsgAINV& message) override {
        inventoryKinds.push_back(message.kind);
        return 0;
    }
    void OnHandEvent(int32_t event) override {
        events.push_back(event);
        CHeroHandBehavior::OnHandEvent(event);
    }

    std::set<int32_t> wants;
    std::vector<float> speeds;
    std::vector<int32_t> events;
    std::vector<int32_t> inventoryKinds;
    bool actionKind = false;
    bool switchReleased = false;
};

// Keeps only the event number; the entity that comes with a signal is dropped.
class RecordingTips : public CHeroHandTips {
  public:
    void SignalAll(int32_t event, CEntity*) override { signals.push_back(event); }
    std::vector<int32_t> signals;
};

// Answers from maps and flags that do not influence each other: a queued request changes no entry,
// and a release empties none. A test that needs the state to move on has to set it.
class FakeHandInventory : public CHeroHandInventory {
  public:
    // Shares its flag with IsBusy, so a test cannot make the two answers differ.
    bool HasRequestInProgress() const override { return busy; }
    // Objects that were not entered give -1. The reverse lookup below reads a map of its own, so a
    // test that needs both directions fills both.
    int32_t HandEntryOf(const CEntity* object) const override {
        auto it = entries.find(object);
        return it == entries.end() ? -1 : it->second;
    }
    CEntity* GetHandEntryObject(int32_t entry) const override {
        auto it = handObjects.find(entry);
        return it == handObjects.end() ? nullptr : it->second;
    }
    CEntity* GetSelectedObjectForHand(int32_t) const override { return selected; }
    CEntity* CurrentObject() const override { return current; }
    bool IsReadyForHand(const CEntity*) const override { return ready; }
    CEntity* PartnerObject(const CEntity*) const override { return nullptr; }
    bool IsInItemList(const CEntity* object) const override { return itemList.count(object) != 0; }
    bool CanTake(const CEntity*) const override { return true; }
    // Request 3 for an object named "lamp" at entry 1 with flags 0x10 is noted as "3 lamp 1 0x10".
    // The buffer holds 63 characters and a terminator; snprintf cuts what is longer.
    void QueueRequest(int32_t kind, CEntity* object, int32_t entry, uint32_t flags) override {
        char text[64];
        std::snprintf(text, sizeof text, "%d %s %d 0x%x", kind, Name(object).c_str(), entry, flags);
        log.push_back(text);
    }
    // Only the entry is noted; the two other arguments leave no trace in the log.
    void ReleaseHandEntry(int32_t entry, int32_t, int32_t) override {
        log.push_back("release " + std::to_string(entry));
    }
    void MarkHandStepDone(int32_t step) override { log.push_back("step " + std::to_string(step)); }
    void SetRequestCount(int32_t count) override { log.push_back("count " + std::to_string(count)); }
    int32_t ObjectType(const CEntity* object) const override {
        auto it = types.find(object);
        return it == types.end() ? -1 : it->second;
    }
    int32_t ObjectSubType(const CEntity*) const override { return 0; }
    bool AcceptsHandState(const CEntity*, uint64_t) const override { return acceptsState; }
    void OnInventoryMessage(int32_t kind, bool) override { log.push_back("message " + std::to_string(kind)); }
    // std::to_string writes six decimals, so an offset of 0.5 reads "lamp 0.500000".
    void OverrideLampNearOffset(float offset) override { log.push_back("lamp " + std::to_string(offset)); }
    // Leaves no line in the log, so a test cannot tell from it that the call was made.
    void QueueHandsRequest() override {}
    // Both outputs are written on each call, and the flags are not cleared afterwards: a change
    // stays reported until the test resets it.
    void Update(bool& pending, bool& changed) override {
        pending = selectionPending;
        changed = selectionChanged;
    }
    bool FavouritesAvailable() const override { return favouritesAvailable; }
    bool CurrentObjectBlocksFavourites() const override { return false; }
    // The attempt is noted even when the answer is a refusal.
    bool UseFavourite(int32_t index, int32_t rightEntry, int32_t leftEntry) override {
        log.push_back("favourite " + std::to_string(index) + " " + std::to_string(rightEntry) + " " +
                      std::to_string(leftEntry));
        return acceptsFavourite;
    }
    void SendEvent(int32_t event) override { log.push_back("event " + std::to_string(event)); }
    void ClearBusyMarker() override {}
    bool IsBusy() const override { return busy; }
    void Close() override { log.push_back("close"); }
    int32_t FirstPendingRequestKind() const override { return firstPending; }
    bool HasHandObject() const override { return handObject; }
    int32_t OnMsgEntHit(CEntity*) override { return 1; }

    // Null and unnamed objects both read "?", so a test names the objects it wants to tell apart.
    std::string Name(const CEntity* object) const {
        auto it = names.find(object);
        return it == names.end() ? "?" : it->second;
    }
    // The requests noted, one after the other with "; ".
    std::string Log() const {
        std::string out;
        for (const std::string& line : log)
            out += (out.empty() ? "" : "; ") + line;
        return out;
    }
    // Only the lines that start with the prefix.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind with start 0 can match only at the beginning of the line. The prefix "1" also
        // finds requests of kind 12; "1 " with the space finds kind 1 alone.
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    std::map<const CEntity*, int32_t> entries, types;
    std::map<int32_t, CEntity*> handObjects;
    std::map<const CEntity*, std::string> names;
    std::set<const CEntity*> itemList;
    CEntity* selected = nullptr;
    CEntity* current = nullptr;
    // By default the inventory is ready, idle and accepting, so a test sets only what should stand
    // in the way.
    bool ready = true, busy = false, acceptsState = true, acceptsFavourite = true, handObject = false;
    bool selectionPending = false, selectionChanged = false;
    int32_t firstPending = -1;
    bool favouritesAvailable = true;
    std::vector<std::string> log;
};

}  // namespace zorva::test
