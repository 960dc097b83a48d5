#pragma once
// The moments between a check and the use that follows it, where a
// directory others can write to may change under the program: a name
// renamed away, a link put in its place.  Everything after such a moment
// works on what was opened, never on the name again; tests put at each
// point what an attacker could do then, to show that it changes nothing.
// In a run no hook is set, and a point costs a test of an empty function.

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
