#pragma once
// The state of one run: the emulated PC (video memory, the BIOS's data, the
// key buffer, the console), the terminal that shows it, the run's
// arguments and its way out.  Each part that keeps state has its own slot
// and type; a new session starts from an empty state, so no part is reset
// by hand.  Statics outside it are only what a signal handler must reach.

#include <array>
#include <cstddef>
#include <memory>

namespace session_state {

/// One part's state; each part derives its own type from it.
struct Part {
  virtual ~Part() = default;
};

/// One slot a part; a slot holds the one type its part gives it.
enum class Slot : std::size_t {
  kRuntime,   // runtime.cc: the termination status and the exit handlers
  kVideo,     // bios.cc: video memory, cursor, mode, font, shift flags
  kKeyboard,  // keyboard.cc: the input and the key buffer
  kConsole,   // console.cc: the attribute, the pending scan code, the lines
  kTerminal,  // terminal.cc: what the terminal shows and holds back
  kSession,   // session.cc: the run's arguments
  kDrives,    // drive_table.cc: the drives and their current directories
  kScreen,    // screen/screen.cc: the video segment the adapter gave
  kChildren,  // platform/proc/exec.cc: the children's input and output
  kWindow,    // archive/window_exec.cc: the child's window and its cursor
  kGroups,    // catalog/catalog_changes.cc: the catalog's pending group
  kProgress,  // driver/progress.cc: the directory's place, the observer
  kCount
};

class SessionState {
 public:
  /// The part of `slot`, made fresh on first use (on the main thread: the
  /// session's start or the part's first call).
  template <typename T>
  T& Get(Slot slot) {
    std::unique_ptr<Part>& part = parts_[static_cast<std::size_t>(slot)];
    if (!part) part = std::make_unique<T>();
    return static_cast<T&>(*part);
  }

 private:
  std::array<std::unique_ptr<Part>, static_cast<std::size_t>(Slot::kCount)>
      parts_;
};

/// The run's state: the one way a part reaches what it keeps.
SessionState& Current();

}  // namespace session_state

// For the session (platform/session.h) only.
namespace session_state::host {

/// Drops every part's state: the next call of each part starts afresh.
void StartFresh();

}  // namespace session_state::host
