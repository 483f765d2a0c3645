/*
 * Runs the player's phone and the head-up mini-map on top of a Flash movie. The movie's commands
 * enter through the screen object, which looks them up and hands them to the manager; the manager
 * answers by setting movie variables and sending clips to labels. Update drives the rest once a
 * frame in a fixed order: opening, the incoming call, the message notice, the outgoing call, the
 * map or the open page, then closing. Other code mostly raises request flags that Update acts on
 * at its own step. Calls, messages and contacts are held through weak references, so each step
 * looks its call up again and copes with it being gone. The adapter at the end carries the
 * manager's movie calls to the Flash player.
 */
#include "game/ui/phone/cell_phone.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <strings.h>

#include "engine/flash/player/player.h"
#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "game/objects/doors/stimulus_fx.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"  // a bank is the anchor of its objects' references
#include "game/ui/markup/command_markup.h"
#include "game/ui/movie_host.h"

CCellPhoneManager g_CellPhoneManager;

namespace {

// The position of a name is its command number: FindCommand returns the index and the manager
// switches on it. A new name must go in at the place its constant has, and its side of kParam also
// decides what HandleCommand returns.
constexpr const char* kCommandNames[CCellPhoneScreen::kCommandCount] = {
    "tel_exit", "home_out", "homestop", "analogik", "c_msglist", "c_indlist", "phone_in",
    "read_msg", "prev_msg", "next_msg", "exitread", "numindex",  "calling",   "inputoff",
    "inputon",  "param",    "valparam", "mapalpha", "ingauge",   "outgauge"};

// The path the movie keeps the typed number in.
constexpr const char* kTypedNumber = "/menu_call/numerotation:number";
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.57079633f;

// Copies at most size - 1 characters and always terminates.
void CopyText(char* out, size_t size, const char* text) {
    if (!size) return;
    size_t n = 0;
    // Stops one short of size to leave room for the terminator: with size 5, "abcdef" becomes
    // "abcd". A null text gives an empty string.
    for (; text && text[n] && n + 1 < size; ++n)
        out[n] = text[n];
    out[n] = '\0';
}

}  // namespace

// ---- The screen ------------------------------------------------------------------------------------------

void CCellPhoneScreen::BuildCommandTable() {
    for (int32_t i = 0; i < kCommandCount; ++i)
        commands[i] = PackString8ToU64(kCommandNames[i]);
}

int32_t CCellPhoneScreen::FindCommand(uint64_t id) const {
    for (int32_t i = 0; i < kCommandCount; ++i)
        if (commands[i] == id) return i;
    return -1;
}

void CCellPhoneScreen::ResetScroll() {
    bitmapSubstituted = false;
    scrollingMarked = false;
}

bool CCellPhoneScreen::OnCommand(CFlashMovie*, uint64_t, const char* text) {
    return text && HandleCommand(text);
}

// Known commands go to the manager, but the result is true only for those numbered below kParam;
// the parameter and gauge commands are carried out and still return false. Unknown text returns
// false too, even when its last word was passed to the message list.
bool CCellPhoneScreen::HandleCommand(const char* text) {
    const int32_t command = FindCommand(PackString8ToU64(text));
    if (command < 0) {
        // "menu:open" and the like: the word after the last colon goes to the page's handler.
        const char* colon = std::strrchr(text, ':');
        if (!colon) return false;
        if (phone_.page == CCellPhoneManager::kMessages) phone_.OnListCommand(colon + 1);
        return false;
    }
    phone_.OnCommand(command, text);
    return command < kParam;
}

void CCellPhoneScreen::OnBeginDrawClip(CFlashMovie* movie, const char* clip, int32_t) {
    const bool mapShown = phone_.hudShown || (phone_.phoneOpen && phone_.page == CCellPhoneManager::kGps);
    // Substitution covers just the "lure" clip, and only while a map is on show and a map bitmap
    // exists. The texture, colour and vertex callbacks below all test the flag set here.
    if (!movie || !clip || !phone_.miniMap.gpsBitmap || !mapShown || strcasecmp(clip, "lure") != 0) return;
    bitmapSubstituted = true;
    movie->filtersDrawing = true;
}

void CCellPhoneScreen::OnEndDrawClip(CFlashMovie* movie, const char*, int32_t) {
    // The clip's name is not checked: the first end reported after the substitution began finishes
    // it.
    if (!bitmapSubstituted) return;
    bitmapSubstituted = false;
    if (movie) movie->filtersDrawing = false;
}

uintptr_t CCellPhoneScreen::MapTexture(CFlashMovie*, uintptr_t texture) {
    return bitmapSubstituted ? phone_.miniMap.gpsBitmap : texture;
}

void CCellPhoneScreen::FilterColor(uint8_t rgba[4]) {
    // The opacity option applies to the head-up map alone; the GPS page in the open phone keeps
    // the movie's own alpha.
    if (!bitmapSubstituted || !phone_.hudShown) return;
    const float alpha = CMiniMap::MapAlpha(phone_.options.mapAlpha, phone_.mapAlphaMin, phone_.mapAlphaMax);
    // Clamped before the cast, since converting a float outside 0 to 255 to a byte is undefined.
    rgba[3] = uint8_t(std::fmin(std::fmax(alpha, 0.0f), 255.0f));
}

void CCellPhoneScreen::TransformVertex(float vertex[4]) {
    if (!bitmapSubstituted) return;
    // The vertex's screen point onto the map: its texture coordinates.
    const Vec4 map = Vec4MulMat44({vertex[0], vertex[1], 0.0f, 1.0f}, phone_.miniMap.textureMatrix);
    vertex[2] = map.x;
    vertex[3] = map.y;
}

// ---- The message list ------------------------------------------------------------------------------------

void CCellPhoneMessageList::Insert(CCellPhoneCall* call) {
    const uint64_t key = call->SortKey();
    auto at = items.begin();
    while (at != items.end() && (*at)->SortKey() > key)
        ++at;
    items.insert(at, call);
}

// Rebuilds the list from one contact's messages, leaving out those not yet received. The entries
// are plain pointers to the contact's calls, so the list owns nothing and must be refilled when
// the calls change. A null contact empties it.
void CCellPhoneMessageList::Fill(const CCellPhoneContact* contact) {
    items.clear();
    if (!contact) return;
    for (CCellPhoneCall* call = contact->calls[CCellPhoneCall::kMessage].head; call; call = call->next)
        if (call->IsReceived()) Insert(call);
}

