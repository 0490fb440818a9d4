/*
 * Describes what a host can run and picks the profile that a group of hosts has in common. A
 * capability record is started with psx_host_caps_init, extended by psx_host_caps_offer and
 * carried between hosts by the encode and decode pair. psx_host_match_select takes the records of
 * all peers plus the rule list and yields one rule and a digest; psx_host_match_confirm then
 * collects equal digests until psx_host_match_ready answers 1. The remaining functions supply the
 * inputs: CPU features, floating-point state, executable hash, nonce and content identity.
 */
#include "netplay/netplay_host_profile.h"

#include <SDL.h>
#include <sys/random.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/host_sha256.h"
#include "base/hash_sha256.h"

namespace {

// Fixed labels that keep these digests apart from every other SHA-256 the system computes; all
// participants use the same bytes.
constexpr char k_selection_label[] = "corvantix-host-profile-sel-v1";  // 29 bytes
constexpr char k_content_label[] = "corvantix-content-req-v1";         // 24 bytes
static_assert(sizeof k_selection_label - 1 == 29 && sizeof k_content_label - 1 == 24, "label sizes");

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Feature bits a family code may carry.
uint64_t allowed_features(uint32_t arch) {
    // Bit numbers follow the array in psx_host_cpu_detect_sdl3: 0 to 6 are SSE2 to AVX512F, 7
    // NEON, 8 AltiVec, 9 and 10 LSX and LASX. Other families may carry no feature bits at all.
    switch (arch) {
    case 1:
    case 2: return 0x7F;
    case 3:
    case 4: return 1u << 7;
    case 5: return 1u << 8;
    case 6: return (1u << 9) | (1u << 10);
    default: return 0;
    }
}

// 1 to 31 characters of a-z, 0-9, "-", "." and "_", a terminator, zero bytes to the end.
bool name_valid(const char (&name)[32]) {
    size_t n = 0;
    while (n < 32 && name[n]) {
        const char c = name[n];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
        ++n;
    }
    // A length of 32 means the terminator is missing. Zero fill to the end matters because names
    // are compared and hashed as whole 32-byte blocks.
    if (n == 0 || n == 32) return false;
    for (size_t i = n; i < 32; ++i)
        if (name[i]) return false;
    return true;
}

// Backends are mask bits, but an offer or entry names exactly one, so the combined mask 3 is
// refused.
bool single_backend(uint32_t b) { return b == 1 || b == 2; }

// An entry fits when it names the backend, allows the family and its features are present.
bool entry_fits(const PsxHostProfileEntry& e, uint32_t backend, const PsxHostCaps& caps) {
    // The range check on arch comes first to keep the shift within the 8-bit family mask.
    if (e.backend != backend || caps.arch > 7 || !(e.arch_mask & (1u << caps.arch))) return false;
    // An entry without required features fits even a host whose features are unknown; otherwise
    // they must be known and all present.
    return e.required_features == 0 || (caps.features_known == 1 && (caps.features & e.required_features) == e.required_features);
}

bool rule_fits(const PsxHostProfileRule& rule, uint32_t backend, const PsxHostCaps& caps) {
    for (uint32_t i = 0; i < rule.entry_count && i < 4; ++i)
        if (entry_fits(rule.entries[i], backend, caps)) return true;
    return false;
}

// Names must be unique, because offers refer to rules by name alone and a duplicate would make the
// lookup ambiguous.
bool rules_valid(const PsxHostProfileRuleList* list) {
    if (!list || !list->rules || list->count < 1 || list->count > PSX_HOST_MAX_RULES) return false;
    for (uint32_t i = 0; i < list->count; ++i) {
        if (!psx_host_profile_rule_valid(&list->rules[i])) return false;
        for (uint32_t j = 0; j < i; ++j)
            if (std::memcmp(list->rules[i].name, list->rules[j].name, 32) == 0) return false;
    }
    return true;
}

const PsxHostOffer* find_offer(const PsxHostCaps& caps, const char (&name)[32]) {
    for (uint32_t i = 0; i < caps.offer_count && i < PSX_HOST_MAX_OFFERS; ++i)
        if (std::memcmp(caps.offers[i].name, name, 32) == 0) return &caps.offers[i];
    return nullptr;
}

// Writes the lowest byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01.
// Encoded records and hashed numbers depend on it.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" {

void psx_host_cpu_unknown(PsxHostCpu* cpu) {
    if (!cpu) return;
    cpu->arch = 2;  // this build runs on x86-64
    cpu->features_known = 0;
    cpu->features = 0;
}

void psx_host_cpu_detect_sdl3(PsxHostCpu* cpu) {
    if (!cpu) return;
    psx_host_cpu_unknown(cpu);
    cpu->features_known = 1;
    // The position in this array is the feature's bit number, shared with allowed_features, rule
    // entries and the wire format. Reordering it would change the meaning of exchanged records.
    const SDL_bool has[] = {SDL_HasSSE2(), SDL_HasSSE3(),     SDL_HasSSE41(),   SDL_HasSSE42(),
                            SDL_HasAVX(),  SDL_HasAVX2(),     SDL_HasAVX512F(), SDL_HasNEON(),
                            SDL_HasAltiVec(), SDL_HasLSX(),   SDL_HasLASX()};
    for (size_t bit = 0; bit < sizeof has / sizeof has[0]; ++bit)
        if (has[bit]) cpu->features |= uint64_t{1} << bit;
}

int psx_host_compiled_backend(void) { return 2; }

int psx_host_fp_environment_is_default(void) {
    // The mask 0xFFC0 leaves out the six sticky exception flags, which ordinary arithmetic sets.
    // 0x1F80 means all exceptions masked, rounding to nearest, and flush-to-zero and
    // denormals-are-zero off.
    return (std::fegetround() == FE_TONEAREST && (_mm_getcsr() & 0xFFC0u) == 0x1F80u) ? 1 : 0;
}

// Affects the calling thread, as the floating-point environment belongs to a thread. The result is
// read back, not assumed.
int psx_host_fp_environment_set_default(void) {
    if (std::fesetenv(FE_DFL_ENV) != 0) return 0;
    const unsigned csr = _mm_getcsr();
    // Keeps the sticky flags and the upper half, and replaces the control bits: 0x9FE5 would
    // become 0x1FA5, which the check above accepts.
    _mm_setcsr((csr & 0x3Fu) | (csr & ~0xFFFFu) | 0x1F80u);
    return psx_host_fp_environment_is_default();
}

int psx_host_fp_environment_contract(void) { return psx_host_fp_environment_is_default() ? 2 : 0; }

// The file is hashed on the first call and the outcome kept, failure included, so later calls cost
// a copy. call_once also makes concurrent first callers wait for the result.
int psx_running_executable_sha256(uint8_t out[32]) {
    if (!out) return 0;
    static uint8_t digest[32];
    static bool ok = false;
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            // An exception leaving the lambda would keep the once flag unset and make the next
            // call try again. Catching it here makes the failure final.
            try {
                std::error_code ec;
                const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
                if (ec || exe.empty()) return;
                ok = psx_sha256_file(exe, digest) == PSX_FILE_HASH_OK;
            } catch (...) {
                ok = false;
            }
        });
    } catch (...) {
        return 0;
    }
    if (!ok) return 0;
    std::memcpy(out, digest, 32);
    return 1;
}

