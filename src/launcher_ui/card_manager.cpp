// The Memory Card Manager's state, its one road into the card service (command), and the actions
// that need a file from the player or could lose unsaved work, with the guard that holds them
// back while a draft has unsaved changes.
#include "launcher_ui/card_manager.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "launcher_ui/launcher_views.h"

namespace card_manager_ui {

namespace fs = std::filesystem;

// Index 0 and 1 are the slots the player sees as Memory Card 1 and 2. Everything here is copied
// from the service by copy_draft, except the selection and the text and path left by a failed
// open.
cardview::View cards[2];
// service and api go together: a failed create clears api again and shutdown clears both, so
// command needs both before it does anything.
void* service = nullptr;
const TessilLauncherCCardService* api = nullptr;
std::string notice;
bool open = false;
bool details = false;
int details_slot = 0;
// Set only by continue_guard, once both drafts are clean and the guard was armed for leaving the
// launcher rather than just closing the manager.
bool exit_ready = false;
SavePrompt save_prompt;
DeletePrompt delete_prompt;
Guard guard;
Picker picker;

namespace {

constexpr std::size_t kErrorBytes = 1024;

// The slot indexes two-element arrays, so entry points call this before they touch cards.
void check_slot(int slot) {
  if (slot != 0 && slot != 1) throw std::runtime_error("Invalid memory card slot.");
}

std::string text_or_empty(const char* s) { return s ? std::string(s) : std::string(); }

// Replaces the manager's copy of one draft from the service's record. The record belongs to the
// service and may change on its next call, so everything is copied now.
void copy_draft(cardview::View& view, const TessilLauncherCCardInfo& info) {
  view.file = info.path ? fs::path(info.path) : fs::path();
  view.read_only = info.writable == 0;
  view.unavailable = text_or_empty(info.unavailable);
  view.card.saves.clear();
  // A null list with a nonzero count is read as an empty card.
  const std::uint64_t count = info.saves ? info.save_count : 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TessilLauncherCCardSave& r = info.saves[i];
    cardview::Save s;
    s.file_name = text_or_empty(r.file_name);
    s.title = text_or_empty(r.title);
    s.region = text_or_empty(r.region);
    s.game_id = text_or_empty(r.game_id);
    s.raw_title = text_or_empty(r.raw_title);
    s.size = r.size;
    // A card has 15 data blocks; a larger count is a service fault and must not size a list.
    s.blocks.assign(std::min<std::uint32_t>(r.block_count, 15), 0);
    // The record holds three frames; a larger count would read past it.
    const std::uint32_t frames = std::min<std::uint32_t>(r.icon_frame_count, 3);
    for (std::uint32_t f = 0; f < frames; ++f) {
      cardview::IconFrame frame;
      // Copies 256 colours of 4 bytes, 1024 bytes per frame, so IconFrame must be at least that
      // large.
      std::memcpy(frame.data(), r.icon[f], sizeof r.icon[f]);
      s.icon.push_back(frame);
    }
    view.card.saves.push_back(std::move(s));
  }
  view.card.messages.clear();
  if (info.message && info.message[0]) view.card.messages.emplace_back(info.message);
  // Bit i stands for block i + 1: a value of 5 (binary 101) marks entries 0 and 2, which are
  // blocks 1 and 3.
  for (int i = 0; i < 15; ++i) view.card.used[i] = ((info.used_blocks >> i) & 1u) != 0;
  view.card.free_blocks = info.free_blocks;
  view.card.card_ok = info.card_ok != 0;
  view.card.structure_ok = info.structure_ok != 0;
  view.generation = info.generation;
  view.loaded = info.loaded != 0;
  view.dirty = info.dirty != 0;
  view.writable = info.writable != 0;
  // The selection is kept by position, not by name. With three saves and row 2 selected, a refresh
  // that leaves two saves resets it to -1; row 0 would stay selected, whatever save is there now.
  if (view.selected >= 0 && static_cast<std::size_t>(view.selected) >= view.card.saves.size()) view.selected = -1;
}

// A failed open of a draft that holds no card shows the reason in its pane.
void note_open_failure(int slot, const fs::path& path, const std::string& message) {
  notice = message;
  // If the slot still holds a loaded draft, only the notice changes and the pane goes on showing
  // that draft.
  if (!cards[slot].loaded) {
    cards[slot].unavailable = message;
    cards[slot].file = path;
  }
}

bool has_selection(const cardview::View& v) {
  return v.selected >= 0 && static_cast<std::size_t>(v.selected) < v.card.saves.size();
}

// Copies a save to the other draft and reports the outcome in the notice.
void run_copy(int slot, std::uint64_t index, int other, std::uint64_t generation) {
  // Errors end here, because this also runs as the guard's follow-up step, after the destination
  // card has been opened. The caller passes the generation it read along with the index, so the
  // two always describe the same list.
  try {
    command(TESSIL_CARD_COPY, slot, index, other, fs::path(), false, generation);
    notice = "Save copied to the other card draft. Use Save Card to write it.";
  } catch (const std::exception& e) {
    notice = e.what();
  }
}

}  // namespace