void CCellPhoneMessageList::RefreshLine(int32_t item, int32_t line) {
    if (item < 0 || item >= ItemCount()) {
        ClearLine(line);
        return;
    }
    const CCellPhoneCall* call = items[size_t(item)];
    SetLineText(line, "title", call->titleId);
    const bool current = line == curLine;
    // Two choices give four labels: read or unread, and on the current line or not.
    const char* label =
        call->IsRead() ? (current ? "stop_on_read" : "read") : (current ? "stop_up" : "default");
    PlayLineClip(line, "", label, true);
}

// ---- The manager -----------------------------------------------------------------------------------------

CCellPhoneManager::CCellPhoneManager()
    : CManagerInterface(kManagerId, "g_CellPhoneManager", true), screen(*this) {
    screen.BuildCommandTable();
}

CCellPhoneManager::~CCellPhoneManager() {
    for (CWeakRef* ref :
         {&directMessage, &incoming, &outgoing, &selectedContact, &readMessage, &ringingProp, &callsManager})
        ref->Reset();
}

void CCellPhoneManager::SetRef(CWeakRef& ref, CResource* object) {
    // The reference is anchored in the object's bank, so a null object, which has no bank to read,
    // must take the reset path.
    if (object)
        ref.Set(object->bank, object);
    else
        ref.Reset();
}

void CCellPhoneManager::SetUp(ICellPhoneMovie* newMovie) {
    if (newMovie == movie) return;
    if (movie) {
        // The old movie is put away while the pointer still names it, as ClosePhone and HideHud
        // reach it through that member. Passing null afterwards leaves the manager without a
        // movie, and calls and opening are then refused.
        ClosePhone();
        HideHud();
        messageList.Bind(nullptr, "");
    }
    movie = newMovie;
    if (movie) {
        screen.BuildCommandTable();
        miniMap.views[CMiniMap::kGpsView].zoomMax = gpsZoomMax;
        miniMap.views[CMiniMap::kGpsView].markerScale = 1.0f;
        miniMap.views[CMiniMap::kMiniMapView].zoomMax = miniMapZoom;
        miniMap.views[CMiniMap::kMiniMapView].markerScale = 0.36f;
        messageList.Bind(movie->Movie(), "/menu_messages/messages");
    }
}

// Returns calls, counters and the shown state to their start values; the contacts stay linked. The
// ringing is stopped first because the test reads callState, which is cleared further down.
void CCellPhoneManager::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (callState == kRinging) StopRinging();
    ClosePhone();
    HideHud();
    for (CWeakRef* ref : {&incoming, &outgoing, &selectedContact, &readMessage})
        ref->Reset();
    dialledNumber[0] = '\0';
    outgoingCalling = false;
    callState = kNoCall;
    newMessageCount = 0;
    callStartTime = 0.0f;
    smsRingStartTime = 0.0f;
    ringing = false;
    callsEnabled = true;
}

void CCellPhoneManager::LinkContact(CCellPhoneContact& contact) {
    // A contact already in the list is left alone: linking it again would overwrite its
    // neighbours' pointers and break the chain.
    for (const CCellPhoneContact* c = contactsHead; c; c = c->next)
        if (c == &contact) return;
    contact.prev = contactsTail;
    contact.next = nullptr;
    (contactsTail ? contactsTail->next : contactsHead) = &contact;
    contactsTail = &contact;
}

void CCellPhoneManager::UnlinkContact(CCellPhoneContact& contact) {
    // A contact with no predecessor is in the list only if it is the head; otherwise it was not
    // linked and there is nothing to undo.
    if (contactsHead != &contact && !contact.prev) return;
    (contact.prev ? contact.prev->next : contactsHead) = contact.next;
    (contact.next ? contact.next->prev : contactsTail) = contact.prev;
    contact.prev = contact.next = nullptr;
    if (selectedContact.value == &contact) selectedContact.Reset();
}

// Counts received, unread messages over the contacts and shows the total in the movie. The contact
// with flashIndex 1 is left out. Another contact with three received messages, one of them read,
// adds 2. Call it after anything that changes a message's received or read flag.
void CCellPhoneManager::RefreshNewMessageCount() {
    int32_t count = 0;
    for (const CCellPhoneContact* c = contactsHead; c; c = c->next)
        if (c->flashIndex != 1)
            for (const CCellPhoneCall* call = c->calls[CCellPhoneCall::kMessage].head; call;
                 call = call->next)
                count += call->IsReceived() && !call->IsRead();
    newMessageCount = count;
    if (movie) movie->SetInt("/:nb_new_msg", count);
}

void CCellPhoneManager::OnMessageArrived() {
    RefreshNewMessageCount();
    if (movie && hudShown && newMessageCount > 0) movie->GotoLabel("/alert", "receive_msg", true);
}

bool CCellPhoneManager::ReceiveCall(IScriptPhoneCall& call) {
    auto* record = dynamic_cast<CCellPhoneCall*>(&call);
    return record && ReceiveCall(*record);
}

// Takes a message or a voice call from the script. A message is received at once, and any number
// may arrive; a voice call needs the single incoming slot and is only started here, after which
// IncomingStep follows it. False means the call was not taken, and its state is then left to a
// later attempt.
bool CCellPhoneManager::ReceiveCall(CCellPhoneCall& call) {
    if (!movie || call.IsReceived() || call.status != CCellPhoneCall::kIdle || !callsEnabled) return false;
    if (call.callType != CCellPhoneCall::kVoice) {
        call.MarkReceived();
        RefreshNewMessageCount();
        if (log) log->Message("Phone: message %s received, %d new\n", call.name, newMessageCount);
        // A message of this kind opens the phone on itself instead of ringing. The request is
        // acted on by Update, which drops it if the phone may not be opened then.
        if (call.props & CCellPhoneCall::kOpenDirect) {
            openRequest = true;
            SetRef(directMessage, &call);
        } else if (!Incoming()) {
            StartRinging(true);
        }
        if (hudShown && newMessageCount > 0) movie->GotoLabel("/alert", "receive_msg", true);
        return true;
    }
    // The slot is tested before Start, so a second voice call is refused without having been
    // started.
    if (Incoming() || !call.Start()) return false;
    SetRef(incoming, &call);
    callState = kCallLoading;
    return true;
}

