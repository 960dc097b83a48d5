// The Ctrl-Break flags, set from signal handlers.

#include "platform/tty/ctrl_break.h"

#include <csignal>

namespace ctrl_break {
namespace {

volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_end_request = 0;
volatile std::sig_atomic_t g_break_enabled = 1;
volatile std::sig_atomic_t g_input_ended = 0;

}  // namespace

void SetBreakHandling(bool enabled) {
  g_break_enabled = enabled ? 1 : 0;
  g_break = 0;
}

bool BreakHandlingEnabled() { return g_break_enabled != 0; }

void SignalBreak() {
  if (g_break_enabled) g_break = 1;
}

void SignalEndRequest() { g_end_request = 1; }

void SignalInputEnded() { g_input_ended = 1; }

bool BreakPending() {
  return g_input_ended != 0 ||
         (g_break_enabled != 0 && (g_break != 0 || g_end_request != 0));
}

bool BreakSignalWaiting() {
  return g_end_request != 0 || (g_break_enabled != 0 && g_break != 0);
}

void ClearBreak() {
  g_break = 0;
  g_end_request = 0;
  g_input_ended = 0;
}

void ResetBreak() {
  ClearBreak();
  g_break_enabled = 1;
}

}  // namespace ctrl_break
