// The netplay double with the lobby browser's, the host and name dialogs' and automatch's slots on
// top of the shared ones, plus what those tests share: a working folder of their own, UDP ports
// held by this process, and the lines ImGui drew as text.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "netplay_fake_table.h"

namespace cvx::test {

// Stands in for the netplay callback table so the launcher's lobby, name and automatch code can
// run with no network. A test sets the public answer fields, hands the launcher the struct that
// table() returns, then checks the recorded calls. Each callback set here first writes its name to
// the inherited log, some with an argument, and then answers from the fields or stores what it was
// given. Fields are read at call time, so a test may change an answer between two frames without
// building the table again.
class FakeBrowser : public FakeNetplay {
public:
  // Scripted answers.
  std::string server_name;
  // Starts out connected, so a test that sets nothing takes the online path.
  int32_t connected = 1, connecting = 0;
  std::vector<TessilLauncherCNetplayLobbyInfo> lobbies;
  std::vector<TessilLauncherCNetplayOnlinePlayer> online;
  int32_t join_answer = 0, launch_ready = 0;
  // 0 lets the dialog close as created. The dialog tests use -4 for no free UDP port and -1 for
  // the general failure message.
  int32_t create_answer = 0;
  std::vector<TessilLauncherCNetplayAddress> addresses;
  std::string single_address;  // empty: local_address fails
  int32_t linked = 0, room_kind = 0, allow_spectators = 0;
  int32_t room_max = 0;  // 0 or 1: no answer
  // Handed back whatever count was requested; the request itself shows up only in the log and
  // leaves room_max alone.
  int32_t set_max_answer = -1;
  std::string rejected_name, account_rejected_name;  // refused by the filters
  std::string handle;
  std::vector<TessilLauncherCNetplayRuleset> rulesets;
  // automatch_state_answer as the tests drive it: 0 is idle, 1 is queued, 2 is an offer waiting
  // for the player's answer, 3 is accepted and waiting for the opponent.
  int32_t queue_answer = 0, automatch_state_answer = 0, automatch_available_answer = 1;
  int32_t offer_answer = 1;
  TessilLauncherCNetplayMatchOffer offer{};

  // What the launcher handed over.
  struct Join {
    // Owned copies, so a test can still compare them after the launcher has cleared or reused its
    // own text buffers.
    std::string id, password, bind;
  };
  std::vector<Join> joins;
  struct Create {
    std::string name, endpoint, password;
    int lan, max_players;
  };
  // One entry per attempt, including those answered with a failure code, so the size counts calls
  // and not rooms made.
  std::vector<Create> creates;
  std::vector<std::string> urls, display_names, pushed_blocks, queues;