bool CCellPhoneManager::SendCall(IScriptPhoneCall& script) {
    auto* call = dynamic_cast<CCellPhoneCall*>(&script);
    // The script may supply a voice call only while a dialled number waits for one. The waiting
    // flag is cleared on success, so one dialling accepts one call.
    if (!call || call->status != CCellPhoneCall::kIdle || call->callType != CCellPhoneCall::kVoice ||
        !outgoingCalling || !callsEnabled)
        return false;
    if (!call->Start()) return false;
    SetRef(outgoing, call);
    outgoingCalling = false;
    return true;
}

void CCellPhoneManager::OnSpectroMeterChanged() {
    const float value = hooks.spectroMeter ? hooks.spectroMeter() : 0.0f;
    // A threshold of 0 or less switches automatic sending off. A message that was refused stays
    // unreceived and is tried again at the next change of the value.
    for (CCellPhoneContact* c = contactsHead; c; c = c->next)
        for (CCellPhoneCall* call = c->calls[CCellPhoneCall::kMessage].head; call; call = call->next)
            if (call->autoSendSpectro > 0.0f && call->autoSendSpectro <= value && !call->IsReceived())
                ReceiveCall(*call);
    if (!movie || !hudShown) return;
    // The gauge stops at 100: a value of 130 shows 100 points. When the movie already shows that
    // number, the animation is not started again.
    const int32_t points = int32_t(std::fmin(value, 100.0f));
    if (points != movie->GetInt("/:nb_points")) {
        movie->SetInt("/:is_gauge_active", 1);
        movie->SetInt("/:new_nb_points", points);
        movie->GotoLabel("/spectral", "increasing", true);
    }
}

void CCellPhoneManager::CheckAutoSendAll(bool notify) {
    for (CCellPhoneContact* c = contactsHead; c; c = c->next)
        for (CCellPhoneCall* call = c->calls[CCellPhoneCall::kMessage].head; call; call = call->next)
            call->CheckAutoSend(notify);
}

void CCellPhoneManager::SetRingingProp(CEntity* entity) {
    // Removing the prop during a ringing call silences it. While a prop is set, Rumble leaves the
    // pad still.
    if (!entity && callState == kRinging) StopRinging();
    if (entity)
        ringingProp.Set(reinterpret_cast<CResource*>(entity)->bank, entity);
    else
        ringingProp.Reset();
}

void CCellPhoneManager::SetCallingText(const char* text) {
    if (movie) movie->SetText("/:txt_calling", text ? text : "");
}

// ---- Ringing ---------------------------------------------------------------------------------------------

void CCellPhoneManager::StartRinging(bool message) {
    // A start at time 0 still counts as a notification.
    const float now = Now() > 0.0f ? Now() : 1e-6f;
    // Messages and calls have separate start times because different steps end them: Update times
    // the message notice, IncomingStep the ringing call. Zero means no notice is running, hence
    // the tiny value used for a start at time 0.
    if (message)
        smsRingStartTime = now;
    else
        callStartTime = now;
    ringing = true;
    if (hooks.phoneProp) hooks.phoneProp(true);
    // The ring is heard around the hero.
    CEntity* source = hooks.noiseSource ? hooks.noiseSource() : nullptr;
    CStimulusFx* noise = message ? smsRingNoise : ringNoise;
    // The previous noise is stopped only when it differs, so a message ring and a call ring do not
    // play over each other.
    if (ringingNoise && ringingNoise != noise && source) ringingNoise->Stop(*source);
    ringingNoise = noise;
    if (noise && source) noise->Start(*source);
    if (movie) movie->GotoLabel("/alert", message ? "receive_msg" : "ring", true);
}

void CCellPhoneManager::Rumble() {
    if (ringingProp.value || ringMode == 2 || !Hook(hooks.vibrationOn)) return;
    // Called each frame while something rings. Waiting for both motors to stop lets one pulse
    // finish before the next starts, which turns the calls into a series of pulses.
    if (hooks.motorRunning && (hooks.motorRunning(0) || hooks.motorRunning(1))) return;
    if (hooks.startMotor)
        hooks.startMotor(1, 0.0f, kRumbleStrength, kRumbleAttack, kRumbleSustain, kRumbleRelease);
}

void CCellPhoneManager::StopRinging() {
    // May be called when nothing rings: the prop and the alert clip are touched only if ringing
    // was on, while the noise, motors and start times are cleared regardless.
    if (ringing) {
        if (hooks.phoneProp) hooks.phoneProp(false);
        if (movie) movie->GotoLabel("/alert", "default", false);
    }
    ringing = false;
    if (ringingNoise) {
        if (CEntity* source = hooks.noiseSource ? hooks.noiseSource() : nullptr) ringingNoise->Stop(*source);
        ringingNoise = nullptr;
    }
    if (hooks.endMotors) hooks.endMotors();
    callStartTime = 0.0f;
    smsRingStartTime = 0.0f;
}

// ---- Calls -----------------------------------------------------------------------------------------------

void CCellPhoneManager::RewindRoot() {
    if (movie) movie->GotoLabel("/", "in", true);
}

// A call is ready and the phone is open. Either the ringing screen is shown and the player must
// answer, or, for a call that closes the phone, closing is requested and IncomingStep answers once
// the phone is away.
void CCellPhoneManager::BecomeReady(CCellPhoneCall& call) {
    if (!(call.props & CCellPhoneCall::kCloseOnAnswer)) {
        RewindRoot();
        callState = kRingingOpen;
    } else {
        callState = kAnswerClosed;
        if (phoneOpen) closeRequest = true;
    }
}

void CCellPhoneManager::AnswerIncoming() {
    CCellPhoneCall* call = Incoming();
    if (!call) return;
    StopRinging();
    call->Answer();
    ShowCallingScreen(call->contact, false);
    // The state before answering decides how the talk goes on: from kAnswerClosed it continues
    // with the phone put away, from any other state on the open phone's screen.
    callState = callState == kAnswerClosed ? kInCallClosed : kInCallOpen;
}