int psx_host_session_nonce(uint8_t out[16]) {
    if (!out) return 0;
    uint8_t bytes[16];
    size_t have = 0;
    // getrandom may deliver fewer bytes than asked, so the loop gathers the rest. Any error ends
    // the attempt, and out stays untouched.
    while (have < sizeof bytes) {
        const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
        if (n <= 0) return 0;
        have += static_cast<size_t>(n);
    }
    // np_host_gate_init refuses an all-zero nonce, so one is not handed out.
    if (all_zero(bytes, sizeof bytes)) return 0;
    std::memcpy(out, bytes, sizeof bytes);
    return 1;
}

// Checks a record by itself, without the rule list. Encoding, decoding, offering and selecting all
// depend on it.
int psx_host_caps_record_valid(const PsxHostCaps* c) {
    // Features below 2048 means the eleven defined bits, 0 to 10.
    if (!c || c->arch > 7 || c->features_known > 1 || c->features >= 2048) return 0;
    if (c->features_known == 0 && c->features != 0) return 0;
    if (c->compiled_backends < 1 || c->compiled_backends > 3) return 0;
    // Backends can be available only if compiled in. With compiled 2, an available value of 3
    // fails on bit 1.
    if (c->available_backends & ~c->compiled_backends) return 0;
    if (c->offer_count > PSX_HOST_MAX_OFFERS || all_zero(c->executable_sha256, 32)) return 0;
    // Ties features to the family: an arch 2 record claiming bit 7 is refused.
    if (c->features & ~allowed_features(c->arch)) return 0;
    for (uint32_t i = 0; i < c->offer_count; ++i) {
        const PsxHostOffer& o = c->offers[i];
        if (!name_valid(o.name) || o.revision == 0 || all_zero(o.qualification_sha256, 32)) return 0;
        if (!single_backend(o.backend) || !(static_cast<uint32_t>(c->available_backends) & o.backend)) return 0;
        for (uint32_t j = 0; j < i; ++j)
            if (std::memcmp(c->offers[j].name, o.name, 32) == 0) return 0;
    }
    return 1;
}

