#pragma once
// The three settings a batch works with, as the configuration block holds
// them (config.h): read once when the program starts and handed down by
// value to the parts that use them.

#include "platform/core/short_string.h"

namespace config {

struct Settings {
  ShortString<50> arj;
  ShortString<50> pkunzip;
  /// The description of a file without FILE_ID.DIZ.
  ShortString<40> no_desc_text;
};

}  // namespace config
