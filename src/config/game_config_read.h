#pragma once
// Internal helpers of the game.toml readers: key look-up, typed reads that let the TOML
// library's own type errors through, hex lists and "{}" message filling.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <toml.hpp>

#include "config/game_config_values.h"

namespace CorvantixV4::gcread {

// The keys the readers asked each table of the file being read for (by the table's address in the
// parsed document): a key of the file no reader asked for is one the program ignores. `open`
// tables hold data under keys of the file's own choosing (addresses, names).
struct AskedKeys {
    std::unordered_map<const toml::value*, std::vector<std::string>> by_table;
    std::unordered_set<const toml::value*> open;
};
// The record the readers note into while a game.toml is read (null otherwise).
inline thread_local AskedKeys* t_asked_keys = nullptr;

inline void note_asked(const toml::value& t, const char* key) {
    if (t_asked_keys && t.is_table()) t_asked_keys->by_table[&t].emplace_back(key);
}
inline void note_open_table(const toml::value& t) {
    if (t_asked_keys) t_asked_keys->open.insert(&t);
}

// The value of `key` in table `t`, or null when `t` is not a table or lacks the key.
inline const toml::value* lookup(const toml::value& t, const char* key) {
    note_asked(t, key);
    if (!t.is_table()) return nullptr;
    const auto& tab = t.as_table();
    auto it = tab.find(key);
    return it == tab.end() ? nullptr : &it->second;
}

inline bool has(const toml::value& t, const char* key) { return lookup(t, key) != nullptr; }

// Required key: the library's own key-not-found error when absent.
inline const toml::value& at(const toml::value& t, const char* key) {
    note_asked(t, key);
    return toml::find(t, key);
}

inline std::string str(const toml::value& v) { return toml::get<std::string>(v); }
inline bool boolean(const toml::value& v) { return toml::get<bool>(v); }
inline int64_t integer(const toml::value& v) { return v.as_integer(); }
inline const std::vector<toml::value>& array(const toml::value& v) { return v.as_array(); }

// An integer or a float as a double; any other type fails with the library's cast error.
inline double number(const toml::value& v) {
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

inline uint32_t hex(const toml::value& v, const std::string& field) { return parse_hex(str(v), field); }

inline std::vector<uint32_t> hex_list(const toml::value& v, const std::string& field) {
    std::vector<uint32_t> out;
    for (const toml::value& e : array(v)) out.push_back(hex(e, field));
    return out;
}

// Fills each "{}" of `pattern` with the next argument.
inline std::string fmt(std::string_view pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Eight upper-case hexadecimal digits (the "{:08X}" of the messages).
inline std::string hex8(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = digits[v & 0xF];
    return s;
}

inline std::string dec(int64_t v) { return std::to_string(v); }

// A double the way "{}" writes one: the shortest text that reads back the same value.
std::string num_text(double v);

[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

inline uint32_t physical(uint32_t addr) { return addr & 0x1FFFFFFFu; }

// Instruction fields of a MIPS word.
inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t shamt_of(uint32_t w) { return (w >> 6) & 31u; }
inline uint32_t funct_of(uint32_t w) { return w & 63u; }
inline uint32_t imm_of(uint32_t w) { return w & 0xFFFFu; }

}  // namespace CorvantixV4::gcread
