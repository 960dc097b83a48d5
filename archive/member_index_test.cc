#include "archive/member_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/session_fixture.h"
#include "tests/test_util.h"

namespace {

using testing_util::ReadFileBytes;
using testing_util::TempDir;
using testing_util::WriteFileBytes;

constexpr std::uint64_t kUnset = std::numeric_limits<std::uint64_t>::max();

// Sets the uncompressed size of every entry of the ZIP central directory in
// `zip`: the 32-bit field to `size32`, and, where the entry has a ZIP64
// extra field, its 64-bit one to `size64`.  A directory made to lie.
void SetCentralSizes(std::string& zip, std::uint32_t size32,
                     std::uint64_t size64 = kUnset) {
  auto le = [&](std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) {
      v = v << 8 | static_cast<unsigned char>(zip[at + i]);
    }
    return v;
  };
  auto put = [&](std::size_t at, std::size_t width, std::uint64_t v) {
    for (std::size_t i = 0; i < width; ++i, v >>= 8) {
      zip[at + i] = static_cast<char>(v & 0xFF);
    }
  };
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    put(at + 24, 4, size32);
    const std::size_t name = le(at + 28, 2);
    const std::size_t extra = at + 46 + name;
    const std::size_t end = extra + le(at + 30, 2);
    for (std::size_t x = extra; x + 4 <= end; x += 4 + le(x + 2, 2)) {
      if (le(x, 2) == 1 && size64 != kUnset) put(x + 4, 8, size64);
    }
  }
}

class MemberIndexTest : public testing_util::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    in_dir_.emplace(dir_.path());
  }
  void TearDown() override {
    in_dir_.reset();
    SessionTest::TearDown();
  }
  archive::MemberIndex Index(const std::string& name) {
    files::ByteFile archive;
    EXPECT_EQ(archive.Open(name, files::Access::kRead), dos::kOk) << name;
    return archive::ReadMemberIndex(archive, name.ends_with(".ARJ")
                                                 ? archive::ArchiveType::Arj
                                                 : archive::ArchiveType::Zip);
  }
  void Sh(const std::string& command) {
    ASSERT_TRUE(testing_util::Sh(dir_.path(), command)) << command;
  }

  TempDir dir_;
  std::optional<testing_util::ScopedChdir> in_dir_;
};

// Every spelling of FILE_ID.DIZ counts towards what the archiver writes;
// a ZIP64 entry's size is its extra field's.
TEST_F(MemberIndexTest, CountsEveryFileIdDizSpellingAndZip64Sizes) {
  Sh("printf 'abcdef' >FILE_ID.DIZ && zip -q ONE.ZIP FILE_ID.DIZ && "
     "zip -q -fz Z64.ZIP FILE_ID.DIZ && printf 'xyz' >file_id.diz && "
     "head -c 5000 /dev/zero >OTHER.TXT && "
     "zip -q TWO.ZIP FILE_ID.DIZ file_id.diz OTHER.TXT && "
     "arj a TWO.ARJ FILE_ID.DIZ file_id.diz OTHER.TXT >/dev/null");
  std::string bomb = ReadFileBytes(dir_ / "Z64.ZIP");
  SetCentralSizes(bomb, 0xFFFFFFFF, std::uint64_t{4} << 30);
  WriteFileBytes(dir_ / "BOMB.ZIP", bomb);
  // Two made-up sizes that would wrap round to 0 when added.
  Sh("zip -q -fz W.ZIP FILE_ID.DIZ file_id.diz");
  std::string wrap = ReadFileBytes(dir_ / "W.ZIP");
  SetCentralSizes(wrap, 0xFFFFFFFF, std::uint64_t{1} << 63);
  WriteFileBytes(dir_ / "W.ZIP", wrap);
  struct Case {
    const char* name;
    std::uint64_t chosen;
    std::uint64_t all;
  };
  const Case cases[] = {
      {"ONE.ZIP", 6, 6},
      {"Z64.ZIP", 6, 6},
      {"TWO.ZIP", 6, 9},
      {"TWO.ARJ", 6, 9},
      {"BOMB.ZIP", std::uint64_t{4} << 30, std::uint64_t{4} << 30},
      {"W.ZIP", std::uint64_t{1} << 63, kUnset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const archive::MemberIndex index = Index(c.name);
    ASSERT_TRUE(index.known);
    ASSERT_TRUE(index.diz.has_value());
    EXPECT_EQ(index.diz->size, c.chosen);
    EXPECT_EQ(index.diz_bytes, c.all);
  }
}

// The bound is on what the archiver writes, every spelling summed; an
// index not known is counted at the bound, which the archiver's file size
// limit holds it to.
TEST(DizBoundTest, OverTheBoundRunsNoArchiverAndWritesNothing) {
  struct Case {
    bool known;
    std::uint64_t diz_bytes;
    bool over;
    std::uint64_t to_write;
  };
  const Case cases[] = {
      {true, 0, false, 0},
      {true, 760, false, 760},
      {true, archive::kMaxDizBytes, false, archive::kMaxDizBytes},
      {true, archive::kMaxDizBytes + 1, true, 0},
      {true, std::uint64_t{4} << 30, true, 0},
      {true, kUnset, true, 0},
      {false, 0, false, archive::kMaxDizBytes},
      {false, std::uint64_t{4} << 30, false, archive::kMaxDizBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.known << " " << c.diz_bytes);
    archive::MemberIndex index{.known = c.known, .diz_bytes = c.diz_bytes};
    EXPECT_EQ(archive::DizOverBound(index), c.over);
    EXPECT_EQ(archive::DizBytesToWrite(index), c.to_write);
  }
}

}  // namespace
