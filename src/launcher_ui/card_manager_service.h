/* The card service table a host hands the launcher (through the game info's card_manager_ops)
 * when it wants the Memory Card Manager offered, and the records passed across it. The layouts
 * are fixed: a service may be built apart from the launcher. */
#ifndef CVX_LAUNCHER_UI_CARD_MANAGER_SERVICE_H
#define CVX_LAUNCHER_UI_CARD_MANAGER_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum TessilCardOp {
  TESSIL_CARD_OPEN = 0,
  TESSIL_CARD_REVERT = 1,
  TESSIL_CARD_COPY = 2,
  TESSIL_CARD_DELETE = 3,
  TESSIL_CARD_IMPORT = 4,
  TESSIL_CARD_EXPORT = 5,
  TESSIL_CARD_SAVE = 6,
  TESSIL_CARD_SAVE_AS = 7,
  TESSIL_CARD_BACKUP_PRIMARY = 8,
  TESSIL_CARD_BACKUP_SECONDARY = 9
} TessilCardOp;

/* One operation. Fields an operation does not use are 0; `path` is "" (never null) when unused. */
typedef struct TessilLauncherCCardRequest {
  int32_t op;         /* TessilCardOp */
  int32_t slot;       /* card slot 0 or 1; the source of a copy */
  int32_t value;      /* destination slot of a copy, else 0 */
  int32_t confirmed;  /* 1 when the player confirmed it in a dialog (revert, delete, save) */
  uint64_t save;      /* save index for copy, delete and export */
  uint64_t generation; /* the draft generation the operation was prepared against */
  const char* path;   /* UTF-8 file or folder */
} TessilLauncherCCardRequest;

typedef struct TessilLauncherCCardSave {
  const char* file_name;
  const char* title;     /* UTF-8 */
  const char* region;
  const char* game_id;
  const char* raw_title; /* Shift-JIS bytes as the card stores them */
  uint64_t size;
  uint32_t block_count;
  uint32_t icon_frame_count; /* 0 to 3 */
  uint32_t icon[3][256];     /* 16 x 16 colours per frame, red in the low byte, alpha in the high */
} TessilLauncherCCardSave;

typedef struct TessilLauncherCCardInfo {
  const char* path;        /* card file, null: none */
  const char* unavailable; /* why the card is not open; null or "": it is */
  const char* message;     /* one problem text; null or "": none */
  int32_t loaded;
  int32_t card_ok;
  int32_t structure_ok;
  int32_t writable;
  int32_t dirty;
  int32_t free_blocks;
  uint16_t used_blocks; /* bit i: block i + 1 in use (bits 0-14) */
  uint64_t generation;
  uint64_t save_count;
  const TessilLauncherCCardSave* saves;
} TessilLauncherCCardInfo;

typedef struct TessilLauncherCCardService {
  int32_t version; /* 1 */
  void* (*create)(void);
  void (*destroy)(void* service);
  const TessilLauncherCCardInfo* (*card)(void* service, int32_t slot);
  /* Nonzero: success. Zero: failure, with a NUL-terminated message in `error`. */
  int32_t (*execute)(void* service, const TessilLauncherCCardRequest* request, char* error, size_t error_size);
  /* 0 primary, 1 secondary; null or "": not configured. */
  const char* (*backup_folder)(void* service, int32_t which);
} TessilLauncherCCardService;

#ifdef __cplusplus
}

/* A service built by another compiler reads these records at these offsets. */
static_assert(sizeof(TessilLauncherCCardRequest) == 40);
static_assert(offsetof(TessilLauncherCCardRequest, op) == 0);
static_assert(offsetof(TessilLauncherCCardRequest, slot) == 4);
static_assert(offsetof(TessilLauncherCCardRequest, value) == 8);
static_assert(offsetof(TessilLauncherCCardRequest, confirmed) == 12);
static_assert(offsetof(TessilLauncherCCardRequest, save) == 16);
static_assert(offsetof(TessilLauncherCCardRequest, generation) == 24);
static_assert(offsetof(TessilLauncherCCardRequest, path) == 32);

static_assert(sizeof(TessilLauncherCCardSave) == 3128);
static_assert(offsetof(TessilLauncherCCardSave, file_name) == 0);
static_assert(offsetof(TessilLauncherCCardSave, title) == 8);
static_assert(offsetof(TessilLauncherCCardSave, region) == 16);
static_assert(offsetof(TessilLauncherCCardSave, game_id) == 24);
static_assert(offsetof(TessilLauncherCCardSave, raw_title) == 32);
static_assert(offsetof(TessilLauncherCCardSave, size) == 40);
static_assert(offsetof(TessilLauncherCCardSave, block_count) == 48);
static_assert(offsetof(TessilLauncherCCardSave, icon_frame_count) == 52);
static_assert(offsetof(TessilLauncherCCardSave, icon) == 56);

static_assert(offsetof(TessilLauncherCCardInfo, path) == 0);
static_assert(offsetof(TessilLauncherCCardInfo, unavailable) == 8);
static_assert(offsetof(TessilLauncherCCardInfo, message) == 16);
static_assert(offsetof(TessilLauncherCCardInfo, loaded) == 24);
static_assert(offsetof(TessilLauncherCCardInfo, card_ok) == 28);
static_assert(offsetof(TessilLauncherCCardInfo, structure_ok) == 32);
static_assert(offsetof(TessilLauncherCCardInfo, writable) == 36);
static_assert(offsetof(TessilLauncherCCardInfo, dirty) == 40);
static_assert(offsetof(TessilLauncherCCardInfo, free_blocks) == 44);
static_assert(offsetof(TessilLauncherCCardInfo, used_blocks) == 48);
static_assert(offsetof(TessilLauncherCCardInfo, generation) == 56);
static_assert(offsetof(TessilLauncherCCardInfo, save_count) == 64);
static_assert(offsetof(TessilLauncherCCardInfo, saves) == 72);
static_assert(sizeof(TessilLauncherCCardInfo) == 80);
#endif

#endif
