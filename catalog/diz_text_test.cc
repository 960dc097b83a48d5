// The entry made from FILE_ID.DIZ's bytes in memory (the program's own
// reader hands them back) is the entry made from the same bytes as a file.

#include <gtest/gtest.h>

#include <string>

#include "catalog/entry_writer.h"
#include "platform/fs/files.h"
#include "tests/catalog_test_util.h"
#include "tests/test_util.h"

namespace {

using DizTextTest = CatalogDirTest;

TEST_F(DizTextTest, BytesGiveTheEntryTheSameBytesGiveAsAFile) {
  const std::string kLong(300, 'L');
  std::string twenty_one_lines;
  for (int i = 1; i <= 21; ++i) twenty_one_lines += std::to_string(i) + "\r\n";
  const std::string kTexts[] = {
      "",
      "One line, no line end",
      "Two lines\r\nin CR LF\r\n",
      "Bare LF\nand bare CR\rand CR CR\r\rend",
      "CR LF LF\r\n\nafter an empty line",
      std::string("Before Ctrl-Z\r\nA") + '\x1A' + "after it\r\n",
      std::string(1, '\x1A') + "at once",
      kLong + "\r\nafter a line of 300",
      std::string("\x1B[1;31mColour\x1B[0m and ") + '\x9B' + "50 cents\r\n",
      twenty_one_lines,
      std::string("NUL") + '\0' + "inside\r\n",
  };
  for (const std::string& text : kTexts) {
    testing_util::WriteFileBytes(dir_ / "FILE_ID.DIZ", text);
    files::TextFile diz;
    ASSERT_TRUE(catalog::OpenDiz("FILE_ID.DIZ", diz));
    EXPECT_EQ(catalog::DizEntry(std::string_view(text), "GAME.LZH"),
              catalog::DizEntry(diz, "GAME.LZH"))
        << text;
  }
}

}  // namespace
