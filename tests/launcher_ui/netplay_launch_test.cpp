// Taking a settled match, the host's error codes, the local seat and the local memory card,
// against the fake netplay table; and the answers without a table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/netplay_screens.h"
#include "mods/launcher_mod_provider.h"
#include "netplay_fake_table.h"

using namespace cvx::launcher_ui;
using cvx::test::FakeNetplay;

namespace {

// Runs the launcher's shared netplay functions against a scripted host table and checks both the
// model they change and the calls they make. Each test gets a fresh fixture with a zeroed
// LauncherModel wired to a FakeNetplay. It scripts answers, calls functions such as
// np_ingest_last_error or np_try_launch, and reads back np_status, the modal flags, exit_request
// and the log. Cases within a test share one model and one double, so a step can depend on what
// earlier ones left behind; the log is cleared where a count has to start from zero.
class NetplayShared : public ::testing::Test {
protected:
  void SetUp() override {
    model = std::make_unique<LauncherModel>();
    // All bytes zero is the starting state the tests count on: empty texts, no profile, no game
    // loaded, exit_request 0. The cast to void* quiets compilers that warn about memset on a class
    // type.
    std::memset(static_cast<void*>(model.get()), 0, sizeof *model);
    table = fake.table();
    // The model points at the fixture's own table, so nulling a slot in table takes effect for the
    // model at once.
    model->netplay = &table;
    model->netplay_available = 1;
    model->mod_status[0] = '\0';
  }
  // A game file that passes the PLAY gate.
  void make_launchable() {
    model->rom_loaded = 1;
    std::snprintf(model->rom_path, sizeof model->rom_path, "/games/x.cue");
    std::snprintf(model->rom_size_text, sizeof model->rom_size_text, "600 MB");
    // Asks the launcher's own gate, so a new requirement there fails here and not as a puzzling
    // refusal later. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(launcher_model_can_launch(model.get()));
  }
  // Declared first and so destroyed last: table points to it, and the model points to table.
  FakeNetplay fake;
  TessilLauncherCNetplayCallbacks table{};
  std::unique_ptr<LauncherModel> model;
};

// Mod provider double: commit_netplay answers as scripted, error() gives its text.
struct FakeMods {
  int32_t commit_answer = 1;
  std::string error_text;
  std::string committed;
  TessilLauncherCModProvider provider() {
    TessilLauncherCModProvider p;
    std::memset(&p, 0, sizeof p);
    p.user = this;
    p.commit_netplay = [](void* u, const char* path) -> int32_t {
      auto* f = static_cast<FakeMods*>(u);
      // Stored whatever commit_answer says, so a test can check the path of a failed commit too.
      f->committed = path;
      return f->commit_answer;
    };
    p.error = [](void* u) -> const char* { return static_cast<FakeMods*>(u)->error_text.c_str(); };
    return p;
  }
};

}  // namespace