  // Starts from the shared table and replaces slots in a copy. The lambdas capture nothing because
  // they must convert to plain C function pointers; their state arrives through the user pointer.
  // This object therefore has to outlive any use of the struct. To swap a single slot, a test
  // changes the struct the model points at, as the seats test does with room_max_players.
  TessilLauncherCNetplayCallbacks table() {
    TessilLauncherCNetplayCallbacks t = FakeNetplay::table();
    // The comma operator logs first and yields the second value. The returned pointer belongs to
    // server_name and holds only until that string is next changed.
    t.lobby_server_name = [](void* u) -> const char* { return me(u)->note("lobby_server_name"), me(u)->server_name.c_str(); };
    t.lobby_set_server_url = [](void* u, const char* url) {
      me(u)->note("lobby_set_server_url");
      me(u)->urls.push_back(url);
    };
    t.lobby_connected = [](void* u) -> int32_t { return me(u)->note("lobby_connected"), me(u)->connected; };
    t.lobby_connecting = [](void* u) -> int32_t { return me(u)->note("lobby_connecting"), me(u)->connecting; };
    t.lobby_set_display_name = [](void* u, const char* name) {
      me(u)->note("lobby_set_display_name");
      me(u)->display_names.push_back(name);
    };
    t.lobby_request_list = [](void* u) { me(u)->note("lobby_request_list"); };
    t.lobby_set_list_scope = [](void* u, int32_t scope) { me(u)->note("lobby_set_list_scope " + std::to_string(scope)); };
    t.lobby_list_count = [](void* u) -> int32_t {
      return me(u)->note("lobby_list_count"), static_cast<int32_t>(me(u)->lobbies.size());
    };
    t.lobby_list_get = [](void* u, int32_t i, TessilLauncherCNetplayLobbyInfo* out) -> int32_t {
      me(u)->note("lobby_list_get");
      // Index and count come from the same vector. An index outside it returns 0 and leaves the
      // output struct untouched.
      if (i < 0 || i >= static_cast<int32_t>(me(u)->lobbies.size())) return 0;
      *out = me(u)->lobbies[static_cast<size_t>(i)];
      return 1;
    };
    t.lobby_join = [](void* u, const TessilLauncherCNetplayLobbyInfo* l, const char* pw, const char* bind) -> int32_t {
      me(u)->note("lobby_join");
      // Building strings from these pointers requires non-null text; no password has to come as
      // "".
      me(u)->joins.push_back({l->id, pw, bind});
      return me(u)->join_answer;
    };
    t.lobby_launch_ready = [](void* u) -> int32_t { return me(u)->note("lobby_launch_ready"), me(u)->launch_ready; };
    t.online_count = [](void* u) -> int32_t {
      return me(u)->note("online_count"), static_cast<int32_t>(me(u)->online.size());
    };
    t.online_get = [](void* u, int32_t i, TessilLauncherCNetplayOnlinePlayer* out) -> int32_t {
      me(u)->note("online_get");
      if (i < 0 || i >= static_cast<int32_t>(me(u)->online.size())) return 0;
      *out = me(u)->online[static_cast<size_t>(i)];
      return 1;
    };
    t.lobby_startup_flag_a = [](void* u, int32_t v) { me(u)->note("lobby_startup_flag_a " + std::to_string(v)); };
    t.lobby_startup_flag_b = [](void* u, int32_t v) { me(u)->note("lobby_startup_flag_b " + std::to_string(v)); };
    t.push_blocked_accounts = [](void* u, const char* list) {
      me(u)->note("push_blocked_accounts");
      me(u)->pushed_blocks.push_back(list);
    };
    t.local_address = [](void* u, char* out, int32_t cap) -> int32_t {
      me(u)->note("local_address");
      if (me(u)->single_address.empty()) return 0;
      // Cuts the text to cap - 1 characters and still ends it with a zero byte, so a small caller
      // buffer is not overrun.
      std::snprintf(out, static_cast<size_t>(cap), "%s", me(u)->single_address.c_str());
      return 1;
    };
    t.local_address_get = [](void* u, int32_t i, TessilLauncherCNetplayAddress* out) -> int32_t {
      me(u)->note("local_address_get");
      // This class supplies no address count, so the 0 returned past the last entry is what marks
      // the end of the list.
      if (i < 0 || i >= static_cast<int32_t>(me(u)->addresses.size())) return 0;
      *out = me(u)->addresses[static_cast<size_t>(i)];
      return 1;
    };
    t.lobby_create = [](void* u, const char* name, const char* endpoint, const char* pw, const TessilLauncherCSettings*,
                        int32_t lan, int32_t max) -> int32_t {
      me(u)->note("lobby_create");
      // The settings argument is unnamed and not recorded; tests check match settings through the
      // separate lobby_set_ calls in the log.
      me(u)->creates.push_back({name, endpoint, pw, lan, max});
      return me(u)->create_answer;
    };
    t.lobby_linked_consoles = [](void* u) -> int32_t { return me(u)->note("lobby_linked_consoles"), me(u)->linked; };
    t.lobby_room_kind = [](void* u) -> int32_t { return me(u)->note("lobby_room_kind"), me(u)->room_kind; };
    t.lobby_set_room_kind = [](void* u, int32_t k) {
      me(u)->note("lobby_set_room_kind " + std::to_string(k));
      // Stored so that the next lobby_room_kind call reports the new choice, which lets a pick
      // made in the dialog last into the following frame.
      me(u)->room_kind = k;
    };
    t.lobby_set_max_players = [](void* u, int32_t n) -> int32_t {
      me(u)->note("lobby_set_max_players " + std::to_string(n));
      return me(u)->set_max_answer;
    };
    t.room_max_players = [](void* u, int32_t lan, int32_t) -> int32_t {
      // Only the LAN flag reaches the log; the last argument is ignored, so the answer is the same
      // for both room types.
      me(u)->note("room_max_players " + std::to_string(lan));
      return me(u)->room_max;
    };
    t.lobby_allow_spectators = [](void* u) -> int32_t {
      return me(u)->note("lobby_allow_spectators"), me(u)->allow_spectators;
    };
    t.lobby_set_allow_spectators = [](void* u, int32_t on) {
      me(u)->note("lobby_set_allow_spectators");
      me(u)->allow_spectators = on;
    };
    t.lobby_set_rollback = [](void* u, int32_t on) { me(u)->note("lobby_set_rollback " + std::to_string(on)); };
    t.lobby_set_input_delay = [](void* u, int32_t f) { me(u)->note("lobby_set_input_delay " + std::to_string(f)); };
    t.lobby_set_input_prediction = [](void* u, int32_t f) {
      me(u)->note("lobby_set_input_prediction " + std::to_string(f));
    };
    t.name_filter_rejects = [](void* u, const char* text) -> int32_t {
      me(u)->note(std::string("name_filter_rejects ") + text);
      // Exact, case-sensitive comparison. The empty check matters: without it, a test that rejects
      // nothing would refuse an empty name, because "" equals "".
      return !me(u)->rejected_name.empty() && me(u)->rejected_name == text;
    };
    t.account_name_rejected = [](void* u, const char* text) -> int32_t {
      me(u)->note("account_name_rejected");
      return !me(u)->account_rejected_name.empty() && me(u)->account_rejected_name == text;
    };
    t.signin_handle = [](void* u) -> const char* { return me(u)->note("signin_handle"), me(u)->handle.c_str(); };
    t.signout = [](void* u) { me(u)->note("signout"); };
    t.automatch_available = [](void* u) -> int32_t {
      return me(u)->note("automatch_available"), me(u)->automatch_available_answer;
    };
    t.automatch_ruleset_count = [](void* u) -> int32_t {
      return me(u)->note("automatch_ruleset_count"), static_cast<int32_t>(me(u)->rulesets.size());
    };
    t.automatch_ruleset_get = [](void* u, int32_t i, TessilLauncherCNetplayRuleset* out) -> int32_t {
      me(u)->note("automatch_ruleset_get");
      if (i < 0 || i >= static_cast<int32_t>(me(u)->rulesets.size())) return 0;
      *out = me(u)->rulesets[static_cast<size_t>(i)];
      return 1;
    };
    t.automatch_queue = [](void* u, const char* id) -> int32_t {
      me(u)->note("automatch_queue");
      me(u)->queues.push_back(id);
      return me(u)->queue_answer;
    };
    t.automatch_cancel = [](void* u) { me(u)->note("automatch_cancel"); };
    t.automatch_state = [](void* u) -> int32_t { return me(u)->note("automatch_state"), me(u)->automatch_state_answer; };
    // Fixed at 75 seconds, which the footer test expects to read as "Queued 1:15" (75 = 1 * 60 +
    // 15).
    t.automatch_queued_secs = [](void* u) -> int32_t { return me(u)->note("automatch_queued_secs"), 75; };
    t.automatch_waiting_count = [](void* u) -> int32_t { return me(u)->note("automatch_waiting_count"), 3; };
    t.automatch_match_get = [](void* u, TessilLauncherCNetplayMatchOffer* out) -> int32_t {
      me(u)->note("automatch_match_get");
      *out = me(u)->offer;
      return me(u)->offer_answer;
    };
    t.automatch_answer = [](void* u, int32_t a) { me(u)->note("automatch_answer " + std::to_string(a)); };
    return t;
  }

