/*
 * Keeps the process-wide tables of what plugins register, keyed by plugin id, and answers the
 * runtime's lookups from them. Registration validates its arguments before it touches a table, and
 * an earlier registration wins over a later duplicate, which answers 0 or false. Lookups and
 * invocations go through find_plugin, which adds no entry for an unknown id. Built-in plugins
 * register through remembered registrar functions, so tests can clear the plugin table and fill it
 * again. The audit at the end compares the same table with the ids declared in manifests on disk.
 */
#include "mods/mod_plugin_registry.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "mods/mod_manifest.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

// The table is built on first use, so a registration made during static initialization finds it
// ready whatever the order of the source files. The other tables here work the same way.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> registry;
    return registry;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> registry;
    return registry;
}

std::map<std::string, MediaPreparer>& media_preparers() {
    static std::map<std::string, MediaPreparer> registry;
    return registry;
}

namespace {

// Shared by the single-callback registrations; the member pointer selects the field to fill. One
// id can hold a callback of each kind but not two of the same kind: a second is refused and the
// first stays.
template <typename Callback>
int register_slot(const std::string& id, Callback callback, Callback RegisteredPlugin::*slot) {
    if (!valid_id(id) || !callback) return 0;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.*slot) return 0;
    plugin.*slot = callback;
    return 1;
}

// Drops the segment bits, so 0x80010000, 0xA0010000 and 0x00010000 all compare as 0x00010000.
constexpr uint32_t physical(uint32_t address) { return address & 0x1FFFFFFF; }

// The pointer refers to the map's own entry. It survives later registrations but not a clearing of
// the table.
const RegisteredPlugin* find_plugin(const std::string& id) {
    const auto& r = registered_plugins();
    const auto it = r.find(id);
    return it == r.end() ? nullptr : &it->second;
}

// Entry callbacks and filters share one list, so a plugin gets a single hook of either kind per
// physical address. Different plugins may hook the same address.
int add_function_entry(const std::string& id, uint32_t address, psx_mod_entry_callback entry,
                       psx_mod_filter_callback filter) {
    if (!valid_id(id) || address == 0 || (!entry && !filter)) return 0;
    RegisteredPlugin& plugin = registered_plugins()[id];
    for (const ModFunctionEntryHook& h : plugin.function_entry_hooks)
        if (physical(h.address) == physical(address)) return 0;
    // The address is stored as given, segment bits included, so comparisons must reduce both
    // sides. The guest function and instruction lists store physical addresses instead.
    plugin.function_entry_hooks.push_back({address, entry, filter});
    return 1;
}

// Instruction-level hooks reach main RAM code only: word-aligned, below 8 MiB physical, in KUSEG,
// KSEG0 or KSEG1.
bool instruction_address_ok(uint32_t address) { return address <= 0xBFFFFFFF && (address & 0x1F800003) == 0; }

// The top six bits are the MIPS opcode: 32 to 38 are the loads, 40 to 43 and 46 the stores, 50 and
// 58 the coprocessor 2 load and store. For example, 0x8C820000 (lw) gives 35 and is accepted.
bool load_or_store(uint32_t instruction) {
    const uint32_t op = instruction >> 26;
    return (op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46 || op == 50 || op == 58;
}

}  // namespace

namespace {
std::map<std::string, ModOptionGate>& option_gates() {
    static std::map<std::string, ModOptionGate> gates;
    return gates;
}
// The line break keeps the parts apart: without it, "a" with "bc" and "ab" with "c" would make the
// same key.
std::string option_gate_key(const std::string& package, const std::string& feature, const std::string& option) {
    return package + '\n' + feature + '\n' + option;
}
}  // namespace

int mod_register_option_gate(const std::string& package, const std::string& feature, const std::string& option,
                             ModOptionGate gate) {
    // A gate already registered for the same three names is kept, and the new one is answered with
    // 0.
    return gate && option_gates().emplace(option_gate_key(package, feature, option), gate).second ? 1 : 0;
}

// Null means that no gate is registered or that the gate itself answered null. The gate runs on
// each call, so its answer may change between calls.
const char* mod_option_gate_refusal(const std::string& package, const std::string& feature, const std::string& option) {
    const auto it = option_gates().find(option_gate_key(package, feature, option));
    return it == option_gates().end() ? nullptr : it->second();
}

int mod_register_activation_plugin(const std::string& id, psx_mod_plugin_callback callback) {
    return register_slot(id, callback, &RegisteredPlugin::activation);
}
int mod_register_session_reset_plugin(const std::string& id, psx_mod_plugin_callback callback) {
    return register_slot(id, callback, &RegisteredPlugin::session_reset);
}
int mod_register_vblank_plugin(const std::string& id, psx_mod_plugin_callback callback) {
    return register_slot(id, callback, &RegisteredPlugin::vblank);
}
int mod_register_pcm_plugin(const std::string& id, psx_mod_pcm_callback callback) {
    return register_slot(id, callback, &RegisteredPlugin::pcm);
}
int mod_register_savestate_plugin(const std::string& id, psx_mod_plugin_callback callback) {
    return register_slot(id, callback, &RegisteredPlugin::savestate);
}

