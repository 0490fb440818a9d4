// Per-mod snapshot sections ("MSNP"). A section comes from save states and rewind points, which
// move between machines: it is outside input, so every length is checked against what remains
// before it is used, and sizes are summed in 64 bits.
#include "mods/mod_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mods/mod_plan_memory.h"

namespace CorvantixV4 {
namespace {

// Keeps a name-sorted registry of providers, which store data, and guards, which can hold back a
// capture, and turns the active providers into one section and back. Capture asks for readiness,
// sums the sizes, writes the records and then runs its own result through validation. Validation
// and restore share parse, but only validation calls the validate callbacks, so a restore should
// follow a successful validation. The layout cookie hashes the same registry, while observers are
// kept in a table of their own and told of a loaded blob separately.
constexpr uint32_t kMagic = 0x504E534Du;  // "MSNP"
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxEntries = 64;
constexpr size_t kMaxNameLength = 96;
constexpr size_t kMaxTaggedGuards = 8;
constexpr uint64_t kMaxSection = 0x1000000u;
constexpr size_t kHeaderBytes = 16;
// Tag, name length and data length, 32 bits each; the name and the data follow without padding.
constexpr size_t kRecordHeadBytes = 12;

// A provider has a tag and the size, write, validate and read callbacks; a guard has at most
// ready, tag and validate. A tagged guard lets a section that carries a record of that name and
// tag be accepted.
struct Entry {
    char name[kMaxNameLength + 1] = {};
    size_t name_length = 0;
    uint32_t tag = 0;
    uint32_t (*size)(void) = nullptr;
    int (*write)(uint8_t*, uint32_t) = nullptr;
    int (*validate)(const uint8_t*, uint32_t) = nullptr;
    void (*read)(const uint8_t*, uint32_t) = nullptr;
    int (*ready)(void) = nullptr;
    bool guard = false;
};

struct Observer {
    char name[kMaxNameLength + 1] = {};
    psx_mod_snapshot_loaded_fn function = nullptr;
};

// Sorted by name, so record order and cookie do not depend on the order of registration. An
// insertion shifts entries, so pointers into the array hold only until the next one.
Entry s_registry[kMaxEntries];
size_t s_registry_count = 0;
size_t s_legacy_guards = 0;
Observer s_observers[kMaxEntries];
size_t s_observer_count = 0;
int (*s_active_override)(const char*) = nullptr;

bool active(const char* name) {
    return (s_active_override ? s_active_override(name) : mod_runtime_snapshot_package_active(name)) != 0;
}

bool valid_name(const char* name, size_t* length) {
    if (!name) return false;
    size_t n = 0;
    for (; name[n]; ++n) {
        if (n >= kMaxNameLength) return false;
        const char c = name[n];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
    }
    if (n == 0 || name[0] == '.' || name[n - 1] == '.') return false;
    *length = n;
    return true;
}

// Byte order comparison of a stored name (not terminated) against an entry's name.
int compare_name(const uint8_t* a, size_t an, const char* b, size_t bn) {
    const int c = std::memcmp(a, b, an < bn ? an : bn);
    if (c != 0) return c;
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

// Inserts in name order; the caller fills the fields of the returned entry.
Entry* insert_entry(const char* name) {
    size_t n = 0;
    if (!valid_name(name, &n) || s_registry_count >= kMaxEntries) return nullptr;
    size_t at = 0;
    for (; at < s_registry_count; ++at) {
        const int c = compare_name(reinterpret_cast<const uint8_t*>(name), n, s_registry[at].name,
                                   s_registry[at].name_length);
        if (c == 0) return nullptr;
        if (c < 0) break;
    }
    for (size_t i = s_registry_count; i > at; --i) s_registry[i] = s_registry[i - 1];
    ++s_registry_count;
    Entry& e = s_registry[at];
    // The slot may still hold the entry just shifted or one left by a test reset. Clearing it ends
    // the name with a zero and sets guard to false, which provider registration relies on.
    e = Entry{};
    std::memcpy(e.name, name, n);
    e.name_length = n;
    return &e;
}

const Entry* find_entry(const uint8_t* name, size_t n) {
    for (size_t i = 0; i < s_registry_count; ++i)
        if (compare_name(name, n, s_registry[i].name, s_registry[i].name_length) == 0) return &s_registry[i];
    return nullptr;
}

std::vector<const Entry*> active_providers() {
    std::vector<const Entry*> out;
    for (size_t i = 0; i < s_registry_count; ++i)
        if (!s_registry[i].guard && active(s_registry[i].name)) out.push_back(&s_registry[i]);
    return out;
}

// memcpy, because names of any length put the words at unaligned offsets.
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // little-endian host
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

struct Record {
    const Entry* entry;
    const uint8_t* data;
    uint32_t length;
};

// The parse shared by validation and restore: every record is checked before any is used.
bool parse(const uint8_t* section, size_t length, std::vector<Record>* records) {
    if (!section || length < kHeaderBytes || length > kMaxSection) return false;
    const size_t providers = active_providers().size();
    if (get32(section) != kMagic || get32(section + 4) != kVersion || get32(section + 12) != 0) return false;
    const uint32_t count = get32(section + 8);
    // Each active provider must have its record; tagged guards may add more. Zero records are
    // refused, as capture reports nothing to store with a null buffer.
    if (count < 1 || count > kMaxEntries || count < providers) return false;
    uint64_t pos = kHeaderBytes;
    const uint8_t* prev_name = nullptr;
    size_t prev_length = 0;
    size_t provider_records = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // pos never passes length, so the subtraction cannot wrap; comparing with what remains
        // avoids adding an unchecked length to pos.
        if (length - pos < kRecordHeadBytes) return false;
        const uint8_t* r = section + pos;
        const uint32_t tag = get32(r), n = get32(r + 4), d = get32(r + 8);
        pos += kRecordHeadBytes;
        if (n < 1 || n > kMaxNameLength || n > length - pos) return false;
        const uint8_t* name = section + pos;
        const Entry* e = find_entry(name, n);
        if (!e || e->tag == 0 || e->tag != tag) return false;
        // Strictly rising names rule out duplicates, which lets the final count comparison prove
        // that every active provider appears exactly once.
        if (prev_name && compare_name(name, n, reinterpret_cast<const char*>(prev_name), prev_length) <= 0)
            return false;
        prev_name = name, prev_length = n;
        pos += n;
        if (d > length - pos) return false;
        if (!e->guard) {
            if (!active(e->name)) return false;
            ++provider_records;
        }
        if (records) records->push_back({e, section + pos, d});
        pos += d;
    }
    return pos == length && provider_records == providers;
}

// Hashes name and tag of each active provider, plus the tagged guards the mask picks: bit 0 is the
// first tagged guard in name order, and mask 5 picks the first and third. Guards are not asked
// whether they are active. A picked guard adds the same bytes a provider of that name and tag
// would.
uint32_t cookie_for_mask(uint32_t mask) {
    uint32_t h = 0x811C9DC5u;
    bool any = false;
    size_t tagged = 0;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 16777619u; };
    for (size_t i = 0; i < s_registry_count; ++i) {
        const Entry& e = s_registry[i];
        bool include = false;
        if (!e.guard) {
            include = active(e.name);
        } else if (e.tag != 0) {
            include = (mask >> tagged) & 1u;
            // Counts skipped guards too, so the bit numbers stay tied to name order.
            ++tagged;
        }
        if (!include) continue;
        any = true;
        // The <= takes in the terminating zero, which separates the name from the tag.
        for (size_t k = 0; k <= e.name_length; ++k) mix(static_cast<uint8_t>(e.name[k]));
        for (int k = 0; k < 4; ++k) mix(static_cast<uint8_t>(e.tag >> (8 * k)));
    }
    if (!any) return 0;
    // Zero is kept for nothing included, so a hash that happens to be zero becomes 1.
    return h == 0 ? 1 : h;
}

}  // namespace

