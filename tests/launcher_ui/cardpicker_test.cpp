// The card chooser with an injected dialog, the card view value types, and the desktop dialog
// with a stand-in picker tool on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "launcher_ui/cardpicker.h"
#include "launcher_ui/cardview.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// What the fake dialog saw and how it will answer. Each call overwrites seen, so after several
// choose calls it holds only the latest record, while calls keeps counting. With answer left false
// the dialog behaves as if it was cancelled or had failed.
struct Recorder {
  cardpicker::DialogRecord seen;
  int calls = 0;
  bool answer = false;
  std::string chosen;
};

// The returned function keeps the raw pointer, so the Recorder must outlive it. The record is
// copied before file is replaced, which is why seen.file still shows the suggested name and not
// the chosen one.
cardpicker::DialogFn recording(Recorder* r) {
  return [r](cardpicker::DialogRecord& rec) {
    r->seen = rec;
    ++r->calls;
    if (r->answer) rec.file = r->chosen;
    return r->answer;
  };
}

}  // namespace

TEST(CardPicker, KindsFiltersAndStartFolder) {
  cvx_test::TempDir tmp;
  fs::create_directories(tmp / "cards");
  // The kind is a plain int so that the last row can pass 7, which must give the same dialog as 0.
  const struct {
    int kind;
    const char* title;
    const char* ext;
    const char* filter;
    bool save;
  } table[] = {{0, "Open Card", "mcd", "PS1 memory cards", false},
               {1, "Save Card As", "mcd", "PS1 memory cards", true},
               {2, "Export PS1 save", "mcs", "PS1 single saves", true},
               {3, "Import PS1 save", "mcs", "PS1 single saves", false},
               {7, "Open Card", "mcd", "PS1 memory cards", false}};
  for (const auto& row : table) {
    Recorder r;
    r.answer = true;
    // The answer differs from the suggested x.mcd, so a matching path can only have come back
    // through the dialog.
    r.chosen = (tmp / "cards" / "a.mcd").string();
    const auto choice = cardpicker::choose({static_cast<cardpicker::Kind>(row.kind), tmp / "cards" / "x.mcd"},
                                           recording(&r), [] { return 0ul; });
    EXPECT_EQ(choice.path, tmp / "cards" / "a.mcd");
    EXPECT_TRUE(choice.error.empty());
    EXPECT_EQ(r.seen.title, row.title);
    EXPECT_EQ(r.seen.default_extension, row.ext);
    ASSERT_EQ(r.seen.filters.size(), 2u);
    EXPECT_EQ(r.seen.filters[0].label, row.filter);
    EXPECT_EQ(r.seen.filters[1].label, "All files");
    EXPECT_EQ(r.seen.filters[1].patterns, "*.*");
    EXPECT_EQ(r.seen.save_style, row.save) << row.kind;
    EXPECT_EQ(r.seen.overwrite_prompt, row.save) << row.kind;
    EXPECT_EQ(r.seen.file_must_exist, !row.save) << row.kind;
    EXPECT_TRUE(r.seen.path_must_exist);
    // x.mcd is not on disk: its parent becomes the start folder and the full path becomes the
    // suggestion.
    EXPECT_EQ(r.seen.initial_folder, tmp / "cards");
    EXPECT_EQ(r.seen.file, (tmp / "cards" / "x.mcd").string());
  }
  // This recorder refuses, so the calls below return no path and only the record matters. An
  // existing folder as start path opens there without suggesting a name.
  Recorder r;
  cardpicker::choose({cardpicker::Kind::open_card, tmp / "cards"}, recording(&r), [] { return 0ul; });
  EXPECT_EQ(r.seen.initial_folder, tmp / "cards");
  EXPECT_TRUE(r.seen.file.empty());
  EXPECT_EQ(r.seen.filters[0].patterns, "*.mcd;*.mcr;*.mc;*.srm");
  cardpicker::choose({cardpicker::Kind::import_save, {}}, recording(&r), [] { return 0ul; });
  EXPECT_TRUE(r.seen.initial_folder.empty());
  EXPECT_EQ(r.seen.filters[0].patterns, "*.mcs");
  // A suggested name too long for the dialog's buffer is dropped, not cut.
  cardpicker::choose({cardpicker::Kind::open_card, fs::path("/x/" + std::string(32766, 'a'))}, recording(&r),
                     [] { return 0ul; });
  // The suggestion is 3 + 32766 = 32769 characters long.
  EXPECT_TRUE(r.seen.file.empty());
}

