#pragma once
// The Memory Card Manager: two card drafts held by the host's card service, edited in a modal
// window of the launcher. The manager keeps only a displayable copy of each draft and refreshes
// both after every successful service operation; disk files change only through Save Card.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher_ui/card_manager_service.h"
#include "launcher_ui/cardpicker.h"
#include "launcher_ui/cardview.h"

namespace card_manager_ui {

// Passed as a generation: use the slot's current draft generation.
constexpr std::uint64_t kCurrent = ~std::uint64_t{0};

enum GuardKind : int { guard_none = 0, guard_open_card = 1, guard_reread = 2, guard_close_manager = 3,
                       guard_exit_launcher = 4 };

struct SavePrompt {
  bool requested = false;
  bool shown = false;
  int slot = 0;
  std::uint64_t generation = 0;
  std::filesystem::path target;  // empty: the draft's own file
};

struct DeletePrompt {
  bool requested = false;
  bool shown = false;
  int slot = 0;
  std::uint64_t save = 0;
  std::uint64_t generation = 0;
  std::string file_name;
  std::string title;
};

struct Guard {
  int kind = guard_none;
  int slot = 0;
  std::filesystem::path path;
  std::function<void()> then;
  bool shown = false;
};

struct Picker {
  bool pending = false;
  cardpicker::Kind kind = cardpicker::Kind::open_card;
  std::filesystem::path path;  // where the dialog starts
  std::function<void(const std::filesystem::path&)> callback;
};

// Manager state: lives for the process; shutdown() returns it to this empty form.
extern cardview::View cards[2];
extern void* service;
extern const TessilLauncherCCardService* api;
extern std::string notice;
extern bool open;
extern bool details;
extern int details_slot;
extern bool exit_ready;
extern SavePrompt save_prompt;
extern DeletePrompt delete_prompt;
extern Guard guard;
extern Picker picker;

// Runs one service operation; true on success, throws std::runtime_error with the message
// otherwise. A generation of kCurrent stands for the slot's current draft generation.
bool command(TessilCardOp op, int slot, std::uint64_t save, int value, const std::filesystem::path& path,
             bool confirmed, std::uint64_t generation);
// Ends the service and empties every piece of manager state.
void shutdown();
// The text shortened with "..." so it fits `width` pixels in the current font; never cuts a
// UTF-8 character.
std::string fit(const std::string& text, float width);
// Whether the model carries a card service table the manager can use (version 1).
bool offered(const LauncherModel* model);
// Opens the manager over the model's two card files (the save panel's button).
void open_manager(LauncherModel* model);

// Actions (file dialogs are queued and shown by the main loop between frames).
void pick(cardpicker::Kind kind, const std::filesystem::path& initial,
          std::function<void(const std::filesystem::path&)> callback);
void request_open(int slot, std::function<void()> then);
void request_reread(int slot);
void request_save(int slot, bool as);
void request_import(int slot);
void request_export(int slot);
void copy_selected(int slot);
bool save_now(int slot, const std::filesystem::path& target);
void arm_delete(int slot);
void continue_guard();
// The file name an export suggests: the save's name plus ".mcs" in the card file's folder.
std::filesystem::path export_default(int slot, int index);

// The main loop's parts. hold_exit: the window was asked to close; true when a dirty draft holds
// the launcher open (the manager then asks about it). run_pending_picker: shows a queued dialog
// (`dialog` empty: the desktop dialog). A held exit ends when the guard sets exit_ready.
bool hold_exit();
void run_pending_picker(const cardpicker::DialogFn& dialog = {});

// Drawing: the window (every frame; nothing while closed), one card pane, the dialog block.
void draw(LauncherModel* model);
void pane(int slot, ImVec2 size);
void dialogs();
// The icon frame shown at `seconds` for a save with `frames` frames (two frames: 0.32 s each,
// otherwise 0.22 s).
int icon_frame(std::size_t frames, double seconds);

// What the last drawn frame offered, for tests: every manager button, save row ("<slot>/row <i>")
// and the backup header, with its rectangle and whether it was enabled.
struct ButtonRecord {
  std::string id;  // "<slot>/<label>" in a pane, the label elsewhere
  ImVec2 min, max;
  bool enabled = false;
};
extern std::vector<ButtonRecord> g_buttons;

}  // namespace card_manager_ui
