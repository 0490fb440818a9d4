// The Memory Card Manager against a fake card service: the record layouts, command and the draft
// refresh, fit, the actions and the continue guard, and the window in a headless Dear ImGui
// context (frames are only laid out; clicks go to the recorded button rectangles).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/card_manager.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/pick_requests.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
namespace cm = card_manager_ui;

namespace {

// ---- The fake card service ---------------------------------------------------------------

struct FakeSave {
  // card() hands out c_str() pointers into these strings, so a save must stay where it is in its
  // draft for as long as a caller reads the records.
  std::string name, title;
  uint32_t blocks = 1;
  // Number of icon frames reported for the save; zero stands for a save without an icon. One block
  // is reported as 8192 bytes, so blocks = 3 gives a size of 24576.
  uint32_t frames = 0;
};

// One slot's working copy. Edits change saves and set dirty here, and Fake::disk changes only
// through the two save operations, so a test can tell an unsaved draft from a written card.
struct FakeDraft {
  std::string path, unavailable, message;
  bool loaded = false, dirty = false, writable = true, card_ok = true, structure_ok = true;
  // Zero until a card is opened, then renewed by each operation that replaces or edits saves.
  // Saving leaves it alone, because the contents stay the same. A request made against an older
  // number can thus be told from a current one.
  uint64_t generation = 0;
  std::vector<FakeSave> saves;
  // Bit mask handed out unchanged as used_blocks. Tests set it directly, since the operations do
  // not compute it.
  uint16_t used = 0;
  // What card() hands out; rebuilt on each call.
  TessilLauncherCCardInfo info{};
  // Backing store for info.saves. It lives in the draft so the pointer outlasts the call to
  // card(), but the next call for the same slot refills it.
  std::vector<TessilLauncherCCardSave> records;
};

struct Fake {
  std::map<std::string, std::vector<FakeSave>> disk;
  // Consulted when a card is opened. Changing an entry later does not affect a draft that is
  // already loaded; for that a test sets the draft's writable flag as well.
  std::map<std::string, bool> read_only;
  FakeDraft drafts[2];
  std::vector<TessilLauncherCCardRequest> requests;
  // Copying a request copies only its path pointer, not the text. The text is therefore saved here
  // at the time of the call, at the same index as in requests.
  std::vector<std::string> request_paths;
  std::string backup[2];
  // Makes card() return null for that slot, to show what the manager does when it gets no record.
  bool null_card[2] = {false, false};
  std::string fail_with;        // non-empty: the next execute fails with this text
  bool fail_silently = false;   // the next execute fails with an empty buffer
  // Non-zero replaces every save's frame count, so that a record can claim more frames than its
  // icon array holds.
  uint32_t icon_count_override = 0;
  // Counts calls of the table's destroy entry. The fixture owns the Fake, so destroying the
  // service only increments this and the object can still be inspected afterwards.
  int destroyed = 0;
  // Shared by both slots, so two loaded drafts do not get the same number, and it starts above the
  // zero of a slot that was never opened.
  uint64_t next_generation = 100;

  // Returns 1 on success and 0 on failure, with the reason in the error buffer. The request is
  // recorded before anything can fail, so requests also shows refused calls. Injected failures
  // come before the operation is looked at and leave the drafts as they were.
  int execute(const TessilLauncherCCardRequest* r, char* error, size_t size) {
    requests.push_back(*r);
    request_paths.emplace_back(r->path);
    auto fail = [&](const std::string& m) {
      std::snprintf(error, size, "%s", m.c_str());
      return 0;
    };
    // One-shot, and error is left untouched: the caller sees a failure with whatever its buffer
    // held before the call.
    if (fail_silently) {
      fail_silently = false;
      return 0;
    }
    if (!fail_with.empty()) {
      // The text is copied out before the field is cleared, since fail() still needs it. Clearing
      // makes the next call succeed again.
      const std::string m = fail_with;
      fail_with.clear();
      return fail(m);
    }
    // Valid for slots 0 and 1 only. FailuresRaiseTheirMessageAndLeaveTheDrafts checks that the
    // manager turns away slot 2 before it gets here.
    FakeDraft& d = drafts[r->slot];
    switch (r->op) {
      case TESSIL_CARD_OPEN: {
        auto it = disk.find(r->path);
        // A failed open leaves a loaded draft whole, including its path and edits. Only a slot
        // with no card takes over the failed path and the reason.
        if (it == disk.end()) {
          // The record tells why a draft without a card has none.
          if (!d.loaded) {
            d.unavailable = std::string("Cannot open ") + r->path;
            d.path = r->path;
          }
          return fail(std::string("Cannot open ") + r->path);
        }
        d.path = r->path;
        d.saves = it->second;
        d.loaded = true;
        d.dirty = false;
        d.unavailable.clear();
        // operator[] adds a false entry for a path it does not know, so a card is writable unless
        // a test has marked it read-only.
        d.writable = !read_only[r->path];
        d.generation = next_generation++;
        return 1;
      }
      // Reads the saves back from disk under the same path. The generation moves on even so,
      // because a request made against the discarded edits must no longer match.
      case TESSIL_CARD_REVERT:
        d.saves = disk[d.path];
        d.dirty = false;
        d.generation = next_generation++;
        return 1;
      // slot is the source and value the destination. The generation is checked against the
      // source, whose index save refers to; only the destination becomes dirty and gets a new
      // generation.
      case TESSIL_CARD_COPY: {
        FakeDraft& dst = drafts[r->value];
        if (r->generation != d.generation) return fail("Source draft changed.");
        if (!dst.loaded) return fail("No card in the destination.");
        if (r->save >= d.saves.size()) return fail("No such save.");
        dst.saves.push_back(d.saves[r->save]);
        dst.dirty = true;
        dst.generation = next_generation++;
        return 1;
      }
      case TESSIL_CARD_DELETE:
        // The index alone would not be enough: after an earlier delete, index 0 is still in range
        // but names another save. The generation catches that case.
        if (r->generation != d.generation || r->save >= d.saves.size()) return fail("Draft changed.");
        d.saves.erase(d.saves.begin() + static_cast<long>(r->save));
        d.dirty = true;
        d.generation = next_generation++;
        return 1;
      case TESSIL_CARD_IMPORT:
        // No file is read. The save takes its name from the path, so /in/foo.mcs becomes "foo",
        // with the default of one block and no icon frames.
        d.saves.push_back({fs::path(r->path).stem().string(), "Imported"});
        d.dirty = true;
        d.generation = next_generation++;
        return 1;
      // Succeeds without touching a draft or checking the generation. The tests use it as a
      // neutral command whose only visible effect is that the manager reads both drafts again.
      case TESSIL_CARD_EXPORT:
        return 1;
      case TESSIL_CARD_SAVE:
        // Refused before disk is touched, so the draft stays dirty and its edits are kept.
        if (!d.writable) return fail("The card file is read-only.");
        disk[d.path] = d.saves;
        d.dirty = false;
        return 1;
      case TESSIL_CARD_SAVE_AS:
        // An existing path is refused even when it is the draft's own. On success the draft moves
        // to the new path and becomes writable, which is how a read-only card gets its edits
        // written.
        if (disk.count(r->path)) return fail("Save As never overwrites an existing file.");
        disk[r->path] = d.saves;
        d.path = r->path;
        d.writable = true;
        d.dirty = false;
        return 1;
      case TESSIL_CARD_BACKUP_PRIMARY:
      case TESSIL_CARD_BACKUP_SECONDARY:
        // The operation code gives the index: primary goes to 0 and secondary to 1, which relies
        // on the two codes being consecutive.
        backup[r->op - TESSIL_CARD_BACKUP_PRIMARY] = r->path;
        return 1;
      default:
        return fail("Unknown operation.");
    }
  }

