// Key decoding: terminal input bytes to DOS key codes, from tables.

#include "platform/tty/key_decoder.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tty/cp437.h"
#include "platform/tty/key_codes.h"

namespace key_decoder {
namespace {

using key_codes::kEsc;

constexpr key_codes::Key Extended(std::uint8_t scan_code) {
  return key_codes::Key{0, scan_code};
}
constexpr key_codes::Key Ordinary(std::uint8_t ch) {
  return key_codes::Key{ch, 0};
}

// The final byte of a cursor-key or function-key sequence, after CSI or
// SS3; the parameters before it may carry modifiers.
struct FinalKey {
  char final_byte;
  key_codes::Key key;
};
constexpr std::array<FinalKey, 11> kFinalKeys = {{
    {'A', Extended(key_codes::scan::kUp)},
    {'B', Extended(key_codes::scan::kDown)},
    {'C', Extended(key_codes::scan::kRight)},
    {'D', Extended(key_codes::scan::kLeft)},
    {'H', Extended(key_codes::scan::kHome)},
    {'F', Extended(key_codes::scan::kEnd)},
    {'P', Extended(key_codes::scan::kF1)},
    {'Q', Extended(key_codes::scan::kF1 + 1)},
    {'R', Extended(key_codes::scan::kF1 + 2)},
    {'S', Extended(key_codes::scan::kF1 + 3)},
    {'Z', Extended(15)},  // Shift+Tab
}};

// CSI n ~ sequences (VT220 and xterm, rxvt's Home and End, tmux).
struct TildeKey {
  int number;
  key_codes::Key key;
};
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, Extended(key_codes::scan::kHome)},
    {2, Extended(key_codes::scan::kIns)},
    {3, Extended(key_codes::scan::kDel)},
    {4, Extended(key_codes::scan::kEnd)},
    {5, Extended(key_codes::scan::kPgUp)},
    {6, Extended(key_codes::scan::kPgDn)},
    {7, Extended(key_codes::scan::kHome)},
    {8, Extended(key_codes::scan::kEnd)},
    {11, Extended(key_codes::scan::kF1)},
    {12, Extended(key_codes::scan::kF1 + 1)},
    {13, Extended(key_codes::scan::kF1 + 2)},
    {14, Extended(key_codes::scan::kF1 + 3)},
    {15, Extended(key_codes::scan::kF1 + 4)},
    {17, Extended(key_codes::scan::kF1 + 5)},
    {18, Extended(key_codes::scan::kF1 + 6)},
    {19, Extended(key_codes::scan::kF1 + 7)},
    {20, Extended(key_codes::scan::kF1 + 8)},
    {21, Extended(key_codes::scan::kF10)},
    {23, Extended(key_codes::scan::kF11)},
    {24, Extended(key_codes::scan::kF12)},
}};

