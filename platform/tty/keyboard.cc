// The keyboard buffer: keys from a test or decoded from standard input
// (key_decoder.h), handed to the console layer one at a time.

#include "platform/tty/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/session_state.h"
#include "platform/core/sys.h"
#include "platform/tty/bios.h"
#include "platform/tty/ctrl_break.h"
#include "platform/tty/glyphs.h"
#include "platform/tty/key_decoder.h"
#include "platform/tty/terminal.h"

namespace keyboard {
namespace {

using Clock = std::chrono::steady_clock;

// How long the bytes of one escape sequence may straggle: a lone ESC
// followed by nothing for this long is the Esc key.
constexpr auto kEscapeTimeout = std::chrono::milliseconds(60);

// The run's keyboard: until the session gives it keys, standard input.
struct Keyboard : session_state::Part {
  std::optional<std::deque<key_codes::Key>> queue;  // keys given by a test
  int fd = STDIN_FILENO;
  bool is_terminal = false;
  bool ended = false;  // the descriptor reported the end of input
  bool utf8 = true;
  std::string raw;  // bytes read, not decoded yet
  Clock::time_point last_byte;
  std::deque<key_codes::Key> decoded;  // keys decoded, not in the buffer yet
  std::optional<key_codes::Key> buffer;
  std::function<void()> keys_used_up;
};

Keyboard& State() {
  return session_state::Current().Get<Keyboard>(session_state::Slot::kKeyboard);
}

void Decode(bool complete) {
  Keyboard& k = State();
  while (!k.raw.empty()) {
    key_decoder::KeyDecode d = key_decoder::DecodeKey(k.raw, complete, k.utf8);
    if (d.length == 0) break;
    k.raw.erase(0, d.length);
    if (!d.key) continue;
    if (d.key->ch == key_codes::kCtrlC) {
      ctrl_break::SignalBreak();
      continue;
    }
    k.decoded.push_back(*d.key);
  }
}

bool StrayBytesTimedOut(Clock::time_point now) {
  const Keyboard& k = State();
  return !k.raw.empty() && now - k.last_byte >= kEscapeTimeout;
}

// Waits up to `timeout_ms` for input and takes in what is there.
void ReadInput(int timeout_ms) {
  Keyboard& k = State();
  if (k.is_terminal) terminal::PrepareKeyInput();
  pollfd p{k.fd, POLLIN, 0};
  // Not sys::Retry: a signal (perhaps Ctrl-Break) must end the wait.
  int n = poll(&p, 1, std::max(timeout_ms, 0));
  if (n <= 0) return;
  if ((p.revents & POLLNVAL) != 0) {
    k.ended = true;
    Decode(true);
    return;
  }
  char buffer[256];
  ssize_t got = sys::Read(k.fd, buffer, sizeof buffer);
  if (got > 0) {
    k.raw.append(buffer, static_cast<std::size_t>(got));
    k.last_byte = Clock::now();
    Decode(false);
  } else if (got != -EAGAIN) {
    // End of file, or a terminal that hung up (EIO).
    k.ended = true;
    Decode(true);
  }
}

// Moves one key into the empty buffer.  The Insert key toggles the shift
// flags as it goes in, as the BIOS keyboard handler does.
bool FillBuffer() {
  Keyboard& k = State();
  while (!k.buffer) {
    std::deque<key_codes::Key>& source = k.queue ? *k.queue : k.decoded;
    if (source.empty()) return false;
    key_codes::Key key = source.front();
    source.pop_front();
    if (key.ch == key_codes::kCtrlC) {
      ctrl_break::SignalBreak();
      continue;
    }
    if (key.ch == 0 && key.scan == key_codes::scan::kIns) {
      bios::host::SetShiftFlags(static_cast<std::uint8_t>(
          bios::host::ShiftFlags() ^ bios::kInsertToggle));
    }
    k.buffer = key;
  }
  return true;
}

}  // namespace

void StartKeyboard(std::optional<std::vector<key_codes::Key>> keys) {
  Keyboard& k = State();
  if (keys) k.queue.emplace(keys->begin(), keys->end());
  k.is_terminal = !keys && isatty(STDIN_FILENO) == 1;
  k.utf8 = glyphs::LocaleIsUtf8();
}

bool PollKeyboard(int timeout_ms) {
  Keyboard& k = State();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (FillBuffer()) return true;
    if (k.queue) {
      if (k.keys_used_up) k.keys_used_up();
      return false;
    }
    if (k.ended && k.raw.empty()) return false;
    if (ctrl_break::BreakPending()) return false;
    auto now = Clock::now();
    if (StrayBytesTimedOut(now)) {
      Decode(true);
      continue;
    }
    auto until = deadline;
    if (!k.raw.empty()) until = std::min(until, k.last_byte + kEscapeTimeout);
    if (now >= until) return false;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    ReadInput(static_cast<int>(wait.count()));
  }
}

void PumpKeyboard() {
  Keyboard& k = State();
  if (k.queue || k.ended) return;
  // A terminal is read only once it is in raw mode: before that nobody
  // asked for keys, and the user's typing stays the terminal's.
  if (k.is_terminal && !terminal::KeyInputRaw()) return;
  ReadInput(0);
  if (StrayBytesTimedOut(Clock::now())) Decode(true);
}

bool KeyboardInputEnded() {
  const Keyboard& k = State();
  if (k.buffer || !k.decoded.empty()) return false;
  if (k.queue) return k.queue->empty();
  return k.ended && k.raw.empty();
}

key_codes::Key TakeKey() {
  Keyboard& k = State();
  key_codes::Key key = k.buffer.value_or(key_codes::Key{0, 0});
  k.buffer.reset();
  return key;
}

void SetKeysUsedUpObserver(std::function<void()> observer) {
  State().keys_used_up = std::move(observer);
}

int KeyboardInputFd() {
  const Keyboard& k = State();
  return k.queue || k.ended ? -1 : k.fd;
}

bool KeyboardIsInteractive() {
  const Keyboard& k = State();
  return k.queue.has_value() || k.is_terminal;
}

}  // namespace keyboard
