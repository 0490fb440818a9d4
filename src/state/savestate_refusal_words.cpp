// Why a state will not load, in the player's words. The checker and the loader answer with their
// own tokens ("magic=11BF7FAC(want 50535842)", "codegen_hash=..."); every line a player reads
// about a refused state (the save-state menu's rows and footer, the notices, the request status a
// tool reads, --load-state, PSX_LOAD_SLOT) is made here from them, so no road names a token.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state/boot_state.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"

namespace {

constexpr const char* kOtherBuild = "the state was made by another version, BIOS or game";
constexpr const char* kDamaged = "the file is damaged";

// A refusal in words: its kind (as boot_state_refusal_kind), the plain words and the details
// after them (words too, "" when the plain words say it all).
struct Refusal {
    int kind = 0;
    std::string plain, detail;
};

bool starts(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// "NAME=VALUE(want WANT)" of the checker's header list: VALUE and WANT, or false.
bool token_values(const std::string& t, const char* name, std::string& value, std::string& want) {
    const size_t n = std::strlen(name);
    if (t.compare(0, n, name) != 0 || t.size() <= n || t[n] != '=') return false;
    const size_t open = t.find("(want ", n);
    if (open == std::string::npos || t.back() != ')') return false;
    value = t.substr(n + 1, open - n - 1);
    want = t.substr(open + 6, t.size() - open - 7);
    return true;
}

void add_detail(std::vector<std::string>& list, const std::string& text) {
    for (const std::string& d : list)
        if (d == text) return;
    list.push_back(text);
}

// The header check's comma list ("version=9(want 13..14),bios=...") in words; false when the
// text is no such list.
bool header_list_words(const std::string& why, Refusal& r) {
    static const char* const kNames[] = {"magic", "main_ram", "version", "bios", "entry", "codegen_hash", "abi_tag",
                                         "codegen_ver"};
    std::vector<std::string> tokens;
    for (size_t at = 0; at <= why.size();) {
        size_t end = why.find(',', at);
        if (end == std::string::npos) end = why.size();
        tokens.push_back(why.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> details;
    for (const std::string& t : tokens) {
        std::string value, want;
        bool known = false;
        for (const char* n : kNames) known = known || token_values(t, n, value, want);
        if (!known) return false;
    }
    for (const std::string& t : tokens) {
        std::string value, want;
        if (token_values(t, "magic", value, want)) {
            // Nothing else of the header means anything in a file that is no state.
            r.kind = 1;
            r.plain = std::strtoul(value.c_str(), nullptr, 16) == SAVESTATE_THUMB_MAGIC
                          ? "the file is a slot's thumbnail picture, not a save state"
                          : "the file is not a save state";
            r.detail = r.plain.size() > 30 ? "" : "it does not begin as a save state does";
            return true;
        }
        if (token_values(t, "main_ram", value, want)) {
            r.kind = 2;
            r.plain = "the state was made with another main RAM size";
            std::string v = value, w = want;
            for (std::string* s : {&v, &w})
                if (s->size() > 3 && s->compare(s->size() - 3, 3, "MiB") == 0) s->insert(s->size() - 3, " ");
            r.detail = "it holds " + v + ", this run has " + w;
            return true;
        }
        if (token_values(t, "version", value, want)) {
            const size_t dots = want.find("..");
            add_detail(details, "its format is version " + value + ", this build reads " +
                                    (dots == std::string::npos ? want : want.substr(0, dots) + " to " + want.substr(dots + 2)));
        } else if (token_values(t, "bios", value, want)) {
            add_detail(details, "another BIOS made it");
        } else if (token_values(t, "entry", value, want)) {
            add_detail(details, "another game's program made it (it starts at " + value + ", this one at " + want + ")");
        } else {
            add_detail(details, "another build of the program made it");  // codegen_hash, abi_tag, codegen_ver
        }
    }
    r.kind = 2;
    r.plain = kOtherBuild;
    for (const std::string& d : details) r.detail += (r.detail.empty() ? "" : "; ") + d;
    return true;
}

Refusal refusal_of(const char* text) {
    Refusal r;
    const std::string why = text ? text : "";
    // The checker's single tokens, each with its words.
    static const struct {
        const char* token;
        int kind;
        const char* words;
    } kWhole[] = {
        {"missing_or_truncated", 0, "the file is too short to be a save state"},
        {"too_large", 1, "the file is too large to be a save state"},
        {"header_parse", 1, "the file's header cannot be read"},
        {"enhancement_memory_layout_or_execution_profile_or_host_provider", 2,
         "the state was made with other enhancements or another execution profile"},
        {"not_configured", 0, "save states are unavailable for this session"},
        {"missing", 4, "its file is missing"},
    };
    if (why.empty()) {
        r.plain = "the state did not load";
        return r;
    }
    for (const auto& w : kWhole)
        if (why == w.token) {
            r.kind = w.kind;
            r.plain = w.words;
            return r;
        }
    if (header_list_words(why, r)) return r;
    r.kind = boot_state_refusal_kind(why.c_str());
    switch (r.kind) {
        case 3: {
            // The other disc's text is in words, its identities after them in parentheses.
            const size_t n = sizeof BOOT_STATE_OTHER_DISC_REASON - 1;
            r.plain = BOOT_STATE_OTHER_DISC_REASON;
            if (why.size() > n + 3 && why.compare(n, 2, " (") == 0 && why.back() == ')')
                r.detail = why.substr(n + 2, why.size() - n - 3);
            break;
        }
        case 2:
            // A header list this reader does not know whole (cut by its buffer): its kind's words.
            r.plain = kOtherBuild;
            break;
        case 5:
            r.plain = "its file is not a regular file";
            r.detail = "a folder, FIFO, socket or device";
            break;
        case 4:
            r.plain = "its file is missing or cannot be read";
            r.detail = why;
            break;
        case 1:
            r.plain = kDamaged;
            r.detail = why;  // the integrity check's and the sections' own sentences
            {
                unsigned long n = 0, most = 0;
                if (std::sscanf(why.c_str(), "trailing_bytes=%lu", &n) == 1)
                    r.detail = std::to_string(n) + " bytes follow its last section";
                else if (std::sscanf(why.c_str(), "section_count=%lu(want 1..%lu)", &n, &most) == 2)
                    r.detail = "it names " + std::to_string(n) + " sections, a state has 1 to " + std::to_string(most);
            }
            break;
        default: {
            unsigned pc = 0;
            if (std::sscanf(why.c_str(), "resume_pc=%8X", &pc) == 1) {
                char buf[120];
                std::snprintf(buf, sizeof buf, "the state stops where the game cannot go on from (at %08X)", pc);
                r.plain = buf;
            } else {
                r.plain = why;  // the loader's own sentence ("the machine cannot take a state now")
            }
        }
    }
    return r;
}

const char* put(const std::string& text, char* out, size_t size) {
    if (!out || !size) return "";
    std::snprintf(out, size, "%s", text.c_str());
    return out;
}

}  // namespace

const char* savestate_refusal_words(const char* why, char* out, size_t size) {
    const Refusal r = refusal_of(why);
    return put(r.detail.empty() ? r.plain : r.plain + " (" + r.detail + ")", out, size);
}

const char* savestate_reason_words(const char* why, char* out, size_t size) {
    const Refusal r = refusal_of(why);
    if (why && r.detail == why) return put(why, out, size);  // a sentence already
    return savestate_refusal_words(why, out, size);
}

const char* savestate_refusal_plain_words(const char* why, char* out, size_t size) {
    return put(refusal_of(why).plain, out, size);
}

int savestate_slot_trouble(int slot, char* text, size_t size) {
    char why[320];
    int kind = SAVESTATE_SLOT_LOADS;
    Refusal r;
    if (!savestate_slot_compatible(slot, why, sizeof why) || !savestate_slot_verify(slot, why, sizeof why)) {
        r = refusal_of(why);
        switch (r.kind) {
            case 2: kind = SAVESTATE_SLOT_OTHER_BUILD; break;
            case 3: kind = SAVESTATE_SLOT_OTHER_DISC; break;
            case 5: kind = SAVESTATE_SLOT_NOT_A_FILE; break;
            default: kind = SAVESTATE_SLOT_DAMAGED; break;
        }
    }
    if (text && size) {
        // "Slot 3 " comes before it: the words without their subject ("the state was made with
        // other enhancements ..." becomes "was made with other enhancements ...").
        std::string said;
        if (kind == SAVESTATE_SLOT_DAMAGED && (r.plain == kDamaged || r.detail.empty()))
            said = "is damaged (" + (r.detail.empty() ? r.plain : r.detail) + ")";
        else if (kind != SAVESTATE_SLOT_LOADS) {
            std::string words = r.detail.empty() ? r.plain : r.plain + " (" + r.detail + ")";
            for (const char* subject : {"the state ", "its file ", "the file "})
                if (starts(words, subject)) words.erase(0, std::strlen(subject));
            said = words;
        }
        put(said, text, size);
    }
    return kind;
}