// A dialog that returns false is ambiguous by itself. The error function decides: 0 means the user
// cancelled, giving an empty path and no message, and any other code is reported as a failure.
TEST(CardPicker, CancelAndFailure) {
  Recorder r;
  auto c = cardpicker::choose({cardpicker::Kind::save_card_as, "/tmp/a.mcd"}, recording(&r), [] { return 0ul; });
  EXPECT_TRUE(c.path.empty());
  EXPECT_TRUE(c.error.empty());
  EXPECT_EQ(r.calls, 1);
  // The recorder still refuses as before; only the error code changes.
  c = cardpicker::choose({cardpicker::Kind::open_card, {}}, recording(&r), [] { return 12290ul; });
  EXPECT_TRUE(c.path.empty());
  EXPECT_EQ(c.error, "The desktop file dialog failed (code 12290). No card was changed.");
}

TEST(CardPicker, DesktopDialogThroughAStandInTool) {
  cvx_test::TempDir tmp;
  fs::create_directories(tmp / "bin");
  fs::create_directories(tmp / "cards");
  { std::ofstream(tmp / "cards" / "real.mcd") << "x"; }
  // The desktop dialog looks this name up on PATH, so the script has to carry it.
  const fs::path tool = tmp / "bin" / "zenity";
  // Records its arguments and answers with $ANSWER and exit code $CODE.
  { std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ARGS\"\nprintf '%s\\n' \"$ANSWER\"\nexit \"$CODE\"\n"; }
  // The braces above close the stream first, so the script is complete on disk before it is made
  // executable and run.
  fs::permissions(tool, fs::perms::owner_all);
  // Copied into a string because the pointer from getenv may not survive the setenv below.
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // PATH holds nothing but the scratch folder, so a real picker installed on the machine cannot
  // answer instead.
  setenv("PATH", (tmp / "bin").c_str(), 1);
  setenv("ARGS", (tmp / "args").c_str(), 1);
  // The empty dialog function selects the desktop dialog. The script inherits ANSWER and CODE, so
  // both must be set before choose starts it.
  auto run = [&](cardpicker::Kind kind, const char* answer, const char* code) {
    setenv("ANSWER", answer, 1);
    setenv("CODE", code, 1);
    return cardpicker::choose({kind, tmp / "cards" / "real.mcd"}, {}, cardpicker::system_dialog_error);
  };
  const std::string real = (tmp / "cards" / "real.mcd").string();
  auto c = run(cardpicker::Kind::open_card, real.c_str(), "0");
  EXPECT_EQ(c.path, real);
  // The script truncates this file on each run and writes one argument per line, so a match across
  // line ends also checks that arguments are adjacent and in order.
  std::ifstream args_in(tmp / "args");
  const std::string args((std::istreambuf_iterator<char>(args_in)), {});
  EXPECT_NE(args.find("--title\nOpen Card\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename\n" + real + "\n"), std::string::npos) << args;
  // The record's pattern list is rewritten for the tool: semicolons become spaces and *.* becomes
  // a bare *.
  EXPECT_NE(args.find("--file-filter\nPS1 memory cards | *.mcd *.mcr *.mc *.srm\n--file-filter\nAll files | *\n"),
            std::string::npos) << args;
  EXPECT_EQ(args.find("--save"), std::string::npos);

  // new.mcs does not exist, which is fine for a save as long as its folder does.
  c = run(cardpicker::Kind::export_save, (tmp / "cards" / "new.mcs").c_str(), "0");
  EXPECT_EQ(c.path, tmp / "cards" / "new.mcs");
  std::ifstream args2_in(tmp / "args");
  const std::string args2((std::istreambuf_iterator<char>(args2_in)), {});
  EXPECT_NE(args2.find("--save\n--confirm-overwrite\n"), std::string::npos) << args2;

  // Cancel, a missing file where one must exist, a broken tool, and no tool at all.
  c = run(cardpicker::Kind::open_card, "", "1");
  EXPECT_TRUE(c.path.empty());
  EXPECT_TRUE(c.error.empty());
  // Exit code 0 is not enough for an import: the named file is checked too, and its absence gives
  // code 4.
  c = run(cardpicker::Kind::import_save, (tmp / "cards" / "gone.mcs").c_str(), "0");
  EXPECT_TRUE(c.path.empty());
  EXPECT_EQ(c.error, "The desktop file dialog failed (code 4). No card was changed.");
  // Exit code 1 was a cancel, but 255 counts as a broken tool, code 2.
  c = run(cardpicker::Kind::open_card, "", "255");
  EXPECT_EQ(c.error, "The desktop file dialog failed (code 2). No card was changed.");
  // The byte 0xff cannot occur in UTF-8, so the answer is refused with code 3.
  c = run(cardpicker::Kind::open_card, "bad\xff", "0");
  EXPECT_EQ(c.error, "The desktop file dialog failed (code 3). No card was changed.");
  // A save may name a new file but not a missing folder, which also gives code 4.
  c = run(cardpicker::Kind::save_card_as, (tmp / "nofolder" / "x.mcd").c_str(), "0");
  EXPECT_EQ(c.error, "The desktop file dialog failed (code 4). No card was changed.");
  // This folder exists but holds no picker, so the lookup itself fails with code 1.
  setenv("PATH", (tmp / "cards").c_str(), 1);
  c = run(cardpicker::Kind::open_card, real.c_str(), "0");
  EXPECT_EQ(c.error, "The desktop file dialog failed (code 1). No card was changed.");
  // The environment belongs to the whole process, so later tests need the old PATH back.
  setenv("PATH", old_path.c_str(), 1);
}

