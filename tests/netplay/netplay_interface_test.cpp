// The netplay and lobby families in a build without the netplay library: every caller relies on
// these exact answers to stay on its offline path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netplay/netplay_interface.h"
#include "netplay/netplay_start_diag.h"

namespace {

// The calls return different integer types. Widening them all to long long lets one table hold
// both -1 and unsigned answers without a sign mix-up.
struct IntAnswer {
    const char* name;
    std::function<long long()> call;
    long long expected;
};

TEST(NetplayInterface, FixedAnswersOfEveryFamily) {
    // One representative of each rule plus every exception with a numeric answer.
    const std::vector<IntAnswer> cases = {
        {"active", [] { return psx_netplay_active(); }, 0},
        {"is_host", [] { return psx_netplay_is_host(); }, 0},
        {"is_resimulating", [] { return psx_netplay_is_resimulating(); }, 0},
        {"sim_tick", [] { return psx_netplay_sim_tick(); }, 0},
        {"cd_bisect_active", [] { return psx_netplay_cd_bisect_active(); }, 0},
        {"input_player", [] { return psx_netplay_input_player(); }, 0},
        {"request_save", [] { return psx_netplay_request_save(1); }, 0},
        {"request_load", [] { return psx_netplay_request_load(1); }, 0},
        {"peer_disconnected", [] { return psx_netplay_peer_disconnected(1500); }, 0},
        {"local_slot", [] { return psx_netplay_local_slot(); }, -1},
        {"local_port", [] { return psx_netplay_local_port(); }, -1},
        {"start", [] {
             // The configuration asks for netplay explicitly, so the -1 shows that starting is
             // refused even when enabled is set.
             PsxNetplayConfig c;
             psx_netplay_config_defaults(&c);
             c.enabled = 1;
             return psx_netplay_start(&c);
         }, -1},
        {"poll_admit", [] { return psx_netplay_poll_admit(); }, 1},
        {"input_delay", [] { return psx_netplay_input_delay(); }, 2},
        {"liveness", [] { return psx_netplay_running_liveness_timeout_ms(); }, 1500},
        {"rb_active", [] { return psx_netplay_rb_active(); }, 0},
        {"rb_sticky_bb_pc", [] { return psx_netplay_rb_sticky_bb_pc(); }, 0},
        {"sched_pre_admit", [] { return np_sched_pre_admit(); }, 0},
        {"sched_wire_for_sim", [] { return np_sched_wire_for_sim(12345u); }, 12345},
        {"sched_real_delay", [] { return np_sched_real_delay_enabled(); }, 1},
        {"lobby_connected", [] { return psx_lobby_connected(); }, 0},
        {"lobby_create", [] { return psx_lobby_create(); }, -1},
        {"lobby_set_ready", [] { return psx_lobby_set_ready(0); }, -1},
        {"lobby_connect", [] { return psx_lobby_connect(); }, -1},
        {"lobby_xfer_progress", [] { return psx_lobby_mod_xfer_progress(); }, -1},
        {"spectator_slot_base", [] { return psx_lobby_spectator_slot_base(); }, 64},
        {"seat_valid 0", [] { return psx_lobby_seat_valid(0); }, 1},
        {"seat_valid 7", [] { return psx_lobby_seat_valid(7); }, 1},
        {"seat_valid 8", [] { return psx_lobby_seat_valid(8); }, 0},
        {"guest_agent", [] { return psx_lobby_ice_take_guest_agent() == nullptr ? 0LL : 1LL; }, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;

    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_STREQ(psx_netplay_host_profile_status(), "host_profile_netplay_unavailable");
    EXPECT_STREQ(np_sched_admit_stall_tag(), "");
    EXPECT_STREQ(psx_lobby_game_version(), "0.1.2");
    EXPECT_STREQ(psx_lobby_display_name(), "");

    // Records handed out by the lobby read as all zero (valid word 0 = take the direct path).
    for (const void* rec : {psx_lobby_join_info(), static_cast<const void*>(psx_lobby_match_caps()), psx_lobby_mod_offer(),
                            psx_lobby_turn_credentials(), psx_lobby_bios_offer(), psx_lobby_memcard_offer()}) {
        // The pointers are never null, so a caller can read a record without testing the pointer
        // first. The loop reads 64 raw bytes, so a record shorter than that must not be added to
        // this list.
        ASSERT_NE(rec, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(rec);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }

    // Starts at 0 so that 0xFFFF must have been written by the call. Pad bits are clear when
    // pressed, so this value means that no button is down, and it is set although the answer is 0.
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    EXPECT_EQ(psx_netplay_live_pad_buttons(nullptr), 0);

    const char* tag = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(0, 0, 0, 0, 0, &tag), 1);
    EXPECT_STREQ(tag, "stub");

    // The program counter is cleared even though the answer is 0, so a caller must not count on
    // its old value after a failed recovery.
    uint32_t pc = 0x80010000u;
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(nullptr, &pc), 0);
    EXPECT_EQ(pc, 0u);
    // Each variable starts at 9, so a single one left unwritten would already make the sum differ
    // from 0.
    uint32_t t = 9, l = 9, r = 9;
    EXPECT_EQ(psx_netplay_input_desync(&t, &l, &r), 0);
    EXPECT_EQ(t + l + r, 0u);
}

TEST(NetplayInterface, TextBuffersAreCutAndTerminated) {
    struct Case {
        std::size_t size;
        const char* expected;
    };
    // The size includes the terminator: 1 leaves room for nothing else, 3 cuts "off" to "of", and
    // 8 holds it whole.
    for (const Case& c : {Case{1, ""}, Case{3, "of"}, Case{8, "off"}}) {
        char buf[8];
        // Filling with x before each call makes a missing terminator visible, because the text
        // would then run on into the x bytes.
        std::memset(buf, 'x', sizeof buf);
        uint32_t tick = 7;
        int32_t lead = 7;
        psx_netplay_admit_wait_info(buf, c.size, &tick, &lead);
        EXPECT_STREQ(buf, c.expected) << c.size;
        EXPECT_EQ(tick, 0u);
        EXPECT_EQ(lead, 0);
        std::memset(buf, 'x', sizeof buf);
        psx_netplay_link_diag(buf, c.size);
        EXPECT_STREQ(buf, c.expected) << c.size;
        int a = 5, b = 5;
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(psx_netplay_diag_snapshot(buf, c.size, &a, &b), 0);
        EXPECT_STREQ(buf, c.expected) << c.size;
        EXPECT_EQ(a + b, 0);
    }
    // A zero size never touches the buffer.
    char untouched = 'x';
    // The buffer is a single char, and null is accepted for the two numbers.
    psx_netplay_admit_wait_info(&untouched, 0, nullptr, nullptr);
    EXPECT_EQ(untouched, 'x');

    char token[16];
    uint32_t crc = 99;
    char text[8] = "junk";
    // "openbios" has 8 letters and needs 9 bytes. Unlike the text buffers above, the token is
    // never cut: 8 bytes give -1 and leave the checksum at 99, while 9 bytes are just enough.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, text, sizeof text), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 16, &crc, text, sizeof text), -1);
    EXPECT_EQ(crc, 99u);
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, &crc, text, sizeof text), 0);
    EXPECT_STREQ(token, "openbios");
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(text, "");