// Moves the incoming call one step per frame: loading, ringing, then a talk with the phone open or
// closed. The call is held weakly, so if it has disappeared the state simply returns to kNoCall.
void CCellPhoneManager::IncomingStep() {
    CCellPhoneCall* call = Incoming();
    if (!call) {
        callState = kNoCall;
        return;
    }
    // Common ending. The call is ended before the reference is dropped, and the state goes to
    // kNoCall so that Update stops calling this method.
    auto finish = [&] {
        StopRinging();
        call->End();
        incoming.Reset();
        callState = kNoCall;
    };
    switch (callState) {
        case kCallLoading:
            call->Poll();
            if (call->status != CCellPhoneCall::kReady) break;
            if (!phoneOpen) {
                StartRinging(false);
                callState = kRinging;
            } else {
                // With the phone already open there is no ring; the call goes straight to the
                // screen or to closing.
                BecomeReady(*call);
            }
            break;
        case kRinging: {
            if (phoneOpen) {
                StopRinging();
                BecomeReady(*call);
                break;
            }
            // A duration of 0 or less rings without limit. With a limit of 20, a ring begun at
            // time 100 runs out at 120.
            const bool timedOut =
                call->maxRingDuration > 0.0f && Now() - callStartTime >= call->maxRingDuration;
            if (timedOut || !callsEnabled) {
                // The state stays kRinging here, so the request is raised again each frame until
                // Update is allowed to open the phone; the next pass then finds the phone open or
                // the call answered.
                if ((call->props & CCellPhoneCall::kOpenOnTimeout) && callsEnabled)
                    openRequest = true;
                else
                    finish();
                break;
            }
            Rumble();
            break;
        }
        case kInCallOpen:
            call->Poll();
            if (call->status == CCellPhoneCall::kFinished) {
                RewindRoot();
                finish();
            }
            break;
        case kAnswerClosed:
            if (!phoneOpen) AnswerIncoming();
            break;
        case kInCallClosed:
            call->Poll();
            if (call->status == CCellPhoneCall::kFinished) finish();
            break;
        // kRingingOpen has no work here: it waits for the movie's calling command, which OnCommand
        // turns into AnswerIncoming.
        default:
            break;
    }
}

void CCellPhoneManager::ShowCallingScreen(const CCellPhoneContact* contact, bool outgoingCall) {
    if (!movie) return;
    // A contact needs a non-empty flashId to be named: "bob" gives the name key "m_bob". Without
    // one the screen shows an unknown number and the digits last dialled.
    if (contact && *contact->flashId) {
        char name[96];
        std::snprintf(name, sizeof name, "m_%s", contact->flashId);
        movie->SetText("/:name_calling", name);
        if (!outgoingCall) movie->SetText("/:who_calling", contact->flashId);
        movie->SetText("/:num_calling", contact->phoneNumber);
    } else {
        movie->SetText("/:m_unknown_number", "unknown");
        movie->SetText("/:num_calling", dialledNumber);
    }
}

void CCellPhoneManager::Dial() {
    // On the keypad (sub-page 6) the number comes from the movie and a contact is looked up by it;
    // if several share the number, the last in the list is taken. Elsewhere the selected contact
    // supplies the number.
    if (page == kDialler && subPage == 6) {
        char typed[kNumberSize] = {};
        if (movie) movie->GetText(kTypedNumber, typed, sizeof typed);
        CopyText(dialledNumber, sizeof dialledNumber, typed);
        selectedContact.Reset();
        for (CCellPhoneContact* c = contactsHead; c; c = c->next)
            if (std::strcmp(c->phoneNumber, dialledNumber) == 0) SetRef(selectedContact, c);
    } else {
        const CCellPhoneContact* contact = Selected();
        CopyText(dialledNumber, sizeof dialledNumber, contact ? contact->phoneNumber : "");
    }
    // Set after the branch above, which reads the old sub-page. 8 and 5 are the calling sub-pages
    // for which OutgoingStep is run.
    subPage = page == kDialler ? 8 : 5;
    StartCalling();
}

void CCellPhoneManager::StartCalling() {
    callStartTime = Now();
    // Raised before the hook runs, because SendCall refuses a call unless this flag is set and the
    // script may supply one from inside the hook.
    outgoingCalling = true;
    if (callsManager.value && hooks.sendOutgoing)
        hooks.sendOutgoing(static_cast<CEntity*>(callsManager.value), Selected());
    ShowCallingScreen(Selected(), true);
    if (CCellPhoneContact* contact = Selected()) contact->contactFlags |= CCellPhoneContact::kCalled;
}

// Ends the outgoing call, if one was supplied, and stops waiting for one. An open phone goes back
// to its home page, which also clears the dialled number and the selected contact.
void CCellPhoneManager::HangUp() {
    if (CCellPhoneCall* call = Outgoing()) call->End();
    outgoing.Reset();
    callStartTime = 0.0f;
    outgoingCalling = false;
    if (phoneOpen) {
        RewindRoot();
        SwitchPage(kHome);
    }
}

void CCellPhoneManager::OutgoingStep() {
    CCellPhoneCall* call = Outgoing();
    // No call has been supplied yet: the dialling tone lasts until the script sends one, the time
    // limit passes or calls are disabled.
    if (!call) {
        if (Now() - callStartTime >= kOutgoingTimeout || !callsEnabled) HangUp();
        return;
    }
    call->Poll();
    if (call->status == CCellPhoneCall::kReady) {
        if (!(call->props & CCellPhoneCall::kCloseOnAnswer))
            call->Answer();
        else if (phoneOpen)
            closeRequest = true;
    } else if (call->status == CCellPhoneCall::kFinished) {
        HangUp();
    }
}

// ---- Opening, closing, pages -----------------------------------------------------------------------------

