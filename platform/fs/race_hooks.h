#pragma once
// The moments between a check and the use that follows, where a directory
// others can write to may change: a name renamed away, a link put in its
// place.  After each the program works on what it opened, never the name;
// tests act there as an attacker could, to show it changes nothing.  In a
// run no hook is set: a point costs a call of an empty function.

#include <functional>

namespace race_hooks {

enum class Point {
  /// The archive is open and its extraction directory made; the archiver
  /// starts next.
  kArchiverStarting,
  /// A replacement file is ready beside the one it replaces; it takes over
  /// that one's owner and attributes and is renamed in next.
  kReplacing,
  /// A file has been opened to change its attributes; they change next.
  kAttributesChanging,
  /// A change to the catalog has been worked out from a reading of it; it
  /// is written next.
  kCatalogPlanned,
};

using Hook = std::function<void(Point)>;

/// The hook every point calls; empty in a run.
inline Hook& CurrentHook() {
  static Hook hook;
  return hook;
}

inline void Reach(Point point) {
  if (const Hook& hook = CurrentHook()) hook(point);
}

}  // namespace race_hooks