    char msg[12];
    EXPECT_EQ(psx_lobby_replay_room(nullptr, msg, sizeof msg), -1);
    // 12 bytes keep the first 11 characters, here including the space at the end, and the
    // terminator.
    EXPECT_STREQ(msg, "this build ");
    char full[64];
    EXPECT_EQ(psx_lobby_ingest_record(nullptr, full, sizeof full), -1);
    EXPECT_STREQ(full, "this build has no lobby client");
    // The old text goes back in before each call, so an empty string afterwards shows that the
    // call cleared the buffer itself.
    std::strcpy(full, "junk");
    EXPECT_EQ(psx_lobby_json_str(nullptr, nullptr, full, sizeof full), 0);
    EXPECT_STREQ(full, "");
    std::strcpy(full, "junk");
    EXPECT_EQ(psx_lobby_mod_xfer_failed(full, sizeof full), 0);
    EXPECT_STREQ(full, "");
}

TEST(NetplayInterface, PresentDigestCopyDropsTheResumePc) {
    CPUState src{};
    src.pc = 0x80012345u;
    src.gpr[4] = 77;
    CPUState dst{};
    // The answer is the destination pointer, so the call can be used directly as an argument. The
    // registers are copied and only the copy loses its program counter, while the source stays
    // ready to resume.
    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(&dst, &src), &dst);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[4], 77u);
    EXPECT_EQ(src.pc, 0x80012345u);
    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(nullptr, &src), nullptr);
}

