#pragma once
// One memory card's content as the card manager shows it. Plain values: copies copy everything.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cardview {

// One icon frame: 16 x 16 colours row by row from the top left; red in bits 0-7, green 8-15,
// blue 16-23, alpha 24-31.
using IconFrame = std::array<std::uint32_t, 256>;

struct Save {
  std::string file_name;   // the save's file name on the card ("PS1 file: %s")
  std::string title;       // for display, UTF-8
  std::string region;      // "Region: %s"
  std::string game_id;     // "Game ID: %s"
  std::string raw_title;   // as stored on the card, Shift-JIS, never converted
  std::uint64_t size = 0;  // bytes
  std::vector<std::int32_t> blocks;  // one entry per card block; only the count is shown
  std::vector<IconFrame> icon;       // 0 to 3 frames
};

struct Card {
  std::vector<Save> saves;
  std::vector<std::string> messages;  // problem texts shown under the card status
  bool used[15] = {};                 // data block i + 1 in use
  std::int32_t free_blocks = 0;
  bool card_ok = false;       // "Valid card" against "Damaged card"
  bool structure_ok = false;  // directory and chains valid: the draft may be edited
};

struct View {
  std::filesystem::path file;  // empty: no card file
  bool read_only = false;
  Card card;
  std::string unavailable;  // why the card could not be opened; empty when it could
  std::int32_t selected = -1;
  std::uint64_t generation = 0;  // draft generation as the card service last reported it
  bool loaded = false;
  bool dirty = false;     // the draft differs from its file
  bool writable = false;  // the file may be written in place; with loaded and dirty, "Save Card"
};

// The path's text in UTF-8; a path whose bytes are not valid UTF-8 throws
// std::filesystem::filesystem_error (illegal byte sequence).
std::string utf8_bytes(const std::filesystem::path& path);

}  // namespace cardview
