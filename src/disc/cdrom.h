/* The CD-ROM drive: its registers as the bus reaches them, the device-service queries, the
 * speed settings and load queries the host uses, the multi-disc roster and tray, the snapshot
 * section, warm read routes and the resident read service. */
#ifndef CVX_DISC_CDROM_H
#define CVX_DISC_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers and device service. */
uint8_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint8_t value);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t n);
int cdrom_cycles_to_internal_event(void);
void cdrom_tick(void);

/* Reset; with a path the image is (re)opened. */
void cdrom_init(const char* path);
int cdrom_has_disc(void);
int cdrom_get_stream_start_lba(void);
int cdrom_get_delivered_lba(void);
uint64_t cdrom_get_stream_generation(void);

/* Speed settings: 1 real speed, N > 1 shortened by N, 0 instant. */
extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;
void cdrom_set_speed(int divisor);
int cdrom_get_speed(void);
void cdrom_set_game_speed(int divisor);
int cdrom_get_game_speed(void);
int cdrom_set_instant_rate(int sectors_per_frame);
int cdrom_get_instant_rate(void);

/* Load queries (0 or 1). */
int cdrom_load_in_progress(void);
int cdrom_data_read_active(void);
int cdrom_data_load_read_now(void);
int cdrom_xa_mode_enabled(void);
int cdrom_xa_stream_active(void);
/* 1 while a CD-DA track plays: its sectors reach the SPU when the device service next advances
 * the drive past their time (they are no event of their own). */
int cdrom_cdda_playing(void);
int cdrom_fmv_stream_pending(void);

/* Post-load boost. */
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
void cdrom_resync_deadlines_after_restore(void);

/* Turbo-loads gate: one record owned by the host, stepped once per host frame. */
typedef struct TurboLoadsGate {
    uint64_t window;
    int32_t engaged;
    int32_t hold;
} TurboLoadsGate;
void turbo_loads_gate_reset(TurboLoadsGate* gate);
int turbo_loads_gate_step(TurboLoadsGate* gate, int reading, int keep, int hold_frames);
int turbo_loads_gate_window_reads(const TurboLoadsGate* gate);

/* Snapshot section. */
int cdrom_snapshot_bytes(void);
int cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_validate(const uint8_t* data, int length);
int cdrom_snapshot_read(const uint8_t* data, int length);

/* Warm read routes. */
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* keys, int key_count, int rate);
int cdrom_warm_route_set_enabled(int enabled);
int cdrom_warm_route_stats_json(char* buffer, int size);

/* Resident read service. */
int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* expected_last_sector,
                                 int (*copy_callback)(void* user), void* user);
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* sector_data);

#ifdef __cplusplus
}
#endif

#endif
