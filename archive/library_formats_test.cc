/*
 * Checks how an archive's format is told from its name, which entry counts as its FILE_ID.DIZ, and
 * what the RAR 5 scan reports of encryption, with tables of cases and archives built in memory.
 * The choice cases are replayed entry by entry through one helper. For the scan, small builders
 * nest integers into blocks and blocks into an archive string, which a callback then serves by
 * position, so no file is opened.
 */
#include "archive/library_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A name must be longer than the ending it matches, so ".RAR", four characters against four, has
// no format. README.GZ has none because the table holds .TAR.GZ and .TGZ but no bare .GZ.
TEST(LibraryFormatTest, IsKnownByTheNameEndingInAnyLetterCase) {
  const struct {
    std::string_view name;
    std::optional<archive::LibraryFormat> format;
  } kCases[] = {
      {"GAME.LZH", archive::LibraryFormat::kLzh},
      {"game.lha", archive::LibraryFormat::kLzh},
      {"GAME.RAR", archive::LibraryFormat::kRar},
      {"Game.Rar", archive::LibraryFormat::kRar},
      {"GAME.7Z", archive::LibraryFormat::kSevenZ},
      {"game.7z", archive::LibraryFormat::kSevenZ},
      {"SETUP.CAB", archive::LibraryFormat::kCab},
      {"SRC.TAR", archive::LibraryFormat::kTar},
      {"SRC.TGZ", archive::LibraryFormat::kTarGz},
      {"src-1.0.tar.gz", archive::LibraryFormat::kTarGz},
      {"SRC-1.0.TAR.GZ", archive::LibraryFormat::kTarGz},
      {"SRC.TBZ", archive::LibraryFormat::kTarBz2},
      {"src.tbz2", archive::LibraryFormat::kTarBz2},
      {"src.tar.bz2", archive::LibraryFormat::kTarBz2},
      {"SRC.TXZ", archive::LibraryFormat::kTarXz},
      {"src.tar.xz", archive::LibraryFormat::kTarXz},
      // Not these: other formats, a compressed file that is no tar, an
      // ending alone.
      {"GAME.ZIP", std::nullopt},
      {"GAME.ARJ", std::nullopt},
      {"GAME.ARC", std::nullopt},
      {"GAME.ZOO", std::nullopt},
      {"GAME.HA", std::nullopt},
      {"README.GZ", std::nullopt},
      {"NOTES.XZ", std::nullopt},
      {"GAME.RAR.TXT", std::nullopt},
      {"LZH", std::nullopt},
      {".RAR", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(archive::LibraryFormatOf(c.name), c.format) << c.name;
  }
}

TEST(LibraryFormatTest, WordsGoBothWays) {
  for (archive::LibraryFormat f :
       {archive::LibraryFormat::kLzh, archive::LibraryFormat::kRar,
        archive::LibraryFormat::kSevenZ, archive::LibraryFormat::kCab,
        archive::LibraryFormat::kTar, archive::LibraryFormat::kTarGz,
        archive::LibraryFormat::kTarBz2, archive::LibraryFormat::kTarXz}) {
    // A format left out of the word table would give an empty word, which maps back to nothing, so
    // the round trip fails for it.
    EXPECT_EQ(archive::FormatOfWord(archive::FormatWord(f)), f)
        << archive::FormatWord(f);
  }
  EXPECT_EQ(archive::FormatOfWord("zip"), std::nullopt);
  // Unlike file endings, words are compared exactly, so upper case is refused.
  EXPECT_EQ(archive::FormatOfWord("LZH"), std::nullopt);
  EXPECT_EQ(archive::ReaderTail(archive::LibraryFormat::kTarGz, "SRC.TGZ"),
            "tar.gz SRC.TGZ");
}

// The entries of an archive in their order, and the one taken.
struct Entry {
  std::string_view path;
  bool regular = true;
};

// Replays the entries in order. Offer returns true whenever an entry replaces the one held, so the
// last true marks the final choice. The index is added because two entries may share a name, as in
// "FILE_ID.DIZ#1".
std::optional<std::string> Chosen(const std::vector<Entry>& entries) {
  archive::DizChoice choice;
  std::optional<std::string> taken;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (choice.Offer(entries[i].path, entries[i].regular)) {
      taken = std::string(entries[i].path) + "#" + std::to_string(i);
    }
  }
  EXPECT_EQ(choice.Found(), taken.has_value());
  return taken;
}

TEST(DizChoiceTest, TakesTheTopLevelRegularFileByTheRuleOfTheIndex) {
  const struct {
    std::vector<Entry> entries;
    std::optional<std::string> taken;  // path#index
  } kCases[] = {
      {{{"FILE_ID.DIZ"}}, "FILE_ID.DIZ#0"},
      {{{"file_id.diz"}}, "file_id.diz#0"},
      {{{"README"}, {"./FILE_ID.DIZ"}}, "./FILE_ID.DIZ#1"},
      // In a folder, or not a regular file: not the member.
      {{{"SUB/FILE_ID.DIZ"}}, std::nullopt},
      {{{"SUB\\FILE_ID.DIZ"}}, std::nullopt},
      {{{"/FILE_ID.DIZ"}}, std::nullopt},
      {{{"FILE_ID.DIZ", false}}, std::nullopt},
      {{{"FILE_ID.DIZ/"}}, std::nullopt},
      {{{"FILE_ID.DIZX"}, {"XFILE_ID.DIZ"}}, std::nullopt},
      // The exact spelling first, whatever comes after it.
      {{{"file_id.diz"}, {"FILE_ID.DIZ"}, {"File_Id.Diz"}}, "FILE_ID.DIZ#1"},
      // Otherwise the first in byte order.
      {{{"file_id.diz"}, {"File_id.diz"}}, "File_id.diz#1"},
      {{{"File_id.diz"}, {"file_id.diz"}}, "File_id.diz#0"},
      // Of one name, the last.
      {{{"FILE_ID.DIZ"}, {"FILE_ID.DIZ"}}, "FILE_ID.DIZ#1"},
      {{{"FILE_ID.DIZ"}, {"FILE_ID.DIZ", false}}, "FILE_ID.DIZ#0"},
  };
  for (const auto& c : kCases) {
    std::string listed;
    for (const Entry& e : c.entries) listed += std::string(e.path) + " ";
    EXPECT_EQ(Chosen(c.entries), c.taken) << listed;
  }
}