TEST(CardView, ValuesCopyAndUtf8) {
  cardview::View v;
  v.file = "/cards/a.mcd";
  v.card.saves.push_back({"BATKQZ-60519", "Title", "America", "TKQZ-60519", "\x82\x60", 8192, {1, 2}, {cardview::IconFrame{}}});
  v.card.messages = {"one"};
  v.card.used[0] = true;
  v.card.free_blocks = 13;
  v.selected = 0;
  cardview::View copy = v;
  // Changing the original after the copy shows that the nested vectors are not shared: the copy
  // keeps blocks 1 and 2.
  v.card.saves[0].blocks.push_back(3);
  EXPECT_EQ(copy.card.saves[0].blocks, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(copy.card.saves[0].icon.size(), 1u);
  EXPECT_EQ(copy.card.free_blocks, 13);
  EXPECT_EQ(copy.selected, 0);
  // The literal is split before the e because a hex escape takes every hex digit that follows, and
  // \x9fe would be one oversized value.
  EXPECT_EQ(cardview::utf8_bytes("/x/Gr\xc3\xbc\xc3\x9f" "e.mcd"), "/x/Gr\xc3\xbc\xc3\x9f" "e.mcd");
  EXPECT_THROW(cardview::utf8_bytes("/x/\xff.mcd"), std::filesystem::filesystem_error);
  EXPECT_THROW(cardview::utf8_bytes("/x/\xed\xa0\x80"), std::filesystem::filesystem_error);  // a surrogate
  // 0xc3 opens a two-byte sequence, and here the string ends before the second byte.
  EXPECT_THROW(cardview::utf8_bytes("/x/\xc3"), std::filesystem::filesystem_error);
}