void mod_snapshot_reset_for_tests(int (*is_active)(const char*)) {
    s_registry_count = 0;
    s_legacy_guards = 0;
    s_observer_count = 0;
    s_active_override = is_active;
}

}  // namespace CorvantixV4

using namespace CorvantixV4;

extern "C" {

int psx_mod_register_snapshot_provider(const char* name, const psx_mod_snapshot_provider* p) {
    if (!p || p->tag == 0 || !p->size || !p->write || !p->validate || !p->read) return 0;
    Entry* e = insert_entry(name);
    if (!e) return 0;
    e->tag = p->tag, e->size = p->size, e->write = p->write, e->validate = p->validate, e->read = p->read;
    e->ready = p->ready;
    return 1;
}

int psx_mod_register_snapshot_guard(const char* name, int (*ready)(void), uint32_t tag,
                                    int (*validate)(const uint8_t*, uint32_t)) {
    // Tag and validate come together or not at all: a tag admits records in parse, and those need
    // a check.
    if ((tag != 0) != (validate != nullptr)) return 0;
    // Tested before the insertion, so a refused guard leaves no entry behind.
    if (tag != 0 && s_legacy_guards >= kMaxTaggedGuards) return 0;
    Entry* e = insert_entry(name);
    if (!e) return 0;
    e->guard = true, e->ready = ready, e->tag = tag, e->validate = validate;
    if (tag != 0) ++s_legacy_guards;
    return 1;
}

int psx_mod_register_snapshot_loaded_observer(const char* name, psx_mod_snapshot_loaded_fn function) {
    size_t n = 0;
    if (!function || !valid_name(name, &n) || s_observer_count >= kMaxEntries) return 0;
    for (size_t i = 0; i < s_observer_count; ++i)
        if (std::strcmp(s_observers[i].name, name) == 0) return 0;
    Observer& o = s_observers[s_observer_count++];
    std::memcpy(o.name, name, n + 1);
    o.function = function;
    return 1;
}

int psx_mod_snapshot_ready(void) {
    for (size_t i = 0; i < s_registry_count; ++i) {
        const Entry& e = s_registry[i];
        if (!e.ready || !active(e.name)) continue;
        const int r = e.ready();
        if (r == 0) return 0;
    }
    return 1;
}

// Returns 1 with a null buffer when there is nothing to store, 1 with a malloc'd section that the
// caller then owns and must release with free, or 0 on failure, when no section is handed over.
int psx_mod_snapshot_capture(uint8_t** buffer, size_t* size) {
    if (!buffer || !size) return 0;
    *buffer = nullptr;
    *size = 0;
    if (s_registry_count == 0) return 1;
    // Guards are asked even when no provider is active, so they can fail a capture that would
    // store nothing.
    if (!psx_mod_snapshot_ready()) return 0;
    const std::vector<const Entry*> providers = active_providers();
    if (providers.empty()) return 1;

    std::vector<uint32_t> sizes;
    // One provider named abc with 5 data bytes takes 16 + 12 + 3 + 5 = 36 bytes.
    uint64_t total = kHeaderBytes;
    for (const Entry* e : providers) {
        sizes.push_back(e->size());
        total += kRecordHeadBytes + e->name_length + sizes.back();
        if (total > kMaxSection) return 0;
    }
    auto* section = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (!section) return 0;
    auto fail = [section]() {
        std::free(section);
        return 0;
    };
    put32(section, kMagic);
    put32(section + 4, kVersion);
    put32(section + 8, static_cast<uint32_t>(providers.size()));
    put32(section + 12, 0);
    size_t pos = kHeaderBytes;
    for (size_t i = 0; i < providers.size(); ++i) {
        const Entry* e = providers[i];
        // A size that moved since it was summed would overrun the section.
        if (e->size() != sizes[i]) return fail();
        put32(section + pos, e->tag);
        put32(section + pos + 4, static_cast<uint32_t>(e->name_length));
        put32(section + pos + 8, sizes[i]);
        std::memcpy(section + pos + kRecordHeadBytes, e->name, e->name_length);
        pos += kRecordHeadBytes + e->name_length;
        if (!e->write(section + pos, sizes[i])) return fail();
        pos += sizes[i];
    }
    if (pos != total) return fail();
    // The providers ran code: the set, their readiness and their sizes must not have moved.
    if (active_providers() != providers || !psx_mod_snapshot_ready()) return fail();
    for (size_t i = 0; i < providers.size(); ++i)
        if (providers[i]->size() != sizes[i]) return fail();
    if (!psx_mod_snapshot_validate(section, static_cast<size_t>(total))) return fail();
    *buffer = section;
    *size = static_cast<size_t>(total);
    return 1;
}

uint32_t psx_mod_snapshot_layout_cookie(void) { return cookie_for_mask(0); }

// Accepts a cookie taken while any subset of the tagged guards were providers of the same name and
// tag, beside the providers active now. With 2 tagged guards masks 0 to 3 are tried; the limit of
// 8 keeps it to 256 hashes.
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
    const uint32_t masks = 1u << s_legacy_guards;
    for (uint32_t m = 0; m < masks; ++m)
        if (cookie_for_mask(m) == cookie) return 1;
    return 0;
}

int psx_mod_snapshot_validate(const uint8_t* payload, size_t length) {
    std::vector<Record> records;
    if (!parse(payload, length, &records)) return 0;
    for (const Record& r : records)
        if (!r.entry->validate || !r.entry->validate(r.data, r.length)) return 0;
    return 1;
}

// A failed parse ends silently with nothing restored. Guard records are skipped, since guards have
// no read callback.
void psx_mod_snapshot_read(const uint8_t* payload, size_t length) {
    std::vector<Record> records;
    if (!parse(payload, length, &records)) return;
    for (const Record& r : records)
        if (!r.entry->guard) r.entry->read(r.data, r.length);
}

void psx_mod_snapshot_notify_loaded(const uint8_t* blob, size_t length) {
    if (!blob || length == 0) return;
    std::vector<psx_mod_snapshot_loaded_fn> called;
    for (size_t i = 0; i < s_observer_count; ++i) {
        const Observer& o = s_observers[i];
        if (!active(o.name)) continue;
        bool seen = false;
        // One function may be registered under several names; it runs once for a blob, at its
        // first active name in registration order.
        for (auto f : called) seen = seen || f == o.function;
        if (seen) continue;
        called.push_back(o.function);
        o.function(blob, length);
    }
}

}  // extern "C"