// Each row sends one host code through np_ingest_last_error and compares the whole status text.
// The last row is a code without a wording of its own, which must come out as "Lobby error: " plus
// the code. The relay and cooldown rows run with relay_via_ice 0 and an empty matchmaker text, so
// they cover the default wordings; the variants follow after the loop.
TEST_F(NetplayShared, ErrorCodesMapToTheirTexts) {
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
      {"ice_not_connected",
       "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
       "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
      {"host_relay_unproven",
       "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
       "connected, then press Play again."},
      {"host_relay_spectators", "A match carried by the host can't include spectators. Remove them and press Play again."},
      {"relay_unavailable",
       "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
       "forwarding/UPnP and remove any spectators."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tessil-net-server main."},
      {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"cooldown", "Matchmaking: Cooldown For Declining"},
      {"brand_new_code", "Lobby error: brand_new_code"},
  };
  for (const auto& c : cases) {
    // Log and status start afresh on every pass, so the text and the count of 1 belong to this
    // code alone.
    fake.log.clear();
    fake.last_error_code = c.code;
    model->np_status[0] = '\0';
    np_ingest_last_error(model.get(), &table);
    EXPECT_STREQ(model->np_status, c.text) << c.code;
    EXPECT_EQ(fake.count("clear_last_error"), 1) << c.code;
    // None of these codes concerns a name, so neither modal may open.
    EXPECT_FALSE(model->np_name_modal_open || model->np_host_modal_open) << c.code;
  }

  // An overlong code is cut at a character boundary.
  std::string code;
  // Two hundred characters of two bytes each, 400 bytes in all, so a cut at an odd offset after
  // the prefix would split one.
  for (int i = 0; i < 200; ++i) code += "\xC3\xA9";
  fake.last_error_code = code;
  np_ingest_last_error(model.get(), &table);
  const std::string status = model->np_status;
  ASSERT_LT(status.size(), sizeof model->np_status);
  EXPECT_EQ(status.rfind("Lobby error: ", 0), 0u);
  // The prefix is 13 bytes of ASCII. What follows must be a whole number of two-byte characters,
  // and an odd rest would mean a lone first byte at the end.
  EXPECT_EQ((status.size() - std::strlen("Lobby error: ")) % 2, 0u) << "no half character at the end";

  // The relay wording follows lobby_relay_via_ice.
  fake.relay_via_ice = 1;
  // The call before had the double's code cleared, so each step has to set one again.
  fake.last_error_code = "relay_unavailable";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(model->np_status,
               "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
               "connected and remove any spectators.");

  // The matchmaker's own text for a cooldown.
  fake.automatch_error_text = "Wait 30 s";
  fake.last_error_code = "cooldown";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(model->np_status, "Matchmaking: Wait 30 s");
}

TEST_F(NetplayShared, NameCodesOpenTheirModals) {
  std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Rude");
  // A marker that must survive both name codes: their texts belong in the modals and not in the
  // status line.
  std::snprintf(model->np_status, sizeof model->np_status, "before");
  fake.last_error_code = "name_rejected";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(model->np_name_error, "That name can't be used. Please pick another one.");
  // The refusal also empties the stored name, "Rude" until now.
  EXPECT_STREQ(model->settings.player_name, "");
  EXPECT_TRUE(model->np_name_modal_open);
  EXPECT_TRUE(model->np_name_prompted);
  EXPECT_STREQ(model->np_status, "before");
  EXPECT_EQ(fake.count("clear_last_error"), 1);
  // Handled once: the next frame finds no code.
  np_ingest_last_error(model.get(), &table);
  // Still 1: the double emptied its code on the first clear, and an empty code must not be cleared
  // again.
  EXPECT_EQ(fake.count("clear_last_error"), 1);

  fake.last_error_code = "lobby_name_rejected";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(model->np_host_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_TRUE(model->np_host_modal_open);
  EXPECT_STREQ(model->np_status, "before");

  // No code, a null code or no slot: nothing, and nothing cleared.
  fake.log.clear();
  // First the slot returns null, then the slot itself is null, then there is no table. The last
  // two cannot reach the double at all, so they mainly show that the function checks before it
  // calls.
  fake.has_last_error = false;
  np_ingest_last_error(model.get(), &table);
  table.last_error = nullptr;
  np_ingest_last_error(model.get(), &table);
  np_ingest_last_error(model.get(), nullptr);
  EXPECT_EQ(fake.count("clear_last_error"), 0);
}

// Each step removes one reason to refuse, in the order no session, nothing settled, no disc,
// failed mod commit, until the launch goes through. The steps must therefore keep their order.
TEST_F(NetplayShared, TryLaunchRefusalsAndSuccess) {
  // Session 0: ignored and not released.
  fake.launch.session = 0;
  np_try_launch(model.get());
  EXPECT_EQ(fake.count("launch_record"), 1);
  EXPECT_EQ(fake.count("launch_release"), 0);
  EXPECT_STREQ(model->np_status, "");
  // The slot says "nothing settled".
  fake.launch.session = 7;
  // Session 7 would do, so only the answer of 0 can stop the launch here.
  fake.launch_answer = 0;
  np_try_launch(model.get());
  EXPECT_EQ(fake.count("launch_release"), 0);
  fake.launch_answer = 1;

  // No verified disc: refused with the media noun, on standard error too, and released.
  model->media_noun = "Disc";
  testing::internal::CaptureStderr();
  np_try_launch(model.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "netplay: launch refused: no verified Disc selected\n");
  EXPECT_STREQ(model->np_status, "Cannot start: select your Disc first.");
  // A missing disc gives the record back to the host, unlike the failed commit further down.
  EXPECT_EQ(fake.count("launch_release"), 1);
  EXPECT_EQ(model->exit_request, 0);
  // An empty noun falls back to "ROM" in the message.
  model->media_noun = "";
  np_try_launch(model.get());
  EXPECT_STREQ(model->np_status, "Cannot start: select your ROM first.");

  // A failing mod commit: the record stays with the host.
  make_launchable();
  FakeMods mods;
  TessilLauncherCModProvider provider = mods.provider();
  // The model points to provider and provider to mods, so both locals must outlive the last
  // np_try_launch.
  model->mod_provider = &provider;
  mods.commit_answer = 0;
  mods.error_text = "feature X needs a file";
  fake.log.clear();
  np_try_launch(model.get());
  // Shows that the commit was really tried, with the path from make_launchable, before the
  // refusal.
  EXPECT_EQ(mods.committed, "/games/x.cue");
  EXPECT_STREQ(model->np_status, "Cannot start: feature X needs a file");
  // Because the record was not released, the same match can be tried again; the success step below
  // does just that.
  EXPECT_EQ(fake.count("launch_release"), 0);
  EXPECT_EQ(model->exit_request, 0);
  TessilLauncherCNetplayLaunch none{};
  // A launch refused at the commit must leave no trace of the match in the settings, so all bytes
  // are still zero.
  EXPECT_EQ(std::memcmp(model->settings.netplay_launch, &none, sizeof none), 0);

  // Success: the record goes into the settings record, is released, and the window ends as after PLAY.
  mods.commit_answer = 1;
  fake.launch.slot = 2;
  // A non-zero byte beyond session and slot makes the comparison below notice a copy that drops
  // the host's data.
  fake.launch.host_data[0] = 0xAB;
  fake.log.clear();
  np_try_launch(model.get());
  EXPECT_EQ(std::memcmp(model->settings.netplay_launch, &fake.launch, sizeof fake.launch), 0);
  EXPECT_EQ(fake.count("launch_release"), 1);
  EXPECT_EQ(model->exit_request, 1);
}

TEST_F(NetplayShared, GuessLocalSeat) {
  // Slots and indexes differ on purpose: "Me" sits at index 1 with slot 3, and "Odd" at index 2
  // with slot -1, so each result tells which value was used.
  fake.members = {FakeNetplay::member(0, "Host"), FakeNetplay::member(3, "Me"), FakeNetplay::member(-1, "Odd")};
  // The launch record's slot wins over a member with the same name elsewhere.
  std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Me");
  fake.launch.session = 5;
  fake.launch.slot = 1;
  // The name alone would give 3, so 1 can only come from the record.
  EXPECT_EQ(np_guess_local_seat(model.get()), 1);
  // Without a valid record: the member with the player's name.
  fake.launch.session = 0;
  EXPECT_EQ(np_guess_local_seat(model.get()), 3);
  // A member without a slot gives its index.
  std::snprintf(model->settings.player_name, sizeof model->settings.player_name, "Odd");
  EXPECT_EQ(np_guess_local_seat(model.get()), 2);
  // No stored name: the server's name for this player.
  model->settings.player_name[0] = '\0';
  fake.display_name = "Me";
  EXPECT_EQ(np_guess_local_seat(model.get()), 3);
  fake.display_name = "";
  // 0 is also the host's slot in this list, so the result alone does not tell a found seat from
  // the fallback.
  EXPECT_EQ(np_guess_local_seat(model.get()), 0);
  // No such member, no member slots, no user pointer, no table, or netplay unavailable: 0.
  fake.display_name = "Stranger";
  EXPECT_EQ(np_guess_local_seat(model.get()), 0);
  fake.display_name = "Me";
  table.lobby_member_get = nullptr;
  EXPECT_EQ(np_guess_local_seat(model.get()), 0);
  // Restores the slot nulled above, so that the missing user pointer is the only fault in the next
  // step.
  table = fake.table();
  table.user = nullptr;
  EXPECT_EQ(np_guess_local_seat(model.get()), 0);
  table = fake.table();
  model->netplay_available = 0;
  fake.log.clear();
  EXPECT_EQ(np_guess_local_seat(model.get()), 0);
  // With netplay unavailable the answer has to come without a single call to the host.
  EXPECT_TRUE(fake.log.empty());
  model->netplay = nullptr;
  // The flag says available but there is no table, so the pointer needs its own check.
  model->netplay_available = 1;
  EXPECT_EQ(np_guess_local_seat(model.get()), 0);
  EXPECT_EQ(np_guess_local_seat(nullptr), 0);
}

// The answer has three values: -1 without a profile or with one other than "psx", 0 for no usable
// card and 1 for a card. All steps concern the first card slot, index 0.
TEST_F(NetplayShared, LocalMemcard) {
  LauncherSystemProfile psx{};
  psx.id = "psx";
  LauncherSystemProfile other{};
  other.id = "snes";
  EXPECT_EQ(np_local_memcard_has_card(model.get()), -1);  // no profile
  model->profile = &other;
  EXPECT_EQ(np_local_memcard_has_card(model.get()), -1);
  model->profile = &psx;
  model->settings.memcard_enabled[0] = 0;
  EXPECT_EQ(np_local_memcard_has_card(model.get()), 0);
  model->settings.memcard_enabled[0] = 1;
  EXPECT_EQ(np_local_memcard_has_card(model.get()), 1);  // no file yet
  std::snprintf(model->settings.memcard_path[0], sizeof model->settings.memcard_path[0], "/cards/1.mcd");
  EXPECT_EQ(np_local_memcard_has_card(model.get()), 1);  // not inspected yet
  model->card_inspected[0] = 1;
  // Once the card is inspected, card_flag decides: 0 gives no card even though the slot is enabled
  // and has a path.
  model->card_flag[0] = 0;
  EXPECT_EQ(np_local_memcard_has_card(model.get()), 0);
  model->card_flag[0] = 1;
  EXPECT_EQ(np_local_memcard_has_card(model.get()), 1);
}

TEST_F(NetplayShared, WithoutTableNothingIsCalled) {
  // The table exists but netplay is not offered: the launch path never reaches it.
  model->netplay_available = 0;
  // A valid session is waiting, so if the flag were ignored, at least launch_record would appear
  // in the log.
  fake.launch.session = 9;
  np_try_launch(model.get());
  EXPECT_EQ(np_guess_local_seat(model.get()), 0);
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(model->exit_request, 0);
  model->netplay = nullptr;
  np_try_launch(model.get());
  // A null model must simply return, just as a model without a table does.
  np_try_launch(nullptr);
  EXPECT_STREQ(model->np_status, "");
}
