#include "mods/mod_resolution.h"

#include "mods/mod_values.h"
#include "state/hash_sha256.h"

namespace CorvantixV4 {

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string& option_id)>& value_of,
                          std::string* detail) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    const auto label_of = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    for (size_t i = 0; i + 1 < constraint.options.size(); ++i) {
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(constraint.options[i]), &a) ||
            !parse_canonical_int64(value_of(constraint.options[i + 1]), &b)) {
            if (detail) *detail = "constraint references a non-integer value";
            return false;
        }
        const bool nondecreasing = constraint.direction == ModConstraintDirection::nondecreasing;
        if (nondecreasing ? b < a : b > a) {
            if (detail)
                *detail = label_of(constraint.options[i]) +
                          (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                          label_of(constraint.options[i + 1]);
            return false;
        }
    }
    return true;
}

std::string fingerprint_text(const void* data, size_t size) {
    uint8_t digest[32];
    psx_sha256_compute(data, size, digest);
    static const char* hex = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string fingerprint_text(const std::vector<uint8_t>& bytes) { return fingerprint_text(bytes.data(), bytes.size()); }

}  // namespace CorvantixV4