int psx_host_profile_rule_valid(const PsxHostProfileRule* r) {
    if (!r || !name_valid(r->name) || r->revision == 0 || all_zero(r->qualification_sha256, 32)) return 0;
    if (r->flags > 7 || r->entry_count < 1 || r->entry_count > 4) return 0;
    for (uint32_t i = 0; i < r->entry_count; ++i) {
        const PsxHostProfileEntry& e = r->entries[i];
        if (!single_backend(e.backend) || e.arch_mask < 1 || e.arch_mask > 255 || e.required_features >= 2048) return 0;
        // Flag 1 promises that no entry needs CPU features, so such a rule also fits hosts with
        // unknown features.
        if ((r->flags & 1u) && e.required_features != 0) return 0;
        // One entry per backend at most; with two valid backend values, a valid rule ends up with
        // no more than two entries.
        for (uint32_t j = 0; j < i; ++j)
            if (r->entries[j].backend == e.backend) return 0;
    }
    return 1;
}

// Starts a record without offers. On failure the record is left zeroed, and a zeroed record does
// not pass psx_host_caps_record_valid.
int psx_host_caps_init(PsxHostCaps* caps, const PsxHostCpu* cpu, int32_t compiled_backends, int32_t available_backends,
                       const uint8_t executable_sha256[32]) {
    if (!caps) return 0;
    std::memset(caps, 0, sizeof *caps);
    if (!cpu || !executable_sha256) return 0;
    caps->arch = cpu->arch;
    caps->features_known = cpu->features_known;
    caps->features = cpu->features;
    caps->compiled_backends = compiled_backends;
    caps->available_backends = available_backends;
    std::memcpy(caps->executable_sha256, executable_sha256, 32);
    if (psx_host_caps_record_valid(caps)) return 1;
    std::memset(caps, 0, sizeof *caps);
    return 0;
}

// Appends one offer if this host fits the rule on the given backend. A refused call leaves the
// record unchanged, including when the name is already offered.
int psx_host_caps_offer(PsxHostCaps* caps, const PsxHostProfileRule* rule, uint32_t backend) {
    if (!psx_host_caps_record_valid(caps) || !psx_host_profile_rule_valid(rule)) return 0;
    if (!single_backend(backend) || !(static_cast<uint32_t>(caps->available_backends) & backend)) return 0;
    if (!rule_fits(*rule, backend, *caps) || caps->offer_count >= PSX_HOST_MAX_OFFERS) return 0;
    if (find_offer(*caps, rule->name)) return 0;
    PsxHostOffer& o = caps->offers[caps->offer_count++];
    std::memcpy(o.name, rule->name, 32);
    o.revision = rule->revision;
    o.backend = backend;
    std::memcpy(o.qualification_sha256, rule->qualification_sha256, 32);
    return 1;
}

// Goes beyond the record check: each offer must match a listed rule in revision and qualification
// digest, and the host must fit that rule. A record without offers passes, so callers that need
// one test offer_count themselves.
int psx_host_caps_validate(const PsxHostCaps* caps, const PsxHostProfileRuleList* rules) {
    if (!psx_host_caps_record_valid(caps) || !rules_valid(rules)) return 0;
    for (uint32_t i = 0; i < caps->offer_count; ++i) {
        const PsxHostOffer& o = caps->offers[i];
        const PsxHostProfileRule* match = nullptr;
        for (uint32_t r = 0; r < rules->count; ++r)
            if (std::memcmp(rules->rules[r].name, o.name, 32) == 0) match = &rules->rules[r];
        if (!match || match->revision != o.revision ||
            std::memcmp(match->qualification_sha256, o.qualification_sha256, 32) != 0)
            return 0;
        if (!(static_cast<uint32_t>(caps->available_backends) & o.backend) || !rule_fits(*match, o.backend, *caps))
            return 0;
    }
    return 1;
}

