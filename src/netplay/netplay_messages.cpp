/*
 * Turns netplay states and failures into text for the player, and makes the small decisions that
 * peers have to settle: boot mode, BIOS image, LAN version and game, transport, and which session
 * slot each hub connection gets. The functions keep no state between calls; the only shared data
 * is the constant BIOS table. Functions that fill a text buffer empty it first through take_out,
 * so an early return leaves an empty string. For the BIOS, a parsed CRC feeds netplay_bios_settle,
 * whose result is then named by token and CRC or explained as a refusal.
 */
#include "netplay/netplay_messages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// False means there is not even room for a terminator, and the caller must return without writing.
bool take_out(char* out, std::size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    return true;
}

// The n-th line (0-based) of a line-feed separated text, cleaned character by character.
template <typename Clean>
void copy_line(const char* text, int line, char* out, std::size_t size, Clean clean) {
    if (!take_out(out, size) || !text) return;
    const char* p = text;
    for (int i = 0; i < line; ++i) {
        p = std::strchr(p, '\n');
        if (!p) return;
        ++p;
    }
    std::size_t n = 0;
    // n + 1 < size keeps one byte for the terminator: with size 4, "1.2.3" is cut to "1.2".
    // Stopping at a carriage return as well keeps it out of the result when lines end in CR LF.
    while (n + 1 < size && p[n] && p[n] != '\r' && p[n] != '\n') {
        out[n] = clean(static_cast<unsigned char>(p[n]));
        ++n;
    }
    out[n] = '\0';
}

