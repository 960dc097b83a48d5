#include "platform/fs/dos_attrib.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "tests/samba_records.h"

namespace dos_attrib {
namespace {

/// Bytes from hexadecimal digits, as `getfattr -e hex` prints them.
std::string Hex(std::string_view digits) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<char>(
        std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string Printable(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

using testing_util::kSambaArchive;
using testing_util::kSambaHidden;
using testing_util::kSambaHiddenArchive;
using testing_util::kSambaReadOnly;
using testing_util::kSambaSystem;

// Records of every version as Samba's own encoder (libndr of Samba 4.17,
// ndr_push_xattr_DOSATTRIB) writes them, one creation time for all; smbd
// reads each with the attributes named.  Versions 1 to 3 carry the word as
// text in front too.
struct Encoded {
  int version;
  std::uint32_t word;
  std::string bytes;
};
const Encoded kEncoded[] = {
    {1, 0x02,
     Hex("30783200010001000200000000000000020000000000000000100000000000000ef9c"
         "05efc91dd010ef9c05efc91dd01")},
    {1, 0x20,
     Hex("307832300000010001000000200000000000000002000000000000000010000000000"
         "0000ef9c05efc91dd010ef9c05efc91dd01")},
    {1, 0x22,
     Hex("307832320000010001000000220000000000000002000000000000000010000000000"
         "0000ef9c05efc91dd010ef9c05efc91dd01")},
    {2, 0x02,
     Hex("307832000200020000000000020000000000000002000000000000000010000000000"
         "0000ef9c05efc91dd010ef9c05efc91dd01000000000000000000")},
    {2, 0x20,
     Hex("307832300000020002000000000000002000000000000000020000000000000000100"
         "000000000000ef9c05efc91dd010ef9c05efc91dd01000000000000000000")},
    {2, 0x22,
     Hex("307832320000020002000000000000002200000000000000020000000000000000100"
         "000000000000ef9c05efc91dd010ef9c05efc91dd01000000000000000000")},
    {3, 0x02,
     Hex("307832000300030011000000020000000000000002000000000000000010000000000"
         "0000ef9c05efc91dd010ef9c05efc91dd01")},
    {3, 0x20,
     Hex("307832300000030003000000110000002000000000000000020000000000000000100"
         "000000000000ef9c05efc91dd010ef9c05efc91dd01")},
    {3, 0x22,
     Hex("307832320000030003000000110000002200000000000000020000000000000000100"
         "000000000000ef9c05efc91dd010ef9c05efc91dd01")},
    {4, 0x02,
     Hex("000004000400000051000000020000000ef9c05efc91dd010ef9c05efc91dd01")},
    {4, 0x20,
     Hex("000004000400000051000000200000000ef9c05efc91dd010ef9c05efc91dd01")},
    {4, 0x22,
     Hex("000004000400000051000000220000000ef9c05efc91dd010ef9c05efc91dd01")},
    {5, 0x02, kSambaHidden},
    {5, 0x20, kSambaArchive},
    {5, 0x22, Hex("000005000500000011000000220000000ef9c05efc91dd01")},
};

const std::string& EncodedRecord(int version, std::uint32_t word) {
  for (const Encoded& e : kEncoded) {
    if (e.version == version && e.word == word) return e.bytes;
  }
  ADD_FAILURE() << "no record of version " << version;
  return kEncoded[0].bytes;
}

constexpr auto kText = DosAttrib::Form::kText;
constexpr auto kRecord = DosAttrib::Form::kRecord;

TEST(DosAttribTest, ReadsTheTextAndEveryRecordVersion) {
  struct Case {
    const char* what;
    std::string value;
    std::optional<DosAttrib> read;
  } cases[] = {
      {"Wine's and our hidden", "0x2", DosAttrib{kText, 0x02}},
      {"hidden archive", "0x22", DosAttrib{kText, 0x22}},
      {"upper-case X", "0X27", DosAttrib{kText, 0x27}},
      {"a text with its NUL", std::string("0x24\0", 5), DosAttrib{kText, 0x24}},
      {"Windows-only bits", "0x2020", DosAttrib{kText, 0x2020}},
      {"all 32 bits", "0xFFFFFFFF", DosAttrib{kText, 0xFFFFFFFF}},
      {"Samba hidden", kSambaHidden, DosAttrib{kRecord, 0x02}},
      {"Samba system", kSambaSystem, DosAttrib{kRecord, 0x04}},
      {"Samba read-only", kSambaReadOnly, DosAttrib{kRecord, 0x01}},
      {"Samba archive", kSambaArchive, DosAttrib{kRecord, 0x20}},
      {"Samba after our text", kSambaHiddenArchive, DosAttrib{kRecord, 0x22}},
      {"bytes after the record, which Samba allows", kSambaHidden + "xyz",
       DosAttrib{kRecord, 0x02}},
      // The word decides, as for Samba, when the text in front disagrees.
      {"text and word differ",
       EncodedRecord(1, 0x20).substr(0, 12) + "\x22" +
           EncodedRecord(1, 0x20).substr(13),
       DosAttrib{kRecord, 0x22}},
      // Malformed: read as no attribute at all.
      {"empty", "", std::nullopt},
      {"a NUL", std::string(1, '\0'), std::nullopt},
      {"not hexadecimal", "junk", std::nullopt},
      {"no digits", "0x", std::nullopt},
      {"a bad digit", "0x2g", std::nullopt},
      {"no 0x", "22", std::nullopt},
      {"a blank in front", " 0x2", std::nullopt},
      {"more than 32 bits", "0x123456789", std::nullopt},
      {"version 0", Hex("000000000000000011000000020000000ef9c05efc91dd01"),
       std::nullopt},
      {"version 6", Hex("000006000600000011000000020000000ef9c05efc91dd01"),
       std::nullopt},
      {"version FFFF", Hex("0000ffffffff000011000000020000000ef9c05efc91dd01"),
       std::nullopt},
      {"switch not the version",
       Hex("000005000400000011000000020000000ef9c05efc91dd01"), std::nullopt},
      {"a text in front that is no number",
       Hex("6a756e6b00000500050000001100000002000000") +
           Hex("0ef9c05efc91dd01"),
       std::nullopt},
      {"version 2 without the NUL of its name",
       EncodedRecord(2, 0x20).substr(0, EncodedRecord(2, 0x20).size() - 1),
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<DosAttrib> read = ParseDosAttrib(c.value);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.what;
    if (read) {
      EXPECT_EQ(read->form, c.read->form) << c.what;
      EXPECT_EQ(read->word, c.read->word) << c.what;
    }
  }
  for (const Encoded& e : kEncoded) {
    std::optional<DosAttrib> read = ParseDosAttrib(e.bytes);
    ASSERT_TRUE(read) << "version " << e.version;
    EXPECT_EQ(read->form, kRecord);
    EXPECT_EQ(read->word, e.word) << "version " << e.version;
  }
}

TEST(DosAttribTest, TruncatedRecordsAreMalformed) {
  for (const Encoded& e : kEncoded) {
    // Shorter than its text and NUL it is a text value (or nothing); from
    // one byte past the NUL on it is a record that lacks bytes.
    std::size_t nul = e.bytes.find('\0');
    for (std::size_t size = nul + 2; size < e.bytes.size(); ++size) {
      EXPECT_FALSE(ParseDosAttrib(e.bytes.substr(0, size)))
          << "version " << e.version << " cut to " << size;
    }
  }
}

TEST(DosAttribTest, ChangingARecordKeepsEveryOtherByte) {
  // The records Samba writes now, and version 4: no text in front, the word
  // at byte 12, and only the word changes.
  for (const std::string& record :
       {kSambaHidden, kSambaSystem, kSambaReadOnly, kSambaArchive,
        kSambaHiddenArchive, EncodedRecord(4, 0x20)}) {
    std::uint32_t word = ParseDosAttrib(record)->word ^ 0x02;
    std::string changed = WithDosAttribWord(record, word);
    ASSERT_EQ(changed.size(), record.size());
    std::optional<DosAttrib> read = ParseDosAttrib(changed);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->form, kRecord);
    EXPECT_EQ(read->word, word);
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (i >= 12 && i < 16) continue;  // the word
      EXPECT_EQ(changed[i], record[i]) << Printable(record) << " byte " << i;
    }
  }
  EXPECT_EQ(Printable(WithDosAttribWord(kSambaArchive, 0x22)),
            "000005000500000011000000220000000ef9c05efc91dd01");
}

TEST(DosAttribTest, ChangingAnOlderRecordWritesItsTextInStep) {
  // The result is byte for byte what Samba's encoder writes for the new
  // word: the text in front follows the word (Wine reads only the text),
  // and a text of another length moves the record behind it.
  struct Case {
    int version;
    std::uint32_t from;
    std::uint32_t to;
  } cases[] = {
      {1, 0x20, 0x22}, {1, 0x22, 0x02}, {1, 0x02, 0x20}, {2, 0x20, 0x22},
      {2, 0x22, 0x02}, {2, 0x02, 0x22}, {3, 0x20, 0x22}, {3, 0x22, 0x02},
      {3, 0x02, 0x20}, {4, 0x20, 0x02}, {5, 0x02, 0x22},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        Printable(WithDosAttribWord(EncodedRecord(c.version, c.from), c.to)),
        Printable(EncodedRecord(c.version, c.to)))
        << "version " << c.version << " from " << c.from << " to " << c.to;
  }
}

TEST(DosAttribTest, TextAndMalformedValuesGetTheTextForm) {
  struct Case {
    std::string value;
    std::uint32_t word;
    std::string written;
  } cases[] = {
      {"0x20", 0x22, "0x22"},
      {"0X2", 0x0, "0x0"},
      {std::string("0x24\0", 5), 0x2, "0x2"},
      {"0x2020", 0x2002, "0x2002"},
      {"", 0x2, "0x2"},
      {"junk", 0x21, "0x21"},
      {Hex("000006000600000011000000020000000ef9c05efc91dd01"), 0x2, "0x2"},
      {kSambaHidden.substr(0, 15), 0x2, "0x2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithDosAttribWord(c.value, c.word), c.written)
        << Printable(c.value);
  }
  EXPECT_EQ(DosAttribText(0xABCDEF01), "0xabcdef01");
}

}  // namespace
}  // namespace dos_attrib
