/*
 * Turns the interpreter's execution bitmaps and a copy of RAM into JSON capture files and commits
 * them to a store on disk. A DMA about to land on executed code first has that code snapshotted
 * and its evidence cleared. The snapshot normally goes through a queue to a background writer
 * thread, or is written in place when the queue is at its cap or cannot take it. Both roads end in
 * capture_commit_temp, which files the content under its hash, moves the latest file forward and
 * may append an addendum line. Sequence numbers taken when the evidence is read, not when the file
 * is finished, decide which snapshot counts as newest. Path and history are set up first, and the
 * shutdown drain comes last.
 */
#include "overlay/overlay_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "core/fntrace.h"
#include "machine/interp_evidence.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "overlay/overlay_autocapture.h"
#include "dma/overlay_dma_capture.h"
#include "machine/host_profiler.h"
#include "platform/writable_folder.h"

namespace {

// Each evidence plane has one bit per 4-byte RAM word, so one uint32_t of a plane covers 128 bytes
// and a 4096-byte page takes 32 of them. The divisions by 128 and 4096 below rest on this.
constexpr uint32_t kWordsPerPlane = DIRTY_RAM_DISPATCH_WORDS;

// Three locks split the state: commit_lock covers the store files and latest_sequence,
// history_lock the addendum fields, queue_lock the writer's queue, its stop flag and its counters.
// They are not nested in one another, and a new path should keep it so.
struct Capture {
  std::string path = "overlay_captures.json";
  // The caller sets enabled; active turns on by itself at the first DMA seen after the game
  // started. Preserving and the whole-RAM snapshot need both.
  bool enabled = false, active = false;
  // Atomic, and raised once for each snapshot, so a number also serves to keep temporary file
  // names apart within the process.
  std::atomic<uint64_t> sequence{0};
  uint64_t latest_sequence = 0;
  std::mutex commit_lock, history_lock;
  bool history = false;
  std::string game, session, persist_dir, addendum;
  uint32_t history_seq = 0;
  uint64_t last_sig = 0;
  bool recorded = false;
  struct Row {
    uint32_t addr;
    std::vector<uint8_t> bytes;
  };
  // The last payload seen for each DMA address. It feeds overlay_capture_count and is not part of
  // the capture files.
  std::vector<Row> log;
  uint64_t committed_at_cap = 0, lost = 0;
  std::atomic<bool> latest_autocap_only{false};
  // The preserve writer: outgoing-overlay snapshots are written off the emulation thread.
  struct Node {
    std::unique_ptr<cvx::overlay::CaptureSnapshot> snap;
    uint32_t attempts = 0;
  };
  std::mutex queue_lock;
  std::condition_variable queue_cv;
  std::deque<Node> queue;
  std::thread writer;
  bool stop = false;
  // held counts snapshots that are queued, being written or waiting for a retry, so it can be
  // larger than queue.size(). It falls only when one is committed or given up.
  uint32_t held = 0, held_peak = 0, enqueued = 0, write_failures = 0, abandoned = 0;
};

// Every held snapshot owns a full copy of RAM, so this cap bounds memory: at most 64 copies before
// outgoing code is written on the emulation thread instead.
constexpr uint32_t kPreserveCap = 64;

Capture* c = new Capture;  // lives for the process

// i is a RAM word index, not an address: address 0x10084 is word 0x4021, found in map[0x201] at
// bit 1.
bool bit(const uint32_t* map, uint32_t i) { return (map[i >> 5] >> (i & 31)) & 1u; }

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Missing bytes of the last group count as zero and their characters become '='. The single byte
// 0x4D gives v = 0x4D0000, sextets 19 and 16, and so "TQ==".
void base64(std::string* out, const uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 3) {
    const uint32_t v = (uint32_t(p[i]) << 16) | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out->push_back(kB64[(v >> 18) & 63]);
    out->push_back(kB64[(v >> 12) & 63]);
    out->push_back(i + 1 < n ? kB64[(v >> 6) & 63] : '=');
    out->push_back(i + 2 < n ? kB64[v & 63] : '=');
  }
}

std::string hex_item(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "\"0x%08X\"", v);
  return b;
}

// Writes the whole text, flushes it to disk and closes; false on any failure.
bool write_durable(const std::string& path, const std::string& text, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // An error other than an interrupted call, or a write that takes nothing, ends the loop with
    // done short of the size, which the check below turns into a failure.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even when writing or
  // flushing has already failed.
  return ::close(fd) == 0 && ok;
}