// Null gives an empty string. Line ends are removed only at the back, so a leading line feed stays
// and makes a comparison fail.
std::string trimmed(const char* s) {
    if (!s) return {};
    while (*s == ' ' || *s == '\t') ++s;
    std::string t(s);
    while (!t.empty() && (t.back() == '\t' || t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    return t;
}

// Accepts 1 to max characters of printable ASCII. With max 80, a text of 80 passes and one of 81
// fails at index 80, so no more than max + 1 bytes are read. A localised message with bytes above
// 0x7E is refused.
bool printable_text(const char* s, std::size_t max) {
    if (!s || !*s) return false;
    std::size_t n = 0;
    for (; s[n]; ++n) {
        const auto c = static_cast<unsigned char>(s[n]);
        if (c < 0x20 || c > 0x7E || n >= max) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Matched by CRC in netplay_bios_describe_crc. The bound is written out, so a fifth row does not
// compile until it is raised. 524288 bytes is 512 KiB.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u},
};

// The match is exact and case-sensitive. Null or an unknown token gives null, so the caller needs
// its own fallback; the text is a static literal and is not freed.
const char* netplay_exit_reason_text(const char* reason) {
    static const struct {
        const char* token;
        const char* text;
    } k_reasons[] = {
        {"netplay_boot_mismatch",
         "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
        {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
        {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
        {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
        {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
        {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    };
    if (!reason) return nullptr;
    for (const auto& r : k_reasons)
        if (std::strcmp(r.token, reason) == 0) return r.text;
    return nullptr;
}

// library_present is tested first and overrides the code. stage counts only when code is -3, and
// the system error is shown only for stages 1 and 3.
void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer, int stage,
                                int sys_errno, const char* sys_text, char* out, size_t size) {
    if (!take_out(out, size)) return;
    if (!bind) bind = "";
    if (!peer) peer = "";
    std::string host, port;
    if (const char* colon = std::strrchr(bind, ':')) {
        const std::size_t host_len = static_cast<std::size_t>(colon - bind);
        if (host_len < 64) {
            host = host_len ? std::string(bind, host_len) : std::string("0.0.0.0");
            port = colon + 1;
        }
    }
    // Large enough for the longest case: 14 characters of lead-in, 11 for the number, 2 for the
    // separator, 80 of message, a bracket and the terminator make 109.
    char sys_part[112];
    // Only a short, plain message from the system goes into the player's text.
    if (printable_text(sys_text, 80))
        std::snprintf(sys_part, sizeof sys_part, "(system error %d: %s)", sys_errno, sys_text);
    else
        std::snprintf(sys_part, sizeof sys_part, "(system error %d)", sys_errno);

    const char* h = host.c_str();
    const char* p = port.c_str();
    if (!library_present) {
        std::snprintf(out, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3 && stage == 1) {
        // The same error has a different number on each platform: the small values are POSIX ones,
        // where Linux and macOS differ for the two cases below (98 and 48, 99 and 49), and the
        // 10000 range is Winsock.
        if (sys_errno == 13 || sys_errno == 10013)
            std::snprintf(out, size,
                          "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating system does "
                          "not allow this port. Choose another port and start again.",
                          p, h, sys_errno);
        else if (sys_errno == 48 || sys_errno == 98 || sys_errno == 10048)
            std::snprintf(out, size,
                          "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or the "
                          "operating system holds that port. Choose another port and start again.",
                          p, h, sys_errno);
        else if (sys_errno == 49 || sys_errno == 99 || sys_errno == 10049)
            std::snprintf(out, size,
                          "Netplay could not listen on %.15s (system error %d). That address is not one of this "
                          "computer's addresses. Check the listen address and start again.",
                          h, sys_errno);
        else
            std::snprintf(out, size, "Netplay could not open UDP port %.5s on %.15s %s.", p, h, sys_part);
    } else if (code == -3 && stage == 3) {
        std::snprintf(out, size, "Netplay could not open a network socket %s.", sys_part);
    } else if (code == -3 && stage == 2) {
        std::snprintf(out, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.", bind);
    } else if (code == -3 && stage == 4) {
        std::snprintf(out, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.", peer);
    } else if (code == -3) {
        std::snprintf(out, size, "Netplay could not start its connection on %.60s.", bind);
    } else if (code == -4) {
        std::snprintf(out, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(out, size, "Netplay could not start (code %d).", code);
    }
}

// Overwrites agreed with the local flags, reduced to 0 or 1, and reports whether any differed.
// Local {2,0,0} against agreed {1,0,1} returns 1 for the third flag and leaves {1,0,0}; a second
// call then returns 0, so the first answer must be kept.
int netplay_boot_mode_settle(const PsxBootMode* local, PsxBootMode* agreed) {
    if (!local || !agreed) return 0;
    int differs = 0;
    for (int i = 0; i < 3; ++i) {
        const int32_t l = local->flags[i] ? 1 : 0;
        if (l != (agreed->flags[i] ? 1 : 0)) differs = 1;
        agreed->flags[i] = l;
    }
    return differs;
}

// A start_ms of 0 means no mismatch is being timed. The unsigned subtraction survives a clock
// wrap: start 0xFFFFFF00 and now 0x100 give 512 ms.
int netplay_boot_mismatch_final(uint32_t start_ms, uint32_t now_ms, uint32_t hold_ms) {
    return (start_ms != 0 && now_ms - start_ms >= hold_ms) ? 1 : 0;
}

void netplay_lan_join_version(const char* text, char* out, size_t size) {
    copy_line(text, 6, out, size, [](unsigned char c) { return (c < 0x20 || c > 0x7E) ? '?' : static_cast<char>(c); });
}

// Unlike the version line, bytes from 0x80 up are kept, so a UTF-8 title survives; only control
// characters become '?'.
void netplay_lan_join_game(const char* text, char* out, size_t size) {
    copy_line(text, 7, out, size, [](unsigned char c) { return (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c); });
}

// A blank version counts as "dev", so two blanks match, and a blank matches "dev".
int netplay_lan_version_ok(const char* a, const char* b) {
    std::string ta = trimmed(a), tb = trimmed(b);
    if (ta.empty()) ta = "dev";
    if (tb.empty()) tb = "dev";
    return ta == tb ? 1 : 0;
}

// Here a blank never matches, not even another blank: two unidentified games are not taken to be
// the same.
int netplay_lan_game_ok(const char* a, const char* b) {
    const std::string ta = trimmed(a), tb = trimmed(b);
    return (!ta.empty() && ta == tb) ? 1 : 0;
}

// Kind 0 is OpenBIOS, 1 a shared retail image given by its CRC, and 2 a refusal naming up to two
// members. Null or empty input leaves kind 0.
void netplay_bios_settle(PsxBiosSettlement* out, const PsxBiosMember* m, int count) {
    if (!out) return;
    *out = PsxBiosSettlement{0, 0, -1, -1};
    if (!m || count < 1) return;
    bool all_accept = true;
    for (int i = 0; i < count; ++i)
        if (m[i].offered && !m[i].accepts_openbios) all_accept = false;
    // A retail problem is a refusal only if some member cannot take OpenBIOS; otherwise the preset
    // kind 0 stands and the match goes ahead on OpenBIOS.
    auto refuse = [&](int a, int b) {
        if (!all_accept) *out = PsxBiosSettlement{2, 0, a, b};
    };
    int first = -1;
    for (int i = 0; i < count; ++i) {
        const bool usable = m[i].offered && m[i].has_retail && m[i].retail_crc != 0;
        if (!usable) return refuse(i, -1);
        if (first < 0) first = i;
        else if (m[i].retail_crc != m[first].retail_crc) return refuse(first, i);
    }
    // Reached only when all members hold the same retail image. Preferring OpenBIOS is tested
    // first, so a member with both flags set does not count as insisting on retail.
    bool any_prefers = false, retail_insisted = false;
    for (int i = 0; i < count; ++i) {
        if (!m[i].offered) continue;
        if (m[i].prefers_openbios) any_prefers = true;
        else if (m[i].requires_retail && m[i].has_retail) retail_insisted = true;
    }
    // Retail wins unless OpenBIOS is accepted by all, preferred by someone and opposed by nobody.
    // Two accepting members, one of whom prefers it, get kind 0; if the other requires retail,
    // both get kind 1.
    if (!(all_accept && any_prefers && !retail_insisted)) *out = PsxBiosSettlement{1, m[first].retail_crc, -1, -1};
}

// The token tells only the kind; which retail image was settled on is carried by the CRC.
const char* netplay_bios_token(int kind) { return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : ""; }

// CRC 0 stands for "no image" and gives an empty string. Leading zeros are kept, so 0xABCD becomes
// "0000abcd", the eight digits netplay_bios_parse_crc requires.
void netplay_bios_format_crc(uint32_t crc, char* out, size_t size) {
    if (!take_out(out, size) || crc == 0) return;
    std::snprintf(out, size, "%08x", crc);
}

// Returns 0 for anything malformed, and "00000000" reads the same way. A short text is rejected at
// its terminator, before anything past it is read.
uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t crc = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else return 0;
        crc = crc << 4 | d;
    }
    for (const char* p = text + 8; *p; ++p)
        if (*p != '\t' && *p != '\n' && *p != '\r' && *p != ' ') return 0;
    return crc;
}

void netplay_bios_describe_crc(uint32_t crc, char* out, size_t size) {
    if (!take_out(out, size)) return;
    for (const auto& img : psx_known_bios_images)
        if (img.crc32 == crc) {
            std::snprintf(out, size, "%s", img.label);
            return;
        }
    std::snprintf(out, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const PsxBiosSettlement* s, const PsxBiosMember* m, int count, char* out,
                                   size_t size) {
    if (!take_out(out, size) || !s || s->kind != 2) return;
    // netplay_bios_settle sets member_b to -1 when one member lacks a usable image, which leads to
    // the second message; two valid indexes mean that the images differ.
    if (m && s->member_a >= 0 && s->member_a < count && s->member_b >= 0 && s->member_b < count) {
        char a[32], b[32];
        netplay_bios_describe_crc(static_cast<uint32_t>(m[s->member_a].retail_crc), a, sizeof a);
        netplay_bios_describe_crc(static_cast<uint32_t>(m[s->member_b].retail_crc), b, sizeof b);
        std::snprintf(out, size,
                      "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same BIOS "
                      "dump.",
                      a, b);
    } else {
        std::snprintf(out, size,
                      "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
    }
}

// The order of tests decides. direct outranks the rest and has no fallback: without ICE it gives
// -1. transport 1 without ICE quietly becomes 0. local_only comes before the relay flags, so
// relay_allowed is not consulted for it.
int psx_transport_decide(int transport, int direct, int local_only, int relay_host, int relay_via_ice,
                         int relay_allowed, int ice_available) {
    if (direct) return (ice_available && transport != 2) ? 2 : -1;
    if (local_only || transport == 2) return 0;
    if (relay_host || relay_via_ice) return relay_allowed ? 0 : -1;
    return (transport == 1 && ice_available) ? 1 : 0;
}

// The codes are those psx_ice_hub_map_seats puts in out_error; keep the two in step.
const char* psx_ice_hub_map_error_text(int code) {
    switch (code) {
    case 0: return "ok";
    case 1: return "bad arguments";
    case 2: return "a connected seat holds no session slot";
    case 3: return "two connections for one seat";
    case 4: return "a session slot has no connection";
    default: return "unknown";
    }
}

// On success each slot from 1 to slot_count - 1 has exactly one connection, and slot 0 is never
// handed out. With offset set, 3 slots and seats {1,0}, the result is slots {2,1}; seat {0} alone
// fails with 4 because slot 2 stays empty. After a failure out_slot may be partly written.
int psx_ice_hub_map_seats(const int32_t* slot_seat, int use_table, int slot_count, int offset, const int32_t* seats,
                          int connections, int32_t* out_slot, int* out_error) {
    auto fail = [&](int e) {
        if (out_error) *out_error = e;
        return -1;
    };
    // The limit of 32 slots matches the size of taken below. The null test on slot_seat applies
    // only when the table is used.
    if (!seats || !out_slot || connections < 1 || connections > 8 || slot_count < 2 || slot_count > 32 ||
        (use_table && !slot_seat))
        return fail(1);
    bool taken[32] = {};
    for (int i = 0; i < connections; ++i) {
        const int32_t s = seats[i];
        if (s < 0) return fail(2);
        for (int j = 0; j < i; ++j)
            if (seats[j] == s) return fail(3);
        int slot = -1;
        if (use_table) {
            for (int k = 1; k < slot_count; ++k)
                if (slot_seat[k] == s) {
                    slot = k;
                    break;
                }
            if (slot < 0) return fail(2);
        } else {
            if (!offset && s == 0) return fail(2);
            // Widened to 64 bits first, so adding 1 to a seat of 2147483647 cannot overflow before
            // the range test.
            const int64_t want = offset ? int64_t{s} + 1 : int64_t{s};
            if (want >= slot_count) return fail(2);
            slot = static_cast<int>(want);
        }
        if (taken[slot]) return fail(3);
        taken[slot] = true;
        out_slot[i] = slot;
    }
    for (int k = 1; k < slot_count; ++k)
        if (!taken[k]) return fail(4);
    if (out_error) *out_error = 0;
    return 0;
}

}  // extern "C"
