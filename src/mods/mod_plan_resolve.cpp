// Turning the catalog and the player's selections into the mod plan for one game image: which
// packages take part, their checks against each other, dependency order, what each contributes,
// the merge, and the seal (canonical text and fingerprint). Nothing stops at the first problem:
// every problem seen is reported, so the launcher can show them all at once.
#include <algorithm>
#include <functional>
#include <limits>

#include "mods/mod_manifest.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_package_refusals.h"
#include "mods/mod_plan.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_values.h"

namespace CorvantixV4 {

namespace {

using Plan = ModResolution;
using MediaCache = std::map<std::pair<std::string, std::string>, std::shared_ptr<const std::vector<uint8_t>>>;

// A package with no entry reads as a default selection. That default is one shared static object,
// so callers can bind a reference in both cases. The reference into the map lasts as long as the
// map's entry does.
const ModSelection& selection_in(const std::map<std::string, ModSelection>& selections, const std::string& id) {
    static const ModSelection empty;
    const auto it = selections.find(id);
    return it == selections.end() ? empty : it->second;
}

// An id that names no feature of the package counts as off, so an entry tied to it contributes
// nothing and raises no error here.
bool feature_on(const ModPackage& p, const ModSelection& s, const std::string& feature_id) {
    const ModFeature* f = find_feature(p, feature_id);
    return f && is_feature_enabled(p, s, *f);
}

bool any_feature_on(const ModPackage& p, const ModSelection& s) {
    for (const ModFeature& f : p.feature)
        if (is_feature_enabled(p, s, f)) return true;
    return false;
}

// One matching target is enough, but within a target the game id and both hashes must hold
// together. "*" accepts any game id and an empty hash accepts any image. A target with "*" and an
// executable hash therefore fits whatever game has that executable. A package with no targets fits
// nothing.
bool targets(const ModPackage& p, const std::string& game_id, const std::string& exe, const std::string& disc) {
    for (const ModTarget& t : p.target)
        if ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
            (t.disc_sha256.empty() || t.disc_sha256 == disc))
            return true;
    return false;
}

// A legacy feature keeps its values on the selection itself, the others in an entry of their own.
// Null means nothing is stored for the feature, which differs from an entry with an empty map, so
// callers test for it.
const std::map<std::string, std::string>* stored_values(const ModSelection& s, const ModFeature& f) {
    if (f.legacy) return &s.values;
    const auto it = s.features.find(f.id);
    return it == s.features.end() ? nullptr : &it->second.values;
}

bool compare(int64_t a, ModIntegerPredicateOp op, int64_t b) {
    switch (op) {
    case ModIntegerPredicateOp::eq: return a == b;
    case ModIntegerPredicateOp::ne: return a != b;
    case ModIntegerPredicateOp::lt: return a < b;
    case ModIntegerPredicateOp::le: return a <= b;
    case ModIntegerPredicateOp::gt: return a > b;
    case ModIntegerPredicateOp::ge: return a >= b;
    }
    // Reached only for an operator outside the listed ones. The predicate then does not hold and
    // the patch is left out.
    return false;
}

// The option's effective value plus the addend as an unsigned value within the encoding's range.
bool option_integer(const ModPackage& p, const ModSelection& s, const std::string& feature, const std::string& option,
                    int64_t addend, ModValueEncoding encoding, uint64_t* out) {
    int64_t n = 0;
    if (!parse_canonical_int64(effective_option_value(p, s, feature, option), &n)) return false;
    // The limit is moved to the other side because signed overflow in n + addend would be
    // undefined behaviour. With an addend of 1, the largest int64 is refused since it exceeds max
    // - 1.
    if ((addend > 0 && n > std::numeric_limits<int64_t>::max() - addend) ||
        (addend < 0 && n < std::numeric_limits<int64_t>::min() - addend))
        return false;
    const int64_t v = n + addend;
    // Everything but u8 and u16le gets the 32-bit range. For u8, option value 250 with addend 5
    // gives 255 and passes, while addend 6 gives 256 and is refused.
    const uint64_t max = encoding == ModValueEncoding::u8     ? 0xFFu
                         : encoding == ModValueEncoding::u16le ? 0xFFFFu
                                                               : 0xFFFFFFFFu;
    // The sign test comes first, so a negative sum cannot turn into a large unsigned value. On
    // failure *out keeps what it held.
    if (v < 0 || static_cast<uint64_t>(v) > max) return false;
    *out = static_cast<uint64_t>(v);
    return true;
}

// There is no bounds check here: the caller must know that at + width fits. Value 0x1234 with
// width 2 is stored as 34 12.
void put_le(std::vector<uint8_t>& bytes, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int width_of(ModValueEncoding e) { return e == ModValueEncoding::u8 ? 1 : e == ModValueEncoding::u16le ? 2 : 4; }

// Works on pointers, so the items must outlive the result. The sort is stable: entries with equal
// order keep their place in the manifest lists, which makes the outcome repeatable.
template <typename T>
std::vector<const T*> stable_by_order(const std::vector<const T*>& items) {
    std::vector<const T*> out = items;
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->order < b->order; });
    return out;
}

