#include "driver/batch_summary.h"

#include <string>

#include "gtest/gtest.h"

namespace {

TEST(BatchSummaryTest, SaysEachCountAndTheReasonsOfThosePassedBy) {
  struct Case {
    driver::BatchTally tally;
    std::string text;
  } cases[] = {
      {{}, "0 described, 0 given the default text, 0 failed, 0 passed by."},
      {{.described = 12, .default_text = 3},
       "12 described, 3 given the default text, 0 failed, 0 passed by."},
      {{.described = 1, .failed = 1},
       "1 described, 0 given the default text, 1 failed (see ERROR.LOG), 0 "
       "passed by."},
      {{.described = 12, .default_text = 3, .failed = 1, .same_dos_name = 2},
       "12 described, 3 given the default text, 1 failed (see ERROR.LOG), 2 "
       "passed by (2 with the same DOS name as another)."},
      {{.described = 10, .with_entry = 100000},
       "10 described, 0 given the default text, 0 failed, 100000 passed by "
       "(100000 with an entry already)."},
      {{.same_dos_name = 1,
        .not_opened = 2,
        .unwritable_names = 3,
        .with_entry = 4},
       "0 described, 0 given the default text, 0 failed, 10 passed by (4 with "
       "an entry already, 1 with the same DOS name as another, 3 with a name "
       "no catalog line can hold, 2 not opened as a regular file)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver::TallyText(c.tally), c.text);
  }
}

TEST(BatchSummaryTest, SumsDirectories) {
  driver::BatchTally total{.described = 1, .same_dos_name = 1};
  total += driver::BatchTally{.described = 2, .failed = 1, .not_opened = 1};
  EXPECT_EQ(total.described, 3u);
  EXPECT_EQ(total.failed, 1u);
  EXPECT_EQ(total.PassedBy(), 2u);
  EXPECT_EQ(total.Files(), 6u);
}

}  // namespace