void CCellPhoneManager::OpenPhone() {
    // Cleared before the tests, so a refused opening is not tried again in the next frame.
    openRequest = false;
    if (!movie || Hook(hooks.heroRefuses)) return;
    StopRinging();
    // A ringing call that wants the phone closed is answered directly and the phone does not open.
    // The state is set first because AnswerIncoming reads it to choose the closed talk.
    if (CCellPhoneCall* call = Incoming();
        call && callState == kRinging && (call->props & CCellPhoneCall::kCloseOnAnswer)) {
        callState = kAnswerClosed;
        AnswerIncoming();
        return;
    }
    phoneOpen = true;
    if (hooks.setInputMode) hooks.setInputMode(true);
    if (hooks.setPaused) hooks.setPaused(true);
    stickLatch = false;
    RefreshNewMessageCount();
    auto* direct = static_cast<CCellPhoneCall*>(directMessage.value);
    movie->SetVisible(true);
    // A direct message starts on the message page with its contact selected. The list is filled
    // later, when the movie reports that it is open, and OnListCommand then scrolls to the
    // message.
    if (direct) {
        movie->SetInt("/:direct_read", (direct->props & CCellPhoneCall::kDirectRead) ? 1 : 0);
        movie->GotoLabel("/", "messages_direct", true);
        page = kMessages;
        subPage = 1;
        messageText[0] = '\0';
        SetRef(selectedContact, direct->contact);
    } else {
        movie->SetInt("/:direct_read", 0);
        movie->GotoLabel("/", "in", true);
        page = kHome;
        subPage = 0;
    }
    const float spectro = hooks.spectroMeter ? hooks.spectroMeter() : 0.0f;
    movie->SetInt("/:nb_points", int32_t(std::fmin(spectro, 100.0f)));
    movie->SetInt("/:is_gauge_active", spectro > 0.0f ? 1 : 0);
    movie->SetText("/:m_objective", "");
    movie->SetInt("/:is_objective", 0);
    if (hooks.setCursorShown) hooks.setCursorShown(false);
    movie->SetMouseInput(true);
    // Kept when there is a direct message: OnListCommand still needs it to find the row, and drops
    // it afterwards.
    if (!direct) directMessage.Reset();
}

void CCellPhoneManager::ClosePhone() {
    const bool wasOpen = phoneOpen;
    if (movie && wasOpen) {
        if (hooks.setCursorShown) hooks.setCursorShown(true);
        movie->SetVisible(false);
    }
    phoneOpen = false;
    stickLatch = false;
    closeRequest = false;
    // Options are saved here rather than when they are accepted, and also when the phone was not
    // open, since Reset and SetUp come through here as well.
    if (options.changed) {
        if (hooks.saveOptions) hooks.saveOptions();
        options.changed = false;
    }
    // Input mode and pause are given back only if this phone had taken them, so closing twice does
    // not release a pause held by something else.
    if (wasOpen) {
        if (hooks.setInputMode) hooks.setInputMode(false);
        if (hooks.setPaused) hooks.setPaused(false);
    }
}

void CCellPhoneManager::ShowHud() {
    // Consumed even when the map is disabled or there is no movie.
    hudShowRequest = false;
    if (!movie || !miniMapEnabled) return;
    hudShown = true;
    RefreshNewMessageCount();
    miniMap.Show(movie, CMiniMap::kMiniMapView, newMessageCount, MiniMapInterior());
    // Lets Update log the marker's first placing again after each showing.
    markerReported_ = false;
    Vec4 hero = {0, 0, 0, 1};
    if (log && miniMap.hooks.heroPosition && miniMap.hooks.heroPosition(&hero)) {
        const CMapView& view = miniMap.views[CMiniMap::kMiniMapView];
        const Vec4 onMap = Vec4MulMat44({hero.x, hero.y, hero.z, 1.0f}, view.worldToMap);
        const Vec4 screen = CMiniMap::ToScreen(view, hero);
        log->Message("Mini-map: hero at %.3f %.3f %.3f, on the map %.5f %.5f, on the screen %.5f %.5f\n",
                     hero.x, hero.y, hero.z, onMap.x, onMap.y, screen.x, screen.y);
    }
}

void CCellPhoneManager::HideHud() {
    if (movie && hudShown) miniMap.Hide(movie, CMiniMap::kMiniMapView);
    hudShown = false;
    hudHideRequest = false;
}

// The player's switched-off map is treated like a zone without one: the head-up movie stays up and
// the map code is told to draw its interior form.
bool CCellPhoneManager::MiniMapInterior() const {
    return Hook(hooks.inNoMiniMapZone) || !options.miniMapShown;
}

void CCellPhoneManager::HideRootMarkers() {
    if (movie && hudShown) miniMap.HideRootMarkers(movie);
}

void CCellPhoneManager::OnRootBurned(uint32_t flag) {
    if (movie && hudShown) miniMap.OnRootBurned(movie, flag);
}

void CCellPhoneManager::SwitchPage(int32_t newPage) {
    // Asking for the current page does nothing, so its sub-page and selection survive. Values
    // outside kHome to kIndex are ignored.
    if (newPage == page || newPage < kHome || newPage > kIndex) return;
    if (movie) {
        if (page == kHome || page == kMessages || page == kDialler || page == kIndex)
            movie->SetMouseInput(false);
    }
    if (page == kGps) miniMap.Hide(movie, CMiniMap::kGpsView);
    // Leaving a page clears its selection, so a contact chosen for messages is not dialled later
    // and a dialled number does not reappear.
    if (page == kMessages) {
        readMessage.Reset();
        selectedContact.Reset();
        messageText[0] = '\0';
    }
    if (page == kDialler || page == kIndex) {
        selectedContact.Reset();
        dialledNumber[0] = '\0';
    }
    page = newPage;
    subPage = 0;
    stickLatch = false;
    switch (page) {
        case kGps:
            miniMap.Show(movie, CMiniMap::kGpsView, 0, false);
            break;
        case kMessages:
            subPage = 1;
            messageText[0] = '\0';
            break;
        case kParameters:
            // The working copies are read again on entry, so that FillParameters shows the saved
            // options.
            ringMode = options.ringMode;
            mapAlpha = options.mapAlpha;
            miniMapShown = options.miniMapShown;
            mapRotation = options.mapRotation;
            break;
        case kDialler:
            subPage = 6;
            break;
        case kIndex:
            subPage = 4;
            break;
        default:
            break;
    }
    if (movie && (page == kHome || page == kDialler || page == kIndex)) movie->SetMouseInput(true);
}

// ---- Commands --------------------------------------------------------------------------------------------