int mod_register_function_entry_plugin(const std::string& id, uint32_t address, psx_mod_entry_callback callback) {
    return callback ? add_function_entry(id, address, callback, nullptr) : 0;
}

int mod_register_function_filter_plugin(const std::string& id, uint32_t address, psx_mod_filter_callback callback) {
    return callback ? add_function_entry(id, address, nullptr, callback) : 0;
}

// Takes word-aligned addresses whose physical part lies in 0x0F000000 to 0x0FFFFFFF; 0x8F000010,
// for example, is kept as 0x0F000010.
int mod_register_guest_function_plugin(const std::string& id, uint32_t address, psx_mod_entry_callback callback) {
    const uint32_t phys = physical(address);
    if (!callback || !valid_id(id) || (address & 3) != 0 || phys < 0x0F000000 || phys > 0x0FFFFFFF ||
        address > 0xBFFFFFFF)
        return 0;
    // Unlike entry hooks, a guest function address must be unique across all plugins, so the whole
    // table is searched, including this plugin's own list.
    for (const auto& [other, plugin] : registered_plugins()) {
        (void)other;
        for (const ModFunctionEntryHook& h : plugin.guest_functions)
            if (h.address == phys) return 0;
    }
    registered_plugins()[id].guest_functions.push_back({phys, callback, nullptr});
    return 1;
}

int mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                    psx_mod_entry_callback callback) {
    // The address test's mask covers the two alignment bits and physical bits 23 to 28: 0x80010004
    // passes, 0x80010002 is misaligned and 0x80800000 lies at 8 MiB, so both are refused.
    if (!callback || !valid_id(id) || !instruction_address_ok(address)) return 0;
    RegisteredPlugin& plugin = registered_plugins()[id];
    // Any hook this plugin already has at the address blocks a new one, memory address hooks
    // included. A plugin that wants both kinds at one address must register the instruction hook
    // first.
    for (const ModInstructionHook& h : plugin.instruction_hooks)
        if (h.address == physical(address)) return 0;
    plugin.instruction_hooks.push_back({physical(address), instruction, callback, nullptr});
    return 1;
}

int mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t instruction,
                                       psx_mod_memory_address_callback callback) {
    if (!load_or_store(instruction) || !callback || !valid_id(id) || !instruction_address_ok(address)) return 0;
    RegisteredPlugin& plugin = registered_plugins()[id];
    // Only another memory address hook with the same instruction word is a duplicate, so one
    // address may carry hooks for different expected instructions.
    for (const ModInstructionHook& h : plugin.instruction_hooks)
        if (h.memory_address && h.address == physical(address) && h.instruction == instruction) return 0;
    plugin.instruction_hooks.push_back({physical(address), instruction, nullptr, callback});
    return 1;
}

// Records only that the plugin has an override; the function and its address are not kept in this
// table.
int mod_register_function_override_marker(const std::string& id) {
    if (!valid_id(id)) return 0;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.function_override) return 0;
    plugin.function_override = true;
    return 1;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_id(id) || !resolver) return false;
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

// The alternative may be empty and is stored unchecked, so code that uses it must test it first.
bool mod_register_media_preparer(const std::string& id, ModPrepareFunction preparer, ModPrepareFunction alternative) {
    if (!valid_id(id) || !preparer) return false;
    return media_preparers().emplace(id, MediaPreparer{std::move(preparer), std::move(alternative)}).second;
}

namespace {

// Leaves out the function override mark. mod_plugin_registered adds it, while
// mod_registered_plugin_ids does not, so a plugin with only an override satisfies a manifest but
// is not listed as undeclared by the audit.
bool has_callback_or_hook(const RegisteredPlugin& p) {
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.function_entry_hooks.empty() ||
           !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

}  // namespace

bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p && (has_callback_or_hook(*p) || p->function_override);
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, plugin] : registered_plugins())
        if (has_callback_or_hook(plugin)) ids.push_back(id);
    return ids;
}

// Hands the callback back for the caller to invoke, unlike the activation, vblank and savestate
// kinds, which are invoked here.
psx_mod_pcm_callback mod_pcm_callback(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->pcm : nullptr;
}

// Returns a copy, so hooks registered afterwards do not show up in a list the caller already
// holds.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}

// An unknown id or an empty slot is passed over without a report, as in the two functions below.
void mod_invoke_activation_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->activation) p->activation();
}
void mod_invoke_vblank_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->vblank) p->vblank();
}
void mod_invoke_savestate_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->savestate) p->savestate();
}