// Checks the arguments, packs the request, runs it and then refreshes both copies. Every failure
// throws before the refresh, so a failed operation leaves cards as it was.
bool command(TessilCardOp op, int slot, std::uint64_t save, int value, const fs::path& path, bool confirmed,
             std::uint64_t generation) {
  if (!service || !api) throw std::runtime_error("No card service");
  check_slot(slot);
  std::string utf8;
  try {
    utf8 = cardview::utf8_bytes(path);
  } catch (const std::exception&) {
    throw std::runtime_error("The file name is not valid UTF-8; choose another file.");
  }
  TessilLauncherCCardRequest request{};
  request.op = static_cast<int32_t>(op);
  request.slot = slot;
  request.value = value;
  request.confirmed = confirmed ? 1 : 0;
  request.save = save;
  // kCurrent resolves to the generation of the last copied record, at the time of the call and not
  // when the action was queued.
  request.generation = generation == kCurrent ? cards[slot].generation : generation;
  // Points into the local string, so the request's path is valid only during this call.
  request.path = utf8.c_str();
  if (!api->execute) throw std::runtime_error("The card service cannot run operations.");
  // Zeroed so that a service that fails without writing a message leaves an empty string, which
  // selects the fallback text below.
  char error[kErrorBytes] = {};
  if (api->execute(service, &request, error, sizeof error) == 0) {
    error[kErrorBytes - 1] = '\0';  // a service that filled the buffer must not run us past it
    // An empty message would leave the player with no sign that anything failed.
    throw std::runtime_error(error[0] ? error : "The card operation failed.");
  }
  // Either draft may have changed (a copy changes the destination).
  for (int s = 0; s < 2; ++s) {
    const TessilLauncherCCardInfo* info = api->card ? api->card(service, s) : nullptr;
    if (info) copy_draft(cards[s], *info);
  }
  return true;
}

void shutdown() {
  // destroy is reached through the api table, so it must run before api is cleared. A second
  // shutdown finds service null and skips it.
  if (service && api && api->destroy) api->destroy(service);
  service = nullptr;
  api = nullptr;
  cards[0] = cardview::View{};
  cards[1] = cardview::View{};
  open = false;
  details = false;
  details_slot = 0;
  exit_ready = false;
  notice.clear();
  picker = Picker{};
  guard = Guard{};
  save_prompt = SavePrompt{};
  delete_prompt = DeletePrompt{};
}

// Drops one character at a time from the end and measures again with the dots added, since the
// width depends on the font.
std::string fit(const std::string& text, float width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    const std::string with_dots = cut + "...";
    if (ImGui::CalcTextSize(with_dots.c_str()).x <= width) return with_dots;
    // Steps back over continuation bytes (10xxxxxx) to the start of the last character. For "ab"
    // plus the two bytes C3 A9, end goes from 3 to 2 and the resize leaves "ab".
    std::size_t end = cut.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0u) == 0x80u) --end;
    cut.resize(end);
  }
  // Returned when not even one character fits, so the result can be wider than the width asked
  // for.
  return "...";
}

bool offered(const LauncherModel* model) {
  if (!model || !model->card_manager_ops) return false;
  return static_cast<const TessilLauncherCCardService*>(model->card_manager_ops)->version == 1;
}

