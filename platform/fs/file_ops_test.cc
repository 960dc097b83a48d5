#include "platform/fs/file_ops.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/dirs_fixture.h"
#include "tests/test_util.h"

namespace file_ops {
namespace {

using testing_util::PathExists;
using testing_util::ReadFileBytes;
using testing_util::WriteFileBytes;

class FileOpsTest : public testing_util::DirsTest {};

TEST_F(FileOpsTest, EraseRemovesOnlyWritableFiles) {
  Make("A.TXT", "a");
  Make("lower.txt", "l");
  MakeReadOnly("RO.TXT", "r");
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  EXPECT_EQ(Erase("A.TXT"), dos::kOk);
  EXPECT_EQ(Erase("LOWER.TXT"), dos::kOk);
  EXPECT_EQ(Erase("A.TXT"), dos::kFileNotFound);
  EXPECT_EQ(Erase("NODIR\\A.TXT"), dos::kPathNotFound);
  EXPECT_EQ(Erase("RO.TXT"), dos::kAccessDenied);
  EXPECT_EQ(Erase("SUB"), dos::kAccessDenied);
  EXPECT_FALSE(PathExists(Host("A.TXT")));
  EXPECT_FALSE(PathExists(Host("lower.txt")));
  EXPECT_TRUE(PathExists(Host("RO.TXT")));
  EXPECT_TRUE(PathExists(Host("SUB")));
}

TEST_F(FileOpsTest, RenameNeverOverwrites) {
  Make("FROM.TXT", "from");
  Make("taken.txt", "taken");
  MakeReadOnly("RO.TXT", "r");
  EXPECT_EQ(Rename("FROM.TXT", "TAKEN.TXT"), dos::kAccessDenied);
  EXPECT_EQ(Rename("MISSING.TXT", "NEW.TXT"), dos::kFileNotFound);
  EXPECT_EQ(Rename("RO.TXT", "NEW.TXT"), dos::kAccessDenied);
  EXPECT_EQ(ReadFileBytes(Host("taken.txt")), "taken");
  EXPECT_EQ(Rename("from.txt", "New.Txt"), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("New.Txt")), "from");
  EXPECT_FALSE(PathExists(Host("FROM.TXT")));
}

TEST_F(FileOpsTest, ReplaceTakesTheTargetsPlaceUnderItsHostSpelling) {
  Make("descript.ion", "old");
  Make("DESCRIPT.@#!", "new");
  ASSERT_EQ(Replace("DESCRIPT.@#!", "DESCRIPT.ION"), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("descript.ion")), "new");
  EXPECT_FALSE(PathExists(Host("DESCRIPT.ION")));
  EXPECT_FALSE(PathExists(Host("DESCRIPT.@#!")));

  // A missing target is created under the name given.
  Make("TMP", "fresh");
  ASSERT_EQ(Replace("TMP", "NEW.TXT"), dos::kOk);
  EXPECT_EQ(ReadFileBytes(Host("NEW.TXT")), "fresh");

  // A read-only target or a directory stays as it is.
  MakeReadOnly("RO.TXT", "kept");
  ASSERT_EQ(mkdir(Host("SUB").c_str(), 0755), 0);
  Make("TMP", "other");
  EXPECT_EQ(Replace("TMP", "RO.TXT"), dos::kAccessDenied);
  EXPECT_EQ(Replace("TMP", "SUB"), dos::kAccessDenied);
  EXPECT_EQ(Replace("MISSING", "NEW.TXT"), dos::kFileNotFound);
  EXPECT_EQ(ReadFileBytes(Host("RO.TXT")), "kept");
  EXPECT_EQ(ReadFileBytes(Host("TMP")), "other");
}

// The new file is the old one's in everything but its bytes before it has
// the name: owner, group, mode and extended attributes, the hidden one
// among them, so a Samba client never sees the catalog unhidden.  A target
// with a second name (a hard link to a file elsewhere) is not replaced.
TEST_F(FileOpsTest, ReplacementTakesOverOwnerModeAndAttributesFirst) {
  Make("DESCRIPT.ION", "old");
  ASSERT_EQ(chown(Host("DESCRIPT.ION").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(Host("DESCRIPT.ION").c_str(), 0640), 0);
  SetDosAttrib("DESCRIPT.ION", "0x2");
  Make("DESCRIPT.@#!", "new");
  ASSERT_EQ(Replace("DESCRIPT.@#!", "DESCRIPT.ION"), dos::kOk);
  struct stat st;
  ASSERT_EQ(stat(Host("DESCRIPT.ION").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  char value[8] = {};
  EXPECT_EQ(getxattr(Host("DESCRIPT.ION").c_str(), "user.DOSATTRIB", value,
                     sizeof value),
            3);
  EXPECT_STREQ(value, "0x2");

  testing_util::TempDir elsewhere;
  WriteFileBytes(elsewhere / "OUT.TXT", "outside");
  ASSERT_EQ(link((elsewhere / "OUT.TXT").c_str(), Host("HARD.TXT").c_str()), 0);
  Make("TMP", "other");
  EXPECT_EQ(Replace("TMP", "HARD.TXT"), dos::kAccessDenied);
  EXPECT_EQ(ReadFileBytes(Host("HARD.TXT")), "outside");
}

}  // namespace
}  // namespace file_ops
