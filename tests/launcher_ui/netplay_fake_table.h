// A test double of the host's netplay table: every slot the netplay screens call, with scripted
// answers per test and a log of the calls in order. It exists only in tests; this program's host
// hands the launcher no table.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_netplay_table.h"

namespace cvx::test {

class FakeNetplay {
public:
  // Scripted answers.
  std::string last_error_code;  // empty: no error
  bool has_last_error = true;
  std::string display_name;
  std::vector<TessilLauncherCNetplayMember> members;
  TessilLauncherCNetplayLaunch launch{};
  int32_t launch_answer = 1;
  int32_t relay_via_ice = 0;
  std::string automatch_error_text;
  bool has_automatch_error = true;
  std::vector<TessilLauncherCNetplayChatMessage> lobby_chat;
  int32_t chat_send_answer = 0;
  int32_t report_answer = 0;
  int32_t signin_available_answer = 1;
  int32_t signin_state_answer = 0;  // 0 signed out, 1 waiting, 2 signed in, 3 failed
  int32_t signin_start_answer = 0;
  std::string signin_name;
  std::string signin_error_text;
  // What the host keeps to itself: a test checks that it never shows up in the launcher.
  std::string signin_token = "tok-7f3a9c-secret";

  // What was called, in order ("name" or "name arg...").
  std::vector<std::string> log;
  std::vector<std::string> sent;  // chat texts given to lobby_chat_send
  struct Report {
    std::vector<std::string> ids;
    std::string reason, note;
  };
  std::vector<Report> reports;

  int count(const std::string& call) const {
    int n = 0;
    for (const auto& l : log) n += l.rfind(call, 0) == 0;
    return n;
  }

  // A table whose every slot calls this double.
  TessilLauncherCNetplayCallbacks table() {
    TessilLauncherCNetplayCallbacks t;
    std::memset(&t, 0, sizeof t);
    t.user = this;
    t.accept_record = [](void* u, const char*, char*, int32_t) -> int32_t { return me(u)->note("accept_record"), 0; };
    t.settle = [](void* u, TessilLauncherCNetplayLaunch*) -> int32_t { return me(u)->note("settle"), 0; };
    t.release = [](void* u) { me(u)->note("release"); };
    t.last_error = [](void* u) -> const char* {
      me(u)->note("last_error");
      return me(u)->has_last_error ? me(u)->last_error_code.c_str() : nullptr;
    };
    t.lobby_display_name = [](void* u) -> const char* {
      me(u)->note("lobby_display_name");
      return me(u)->display_name.c_str();
    };
    t.lobby_member_count = [](void* u) -> int32_t {
      me(u)->note("lobby_member_count");
      return static_cast<int32_t>(me(u)->members.size());
    };
    t.lobby_member_get = [](void* u, int32_t i, TessilLauncherCNetplayMember* out) -> int32_t {
      me(u)->note("lobby_member_get " + std::to_string(i));
      if (i < 0 || i >= static_cast<int32_t>(me(u)->members.size())) return 0;
      *out = me(u)->members[static_cast<size_t>(i)];
      return 1;
    };
    t.launch_release = [](void* u) { me(u)->note("launch_release"); };
    t.launch_record = [](void* u, TessilLauncherCNetplayLaunch* out) -> int32_t {
      me(u)->note("launch_record");
      *out = me(u)->launch;
      return me(u)->launch_answer;
    };
    t.clear_last_error = [](void* u) {
      me(u)->note("clear_last_error");
      me(u)->last_error_code.clear();
    };
    t.lobby_chat_send = [](void* u, const char* text) -> int32_t {
      me(u)->note("lobby_chat_send");
      me(u)->sent.push_back(text);
      return me(u)->chat_send_answer;
    };
    t.lobby_chat_count = [](void* u) -> int32_t {
      me(u)->note("lobby_chat_count");
      return static_cast<int32_t>(me(u)->lobby_chat.size());
    };
    t.lobby_chat_get = [](void* u, int32_t i, TessilLauncherCNetplayChatMessage* out) -> int32_t {
      me(u)->note("lobby_chat_get");
      if (i < 0 || i >= static_cast<int32_t>(me(u)->lobby_chat.size())) return 0;
      *out = me(u)->lobby_chat[static_cast<size_t>(i)];
      return 1;
    };
    t.server_chat_send = [](void* u, const char*) -> int32_t { return me(u)->note("server_chat_send"), 0; };
    t.server_chat_count = [](void* u) -> int32_t { return me(u)->note("server_chat_count"), 0; };
    t.server_chat_get = [](void* u, int32_t, TessilLauncherCNetplayChatMessage*) -> int32_t {
      return me(u)->note("server_chat_get"), 0;
    };
    t.report_message = [](void* u, const char** ids, int32_t n, const char* reason, const char* note) -> int32_t {
      me(u)->note("report_message");
      Report r;
      for (int32_t i = 0; i < n; ++i) r.ids.push_back(ids[i]);
      r.reason = reason;
      r.note = note;
      me(u)->reports.push_back(r);
      return me(u)->report_answer;
    };
    t.automatch_error = [](void* u) -> const char* {
      me(u)->note("automatch_error");
      return me(u)->has_automatch_error ? me(u)->automatch_error_text.c_str() : nullptr;
    };
    t.lobby_relay_via_ice = [](void* u, int32_t) -> int32_t { return me(u)->note("lobby_relay_via_ice"), me(u)->relay_via_ice; };
    t.lobby_connect = [](void* u) { me(u)->note("lobby_connect"); };
    t.lobby_poll = [](void* u) { me(u)->note("lobby_poll"); };
    t.signin_available = [](void* u) -> int32_t {
      return me(u)->note("signin_available"), me(u)->signin_available_answer;
    };
    t.signin_start = [](void* u) -> int32_t { return me(u)->note("signin_start"), me(u)->signin_start_answer; };
    t.signin_state = [](void* u) -> int32_t { return me(u)->note("signin_state"), me(u)->signin_state_answer; };
    t.signin_display_name = [](void* u) -> const char* {
      me(u)->note("signin_display_name");
      return me(u)->signin_name.c_str();
    };
    t.signin_error = [](void* u) -> const char* {
      me(u)->note("signin_error");
      return me(u)->signin_error_text.c_str();
    };
    return t;
  }

  static TessilLauncherCNetplayMember member(int slot, const char* name, const char* account = "") {
    TessilLauncherCNetplayMember m;
    std::memset(&m, 0, sizeof m);
    m.slot = slot;
    std::strncpy(m.name, name, sizeof m.name - 1);
    std::strncpy(m.account, account, sizeof m.account - 1);
    return m;
  }
  static TessilLauncherCNetplayChatMessage message(int seq, const char* sender, const char* text,
                                                   const char* account = "", const char* id = "", int self = 0,
                                                   int system = 0) {
    TessilLauncherCNetplayChatMessage m;
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.sender, sender, sizeof m.sender - 1);
    std::strncpy(m.text, text, sizeof m.text - 1);
    std::strncpy(m.account, account, sizeof m.account - 1);
    std::strncpy(m.message_id, id, sizeof m.message_id - 1);
    m.self = self;
    m.system = system;
    m.sequence = seq;
    return m;
  }

private:
  static FakeNetplay* me(void* u) { return static_cast<FakeNetplay*>(u); }
  void note(const std::string& s) { log.push_back(s); }
};

}  // namespace cvx::test