// Gathers one package's contributions at a time into the plan. It holds references to resolve()'s
// local maps and plan, so it must not outlive that call. Its methods report a problem through
// err() and carry on; resolve() later drops the contributions if the error list is not empty.
struct Resolver {
    const ModPackageManager& m;
    const std::map<std::string, ModSelection>& selections;
    const std::map<std::string, const ModPackage*>& admitted;
    bool skip_prepared_media;
    Plan& plan;

    void err(const ModPackage& p, const std::string& feature, const std::string& text) {
        plan.errors.push_back(p.id + "/" + feature + ": " + text);
    }

    bool cached_media(const ModPackage& p, const ModSelection& s, const ModResource& r, MediaCache& cache,
                      std::shared_ptr<const std::vector<uint8_t>>* bytes, std::string* error) {
        // The key has no package id, so a cache must serve a single package; resolve() makes a new
        // one per package. Overlays and resources that name the same media then share one loaded
        // buffer.
        const auto key = std::make_pair(r.feature, r.id);
        const auto hit = cache.find(key);
        if (hit != cache.end()) {
            *bytes = hit->second;
            return true;
        }
        const std::filesystem::path path = effective_resource_path(p, s, r.feature, r.id, {});
        if (!load_mod_media(path, r.format, static_cast<uint64_t>(r.size), r.sha256, bytes, error)) return false;
        // Only successes are stored. A resource that fails to load is tried again, and reported
        // again, for the next entry that uses it.
        cache[key] = *bytes;
        return true;
    }

