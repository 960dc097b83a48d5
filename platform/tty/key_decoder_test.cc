#include "platform/tty/key_decoder.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/tty/key_codes.h"

namespace key_decoder {
namespace {

constexpr key_codes::Key Ext(std::uint8_t scan_code) {
  return key_codes::Key{0, scan_code};
}
constexpr key_codes::Key Chr(std::uint8_t ch) { return key_codes::Key{ch, 0}; }
struct DecodeRow {
  const char* name;
  std::string bytes;
  key_codes::Key key;
  std::size_t length;  // bytes the key takes
};

// Complete sequences as xterm, tmux, rxvt and the Linux console send them.
const std::vector<DecodeRow> kDecodeRows = {
    {"letter", "a", Chr('a'), 1},
    {"digit", "7", Chr('7'), 1},
    {"blank", " ", Chr(' '), 1},
    {"enter_cr", "\r", Chr(13), 1},
    {"enter_lf_from_a_pipe", "\n", Chr(13), 1},
    {"tab", "\t", Chr(9), 1},
    {"backspace_del", "\x7f", Chr(8), 1},
    {"backspace_bs", "\b", Chr(8), 1},
    {"ctrl_u", "\x15", Chr(21), 1},
    {"ctrl_c_byte", "\x03", Chr(3), 1},
    {"ctrl_space", std::string(1, '\0'), Ext(3), 1},
    {"f1_ss3", "\x1bOP", Ext(59), 3},
    {"f2_ss3", "\x1bOQ", Ext(60), 3},
    {"f3_ss3", "\x1bOR", Ext(61), 3},
    {"f4_ss3", "\x1bOS", Ext(62), 3},
    {"f1_vt220", "\x1b[11~", Ext(59), 5},
    {"f4_vt220", "\x1b[14~", Ext(62), 5},
    {"shift_f1_xterm", "\x1b[1;2P", Ext(84), 6},
    {"f5", "\x1b[15~", Ext(63), 5},
    {"f6", "\x1b[17~", Ext(64), 5},
    {"f9", "\x1b[20~", Ext(67), 5},
    {"f10", "\x1b[21~", Ext(68), 5},
    {"ctrl_f10", "\x1b[21;5~", Ext(103), 7},
    {"f1_linux_console", "\x1b[[A", Ext(59), 4},
    {"f5_linux_console", "\x1b[[E", Ext(63), 4},
    {"up_csi", "\x1b[A", Ext(72), 3},
    {"down_csi", "\x1b[B", Ext(80), 3},
    {"right_csi", "\x1b[C", Ext(77), 3},
    {"left_csi", "\x1b[D", Ext(75), 3},
    {"up_ss3", "\x1bOA", Ext(72), 3},
    {"left_ss3", "\x1bOD", Ext(75), 3},
    {"home_csi_h", "\x1b[H", Ext(71), 3},
    {"end_csi_f", "\x1b[F", Ext(79), 3},
    {"home_ss3", "\x1bOH", Ext(71), 3},
    {"end_ss3", "\x1bOF", Ext(79), 3},
    {"home_vt220", "\x1b[1~", Ext(71), 4},
    {"end_vt220", "\x1b[4~", Ext(79), 4},
    {"home_rxvt", "\x1b[7~", Ext(71), 4},
    {"end_rxvt", "\x1b[8~", Ext(79), 4},
    {"insert", "\x1b[2~", Ext(82), 4},
    {"delete", "\x1b[3~", Ext(83), 4},
    {"delete_shifted", "\x1b[3;2~", Ext(83), 6},
    {"page_up", "\x1b[5~", Ext(73), 4},
    {"page_down", "\x1b[6~", Ext(81), 4},
    {"shift_tab", "\x1b[Z", Ext(15), 3},
    {"keypad_enter_ss3", "\x1bOM", Chr(13), 3},
    {"alt_y", "\x1by", Ext(21), 2},
    {"alt_shift_y", "\x1bY", Ext(21), 2},
    {"alt_q", "\x1bq", Ext(16), 2},
    {"alt_a",
     "\x1b"
     "a",
     Ext(30), 2},
    {"alt_m", "\x1bm", Ext(50), 2},
    {"alt_1",
     "\x1b"
     "1",
     Ext(120), 2},
    {"alt_0",
     "\x1b"
     "0",
     Ext(129), 2},
    // Modifiers give the PC's own codes: Shift leaves the cursor keys as
    // they are; Alt wins over Ctrl, Ctrl over Shift; Meta counts as Alt.
    {"ctrl_left", "\x1b[1;5D", Ext(115), 6},
    {"ctrl_right", "\x1b[1;5C", Ext(116), 6},
    {"ctrl_up", "\x1b[1;5A", Ext(141), 6},
    {"ctrl_down", "\x1b[1;5B", Ext(145), 6},
    {"ctrl_home", "\x1b[1;5H", Ext(119), 6},
    {"ctrl_end", "\x1b[1;5F", Ext(117), 6},
    {"ctrl_home_vt220", "\x1b[1;5~", Ext(119), 6},
    {"ctrl_page_up", "\x1b[5;5~", Ext(132), 6},
    {"ctrl_page_down", "\x1b[6;5~", Ext(118), 6},
    {"ctrl_insert", "\x1b[2;5~", Ext(146), 6},
    {"ctrl_delete", "\x1b[3;5~", Ext(147), 6},
    {"shift_left", "\x1b[1;2D", Ext(75), 6},
    {"shift_up", "\x1b[1;2A", Ext(72), 6},
    {"shift_home", "\x1b[1;2H", Ext(71), 6},
    {"shift_end", "\x1b[1;2F", Ext(79), 6},
    {"alt_left", "\x1b[1;3D", Ext(155), 6},
    {"alt_right", "\x1b[1;3C", Ext(157), 6},
    {"alt_up", "\x1b[1;3A", Ext(152), 6},
    {"alt_down", "\x1b[1;3B", Ext(160), 6},
    {"alt_home", "\x1b[1;3H", Ext(151), 6},
    {"alt_end", "\x1b[1;3F", Ext(159), 6},
    {"alt_page_down", "\x1b[6;3~", Ext(161), 6},
    {"alt_delete", "\x1b[3;3~", Ext(163), 6},
    {"ctrl_shift_left", "\x1b[1;6D", Ext(115), 6},
    {"ctrl_alt_left", "\x1b[1;7D", Ext(155), 6},
    {"meta_left", "\x1b[1;9D", Ext(155), 6},
    {"num_lock_left_kitty", "\x1b[1;129D", Ext(75), 8},
    {"ctrl_left_old_xterm_ss3", "\x1bO5D", Ext(115), 4},
    {"shift_f5", "\x1b[15;2~", Ext(88), 7},
    {"ctrl_f1", "\x1b[1;5P", Ext(94), 6},
    {"alt_f4", "\x1b[1;3S", Ext(107), 6},
    {"alt_f10", "\x1b[21;3~", Ext(113), 7},
    {"shift_f12", "\x1b[24;2~", Ext(136), 7},
    {"ctrl_f11", "\x1b[23;5~", Ext(137), 7},
    {"alt_f12", "\x1b[24;3~", Ext(140), 7},
    // rxvt's forms.
    {"shift_left_rxvt", "\x1b[d", Ext(75), 3},
    {"shift_up_rxvt", "\x1b[a", Ext(72), 3},
    {"ctrl_left_rxvt", "\x1bOd", Ext(115), 3},
    {"ctrl_right_rxvt", "\x1bOc", Ext(116), 3},
    {"ctrl_up_rxvt", "\x1bOa", Ext(141), 3},
    {"ctrl_down_rxvt", "\x1bOb", Ext(145), 3},
    {"ctrl_home_rxvt", "\x1b[7^", Ext(119), 4},
    {"ctrl_end_rxvt", "\x1b[8^", Ext(117), 4},
    {"shift_home_rxvt", "\x1b[7$", Ext(71), 4},
    {"ctrl_shift_end_rxvt", "\x1b[8@", Ext(117), 4},
    {"ctrl_delete_rxvt", "\x1b[3^", Ext(147), 4},
    {"esc_then_esc", "\x1b\x1b", Chr(27), 1},
    {"utf8_o_stroke", "\xc3\xb8", Chr(155), 2},
    {"utf8_capital_o_stroke", "\xc3\x98", Chr(157), 2},
    {"utf8_a_ring", "\xc3\xa5", Chr(134), 2},
    {"utf8_ae", "\xc3\xa6", Chr(145), 2},
    {"utf8_light_shade", "\xe2\x96\x91", Chr(176), 3},
};

class DecodeTable : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeTable, GivesTheDosKey) {
  const DecodeRow& row = GetParam();
  // Followed by more input, and as the last bytes there are.
  for (bool complete : {false, true}) {
    KeyDecode d = DecodeKey(row.bytes + "x", complete, true);
    ASSERT_TRUE(d.key.has_value()) << row.name;
    EXPECT_EQ(d.key->ch, row.key.ch) << row.name;
    EXPECT_EQ(d.key->scan, row.key.scan) << row.name;
    EXPECT_EQ(d.length, row.length) << row.name;
  }
  KeyDecode alone = DecodeKey(row.bytes.substr(0, row.length), true, true);
  ASSERT_TRUE(alone.key.has_value()) << row.name;
  EXPECT_EQ(alone.key->ch, row.key.ch) << row.name;
  EXPECT_EQ(alone.key->scan, row.key.scan) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, DecodeTable, ::testing::ValuesIn(kDecodeRows),
                         [](const ::testing::TestParamInfo<DecodeRow>& row) {
                           return std::string(row.param.name);
                         });

TEST(DecodeKey, WaitsForTheRestOfASequence) {
  for (std::string start : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5",
                            "\x1bO5", "\x1b[7", "\x1b[[", "\xc3", "\xe2\x96"}) {
    EXPECT_EQ(DecodeKey(start, false, true).length, 0u) << start.size();
  }
}