void open_manager(LauncherModel* model) {
  if (open || !offered(model) || model->resume_mode) return;
  exit_ready = false;
  notice.clear();
  details = false;
  // Ends any service left from before and resets the state, so it must come before the new table
  // and service are stored.
  shutdown();
  const auto* table = static_cast<const TessilLauncherCCardService*>(model->card_manager_ops);
  api = table;
  service = table->create ? table->create() : nullptr;
  if (!service) {
    api = nullptr;
    notice = "Cannot create card service";
    return;
  }
  for (int slot = 0; slot < 2; ++slot) {
    const char* text = model->settings.memcard_path[slot];
    // strnlen bounds the read to the settings field, which may be filled to the end without a
    // terminator.
    const fs::path path(std::string(text, strnlen(text, sizeof model->settings.memcard_path[slot])));
    try {
      // Each slot has its own try block, so a card that fails to open in slot 0 does not keep slot
      // 1 from opening.
      command(TESSIL_CARD_OPEN, slot, 0, 0, path, false, kCurrent);
      cards[slot].selected = -1;
    } catch (const std::exception& e) {
      note_open_failure(slot, path, e.what());
    }
  }
  open = true;
}

// Only queues the request; run_pending_picker shows the dialog later. A second request throws
// instead of replacing the first, whose callback would otherwise be lost.
void pick(cardpicker::Kind kind, const fs::path& initial, std::function<void(const fs::path&)> callback) {
  if (picker.pending) throw std::runtime_error("A file selection is already pending");
  picker.pending = true;
  picker.kind = kind;
  picker.path = initial;
  picker.callback = std::move(callback);
}

void request_open(int slot, std::function<void()> then) {
  check_slot(slot);
  pick(cardpicker::Kind::open_card, cards[slot].file, [slot, then](const fs::path& chosen) {
    // The guard is armed only after a file has been chosen, so a cancelled dialog leaves it alone.
    // A clean draft goes straight on; a dirty one stays armed until dialogs() has the player's
    // answer.
    guard = Guard{guard_open_card, slot, chosen, then, false};
    if (!cards[slot].dirty) continue_guard();
  });
}

void request_reread(int slot) {
  check_slot(slot);
  // Rereading is an open of the slot's own file, so it takes the same guarded path as choosing
  // another card.
  guard = Guard{guard_reread, slot, cards[slot].file, {}, false};
  if (!cards[slot].dirty) continue_guard();
}

void request_save(int slot, bool as) {
  check_slot(slot);
  if (!as) {
    // This only arms the confirmation; save_now does the writing once the player agrees. The
    // generation lets the dialog notice that the draft changed in between.
    save_prompt = SavePrompt{true, false, slot, cards[slot].generation, fs::path()};
    return;
  }
  pick(cardpicker::Kind::save_card_as, cards[slot].file, [slot](const fs::path& chosen) {
    save_prompt = SavePrompt{true, false, slot, cards[slot].generation, chosen};
  });
}

void request_import(int slot) {
  check_slot(slot);
  pick(cardpicker::Kind::import_save, cards[slot].file.parent_path(), [slot](const fs::path& chosen) {
    command(TESSIL_CARD_IMPORT, slot, 0, 0, chosen, false, kCurrent);
    notice = "Save imported into the draft. Use Save Card to write changes.";
  });
}