// The PC keyboard's own codes for a key held with Shift, Ctrl or Alt.
// Shift leaves the cursor keys as they are.  When several are held, Alt
// wins over Ctrl and Ctrl over Shift, as in the BIOS.
struct ModifiedKey {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
constexpr std::array<ModifiedKey, 22> kModifiedKeys = {{
    {key_codes::scan::kUp, key_codes::scan::kUp, 141, 152},
    {key_codes::scan::kDown, key_codes::scan::kDown, 145, 160},
    {key_codes::scan::kLeft, key_codes::scan::kLeft, 115, 155},
    {key_codes::scan::kRight, key_codes::scan::kRight, 116, 157},
    {key_codes::scan::kHome, key_codes::scan::kHome, 119, 151},
    {key_codes::scan::kEnd, key_codes::scan::kEnd, 117, 159},
    {key_codes::scan::kPgUp, key_codes::scan::kPgUp, 132, 153},
    {key_codes::scan::kPgDn, key_codes::scan::kPgDn, 118, 161},
    {key_codes::scan::kIns, key_codes::scan::kIns, 146, 162},
    {key_codes::scan::kDel, key_codes::scan::kDel, 147, 163},
    {key_codes::scan::kF1, 84, 94, 104},
    {key_codes::scan::kF1 + 1, 85, 95, 105},
    {key_codes::scan::kF1 + 2, 86, 96, 106},
    {key_codes::scan::kF1 + 3, 87, 97, 107},
    {key_codes::scan::kF1 + 4, 88, 98, 108},
    {key_codes::scan::kF1 + 5, 89, 99, 109},
    {key_codes::scan::kF1 + 6, 90, 100, 110},
    {key_codes::scan::kF1 + 7, 91, 101, 111},
    {key_codes::scan::kF1 + 8, 92, 102, 112},
    {key_codes::scan::kF10, 93, 103, 113},
    {key_codes::scan::kF11, 135, 137, 139},
    {key_codes::scan::kF12, 136, 138, 140},
}};

// The modifier parameter of xterm's sequences is 1 plus a bit set: 1 Shift,
// 2 Alt, 4 Ctrl, 8 Meta (taken as Alt); higher bits (Super, Hyper, the
// locks that kitty reports) change nothing.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};
constexpr Modifiers ModifiersOf(int parameter) {
  int bits = parameter - 1;
  if (bits <= 0) return {};
  return {(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

key_codes::Key WithModifiers(key_codes::Key key, Modifiers m) {
  if (key.ch != 0) return key;
  for (const ModifiedKey& k : kModifiedKeys) {
    if (k.plain != key.scan) continue;
    if (m.alt) return Extended(k.alt);
    if (m.ctrl) return Extended(k.ctrl);
    if (m.shift) return Extended(k.shift);
    return key;
  }
  return key;
}

std::optional<key_codes::Key> FinalKeyOf(char final_byte) {
  for (const FinalKey& f : kFinalKeys) {
    if (f.final_byte == final_byte) return f.key;
  }
  return std::nullopt;
}

std::optional<key_codes::Key> TildeKeyOf(int number) {
  for (const TildeKey& t : kTildeKeys) {
    if (t.number == number) return t.key;
  }
  return std::nullopt;
}

// The numbers of a parameter string such as "1;5" (an empty one is 0).
std::vector<int> NumbersOf(std::string_view params) {
  std::vector<int> numbers{0};
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 10000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

std::optional<key_codes::Key> OrdinaryKeyOf(std::uint8_t b) {
  switch (b) {
    case 0:  // Ctrl+Space: the BIOS gives NUL as extended code 3
      return Extended(3);
    case 8:
    case 127:
      return Ordinary(key_codes::kBackspace);
    case '\n':
    case '\r':
      return Ordinary(key_codes::kEnter);  // a line end from a pipe, too
    default:
      return Ordinary(b);
  }
}

// The Linux console's F1-F5: ESC [ [ A-E.
KeyDecode DecodeLinuxFunctionKey(std::string_view input, bool complete) {
  if (input.size() == 3) {
    return complete ? KeyDecode{3, std::nullopt} : KeyDecode{};
  }
  char f = input[3];
  if (f >= 'A' && f <= 'E') {
    return {4, Extended(static_cast<std::uint8_t>(key_codes::scan::kF1 +
                                                  (f - 'A')))};
  }
  return {4, std::nullopt};
}

// The modifiers of a CSI n ~ key: xterm's parameter, or rxvt's final byte.
Modifiers TildeModifiers(char final_byte, const std::vector<int>& numbers) {
  Modifiers m;
  switch (final_byte) {
    case '~':
      if (numbers.size() > 1) m = ModifiersOf(numbers[1]);
      break;
    case '^':  // rxvt: Ctrl
      m.ctrl = true;
      break;
    case '$':  // rxvt: Shift
      m.shift = true;
      break;
    default:  // rxvt '@': Ctrl and Shift
      m.ctrl = m.shift = true;
      break;
  }
  return m;
}

// The key of a whole sequence of `length` bytes that is no private form.
KeyDecode KeyOfSequence(bool csi, std::string_view params, char final_byte,
                        std::size_t length) {
  const std::vector<int> numbers = NumbersOf(params);
  if (csi && (final_byte == '~' || final_byte == '^' || final_byte == '$' ||
              final_byte == '@')) {
    std::optional<key_codes::Key> key = TildeKeyOf(numbers[0]);
    if (!key) return {length, std::nullopt};
    return {length, WithModifiers(*key, TildeModifiers(final_byte, numbers))};
  }
  if (!csi && final_byte == 'M')
    return {length, Ordinary(key_codes::kEnter)};  // keypad
  // rxvt: Shift with an arrow is CSI a-d, Ctrl with one SS3 a-d.
  if (params.empty() && final_byte >= 'a' && final_byte <= 'd') {
    std::optional<key_codes::Key> arrow =
        FinalKeyOf(static_cast<char>(final_byte - 32));
    Modifiers m;
    m.shift = csi;
    m.ctrl = !csi;
    return {length, WithModifiers(*arrow, m)};
  }
  std::optional<key_codes::Key> key = FinalKeyOf(final_byte);
  if (!key) return {length, std::nullopt};
  // xterm: CSI 1 ; m X; older forms give the modifier alone (SS3 m X).
  int modifier = numbers.size() > 1 ? numbers[1] : numbers[0];
  return {length, WithModifiers(*key, ModifiersOf(modifier))};
}

// ESC [ ... or ESC O ...: parameter bytes, intermediate bytes, one final
// byte.
KeyDecode DecodeControlSequence(std::string_view input, bool complete) {
  bool csi = input[1] == '[';
  if (csi && input.size() > 2 && input[2] == '[') {
    return DecodeLinuxFunctionKey(input, complete);
  }
  std::size_t i = 2;
  std::size_t params_begin = i;
  while (i < input.size() && input[i] >= 0x30 && input[i] <= 0x3F) ++i;
  std::size_t params_end = i;
  std::string_view params =
      input.substr(params_begin, params_end - params_begin);
  // rxvt ends a shifted CSI n ~ key with '$', which is no final byte.
  bool rxvt_shift =
      csi && i < input.size() && input[i] == '$' && !params.empty() &&
      params.find_first_not_of("0123456789") == std::string_view::npos;
  if (!rxvt_shift) {
    while (i < input.size() && input[i] >= 0x20 && input[i] <= 0x2F) ++i;
  }
  if (i == input.size()) {
    // Cut off: wait for the rest, or give what came as an Esc and drop the
    // remainder of the broken sequence.
    return complete ? KeyDecode{i, Ordinary(kEsc)} : KeyDecode{};
  }
  char final_byte = input[i];
  if (!rxvt_shift && (final_byte < 0x40 || final_byte > 0x7E)) {
    return {i, std::nullopt};
  }
  std::size_t length = i + 1;
  bool intermediates = i != params_end;
  // Private forms (mouse reports, answers to queries) are no keys.
  if (intermediates ||
      (!params.empty() && (params[0] < '0' || params[0] > ';'))) {
    return {length, std::nullopt};
  }
  return KeyOfSequence(csi, params, final_byte, length);
}

KeyDecode DecodeEscape(std::string_view input, bool complete) {
  if (input.size() == 1) {
    return complete ? KeyDecode{1, Ordinary(kEsc)} : KeyDecode{};
  }
  char next = input[1];
  if (next == '[' || next == 'O') {
    if (input.size() == 2 && !complete) return {};
    if (input.size() == 2) {
      // ESC then [ or O with nothing after: Alt+[ has no scan code here;
      // Alt+O is a letter.
      if (next == 'O') return {2, Extended(AltScanCode('O'))};
      return {1, Ordinary(kEsc)};
    }
    return DecodeControlSequence(input, complete);
  }
  if (std::uint8_t alt = AltScanCode(next); alt != 0) {
    return {2, Extended(alt)};
  }
  return {1, Ordinary(kEsc)};
}

KeyDecode DecodeHighByte(std::string_view input, bool complete, bool utf8) {
  auto lead = static_cast<std::uint8_t>(input[0]);
  if (!utf8) {
    std::uint8_t code = cp437::FromUnicode(lead);
    if (code == 0) return {1, std::nullopt};
    return {1, Ordinary(code)};
  }
  std::size_t length;
  char32_t c;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return {1, std::nullopt};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == input.size()) {
      return complete ? KeyDecode{i, std::nullopt} : KeyDecode{};
    }
    auto b = static_cast<std::uint8_t>(input[i]);
    if ((b & 0xC0) != 0x80) return {i, std::nullopt};
    c = (c << 6) | (b & 0x3F);
  }
  std::uint8_t code = cp437::FromUnicode(c);
  if (code == 0) return {length, std::nullopt};
  return {length, Ordinary(code)};
}

}  // namespace

std::uint8_t AltScanCode(char c) {
  constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr std::uint8_t kRowStarts[] = {16, 30, 44};
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int r = 0; r < 3; ++r) {
    std::size_t at = kRows[r].find(c);
    if (at != std::string_view::npos) {
      return static_cast<std::uint8_t>(kRowStarts[r] + at);
    }
  }
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + c - '1');
  if (c == '0') return 129;
  return 0;
}

KeyDecode DecodeKey(std::string_view input, bool input_complete, bool utf8) {
  if (input.empty()) return {};
  auto b = static_cast<std::uint8_t>(input[0]);
  if (b == kEsc) return DecodeEscape(input, input_complete);
  if (b >= 0x80) return DecodeHighByte(input, input_complete, utf8);
  return {1, OrdinaryKeyOf(b)};
}

}  // namespace key_decoder
