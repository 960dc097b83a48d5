#pragma once
// The fixture of the tests that run inside a platform session: started
// without the terminal before each test, its children given no input (so a
// test never reads the developer's terminal), ended after it.

#include "gtest/gtest.h"
#include "platform/proc/exec.h"
#include "platform/session.h"

namespace testing_util {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { StartSession({.use_terminal = false}); }
  void TearDown() override { session::EndSession(); }

  /// Starts the session (again) with `options`.
  static void StartSession(const session::SessionOptions& options) {
    session::StartSession(options);
    exec::SetChildInput(exec::ChildInput::kNone);
  }
};

}  // namespace testing_util