fs::path export_default(int slot, int index) {
  check_slot(slot);
  const auto& saves = cards[slot].card.saves;
  // An index outside the list gives an empty path.
  if (index < 0 || static_cast<std::size_t>(index) >= saves.size()) return {};
  // The name comes from the card file, which players share: a separator or a dot name must not
  // move the suggestion out of the card's folder.
  std::string name = saves[static_cast<std::size_t>(index)].file_name;
  for (char& c : name) {
    // "A/B" ends up as "A_B.mcs", and a save named ".." as "save.mcs".
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "save";
  return cards[slot].file.parent_path() / (name + ".mcs");
}

void request_export(int slot) {
  check_slot(slot);
  const cardview::View& v = cards[slot];
  if (!has_selection(v)) return;
  const int index = v.selected;
  // Index and generation are captured when the dialog is queued, so a draft that changes while it
  // waits is not exported under a matching generation with an old index.
  const std::uint64_t generation = v.generation;
  pick(cardpicker::Kind::export_save, export_default(slot, index), [slot, index, generation](const fs::path& chosen) {
    command(TESSIL_CARD_EXPORT, slot, static_cast<std::uint64_t>(index), 0, chosen, false, generation);
    notice = "MCS exported. No card changed and no backup created.";
  });
}

void copy_selected(int slot) {
  check_slot(slot);
  const int other = 1 - slot;
  const cardview::View& v = cards[slot];
  if (!has_selection(v)) return;
  const auto index = static_cast<std::uint64_t>(v.selected);
  const std::uint64_t generation = v.generation;
  if (cards[other].loaded) {
    run_copy(slot, index, other, generation);
    return;
  }
  // With no card in the destination, the player picks one first and the copy runs once that open
  // succeeds. Index and generation are held by value because opening refreshes both views.
  request_open(other, [slot, index, other, generation] { run_copy(slot, index, other, generation); });
}

// An empty target saves to the draft's own file. It passes confirmed as true, so call it only
// after the player has agreed in a dialog. Failure is returned as false, with the reason in the
// notice, so callers know not to continue a guard.
bool save_now(int slot, const fs::path& target) {
  try {
    command(target.empty() ? TESSIL_CARD_SAVE : TESSIL_CARD_SAVE_AS, slot, 0, 0, target, true, kCurrent);
    notice = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
    return true;
  } catch (const std::exception& e) {
    notice = e.what();
    return false;
  }
}

void arm_delete(int slot) {
  check_slot(slot);
  const cardview::View& v = cards[slot];
  if (!has_selection(v)) return;
  const cardview::Save& s = v.card.saves[static_cast<std::size_t>(v.selected)];
  // The names are copied so the dialog can show them without looking up the index again.
  delete_prompt = DeletePrompt{true, false, slot, static_cast<std::uint64_t>(v.selected), v.generation, s.file_name,
                               s.title};
}

// Called when a guard is armed and again after each save or discard, until nothing holds the
// action back.
void continue_guard() {
  switch (guard.kind) {
    case guard_close_manager:
    case guard_exit_launcher:
      if (!cards[0].dirty && !cards[1].dirty) {
        open = false;
        details = false;
        exit_ready = guard.kind == guard_exit_launcher;
        guard.kind = guard_none;
        guard.then = nullptr;
      } else {
        // With both drafts dirty the question is first about slot 0. Once that draft is clean, the
        // next call moves to slot 1, and the call after that closes the manager.
        guard.slot = cards[0].dirty ? 0 : 1;
      }
      return;
    case guard_open_card:
    case guard_reread: {
      // Copied out because guard.then is cleared before the follow-up runs; calling the member
      // itself would be too late by then.
      const std::function<void()> then = guard.then;
      const int slot = guard.slot;
      const fs::path path = guard.path;
      try {
        command(TESSIL_CARD_OPEN, slot, 0, 0, path, false, kCurrent);
      } catch (const std::exception& e) {
        note_open_failure(slot, path, e.what());
        return;  // armed still: the unsaved-changes dialog offers its choices for this slot again
      }
      guard.kind = guard_none;
      guard.then = nullptr;
      cards[slot].selected = -1;
      if (then) then();
      return;
    }
    default:
      return;
  }
}

bool hold_exit() {
  if (!cards[0].dirty && !cards[1].dirty) return false;
  guard = Guard{guard_exit_launcher, 0, fs::path(), {}, false};
  // The question is drawn by dialogs(), which draw() reaches only while open is set.
  open = true;
  continue_guard();
  return true;
}

void run_pending_picker(const cardpicker::DialogFn& dialog) {
  if (!picker.pending) return;
  // Taken out of the queue before the dialog and callback run, so pending is already false and the
  // callback can queue another selection.
  Picker request = std::move(picker);
  picker = Picker{};
  const cardpicker::Choice choice =
      cardpicker::choose({request.kind, request.path}, dialog, cardpicker::system_dialog_error);
  if (!choice.error.empty()) {
    notice = choice.error;
    return;
  }
  // An empty path without an error drops the request. An armed guard is not touched and keeps
  // asking.
  if (choice.path.empty() || !request.callback) return;
  try {
    request.callback(choice.path);
  } catch (const std::exception& e) {
    notice = e.what();
  }
}

int icon_frame(std::size_t frames, double seconds) {
  if (frames == 0) return 0;
  const double period = frames == 2 ? 0.32 : 0.22;
  // At 0.5 s, two frames give 0.5 / 0.32 = 1.56, so frame 1; three frames give 0.5 / 0.22 = 2.27,
  // so frame 2. Zero or negative time shows frame 0.
  const double step = seconds > 0 ? seconds / period : 0.0;
  return static_cast<int>(static_cast<std::uint64_t>(step) % frames);
}

}  // namespace card_manager_ui

namespace cvx::launcher_ui {

void card_manager_draw(LauncherModel* model) { card_manager_ui::draw(model); }
void card_manager_shutdown() { card_manager_ui::shutdown(); }

}  // namespace cvx::launcher_ui
