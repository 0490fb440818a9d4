/* The code-generation host: finds the framework project (generator, command-line script and the
 * generated sources) and the portable CMake/Clang toolchain pack on this machine, prints the
 * set-up self-check report ("--setup-selfcheck") for the outside set-up tools, and relaunches
 * the rebuilt executable with the player's disc, BIOS and settings handed over beside it. */
#ifndef CVX_OVERLAY_CODEGEN_HOST_H
#define CVX_OVERLAY_CODEGEN_HOST_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The game's fixed texts; any may be null (the readers fall back to defaults). */
typedef struct CodegenHostConfig {
  const char* display_name;
  const char* project_root_env;
  const char* build_dir_env;
  const char* force_setup_env;
  const char* project_marker;
  const char* game_config;
  const char* game_config_again;
  const char* game_dispatch;
  const char* build_dir_name;
  const char* runtime_dir_name;
  const char* product_stem;
  const char* setup_text[3];
} CodegenHostConfig;

extern const CodegenHostConfig kCodegenConfig;

/* 1 on success, 0 otherwise. */
int path_entry_is(const char* entry, size_t length, const char* folder);
int host_paths_same_file(const char* a, const char* b);
int looks_like_project_root(const char* folder);
int walk_up_for_project_root(const char* start);
int try_halvorn_src_current(const char* start);
int discover_project_root(void);
/* 1 when the project lacks the generated OpenBIOS backend. */
int bios_backends_missing(void);
/* 1 when the project lacks generated sources; 0 when present, unusable record or no project. */
int corvantix_codegen_host_sources_missing(const CodegenHostConfig* config);
/* The project root found in this process; empty before. */
const char* codegen_host_project_root(void);

/* 1 when an argument after the program name is exactly "--setup-selfcheck". */
int codegen_selfcheck_asked(int argc, char** argv);
/* Returns at once unless an argument after the program name is exactly "--setup-selfcheck";
 * otherwise prints the report and ends the process (0, 1 or 2). */
void host_selfcheck_or_return(const CodegenHostConfig* config, int argc, char** argv);
void corvantix_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc, char** argv);
/* The report itself, to `out`; returns the exit code the self-check ends with. */
int codegen_selfcheck_report(const CodegenHostConfig* config, FILE* out);
/* -1 when the pack version is lower than the minimum, else 0. */
int codegen_toolchain_version_lower(const char* pack, const char* minimum);

/* Hands the disc (may be empty), BIOS and settings files to the rebuilt executable's folder,
 * starts it with "--launcher" and ends this process (0; 1 when no path is known or it cannot
 * be started). Never returns. */
void corvantix_codegen_host_relaunch_or_exit(const char* disc);
void persist_relaunch_sidecars(const char* target_exe, const char* disc);
int write_line_file(const char* path, const char* text);
int write_sidecar_near_exe(const char* exe, const char* name, const char* text);
void corvantix_codegen_host_apply(void);

/* The game side's entry points, bound to kCodegenConfig. */
void psx_game_codegen_forward_if_built(int argc, char** argv);
void psx_game_codegen_relaunch_or_exit(const char* disc);
void psx_game_codegen_setup_apply(void);

/* Tests: where the rebuilt executable's path comes from (null: the launcher), the executable
 * path the searches start from (null: this process's), and a fresh search state. */
void codegen_host_set_relaunch_source_for_tests(int (*source)(char* buffer, size_t size));
void codegen_host_set_exe_path_for_tests(const char* path);
void codegen_host_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>

/* The host's paths are held whole as C++ strings, however long: a path cut to fit a buffer would
 * name another folder or program. */
namespace cvx::overlay {
/* `tail` after `head` with one separator between them. */
std::string codegen_joined(const std::string& head, const std::string& tail);
/* The folder holding `path` (separators at its end ignored); "." when there is none. */
std::string codegen_parent_of(std::string path);
/* The toolchain pack's bin folder: the HALVORN/CORVANTIX/plain/QRV _TOOLCHAIN_DIR variables, the
 * project's toolchain marker and folder, then the data folders' default pack locations. */
bool codegen_toolchain_bin(std::string* out);
/* The first line of a path file, its line end and trailing blanks dropped; false when empty. */
bool codegen_read_first_line(const char* path, std::string* out);
}  // namespace cvx::overlay
#endif

#endif
