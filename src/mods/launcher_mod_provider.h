/* The table of mod operations the runtime hands to the launcher: 37 pointer-sized slots, the
 * first being the user pointer every function gets back, and the records its getters fill into
 * caller-owned memory (zeroed first; texts cut to their size minus one and NUL-terminated).
 * Slots the launcher itself defines stay null on this side. */
#ifndef CVX_MODS_LAUNCHER_MOD_PROVIDER_H
#define CVX_MODS_LAUNCHER_MOD_PROVIDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TessilLauncherCModLink {
  char name[64];
  char url[256];
} TessilLauncherCModLink;

/* One package (its selected version); zeroed and filled by `package_get`. */
typedef struct TessilLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  TessilLauncherCModLink links[8];
  int32_t link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char notice[256]; /* a warning shown under the package's row when `has_notice` is set */
  int32_t enabled;
  int32_t option_count;
  int32_t removable;
  int32_t has_notice;
} TessilLauncherCModPackage;

/* One catalogued version of a package. */
typedef struct TessilLauncherCModVersion {
  char version[32];
  int32_t selected;
  int32_t removable;
} TessilLauncherCModVersion;

/* One plan diagnostic about a feature; `other_*` is the side not asked about. */
typedef struct TessilLauncherCModDiagnostic {
  int32_t severity; /* 2: an error (every plan diagnostic) */
  char resource[192]; /* what the diagnostic is about (this host: the plan diagnostic's code) */
  char message[512];
  char other_package[96];
  char other_feature[96];
} TessilLauncherCModDiagnostic;

/* One mod feature as the provider describes it; zeroed and filled by `feature_get`. */
typedef struct TessilLauncherCModFeature {
  char id[96];
  char package_id[96];
  char version[32];
  char package_name[128];
  char name[128];
  char author[96];
  TessilLauncherCModLink links[8];
  int32_t link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t has_diagnostic;
  int32_t camera_input; /* the feature adds live camera controls */
  int32_t hidden;
  int32_t channel;
  int32_t quick;
  int32_t vsync_off; /* the feature turns vsync off */
} TessilLauncherCModFeature;

/* One option of a package or feature; zeroed and filled by `option_get` / `feature_option_get`. */
typedef struct TessilLauncherCModOption {
  char key[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int32_t kind; /* 0 boolean, 1 choice, 2 integer, 3 decimal, 4 binding */
  int64_t min;
  int64_t max;
  int64_t step;
  int32_t choice_count;
  int32_t disabled;
  int32_t slider;
  int32_t allow_wheel;
  int64_t display_divisor;
} TessilLauncherCModOption;

/* One choice of a choice option. */
typedef struct TessilLauncherCModChoice {
  char value[128];
  char label[128];
} TessilLauncherCModChoice;

/* One resource of a feature (a file or folder the player points the feature at); zeroed and filled
 * by `feature_resource_get`. */
typedef struct TessilLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];   /* the effective path, UTF-8 */
  char status[256];  /* "Not selected", "Selected", "Selected path is missing" or the pack check's text */
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t ready;
  char kind[64]; /* "file", "directory", "folder", "file-or-directory" or "managed" */
  int32_t import_on_pick; /* a chosen file goes to `feature_resource_import` instead of becoming the path */
} TessilLauncherCModResource;

/* A package the provider found but could not load (its manifest is unreadable or invalid). */
typedef struct TessilLauncherCModLoadFailure {
  char name[128];     /* the package as its folders name it, e.g. "some.mod 1.0.0" */
  /* Room for the longest path the system opens (PATH_MAX) and a message naming two of them with
   * its remedy: a reason cut mid-command would tell the player a wrong command. */
  char path[4096];     /* the package folder, UTF-8 */
  char message[12288]; /* why it was not loaded; may be empty */
} TessilLauncherCModLoadFailure;

/* Progress of a long provider operation run on the launcher's worker thread. */
typedef void (*TessilLauncherCModProgressFn)(void* job, float progress, const char* text);

