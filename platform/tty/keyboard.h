#pragma once
// The keyboard: keys from a test or decoded from standard input, and the
// one-key buffer the console reads.  A key enters the buffer only when it
// is empty and someone looks, so Insert toggles the shift flags in the
// order keys are read.  Ctrl-C is no key: it signals Ctrl-Break at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/tty/key_codes.h"

namespace keyboard {

/// Gives a new session's keyboard its keys: from a test, or (unset) from
/// standard input.
void StartKeyboard(std::optional<std::vector<key_codes::Key>> keys);
/// Fills the keyboard buffer from the input, waiting up to `timeout_ms` for
/// a key; true when a key is in the buffer.  Returns early on Ctrl-Break.
bool PollKeyboard(int timeout_ms);
/// Takes in what input has arrived without waiting (so Ctrl-C is seen),
/// once standard input is being read as keys.
void PumpKeyboard();
/// True when the buffer is empty and no key will come any more.
bool KeyboardInputEnded();
/// Takes the key in the buffer; PollKeyboard said there is one.
key_codes::Key TakeKey();

/// Called in this session whenever the program looks for a key after the
/// keys a test gave are used up, before that counts as the end of input:
/// the screen then shows what the user would see while it waits.
void SetKeysUsedUpObserver(std::function<void()> observer);

/// The descriptor keys are read from; -1 when the keys come from a test or
/// the input has ended.
int KeyboardInputFd();
/// True when someone can type: the keys come from a terminal (or a test).
bool KeyboardIsInteractive();

}  // namespace keyboard