  static TessilLauncherCNetplayLobbyInfo lobby(const char* id, const char* name, int players = 1, int max = 2,
                                                int locked = 0, int latency = 40) {
    TessilLauncherCNetplayLobbyInfo l;
    // Zeroes the whole C struct first, so members not set below read as 0 or as empty text.
    std::memset(&l, 0, sizeof l);
    std::snprintf(l.id, sizeof l.id, "%s", id);
    std::snprintf(l.name, sizeof l.name, "%s", name);
    l.players = players;
    l.max_players = max;
    l.locked = locked;
    l.latency_ms = latency;
    return l;
  }
  static TessilLauncherCNetplayOnlinePlayer player(const char* name, const char* account, int self = 0) {
    TessilLauncherCNetplayOnlinePlayer p;
    std::memset(&p, 0, sizeof p);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.account, sizeof p.account, "%s", account);
    p.is_self = self;
    return p;
  }
  static TessilLauncherCNetplayAddress address(const char* addr, const char* label) {
    TessilLauncherCNetplayAddress a;
    std::memset(&a, 0, sizeof a);
    std::snprintf(a.address, sizeof a.address, "%s", addr);
    std::snprintf(a.label, sizeof a.label, "%s", label);
    return a;
  }

private:
  // The cast goes back the way the pointer came: void* to the base type first, then down to this
  // class. Going straight to FakeBrowser would give a wrong address if the base did not sit at
  // offset zero. It is valid only for a table whose user pointer is a FakeBrowser.
  static FakeBrowser* me(void* u) { return static_cast<FakeBrowser*>(static_cast<FakeNetplay*>(u)); }
  void note(const std::string& s) { log.push_back(s); }
};