TEST(NetplayInterface, LobbyUrlComesFromTheEnvironmentWhenSet) {
    unsetenv("PSX_NET_LOBBY_URL");
    // Kept as a string of its own, so the comparison below does not depend on what the returned
    // pointer refers to after the environment changes.
    const std::string built_in = psx_lobby_default_url();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(built_in.rfind("ws://", 0), 0u);
    EXPECT_NE(built_in.find(":8765"), std::string::npos);
    // An empty value counts as not set and gives the built-in address.
    setenv("PSX_NET_LOBBY_URL", "", 1);
    EXPECT_EQ(std::string(psx_lobby_default_url()), built_in);
    setenv("PSX_NET_LOBBY_URL", "ws://127.0.0.1:9000", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://127.0.0.1:9000");
    // Tests in one process share the environment, so the override must not stay behind.
    unsetenv("PSX_NET_LOBBY_URL");
}

// The variables cleared before each case below. One that is used in a case but missing here would
// carry over into the cases after it.
const char* const k_net_vars[] = {"PSX_NETPLAY", "PSX_NET_SLOT", "PSX_NET_SLOTS", "PSX_NET_INPUT_PLAYER",
                                  "PSX_NET_DELAY", "PSX_NET_PREDICTION", "PSX_NET_SESSION_ID", "PSX_NET_BIND",
                                  "PSX_NET_PEER", "PSX_NET_TRANSPORT", "PSX_NET_FORCE_TURN", "PSX_NET_MODE",
                                  "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES"};

TEST(NetplayConfig, DefaultsAndEnvironment) {
    PsxNetplayConfig c;
    // Filled with a non-zero pattern, so a field that the defaults forget to write would show up
    // as 0x5A bytes instead of passing by luck as 0.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    EXPECT_EQ(c.seat_map[8], 0);
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);

    // Longer than the bind field, which keeps 63 characters and the terminator. It has to outlive
    // the table, which holds only a pointer to its text and a lambda that refers to it.
    const std::string long_bind(80, '9');
    struct Case {
        const char* var;
        const char* value;
        std::function<bool(const PsxNetplayConfig&)> check;
    };
    // Numbers skip leading spaces, accept a sign and stop at the first other character, so "  -3x"
    // gives -3, while an empty value keeps the default. The session id must be read as unsigned,
    // as 4000000000 does not fit a 32-bit int. Transport and mode names need an exact spelling:
    // "LAN" is known and "Lan" is not, and "rbx" does not pass for "rb".
    const std::vector<Case> cases = {
        {"PSX_NETPLAY", "0", [](const PsxNetplayConfig& k) { return k.enabled == 0; }},
        {"PSX_NETPLAY", "yes", [](const PsxNetplayConfig& k) { return k.enabled == 1; }},
        {"PSX_NETPLAY", "", [](const PsxNetplayConfig& k) { return k.enabled == 0; }},
        {"PSX_NET_SLOT", "  -3x", [](const PsxNetplayConfig& k) { return k.slot == -3; }},
        {"PSX_NET_SLOTS", "", [](const PsxNetplayConfig& k) { return k.slots == 2; }},
        {"PSX_NET_DELAY", "+5", [](const PsxNetplayConfig& k) { return k.delay == 5; }},
        {"PSX_NET_SESSION_ID", "4000000000", [](const PsxNetplayConfig& k) { return k.session_id == 4000000000u; }},
        {"PSX_NET_BIND", long_bind.c_str(),
         [&](const PsxNetplayConfig& k) { return std::string(k.bind) == long_bind.substr(0, 63); }},
        {"PSX_NET_PEER", "127.0.0.1:7778", [](const PsxNetplayConfig& k) { return std::string(k.peer) == "127.0.0.1:7778"; }},
        {"PSX_NET_TRANSPORT", "LAN", [](const PsxNetplayConfig& k) { return k.transport == 2; }},
        {"PSX_NET_TRANSPORT", "ice", [](const PsxNetplayConfig& k) { return k.transport == 1; }},
        {"PSX_NET_TRANSPORT", "Lan", [](const PsxNetplayConfig& k) { return k.transport == 0; }},
        {"PSX_NET_MODE", "rb", [](const PsxNetplayConfig& k) { return k.mode == 1; }},
        {"PSX_NET_MODE", "rbx", [](const PsxNetplayConfig& k) { return k.mode == 0; }},
        {"PSX_NET_FORCE_TURN", "0", [](const PsxNetplayConfig& k) { return k.force_turn == 0; }},
        {"PSX_NET_GUEST_MEMCARD", "true", [](const PsxNetplayConfig& k) { return k.guest_memcard == 1; }},
        {"PSX_NET_HOST_SPECTATES", "1", [](const PsxNetplayConfig& k) { return k.host_spectates == 1; }},
    };
    for (const auto& tc : cases) {
        for (const char* v : k_net_vars) unsetenv(v);
        setenv(tc.var, tc.value, 1);
        // The order matters: the defaults wipe what the previous case left, and the environment
        // then changes only the fields it names. The other way round, the defaults would undo the
        // setting under test.
        psx_netplay_config_defaults(&c);
        psx_netplay_apply_env(&c);
        EXPECT_TRUE(tc.check(c)) << tc.var << "=" << tc.value;
        // Checked for each case, so the field stays terminated whether the value was short,
        // missing or cut.
        EXPECT_EQ(c.bind[sizeof c.bind - 1], '\0');
    }
    // A value starting with "0" clears the guest memory card switch that a launch may have set.
    for (const char* v : k_net_vars) unsetenv(v);
    setenv("PSX_NET_GUEST_MEMCARD", "0", 1);
    psx_netplay_config_defaults(&c);
    // Set by hand after the defaults, so the 0 at the end can only come from the environment.
    c.guest_memcard = 1;
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.guest_memcard, 0);
    for (const char* v : k_net_vars) unsetenv(v);
}