// A RAR 5 archive's bytes, read as the reader reads its descriptor.
archive::ReadAt ReaderOf(const std::string& archive) {
  // The string is captured by reference and must outlive the callback; a temporary lasts only to
  // the end of the full expression that makes the scan. The check on the position keeps substr
  // from throwing past the end, where the scan gets empty bytes instead of an error.
  return [&archive](std::uint64_t at, std::size_t count, std::string& bytes) {
    bytes = at < archive.size() ? archive.substr(at, count) : std::string();
    return true;
  };
}

// The inverse of the scan's own decoder: 300 becomes AC 02, and 0 still takes one byte.
std::string Vint(std::uint64_t v) {
  std::string out;
  do {
    const auto low = static_cast<char>(v & 0x7F);
    v >>= 7;
    out += v != 0 ? static_cast<char>(low | '\x80') : low;
  } while (v != 0);
  return out;
}

// A block: CRC (not checked by the scan), size, body.
std::string Block(const std::string& body) {
  // The size counts the body alone, neither the CRC nor the size field itself.
  return std::string(4, '\0') + Vint(body.size()) + body;
}

std::string FileBlock(const std::string& name, const std::string& data,
                      bool encrypted) {
  std::string extra;
  if (encrypted) {
    // The record's size counts from its type onward: 4 + 32 = 36 bytes here, so the extra area is
    // 37 with the size byte. Type 1 is what the scan takes for encryption.
    const std::string record =
        Vint(1) + Vint(0) + Vint(0) + '\x0F' + std::string(32, '\0');
    extra = Vint(record.size()) + record;
  }
  // Flag 0x01 announces an extra area and 0x02 a data area. Their sizes must follow in that order,
  // the first only when flagged, or the scan would misread each later field.
  std::string body = Vint(2) + Vint(extra.empty() ? 0x02 : 0x03);
  if (!extra.empty()) body += Vint(extra.size());
  // File flag 0x04 promises a CRC, hence the four bytes after the attributes. The extra area must
  // come last, as the scan finds it by counting back from the header's end.
  body += Vint(data.size()) + Vint(0x04) + Vint(data.size()) + Vint(0x20) +
          std::string(4, '\0') + Vint(0) + Vint(0) + Vint(name.size()) + name +
          extra;
  // The data lies outside the block's size; the scan steps over it by the data size in the header.
  return Block(body) + data;
}

// The length is given because the signature ends in a zero byte, which would otherwise be dropped.
const std::string kRar5Signature{"Rar!\x1A\x07\x01\x00", 8};
const std::string kRar5Main = Block(Vint(1) + Vint(0) + Vint(0));
const std::string kRar5End = Block(Vint(5) + Vint(0) + Vint(0));

TEST(Rar5EncryptionTest, NamesTheFilesWithAnEncryptionRecord) {
  const std::string archive =
      kRar5Signature + kRar5Main + FileBlock("README", "plain", false) +
      FileBlock("FILE_ID.DIZ", std::string(16, 'x'), true) +
      FileBlock("OTHER", "more", true) + kRar5End;
  const archive::Rar5Encryption found =
      archive::ScanRar5Encryption(ReaderOf(archive));
  EXPECT_FALSE(found.headers);
  EXPECT_EQ(found.files, (std::vector<std::string>{"FILE_ID.DIZ", "OTHER"}));
  // After a self-extractor's stub too.
  EXPECT_EQ(archive::ScanRar5Encryption(ReaderOf("MZ stub" + archive)).files,
            found.files);
}

TEST(Rar5EncryptionTest, SeesEncryptedHeadersAndStopsAtWhatCannotBeRead) {
  // Header type 4 ends the scan at once, so the junk after it is not parsed.
  const std::string crypt = Block(Vint(4) + Vint(0) + Vint(0) + Vint(0) +
                                  '\x0F' + std::string(16, '\0'));
  EXPECT_TRUE(
      archive::ScanRar5Encryption(ReaderOf(kRar5Signature + crypt + "junk"))
          .headers);
  // Cut in a header, a size past the end, no RAR 5 at all: what was read
  // before counts, nothing more.
  const std::string whole = kRar5Signature + kRar5Main +
                            FileBlock("A", "a", true) +
                            FileBlock("B", "b", true) + kRar5End;
  // Takes off the end block, B's one data byte and the last five bytes of B's header, so that
  // header reads short and only A is named.
  const std::string cut = whole.substr(0, whole.size() - kRar5End.size() - 6);
  EXPECT_EQ(archive::ScanRar5Encryption(ReaderOf(cut)).files,
            (std::vector<std::string>{"A"}));
  // The size is 2^63 - 1, nine bytes when encoded; it is over the 2 MiB limit, so the scan stops
  // before asking for the header.
  std::string huge = kRar5Signature + std::string(4, '\0') + Vint(~0ULL >> 1);
  EXPECT_TRUE(archive::ScanRar5Encryption(ReaderOf(huge)).files.empty());
  EXPECT_FALSE(
      archive::ScanRar5Encryption(ReaderOf(std::string("Rar!\x1A\x07") + '\0'))
          .headers);
}

}  // namespace
