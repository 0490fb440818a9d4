// Merging what the packages contributed into one plan: exact duplicates collapse, entries that
// agree byte for byte where they overlap coexist, and the later of two disagreeing entries is
// dropped with a diagnostic naming both owners. The first contributor in plan order wins.
#include <algorithm>
#include <cstdio>

#include "mods/mod_plan.h"

namespace CorvantixV4 {

namespace {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

// A 64-bit value needs at most 16 hex digits and a terminator, so the buffer cannot be overrun.
std::string hex_number(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// The address must lie in the guarded range, from w.address up to but not including w.address plus
// the size of expected; there is no check here.
uint8_t expected_at(const Write& w, uint64_t address) { return w.expected[address - w.address]; }

// The byte the write stores at an address inside one of its owned spans.
uint8_t stored_at(const Write& w, uint64_t address) {
    // Without fields the bytes start at the write's own address. With fields, the one that covers
    // the address is searched for. The 0 at the end is for an address in a gap, which callers
    // avoid by walking owned spans only.
    if (w.fields.empty()) return w.bytes[address - w.address];
    for (const Write::Field& f : w.fields) {
        const uint64_t start = w.address + f.offset;
        if (address >= start && address < start + f.bytes.size()) return f.bytes[address - start];
    }
    return 0;
}

// Establishes what the comparisons below index by: a guard that is not empty, and stored bytes
// that lie wholly inside it. A write has either plain bytes as long as its guard or a list of
// fields, not both.
bool valid_write(const Write& w) {
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.bytes.size() == w.expected.size();
    if (!w.bytes.empty()) return false;
    uint64_t end = 0;
    for (size_t i = 0; i < w.fields.size(); ++i) {
        const Write::Field& f = w.fields[i];
        if (f.bytes.empty()) return false;
        // Fields may touch but not overlap: after one at offset 0 with 4 bytes, the next may start
        // at 4 but not at 3.
        if (i > 0 && f.offset < end) return false;  // out of order or overlapping
        // The offset is tested first so that the subtraction cannot go below zero. With 8 expected
        // bytes, a field at offset 6 may hold 2 bytes; 3 are refused.
        if (f.offset > w.expected.size() || f.bytes.size() > w.expected.size() - f.offset) return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

// Leaves out the target, which the caller has already compared, and the owners, so the same write
// from two packages counts as a duplicate and not as a conflict.
bool same_write(const Write& a, const Write& b) {
    if (a.address != b.address || a.expected != b.expected || a.bytes != b.bytes) return false;
    if (a.fields.size() != b.fields.size()) return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
    return true;
}

// The verb brings its own spaces, giving for example "a/x collides at main_exe:0x104-0x105 with
// b/y". The message goes into errors as plain text and into diagnostics with the owners apart; it
// must be copied to errors before the diagnostic is moved away.
void record(ModResolution& plan, const std::string& code, const std::string& package, const std::string& feature,
            const std::string& verb, const std::string& other_package, const std::string& other_feature) {
    ModResolution::Diagnostic d;
    d.code = code;
    d.message = package + "/" + feature + verb + code + " with " + other_package + "/" + other_feature;
    d.package = package;
    d.feature = feature;
    d.other_package = other_package;
    d.other_feature = other_feature;
    plan.errors.push_back(d.message);
    plan.diagnostics.push_back(std::move(d));
}

// The first entry with an id is kept. A repeat from the same package and feature vanishes
// silently; one from another owner is dropped and recorded.
void merge_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin& p : plan.plugins) {
        const auto q = std::find_if(accepted.begin(), accepted.end(),
                                    [&](const ModResolution::Plugin& a) { return a.id == p.id; });
        if (q == accepted.end()) {
            accepted.push_back(std::move(p));
        } else if (q->package != p.package || q->feature != p.feature) {
            record(plan, "plugin:" + p.id, p.package, p.feature, " collides at ", q->package, q->feature);
        }
    }
    plan.plugins = std::move(accepted);
}

// Within the overlap of W's owned spans with A's, the first address where the guards or the
// stored bytes differ; scanned A's spans first, then W's, then upward.
bool first_owned_mismatch(const Write& w, const Write& a, uint64_t* at) {
    // The span visitor cannot stop the walk, so once this flag is set the remaining calls return
    // at once and the first address found is kept. The address is written only on a mismatch. Both
    // writes must satisfy valid_write, or the byte lookups could leave their ranges.
    bool found = false;
    for_each_owned_span(a, [&](uint64_t a_start, uint64_t a_len) {
        if (found) return;
        for_each_owned_span(w, [&](uint64_t w_start, uint64_t w_len) {
            if (found) return;
            const uint64_t lo = std::max(a_start, w_start), hi = std::min(a_start + a_len, w_start + w_len);
            for (uint64_t k = lo; k < hi; ++k) {
                if (expected_at(w, k) != expected_at(a, k) || stored_at(w, k) != stored_at(a, k)) {
                    *at = k;
                    found = true;
                    return;
                }
            }
        });
    });
    return found;
}

void merge_writes(ModResolution& plan) {
    std::vector<Write> accepted;
    for (Write& w : plan.writes) {
        // An invalid write is refused before it is compared with others, because the comparisons
        // index its guard and bytes without bounds checks. It adds an error but no diagnostic, as
        // there is no second owner to name.
        if (!valid_write(w)) {
            plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        // Only writes already accepted are compared, so a dropped write cannot push out a later
        // one. The loop ends at the first duplicate or conflict, so a write yields one diagnostic
        // at most.
        for (const Write& a : accepted) {
            if (a.target != w.target) continue;
            if (same_write(a, w)) {
                keep = false;
                break;
            }
            // Guards are compared over their whole common range, gaps between fields included,
            // since two different expectations for one byte can never both hold. Eight expected
            // bytes at 0x100 and eight at 0x104 share 0x104 to 0x107. Disjoint ranges give lo >=
            // hi and the loop does not run.
            const uint64_t lo = std::max(a.address, w.address);
            const uint64_t hi = std::min(a.address + a.expected.size(), w.address + w.expected.size());
            uint64_t bad = 0;
            bool guard_bad = false;
            for (uint64_t k = lo; k < hi && !guard_bad; ++k)
                if (expected_at(w, k) != expected_at(a, k)) {
                    bad = k;
                    guard_bad = true;
                }
            if (guard_bad) {
                record(plan, overlap_resource(w.target, bad), w.package, w.feature, " has an incompatible guard at ",
                       a.package, a.feature);
                keep = false;
                break;
            }
            // The guards agree by now, so what can still differ is the stored bytes. Writes whose
            // guards overlap but whose fields interleave, such as 0x100 to 0x103 against 0x104 to
            // 0x107, share no stored byte and both stay.
            if (writes_overlap(w, a) && first_owned_mismatch(w, a, &bad)) {
                record(plan, overlap_resource(w.target, bad), w.package, w.feature, " collides at ", a.package,
                       a.feature);
                keep = false;
                break;
            }
        }
        if (keep) accepted.push_back(std::move(w));
    }
    plan.writes = std::move(accepted);
}

// Overlays are tested against the surviving writes first and then against earlier overlays. A
// write therefore wins over an overlay that disagrees with it, whichever package came first.
void merge_overlays(ModResolution& plan) {
    std::vector<Overlay> accepted;
    for (Overlay& o : plan.overlays) {
        const uint64_t o_end = o.offset + o.bytes.size();
        bool keep = true;
        for (const Write& w : plan.writes) {
            if (w.target != o.target || !keep) continue;
            // Only bytes the write stores are compared; its guard plays no part here. An overlay
            // that carries the same bytes at those addresses is kept.
            for_each_owned_span(w, [&](uint64_t start, uint64_t len) {
                if (!keep) return;
                const uint64_t lo = std::max<uint64_t>(start, o.offset), hi = std::min(start + len, o_end);
                for (uint64_t k = lo; k < hi; ++k)
                    if (o.bytes[k - o.offset] != stored_at(w, k)) {
                        record(plan, overlap_resource(o.target, k), o.package, o.feature, " collides at ", w.package,
                               w.feature);
                        keep = false;
                        return;
                    }
            });
        }
        for (const Overlay& p : accepted) {
            if (!keep) break;
            if (p.target != o.target) continue;
            // For overlays of 0x10 bytes at 0x800 and 0x808 the common range is 0x808 up to 0x810,
            // and the comparison starts with byte 8 of the earlier one against byte 0 of the
            // later.
            const uint64_t lo = std::max(p.offset, o.offset), hi = std::min(p.offset + p.bytes.size(), o_end);
            if (lo >= hi) continue;
            // The stock hash must match too for an overlay to count as a duplicate. If only the
            // hashes differ, both stay, so each stock range is still there to be checked.
            if (p.offset == o.offset && p.bytes == o.bytes && p.expected_sha256 == o.expected_sha256) {
                keep = false;
                break;
            }
            for (uint64_t k = lo; k < hi; ++k)
                if (o.bytes[k - o.offset] != p.bytes[k - p.offset]) {
                    record(plan, overlap_resource(o.target, k), o.package, o.feature, " collides at ", p.package,
                           p.feature);
                    keep = false;
                    break;
                }
        }
        if (keep) accepted.push_back(std::move(o));
    }
    plan.overlays = std::move(accepted);
}

}  // namespace

const char* mod_target_name(ModPatchTarget target) {
    switch (target) {
    case ModPatchTarget::disc_raw: return "disc_raw";
    case ModPatchTarget::disc_user: return "disc_user";
    default: return "main_exe";
    }
}

// Names a single byte as a range with an exclusive end: address 0x104 of the executable gives
// "main_exe:0x104-0x105".
std::string overlap_resource(ModPatchTarget target, uint64_t address) {
    return std::string(mod_target_name(target)) + ":0x" + hex_number(address) + "-0x" + hex_number(address + 1);
}

// A span is what a write stores, not what it guards. A write without fields has one span;
// otherwise there is one for each field, in list order, which valid_write has made ascending. The
// visitor receives the absolute start and the length.
void for_each_owned_span(const ModResolution::Write& write, const std::function<void(uint64_t, uint64_t)>& visitor) {
    if (write.fields.empty()) {
        visitor(write.address, write.bytes.size());
        return;
    }
    for (const ModResolution::Write::Field& f : write.fields) visitor(write.address + f.offset, f.bytes.size());
}

bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.target != b.target) return false;
    bool hit = false;
    for_each_owned_span(a, [&](uint64_t as, uint64_t al) {
        // Spans are half-open, so touching is not overlapping: 0x100 with 4 bytes and 0x104 with 4
        // bytes fail the test because 0x104 < 0x104 is false.
        for_each_owned_span(b, [&](uint64_t bs, uint64_t bl) { hit = hit || (as < bs + bl && bs < as + al); });
    });
    return hit;
}

// Targets are not compared here, so the caller must pass two writes to the same target, both well
// formed. The address is optional and stays untouched when the result is false.
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t* address) {
    uint64_t at = 0;
    if (!first_owned_mismatch(a, b, &at)) return false;
    if (address) *address = at;
    return true;
}

void merge_resolution(ModResolution& plan) {
    // Several providers are reported together in one error. The list itself is left as it is, and
    // the merge goes on so that other conflicts are reported in the same pass.
    if (plan.derived_discs.size() > 1) {
        std::string owners;
        for (const ModResolution::DerivedDisc& d : plan.derived_discs) owners += (owners.empty() ? "" : ", ") + d.package;
        plan.errors.push_back("more than one derived-disc provider is active: " + owners);
    }
    merge_plugins(plan);
    // Must come before the overlays, which are compared with the writes that remain after this
    // step; otherwise an overlay could be dropped because of a write that is itself refused.
    merge_writes(plan);
    merge_overlays(plan);
}

}  // namespace CorvantixV4