// A fresh working folder for the test's lifetime (the network settings file is relative to it).
class ScratchFolder {
public:
  // The working folder belongs to the whole process, so tests using this cannot run side by side
  // on threads. The dialog fixture declares it before the UI harness, so it is built first and
  // destroyed last.
  ScratchFolder() {
    old_ = std::filesystem::current_path();
    // A writable array and not a literal pointer, because mkdtemp replaces the X characters in
    // place.
    char tmpl[] = "/tmp/cvx_netplay_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    // Leave the folder before deleting it, so the process is not left standing in a directory that
    // is gone.
    std::filesystem::current_path(old_);
    // With an error code, a failed removal is ignored; the other overload would throw out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path old_, dir_;
};

// UDP ports bound by this process on 0.0.0.0 (no SO_REUSEADDR) until destroyed.
class HeldUdpPorts {
public:
  // Both ends are included: (47301, 47301) holds one port. A port that cannot be bound clears all_
  // but the loop goes on, so the remaining ports are still held.
  explicit HeldUdpPorts(int first, int last) {
    for (int p = first; p <= last; ++p) {
      const int s = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      // Port and address are stored in network byte order: 47301 is 0xB8C5, stored as the bytes B8
      // C5.
      a.sin_port = htons(static_cast<uint16_t>(p));
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        fds_.push_back(s);
      } else {
        if (s >= 0) close(s);
        all_ = false;
      }
    }
  }
  ~HeldUdpPorts() {
    for (int s : fds_) close(s);
  }
  // Check this before relying on the ports being taken by this object; false means at least one of
  // them was not bound here. An empty range gives true.
  bool all() const { return all_; }

private:
  std::vector<int> fds_;
  bool all_ = true;
};

// The netplay ports 7777..7809 are fixed: tests that hold or probe them (in any process of the
// test run) take this lock for their duration, so that one never sees another's sockets. The lock
// lives in the build's test folder, so a test run leaves nothing in the system's temporary folder.
class FixedNetplayPortsLock {
public:
  FixedNetplayPortsLock() {
    // Close-on-exec matters because the lock belongs to the open file: a program started meanwhile
    // would inherit the descriptor and keep the lock after this object is gone.
    fd_ = open(CVX_BINARY_DIR "/tests/.netplay_fixed_ports.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    // Blocks until the current holder lets go. Each object opens the file anew, so a second one
    // nested in the same thread would wait for the first forever.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FixedNetplayPortsLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  // A copy would close the same descriptor twice and drop the lock while the other object still
  // counts on it.
  FixedNetplayPortsLock(const FixedNetplayPortsLock&) = delete;
  FixedNetplayPortsLock& operator=(const FixedNetplayPortsLock&) = delete;

private:
  int fd_ = -1;
};

// The lines ImGui rendered as text while `draw` ran, dialogs included. The end of a top-level
// window (a dialog) ends ImGui's log and empties a log kept in memory, so the log goes to a file,
// which keeps what was written before.
inline std::vector<std::string> logged_lines(const std::function<void()>& draw) {
  char path[] = "/tmp/cvx_imgui_log_XXXXXX";
  const int fd = mkstemp(path);
  // mkstemp is used for its unique name only; ImGui opens the file itself by path.
  if (fd >= 0) close(fd);
  std::remove(path);
  // -1 keeps ImGui's default depth for opening tree nodes while logging. Logging attaches to the
  // current window, so this has to run inside a frame.
  ImGui::LogToFile(-1, path);
  draw();
  // The end of a dialog may already have finished the log. If not, finish it here so that the text
  // is written out before the file is read.
  if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(path, "r");
  if (f) {
    char buf[1024];
    // Takes at most 1023 characters at a time, so a longer line comes back as several entries.
    while (std::fgets(buf, sizeof buf, f)) {
      std::string l = buf;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      if (!l.empty()) lines.push_back(l);  // the log's end adds a line break of its own
    }
    std::fclose(f);
  }
  std::remove(path);
  return lines;
}

}  // namespace cvx::test