  // Builds the slot's record from the draft's present state. The result points into the draft, so
  // it holds only until that draft changes or card() is called for the slot again.
  const TessilLauncherCCardInfo* card(int slot) {
    if (null_card[slot]) return nullptr;
    FakeDraft& d = drafts[slot];
    // Sized in full before the loop, so the records do not move while they are filled, and
    // value-initialised so that nothing from a previous call remains.
    d.records.assign(d.saves.size(), TessilLauncherCCardSave{});
    for (size_t i = 0; i < d.saves.size(); ++i) {
      TessilLauncherCCardSave& r = d.records[i];
      r.file_name = d.saves[i].name.c_str();
      r.title = d.saves[i].title.c_str();
      r.region = "America";
      r.game_id = "SLUS-00001";
      r.raw_title = "\x82\x60";
      r.size = 8192u * d.saves[i].blocks;
      r.block_count = d.saves[i].blocks;
      r.icon_frame_count = icon_count_override ? icon_count_override : d.saves[i].frames;
      for (auto& frame : r.icon) {
        for (auto& px : frame) px = 0xFF0000FFu;
      }
    }
    TessilLauncherCCardInfo& info = d.info;
    info = TessilLauncherCCardInfo{};
    // A slot that never had a path reports null, while unavailable and message are always strings,
    // empty when there is nothing to say. The manager has to cope with both forms.
    info.path = d.path.empty() ? nullptr : d.path.c_str();
    info.unavailable = d.unavailable.c_str();
    info.message = d.message.c_str();
    info.loaded = d.loaded;
    info.card_ok = d.card_ok;
    info.structure_ok = d.structure_ok;
    info.writable = d.writable;
    info.dirty = d.dirty;
    info.free_blocks = 15 - static_cast<int>(d.saves.size());
    info.used_blocks = d.used;
    info.generation = d.generation;
    info.save_count = d.records.size();
    info.saves = d.records.data();
    return &info;
  }
};

// The table's entries are plain function pointers and their lambdas cannot capture, so the create
// entry finds the current test's Fake through this global.
Fake* g_fake = nullptr;
bool g_create_fails = false;

// The leading 1 is the version the manager accepts. The pointer returned by create comes back as
// the first argument of the other entries, which cast it to Fake again; it must therefore be
// exactly the Fake pointer that create handed out.
const TessilLauncherCCardService kTable = {
    1,
    []() -> void* { return g_create_fails ? nullptr : g_fake; },
    [](void* s) { static_cast<Fake*>(s)->destroyed++; },
    [](void* s, int32_t slot) { return static_cast<Fake*>(s)->card(slot); },
    [](void* s, const TessilLauncherCCardRequest* r, char* e, size_t n) {
      return static_cast<int32_t>(static_cast<Fake*>(s)->execute(r, e, n));
    },
    [](void* s, int32_t which) -> const char* {
      const std::string& b = static_cast<Fake*>(s)->backup[which];
      // Null means that no folder is set, which the window words as "Not configured".
      return b.empty() ? nullptr : b.c_str();
    },
};

// The manager keeps its state in namespace variables rather than in an object, so each test has to
// start and end with it shut down. The fixture provides the headless context, two cards with two
// saves and one save, an empty card, and the texts of the last frame.
class CardManager : public ::testing::Test {
protected:
  LauncherTheme theme_{};
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_, ImVec2(1280, 900));
    fake_ = std::make_unique<Fake>();
    // Must be set before a test opens the manager, because the create entry reads it at that
    // point.
    g_fake = fake_.get();
    g_create_fails = false;
    fake_->disk["/cards/one.mcd"] = {{"BASLUS-00001GAME", "First game", 1, 2}, {"BASLUS-00002GAME", "Second", 2, 0}};
    fake_->disk["/cards/two.mcd"] = {{"BESLES-00003RPG", "Third", 3, 3}};
    fake_->disk["/cards/empty.mcd"] = {};
    model_ = std::make_unique<LauncherModel>();
    // Zeroes every field the tests do not set. Among them is resume_mode, where a non-zero value
    // would stop the manager from opening.
    std::memset(static_cast<void*>(model_.get()), 0, sizeof *model_);
    model_->card_manager_ops = &kTable;
    std::snprintf(model_->settings.memcard_path[0], 512, "/cards/one.mcd");
    std::snprintf(model_->settings.memcard_path[1], 512, "/cards/two.mcd");
    // The hook is given the text before its values are filled in, so the tests look for "Save
    // Memory Card %d?" and not for a sentence with the number in it. The fixture travels as ctx
    // because the lambda cannot capture.
    launcher_i18n_set_text_hook([](const char* t, void* ctx) { static_cast<CardManager*>(ctx)->texts_.push_back(t); },
                                this);
  }
  void TearDown() override {
    // Comes first because shutting down calls the destroy entry on the Fake, which must still
    // exist. The text hook is removed before the fixture goes away, since its context points here.
    cm::shutdown();
    launcher_i18n_set_text_hook(nullptr, nullptr);
    g_fake = nullptr;
    cvx::test::headless_ui_close();
  }
  void open() {
    cm::open_manager(model_.get());
    // A failed ASSERT leaves only this helper. The test that called it carries on.
    ASSERT_TRUE(cm::open);
  }
  void frame() {
    // Cleared first, so shown() speaks of the latest frame alone and a text that has gone away is
    // no longer found.
    texts_.clear();
    ImGui::NewFrame();
    cm::draw(model_.get());
    ImGui::Render();
  }
  // Pane buttons carry their slot as a prefix, such as "0/Import"; dialog buttons and the backup
  // header have none. The pointer refers into the manager's list of the last frame, so it should
  // not be kept across another one.
  const cm::ButtonRecord* find(const std::string& id) const {
    for (const auto& b : cm::g_buttons) {
      if (b.id == id) return &b;
    }
    return nullptr;
  }
  bool enabled(const std::string& id) const {
    const auto* b = find(id);
    // A missing button is reported as a failure of its own. Without this,
    // EXPECT_FALSE(enabled(...)) would pass for a misspelt id.
    EXPECT_NE(b, nullptr) << id;
    return b && b->enabled;
  }
  void click(const std::string& id) {
    frame();  // a dialog armed since the last frame settles its place first
    frame();
    const auto* b = find(id);
    ASSERT_NE(b, nullptr) << id;
    ImGuiIO& io = ImGui::GetIO();
    // The pointer rests on the button for one frame before the press, and press and release fall
    // in separate frames, because Dear ImGui derives hovering and clicks from the change between
    // frames. The frame of the release is the one in which the button acts.
    io.MousePos = ImVec2((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  // Compares the whole text, so a part of a sentence does not match.
  bool shown(const std::string& t) const {
    for (const auto& s : texts_) {
      if (s == t) return true;
    }
    return false;
  }
  // The dialog answers `answer` (empty: the player cancels).
  void answer_picker(const std::string& answer, cardpicker::Kind* kind = nullptr, std::string* start = nullptr) {
    // The request functions only note which dialog is wanted; run_pending_picker then runs it with
    // the callback given here. Kind and start path are copied out beforehand, while the request is
    // still pending. Returning false from the callback is a cancel, and that too must leave
    // nothing pending.
    ASSERT_TRUE(cm::picker.pending);
    if (kind) *kind = cm::picker.kind;
    if (start) *start = cm::picker.path.string();
    cm::run_pending_picker([answer](cardpicker::DialogRecord& r) {
      if (answer.empty()) return false;
      r.file = answer;
      return true;
    });
    EXPECT_FALSE(cm::picker.pending);
  }
  std::unique_ptr<Fake> fake_;
  std::unique_ptr<LauncherModel> model_;
  std::vector<std::string> texts_;
};

// ---- Record layouts ------------------------------------------------------------------------

// Field offsets and total size of a record as the debugging information of the compiled manager
// describes it: pahole when it is installed, else gdb's offset listing.
struct DwarfLayout {
  std::map<std::string, int> offsets;
  // Stays -1 when no size was found, so a tool that printed nothing fails the size check instead
  // of passing with an empty layout.
  int size = -1;
};

// Runs the tool on the object file, collects its output and matches it line by line. If the tool
// cannot be started, the result is the empty layout.
DwarfLayout dwarf_layout(const std::string& object, const std::string& type) {
  DwarfLayout out;
  std::string cmd;
  const bool pahole = std::system("command -v pahole >/dev/null 2>&1") == 0;
  if (pahole) cmd = "pahole -C " + type + " '" + object + "' 2>/dev/null";
  else cmd = "gdb -batch -nx -ex 'ptype /o struct " + type + "' '" + object + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  pclose(p);
  // pahole: "\tint32_t op; /* 0 4 */"; gdb: "/*      0      |       4 */    int32_t op;"
  const std::regex field_pahole(R"(\s(\w+)(\[\d+\])*;\s*/\*\s+(\d+)\s+\d+\s*\*/)");
  // The lazy middle part skips the type, so the name captured is the word right before the
  // semicolon, with array dimensions left out. The offset comes first here and last in the pahole
  // form, hence the different group numbers used below.
  const std::regex field_gdb(R"(/\*\s+(\d+)\s+\|\s+\d+\s*\*/\s+.*?(\w+)(\[\d+\])*;)");
  // Matches the summary line of either tool: "size: 40" from pahole or "total size (bytes): 40"
  // from gdb.
  const std::regex size_re(R"((?:total size \(bytes\)|\bsize):\s+(\d+))");
  std::smatch m;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The match is used up here, before the size search overwrites m. In the pahole pattern group
    // 2 is the array part, so the offset is group 3.
    if (pahole && std::regex_search(line, m, field_pahole)) out.offsets[m[1]] = std::stoi(m[3]);
    else if (!pahole && std::regex_search(line, m, field_gdb)) out.offsets[m[2]] = std::stoi(m[1]);
    if (std::regex_search(line, m, size_re)) out.size = std::stoi(m[1]);
  }
  return out;
}

TEST(CardServiceRecords, DebugInfoAgreesWithTheFixedLayout) {
  const std::string object =
      std::string(CVX_BINARY_DIR) + "/src/CMakeFiles/cvx_launcher_ui.dir/launcher_ui/card_manager.cpp.o";
  // The check needs the compiled object and one of the two tools. Where either is absent it is
  // skipped, since that says nothing about the layout.
  if (!fs::exists(object)) GTEST_SKIP() << "no object file at " << object;
  if (std::system("command -v pahole >/dev/null 2>&1 || command -v gdb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "neither pahole nor gdb is installed";
  }
  struct Row {
    const char* type;
    int size;
    std::map<std::string, int> offsets;
  };
  // The expected numbers assume 8-byte pointers. In the request, path at 32 plus 8 bytes gives the
  // size of 40; in the save record, 3128 less the icon offset of 56 leaves 3072 bytes for the
  // three icon frames. Moving a field, or adding one that shifts or enlarges the record, shows up
  // here.
  const Row rows[] = {
      {"TessilLauncherCCardRequest", 40,
       {{"op", 0}, {"slot", 4}, {"value", 8}, {"confirmed", 12}, {"save", 16}, {"generation", 24}, {"path", 32}}},
      {"TessilLauncherCCardSave", 3128,
       {{"file_name", 0}, {"title", 8}, {"region", 16}, {"game_id", 24}, {"raw_title", 32}, {"size", 40},
        {"block_count", 48}, {"icon_frame_count", 52}, {"icon", 56}}},
      {"TessilLauncherCCardInfo", 80,
       {{"path", 0}, {"unavailable", 8}, {"message", 16}, {"loaded", 24}, {"card_ok", 28}, {"structure_ok", 32},
        {"writable", 36}, {"dirty", 40}, {"free_blocks", 44}, {"used_blocks", 48}, {"generation", 56},
        {"save_count", 64}, {"saves", 72}}},
  };
  for (const Row& row : rows) {
    const DwarfLayout got = dwarf_layout(object, row.type);
    EXPECT_EQ(got.size, row.size) << row.type;
    for (const auto& [field, offset] : row.offsets) {
      // An ASSERT, because at() on the next line would throw for a field the tool did not list.
      ASSERT_TRUE(got.offsets.count(field)) << row.type << "." << field;
      EXPECT_EQ(got.offsets.at(field), offset) << row.type << "." << field;
    }
  }
}

// ---- command and the draft refresh ------------------------------------------------------------

TEST_F(CardManager, CommandFillsTheRequestAndRefreshesBothDrafts) {
  open();
  EXPECT_EQ(cm::cards[0].card.saves.size(), 2u);
  EXPECT_EQ(cm::cards[1].card.saves.size(), 1u);
  EXPECT_EQ(cm::cards[0].selected, -1);
  // The all-ones marker reaches the service as the slot's generation.
  fake_->requests.clear();
  fake_->request_paths.clear();
  // Taken before the command, as the value the marker must be replaced with.
  const uint64_t gen0 = cm::cards[0].generation;
  // The arguments are operation, slot, save index, value, path, confirmed and generation. Here
  // save is 1 and value 0, and the checks below would notice if the two were swapped.
  EXPECT_TRUE(cm::command(TESSIL_CARD_EXPORT, 0, 1, 0, "/out/x.mcs", false, cm::kCurrent));
  ASSERT_EQ(fake_->requests.size(), 1u);
  EXPECT_EQ(fake_->requests[0].generation, gen0);
  EXPECT_EQ(fake_->requests[0].save, 1u);
  EXPECT_EQ(fake_->request_paths[0], "/out/x.mcs");
  // A copy refreshes both drafts: the destination shows the save and its unsaved mark.
  cm::cards[0].selected = 0;
  cm::copy_selected(0);
  EXPECT_EQ(cm::notice, "Save copied to the other card draft. Use Save Card to write it.");
  EXPECT_EQ(cm::cards[1].card.saves.size(), 2u);
  EXPECT_EQ(cm::cards[1].card.saves[1].title, "First game");
  EXPECT_TRUE(cm::cards[1].dirty);
  EXPECT_FALSE(cm::cards[0].dirty);
  // Slot 0 is the source and the value carries the destination, slot 1.
  EXPECT_EQ(fake_->requests.back().value, 1);
  EXPECT_EQ(fake_->requests.back().path, std::string());  // empty text, never null
  ASSERT_NE(fake_->requests.back().path, nullptr);
}

TEST_F(CardManager, SelectionMessagesBlocksAndNullRecords) {
  open();
  // A selection in range is kept even when it names another save now; one past the end is -1.
  cm::cards[0].selected = 1;
  // Two saves with index 1 selected: after the delete one is left, so index 1 lies past the end
  // and the selection is dropped.
  cm::command(TESSIL_CARD_DELETE, 0, 0, 0, {}, true, cm::kCurrent);
  EXPECT_EQ(cm::cards[0].selected, -1);
  // The delete touched only the draft, so the card on disk still has two saves and this makes
  // three. After the next delete two remain, and index 1 is still in range.
  fake_->disk["/cards/one.mcd"].push_back({"C", "c"});
  cm::command(TESSIL_CARD_OPEN, 0, 0, 0, "/cards/one.mcd", false, cm::kCurrent);
  cm::cards[0].selected = 1;
  cm::command(TESSIL_CARD_DELETE, 0, 0, 0, {}, true, cm::kCurrent);
  EXPECT_EQ(cm::cards[0].selected, 1);
  // An empty message adds no line; bit 15 of the used mask is ignored.
  fake_->drafts[0].used = 0x8001;
  fake_->drafts[1].message = "Directory frame 3 has a bad checksum.";
  // Exports nothing of interest; it is run for the refresh, which brings the fields set above into
  // the manager.
  cm::command(TESSIL_CARD_EXPORT, 0, 0, 0, "/x.mcs", false, cm::kCurrent);
  EXPECT_TRUE(cm::cards[0].card.messages.empty());
  EXPECT_EQ(cm::cards[1].card.messages, std::vector<std::string>{"Directory frame 3 has a bad checksum."});
  // 0x8001 has bits 0 and 15 set. Block 0 therefore counts as used, and blocks 1 to 14 must be
  // free.
  EXPECT_TRUE(cm::cards[0].card.used[0]);
  for (int i = 1; i < 15; ++i) EXPECT_FALSE(cm::cards[0].card.used[i]) << i;
  // A null record keeps the previous copy of that draft.
  fake_->null_card[1] = true;
  // Empties the draft inside the fake while its record is withheld. The manager still shows the
  // one save it knew, which proves that it kept its copy.
  fake_->drafts[1].saves.clear();
  cm::command(TESSIL_CARD_EXPORT, 0, 0, 0, "/x.mcs", false, cm::kCurrent);
  EXPECT_EQ(cm::cards[1].card.saves.size(), 1u);
  // More icon frames than the record holds are not read.
  fake_->null_card[1] = false;
  fake_->icon_count_override = 7;
  cm::command(TESSIL_CARD_EXPORT, 0, 0, 0, "/x.mcs", false, cm::kCurrent);
  // The record claims 7 frames but has room for 3, so the manager must stop at 3.
  EXPECT_EQ(cm::cards[0].card.saves[0].icon.size(), 3u);
}

TEST_F(CardManager, FailuresRaiseTheirMessageAndLeaveTheDrafts) {
  // The manager has not been opened yet, so there is no service to call and the command throws by
  // itself.
  try {
    cm::command(TESSIL_CARD_OPEN, 0, 0, 0, "/cards/one.mcd", false, cm::kCurrent);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "No card service");
  }
  open();
  const auto before = cm::cards[1].card.saves.size();
  fake_->fail_with = "Backups are not configured.";
  try {
    cm::command(TESSIL_CARD_COPY, 0, 0, 1, {}, false, cm::kCurrent);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Backups are not configured.");
  }
  EXPECT_EQ(cm::cards[1].card.saves.size(), before);
  // A failure without a message still reads as one.
  fake_->fail_silently = true;
  EXPECT_THROW(cm::command(TESSIL_CARD_SAVE, 0, 0, 0, {}, true, cm::kCurrent), std::runtime_error);
  // Armed again because the previous call used it up. save_now turns the exception that command
  // throws into a notice and a false result.
  fake_->fail_silently = true;
  EXPECT_FALSE(cm::save_now(0, {}));
  EXPECT_EQ(cm::notice, "The card operation failed.");
  // A slot outside 0 and 1 and a path that is not UTF-8 never reach the service.
  fake_->requests.clear();
  EXPECT_THROW(cm::command(TESSIL_CARD_OPEN, 2, 0, 0, "/cards/one.mcd", false, cm::kCurrent), std::runtime_error);
  // The byte 0xff cannot occur in UTF-8, so this path has to be refused before it is turned into a
  // request.
  EXPECT_THROW(cm::command(TESSIL_CARD_OPEN, 0, 0, 0, "/cards/\xff.mcd", false, cm::kCurrent), std::runtime_error);
  EXPECT_TRUE(fake_->requests.empty());
}

TEST_F(CardManager, OpeningAndShutdown) {
  g_create_fails = true;
  // A service that cannot be created leaves the window closed, with the reason in the notice.
  cm::open_manager(model_.get());
  EXPECT_FALSE(cm::open);
  EXPECT_EQ(cm::notice, "Cannot create card service");
  g_create_fails = false;
  // A card that fails to open shows why in its pane; the other still opens.
  std::snprintf(model_->settings.memcard_path[0], 512, "/cards/missing.mcd");
  cm::open_manager(model_.get());
  EXPECT_TRUE(cm::open);
  EXPECT_EQ(cm::cards[0].unavailable, "Cannot open /cards/missing.mcd");
  EXPECT_EQ(cm::cards[0].file, fs::path("/cards/missing.mcd"));
  EXPECT_EQ(cm::notice, "Cannot open /cards/missing.mcd");
  EXPECT_TRUE(cm::cards[1].loaded);
  frame();
  frame();
  EXPECT_TRUE(shown("Unavailable: %s"));
  EXPECT_TRUE(enabled("0/Open Card"));
  // Import needs a loaded draft to put the save into, while Open Card stays enabled as the way out
  // of this state.
  EXPECT_FALSE(enabled("0/Import"));
  // A host in the middle of a game and a table of another version open nothing.
  cm::shutdown();
  // One and not two: the first attempt never got a service, so there was nothing to destroy for
  // it.
  EXPECT_EQ(fake_->destroyed, 1);
  model_->resume_mode = 1;
  cm::open_manager(model_.get());
  EXPECT_FALSE(cm::open);
  model_->resume_mode = 0;
  TessilLauncherCCardService v2 = kTable;
  v2.version = 2;
  model_->card_manager_ops = &v2;
  EXPECT_FALSE(cm::offered(model_.get()));
  cm::open_manager(model_.get());
  EXPECT_FALSE(cm::open);
  // Shutting down has also cleared the file and the guard of the earlier session, and the refused
  // attempts must not bring them back.
  EXPECT_EQ(cm::service, nullptr);
  EXPECT_TRUE(cm::cards[0].file.empty());
  EXPECT_EQ(cm::guard.kind, cm::guard_none);
}

// ---- fit and the icon clock ---------------------------------------------------------------

TEST_F(CardManager, FitNeverCutsACharacter) {
  // Text can only be measured inside a frame, when a font is current. Nothing is drawn, so the
  // frame is ended without rendering.
  ImGui::NewFrame();
  // Mixes characters of different byte lengths, so that a cut made at an arbitrary byte would fall
  // inside one of them at some of the widths below.
  const std::string text = "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96 \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xae Memory";
  const float full = ImGui::CalcTextSize(text.c_str()).x;
  EXPECT_EQ(cm::fit(text, full), text);
  // Goes down one pixel at a time from just below the full width to about zero, so each result has
  // to be shortened.
  for (float w = full - 1; w >= 0; w -= 1.0f) {
    const std::string got = cm::fit(text, w);
    EXPECT_NO_THROW(cardview::utf8_bytes(got)) << w;
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.substr(got.size() - 3), "...");
    // The bare dots are the smallest result and may be wider than w, so the width limit is checked
    // only when some text is left. What stands before the dots must be an unchanged beginning of
    // the text.
    if (got != "...") {
      EXPECT_LE(ImGui::CalcTextSize(got.c_str()).x, w);
      EXPECT_EQ(text.compare(0, got.size() - 3, got, 0, got.size() - 3), 0);
    }
  }
  EXPECT_EQ(cm::fit("\xe3\x82\xbb\xe3\x82\xbb", 1.0f), "...");
  ImGui::EndFrame();
}