void CCellPhoneManager::OnCommand(int32_t command, const char* text) {
    (void)text;
    switch (command) {
        case CCellPhoneScreen::kTelExit:
            // Only a request: the command arrives from the movie, and the closing itself waits for
            // the last step of Update.
            if (phoneOpen) closeRequest = true;
            break;
        case CCellPhoneScreen::kHomeOut: {
            const int32_t icon = movie ? movie->GetInt("/menu:num_ic") : 0;
            // The icon's number is used directly as the page number, so the order of the page
            // constants must match the icons of the home menu. A missing movie gives 0 and is
            // ignored.
            if (icon >= 1 && icon <= 5) SwitchPage(icon);
            break;
        }
        case CCellPhoneScreen::kHomeStop:
            SwitchPage(kHome);
            break;
        case CCellPhoneScreen::kAnalogik:
            // Until the movie sends this, SelectIconByStick ignores the stick. Opening, closing
            // and changing page clear it again.
            stickLatch = true;
            break;
        case CCellPhoneScreen::kMsgList:
            RefreshContactIcons("/menu_messages", true);
            break;
        case CCellPhoneScreen::kIndList:
            // The dialler's own contact list: 6 is the keypad and 7 the list over it. phone_in
            // goes back from 7 to 6; on the index page neither number occurs and the sub-page is
            // kept.
            if (subPage == 6) subPage = 7;
            RefreshContactIcons("/menu_index", false);
            break;
        case CCellPhoneScreen::kPhoneIn:
            if (subPage == 7) subPage = 6;
            break;
        case CCellPhoneScreen::kReadMsg:
        case CCellPhoneScreen::kPrevMsg:
        case CCellPhoneScreen::kNextMsg:
            ReadSelectedMessage();
            break;
        case CCellPhoneScreen::kExitRead:
            subPage = 2;
            break;
        case CCellPhoneScreen::kNumIndex:
        case CCellPhoneScreen::kCalling:
            if (page == kIndex || page == kDialler)
                Dial();
            else if (callState == kRingingOpen)
                AnswerIncoming();
            break;
        case CCellPhoneScreen::kInputOff:
            listInput = false;
            break;
        case CCellPhoneScreen::kInputOn:
            listInput = true;
            break;
        case CCellPhoneScreen::kParam:
            FillParameters();
            break;
        case CCellPhoneScreen::kValParam:
            AcceptParameters();
            break;
        default:
            break;
    }
}

void CCellPhoneManager::OnListCommand(const char* word) {
    // Only the first four letters count, so "close" and "closed" are both taken as closing.
    if (std::strncmp(word, "open", 4) == 0) {
        char path[64];
        for (const CCellPhoneContact* c = contactsHead; c && movie; c = c->next) {
            std::snprintf(path, sizeof path, "/menu_messages/ic_%d/ic_msg", c->flashIndex);
            movie->GotoLabel(path, "default", false);
        }
        messageList.Fill(Selected());
        subPage = 2;
        if (auto* direct = static_cast<CCellPhoneCall*>(directMessage.value)) {
            int32_t row = 0;
            for (const CCellPhoneCall* call : messageList.items) {
                if (call == direct) break;
                ++row;
            }
            // If the message is not in the list, row equals the count and falls back to the last
            // line; with an empty list that is -1, which becomes 0 below. A message found at index
            // 3 makes the list start at 3.
            if (row >= messageList.ItemCount()) row = messageList.ItemCount() - 1;
            messageList.start = row > 0 ? row : 0;
            directMessage.Reset();
        }
        messageList.Refresh();
    } else if (std::strncmp(word, "clos", 4) == 0) {
        messageList.Clear();
        listInput = true;
        subPage = 1;
    }
}

// Opens the message on the list's selected line. The read, previous and next commands all come
// here, since each is answered by showing whatever line is selected now. An index outside the list
// changes nothing.
void CCellPhoneManager::ReadSelectedMessage() {
    const int32_t item = messageList.Selected();
    if (item < 0 || item >= messageList.ItemCount()) return;
    CCellPhoneCall* call = messageList.items[size_t(item)];
    SetRef(readMessage, call);
    subPage = 3;
    const char* text = hooks.text && call->textId ? hooks.text(call->textId) : nullptr;
    // Bounded: the expansion stops at the buffer's end, which stays terminated.
    messageText[0] = '\0';
    if (text) ExpandCommandMarkup(messageText, kMessageTextSize, text);
    messageText[kMessageTextSize - 1] = '\0';
    // Marked before the refreshes below, so that both the count and the line's label already show
    // it as read, even when no text was found.
    call->callFlags |= CCellPhoneCall::kRead;
    RefreshNewMessageCount();
    messageList.Refresh();
    if (movie) {
        movie->SetText("/:msg_type", "sms");
        movie->SetText("/:txt_msg", messageText);
    }
    screen.ResetScroll();
}

void CCellPhoneManager::FillParameters() {
    if (!movie) return;
    // The movie counts from 1: ring mode 0 is shown as 1, and the two switches use 1 for on and 2
    // for off. AcceptParameters undoes the same shift.
    movie->SetInt("/:ring_parameter", ringMode + 1);
    movie->SetInt("/:map_parameter", miniMapShown ? 1 : 2);
    movie->SetInt("/:map_rotation", mapRotation ? 1 : 2);
}

void CCellPhoneManager::AcceptParameters() {
    if (!movie) return;
    const int32_t ring = movie->GetInt("/:ring_parameter");
    // A value outside 1 to 3 keeps the ring mode as it was.
    if (ring >= 1 && ring <= 3) ringMode = ring - 1;
    miniMapShown = movie->GetInt("/:map_parameter") == 1;
    mapRotation = movie->GetInt("/:map_rotation") == 1;
    // The gauge's levels run from 0 to max_level - 1. With max_level 11, level 5 gives 5 / 10 =
    // 0.5. A maximum of 0 or less keeps the old opacity and avoids the division.
    const int32_t max = movie->GetInt("/parameters/m_4/gauge:max_level") - 1;
    if (max > 0)
        mapAlpha = std::fmin(
            1.0f, std::fmax(0.0f, float(movie->GetInt("/parameters/m_4/gauge:num_level")) / float(max)));
    options.ringMode = ringMode;
    options.mapAlpha = mapAlpha;
    options.miniMapShown = miniMapShown;
    options.mapRotation = mapRotation;
    // ClosePhone looks at this to decide whether to save.
    options.changed = true;
}

