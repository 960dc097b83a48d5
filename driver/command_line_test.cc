#include "driver/command_line.h"

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// One FileSpec, and the switches in any letter case on either
// side of it; anything else is the usage text (nothing).
TEST(CommandLineTest, TakesOneFileSpecAndTheSwitchesAroundIt) {
  struct Case {
    std::vector<std::string> args;
    std::optional<driver::CommandLine> line;
  } cases[] = {
      {{"*.ZIP"}, driver::CommandLine{"*.ZIP", false, false}},
      {{"/NEW", "*.ZIP"}, driver::CommandLine{"*.ZIP", true, false}},
      {{"*.ZIP", "/new"}, driver::CommandLine{"*.ZIP", true, false}},
      {{"/S", "/srv/files"}, driver::CommandLine{"/srv/files", false, true}},
      {{"/srv/files/*.*", "/s"},
       driver::CommandLine{"/srv/files/*.*", false, true}},
      {{"/s", "/New", "*.*"}, driver::CommandLine{"*.*", true, true}},
      {{"*.*", "/S", "/NEW"}, driver::CommandLine{"*.*", true, true}},
      {{"/S", "*.*", "/S"}, driver::CommandLine{"*.*", false, true}},
      // /SETUP, a near switch and an argument beginning with '-' are
      // each a FileSpec.
      {{"/SETUP"}, driver::CommandLine{"/SETUP", false, false}},
      {{"/S", "/SETUP"}, driver::CommandLine{"/SETUP", false, true}},
      {{"/SUB"}, driver::CommandLine{"/SUB", false, false}},
      {{"-v"}, driver::CommandLine{"-v", false, false}},
      {{"/N"}, driver::CommandLine{"/N", false, false}},
      // None, two, or a request for help.
      {{}, std::nullopt},
      {{"/S"}, std::nullopt},
      {{"/NEW", "/s"}, std::nullopt},
      {{"a", "b"}, std::nullopt},
      {{"/S", "a", "b"}, std::nullopt},
      {{"/?"}, std::nullopt},
      {{"/S", "--help"}, std::nullopt},
      {{"-h", "/NEW"}, std::nullopt},
      {{"-?"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    const std::optional<driver::CommandLine> line =
        driver::ParseCommandLine(c.args);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (!line) continue;
    EXPECT_EQ(line->file_spec, c.line->file_spec);
    EXPECT_EQ(line->new_only, c.line->new_only);
    EXPECT_EQ(line->subdirectories, c.line->subdirectories);
  }
}

}  // namespace