TEST(CardIcons, FramesAlternateAtTheirPeriod) {
  struct Row {
    size_t frames;
    double t;
    int expect;
  } rows[] = {{2, 0.0, 0}, {2, 0.31, 0}, {2, 0.33, 1}, {2, 0.63, 1}, {2, 0.65, 0},
              {3, 0.21, 0}, {3, 0.23, 1}, {3, 0.45, 2}, {3, 0.67, 0}, {1, 5.0, 0}, {0, 1.0, 0}};
  // The rows sit on both sides of each change: two frames switch between 0.31 and 0.33 s and wrap
  // between 0.63 and 0.65 s, while three frames switch faster, at about 0.22 s each, and wrap
  // before 0.67 s. With one frame or none the index stays 0.
  for (const Row& r : rows) EXPECT_EQ(cm::icon_frame(r.frames, r.t), r.expect) << r.frames << " " << r.t;
}

// ---- Actions and the continue guard ----------------------------------------------------------

TEST_F(CardManager, OpenCardWaitsForADirtyDraft) {
  open();
  cm::cards[0].selected = 1;
  // Clean: the chosen file opens at once and the selection is cleared.
  cm::request_open(0, nullptr);
  cardpicker::Kind kind{};
  std::string start;
  answer_picker("/cards/empty.mcd", &kind, &start);
  EXPECT_EQ(kind, cardpicker::Kind::open_card);
  EXPECT_EQ(start, "/cards/one.mcd");
  EXPECT_EQ(cm::cards[0].file, fs::path("/cards/empty.mcd"));
  EXPECT_EQ(cm::cards[0].selected, -1);
  EXPECT_EQ(cm::guard.kind, cm::guard_none);
  // Dirty: the guard holds the open until the draft is discarded.
  cm::cards[1].selected = 0;
  // Copies from card 2 into card 1, so it is draft 0 that becomes dirty while draft 1 stays clean.
  cm::copy_selected(1);
  ASSERT_TRUE(cm::cards[0].dirty);
  cm::request_open(0, nullptr);
  answer_picker("/cards/one.mcd");
  EXPECT_EQ(cm::guard.kind, cm::guard_open_card);
  // The chosen path waits in the guard; the draft and its file are still the old ones.
  EXPECT_EQ(cm::cards[0].file, fs::path("/cards/empty.mcd"));
  frame();
  frame();
  EXPECT_TRUE(shown("Memory Card %d has unsaved changes."));
  click("Discard Changes");
  EXPECT_EQ(cm::guard.kind, cm::guard_none);
  // Discarding does not just drop the edits: the guard goes on with the open it was holding,
  // without asking for the file again.
  EXPECT_EQ(cm::cards[0].file, fs::path("/cards/one.mcd"));
  EXPECT_FALSE(cm::cards[0].dirty);
  // A failed open of a clean draft leaves the guard armed for that slot.
  cm::request_open(1, nullptr);
  answer_picker("/cards/none.mcd");
  EXPECT_EQ(cm::guard.kind, cm::guard_open_card);
  EXPECT_EQ(cm::guard.slot, 1);
  EXPECT_EQ(cm::notice, "Cannot open /cards/none.mcd");
  EXPECT_EQ(cm::cards[1].file, fs::path("/cards/two.mcd"));  // still loaded: the draft keeps its file
  // A second request while one is pending is refused.
  cm::guard = cm::Guard{};
  cm::request_import(0);
  EXPECT_THROW(cm::request_import(0), std::runtime_error);
}

