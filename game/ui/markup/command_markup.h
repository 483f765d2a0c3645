// Command ids and the text markup that names the keys bound to game actions.
//
// Movies talk to the game through FSCommand words; screens compare them as packed ids so that a command
// is known by its first eight characters. Texts shown by the movies may name game actions instead of
// keys ("#command:JUMP#"); the markup is replaced by whatever the player bound to that action, written in
// the movie text markup (a coloured key name in brackets, or a pad control's bitmap).
#pragma once

#include <cstdint>

// The first eight characters of the text (fewer when shorter), each a signed byte shifted in from the
// right: "exit" gives 0x65786974. Null gives 0.
uint64_t PackString8ToU64(const char* text);

// What the markup expansion asks of the game: the layout, the bindings of the actions and the texts.
// The base reads the bindings from the active input configuration and knows no layout flags or texts;
// the game installs a source that reads its options and language files.
class CCommandMarkupSource {
  public:
    virtual ~CCommandMarkupSource() = default;
    // The options flags: bit 4 a pad layout ("X360PAD"), bit 5 a joystick layout ("JOYSTICK").
    virtual uint32_t LayoutFlags() const { return 0; }
    // The first binding of the action (index of the action table): on a pad the control's name, else
    // the key's display name from its device, NUL-terminated and cut to size - 1 bytes. False when the
    // action has no binding that resolves.
    virtual bool GetBindingName(int32_t action, bool pad, char* out, uint32_t size) const;
    // The localised text of one of the seven descriptive names on the pad or the keyboard layout, or null.
    virtual const char* GetRowText(const char* name, bool pad) const {
        (void)name, (void)pad;
        return nullptr;
    }
};

// The source ExpandCommandMarkup without one uses; null restores the base.
void SetCommandMarkupSource(const CCommandMarkupSource* source);

// Copies the text into out (at most size bytes with the terminating NUL) with its "#command:NAME#" and
// "#pccommand:A,B#" markups replaced by the bindings; returns the bytes written before the NUL.
uint32_t ExpandCommandMarkup(char* out, uint32_t size, const char* text);
uint32_t ExpandCommandMarkup(char* out, uint32_t size, const char* text, const CCommandMarkupSource& source);