    void derived_discs(const ModPackage& p, const ModSelection& s) {
        // The empty test must come first, because front() on an empty vector is undefined. Derived
        // discs come only from an enabled package whose first feature is legacy, which is why the
        // conditions below are read against the "legacy" feature.
        if (p.feature.empty() || !p.feature.front().legacy || !s.enabled) return;
        for (const ModDerivedDisc& d : p.derived_disc) {
            if (!conditions_match(p, s, "legacy", d.conditions)) continue;
            plan.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, static_cast<uint64_t>(d.output_size),
                                          d.output_sha256, p.id});
        }
    }

    // Handles three kinds of patch in this order: sparse fields, fixed replacement bytes, and
    // bytes computed from an option. The first kind present wins, so a patch with fields does not
    // reach its other replacement settings.
    void patch_write(const ModPackage& p, const ModSelection& s, const ModPatch& patch) {
        Plan::Write w;
        w.target = patch.target;
        w.address = static_cast<uint64_t>(patch.offset);
        w.expected = patch.expected;
        w.package = p.id;
        w.feature = patch.feature;
        if (!patch.fields.empty()) {
            for (const ModPatchField& f : patch.fields) {
                const uint64_t off = static_cast<uint64_t>(f.offset);
                std::vector<std::pair<uint64_t, std::vector<uint8_t>>> parts;
                if (f.option.empty()) {
                    parts.push_back({off, f.replace});
                } else {
                    uint64_t v = 0;
                    // The instruction pair carries a full 32-bit value, so it is range-checked as
                    // u32le.
                    const ModValueEncoding enc =
                        f.encoding == ModValueEncoding::mips_lui_ori_u32 ? ModValueEncoding::u32le : f.encoding;
                    if (!option_integer(p, s, patch.feature, f.option, f.addend, enc, &v)) {
                        err(p, patch.feature, "could not encode sparse field option " + f.option);
                        // Goes on to the next field so that further bad options are reported too.
                        // A write that lacks this field can still be queued, but the error makes
                        // resolve() clear the writes.
                        continue;
                    }
                    if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
                        // The pair is two little-endian MIPS words, each with its 16-bit immediate
                        // in the first two bytes: lui takes the high half, ori the low half. For
                        // 0x80123456, offset 0 gets 12 80 and offset 4 gets 56 34. Since ori does
                        // not sign-extend, the high half needs no correction. The opcode bytes
                        // between them stay untouched.
                        parts.push_back({off, {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)}});
                        parts.push_back({off + 4, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}});
                    } else {
                        std::vector<uint8_t> b(static_cast<size_t>(width_of(f.encoding)));
                        put_le(b, 0, v, width_of(f.encoding));
                        parts.push_back({off, b});
                    }
                }
                for (auto& [at, bytes] : parts) {
                    // Testing at first keeps the subtraction from wrapping below zero. With 8
                    // expected bytes, 4 bytes at offset 4 are inside and can be compared; at
                    // offset 6 they are not, and the part stays in the write.
                    const bool inside = at <= w.expected.size() && bytes.size() <= w.expected.size() - at;
                    if (inside && std::equal(bytes.begin(), bytes.end(), w.expected.begin() + static_cast<long>(at)))
                        continue;  // already what the game holds
                    w.fields.push_back({at, std::move(bytes)});
                }
            }
            // The manifest may list fields in any order, so they are put in offset order here.
            // Fields at the same offset keep their manifest order.
            std::stable_sort(w.fields.begin(), w.fields.end(),
                             [](const Plan::Write::Field& a, const Plan::Write::Field& b) { return a.offset < b.offset; });
            // A write whose parts all matched the expected bytes has no effect and leaves no entry
            // in the plan.
            if (!w.fields.empty()) plan.writes.push_back(std::move(w));
            return;
        }
        if (patch.replace_from_option.empty()) {
            // Fixed bytes are queued even when they equal the expected ones, unlike the sparse and
            // option forms.
            w.bytes = patch.replace;
            plan.writes.push_back(std::move(w));
            return;
        }
        const std::string value = effective_option_value(p, s, patch.feature, patch.replace_from_option);
        const ModOption* option = find_option(p, patch.feature, patch.replace_from_option);
        // Compares the text of the value with the default and returns before encoding, so a
        // default that could not be encoded raises no error here.
        if (patch.omit_when_default && option && value == option->default_value) return;
        // Starting from the expected bytes means that whatever the encoded value does not cover
        // keeps what the game holds.
        w.bytes = w.expected;
        uint64_t v = 0;
        const ModValueEncoding enc = patch.replace_from_encoding;
        bool ok = option_integer(p, s, patch.feature, patch.replace_from_option, patch.replace_from_addend,
                                 enc == ModValueEncoding::mips_lui_ori_u32 ? ModValueEncoding::u32le : enc, &v);
        if (ok && enc == ModValueEncoding::mips_lui_ori_u32) {
            // The last byte set below is index 5, so six bytes are the least that will do.
            ok = w.bytes.size() >= 6;
            if (ok) {
                w.bytes[0] = static_cast<uint8_t>(v >> 16);
                w.bytes[1] = static_cast<uint8_t>(v >> 24);
                w.bytes[4] = static_cast<uint8_t>(v);
                w.bytes[5] = static_cast<uint8_t>(v >> 8);
            }
        } else if (ok) {
            const uint64_t at = static_cast<uint64_t>(patch.replace_from_offset);
            const int width = width_of(enc);
            // The sign test also covers the cast above, as a negative offset is refused before at
            // is used. With 8 expected bytes a 4-byte value fits at offset 4; at offset 5 only 3
            // remain and it is refused.
            ok = patch.replace_from_offset >= 0 && at <= w.bytes.size() && static_cast<uint64_t>(width) <= w.bytes.size() - at;
            if (ok) put_le(w.bytes, static_cast<size_t>(at), v, width);
        }
        if (!ok) {
            err(p, patch.feature, "could not encode replace_from option " + patch.replace_from_option);
            return;
        }
        // A result equal to the expected bytes is normally dropped as having no effect. With
        // omit_when_default a non-default choice is kept even then, so the write is missing only
        // at the default.
        if (w.bytes == w.expected && !patch.omit_when_default) return;
        plan.writes.push_back(std::move(w));
    }

    void patches(const ModPackage& p, const ModSelection& s) {
        std::vector<const ModPatch*> chosen;
        for (const ModPatch& patch : p.patch) {
            if (!feature_on(p, s, patch.feature) || !conditions_match(p, s, patch.feature, patch.conditions)) continue;
            // The option is the left operand: with gt and 3, an option of 4 passes and 3 does not.
            // A value that is not a canonical integer drops the patch without an error.
            if (patch.has_when_integer) {
                int64_t n = 0;
                if (!parse_canonical_int64(effective_option_value(p, s, patch.feature, patch.when_integer_option), &n) ||
                    !compare(n, patch.when_integer_op, patch.when_integer_value))
                    continue;
            }
            chosen.push_back(&patch);
        }
        // Sorting happens before writing because plan.writes takes the patches in the order they
        // are processed.
        for (const ModPatch* patch : stable_by_order(chosen)) patch_write(p, s, *patch);
    }

    // Lets an overlay depend on a feature of another package. If that package was not admitted,
    // the feature counts as off, so an overlay that asks for it to be disabled still applies when
    // the package is absent.
    bool when_feature_holds(const ModOverlay& o) {
        if (!o.has_when_feature) return true;
        bool on = false;
        const auto it = admitted.find(o.when_feature_package);
        if (it != admitted.end())
            on = feature_on(*it->second, selection_in(selections, o.when_feature_package), o.when_feature_feature);
        return on == o.when_feature_enabled;
    }

    void overlays(const ModPackage& p, const ModSelection& s, MediaCache& cache) {
        // Applies only to packages that have prepare entries. Their overlays taken from a resource
        // are left out, while overlays read from a plain file go ahead.
        const bool skip_resources = skip_prepared_media && !p.prepare.empty();
        std::vector<const ModOverlay*> chosen;
        for (const ModOverlay& o : p.overlay) {
            if (!feature_on(p, s, o.feature) || !conditions_match(p, s, o.feature, o.conditions) || !when_feature_holds(o))
                continue;
            if (skip_resources && !o.resource.empty()) continue;
            chosen.push_back(&o);
        }
        for (const ModOverlay* o : stable_by_order(chosen)) {
            std::vector<uint8_t> payload;
            if (o->resource.empty()) {
                std::string e;
                if (!read_file(o->file, payload, &e)) {
                    err(p, o->feature, e);
                    continue;
                }
            } else {
                std::string e;
                std::shared_ptr<const std::vector<uint8_t>> media;
                const ModResource* r = find_resource(p, o->feature, o->resource);
                const uint64_t off = static_cast<uint64_t>(o->resource_offset), len = static_cast<uint64_t>(o->size);
                // The order matters: the resource is checked before it is dereferenced, and the
                // media is loaded before its size is read. Testing off first keeps the subtraction
                // from wrapping. In 100 bytes of media, offset 90 with size 10 fits and size 11
                // does not. A negative size becomes a huge length and fails as well.
                if (!r || !cached_media(p, s, *r, cache, &media, &e) || o->resource_offset < 0 || off > media->size() ||
                    len > media->size() - off) {
                    err(p, o->feature, e.empty() ? "overlay resource is unavailable or out of bounds" : e);
                    continue;
                }
                payload.assign(media->begin() + static_cast<long>(off), media->begin() + static_cast<long>(off + len));
            }
            // The hash is that of the payload itself, so for a resource overlay it covers the
            // slice and not the whole media. It is computed on the bytes just read, and those same
            // bytes are moved into the plan.
            if (payload.size() != static_cast<uint64_t>(o->size) || fingerprint_text(payload) != o->sha256) {
                err(p, o->feature, "overlay payload changed after installation");
                continue;
            }
            plan.overlays.push_back({o->target, static_cast<uint64_t>(o->offset), std::move(payload), o->sha256,
                                     o->expected_sha256, p.id, o->feature});
        }
    }

    void plugins(const ModPackage& p, const ModSelection& s) {
        std::vector<const ModPlugin*> chosen;
        for (const ModPlugin& pl : p.plugin)
            if (feature_on(p, s, pl.feature) && conditions_match(p, s, pl.feature, pl.conditions)) chosen.push_back(&pl);
        for (const ModPlugin* pl : stable_by_order(chosen)) {
            // A package refers to a plugin by id, and the code behind it must be registered in
            // this program. An unknown id is an error, so the whole resolution fails instead of
            // running without the plugin.
            if (!mod_plugin_registered(pl->id)) {
                err(p, pl->feature, "trusted plugin is unavailable: " + pl->id);
                continue;
            }
            plan.plugins.push_back({pl->id, p.id, pl->feature, pl->local_view, pl->input, pl->host_output, pl->host_only});
        }
    }

    void resources(const ModPackage& p, const ModSelection& s, MediaCache& cache) {
        // Leaves out all resources of such a package, including those its prepare entries may have
        // nothing to do with.
        if (skip_prepared_media && !p.prepare.empty()) return;
        for (const ModResource& r : p.resource) {
            if (r.input_only || !feature_on(p, s, r.feature) || !conditions_match(p, s, r.feature, r.conditions)) continue;
            const std::filesystem::path generated = m.generated_resource_default(p.id, r.feature, r.id);
            const std::filesystem::path path = effective_resource_path(p, s, r.feature, r.id, generated);
            if (path.empty()) {
                // An optional resource with no path is simply absent from the plan; a required one
                // stops it.
                if (r.required) err(p, r.feature, "required resource not selected: " + r.id);
                continue;
            }
            // Stays null for a resource without a hash, which enters the plan by path alone. Code
            // that uses the plan must allow for that. With a hash, the buffer is shared with the
            // cache and outlives it through the shared pointer.
            std::shared_ptr<const std::vector<uint8_t>> media;
            if (!r.sha256.empty()) {
                std::string e;
                if (!cached_media(p, s, r, cache, &media, &e)) {
                    err(p, r.feature, r.id + ": " + e);
                    continue;
                }
            }
            plan.resources.push_back({p.id, r.feature, r.id, path, r.format, r.sha256, media});
        }
    }
};

}  // namespace

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool skip_prepared_media) const {
    Plan plan;
    // Step 1: the effective selections.
    std::map<std::string, ModSelection> effective =
        effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    // Step 2: admission, ascending id.
    std::map<std::string, const ModPackage*> admitted;
    for (const auto& [id, versions] : catalog) {
        (void)versions;
        // Tells a package the player chose from one that merely sits in the catalog. Only the
        // first is an error when no matching version is found.
        const bool has_selection = effective.count(id) != 0;
        const ModSelection& s = selection_in(effective, id);
        const ModPackage* p = find_selected(catalog, id, s);
        if (!p) {
            if (has_selection) plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Comes before the target check so that a switched-off package for some other game is
        // passed over without an error.
        if (!any_feature_on(*p, s)) continue;
        if (targets(*p, game_id, exe_sha256, disc_sha256))
            admitted[id] = p;
        else {
            plan.errors.push_back("package does not target this game/image: " + id);
            // Records the id beside the error text, so a caller can recognise this case without
            // parsing messages.
            plan.untargeted.push_back(id);
        }
    }

    // Step 3: package checks.
    for (const auto& [id, p] : admitted) {
        const ModSelection& s = selection_in(effective, id);
        // Looks among admitted packages only. A dependency that is installed but has no enabled
        // feature, or does not target this image, counts as missing.
        for (const ModRequirement& dep : p->dependency) {
            const auto it = admitted.find(dep.id);
            if (it == admitted.end()) {
                // An installed package the scan left out is not one the player forgot to enable.
                const std::string not_loaded = package_not_loaded_text(*this, dep.id);
                plan.errors.push_back(id + " requires enabled package " + dep.id +
                                      (not_loaded.empty() ? std::string() : "; " + not_loaded));
            }
            else if (!version_satisfies(it->second->version, dep.version))
                plan.errors.push_back(id + " requires " + dep.id + " " + dep.version);
        }
        // A package that lists itself is ignored. When two packages list each other, both report
        // the conflict.
        for (const std::string& other : p->conflicts)
            if (other != id && admitted.count(other)) plan.errors.push_back(id + " conflicts with " + other);
        std::string failing, why;
        if (!package_constraints_satisfied(*p, s, &failing, &why)) plan.errors.push_back(id + "/" + failing + ": " + why);
        for (const ModOption& o : p->option) {
            const ModFeature* f = find_feature(*p, o.feature);
            // Values stored for a disabled feature are not checked, so an old bad value there does
            // not block the plan.
            if (!f || !is_feature_enabled(*p, s, *f)) continue;
            const std::map<std::string, std::string>* values = stored_values(s, *f);
            if (!values) continue;
            const auto v = values->find(o.id);
            if (v != values->end() && !valid_option_value(o, v->second))
                plan.errors.push_back(id + "/" + o.feature + ": invalid value for " + o.id);
        }
        // rfind with position 0 is a prefix test, and 8 is the length of "builtin:". An unknown
        // name is caught here so that the at() lookup in step 6 cannot throw.
        if (p->resolver.rfind("builtin:", 0) == 0) {
            const std::string name = p->resolver.substr(8);
            if (!builtin_resolvers().count(name))
                plan.errors.push_back(id + ": built-in resolver is unavailable: " + name);
        }
    }

    // Step 4: dependency order, depth first, ties to the smaller id.
    std::map<std::string, int> mark;  // 1 in progress, 2 done
    // A package is appended after its dependencies: if A needs B and C, the order is B, C, A.
    // Meeting a package still in progress means a cycle. With A and B needing each other, the
    // second visit to A reports it and returns, which ends the recursion. The reference into mark
    // stays valid during recursion because std::map does not move its entries.
    std::function<void(const std::string&)> visit = [&](const std::string& id) {
        int& state = mark[id];
        if (state == 2) return;
        if (state == 1) {
            plan.errors.push_back("dependency cycle includes " + id);
            return;
        }
        state = 1;
        const ModPackage* p = admitted.at(id);
        std::vector<std::string> deps;
        // Dependencies that were not admitted are skipped, since step 3 has reported them and
        // admitted.at() would throw on them.
        for (const ModRequirement& dep : p->dependency)
            if (admitted.count(dep.id)) deps.push_back(dep.id);
        std::sort(deps.begin(), deps.end());
        for (const std::string& d : deps) visit(d);
        mark[id] = 2;
        plan.packages.push_back(p);
    };
    // The map is walked in ascending id, so packages that do not depend on each other come out in
    // id order.
    for (const auto& [id, p] : admitted) {
        (void)p;
        visit(id);
    }

    // Step 5.
    if (!plan.errors.empty()) {
        // Errors from any earlier step end the work here, before media is loaded or a built-in
        // resolver runs. The order found so far is dropped because it may be incomplete or contain
        // a cycle.
        plan.packages.clear();
        return plan;
    }

    // Step 6: contributions in plan order.
    Resolver r{*this, effective, admitted, skip_prepared_media, plan};
    for (const ModPackage* p : plan.packages) {
        const ModSelection& s = selection_in(effective, p->id);
        MediaCache cache;  // lives while this package is processed
        // A built-in resolver takes the place of the derived discs and patches. Overlays, plugins
        // and resources are still collected the usual way below.
        if (p->resolver.rfind("builtin:", 0) == 0) {
            const ModBuiltinResolver& fn = builtin_resolvers().at(p->resolver.substr(8));
            const ModBuiltinResolverContext context{admitted, effective};
            if (!fn(*p, s, context, plan.writes, plan.errors) && plan.errors.empty())
                plan.errors.push_back(p->id + ": built-in resolver failed");
        } else {
            r.derived_discs(*p, s);
            r.patches(*p, s);
        }
        r.overlays(*p, s, cache);
        r.plugins(*p, s);
        r.resources(*p, s, cache);
    }

    // Step 7: merge. Step 8: seal.
    merge_resolution(plan);
    // The error list is tested again after this check, because the check receives the plan and can
    // report into it.
    if (plan.errors.empty())
        canonical_texts_are_single_line(plan.packages, effective, plan, disc_sha256);
    if (plan.errors.empty()) {
        const std::string text = canonical_resolution(plan.packages, effective, plan.writes, plan.overlays,
                                                      plan.derived_discs, plan.plugins, plan.resources, disc_sha256);
        // The text is built while effective still holds the selections; the move on the next line
        // empties it, so the two steps cannot be swapped.
        plan.fingerprint = fingerprint_text(text.data(), text.size());
        plan.selections = std::move(effective);
        plan.ok = true;
    } else {
        // Errors, diagnostics, implicit features and untargeted ids are kept for the caller to
        // show. Only the contributions go, so a failed plan cannot be applied in part.
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
    }
    return plan;
}

// Rebuilds the text from a finished plan with the same inputs the seal used. It matches the
// fingerprint as long as the plan is unchanged and the same disc hash is passed.
std::string ModPackageManager::canonical_text(const ModResolution& plan, const std::string& disc_sha256) {
    return canonical_resolution(plan.packages, plan.selections, plan.writes, plan.overlays, plan.derived_discs,
                                plan.plugins, plan.resources, disc_sha256);
}

}  // namespace CorvantixV4