TEST_F(CardManager, CopyToAnEmptySlotAsksForACardFirst) {
  std::snprintf(model_->settings.memcard_path[1], 512, "/cards/absent.mcd");
  open();
  ASSERT_FALSE(cm::cards[1].loaded);
  cm::cards[0].selected = 1;
  cm::copy_selected(0);
  std::string start;
  answer_picker("", nullptr, &start);  // cancelled: nothing copied, nothing changed
  // The slot has no card, yet it remembers the path that failed, and the dialog starts there.
  EXPECT_EQ(start, "/cards/absent.mcd");
  EXPECT_FALSE(cm::cards[1].loaded);
  EXPECT_EQ(cm::guard.kind, cm::guard_none);
  const size_t requests = fake_->requests.size();
  // The two requests are the opens made when the manager started. The cancelled copy has sent
  // nothing to the service.
  EXPECT_EQ(requests, 2u);
  cm::copy_selected(0);
  // One answer leads to two requests: the chosen card is opened in the empty slot, and then the
  // copy that was waiting is carried out.
  answer_picker("/cards/empty.mcd");
  ASSERT_TRUE(cm::cards[1].loaded);
  ASSERT_EQ(cm::cards[1].card.saves.size(), 1u);
  EXPECT_EQ(cm::cards[1].card.saves[0].title, "Second");
  EXPECT_TRUE(cm::cards[1].dirty);
  EXPECT_EQ(cm::notice, "Save copied to the other card draft. Use Save Card to write it.");
}