// With a null out it returns the size needed; 0 means an invalid record or too small a buffer. Two
// offers take 56 + 2 * 72 = 200 bytes.
size_t psx_host_caps_encode(const PsxHostCaps* caps, uint8_t* out, size_t size) {
    if (!psx_host_caps_record_valid(caps)) return 0;
    const size_t need = PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * caps->offer_count;
    if (!out) return need;
    if (size < need) return 0;
    // Clears the whole range first so that no stale buffer bytes can reach a peer.
    std::memset(out, 0, need);
    std::memcpy(out, "PCAP", 4);
    out[4] = 1;
    out[5] = static_cast<uint8_t>(caps->arch);
    out[6] = static_cast<uint8_t>(caps->features_known);
    out[7] = static_cast<uint8_t>(caps->offer_count);
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<uint8_t>(caps->features >> (8 * i));
    put32(out + 16, static_cast<uint32_t>(caps->compiled_backends));
    put32(out + 20, static_cast<uint32_t>(caps->available_backends));
    std::memcpy(out + 24, caps->executable_sha256, 32);
    for (uint32_t i = 0; i < caps->offer_count; ++i) {
        uint8_t* p = out + PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * i;
        const PsxHostOffer& o = caps->offers[i];
        std::memcpy(p, o.name, 32);
        put32(p + 32, o.revision);
        put32(p + 36, o.backend);
        std::memcpy(p + 40, o.qualification_sha256, 32);
    }
    return need;
}

// The caller's record is zeroed first and filled at the very end, so a failed decode leaves no
// partial data behind.
int psx_host_caps_decode(PsxHostCaps* caps, const uint8_t* data, size_t size) {
    if (!caps) return 0;
    std::memset(caps, 0, sizeof *caps);
    if (!data || size < PSX_HOST_PCAP_HEADER || size > PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * PSX_HOST_MAX_OFFERS)
        return 0;
    if (std::memcmp(data, "PCAP", 4) != 0 || data[4] != 1) return 0;
    const uint32_t count = data[7];
    // The size must match the offer count exactly; trailing bytes are refused. This also keeps the
    // offer reads below inside the buffer.
    if (count > PSX_HOST_MAX_OFFERS || size != PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * count) return 0;
    PsxHostCaps c{};
    c.arch = data[5];
    c.features_known = data[6];
    c.offer_count = count;
    for (int i = 0; i < 8; ++i) c.features |= static_cast<uint64_t>(data[8 + i]) << (8 * i);
    c.compiled_backends = static_cast<int32_t>(get32(data + 16));
    c.available_backends = static_cast<int32_t>(get32(data + 20));
    std::memcpy(c.executable_sha256, data + 24, 32);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = data + PSX_HOST_PCAP_HEADER + PSX_HOST_PCAP_OFFER * i;
        PsxHostOffer& o = c.offers[i];
        std::memcpy(o.name, p, 32);
        o.revision = get32(p + 32);
        o.backend = get32(p + 36);
        std::memcpy(o.qualification_sha256, p + 40, 32);
    }
    // Decoded values are checked as a record here, but not against a rule list;
    // psx_host_match_select does that comparison.
    if (!psx_host_caps_record_valid(&c)) return 0;
    *caps = c;
    return 1;
}

void psx_host_match_init(PsxHostMatch* match) {
    if (match) std::memset(match, 0, sizeof *match);
}

