#pragma once
// A configured copy of the built notepull, as the end-to-end tests run it:
// the executable copied, then the three settings written into it by
// notepull-config; and the fixture of the tests that run one.  For the test
// binaries that define NOTEPULL_BINARY and NOTEPULL_CONFIG_TOOL.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "config/settings.h"
#include "gtest/gtest.h"
#include "tests/test_util.h"

namespace testing_util {

/// True when `path` fits an archiver slot of the configuration; a test
/// failure naming it when not (the slot would cut it, and the program
/// would run something else).  A program of the build tree fits by way of
/// ShortPathCopy.
inline bool FitsArchiverSlot(const std::string& path) {
  if (path.size() <= decltype(config::Settings::arj)::kCapacity) return true;
  ADD_FAILURE() << "archiver path of " << path.size()
                << " characters, longer than the "
                << decltype(config::Settings::arj)::kCapacity
                << " of its slot: " << path;
  return false;
}

/// Sets the archiver slots of `settings`, as the setup form does; false
/// (and a test failure) when a path does not fit.
inline bool AssignArchivers(config::Settings& settings,
                            const std::string& pkunzip,
                            const std::string& arj) {
  if (!FitsArchiverSlot(pkunzip) || !FitsArchiverSlot(arj)) return false;
  settings.pkunzip.Assign(pkunzip);
  settings.arj.Assign(arj);
  return true;
}

/// Writes the ARJ path, the PKUNZIP path and the no-description text into
/// the notepull at `exe`; true when notepull-config did.  Forced: tests
/// give archivers that cannot run on purpose.
inline bool Configure(const std::string& exe, const std::string& arj,
                      const std::string& pkunzip, const std::string& no_desc) {
  if (!FitsArchiverSlot(arj) || !FitsArchiverSlot(pkunzip)) return false;
  return Sh(".", Quoted(NOTEPULL_CONFIG_TOOL) + " --force " + Quoted(exe) +
                     " " + Quoted(arj) + " " + Quoted(pkunzip) + " " +
                     Quoted(no_desc));
}

/// Copies the built notepull to `exe` and configures it.
inline bool ConfiguredCopy(const std::string& exe, const std::string& arj,
                           const std::string& pkunzip,
                           const std::string& no_desc) {
  std::filesystem::copy_file(NOTEPULL_BINARY, exe);
  return Configure(exe, arj, pkunzip, no_desc);
}

/// A configured copy of the real program in a directory of its own
/// (tools_), with the real arj and unzip and "<none>" as the default text,
/// and the directory it works in (dir_).
class ConfiguredProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = tools_ / "notepull";
    ASSERT_TRUE(
        ConfiguredCopy(exe_, "/usr/bin/arj", "/usr/bin/unzip", "<none>"));
  }
  /// Gives the copy other archivers.
  void Configure(const std::string& arj, const std::string& pkunzip) {
    ASSERT_TRUE(testing_util::Configure(exe_, arj, pkunzip, "<none>"));
  }
  /// Another PKUNZIP, the real arj.
  void Configure(const std::string& pkunzip) {
    Configure("/usr/bin/arj", pkunzip);
  }
  /// The bytes of the file `name` in dir_.
  std::string File(const std::string& name) const {
    return ReadFileBytes(dir_ / name);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(dir_ / name, bytes);
  }
  /// The program as cron runs it: no terminal, standard input /dev/null,
  /// everything it prints into a file (output_).  `args` as the shell
  /// reads them; `prefix` goes before the program (setpriv).  The exit
  /// code.
  int RunProgram(const std::string& args, const std::string& dir,
                 const std::string& prefix = "") {
    const std::string out = tools_ / "out.txt";
    const std::string rc = tools_ / "rc.txt";
    std::string command = prefix + Quoted(exe_) + " " + args + " </dev/null >" +
                          Quoted(out) + " 2>&1; echo $? >" + Quoted(rc);
    EXPECT_TRUE(Sh(dir, command)) << command;
    output_ = ReadFileBytes(out);
    return std::atoi(ReadFileBytes(rc).c_str());
  }

  TempDir tools_;
  TempDir dir_;
  std::string exe_;
  std::string output_;  // what the last RunProgram printed
};

}  // namespace testing_util
