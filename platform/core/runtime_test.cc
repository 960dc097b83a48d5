#include "platform/core/runtime.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(RuntimeTest, ExplicitEndRecordsNoLocation) {
  std::optional<runtime::ErrorLocation> seen{runtime::ErrorLocation{1, 1}};
  int code = runtime::RunAsProgram([&] {
    runtime::ExitProc() = [&] { seen = runtime::Status().error_addr; };
    runtime::Halt(0x1FE);
  });
  EXPECT_EQ(code, 0xFE) << "the process gets the low 8 bits";
  EXPECT_FALSE(seen.has_value());
}

TEST(RuntimeTest, RunErrorNamesTheModuleAndLineOfTheCaller) {
  runtime::TerminationStatus seen;
  int line = 0;
  int code = runtime::RunAsProgram([&] {
    runtime::ExitProc() = [&] { seen = runtime::Status(); };
    line = __LINE__ + 1;
    runtime::Check(101);
  });
  EXPECT_EQ(code, 101);
  ASSERT_TRUE(seen.error_addr.has_value());
  EXPECT_EQ(seen.error_addr->segment, 0xFFFF) << "a test is no module";
  EXPECT_EQ(seen.error_addr->offset, line);

  runtime::ErrorLocation at =
      runtime::LocationOf({"/src/notepull/driver/file_spec.cc", 42});
  EXPECT_EQ(at.segment, 3);
  EXPECT_EQ(at.offset, 42);
}

// The table is written by the build from the source list: numbers given
// out stay, and a file added since has one too.
TEST(RuntimeTest, EveryProductSourceHasAModuleNumber) {
  EXPECT_EQ(runtime::LocationOf({"/src/driver/notepull.cc", 1}).segment, 1);
  EXPECT_EQ(runtime::LocationOf({"/src/platform/session.cc", 1}).segment, 32);
  for (const char* file :
       {"/src/catalog/catalog_changes.cc", "/src/catalog/line_scan.cc",
        "/src/driver/progress.cc"}) {
    EXPECT_NE(runtime::LocationOf({file, 1}).segment, 0xFFFF) << file;
  }
}

TEST(RuntimeTest, HandlersRunAsAChainAndMayEndTheProgramAgain) {
  std::vector<std::string> order;
  int code = runtime::RunAsProgram([&] {
    runtime::ExitProc() = [&] { order.push_back("first installed"); };
    runtime::ExitHandler earlier = runtime::ExitProc();
    runtime::ExitProc() = [&, earlier] {
      order.push_back("last installed");
      runtime::ExitProc() = earlier;  // runs after this one
      runtime::Halt(7);
    };
  });
  EXPECT_EQ(order,
            (std::vector<std::string>{"last installed", "first installed"}));
  EXPECT_EQ(code, 7);
}

}  // namespace
