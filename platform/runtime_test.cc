#include "platform/runtime.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

TEST(RuntimeTest, ExplicitEndRecordsNoLocation) {
  std::optional<rt::ErrorLocation> seen{rt::ErrorLocation{1, 1}};
  int code = rt::RunAsProgram([&] {
    rt::ExitProc() = [&] { seen = rt::Status().error_addr; };
    rt::Halt(0x1FE);
  });
  EXPECT_EQ(code, 0xFE) << "the process gets the low 8 bits";
  EXPECT_FALSE(seen.has_value());
}

TEST(RuntimeTest, RunErrorNamesTheModuleAndLineOfTheCaller) {
  rt::TerminationStatus seen;
  int line = 0;
  int code = rt::RunAsProgram([&] {
    rt::ExitProc() = [&] { seen = rt::Status(); };
    line = __LINE__ + 1;
    rt::Check(101);
  });
  EXPECT_EQ(code, 101);
  ASSERT_TRUE(seen.error_addr.has_value());
  EXPECT_EQ(seen.error_addr->segment, 0xFFFF) << "a test is no module";
  EXPECT_EQ(seen.error_addr->offset, line);

  rt::ErrorLocation at = rt::LocationOf({"/src/notepull/driver/file_spec.cc", 42});
  EXPECT_EQ(at.segment, 3);
  EXPECT_EQ(at.offset, 42);
}

TEST(RuntimeTest, HandlersRunAsAChainAndMayEndTheProgramAgain) {
  std::vector<std::string> order;
  int code = rt::RunAsProgram([&] {
    rt::ExitProc() = [&] { order.push_back("first installed"); };
    rt::ExitHandler earlier = rt::ExitProc();
    rt::ExitProc() = [&, earlier] {
      order.push_back("last installed");
      rt::ExitProc() = earlier;  // runs after this one
      rt::Halt(7);
    };
  });
  EXPECT_EQ(order,
            (std::vector<std::string>{"last installed", "first installed"}));
  EXPECT_EQ(code, 7);
}

}  // namespace