// When the file cannot be opened, out keeps its old content; after a read error it holds a part of
// the file. Callers must test the result before using the text.
bool read_file(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Rename that replaces, then the folder synced so the move survives a crash.
bool replace_durable(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  const std::size_t slash = to.rfind('/');
  // The folder part of the target: "a/b.json" gives "a", "b.json" gives ".", and "/b.json" keeps
  // the slash and gives "/".
  const std::string dir = slash == std::string::npos ? "." : to.substr(0, slash ? slash : 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  // Once the rename is done the result is true, even if the folder could not be opened or synced,
  // because the new file is already in place.
  return true;
}

// The history file with every blank outside JSON strings left out; false when a string is left
// open.
bool compact_json(const std::string& in, std::string* out) {
  // esc marks the character after a backslash, so the quote in \" does not end the string. Line
  // breaks must go because the addendum holds one record per line.
  bool str = false, esc = false;
  for (const char ch : in) {
    if (str) {
      out->push_back(ch);
      if (esc) esc = false;
      else if (ch == '\\') esc = true;
      else if (ch == '"') str = false;
    } else if (ch == '"') {
      str = true;
      out->push_back(ch);
    } else if (!std::isspace(static_cast<unsigned char>(ch))) {
      out->push_back(ch);
    }
  }
  return !str;
}

// Adds one line for a committed capture. With a persist folder the capture is copied there and the
// line names the copy (v2); without one, or when the copy fails, the line carries the whole
// capture (v1). history_lock is held during the file work, so records from the two threads cannot
// mix.
void append_addendum(const std::string& history_file, const char* reason, uint64_t sig) {
  std::lock_guard<std::mutex> hold(c->history_lock);
  if (!c->history) return;
  // Only an immediate repeat is skipped: signatures A, A, B, A leave three records, for A, B and
  // A.
  if (c->recorded && c->last_sig == sig) return;
  // The number is used up even if the write below fails, so a reader may find gaps in the
  // sequence.
  const uint32_t q = ++c->history_seq;
  char head[512];
  std::string line;
  bool remember = true;
  std::string persisted;
  if (!c->persist_dir.empty()) {
    // Joined whole: a name cut to fit a buffer would replace another file.
    char tail[64];
    std::snprintf(tail, sizeof tail, "_%04u_%016llX.json", q, static_cast<unsigned long long>(sig));
    const std::string name = c->persist_dir + "/" + c->game + "_" + c->session + tail;
    std::string bytes;
    // The temporary file lies in the same folder as its target, which lets the rename replace it
    // in one step.
    const std::string tmp = name + ".tmp-p" + std::to_string(::getpid());
    if (read_file(history_file, &bytes) && write_durable(tmp, bytes) && replace_durable(tmp, name)) {
      persisted = name;
    } else {
      ::unlink(tmp.c_str());
      std::fprintf(stderr, "corvantix: failed to persist overlay capture snapshot %s\n", name.c_str());
      // The inline record is still written, but the signature is not remembered, so the next
      // commit of the same content tries the persist folder again.
      remember = false;
    }
  }
  const char* schema = persisted.empty() ? "corvantix overlay capture addendum v1" : "corvantix overlay capture addendum v2";
  std::snprintf(head, sizeof head, "{\"schema\":\"%s\",\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
                schema, c->game.c_str(), c->session.c_str(), q, reason, static_cast<unsigned long long>(sig));
  line = head;
  bool ok = true;
  if (!persisted.empty()) {
    line += "\"snapshot\":\"";
    for (const char ch : persisted) {
      const auto u = static_cast<unsigned char>(ch);
      char e[8];
      if (u < 0x20) std::snprintf(e, sizeof e, "\\u%04X", u), line += e;
      else if (ch == '"' || ch == '\\') line += '\\', line += ch;
      else line += ch;
    }
    line += "\"}\n";
  } else {
    std::string raw, compact;
    ok = read_file(history_file, &raw) && compact_json(raw, &compact);
    line += "\"captures\":" + compact + "}\n";
  }
  if (ok) {
    std::string existing;
    // If an earlier append was cut off before its line break, a break is put in front, so the
    // damaged line does not swallow this record.
    if (read_file(c->addendum, &existing) && !existing.empty() && existing.back() != '\n') line.insert(line.begin(), '\n');
    ok = write_durable(c->addendum, line, O_WRONLY | O_CREAT | O_APPEND);
  }
  if (!ok) std::fprintf(stderr, "corvantix: failed to append overlay capture history %s\n", c->addendum.c_str());
  else if (remember) {
    c->last_sig = sig;
    c->recorded = true;
  }
}

uint64_t write_and_commit(uint32_t words, const uint32_t* pages, const uint32_t* dispatch, const uint32_t* segments,
                          const uint32_t* executed, const uint8_t* ram, const char* reason, uint64_t seq) {
  // Named whole after the store, however long its path: a name cut to fit would be another file.
  const std::string tmp = c->path + "." + std::to_string(static_cast<unsigned long>(::getpid())) + "." +
                          std::to_string(static_cast<unsigned long long>(seq)) + ".tmp";
  // The snapshot goes to a temporary name beside the capture path first, so a reader of the latest
  // file does not meet a half-written one.
  if (!cvx::overlay::write_json_snapshot(tmp.c_str(), words, pages, dispatch, segments, executed, ram)) {
    ::unlink(tmp.c_str());
    return 0;
  }
  return capture_commit_temp(tmp.c_str(), reason, seq);
}

// Reads the live RAM and bitmaps without copying them, so nothing may change them until it
// returns. Work for the writer thread takes a CaptureSnapshot instead.
uint64_t write_and_commit_live(uint32_t words, const uint32_t* pages, const char* reason, uint64_t seq) {
  return write_and_commit(words, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_seg_bitmap,
                          g_dirty_ram_exec_pc_bitmap, g_psx_ram, reason, seq);
}

// The preserve writer thread: commits queued snapshots in order; a snapshot that cannot be
// written goes back to the tail and is retried after a pause that grows with its attempts. Once
// stopping, a snapshot that failed more than four times, or a run of five failures, is given up.
void preserve_writer_main() {
  // The name has 15 characters, the longest Linux accepts for a thread. The priority call that
  // follows uses the thread id, so it lowers this thread and leaves the emulation thread alone.
  pthread_setname_np(pthread_self(), "ovl-preserve-wr");
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
  uint32_t consecutive = 0;
  for (;;) {
    Capture::Node node;
    {
      std::unique_lock<std::mutex> hold(c->queue_lock);
      c->queue_cv.wait(hold, [] { return !c->queue.empty() || c->stop; });
      // The wait also ends on stop, but the thread leaves only when the queue is empty, so a stop
      // request still drains what was queued.
      if (c->queue.empty()) return;
      node = std::move(c->queue.front());
      c->queue.pop_front();
    }
    // Runs without queue_lock, so the emulation thread can queue more snapshots while the disk is
    // busy.
    const uint64_t sig = cvx::overlay::capture_write_and_commit_snapshot(*node.snap, "preserve-outgoing");
    std::unique_lock<std::mutex> hold(c->queue_lock);
    if (sig) {
      node.snap.reset();
      if (c->held) --c->held;
      consecutive = 0;
      continue;
    }
    ++node.attempts;
    ++consecutive;
    ++c->write_failures;
    // Before a stop there is no limit on retries. After it, a snapshot is dropped at its fifth
    // failure. An abandonment does not reset consecutive, so once a run reaches five, each further
    // snapshot that fails is dropped at once until one commits. This keeps a shutdown with an
    // unwritable store finite.
    if (!c->stop || (node.attempts <= 4 && consecutive <= 4)) {
      const uint32_t attempts = node.attempts;
      c->queue.push_back(std::move(node));
      hold.unlock();
      // The pauses are 100, 200 and 300 ms, then 1000 ms from the fourth attempt on. The lock is
      // released first so that queueing and the statistics do not wait for the pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(attempts < 4 ? attempts * 100 : 1000));
      continue;
    }
    if (c->abandoned++ == 0)
      std::fprintf(stderr,
                   "corvantix: ERROR: outgoing overlay snapshot could not be retained after shutdown retries (further "
                   "ones are counted, not printed)\n");
    if (c->held) --c->held;
  }
}

// first and count are in bitmap words, not RAM words. The count is clamped to the end of the
// plane, and a start beyond it does nothing.
void clear_words(uint32_t* map, uint32_t first, uint32_t count) {
  if (first >= kWordsPerPlane) return;
  std::memset(map + first, 0, std::min(count, kWordsPerPlane - first) * sizeof(uint32_t));
}

}  // namespace

namespace cvx::overlay {

// Marks a page only if it holds an executed bit itself, the neighbours included. For lo = 0x11000
// and hi = 0x12000, pages 16 to 18 are looked at with neighbours and page 17 alone without.
void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* executed, uint32_t lo, uint32_t hi,
                            bool neighbours) {
  std::memset(out, 0, words * sizeof(uint32_t));
  hi = std::min(hi, g_psx_ram_size);
  if (lo >= hi) return;
  // hi is exclusive, hence hi - 1: an end on a page boundary must not pull in the next page.
  uint32_t first = lo / 4096, last = (hi - 1) / 4096;
  if (neighbours) {
    // Page 0 has no page before it, and without this test the unsigned page number would wrap.
    if (lo >= 4096) --first;
    if ((last + 1) * 4096u < g_psx_ram_size) ++last;
  }
  for (uint32_t page = first; page <= last; ++page) {
    bool any = false;
    for (uint32_t w = 0; w < 32 && !any; ++w) any = executed[page * 32 + w] != 0;
    if (any && page / 32 < words) out[page / 32] |= 1u << (page & 31);
  }
}

// Writes one JSON entry for each run of adjacent marked pages that holds evidence. An empty page
// map still gives a valid file with an empty array.
bool write_json_snapshot(const std::string& path, uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                         const uint32_t* segments, const uint32_t* executed, const uint8_t* ram) {
  std::string out = "[\n";
  bool first_entry = true;
  const uint32_t floor_page = g_overlay_region_floor / 4096, total = words * 32;
  // Runs are cut at page 16 (64 KB) and at the overlay floor, so code on either side of those
  // borders is not merged into one region. The max and min calls make a window empty when the
  // floor or the RAM size lies below 16 pages.
  const uint32_t windows[3][2] = {{0, std::min(16u, total)}, {16, std::max(16u, std::min(floor_page, total))},
                                  {std::max(16u, floor_page), total}};
  auto page_set = [&](uint32_t p) { return bit(pages, p); };
  auto list = [&](uint32_t o, uint32_t e, auto want, uint32_t base) {
    std::string s = "[";
    bool any = false;
    for (uint32_t w = o / 4; w < e / 4; ++w) {
      if (!want(w)) continue;
      if (any) s += ", ";
      s += hex_item(base | (w * 4));
      any = true;
    }
    return s + "]";
  };
  for (const auto& win : windows) {
    for (uint32_t p = win[0]; p < win[1];) {
      if (!page_set(p)) {
        ++p;
        continue;
      }
      uint32_t q = p;
      while (q < win[1] && page_set(q)) ++q;
      const uint32_t o = p * 4096, e = std::min(q * 4096, g_psx_ram_size);
      // Moved on before the evidence test, since the continue below would otherwise visit the same
      // run again and again.
      p = q;
      // One dispatch or executed bit anywhere in the run keeps the whole run.
      bool evidence = false;
      for (uint32_t w = o / 4; w < e / 4 && !evidence; ++w) evidence = bit(dispatch, w) || bit(executed, w);
      if (!evidence) continue;
      uint32_t size = e - o, guard = 0;
      // One more word after the region is stored when RAM has it, and size includes it: page 16
      // alone gives size 4100 with guard_bytes 4, the last page of RAM 4096 with 0. The address
      // lists still stop at e.
      if (e + 4 <= g_psx_ram_size) size += 4, guard = 4;
      if (!first_entry) out += ",\n";
      first_entry = false;
      char line[128];
      out += "  {\n    \"schema\": \"corvantix overlay capture v3\",\n";
      std::snprintf(line, sizeof line, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n    \"guard_bytes\": %u,\n",
                    0x80000000u | (o & g_psx_ram_mask & 0x7FFFFFu), size, guard);
      out += line;
      out += "    \"bytes_b64\": \"";
      base64(&out, ram + o, size);
      out += "\",\n";
      const auto is_exec = [&](uint32_t w) { return bit(executed, w); };
      const auto is_entry = [&](uint32_t w) { return bit(dispatch, w); };
      const std::string entries = list(o, e, is_entry, 0x80000000u);
      out += "    \"executed_pcs\": " + list(o, e, is_exec, 0x80000000u) + ",\n";
      out += "    \"dispatch_entry_pcs\": " + entries + ",\n";
      // segments holds three planes in the order kuseg, kseg0, kseg1, and one entry may appear
      // under several. Word address 0x10000 marked in the last two is listed as 0x80010000 and
      // 0xA0010000, while dispatch_entry_pcs gives just the kseg0 form.
      out += "    \"dispatch_entry_segments\": {\"kuseg\": " +
             list(o, e, [&](uint32_t w) { return is_entry(w) && bit(segments, w); }, 0) + ", \"kseg0\": " +
             list(o, e, [&](uint32_t w) { return is_entry(w) && bit(segments + kWordsPerPlane, w); }, 0x80000000u) +
             ", \"kseg1\": " +
             list(o, e, [&](uint32_t w) { return is_entry(w) && bit(segments + 2 * kWordsPerPlane, w); }, 0xA0000000u) +
             "},\n";
      out += "    \"function_entry_pcs\": [],\n";
      out += "    \"seeds\": " + entries + "\n  }";
    }
  }
  out += "\n]\n";
  return write_durable(path, out);
}

std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t lo, uint32_t hi) {
  if (!g_psx_ram) return nullptr;
  auto s = std::make_unique<CaptureSnapshot>();
  try {
    s->ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
    s->dispatch.assign(g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_dispatch_pc_bitmap + kWordsPerPlane);
    s->segments.assign(g_dirty_ram_dispatch_seg_bitmap, g_dirty_ram_dispatch_seg_bitmap + 3 * kWordsPerPlane);
    s->executed.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + kWordsPerPlane);
    s->words = dirty_ram_get_bitmap_word_count();
    s->pages.assign(s->words, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Works from the copied bitmap, so the page list agrees with the evidence stored beside it.
  capture_executed_pages(s->pages.data(), s->words, s->executed.data(), lo, hi, true);
  // Numbered when the copy is taken: a snapshot that waits in the queue stays older than one taken
  // after it, whichever reaches the disk first.
  s->sequence = ++c->sequence;
  return s;
}

bool preserve_writer_start() {
  std::lock_guard<std::mutex> hold(c->queue_lock);
  // A writer that was joined is no longer joinable, so a later call can start a new one; stop has
  // to be cleared first or it would leave as soon as the queue ran empty.
  if (c->writer.joinable()) return true;
  c->stop = false;
  try {
    c->writer = std::thread(preserve_writer_main);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool preserve_snapshot_enqueue_owned(std::unique_ptr<CaptureSnapshot>& snapshot) {
  if (!snapshot || !preserve_writer_start()) return false;
  {
    std::lock_guard<std::mutex> hold(c->queue_lock);
    try {
      c->queue.push_back(Capture::Node{std::move(snapshot), 0});
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++c->enqueued;
    // Counted under the same lock as the push, so the writer cannot finish the snapshot and lower
    // held before it was raised.
    c->held_peak = std::max(c->held_peak, ++c->held);
  }
  c->queue_cv.notify_one();
  return true;
}

uint64_t capture_write_and_commit_snapshot(const CaptureSnapshot& s, const char* reason) {
  return write_and_commit(s.words, s.pages.data(), s.dispatch.data(), s.segments.data(), s.executed.data(), s.ram.data(),
                          reason, s.sequence);
}

}  // namespace cvx::overlay

extern "C" {

int overlay_capture_active(void) { return c->active ? 1 : 0; }

// The four maps are cleared together. write_json_snapshot takes either a dispatch or an executed
// bit as evidence, so a plane left behind would tie old addresses to new bytes.
void overlay_capture_clear_all_evidence(void) {
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, kWordsPerPlane * sizeof(uint32_t));
  std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, 3 * kWordsPerPlane * sizeof(uint32_t));
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  psx_code_write_gen_move();  // decoded code no longer rests on the executed-page bits
}

// An empty or null path selects the default name. Set the path before
// overlay_capture_configure_history, which derives the addendum's folder from it, and before
// snapshots are queued, since the writer thread reads it. A writer that fails to start is not
// reported here; queueing tries again.
int overlay_capture_set_path(const char* path) {
  // Held whole: any path the system can open is taken, and the files named after it are too.
  const std::string p = path && *path ? path : "overlay_captures.json";
  c->path = p;
  cvx::overlay::preserve_writer_start();
  return 1;
}

void overlay_capture_set_out_dir(const char* dir) {
  const std::string path = std::string(dir ? dir : ".") + "/overlay_captures.json";
  overlay_capture_set_path(path.c_str());
}

void overlay_capture_init(const char* dir) { overlay_capture_set_out_dir(dir); }

void overlay_capture_set_latest_autocap_only(int on) { c->latest_autocap_only = on != 0; }

void overlay_capture_preserve_stats(OverlayPreserveStats* out) {
  if (!out) return;
  std::lock_guard<std::mutex> hold(c->queue_lock);
  out->enqueued = c->enqueued;
  out->held = c->held;
  out->held_peak = c->held_peak;
  out->write_failures = c->write_failures;
  out->abandoned = c->abandoned;
  out->committed_at_cap = c->committed_at_cap;
  out->lost = c->lost;
}

void overlay_capture_wait_pending(void) {
  // A periodic snapshot whose write failed gets the shutdown retries of the preserve writer.
  if (std::unique_ptr<cvx::overlay::CaptureSnapshot> job = cvx::overlay::overlay_autocapture_take_job()) {
    // A job with a nonzero result is already in the store and is simply freed.
    if (!job->result && !cvx::overlay::preserve_snapshot_enqueue_owned(job))
      std::fprintf(stderr, "corvantix: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
  }
  {
    std::unique_lock<std::mutex> hold(c->queue_lock);
    if (c->writer.joinable()) {
      c->stop = true;
      // The writer needs queue_lock to take its last snapshots, so joining with the lock held
      // would never end.
      hold.unlock();
      c->queue_cv.notify_all();
      c->writer.join();
    }
  }
  OverlayPreserveStats st{};
  overlay_capture_preserve_stats(&st);
  if (st.enqueued || st.committed_at_cap || st.lost)
    std::printf("corvantix: overlay capture: %u outgoing snapshots queued (most at once %u, cap %u), %llu committed on "
                "the emulation thread at the cap, %llu dropped and %u given up at quit because the store could not be "
                "written\n",
                st.enqueued, st.held_peak, kPreserveCap, static_cast<unsigned long long>(st.committed_at_cap),
                static_cast<unsigned long long>(st.lost), st.abandoned);
}

void overlay_capture_set_enabled(int on) { c->enabled = on != 0; }

uint32_t overlay_capture_count(void) { return static_cast<uint32_t>(c->log.size()); }

void overlay_capture_counts(uint64_t* at_cap, uint64_t* lost) {
  if (at_cap) *at_cap = c->committed_at_cap;
  if (lost) *lost = c->lost;
}

// Hashes with the FNV-1a step, xor then multiply. An empty file gives the start value, so 0 can
// stand for a read failure. The start value is part of the store's file names: with another one,
// old content would be filed a second time.
uint64_t capture_file_sig(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  uint64_t h = 0x14650FB0739D0383ull;
  unsigned char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    for (std::size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 0x100000001B3ull;
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok ? h : 0;
}

// The temporary file is consumed on each path, renamed or deleted. The result speaks for the
// history copy alone: 0 may come back although the latest file was replaced, and a signature
// although that replacement failed.
uint64_t capture_commit_temp(const char* temp_path, const char* reason, uint64_t sequence) {
  const std::string tmp = temp_path;
  const uint64_t sig = capture_file_sig(temp_path);
  if (!sig) {
    ::unlink(temp_path);
    return 0;
  }
  std::string history_file;
  bool history_failed = false;
  {
    std::lock_guard<std::mutex> hold(c->commit_lock);
    const std::string dir = c->path + ".d";
    cvx::platform::make_player_folders(dir);
    std::string bytes;
    const bool have = read_file(tmp, &bytes);
    // Joined whole: a name cut to fit a buffer would replace another file.
    const auto named = [&dir, sig](unsigned k) {
      char leaf[64];
      if (k == 0) std::snprintf(leaf, sizeof leaf, "/%016llX.json", static_cast<unsigned long long>(sig));
      else std::snprintf(leaf, sizeof leaf, "/%016llX-%u.json", static_cast<unsigned long long>(sig), k);
      return dir + leaf;
    };
    std::string name = named(0);
    std::string existing;
    // Different content with the same hash gets the next free suffix, -1, then -2. The loop stops
    // at a free name or at a file with the same bytes, and in the second case nothing is written
    // again.
    for (unsigned k = 1; have && read_file(name, &existing) && existing != bytes; ++k) name = named(k);
    history_file = name;
    if (!have || !read_file(name, &existing) || existing != bytes) {
      const std::string copy = history_file + "." + std::to_string(::getpid()) + "." + std::to_string(sequence) + ".tmp";
      if (!have || !write_durable(copy, bytes) || !replace_durable(copy, history_file)) {
        ::unlink(copy.c_str());
        std::fprintf(stderr, "corvantix: ERROR: additive capture history write failed: %s [%s]\n", history_file.c_str(),
                     std::strerror(errno));
        history_failed = true;
      }
    }
    // The latest file only moves forward; an older snapshot that finishes late is history only.
    if (sequence < c->latest_sequence ||
        (c->latest_autocap_only.load() && std::strncmp(reason ? reason : "", "preserve", 8) == 0)) {
      ::unlink(temp_path);
    } else if (replace_durable(tmp, c->path)) {
      // Moved only after the rename worked. The test above is strictly less-than, so a retry of
      // the same snapshot, which keeps its number, may still replace the latest file.
      c->latest_sequence = sequence;
    } else {
      std::fprintf(stderr, "corvantix: ERROR: latest capture write failed: %s [replace the latest file: errno %d]\n",
                   c->path.c_str(), errno);
      ::unlink(temp_path);
    }
  }
  if (history_failed) return 0;
  // Called after commit_lock is released, so a slow addendum write does not hold up another
  // commit.
  append_addendum(history_file, reason, sig);
  return sig;
}

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
  {
    std::lock_guard<std::mutex> hold(c->history_lock);
    c->history = enabled != 0;
    c->persist_dir.clear();
    c->history_seq = 0;
    // Forgetting the last signature makes the first commit after this call a new record, even if
    // its content was the last one recorded.
    c->last_sig = 0;
    c->recorded = false;
    std::string g = game_id && *game_id ? game_id : "UNKNOWN";
    // The id becomes part of a file name and of a JSON string, so everything but letters, digits
    // and '-' turns into '_': "AB 1/x" becomes "AB_1_x".
    for (char& ch : g)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-') ch = '_';
    c->game = g.substr(0, 63);
    if (persist_dir && *persist_dir) c->persist_dir = persist_dir;
    const std::size_t slash = c->path.find_last_of("/\\");
    c->addendum = (slash == std::string::npos ? std::string(".") : c->path.substr(0, slash)) +
                  "/overlay_captures.addendum.jsonl";
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The process id keeps two runs started in the same second from sharing a session name, and so
    // their persisted files.
    c->session = std::string(stamp) + "-p" + std::to_string(::getpid());
  }
  if (enabled)
    std::printf("corvantix: durable overlay capture history enabled (%s%s%s)\n", c->addendum.c_str(),
                c->persist_dir.empty() ? "" : "; immutable dir=", c->persist_dir.c_str());
}

// Before a DMA overwrites [addr, addr + length): executed code there is committed first, with
// the pages either side, and its evidence cleared. The outgoing snapshot is written here on the
// emulation thread (no preserve writer thread in this build).
void overlay_capture_before_dma(uint32_t addr, uint32_t length) {
  if (!c->enabled || !c->active || length == 0) return;
  const uint32_t off = addr & g_psx_ram_mask & 0x7FFFFFu;
  if (off >= g_psx_ram_size) return;
  // The sum is taken in 64 bits so a huge length cannot wrap; the end is then cut to the RAM size.
  uint64_t end64 = uint64_t(off) + length;
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(end64, g_psx_ram_size));
  const uint32_t first = off / 4096, last = (end - 1) / 4096;
  // Widened to whole pages: off = 0x12340 with length 0x1000 ends at 0x13340, touches pages 0x12
  // and 0x13, and gives lo = 0x12000 and hi = 0x14000.
  const uint32_t lo = off & 0x7FF000u, hi = (last + 1) * 4096;
  bool any = false;
  // Only the pages being overwritten are tested. Executed code in a neighbour page alone does not
  // cause a snapshot.
  for (uint32_t w = lo / 128; w < hi / 128 && !any; ++w) any = g_dirty_ram_exec_pc_bitmap[w] != 0;
  if (!any) return;
  const HostSpanScope span(HOST_SPAN_CAPTURE_BEFORE_DMA, addr);
  uint32_t held;
  {
    std::lock_guard<std::mutex> hold(c->queue_lock);
    held = c->held;
  }
  bool queued = false;
  if (held < kPreserveCap) {
    // The usual road: a copy goes to the preserve writer and the emulation thread goes on.
    std::unique_ptr<cvx::overlay::CaptureSnapshot> snap;
    if (cvx::overlay::preserve_writer_start()) snap = cvx::overlay::capture_snapshot_create(lo, hi);
    queued = snap && cvx::overlay::preserve_snapshot_enqueue_owned(snap);
  }
  if (!queued) {
    // At the cap, or when queueing failed: written here, on the emulation thread.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    std::vector<uint32_t> pages(words);
    cvx::overlay::capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, lo, hi, true);
    const uint64_t seq = ++c->sequence;
    const uint64_t sig = c->active ? write_and_commit_live(words, pages.data(), "preserve-sync-fallback", seq) : 0;
    if (!sig) {
      if (c->lost++ == 0)
        std::fprintf(stderr,
                     "corvantix: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch (further "
                     "losses are counted, not printed)\n");
    } else if (held >= kPreserveCap) {
      // Counts only writes forced by the cap; one made here because queueing failed is left out.
      ++c->committed_at_cap;
    }
  }
  // The evidence goes even when the snapshot was lost, because the incoming bytes are different
  // code. Neighbour pages keep theirs, as they are not overwritten. In the example above w0 is
  // 0x240 and wn is 64, two pages of 32 bitmap words.
  const uint32_t w0 = lo / 128, wn = (hi - lo) / 128;
  clear_words(g_dirty_ram_exec_pc_bitmap, w0, wn);
  clear_words(g_dirty_ram_dispatch_pc_bitmap, w0, wn);
  for (int plane = 0; plane < 3; ++plane) clear_words(g_dirty_ram_dispatch_seg_bitmap + plane * kWordsPerPlane, w0, wn);
  for (uint32_t p = first; p <= last; ++p) g_dirty_ram_exec_page_bitmap[p >> 5] &= ~(1u << (p & 31));
  psx_code_write_gen_move();  // decoded code no longer rests on the executed-page bits
}

void overlay_capture_on_dma(uint32_t addr, uint32_t length, const uint8_t* bytes) {
  if (!c->enabled || length == 0 || !bytes) return;
  // overlay_capture_before_dma does nothing while active is false, so the DMA that turns capture
  // on here has no preserve snapshot before it.
  if (!c->active) {
    if (!fntrace_is_game_started()) return;
    c->active = true;
  }
  const HostSpanScope span(HOST_SPAN_CAPTURE_ON_DMA, addr);
  for (Capture::Row& row : c->log) {
    // Addresses are compared as given, without masking, so two mirrors of one RAM address have
    // separate rows.
    if (row.addr != addr) continue;
    if (row.bytes.size() == length && std::memcmp(row.bytes.data(), bytes, length) == 0) return;
    row.bytes.assign(bytes, bytes + length);
    return;
  }
  // Beyond 4096 rows new addresses are ignored, while known ones are still updated above.
  if (c->log.size() < 4096) c->log.push_back({addr, std::vector<uint8_t>(bytes, bytes + length)});
}

void overlay_capture_write_json(void) {
  if (!c->enabled || !c->active) return;
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  std::vector<uint32_t> pages(words);
  cvx::overlay::capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, 0, g_psx_ram_size, false);
  // Takes a number above all earlier ones, so queued snapshots that finish later go to the history
  // and do not replace this file.
  write_and_commit_live(words, pages.data(), "shutdown-or-manual", ++c->sequence);
}

void overlay_capture_reset_for_tests(void) {
  {
    std::unique_lock<std::mutex> hold(c->queue_lock);
    if (c->writer.joinable()) {
      c->stop = true;
      hold.unlock();
      c->queue_cv.notify_all();
      c->writer.join();
    }
  }
  Capture* old = c;
  // The old state is swapped out only after the writer was joined, because that thread reaches its
  // queue and locks through c.
  c = new Capture;
  delete old;
}

}  // extern "C"
