#include "platform/core/session_state.h"

namespace session_state {
namespace {

// The one static of the run's state, made before main; only the session's
// start replaces it.
SessionState* g_current = new SessionState;

}  // namespace

SessionState& Current() { return *g_current; }

namespace host {

void StartFresh() {
  delete g_current;
  g_current = new SessionState;
}

}  // namespace host
}  // namespace session_state