TEST_F(CardManager, ExportSuggestsTheSaveNameInTheCardFolder) {
  open();
  cm::cards[0].selected = 1;
  cm::request_export(0);
  cardpicker::Kind kind{};
  std::string start;
  answer_picker("/elsewhere/out.mcs", &kind, &start);
  EXPECT_EQ(kind, cardpicker::Kind::export_save);
  // The suggestion is the folder of the card plus the save's file name with .mcs added. The path
  // sent to the service is the one the dialog returned.
  EXPECT_EQ(start, "/cards/BASLUS-00002GAME.mcs");
  EXPECT_EQ(cm::notice, "MCS exported. No card changed and no backup created.");
  EXPECT_EQ(fake_->requests.back().op, TESSIL_CARD_EXPORT);
  EXPECT_EQ(fake_->requests.back().save, 1u);
  EXPECT_EQ(fake_->request_paths.back(), "/elsewhere/out.mcs");
  // Names from a shared card never lead the suggestion out of the card's folder.
  struct Row {
    const char* name;
    const char* expect;
  } rows[] = {{"/etc/passwd", "/cards/_etc_passwd.mcs"}, {"..", "/cards/save.mcs"}, {"", "/cards/save.mcs"},
              {"a/../../b", "/cards/a_.._.._b.mcs"}};
  for (const Row& r : rows) {
    // Changes only the manager's copy of the name, which is enough because export_default reads
    // that copy. The next refresh replaces it. Separators become underscores, and a name that is
    // empty or just ".." falls back to "save".
    cm::cards[0].card.saves[0].file_name = r.name;
    EXPECT_EQ(cm::export_default(0, 0), fs::path(r.expect)) << r.name;
  }
  // The generation of the request time travels with the export.
  cm::cards[0].selected = 0;
  const uint64_t gen = cm::cards[0].generation;
  cm::request_export(0);
  cm::cards[1].selected = 0;
  cm::copy_selected(1);  // changes draft 0
  answer_picker("/elsewhere/late.mcs");
  // The copy gave draft 0 a new generation, but the request keeps the old one. A service that
  // compares them can then see that the index was chosen in an older draft.
  EXPECT_EQ(fake_->requests.back().generation, gen);
}

