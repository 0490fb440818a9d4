/*
 * Records writes to the serial port's control register, with the guest's registers and interrupt
 * state at that moment, in a fixed-size ring. The store hook fills it once armed, and the debug
 * commands print the newest entries or those around a given serial byte. A running sequence number
 * gives the total, the slot to write and the range still held, so writer and readers share one
 * counter.
 */
#include "sio/sio_ctrl_trace.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "machine/interrupts.h"
#include "machine/traps.h"
#include "sio/sio_diag.h"
#include "sio/sio_progress.h"

namespace {

// Compared with the whole address, so a store to a neighbouring byte or through another address
// for the same register is not recorded.
constexpr uint32_t kCtrlRegister = 0x1F80104Au;

struct CtrlEntry {
    uint64_t seq;
    // byte_seq ties the write to the serial transfer's own count, which is what the window command
    // searches by.
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint8_t width, in_exc, ctr;
};

// Allocated when armed: a session nobody inspects never holds the 5 MiB.
std::unique_ptr<CtrlEntry[]> s_trace;
// Writes recorded since the last clear, not entries held. Entry n lives in slot n %
// SIO_CTRL_TRACE_CAP.
uint64_t s_seq = 0;
int s_armed = 0;

void entry_text(std::string* out, const CtrlEntry& e, bool comma) {
    reply_append(out,
                 "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
                 "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                 "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
                 "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,\"ctr\":%u}",
                 comma ? "," : "", static_cast<unsigned long long>(e.seq), e.pc, e.func, e.value, e.byte_seq, e.cpu_pc,
                 e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.sr, e.epc, e.istat, e.imask, e.width, e.in_exc,
                 e.ctr);
}

// Entries that can be read. With a capacity of 4 and 6 writes it is 4: numbers 2 to 5, in slots 2,
// 3, 0 and 1. Without an allocation it is 0, which keeps the handlers from touching a null ring.
uint64_t held() { return s_trace ? std::min<uint64_t>(s_seq, SIO_CTRL_TRACE_CAP) : 0; }

}  // namespace

extern "C" {

// Arming again keeps what is recorded. If the memory cannot be had, the trace stays disarmed and
// the store hook returns at once.
void sio_ctrl_trace_arm(void) {
    if (!s_trace) s_trace.reset(new (std::nothrow) CtrlEntry[SIO_CTRL_TRACE_CAP]);
    s_armed = s_trace ? 1 : 0;
}

uint64_t sio_ctrl_trace_total(void) { return s_seq; }

void debug_server_log_sio_write(uint32_t address, uint32_t value, int width) {
    if (!s_armed || address != kCtrlRegister) return;
    const CPUState* cpu = debug_cpu_ptr;
    CtrlEntry& e = s_trace[s_seq % SIO_CTRL_TRACE_CAP];
    // Clears what the slot held before, so the register fields read 0 when there is no CPU state
    // to copy.
    e = CtrlEntry{};
    e.seq = s_seq++;
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.value = value;
    e.byte_seq = sio_get_seq();
    if (cpu) {
        e.cpu_pc = cpu->pc;
        e.ra = cpu->gpr[31];
        e.sp = cpu->gpr[29];
        e.v0 = cpu->gpr[2];
        e.v1 = cpu->gpr[3];
        e.a0 = cpu->gpr[4];
        e.a1 = cpu->gpr[5];
        e.a2 = cpu->gpr[6];
        e.a3 = cpu->gpr[7];
        // On this MIPS CPU, coprocessor 0 register 12 is the status register and 14 the exception
        // return address.
        e.sr = cpu->cop0[12];
        e.epc = cpu->cop0[14];
    }
    e.istat = i_stat;
    e.imask = i_mask;
    e.width = static_cast<uint8_t>(width);
    e.in_exc = psx_get_in_exception() ? 1 : 0;
    int32_t countdown = 0;
    sio_get_freeze_diag(nullptr, &countdown, nullptr, nullptr, nullptr);
    // Clamped to fit a byte: 300 is stored as 255 and -5 as 0.
    e.ctr = static_cast<uint8_t>(countdown > 255 ? 255 : countdown < 0 ? 0 : countdown);
}

// Sends the newest entries, oldest of them first. A negative count is taken as 0 and gives an
// empty list; one beyond what is held is cut to that.
void handle_sio_ctrl_reg_trace(int id, const char* line) {
    const uint64_t count = static_cast<uint64_t>(std::max(json_get_int(line, "count", 200), 0));
    const uint64_t avail = held(), n = std::min(avail, count);
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(s_seq), static_cast<unsigned long long>(avail));
    for (uint64_t i = s_seq - n; i < s_seq; ++i) entry_text(&out, s_trace[i % SIO_CTRL_TRACE_CAP], i != s_seq - n);
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_sio_ctrl_reg_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    const int64_t before = std::max(json_get_int(line, "before", 8), 0);
    const int64_t after = std::max(json_get_int(line, "after", 16), 0);
    // Worked out in 64 bits so that adding "after" cannot overflow. Byte 5 with the defaults gives
    // 0 to 21, both ends included.
    const int64_t lo = std::max<int64_t>(byte_seq - before, 0), hi = byte_seq + after;
    const uint64_t avail = held();
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                 static_cast<unsigned long long>(s_seq), static_cast<unsigned long long>(avail), byte_seq);
    int emitted = 0;
    // Walks all held entries, because several writes can share one byte_seq and the slot cannot be
    // computed from it.
    for (uint64_t i = s_seq - avail; i < s_seq; ++i) {
        const CtrlEntry& e = s_trace[i % SIO_CTRL_TRACE_CAP];
        if (e.byte_seq < lo || e.byte_seq > hi) continue;
        entry_text(&out, e, emitted++ > 0);
    }
    reply_append(&out, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(out.c_str());
}

// Numbering starts again at 0, while the memory and the armed state stay, so recording goes on
// with the next write.
void handle_sio_ctrl_reg_clear(int id, const char*) {
    if (s_trace) std::fill(s_trace.get(), s_trace.get() + SIO_CTRL_TRACE_CAP, CtrlEntry{});
    s_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // extern "C"