typedef struct TessilLauncherCModProvider {
  void* user;                                                                           /* 0 */
  int32_t (*package_count)(void* user);                                                 /* 1 */
  int32_t (*package_get)(void* user, int32_t index, TessilLauncherCModPackage* out);    /* 2 */
  int32_t (*option_get)(void* user, const char* package, int32_t index, TessilLauncherCModOption* out);
  int32_t (*choice_get)(void* user, const char* package, const char* option, int32_t index,
                        TessilLauncherCModChoice* out);
  int32_t (*version_count)(void* user, const char* package);                            /* 5 */
  int32_t (*version_get)(void* user, const char* package, int32_t index, TessilLauncherCModVersion* out);
  int32_t (*install)(void* user, const char* archive_path);                             /* 7 */
  int32_t (*remove)(void* user, const char* package, const char* version);              /* 8 */
  int32_t (*enable)(void* user, const char* package, int32_t enabled);                  /* 9 */
  int32_t (*select)(void* user, const char* package, const char* version);              /* 10 */
  int32_t (*set_option)(void* user, const char* package, const char* option, const char* value);
  int32_t (*commit)(void* user, const char* disc_image_path_or_null);                   /* 12 */
  const char* (*error)(void* user);                                                     /* 13 */
  int32_t (*feature_count)(void* user);                                                 /* 14 */
  int32_t (*feature_get)(void* user, int32_t index, TessilLauncherCModFeature* out);    /* 15 */
  int32_t (*feature_option_get)(void* user, const char* package, const char* feature, int32_t index,
                                TessilLauncherCModOption* out);                         /* 16 */
  int32_t (*feature_choice_get)(void* user, const char* package, const char* feature,
                                const char* option, int32_t index, TessilLauncherCModChoice* out);
  int32_t (*feature_enable)(void* user, const char* package, const char* feature, int32_t enabled);
  int32_t (*feature_set_option)(void* user, const char* package, const char* feature,
                                const char* option, const char* value);                 /* 19 */
  int32_t (*diagnostic_count)(void* user, const char* package, const char* feature);    /* 20 */
  int32_t (*diagnostic_get)(void* user, const char* package, const char* feature, int32_t index,
                            TessilLauncherCModDiagnostic* out);                         /* 21 */
  const char* package_extension;                                                        /* 22: a text */
  const char* package_filter_label;                                                     /* 23: a text */
  int32_t (*commit_netplay)(void* user, const char* text);                              /* 24 */
  int32_t (*feature_resource_count)(void* user, const char* package, const char* feature);
  int32_t (*feature_resource_get)(void* user, const char* package, const char* feature,
                                  int32_t index, TessilLauncherCModResource* out);      /* 26 */
  int32_t (*feature_resource_set_path)(void* user, const char* package, const char* feature,
                                       const char* resource, const char* path);         /* 27 */
  int32_t (*load_failure_count)(void* user);                                            /* 28 */
  int32_t (*load_failure_get)(void* user, int32_t index, TessilLauncherCModLoadFailure* out); /* 29 */
  int32_t hide_hidden_features; /* 30: two values, not functions */
  int32_t prepare_version;      /* non-zero: committing is slow preparation the launcher runs on a worker */
  int32_t (*prepare_status)(void* user, const char* game_path); /* 31: 1 ready, 0 commit needed, else failed */
  uint64_t (*prepare_revision)(void* user);                     /* 32: revision of the prepared state */
  int32_t (*feature_set_quick)(void* user, const char* package, const char* feature, int32_t visible);
  /* 34: commit that reports progress (fraction 0..1 or negative, text) and stops when the report
   * returns 0; called on the launcher's worker thread. */
  int32_t (*commit_with_progress)(void* user, const char* game_path,
                                  int32_t (*report)(void* context, float fraction, const char* text), void* context);
  /* 35: imports a file the player chose for a resource; run on the launcher's worker thread.
   * `third_id` is the feature's package id (the launcher's screens send it there so the provider
   * can find the feature); `game_path` is the game file the content is checked against. Writes a
   * failure text into `error` and answers 0; may report progress through `progress(job, ...)`. */
  int32_t (*feature_resource_import)(void* user, const char* feature_id, const char* resource_id,
                                     const char* third_id, const char* source_path, const char* game_path,
                                     TessilLauncherCModProgressFn progress, void* job, char* error,
                                     int32_t error_size);
  /* 36: what a package must name in its [[target]] for the running game: its game id and, once
   * the disc was measured, the disc digest; one line for the mod screens. Null when the host
   * has none. */
  const char* (*target_text)(void* user);
  /* 37: why the running title refuses this option of a feature (it is then shown off and
   * disabled), or null while the title allows it. */
  const char* (*feature_option_refusal)(void* user, const char* package_id, const char* feature_id,
                                        const char* option_key);
  /* 38: while the player's edits apply for this run only (the selection file cannot take them),
   * one line that says so with how to have the file taken; null or empty otherwise. */
  const char* (*kept_note)(void* user);
} TessilLauncherCModProvider;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(TessilLauncherCModProvider) == 39 * 8, "39 pointer-sized slots");
static_assert(sizeof(TessilLauncherCModFeature) == 4420, "feature record");
static_assert(sizeof(TessilLauncherCModOption) == 1144, "option record");
static_assert(offsetof(TessilLauncherCModOption, min) == 1096, "option minimum");
static_assert(offsetof(TessilLauncherCModOption, display_divisor) == 1136, "option display divisor");
static_assert(sizeof(TessilLauncherCModChoice) == 256, "choice record");
static_assert(offsetof(TessilLauncherCModResource, required) == 2272, "resource flags");
static_assert(sizeof(TessilLauncherCModResource) == 2348, "resource record");
static_assert(offsetof(TessilLauncherCModProvider, commit) == 12 * 8, "slot 12");
static_assert(offsetof(TessilLauncherCModProvider, feature_resource_count) == 25 * 8, "slot 25");
static_assert(offsetof(TessilLauncherCModProvider, feature_resource_set_path) == 27 * 8, "slot 27");
static_assert(offsetof(TessilLauncherCModProvider, feature_count) == 14 * 8, "slot 14");
static_assert(offsetof(TessilLauncherCModProvider, feature_get) == 15 * 8, "slot 15");
static_assert(offsetof(TessilLauncherCModProvider, load_failure_count) == 28 * 8, "slot 28");
static_assert(offsetof(TessilLauncherCModProvider, load_failure_get) == 29 * 8, "slot 29");
static_assert(offsetof(TessilLauncherCModProvider, feature_resource_import) == 35 * 8, "slot 35");
static_assert(offsetof(TessilLauncherCModProvider, package_extension) == 22 * 8, "slot 22");
static_assert(offsetof(TessilLauncherCModProvider, commit_netplay) == 24 * 8, "slot 24");
static_assert(offsetof(TessilLauncherCModProvider, hide_hidden_features) == 30 * 8, "slot 30");
static_assert(offsetof(TessilLauncherCModProvider, feature_set_quick) == 33 * 8, "slot 33");
static_assert(offsetof(TessilLauncherCModProvider, prepare_version) == 30 * 8 + 4, "slot 30, second half");
static_assert(offsetof(TessilLauncherCModProvider, prepare_status) == 31 * 8, "slot 31");
static_assert(offsetof(TessilLauncherCModProvider, prepare_revision) == 32 * 8, "slot 32");
static_assert(offsetof(TessilLauncherCModProvider, commit_with_progress) == 34 * 8, "slot 34");
#endif

#endif
