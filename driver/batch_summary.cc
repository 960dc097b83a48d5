#include "driver/batch_summary.h"

#include <vector>

namespace driver {

BatchTally& BatchTally::operator+=(const BatchTally& other) {
  described += other.described;
  default_text += other.default_text;
  failed += other.failed;
  same_dos_name += other.same_dos_name;
  not_opened += other.not_opened;
  unwritable_names += other.unwritable_names;
  with_entry += other.with_entry;
  return *this;
}

std::string TallyText(const BatchTally& tally) {
  auto n = [](std::size_t count) { return std::to_string(count); };
  std::string text = n(tally.described) + " described, " +
                     n(tally.default_text) + " given the default text, " +
                     n(tally.failed) + " failed";
  if (tally.failed > 0) text += " (see ERROR.LOG)";
  text += ", " + n(tally.PassedBy()) + " passed by";
  std::vector<std::string> reasons;
  if (tally.with_entry > 0) {
    reasons.push_back(n(tally.with_entry) + " with an entry already");
  }
  if (tally.same_dos_name > 0) {
    reasons.push_back(n(tally.same_dos_name) +
                      " with the same DOS name as another");
  }
  if (tally.unwritable_names > 0) {
    reasons.push_back(n(tally.unwritable_names) +
                      " with a name no catalog line can hold");
  }
  if (tally.not_opened > 0) {
    reasons.push_back(n(tally.not_opened) + " not opened as a regular file");
  }
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    text += (i == 0 ? " (" : ", ") + reasons[i];
  }
  if (!reasons.empty()) text += ")";
  return text + ".";
}

}  // namespace driver