TEST(NetplayStartDiag, SwitchesAndConsumerNotes) {
    // Only the exact value "1" turns a switch on; each is read once per process.
    setenv("PSX_START_BISECT", "11", 1);
    setenv("PSX_START_BISECT_NO_CATCHUP", "true", 1);
    // All three variables must be set before the first call in the process that reads them,
    // because the first answer is kept. "11" and "true" are chosen to catch a check of the first
    // character or of any non-empty value.
    setenv("PSX_START_CONSUMER", "1", 1);
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    EXPECT_EQ(psx_start_bisect_no_catchup(), 0);
    // Changing the variable now has no effect, as the answer 0 was already stored.
    setenv("PSX_START_BISECT", "1", 1);
    EXPECT_EQ(psx_start_bisect_enabled(), 0);

    // Capturing starts before the first call for this switch, so that its ON line, printed once,
    // lands in the captured text. The second call must not print it again.
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_consumer_enabled(), 1);
    EXPECT_EQ(psx_start_consumer_enabled(), 1);
    // Counts its own calls from 1. The notes below pass their ticks themselves and do not depend
    // on it.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    psx_start_consumer_note(0, 10, 0xFFFF);  // first note of the slot: edge "-"
    psx_start_consumer_note(0, 10, 0xFFFF);  // same tick, same state: nothing
    psx_start_consumer_note(0, 11, 0xFFF7);  // Start pressed (bit 3 clear)
    psx_start_consumer_note(0, 12, 0xFFFF);  // released
    psx_start_consumer_note(3, 12, 0xFFF7);  // no such slot: nothing
    // This also ends the capture, so the messages of failing checks further down reach the real
    // stderr again.
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_START_BISECT");
    unsetenv("PSX_START_BISECT_NO_CATCHUP");
    unsetenv("PSX_START_CONSUMER");

    // Counts the places where the text occurs. Moving on by one character is enough to find the
    // next match and cannot loop on the same one.
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t p = err.find(needle); p != std::string::npos; p = err.find(needle, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("corvantix: start-consumer ON"), 1u);
    // Five notes give three lines: the repeated state and the unknown slot print nothing.
    EXPECT_EQ(count("corvantix: start-consumer n="), 3u);
    EXPECT_NE(err.find("n=1 mode=offline sim=10 slot=0 start=0 edge=- buttons=ffff"), std::string::npos) << err;
    // The number n counts printed lines and not calls, so the skipped repeat leaves no gap. The
    // arrow points down for a press and up for a release, and the buttons are shown in hex as they
    // were passed in.
    EXPECT_NE(err.find("n=2 mode=offline sim=11 slot=0 start=1 edge=\u2193 buttons=fff7"), std::string::npos) << err;
    EXPECT_NE(err.find("n=3 mode=offline sim=12 slot=0 start=0 edge=\u2191 buttons=ffff"), std::string::npos) << err;
    EXPECT_EQ(err.find("slot=3"), std::string::npos);
    // The bisect switches were read as off, so nothing of theirs may appear in the output.
    EXPECT_EQ(err.find("start-bisect"), std::string::npos);
}

}  // namespace