TEST_F(CardManager, CloseAsksAboutEachDirtyDraftInOrder) {
  open();
  cm::cards[0].selected = 0;
  cm::copy_selected(0);  // card 2 dirty
  cm::cards[1].selected = 0;
  cm::copy_selected(1);  // card 1 dirty
  ASSERT_TRUE(cm::cards[0].dirty && cm::cards[1].dirty);
  // Starts the same path as closing the window. continue_guard looks for a dirty draft, stops at
  // slot 0 and leaves the window open for the question.
  cm::guard = cm::Guard{cm::guard_close_manager, 0, {}, {}, false};
  cm::continue_guard();
  EXPECT_TRUE(cm::open);
  EXPECT_EQ(cm::guard.slot, 0);
  frame();
  frame();
  click("Discard Changes");
  EXPECT_FALSE(cm::cards[0].dirty);
  EXPECT_EQ(cm::guard.kind, cm::guard_close_manager);
  // With draft 0 reverted, the same guard moves on to the next dirty draft instead of closing.
  EXPECT_EQ(cm::guard.slot, 1);
  EXPECT_TRUE(cm::open);
  click("Save and Continue");
  EXPECT_EQ(cm::notice, "Memory Card 2 saved. Backups verified.");
  EXPECT_EQ(cm::guard.kind, cm::guard_none);
  EXPECT_FALSE(cm::open);
  // Closing the manager and leaving the launcher share the guard, but only the latter may set
  // exit_ready.
  EXPECT_FALSE(cm::exit_ready);
  // The save the card had, plus the copy. The edits of card 1 were discarded, those of card 2
  // written.
  EXPECT_EQ(fake_->disk["/cards/two.mcd"].size(), 2u);
}

TEST_F(CardManager, ExitOfTheLauncherWaitsForTheDrafts) {
  open();
  EXPECT_FALSE(cm::hold_exit());  // clean drafts: the launcher closes
  cm::cards[1].selected = 0;
  cm::copy_selected(1);  // card 1 dirty
  // The window is closed while a draft still has edits. hold_exit has to open it again, or the
  // question could not be seen.
  cm::open = false;
  EXPECT_TRUE(cm::hold_exit());
  EXPECT_TRUE(cm::open);
  EXPECT_EQ(cm::guard.kind, cm::guard_exit_launcher);
  EXPECT_EQ(cm::guard.slot, 0);
  EXPECT_FALSE(cm::exit_ready);
  frame();
  frame();
  click("Keep Editing");  // the exit is called off
  EXPECT_EQ(cm::guard.kind, cm::guard_none);
  EXPECT_FALSE(cm::exit_ready);
  EXPECT_TRUE(cm::open);
  EXPECT_TRUE(cm::hold_exit());
  frame();
  frame();
  // A read-only card cannot be saved in place; Save As can.
  fake_->read_only["/cards/one.mcd"] = true;
  // The draft is already loaded and read_only is consulted only on opening, so its flag is set
  // here as well; the export that follows brings it into the manager.
  fake_->drafts[0].writable = false;
  cm::command(TESSIL_CARD_EXPORT, 0, 0, 0, "/x.mcs", false, cm::kCurrent);
  frame();
  EXPECT_FALSE(enabled("Save and Continue"));
  click("Save As and Continue");
  answer_picker("/cards/copy.mcd");
  EXPECT_EQ(cm::notice, "Memory Card 1 saved. Backups verified.");
  // The last dirty draft is written, so the held exit goes through: the window closes and
  // exit_ready lets the launcher end.
  EXPECT_TRUE(cm::exit_ready);
  EXPECT_FALSE(cm::open);
  // The two saves of the card plus the copied one, written to the new file.
  EXPECT_EQ(fake_->disk["/cards/copy.mcd"].size(), 3u);
}