TEST(DecodeKey, ALoneEscapeIsTheEscKeyOnceNothingFollows) {
  KeyDecode d = DecodeKey("\x1b", true, true);
  ASSERT_TRUE(d.key);
  EXPECT_EQ(d.key->ch, 27);
  EXPECT_EQ(d.length, 1u);
}

TEST(DecodeKey, UnknownSequencesAreSwallowedWhole) {
  struct Row {
    std::string bytes;
    std::size_t length;
  };
  for (const Row& row : std::vector<Row>{
           {"\x1b[200~", 6},     // bracketed paste start
           {"\x1b[<0;3;4M", 9},  // mouse report
           {"\x1b[?1;2c", 7},    // device attributes answer
           {"\x1b[99~", 5},
           {"\x1b[99;5~", 7},
           {"\x1b[99^", 5},
           {"\x1b[1;5X", 6},
       }) {
    KeyDecode d = DecodeKey(row.bytes + "a", false, true);
    EXPECT_FALSE(d.key.has_value()) << row.bytes;
    EXPECT_EQ(d.length, row.length) << row.bytes;
  }
}

TEST(DecodeKey, EightBitInputWithoutUtf8IsLatin1) {
  KeyDecode d = DecodeKey("\xe9", true, false);  // e acute
  ASSERT_TRUE(d.key);
  EXPECT_EQ(d.key->ch, 130);
  EXPECT_EQ(d.length, 1u);
}

TEST(DecodeKey, CharactersOutsideTheCodePageAreDropped) {
  KeyDecode d = DecodeKey("\xe2\x82\xac", true, true);  // euro sign
  EXPECT_FALSE(d.key);
  EXPECT_EQ(d.length, 3u);
}

}  // namespace
}  // namespace key_decoder