// Fills a menu's contact icons: the selected number, then each contact's picture name, or "no_one"
// while it is not known. With badges set, a contact holding a received, unread message also gets
// the new-message mark.
void CCellPhoneManager::RefreshContactIcons(const char* menu, bool badges) {
    if (!movie) return;
    char path[96];
    std::snprintf(path, sizeof path, "%s/:num_ic", menu);
    movie->SetInt(path, Selected() ? Selected()->flashIndex : 0);
    for (const CCellPhoneContact* c = contactsHead; c; c = c->next) {
        std::snprintf(path, sizeof path, "%s/:who%d", menu, c->flashIndex);
        movie->SetText(path, c->IsKnown() ? c->flashId : "no_one");
        if (!badges) continue;
        bool unread = false;
        for (const CCellPhoneCall* call = c->calls[CCellPhoneCall::kMessage].head; call; call = call->next)
            unread = unread || (call->IsReceived() && !call->IsRead());
        std::snprintf(path, sizeof path, "%s/ic_%d/ic_msg", menu, c->flashIndex);
        movie->GotoLabel(path, unread ? "new_msg" : "default", true);
        std::snprintf(path, sizeof path, "/menu_messages/ic_%d/ic_msg/:nb_new_msg", c->flashIndex);
        movie->SetInt(path, 0);
    }
}

void CCellPhoneManager::SelectIconByStick(const char* menu, int32_t icons, float stickX, float stickY) {
    const bool moved = stickX != lastStickX_ || stickY != lastStickY_;
    const bool held = lastStickX_ != 0.0f || lastStickY_ != 0.0f;
    // Stored before the early returns, so the next call compares with the last real position even
    // when this one is ignored.
    lastStickX_ = stickX;
    lastStickY_ = stickY;
    if (!movie || icons <= 0 || !stickLatch || movie->GetInt("/:release_button") != 0) return;
    float magnitude = std::sqrt(stickX * stickX + stickY * stickY);
    // The dead zone, then the clamp.
    if (magnitude < 0.6f) return;
    magnitude = std::fmin(magnitude, 0.9f);
    if (!(magnitude > 0.0f) || !(moved || held)) return;
    float angle = std::atan2(stickY, stickX);
    if (angle < 0.0f) angle += kTwoPi;
    const float n = float(icons);
    // Turns the stick's angle so that sector 0 begins one sector before the negative y axis, then
    // divides the circle into equal parts. With 5 icons and the stick fully to +x the angle is 0,
    // turned is 72 + 90 = 162 degrees, and 5 * 162 / 360 = 2.25 gives icon 3.
    const float turned = std::fmod(angle + kTwoPi / n + kHalfPi, kTwoPi);
    int32_t icon = 1 + int32_t(n * turned / kTwoPi);
    // Rounding close to a full turn can yield one icon too many.
    if (icon > icons) icon = icons;
    // The home menu keeps its icon on the menu clip itself.
    const bool home = std::strcmp(menu, "/menu") == 0;
    char variable[96];
    std::snprintf(variable, sizeof variable, home ? "%s:num_ic" : "%s/:num_ic", menu);
    const int32_t current = movie->GetInt(variable);
    // Stops the labels and the sound from starting again in each frame the stick is held in the
    // same sector.
    if (icon == current) return;
    char path[96];
    std::snprintf(path, sizeof path, "%s/ic_%d", menu, current);
    movie->GotoLabel(path, "out", true);
    std::snprintf(path, sizeof path, "%s/ic_%d", menu, icon);
    movie->GotoLabel(path, "on", true);
    if (hooks.selectSound) hooks.selectSound();
    std::snprintf(path, sizeof path, "%s/barre_de_sous_titre", menu);
    movie->GotoLabel(path, "change", true);
    movie->SetInt(variable, icon);
    // On these two menus the icon number is a contact's flashIndex, so moving the highlight also
    // selects the contact that Dial and the message list use.
    if (std::strcmp(menu, "/menu_index") == 0 || std::strcmp(menu, "/menu_messages") == 0)
        for (CCellPhoneContact* c = contactsHead; c; c = c->next)
            if (c->flashIndex == icon) SetRef(selectedContact, c);
}

// Runs the open page for one frame. It uses the movie without a test, which Update has made before
// calling.
void CCellPhoneManager::PageStep() {
    float x = 0.0f, y = 0.0f;
    if (hooks.menuStick) hooks.menuStick(&x, &y);
    switch (page) {
        case kHome:
            SelectIconByStick("/menu", 5, x, y);
            break;
        case kGps:
            miniMap.Update(movie, CMiniMap::kGpsView, false, mapRotation);
            break;
        case kMessages:
            if (subPage == 1) {
                SelectIconByStick("/menu_messages", 5, x, y);
                // SwitchPage turns the mouse off when leaving the home page and does not turn it
                // on for messages, so it is done here while the contact icons are shown.
                movie->SetMouseInput(true);
            }
            break;
        case kDialler:
            if (subPage == 6)
                SelectIconByStick("/menu_call/numerotation", 11, x, y);
            else if (subPage == 7)
                SelectIconByStick("/menu_index", 4, x, y);
            else if (subPage == 8)
                OutgoingStep();
            break;
        case kIndex:
            if (subPage == 4)
                SelectIconByStick("/menu_index", 4, x, y);
            else if (subPage == 5)
                OutgoingStep();
            break;
        default:
            break;
    }
}

// ---- The frame -------------------------------------------------------------------------------------------

