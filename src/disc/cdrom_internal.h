// The drive's state and the routines its source files share. One controller per process; every
// field is plain emulation-thread state.
#pragma once

#include <cstdint>

namespace cdrom_detail {

constexpr int kSlotBytes = 2340;
constexpr uint32_t kRespond = 5000;           // response shown to the CPU after it is made
constexpr uint32_t kHeldShow = 500;           // held data-ready after the freeing acknowledge
constexpr uint32_t kQueuedRelease = 5000;
constexpr int32_t kSectorSingle = 451584;
constexpr int32_t kSectorDouble = 225792;
constexpr int32_t kFrameBase = 564480;
constexpr int32_t kShortest = 500;
constexpr int32_t kMotorBase = 30000;
constexpr int32_t kSeekFar = 1806336;
constexpr int32_t kSeekNear = 2048;
constexpr int32_t kInitDelay = 131072;
constexpr int32_t kGetIdDelay = 33868;
constexpr int32_t kReadTocDelay = 30000000;
constexpr int32_t kCddaSector = 451584;
constexpr uint64_t kTrayCycle = 67737600;
constexpr int32_t kPostLoadCap = 4096;

struct SectorSlot {
    uint8_t data[kSlotBytes];
    int32_t size;  // bytes valid, 0 = empty
    int32_t pos;   // next byte to read
    bool unread() const { return size > 0 && pos < size; }
};

// Eight bytes describing a sector's header, handed to the XA path and the sector history.
struct SectorHeaderInfo {
    uint8_t mode_byte, file, channel, submode, coding, delivered, xa_result, not_data;
};

struct CdromCore {
    // Registers and FIFOs.
    uint8_t index_reg, stat_reg, mode_reg, irq_enable, irq_flag, request_reg;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_count, response_read;
    // Pending second response.
    uint8_t pending_cmd;
    uint32_t pending_active, pending_armed;
    uint64_t pending_due;
    // Queued command.
    uint8_t queued_cmd;
    uint8_t queued_params[16];
    uint32_t queued_count, queued_flag;
    uint64_t queued_release_due;
    // Interrupt presentation.
    uint64_t irq_present_due;
    uint32_t intc_latched, irq_generation, intc_latched_generation;
    // CD audio volumes (LL, LR, RL, RR).
    uint8_t pending_vol[4], decode_vol[4];
    // Seek target.
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;
    uint8_t setloc_pending, setloc_seek_far;
    uint64_t stream_generation;
    // Read position and stream.
    int32_t read_min, read_sec, read_sect;
    uint32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    // Disc and lid.
    void* iso;
    uint64_t lid_close_cycle;
    uint8_t lid_open, shell_open_pending;
    uint32_t lid_irq_pending;
    uint8_t id_region[4];
    // Data FIFO and sector ring.
    SectorSlot fifo;
    SectorSlot ring[8];
    int32_t ring_write, ring_read;
    uint64_t ring_dropped, ring_starved;
    // Last sector read.
    uint8_t last_buf[kSlotBytes];
    int32_t last_lba, last_size;
    uint32_t last_frame;
    uint8_t last_mode, last_have_raw, last_raw_mode, last_file, last_channel, last_submode, last_coding;
    uint8_t last_header_stale;
    // Timing.
    uint64_t timing_next_due;
    uint32_t accel_block_accum;
    uint64_t accel_waits, accel_wait_cycles;
    int32_t boost_vblanks;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    int64_t pending_dataready_timing;  // timing record of the held sector, -1 none
    // XA.
    uint32_t xa_active;
    uint8_t xa_file, xa_channel, xa_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    uint8_t filter_file, filter_channel, muted;
    uint32_t xa_data_end_pending;
    // CD-DA.
    uint32_t cdda_playing, cdda_track, cdda_lba;
    int32_t cdda_delay;
    uint32_t cdda_data_end_pending;
    uint64_t cdda_sectors_played;
};

extern CdromCore cd;

// Time.
uint64_t now();
uint32_t until(uint64_t due);  // cycles from now, 0 when passed, at most 0x7FFFFFFF

// Responses and interrupts (cdrom.cpp).
void response_begin();
void response_push(uint8_t b);
void response_irq(uint8_t code);  // sets the flag, bumps the generation, presents after 5000
void respond1(uint8_t code, uint8_t b);
void respond2(uint8_t code, uint8_t a, uint8_t b);
void offer_irq();
bool disc_present();  // a reader is open and the lid is closed
void issue_command(uint8_t cmd);

// Commands (cdrom_commands.cpp).
void execute_command(uint8_t cmd);
void schedule_second(uint8_t cmd, uint64_t delay);
void run_second_response();
int pause_delay();

// Timing (cdrom_timing.cpp).
int32_t true_sector_period();
int32_t first_sector_period();
bool realtime_exempt();
int32_t shorten(int32_t base);       // divisor / instant rule
int32_t shorten_warm(int32_t base);  // warm-route rule, else shorten
int32_t next_sector_period();
int32_t first_sector_delay();
void present_held_dataready();

// Reading (cdrom_read.cpp).
void start_read_stream(uint8_t cmd);
int read_continues_current_stream();
int reject_audio_disc_data_read();
int read_sector_at_with_raw(int minute, int second, int sector, const uint8_t* raw);
int deliver_read_sector_with_raw(const uint8_t* raw);
void end_read_stream();  // reading, delay and held data-ready cleared, stat 0x80 cleared
void clear_data_buffers();
void load_fifo_from_slot(int slot);
void advance_read_position();
int32_t read_position_lba();
int32_t msf_to_lba(int m, int s, int f);
inline uint8_t to_bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
inline int from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 15); }

// CD audio (cdrom_audio.cpp).
void xa_reset(bool reset_spu);
void cdda_stop();
int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, SectorHeaderInfo* info);
void process_cdda_stream(uint32_t elapsed);
void cmd_play();
void apply_volume(int16_t* frames, int count);

// Lid and tray (cdrom_tray.cpp).
void process_lid_state();
void lid_open_response();
void tray_reset();

// Warm routes (cdrom_warm.cpp).
bool warm_active();
int32_t warm_period();
void warm_on_setloc(int32_t lba);
void warm_disarm();
void warm_reset_all();
void warm_note_sector();
void warm_note_wait(uint32_t cycles);
int32_t warm_rate();

// Diagnostics (cdrom_diag.cpp).
void trace(char kind, uint32_t a, uint32_t b, uint8_t width);
void history_command(char kind, uint8_t cmd, const uint8_t* params, int count);
void history_sector(int32_t lba, int32_t length, const SectorHeaderInfo& info, const uint8_t* bytes, int count);
int64_t timing_open();  // opens a record for a sector event; returns its sequence
void timing_flag(int64_t seq, uint8_t flags);
void timing_armed(int64_t seq);
void timing_note_raise();
void burst_note_sector();
void stream_open();
void stream_close();
void stream_close_resident();
void probe_add(int which, int64_t cycles);  // 0 read start, 1 pause, 2 seek, 3 motor, 4 stop
void diag_reset_rings();
void note_dataready_fire();
void note_int1_pended();
void note_int1_lost();
uint64_t last_burst_frame_end(bool* any);
extern int64_t g_last_timing_seq;
bool dma_trace_on();
void bisect_log();
void rb_command_log(const char* stage, uint8_t cmd, const uint8_t* params, int count);

}  // namespace cdrom_detail
