/*
 * Keeps a pending end signal, a shutdown hook and a small table of child pids in separate atomics,
 * so recording, polling and killing take no lock.
 */
#include "platform/end_request.h"

#include <signal.h>
#include <string.h>

#include <atomic>

namespace cvx::platform {

namespace {
std::atomic<int> s_signal{0};
std::atomic<WaitEnd> s_end{nullptr};
constexpr int kChildSlots = 8;
// Zero marks a free slot. Slots are claimed by compare-exchange, so two threads cannot take the
// same one; a ninth pid goes unrecorded.
std::atomic<int> s_children[kChildSlots];
}  // namespace

void note_stoppable_child(int pid) {
  for (auto& slot : s_children) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void forget_stoppable_child(int pid) {
  for (auto& slot : s_children) {
    int held = pid;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

void kill_stoppable_children() {
  // The second kill reaches a child that leads no process group, where the group kill finds
  // nothing.
  for (auto& slot : s_children)
    if (const int pid = slot.load(); pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
}

void note_end_request(int sig) { s_signal.store(sig); }

int end_request() { return s_signal.load(); }

void set_wait_end(WaitEnd end) { s_end.store(end); }

void end_stopped_wait() {
  if (WaitEnd end = s_end.load()) end();
}

std::string stopped_words(int sig) {
  const char* abbrev = sig > 0 ? ::sigabbrev_np(sig) : nullptr;
  return abbrev ? std::string("stopped by SIG") + abbrev : std::string("stopped by a signal");
}

}  // namespace cvx::platform