void CCellPhoneManager::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (hooks.frameStart) hooks.frameStart();
    if (ringing && ringingNoise)
        if (CEntity* source = hooks.noiseSource ? hooks.noiseSource() : nullptr)
            ringingNoise->Update(*source, GameAbsoluteTime());
    const bool chapterLoaded = Hook(hooks.chapterLoaded);
    // 1.
    if (!chapterLoaded) {
        // Requests made while no chapter is loaded are dropped, so they do not take effect once
        // one is.
        openRequest = false;
        directMessage.Reset();
        hudShowRequest = false;
    }
    // 2. The toggle.
    const bool running = Hook(hooks.worldRunning);
    // The phone cannot be toggled during an outgoing call or a call that plays with the phone put
    // away.
    const bool toggleAllowed = running && movie && Hook(hooks.inputAllowed) && chapterLoaded && !Outgoing() &&
                               callState != kAnswerClosed && callState != kInCallClosed;
    if (toggleAllowed) {
        if (!phoneOpen && Hook(hooks.togglePressed)) {
            openRequest = true;
            // The player's own press opens the home page, even if a direct message was waiting.
            directMessage.Reset();
        }
        if (!phoneOpen && openRequest) {
            // The map and the phone share one movie, so the head-up view is taken down before the
            // phone's pages come up.
            HideHud();
            OpenPhone();
        }
    } else {
        openRequest = false;
    }
    // The request is kept while the phone is open, and the map appears in the first frame after it
    // is closed.
    if (!phoneOpen && !hudShown && hudShowRequest) ShowHud();
    // 3. The incoming call.
    if (callState != kNoCall) IncomingStep();
    // The message notification.
    if (smsRingStartTime > 0.0f && !Incoming()) {
        if (Now() - smsRingStartTime >= kNoticeDuration)
            StopRinging();
        else
            Rumble();
    }
    // 4. The outgoing call while the phone is put away.
    if (Outgoing() && !phoneOpen) {
        CCellPhoneCall* call = Outgoing();
        // With the phone open, PageStep's calling pages poll the call instead, so it is not polled
        // twice in a frame.
        call->Poll();
        if (call->status == CCellPhoneCall::kReady)
            call->Answer();
        else if (call->status == CCellPhoneCall::kFinished)
            HangUp();
    }
    // 5. The head-up map, or the open phone's pages.
    if (movie && Hook(hooks.screenStepAllowed)) {
        if (!phoneOpen && hudShown && movie->IsVisible()) {
            // Asked before the map's update, so the marker is reported only if its clip was there
            // for that update to place.
            const bool placed = movie->ClipExists("/mini_map/position");
            miniMap.Update(movie, CMiniMap::kMiniMapView, MiniMapInterior(), options.mapRotation);
            // The first placing of the hero's marker since the map came up is reported.
            if (placed && !markerReported_ && log) {
                markerReported_ = true;
                // Properties 0, 1 and 10 are x, y and rotation in Flash's numbering.
                log->Message("Mini-map: hero marker at %.3f %.3f turned %.3f, map turned %.5f\n",
                             movie->GetProperty("/mini_map/position", 0),
                             movie->GetProperty("/mini_map/position", 1),
                             movie->GetProperty("/mini_map/position", 10),
                             miniMap.views[CMiniMap::kMiniMapView].rotation);
            }
        } else if (phoneOpen && callState != kInCallOpen) {
            PageStep();
        }
        // The movie advances with the frame's time and keys.
        if (movie->IsVisible() && hooks.screenInput) hooks.screenInput();
    } else if (phoneOpen && movie && callState != kInCallOpen &&
               ((page == kDialler && subPage == 8) || (page == kIndex && subPage == 5))) {
        // A call dialled from the open phone still hangs up while the game holds the screen.
        OutgoingStep();
    }
    // 6. Close requests.
    if (!running) {
        // A world that stops running closes the phone without a request, which also gives back
        // pause and input mode. A request to hide the map stays set until the world runs again.
        if (phoneOpen) ClosePhone();
    } else {
        if (closeRequest) ClosePhone();
        if (hudHideRequest) HideHud();
    }
}

// ---- The Flash adapter -----------------------------------------------------------------------------------

void CFlashCellPhoneMovie::SetText(const char* path, const char* text) {
    SetMovieText(movie_, path, text);
}

void CFlashCellPhoneMovie::SetInt(const char* path, int32_t value) {
    if (movie_ && movie_->player) flash::Player::SetVariableInt(movie_->player, path, value);
}

int32_t CFlashCellPhoneMovie::GetInt(const char* path) const {
    // Without a player the answer is 0, a value the callers treat as "nothing chosen" for icons
    // and as out of range for the ring mode.
    return movie_ && movie_->player ? flash::Player::GetVariableInt(movie_->player, path) : 0;
}

void CFlashCellPhoneMovie::GetText(const char* path, char* out, uint32_t size) const {
    if (!size) return;
    // The buffer is left as a terminated string on every path, and empty if the variable cannot be
    // read. A size of 0 leaves it untouched.
    out[0] = '\0';
    if (movie_ && movie_->player && !flash::Player::GetVariableText(movie_->player, path, out, size))
        out[0] = '\0';
    out[size - 1] = '\0';
}

void CFlashCellPhoneMovie::GotoLabel(const char* path, const char* label, bool play) {
    if (!movie_ || !movie_->player) return;
    if (flash::Player::ClipExists(movie_->player, path))
        flash::Player::GotoClipLabel(movie_->player, path, label, play);
}

void CFlashCellPhoneMovie::SetVisible(bool visible) {
    visible_ = visible;
    if (!movie_) return;
    // The overlay slot is switched only if this movie's player occupies it, so hiding the phone
    // does not hide another movie placed there.
    if (MovieHost().Overlay(CMovieHost::kPhoneSlot) == movie_->player)
        MovieHost().SetOverlayShown(CMovieHost::kPhoneSlot, visible);
    if (visible) {
        CFlashManager::Play(movie_, nullptr, true);
        movie_->playing = true;
    } else if (movie_->playing) {
        CFlashManager::Stop(movie_);
        movie_->playing = false;
    }
}

bool CFlashCellPhoneMovie::ClipExists(const char* path) const {
    return movie_ && movie_->player && flash::Player::ClipExists(movie_->player, path);
}

float CFlashCellPhoneMovie::GetProperty(const char* path, int32_t index) const {
    flash::ClipRef clip;
    if (!movie_ || !movie_->player || !flash::Player::FindTarget(movie_->player, path, &clip)) return 0.0f;
    return clip.GetProperty(index);
}

void CFlashCellPhoneMovie::SetProperty(const char* path, int32_t index, float value) {
    flash::ClipRef clip;
    if (movie_ && movie_->player && flash::Player::FindTarget(movie_->player, path, &clip))
        clip.SetProperty(index, value);
}

void CFlashCellPhoneMovie::SetClipVisible(const char* path, bool visible) {
    flash::ClipRef clip;
    if (movie_ && movie_->player && flash::Player::FindTarget(movie_->player, path, &clip))
        clip.SetVisible(visible);
}

bool CFlashCellPhoneMovie::StageSize(int32_t* width, int32_t* height) const {
    // On false the outputs are not written, so the caller must test the result. A stage 12800
    // twips wide gives 640 pixels.
    if (!movie_ || !movie_->player) return false;
    const flash::MovieHeader& header = (*movie_->player)->header;
    // Whole pixels: twips divided by 20.
    *width = int32_t(header.stageWidth) / 20;
    *height = int32_t(header.stageHeight) / 20;
    return true;
}

void CFlashCellPhoneMovie::ScreenToMovie(float* x, float* y) const {
    CFlashManager::ViewportToMovie(movie_, x, y);
}