TEST_F(CardManager, StaleConfirmationsChangeNothing) {
  open();
  cm::cards[1].selected = 0;
  cm::copy_selected(1);  // card 1 dirty
  frame();
  frame();
  ASSERT_TRUE(enabled("0/Save Card"));
  click("0/Save Card");
  EXPECT_TRUE(cm::save_prompt.requested);
  EXPECT_TRUE(shown("Save Memory Card %d?"));
  cm::copy_selected(1);  // the draft changes under the open confirmation
  click("Save");
  EXPECT_EQ(cm::notice, "Draft changed after confirmation was opened; review and save again.");
  EXPECT_FALSE(cm::save_prompt.requested);
  // The refused confirmation wrote nothing, so the disk still has the two original saves while the
  // draft now has four.
  EXPECT_EQ(fake_->disk["/cards/one.mcd"].size(), 2u);
  // Save Card As compares the generation of the moment the target was chosen.
  cm::request_save(0, true);
  // A change made before the target is chosen does no harm, because the generation to compare is
  // taken when the dialog is answered. This copy is the fifth save and is written with the others.
  cm::copy_selected(1);
  answer_picker("/cards/new.mcd");
  frame();
  frame();
  click("Save");
  EXPECT_EQ(cm::notice, "Memory Card 1 saved. Backups verified.");
  EXPECT_EQ(fake_->disk["/cards/new.mcd"].size(), 5u);
  // Delete: a draft changed since the prompt was armed deletes nothing.
  cm::cards[0].selected = 0;
  cm::arm_delete(0);
  frame();
  frame();
  EXPECT_TRUE(shown("Delete from Memory Card %d draft?"));
  cm::copy_selected(1);
  click("Delete");
  EXPECT_EQ(cm::notice, "Save selection changed; select it again");
  // Five saves were written and the copy made under the open prompt is the sixth. The stale delete
  // removed none of them.
  EXPECT_EQ(cm::cards[0].card.saves.size(), 6u);
  cm::cards[0].selected = 5;
  cm::arm_delete(0);
  frame();
  frame();
  click("Delete");
  EXPECT_EQ(cm::notice, "Save removed from the draft. Use Save Card to write changes.");
  EXPECT_EQ(cm::cards[0].card.saves.size(), 5u);
  EXPECT_EQ(fake_->requests.back().confirmed, 1);
  // The index sent is the one armed with the prompt, the last of six, and five saves remain after
  // it.
  EXPECT_EQ(fake_->requests.back().save, 5u);
}

// ---- The panes -------------------------------------------------------------------------------

TEST_F(CardManager, PaneButtonsFollowTheDraft) {
  open();
  frame();
  frame();
  // Clean and writable, nothing selected.
  EXPECT_FALSE(enabled("0/Save Card"));
  EXPECT_TRUE(enabled("0/Save Card As"));
  EXPECT_TRUE(enabled("0/Import"));
  EXPECT_FALSE(enabled("0/Export"));
  // Export, Copy and Details act on a selected save, so they stay disabled until a row is chosen.
  EXPECT_FALSE(enabled("0/Copy to Card 2"));
  EXPECT_FALSE(enabled("0/Details"));
  EXPECT_TRUE(enabled("1/Copy to Card 1") == false);
  EXPECT_TRUE(shown("%s | %d / 15 blocks free") || shown(" | %d / 15 blocks free"));
  // A read-only card: no Save Card, the read-only line, Save Card As still offered.
  fake_->read_only["/cards/one.mcd"] = true;
  cm::command(TESSIL_CARD_OPEN, 0, 0, 0, "/cards/one.mcd", false, cm::kCurrent);
  cm::cards[1].selected = 0;
  // Makes draft 0 dirty. A clean draft would disable Save Card anyway, and the check below would
  // not show that the read-only file is the reason.
  cm::copy_selected(1);
  frame();
  EXPECT_TRUE(cm::cards[0].dirty);
  EXPECT_FALSE(enabled("0/Save Card"));
  EXPECT_TRUE(enabled("0/Save Card As"));
  EXPECT_TRUE(shown("Disk file is read-only: use Save Card As."));
  // Loaded but damaged in structure: saves shown, no editing; Details still works.
  fake_->drafts[1].structure_ok = false;
  cm::command(TESSIL_CARD_EXPORT, 0, 0, 0, "/x.mcs", false, cm::kCurrent);
  // With a save selected, the buttons below can no longer be disabled merely for want of a
  // selection, so the damaged structure must be the cause.
  cm::cards[1].selected = 0;
  frame();
  for (const char* id : {"1/Export", "1/Import", "1/Copy to Card 1", "1/Delete", "1/Save Card As"}) {
    EXPECT_FALSE(enabled(id)) << id;
  }
  EXPECT_TRUE(enabled("1/Details"));
  click("1/Details");
  EXPECT_TRUE(cm::details);
  EXPECT_EQ(cm::details_slot, 1);
  frame();
  EXPECT_TRUE(shown("Card has errors / unsupported features"));
  click("Close");
  EXPECT_FALSE(cm::details);
  // The manager's close control with clean drafts closes at once.
  cm::command(TESSIL_CARD_REVERT, 0, 0, 0, {}, true, cm::kCurrent);
  cm::guard = cm::Guard{cm::guard_close_manager, 0, {}, {}, false};
  cm::continue_guard();
  EXPECT_FALSE(cm::open);
  frame();
  // A closed manager draws nothing and leaves no button of an earlier frame on record, so find()
  // cannot return an outdated rectangle.
  EXPECT_TRUE(cm::g_buttons.empty());
}