// Returns 1 on success, 0 for bad input, -1 without a common rule, -2 when executables differ and
// -3 when this match was already decided. The match must be zeroed beforehand with
// psx_host_match_init.
int psx_host_match_select(PsxHostMatch* match, const PsxHostCaps* peers, uint32_t count,
                          const PsxHostProfileRuleList* rules, const uint8_t identity[32]) {
    if (match && (match->selected || match->failed)) return -3;
    if (!match || count < 2 || count > PSX_HOST_MAX_PEERS || !peers || !identity || all_zero(identity, 32)) return 0;
    if (!rules_valid(rules)) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!psx_host_caps_record_valid(&peers[i])) return 0;
    for (uint32_t i = 1; i < count; ++i)
        if (std::memcmp(peers[i].executable_sha256, peers[0].executable_sha256, 32) != 0) return -2;
    const PsxHostProfileRule* winner = nullptr;
    for (uint32_t r = 0; r < rules->count; ++r) {
        const PsxHostProfileRule& rule = rules->rules[r];
        bool common = true;
        // A rule is common when every peer offers it with equal revision and qualification digest
        // and fits it on its own offered backend. Peers may use different backends for the same
        // rule.
        for (uint32_t i = 0; i < count && common; ++i) {
            const PsxHostOffer* o = find_offer(peers[i], rule.name);
            common = o && o->revision == rule.revision &&
                     std::memcmp(o->qualification_sha256, rule.qualification_sha256, 32) == 0 &&
                     (static_cast<uint32_t>(peers[i].available_backends) & o->backend) &&
                     rule_fits(rule, o->backend, peers[i]);
        }
        if (!common) continue;
        // The highest priority wins and a tie goes to the lower name, so the order of the rule
        // list has no influence. Given "b" and "a" at priority 5 and "c" at 3, "a" wins.
        if (!winner || rule.priority > winner->priority ||
            (rule.priority == winner->priority && std::memcmp(rule.name, winner->name, 32) < 0))
            winner = &rule;
    }
    if (!winner) return -1;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    // Covers the session, the executable, the rule and the peer count, so equal digests show that
    // two hosts chose alike from the same basis. The first peer's executable hash stands for all,
    // having been compared above.
    psx_sha256_update(&ctx, k_selection_label, 29);
    psx_sha256_update(&ctx, identity, 32);
    psx_sha256_update(&ctx, peers[0].executable_sha256, 32);
    psx_sha256_update(&ctx, winner->name, 32);
    uint8_t numbers[12];
    put32(numbers, winner->revision);
    put32(numbers + 4, winner->flags);
    put32(numbers + 8, count);
    psx_sha256_update(&ctx, numbers, sizeof numbers);
    psx_sha256_update(&ctx, winner->qualification_sha256, 32);
    std::memcpy(match->name, winner->name, 32);
    match->revision = winner->revision;
    match->flags = winner->flags;
    std::memcpy(match->qualification_sha256, winner->qualification_sha256, 32);
    psx_sha256_final(&ctx, match->selection_digest);
    match->selected = 1;
    match->peer_count = count;
    return 1;
}

// A wrong digest fails the match for good, while unusable arguments return 0 and leave it as it
// was.
int psx_host_match_confirm(PsxHostMatch* match, uint32_t rank, const uint8_t digest[32]) {
    if (!match || !match->selected || match->failed || !digest || match->peer_count < 2 ||
        match->peer_count > PSX_HOST_MAX_PEERS || rank >= match->peer_count)
        return 0;
    if (std::memcmp(digest, match->selection_digest, 32) != 0) {
        match->failed = 1;
        return 0;
    }
    match->confirmed_mask |= 1u << rank;
    return 1;
}

int psx_host_match_ready(const PsxHostMatch* match) {
    if (!match || !match->selected || match->failed || match->peer_count < 2 || match->peer_count > PSX_HOST_MAX_PEERS)
        return 0;
    // Ranks are dense from 0, so three peers need the mask (1 << 3) - 1 = 7.
    return match->confirmed_mask == (1u << match->peer_count) - 1u ? 1 : 0;
}

// Combines a required 64-digit hex hash with the hash of the actual content into one identity,
// returned as hex text. On failure out holds an empty string.
int psx_host_required_content_identity(const char* required, const uint8_t content[32], char out[65]) {
    if (!out) return 0;
    out[0] = '\0';
    if (!required || !content || std::strlen(required) != 64 || all_zero(content, 32)) return 0;
    uint8_t bytes[32];
    for (int i = 0; i < 64; ++i) {
        const char c = required[i];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return 0;
        // The first digit of a pair is the high half: "a7" gives 0xA0, then 0xA7. Upper and lower
        // case decode alike, so spelling does not alter the identity.
        if (i % 2 == 0) bytes[i / 2] = static_cast<uint8_t>(v << 4);
        else bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | v);
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, k_content_label, 24);
    psx_sha256_update(&ctx, bytes, 32);
    psx_sha256_update(&ctx, content, 32);
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    psx_sha256_to_hex(digest, out);
    return 1;
}

}  // extern "C"