// Reaches every registered plugin in id order, whether or not a plan uses it. A callback must not
// clear the table, because the loop is still walking it.
void mod_reset_plugin_sessions() {
    for (const auto& [id, plugin] : registered_plugins())
        if (plugin.session_reset) plugin.session_reset();
}

namespace {
std::vector<void (*)()>& builtin_registrars() {
    static std::vector<void (*)()> registrars;
    return registrars;
}
}  // namespace

// Runs the registrar at once and remembers it, so that the restore below can repeat its
// registrations.
void mod_add_builtin_plugins(void (*registrar)()) {
    builtin_registrars().push_back(registrar);
    registrar();
}

// Empties only the plugin table; option gates, resolvers, media preparers and the remembered
// registrars stay.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

void mod_restore_builtin_plugins_for_tests() {
    // Clearing comes first because the registrars would otherwise meet their own earlier entries
    // as duplicates, and plugins added by a test would remain.
    registered_plugins().clear();
    // A registrar must not call mod_add_builtin_plugins, since growing the list would invalidate
    // this loop.
    for (void (*registrar)() : builtin_registrars()) registrar();
}
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& folders) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            audit.errors.push_back(folder.string() + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
        // A failed step sets the error code and ends the walk of this folder. Manifests read
        // before that still count, and the error is reported after the loop.
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code tec;
            // Looks at the entry itself first and asks again through the path only for a link or
            // an unknown type. A linked manifest is therefore read, while linked directories are
            // not entered.
            const fs::file_status st = it->symlink_status(tec);
            const bool regular = fs::is_symlink(st) || st.type() == fs::file_type::unknown
                                     ? fs::is_regular_file(it->path(), tec)
                                     : fs::is_regular_file(st);
            if (!regular || it->path().filename() != "manifest.toml") continue;
            ModPackage package;
            std::string message;
            // A manifest that fails to read declares nothing, so its plugins may also turn up
            // below as undeclared.
            if (!ModPackageManager::read_manifest(it->path(), package, &message)) {
                audit.errors.push_back(message);  // begins with the manifest's path
                continue;
            }
            ++audit.manifests;
            for (const ModPlugin& p : package.plugin) declared.insert(p.id);
        }
        if (ec) audit.errors.push_back(folder.string() + ": " + ec.message());
    }
    // Coming from a set, the declared ids are sorted and hold no duplicates even when several
    // manifests name the same plugin.
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared.push_back(id);
    for (const std::string& id : audit.declared)
        if (!mod_plugin_registered(id)) audit.unregistered.push_back(id);
    return audit;
}

// Answers -1 when the option is absent, so the caller can tell "no audit asked for" from the
// results 0 for pass and 1 for fail.
int mod_audit_plugins_from_command_line(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--audit-mod-plugins") == 0) {
            at = i;
            break;
        }
    if (at < 0) return -1;
    std::vector<fs::path> folders;
    // Folders run up to the next argument that begins with "--": after the option, "a b --x c"
    // gives a and b.
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) folders.emplace_back(argv[i]);
    const ModPluginAudit audit = mod_audit_registered_plugins(folders);
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                static_cast<size_t>(audit.manifests), audit.declared.size(), mod_registered_plugin_ids().size());
    for (const std::string& e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& id : audit.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    for (const std::string& id : audit.unregistered)
        std::printf("  UNREGISTERED (a plan with it refuses the start): %s\n", id.c_str());
    // An audit without folders fails, since nothing was compared.
    const bool pass =
        !folders.empty() && audit.errors.empty() && audit.undeclared.empty() && audit.unregistered.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass ? 0 : 1;
}

}  // namespace CorvantixV4

extern "C" {
// A null id is caught here because a std::string must not be built from a null pointer. The
// wrappers below do the same.
int psx_mod_register_activation_plugin(const char* id, psx_mod_plugin_callback cb) {
    return id ? CorvantixV4::mod_register_activation_plugin(id, cb) : 0;
}
int psx_mod_register_session_reset_plugin(const char* id, psx_mod_plugin_callback cb) {
    return id ? CorvantixV4::mod_register_session_reset_plugin(id, cb) : 0;
}
int psx_mod_register_vblank_plugin(const char* id, psx_mod_plugin_callback cb) {
    return id ? CorvantixV4::mod_register_vblank_plugin(id, cb) : 0;
}
int psx_mod_register_pcm_plugin(const char* id, psx_mod_pcm_callback cb) {
    return id ? CorvantixV4::mod_register_pcm_plugin(id, cb) : 0;
}
int psx_mod_register_savestate_plugin(const char* id, psx_mod_plugin_callback cb) {
    return id ? CorvantixV4::mod_register_savestate_plugin(id, cb) : 0;
}
}