TEST_F(CardManager, RowsSelectOpenTheirMenuAndDragBetweenPanes) {
  open();
  frame();
  frame();
  click("1/row 0");
  EXPECT_EQ(cm::cards[1].selected, 0);
  // A right click on an unselected row selects it before its menu acts.
  ImGuiIO& io = ImGui::GetIO();
  const auto centre = [&](const std::string& id) {
    const auto* b = find(id);
    EXPECT_NE(b, nullptr) << id;
    return b ? ImVec2((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2) : ImVec2(0, 0);
  };
  io.MousePos = centre("0/row 1");
  frame();
  io.MouseDown[1] = true;
  frame();
  io.MouseDown[1] = false;
  frame();
  EXPECT_EQ(cm::cards[0].selected, 1);
  const auto* header = find("Backup locations");
  ASSERT_NE(header, nullptr);
  // The spot just above the header lies outside the popup menu. The menu has to be gone first, or
  // it would take the mouse input meant for the drag.
  io.MousePos = ImVec2(header->min.x + 4, header->min.y - 6);  // a click beside the menu closes it
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  frame();
  // Dragging the save of card 2 onto the pane of card 1 copies it with the generation of the drag.
  const uint64_t gen1 = cm::cards[1].generation;
  const ImVec2 from = centre("1/row 0");
  // Any point in the pane will do as a target. The button serves only because its rectangle is
  // recorded.
  const ImVec2 to = centre("0/Open Card");
  io.MousePos = from;
  frame();
  io.MouseDown[0] = true;
  frame();
  // Moves in eight steps with a frame after each, since Dear ImGui starts a drag only once the
  // held mouse has moved some distance, and the target must be hovered before the release. The
  // last step lands exactly on the target.
  for (int i = 1; i <= 8; ++i) {
    io.MousePos = ImVec2(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
    frame();
  }
  io.MouseDown[0] = false;
  frame();
  frame();
  EXPECT_EQ(cm::notice, "Save copied to the other card draft. Use Save Card to write it.");
  ASSERT_EQ(cm::cards[0].card.saves.size(), 3u);
  EXPECT_EQ(cm::cards[0].card.saves[2].title, "Third");
  EXPECT_TRUE(cm::cards[0].dirty);
  EXPECT_EQ(fake_->requests.back().op, TESSIL_CARD_COPY);
  EXPECT_EQ(fake_->requests.back().slot, 1);
  EXPECT_EQ(fake_->requests.back().value, 0);
  // The generation is that of the source, card 2, because the save index refers to its list.
  EXPECT_EQ(fake_->requests.back().generation, gen1);
}

TEST_F(CardManager, SavePanelOffersTheManagerOnlyForAVersion1Table) {
  LauncherTheme theme{};
  launcher_theme_for_game(&theme, "psx");
  // The panel reads its theme through this global. It points to a local variable, so it is set
  // back to null before the test ends.
  cvx::launcher_ui::g_th = &theme;
  auto panel = [&] {
    texts_.clear();
    ImGui::NewFrame();
    // The panel draws into the current window, so it is given one to stand in.
    ImGui::Begin("host");
    cvx::launcher_ui::panel_save_draw(model_.get(), &theme);
    ImGui::End();
    ImGui::Render();
  };
  panel();
  EXPECT_TRUE(shown("Open Memory Card Manager"));
  EXPECT_FALSE(shown("Close the game before editing memory cards."));
  TessilLauncherCCardService v2 = kTable;
  v2.version = 2;
  model_->card_manager_ops = &v2;
  panel();
  EXPECT_FALSE(shown("Open Memory Card Manager"));
  // A host without a card service passes no table at all, which must hide the button just as a
  // wrong version does.
  model_->card_manager_ops = nullptr;  // this program's host
  panel();
  EXPECT_FALSE(shown("Open Memory Card Manager"));
  cvx::launcher_ui::g_th = nullptr;
}

TEST_F(CardManager, BackupFoldersAndTheirWording) {
  using cvx::launcher_ui::PickKind;
  std::vector<std::pair<PickKind, std::string>> asked;
  std::string answer = "/mnt/usb/backups";
  cvx::launcher_ui::NativePickerSeam seam;
  seam.available = 1;
  // Takes the place of the desktop's folder dialog: it notes what was asked and writes answer to
  // the output. An empty answer returns 0, which counts as a cancel. answer is captured by
  // reference, so changing it later changes the next reply.
  seam.call = [&](PickKind kind, const char* title, const std::vector<const char*>&, const char*, const char*, char* out,
                  size_t size) {
    asked.emplace_back(kind, title ? title : "");
    std::snprintf(out, size, "%s", answer.c_str());
    return answer.empty() ? 0 : 1;
  };
  cvx::launcher_ui::pick_set_native_seam(&seam);
  open();
  frame();
  EXPECT_TRUE(shown("Drag or copy saves between card drafts. Disk files change only when you choose Save Card."));
  EXPECT_FALSE(shown("Not configured"));  // the header starts closed
  // The folder controls exist only while the header is open, so this click must come before those
  // on the folder buttons.
  click("Backup locations");
  EXPECT_TRUE(shown("Choose two folders on distinct local file systems. Opening cards creates no backups. Existing "
                    "backup versions are verified and reused."));
  EXPECT_TRUE(shown("Not configured"));
  click("1/Choose backup folder");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, PickKind::folder);
  EXPECT_EQ(asked[0].second, "Memory card backup folder");
  // The prefix of the button chooses the folder: "1/" stores in the second place and sends the
  // secondary operation.
  EXPECT_EQ(fake_->backup[1], "/mnt/usb/backups");
  EXPECT_EQ(fake_->requests.back().op, TESSIL_CARD_BACKUP_SECONDARY);
  EXPECT_TRUE(cm::notice.empty());  // success shows no text
  // A refused folder is told in the notice; a cancelled dialog sends nothing.
  fake_->fail_with = "Both backup folders are on the same file system; choose folders on two local file systems.";
  click("0/Choose backup folder");
  EXPECT_EQ(cm::notice, "Both backup folders are on the same file system; choose folders on two local file systems.");
  // Counted before the cancel, so the comparison below shows that a cancelled dialog does not
  // reach the service.
  const size_t sent = fake_->requests.size();
  answer.clear();
  click("0/Choose backup folder");
  EXPECT_EQ(fake_->requests.size(), sent);
  // Without a desktop dialog the built-in browser shows; the manager steps aside meanwhile so the
  // two modals do not close each other, and comes back when the browser is done.
  seam.available = 0;
  LauncherTheme theme{};
  launcher_theme_for_game(&theme, "psx");
  cvx::launcher_ui::g_th = &theme;
  click("0/Choose backup folder");
  ASSERT_TRUE(cvx::launcher_ui::g_picker.is_open);
  // Repeated over several frames, since two competing modals might survive the first one. The
  // browser is drawn before the manager, and it must still be open after the manager had its turn.
  for (int i = 0; i < 3; ++i) {
    ImGui::NewFrame();
    cvx::launcher_ui::draw_builtin_picker_modal(model_.get(), &theme);
    cm::draw(model_.get());
    EXPECT_TRUE(ImGui::IsPopupOpen("##builtin_picker_modal")) << i;
    ImGui::Render();
    EXPECT_TRUE(cm::g_buttons.empty()) << i;
  }
  // Null ends the browser without a choice. Nothing more is needed for the manager to come back in
  // the following frames.
  cvx::launcher_ui::builtin_picker_finish(nullptr);
  frame();
  frame();
  EXPECT_NE(find("0/Open Card"), nullptr);
  cvx::launcher_ui::g_th = nullptr;
  // The seam is a local variable whose callback refers to other locals, so it has to be taken out
  // before the test returns.
  cvx::launcher_ui::pick_set_native_seam(nullptr);
}

}  // namespace
