// A test double of the host's netplay table: every slot the netplay screens call, with scripted
// answers per test and a log of the calls in order. It exists only in tests; this program's host
// hands the launcher no table.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_netplay_table.h"

namespace cvx::test {

// Plays the host's side of the netplay callback table for tests. table() fills a C struct with
// lambdas that find their way back to this object through the user pointer. A test sets the public
// fields, runs launcher code on the table, then reads log, sent, reports and pushed_blocks to see
// what happened. Each slot adds its name to log first, then answers from a field, from the answer
// map or with a fixed value. Answers are read at call time, so a script can change between calls
// without a new table. The object must stay alive and in place while a table made from it is in
// use.
class FakeNetplay {
public:
  // Scripted answers.
  std::string last_error_code;  // empty: no error
  // False makes last_error return a null pointer; true with an empty last_error_code returns an
  // empty string. Both mean no error, and the launcher must cope with either.
  bool has_last_error = true;
  std::string display_name;
  std::vector<TessilLauncherCNetplayMember> members;
  // Zeroed by default, so its session is 0 until a test sets one.
  TessilLauncherCNetplayLaunch launch{};
  // Return value of launch_record. The record is copied out even when this is 0, so a caller that
  // looks only at the record and not at the answer gets caught.
  int32_t launch_answer = 1;
  int32_t relay_via_ice = 0;
  std::string automatch_error_text;
  // False gives a null pointer from automatch_error, true the text, which may be empty. The launch
  // test expects the launcher's own cooldown wording for an empty text.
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

  // The room's slots: int answers by slot name (a default per slot when not scripted), the plan,
  // texts and the connection types.
  std::map<std::string, int32_t> answer;
  std::vector<TessilLauncherCNetplayPlanMod> plan;
  std::vector<int32_t> mod_progress;  // per plan index; -1 idle when missing
  std::string server_name, public_ip, relay_text, transfer_error_text, swap_name;
  // Handed out only while lobby_swap_request_pending is scripted non-zero.
  int32_t swap_from = -1;
  // id is separate from the entry's position in the list, so a test can use ids that differ from
  // the indexes and notice code that mixes up the two.
  struct ConnectionType {
    int32_t id;
    std::string name;
  };
  std::vector<ConnectionType> connection_types;
  std::vector<std::string> pushed_blocks;  // lists given to push_blocked_accounts

  // Only a missing key selects the fallback, so a scripted 0 wins over a default of 1. Each slot
  // passes its own fallback: unscripted, lobby_is_host gives 0, lobby_active 1 and
  // lobby_input_delay 6.
  int32_t a(const char* name, int32_t fallback = 0) const {
    auto it = answer.find(name);
    return it == answer.end() ? fallback : it->second;
  }

  // What was called, in order ("name" or "name arg...").
  std::vector<std::string> log;
  std::vector<std::string> sent;  // chat texts given to lobby_chat_send
  // One entry per report_message call, with the ids copied into strings so that they outlast the
  // caller's arrays.
  struct Report {
    std::vector<std::string> ids;
    std::string reason, note;
  };
  std::vector<Report> reports;

