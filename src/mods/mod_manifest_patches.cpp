// [[patch]] of a manifest: guarded writes to the main executable or the disc.
#include <utility>
#include <vector>

#include "mods/mod_manifest.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_values.h"

namespace CorvantixV4::manifest {

namespace {

// Returns false and leaves *out untouched for an unknown name, so callers must test the result
// before using the encoding.
bool encoding_from_name(const std::string& name, ModValueEncoding* out) {
    if (name == "u8") *out = ModValueEncoding::u8;
    else if (name == "u16le") *out = ModValueEncoding::u16le;
    else if (name == "u32le") *out = ModValueEncoding::u32le;
    else if (name == "mips_lui_ori_u32") *out = ModValueEncoding::mips_lui_ori_u32;
    else return false;
    return true;
}

// Assembles a little-endian word; the caller must make sure that four bytes exist from at. The
// bytes 34 12 08 3C give 0x3C081234.
uint32_t word_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// LUI rt (rt != 0) followed by ORI rt, rt: the pair whose immediates carry one 32-bit value.
bool lui_ori_pair(const std::vector<uint8_t>& b, size_t at) {
    // Guards both word_at calls below, which do no bounds check of their own.
    if (at + 8 > b.size()) return false;
    const uint32_t lui = word_at(b, at), ori = word_at(b, at + 4);
    const uint32_t rt = (lui >> 16) & 31;
    // Opcode 15 is LUI, whose rs field must be 0, and opcode 13 is ORI, which must read and write
    // the register LUI loaded. 0x3C081234 followed by 0x35085678 passes with register 8 and builds
    // 0x12345678. Register 0 is excluded because writes to it are discarded.
    return (lui >> 26) == 15 && ((lui >> 21) & 31) == 0 && rt != 0 && (ori >> 26) == 13 && ((ori >> 21) & 31) == rt &&
           ((ori >> 16) & 31) == rt;
}

// Gives null both for an unknown id and for an option of another type, so callers handle the two
// with one error.
const ModOption* integer_option(const ModPackage& p, const std::string& feature, const std::string& id) {
    const ModOption* o = find_option(p, feature, id);
    return o && o->type == ModOptionType::integer ? o : nullptr;
}

using Range = std::pair<int64_t, int64_t>;  // start, length

// Ranges are half-open, so neighbours may touch: (0, 2) and (2, 2) do not overlap, while (0, 2)
// and (1, 2) do.
bool overlaps(const std::vector<Range>& taken, const std::vector<Range>& mine) {
    for (const Range& a : taken)
        for (const Range& b : mine)
            if (a.first < b.first + b.second && b.first < a.first + a.second) return true;
    return false;
}

// Needs the patch's feature, target, offset and expected bytes to be filled in already, as
// read_patches does. Each field is a small write inside the expected guard, and fields may come in
// any order as long as they do not overlap.
void read_fields(Read& r, const toml::value& e, ModPatch& patch) {
    if (r.format() < 4) fail("sparse patch fields require format_version 4");
    const toml::array& fields = toml::find<toml::array>(e, "fields");
    if (fields.empty()) fail("sparse patch fields must not be empty");
    std::vector<Range> taken;
    for (const toml::value& fv : fields) {
        (void)fv.as_table();
        const std::string unknown = first_unknown_key(fv, {"offset", "replace", "option", "encoding", "addend"});
        if (!unknown.empty()) fail("sparse patch field has unknown field: " + unknown);
        ModPatchField f;
        // Counted from the start of the expected bytes, not from the start of the executable or
        // disc.
        f.offset = lenient_int(fv, "offset", 0);
        if (f.offset < 0) fail("sparse patch field offset must not be negative");
        // Stays empty unless the field writes separate pieces; an empty list is turned into one
        // range of the full width further down.
        std::vector<Range> mine;
        int64_t width = 0;
        // Either key alone marks the field as dynamic, so a forgotten partner is reported as such
        // instead of falling into the literal branch.
        if (has(fv, "option") || has(fv, "encoding")) {
            if (has(fv, "replace")) fail("sparse patch field requires exactly one of literal replace or option encoding");
            if (!has(fv, "option") || !has(fv, "encoding")) fail("sparse dynamic field requires option and encoding");
            f.option = req_str(fv, "option");
            if (!encoding_from_name(req_str(fv, "encoding"), &f.encoding))
                fail("sparse dynamic field encoding is unsupported");
            f.addend = lenient_int(fv, "addend", 0);
            const ModOption* o = integer_option(r.package, patch.feature, f.option);
            if (!o) fail("sparse dynamic field must reference a same-feature integer option");
            // The option's whole range is tested at load, so that no later choice of the player
            // yields a value the encoding cannot hold.
            if (!option_range_fits_encoding(*o, f.encoding, f.addend))
                fail("sparse dynamic field option range/addend does not fit encoding");
            width = mod_encoding_width(f.encoding);
            if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The order of the tests matters: the size test must hold before lui_ori_pair is
                // given the offset. Alignment is that of the final address, so patch offset
                // 0x80010002 with field offset 2 is accepted. The sum is unsigned to avoid signed
                // overflow.
                const bool ok = patch.target == ModPatchTarget::main_exe && f.addend == 0 &&
                                (static_cast<uint64_t>(patch.offset) + static_cast<uint64_t>(f.offset)) % 4 == 0 &&
                                f.offset <= static_cast<int64_t>(patch.expected.size()) - 8 &&
                                lui_ori_pair(patch.expected, static_cast<size_t>(f.offset));
                if (!ok) fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
                // Only the two immediate halves are written.
                mine = {{f.offset, 2}, {f.offset + 4, 2}};
            }
        } else {
            const bool has_replace = has(fv, "replace"), has_addend = has(fv, "addend");
            // Equal flags mean both keys or neither. That leaves replace alone, which is valid,
            // and addend alone, which the next check reports as an incomplete dynamic field.
            if (has_replace == has_addend) {
                fail("sparse patch field requires exactly one of literal replace or option encoding");
            }
            if (!has_replace) fail("sparse dynamic field requires option and encoding");
            if (!parse_hex_bytes(req_str(fv, "replace"), f.replace) || f.replace.empty())
                fail("sparse patch literal field must be non-empty hex");
            width = static_cast<int64_t>(f.replace.size());
        }
        // The size is made signed before subtracting: a four-byte field in a two-byte guard gives
        // -2, which no valid offset can meet. Unsigned arithmetic would wrap and let it through.
        if (f.offset > static_cast<int64_t>(patch.expected.size()) - width) fail("sparse patch field exceeds expected guard");
        if (mine.empty()) mine = {{f.offset, width}};
        // An instruction pair at offset 0 claims bytes 0-1 and 4-5 only, so a one-byte literal
        // field at offset 2 is still allowed.
        if (overlaps(taken, mine)) fail("sparse patch fields overlap");
        taken.insert(taken.end(), mine.begin(), mine.end());
        patch.fields.push_back(std::move(f));
    }
}

// Fills in a patch whose value comes from an integer option. Like read_fields it depends on
// feature, target, offset and expected being set beforehand.
void read_replace_from(Read& r, const toml::value& e, ModPatch& patch) {
    if (r.format() < 2) fail("replace_from requires format_version 2");
    (void)toml::find<toml::table>(e, "replace_from");  // the library's error when it is not a table
    const toml::value& rf = e.at("replace_from");
    const std::string unknown = first_unknown_key(rf, {"option", "encoding", "offset", "addend", "omit_when_default"});
    if (!unknown.empty()) fail("replace_from has unknown field: " + unknown);
    patch.replace_from_option = req_str(rf, "option");
    const std::string encoding = req_str(rf, "encoding");
    patch.replace_from_offset = lenient_int(rf, "offset", 0);
    if (patch.replace_from_offset < 0) fail("replace_from offset must not be negative");
    patch.replace_from_addend = lenient_int(rf, "addend", 0);
    patch.omit_when_default = lenient_bool(rf, "omit_when_default");
    if (!encoding_from_name(encoding, &patch.replace_from_encoding)) fail("replace_from encoding is unsupported");
    const bool typed = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    // Two later additions to a table that otherwise needs only format 2. The encoding must be
    // parsed by now, because typed is derived from it.
    if ((typed || patch.omit_when_default) && r.format() < 3)
        fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = integer_option(r.package, patch.feature, patch.replace_from_option);
    if (!o) fail("replace_from must reference a same-feature integer option");
    // Signed subtraction again, so an encoding wider than the guard gives a negative limit and
    // fails for any offset.
    if (patch.replace_from_offset > static_cast<int64_t>(patch.expected.size()) - mod_encoding_width(patch.replace_from_encoding))
        fail("replace_from value exceeds expected byte range");
    if (!option_range_fits_encoding(*o, patch.replace_from_encoding, patch.replace_from_addend))
        fail("replace_from option range/addend does not fit encoding");
    if (typed) {
        // Stricter than the same encoding in a sparse field: the guard must be exactly the two
        // instructions and the value must start at its first byte.
        if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.replace_from_addend != 0 ||
            patch.offset % 4 != 0 || patch.replace_from_offset != 0)
            fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
                 "without an addend");
        if (!lui_ori_pair(patch.expected, 0)) fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Expects a non-negative offset and non-empty expected bytes, both checked by read_patches before
// the call.
void check_limits(const ModPatch& patch) {
    const int64_t len = static_cast<int64_t>(patch.expected.size());
    if (patch.target == ModPatchTarget::main_exe) {
        // The offset is tested first, which keeps the sum far from overflow. The end may equal
        // 4294967296: four bytes at 4294967292 pass, five do not.
        if (patch.offset > 4294967295LL || patch.offset + len > 4294967296LL)
            fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    // The offset counts whole raw sectors of 2352 bytes, or only their 2048 user bytes, depending
    // on the target.
    const int64_t sector = patch.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // For a raw patch at offset 4700 the position in the sector is 2348, so four bytes reach
    // exactly 2352 and pass, while five would run into the next sector.
    if (patch.offset % sector + len > sector) fail("disc patch may not cross a sector boundary");
    if (patch.offset / sector > 4294967295LL) fail("disc patch LBA exceeds runtime index range");
}

void read_when_integer(Read& r, const toml::value& e, ModPatch& patch) {
    if (r.format() < 4) fail("when_integer requires format_version 4");
    (void)toml::find<toml::table>(e, "when_integer");  // the library's error when it is not a table
    const toml::value& wi = e.at("when_integer");
    const std::string unknown = first_unknown_key(wi, {"option", "op", "value"});
    if (!unknown.empty()) fail("when_integer has unknown field: " + unknown);
    patch.when_integer_option = req_str(wi, "option");
    const std::string op = req_str(wi, "op");
    static const std::pair<const char*, ModIntegerPredicateOp> ops[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
        {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge}};
    // The operator names are distinct, so at most one entry matches and the loop needs no early
    // exit.
    bool known = false;
    for (const auto& [name, value] : ops)
        if (op == name) {
            patch.when_integer_op = value;
            known = true;
        }
    if (!known) fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = req_int(wi, "value");
    const ModOption* o = integer_option(r.package, patch.feature, patch.when_integer_option);
    if (!o) fail("when_integer must reference a same-feature integer option");
    if (patch.when_integer_value < o->min || patch.when_integer_value > o->max)
        fail("when_integer value is outside option bounds");
    // Equality with a value the option can never take would be constant, so the value must lie on
    // a step: with min 0 and step 5, 10 passes and 12 fails. The ordering operators accept values
    // between steps. Testing step < 1 first avoids a division by zero, and the unsigned difference
    // cannot overflow since value >= min.
    if (patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne) {
        if (o->step < 1 || (static_cast<uint64_t>(patch.when_integer_value) - static_cast<uint64_t>(o->min)) %
                                   static_cast<uint64_t>(o->step) != 0)
            fail("when_integer equality value is not selectable");
    }
    // Set only after every check, so the flag implies a valid option, operator and value.
    patch.has_when_integer = true;
}

}  // namespace

// Feature, target, offset and expected are read first because the three ways of giving the new
// bytes are checked against them. The limits and conditions follow once the body is known.
void read_patches(Read& r) {
    ModPackage& p = r.package;
    int64_t index = 0;
    for (const toml::value& e : tables(r.root, "patch")) {
        ModPatch patch;
        patch.feature = entry_feature(r, e);
        if (!find_feature(p, patch.feature)) fail("patch references unknown feature");
        const std::string target = req_str(e, "target");
        if (target == "main_exe") {
            patch.target = ModPatchTarget::main_exe;
            // The executable uses the key address and the disc targets use offset, but both end up
            // in patch.offset; the target tells how to read it.
            patch.offset = req_int(e, "address");
            if (patch.offset < 0) fail("patch address is negative");
        } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
            // Plain "disc" is accepted as another name for disc_raw.
            patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
            patch.offset = req_int(e, "offset");
            if (patch.offset < 0) fail("patch offset is negative");
        } else {
            fail("patch target must be main_exe, disc_raw, or disc_user");
        }
        // The length of expected sets the length of the patch: replace must match it, and fields
        // and encoded values must fit inside it.
        if (!parse_hex_bytes(req_str(e, "expected"), patch.expected) || patch.expected.empty())
            fail("patch expected must be non-empty hex");
        // Adding up the flags catches none and several in one test, and the final else below may
        // then assume replace_from.
        const int ways = int(has(e, "replace")) + int(has(e, "replace_from")) + int(has(e, "fields"));
        if (ways != 1) fail("patch requires exactly one of replace, replace_from, or fields");
        if (has(e, "replace")) {
            // Since expected is not empty, equal length also rules out an empty replace.
            if (!parse_hex_bytes(req_str(e, "replace"), patch.replace) || patch.replace.size() != patch.expected.size())
                fail("patch expected/replace must be equal-length non-empty hex");
        } else if (has(e, "fields")) {
            read_fields(r, e, patch);
        } else {
            read_replace_from(r, e, patch);
        }
        check_limits(patch);
        patch.order = lenient_int(e, "order", index);
        patch.conditions = read_conditions(r, e, patch.feature, "patch");
        // Only the first condition fits into the single pair of fields; the full set stays in
        // conditions.
        if (!patch.conditions.empty()) {
            patch.when_option = patch.conditions.begin()->first;
            patch.when_value = patch.conditions.begin()->second;
        }
        if (has(e, "when_integer")) read_when_integer(r, e, patch);
        p.patch.push_back(std::move(patch));
        ++index;
    }
}

}  // namespace CorvantixV4::manifest
