#pragma once
// For platform/proc alone: the pseudo-terminal a child runs on where its
// output is shown.

#include <cstdint>

#include "platform/core/dos.h"
#include "platform/proc/child_fds.h"

namespace child_pty {

/// Opens the pair into `fds` (reader: the master side, read without
/// blocking), sized `columns` by `rows`.  Without input, a read from it
/// ends at once.
dos::Error OpenTerminal(child_fds::RunFds& fds, std::uint16_t columns,
                        std::uint16_t rows, bool with_input);

}  // namespace child_pty