  // Prefix match: rfind from position 0 can only hit the start of an entry, so "lobby_kick" also
  // counts "lobby_kick 2". Names that begin alike are counted together too: "lobby_mod_download"
  // matches "lobby_mod_download_progress 0". Add the argument, as in "lobby_mod_download 0", to
  // tell them apart.
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& l : log) n += l.rfind(call, 0) == 0;
    return n;
  }

  // A table whose every slot calls this double.
  TessilLauncherCNetplayCallbacks table() {
    TessilLauncherCNetplayCallbacks t;
    // Leaves null in any slot not set below, which reads as an absent slot and not as garbage.
    std::memset(&t, 0, sizeof t);
    // The lambdas capture nothing, which is what lets them convert to plain function pointers, so
    // user is their only way to this object. Copies of the table share the same double.
    t.user = this;
    // The comma operator runs the logging first and then yields the value on its right, which fits
    // both into one return statement. Many slots below use the same form.
    t.accept_record = [](void* u, const char*, char*, int32_t) -> int32_t { return me(u)->note("accept_record"), 0; };
    t.settle = [](void* u, TessilLauncherCNetplayLaunch*) -> int32_t { return me(u)->note("settle"), 0; };
    t.release = [](void* u) { me(u)->note("release"); };
    t.last_error = [](void* u) -> const char* {
      me(u)->note("last_error");
      // Points into last_error_code, so the caller must copy the text before it calls
      // clear_last_error, which empties that string.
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
      // A bad index returns 0 and leaves the output untouched, so callers must check the answer
      // before reading the record. Testing for negatives here also keeps the size_t cast below in
      // range.
      if (i < 0 || i >= static_cast<int32_t>(me(u)->members.size())) return 0;
      *out = me(u)->members[static_cast<size_t>(i)];
      return 1;
    };
    t.launch_release = [](void* u) { me(u)->note("launch_release"); };
    // Reading does not use up the record: repeated calls give it again, and launch_release only
    // leaves a log entry. Tests therefore judge a release by its count.
    t.launch_record = [](void* u, TessilLauncherCNetplayLaunch* out) -> int32_t {
      me(u)->note("launch_record");
      *out = me(u)->launch;
      return me(u)->launch_answer;
    };
    t.clear_last_error = [](void* u) {
      me(u)->note("clear_last_error");
      // Changes the script itself, so the next last_error finds an empty code. That is how a test
      // can show that an error is handled just once.
      me(u)->last_error_code.clear();
    };
    t.lobby_chat_send = [](void* u, const char* text) -> int32_t {
      me(u)->note("lobby_chat_send");
      // Builds a string from the pointer, so text must not be null.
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
    // Server chat has no script: sending answers 0, the count is 0 and the get slot fills nothing
    // in, so these calls show up only in the log.
    t.server_chat_send = [](void* u, const char*) -> int32_t { return me(u)->note("server_chat_send"), 0; };
    t.server_chat_count = [](void* u) -> int32_t { return me(u)->note("server_chat_count"), 0; };
    t.server_chat_get = [](void* u, int32_t, TessilLauncherCNetplayChatMessage*) -> int32_t {
      return me(u)->note("server_chat_get"), 0;
    };
    // The parameter called note does not hide the logger here, because me(u)->note names the
    // member while plain note is the caller's text.
    t.report_message = [](void* u, const char** ids, int32_t n, const char* reason, const char* note) -> int32_t {
      me(u)->note("report_message");
      Report r;
      // With n of 0 the list stays empty and ids is not read. Reason and note are copied without a
      // check, so they must not be null.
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
    // The integer argument is ignored; one relay_via_ice answers for all values.
    t.lobby_relay_via_ice = [](void* u, int32_t) -> int32_t { return me(u)->note("lobby_relay_via_ice"), me(u)->relay_via_ice; };
    t.lobby_connect = [](void* u) { me(u)->note("lobby_connect"); };
    t.lobby_poll = [](void* u) { me(u)->note("lobby_poll"); };
    t.signin_available = [](void* u) -> int32_t {
      return me(u)->note("signin_available"), me(u)->signin_available_answer;
    };
    // Starting does not move signin_state_answer. A test plays the progress by setting the state
    // itself between calls.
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
    // The room.
    t.lobby_server_name = [](void* u) -> const char* {
      me(u)->note("lobby_server_name");
      return me(u)->server_name.c_str();
    };
    t.lobby_connected = [](void* u) -> int32_t { return me(u)->note("lobby_connected"), me(u)->a("lobby_connected"); };
    t.public_address = [](void* u, char* buf, int32_t n) -> int32_t {
      me(u)->note("public_address");
      // snprintf cuts to the caller's size and ends with a zero byte: "abcdef" with n of 4 arrives
      // as "abc".
      std::snprintf(buf, static_cast<size_t>(n), "%s", me(u)->public_ip.c_str());
      // Succeeds by default even when public_ip is empty, unlike the relay and transfer error
      // texts. To play a failure, script public_address as 0.
      return me(u)->a("public_address", 1);
    };
    t.lobby_leave = [](void* u) { me(u)->note("lobby_leave"); };
    t.lobby_active = [](void* u) -> int32_t { return me(u)->note("lobby_active"), me(u)->a("lobby_active", 1); };
    t.lobby_is_host = [](void* u) -> int32_t { return me(u)->note("lobby_is_host"), me(u)->a("lobby_is_host"); };
    t.lobby_move_member = [](void* u, int32_t from, int32_t to) -> int32_t {
      // Logs the seats in the order from, to, as in "lobby_move_member 1 2", but does not
      // rearrange members; a test that needs the new order must set it.
      me(u)->note("lobby_move_member " + std::to_string(from) + " " + std::to_string(to));
      return me(u)->a("lobby_move_member");
    };
    t.lobby_set_mods_ready = [](void* u, int32_t v) { me(u)->note("lobby_set_mods_ready " + std::to_string(v)); };
    // The settings record is neither read nor changed.
    t.lobby_start = [](void* u, TessilLauncherCSettings*) -> int32_t {
      return me(u)->note("lobby_start"), me(u)->a("lobby_start");
    };
    t.lobby_launch_ready = [](void* u) -> int32_t {
      return me(u)->note("lobby_launch_ready"), me(u)->a("lobby_launch_ready");
    };
    t.lobby_kick = [](void* u, int32_t slot) { me(u)->note("lobby_kick " + std::to_string(slot)); };
    t.lobby_input_delay = [](void* u) -> int32_t {
      return me(u)->note("lobby_input_delay"), me(u)->a("lobby_input_delay", 6);
    };
    // This setter and those like it below only log. After setting 3, lobby_input_delay still
    // answers 6 unless the test scripts another value.
    t.lobby_set_input_delay = [](void* u, int32_t v) { me(u)->note("lobby_set_input_delay " + std::to_string(v)); };
    t.lobby_room_size = [](void* u) -> int32_t { return me(u)->note("lobby_room_size"), me(u)->a("lobby_room_size"); };
    t.lobby_rollback_enabled = [](void* u) -> int32_t {
      return me(u)->note("lobby_rollback_enabled"), me(u)->a("lobby_rollback_enabled", 1);
    };
    t.lobby_set_rollback = [](void* u, int32_t v) { me(u)->note("lobby_set_rollback " + std::to_string(v)); };
    t.lobby_input_prediction = [](void* u) -> int32_t {
      return me(u)->note("lobby_input_prediction"), me(u)->a("lobby_input_prediction", 10);
    };
    t.lobby_set_input_prediction = [](void* u, int32_t v) {
      me(u)->note("lobby_set_input_prediction " + std::to_string(v));
    };
    t.lobby_multitap_analog = [](void* u) -> int32_t {
      return me(u)->note("lobby_multitap_analog"), me(u)->a("lobby_multitap_analog");
    };
    t.lobby_set_multitap_analog = [](void* u, int32_t v) {
      me(u)->note("lobby_set_multitap_analog " + std::to_string(v));
    };
    t.lobby_mods_download_cancel = [](void* u) { me(u)->note("lobby_mods_download_cancel"); };
    t.lobby_mods_download_progress = [](void* u) -> int32_t {
      return me(u)->note("lobby_mods_download_progress"), me(u)->a("lobby_mods_download_progress", -1);
    };
    t.lobby_mods_transfer_error = [](void* u, char* buf, int32_t n) -> int32_t {
      me(u)->note("lobby_mods_transfer_error");
      std::snprintf(buf, static_cast<size_t>(n), "%s", me(u)->transfer_error_text.c_str());
      // The answer follows from the text: 0 when empty, 1 otherwise. The buffer is written in both
      // cases.
      return me(u)->transfer_error_text.empty() ? 0 : 1;
    };
    t.lobby_linked_consoles = [](void* u) -> int32_t {
      return me(u)->note("lobby_linked_consoles"), me(u)->a("lobby_linked_consoles");
    };
    t.lobby_room_kind = [](void* u) -> int32_t { return me(u)->note("lobby_room_kind"), me(u)->a("lobby_room_kind"); };
    t.lobby_mod_plan_changed = [](void* u) { me(u)->note("lobby_mod_plan_changed"); };
    t.lobby_mod_plan_count = [](void* u) -> int32_t {
      me(u)->note("lobby_mod_plan_count");
      return static_cast<int32_t>(me(u)->plan.size());
    };
    t.lobby_mod_plan_get = [](void* u, int32_t i, TessilLauncherCNetplayPlanMod* out) -> int32_t {
      me(u)->note("lobby_mod_plan_get " + std::to_string(i));
      if (i < 0 || i >= static_cast<int32_t>(me(u)->plan.size())) return 0;
      *out = me(u)->plan[static_cast<size_t>(i)];
      return 1;
    };
    t.lobby_mod_plan_missing = [](void* u) -> int32_t {
      return me(u)->note("lobby_mod_plan_missing"), me(u)->a("lobby_mod_plan_missing");
    };
    t.lobby_mods_download_all = [](void* u) -> int32_t {
      return me(u)->note("lobby_mods_download_all"), me(u)->a("lobby_mods_download_all");
    };
    t.lobby_mods_can_download = [](void* u) -> int32_t {
      return me(u)->note("lobby_mods_can_download"), me(u)->a("lobby_mods_can_download", 1);
    };
    t.lobby_mod_download = [](void* u, int32_t i) -> int32_t {
      me(u)->note("lobby_mod_download " + std::to_string(i));
      return me(u)->a("lobby_mod_download");
    };
    t.lobby_mod_download_progress = [](void* u, int32_t i) -> int32_t {
      me(u)->note("lobby_mod_download_progress " + std::to_string(i));
      const auto& p = me(u)->mod_progress;
      // mod_progress may be shorter than plan: with three mods and {40}, index 0 gives 40 while 1
      // and 2 give -1.
      return (i >= 0 && i < static_cast<int32_t>(p.size())) ? p[static_cast<size_t>(i)] : -1;
    };
    t.lobby_request_seat = [](void* u, int32_t slot) -> int32_t {
      me(u)->note("lobby_request_seat " + std::to_string(slot));
      return me(u)->a("lobby_request_seat");
    };
    t.lobby_request_swap = [](void* u, int32_t slot) -> int32_t {
      me(u)->note("lobby_request_swap " + std::to_string(slot));
      return me(u)->a("lobby_request_swap");
    };
    t.lobby_swap_request_pending = [](void* u, char* name, int32_t n, int32_t* from) -> int32_t {
      me(u)->note("lobby_swap_request_pending");
      // Without a pending request, name and from stay unwritten.
      if (!me(u)->a("lobby_swap_request_pending")) return 0;
      std::snprintf(name, static_cast<size_t>(n), "%s", me(u)->swap_name.c_str());
      *from = me(u)->swap_from;
      return 1;
    };
    t.lobby_swap_answer = [](void* u, int32_t v) {
      me(u)->note("lobby_swap_answer " + std::to_string(v));
      // Either answer ends the request, so the next poll sees none. A second request needs the key
      // scripted again.
      me(u)->answer["lobby_swap_request_pending"] = 0;
    };
    t.lobby_swap_status = [](void* u) -> int32_t { return me(u)->note("lobby_swap_status"), me(u)->a("lobby_swap_status"); };
    t.lobby_swap_status_clear = [](void* u) {
      me(u)->note("lobby_swap_status_clear");
      // Overwrites the scripted status, so it reads 0 until a test sets it anew.
      me(u)->answer["lobby_swap_status"] = 0;
    };
    t.lobby_has_spectators = [](void* u) -> int32_t {
      return me(u)->note("lobby_has_spectators"), me(u)->a("lobby_has_spectators");
    };
    t.lobby_spectator_count = [](void* u) -> int32_t {
      return me(u)->note("lobby_spectator_count"), me(u)->a("lobby_spectator_count");
    };
    t.lobby_spectator_first_slot = [](void* u, int32_t) -> int32_t {
      return me(u)->note("lobby_spectator_first_slot"), me(u)->a("lobby_spectator_first_slot");
    };
    t.lobby_set_memcard_offer = [](void* u, int32_t has, int32_t offer) {
      me(u)->note("lobby_set_memcard_offer " + std::to_string(has) + " " + std::to_string(offer));
    };
    t.lobby_guest_memcards_allowed = [](void* u) -> int32_t {
      return me(u)->note("lobby_guest_memcards_allowed"), me(u)->a("lobby_guest_memcards_allowed", 1);
    };
    t.lobby_set_guest_memcards_allowed = [](void* u, int32_t v) {
      me(u)->note("lobby_set_guest_memcards_allowed " + std::to_string(v));
    };
    t.lobby_host_may_spectate = [](void* u) -> int32_t {
      return me(u)->note("lobby_host_may_spectate"), me(u)->a("lobby_host_may_spectate");
    };
    t.push_blocked_accounts = [](void* u, const char* list) {
      me(u)->note("push_blocked_accounts");
      // A null list is recorded as an empty string, so each call adds exactly one entry.
      me(u)->pushed_blocks.push_back(list ? list : "");
    };
    t.connection_type_count = [](void* u) -> int32_t {
      me(u)->note("connection_type_count");
      return static_cast<int32_t>(me(u)->connection_types.size());
    };
    t.connection_type_get = [](void* u, int32_t i, int32_t* id) -> const char* {
      me(u)->note("connection_type_get");
      // A bad index gives a null name and leaves id alone. A good one returns a pointer into
      // connection_types, valid until that vector or the name changes.
      if (i < 0 || i >= static_cast<int32_t>(me(u)->connection_types.size())) return nullptr;
      *id = me(u)->connection_types[static_cast<size_t>(i)].id;
      return me(u)->connection_types[static_cast<size_t>(i)].name.c_str();
    };
    t.connection_type_current = [](void* u) -> int32_t {
      return me(u)->note("connection_type_current"), me(u)->a("connection_type_current");
    };
    // Only logged: connection_type_current keeps giving its scripted answer.
    t.connection_type_set = [](void* u, int32_t id) { me(u)->note("connection_type_set " + std::to_string(id)); };
    t.lobby_relay_info = [](void* u, char* buf, int32_t n) -> int32_t {
      me(u)->note("lobby_relay_info");
      std::snprintf(buf, static_cast<size_t>(n), "%s", me(u)->relay_text.c_str());
      return me(u)->relay_text.empty() ? 0 : 1;
    };
    t.lobby_set_ready = [](void* u, int32_t v) { me(u)->note("lobby_set_ready " + std::to_string(v)); };
    // Returned by value, so a test can null single slots in its copy and get a full table back by
    // calling table() again.
    return t;
  }

  static TessilLauncherCNetplayMember member(int slot, const char* name, const char* account = "") {
    TessilLauncherCNetplayMember m;
    // The zero fill also ends the strings: strncpy below writes at most size minus 1 bytes, so the
    // last byte stays 0 and a long name is cut.
    std::memset(&m, 0, sizeof m);
    m.slot = slot;
    std::strncpy(m.name, name, sizeof m.name - 1);
    std::strncpy(m.account, account, sizeof m.account - 1);
    return m;
  }
  // The defaults describe an ordinary message from another player: no account, no id, and both
  // self and system 0. Long texts are cut as in member().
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
  // Valid only for the pointer that table() stored. With user set to null, a slot call would work
  // on a null object, so launcher code has to check user before calling.
  static FakeNetplay* me(void* u) { return static_cast<FakeNetplay*>(u); }
  void note(const std::string& s) { log.push_back(s); }
};

}  // namespace cvx::test
