// The configuration door: the rule each file and folder is judged by, and the reads it lets
// through, on real files and folders (modes, sticky folders, access lists, links, owners).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/config_door.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using cvx::platform::config_entry_refusal;
using cvx::platform::ConfigOpen;
using cvx::platform::read_config_file;

// Counts the places where part starts in text, overlapping ones included, since each search
// resumes one character past the last hit: "aa" is found twice in "aaa". The notes test uses it to
// show that a message was printed exactly once.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr uid_t kOtherUid = 65534;  // nobody
constexpr gid_t kOtherGid = 65534;  // nogroup: never this test's own group

// One access-list entry in the kernel's stored form.
std::string acl_entry(uint16_t tag, uint16_t perm, uint32_t id) {
    // Eight bytes, each number with its low byte first: tag in bytes 0-1, permissions in 2-3, id
    // in 4-7. For example, acl_entry(0x02, 6, 65534) gives 02 00 06 00 FE FF 00 00.
    std::string e(8, '\0');
    e[0] = static_cast<char>(tag), e[1] = static_cast<char>(tag >> 8);
    e[2] = static_cast<char>(perm), e[3] = static_cast<char>(perm >> 8);
    for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<char>(id >> (8 * i));
    return e;
}
std::string acl(std::initializer_list<std::string> entries) {
    // The length must be given: the header holds NUL bytes, and a string built from the bare
    // literal would stop after its first byte, which would shift each entry that follows.
    std::string a("\x02\x00\x00\x00", 4);
    for (const std::string& e : entries) a += e;
    return a;
}
// Owner rw, owning group r, other r, with a named entry and a mask.
std::string acl_with(uint16_t named_tag, uint32_t id, uint16_t named_perm, uint16_t mask_perm) {
    // Entries that name nobody carry 0xFFFFFFFF as their id. What the named entry may really do is
    // its permissions cut by the mask: 6 under mask 6 still holds the write bit (2), while 6 under
    // mask 4 leaves 4, which is read alone.
    return acl({acl_entry(0x01, 6, 0xFFFFFFFF), acl_entry(named_tag, named_perm, id), acl_entry(0x04, 4, 0xFFFFFFFF),
                acl_entry(0x10, mask_perm, 0xFFFFFFFF), acl_entry(0x20, 4, 0xFFFFFFFF)});
}

// Feeds made-up stat values and access lists straight to config_entry_refusal, so owners and modes
// that would need root on a real file can be tried by any user. An empty answer means the entry is
// accepted.
TEST(ConfigDoor, TheRuleForOneFileOrFolder) {
    const uid_t me = ::geteuid();
    const gid_t my_group = ::getegid();
    // Whether the user's own group has other members depends on the machine, so the answer is
    // looked up here and one row below takes its expected text from it.
    const bool my_group_private = !cvx::platform::group_shared_with_others(my_group);
    struct Case {
        const char* what;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        std::string acl;
        // own_folder separates the folder that directly holds the file from one higher up. The
        // same mode 01777 is refused for the first and accepted for the second.
        bool folder, own_folder;
        std::string refusal;
    };
    // A sticky own folder is refused even at 01755, where no one but its owner may write. Higher
    // up, sticky is what makes 01777 acceptable: others cannot rename or remove entries they don't
    // own, which plain 0777 would let them do. With an access list, the group bits of the mode
    // show the mask and not the owning group's right, so the row naming root must pass at 0664
    // even where the user's group is shared. A list that cannot be parsed counts as writable by
    // others, so doubt ends in refusal.
    const Case cases[] = {
        {"the user's own file", S_IFREG | 0644, me, my_group, "", false, false, ""},
        {"root's file", S_IFREG | 0644, 0, my_group, "", false, false, ""},
        {"another user's file", S_IFREG | 0644, kOtherUid, my_group, "", false, false, "owned by another user"},
        {"world-writable file", S_IFREG | 0666, me, my_group, "", false, false, "writable by every user"},
        {"group-writable, a group others are in", S_IFREG | 0664, me, kOtherGid, "", false, false,
         "writable by its group"},
        {"group-writable, the user's own group", S_IFREG | 0664, me, my_group, "", false, false,
         my_group_private ? "" : "writable by its group"},
        {"own folder, sticky like /tmp", S_IFDIR | 01777, 0, 0, "", true, true, "a shared folder (sticky, like /tmp)"},
        {"own folder, sticky but closed", S_IFDIR | 01755, me, my_group, "", true, true,
         "a shared folder (sticky, like /tmp)"},
        {"folder above, sticky like /tmp", S_IFDIR | 01777, 0, 0, "", true, false, ""},
        {"folder above, world-writable", S_IFDIR | 0777, me, my_group, "", true, false, "writable by every user"},
        {"another user's folder above", S_IFDIR | 0755, kOtherUid, my_group, "", true, false, "owned by another user"},
        // Mode bits 0664/0775 with a mask: the list says who may write.
        {"access list: another user may write", S_IFREG | 0664, me, my_group, acl_with(0x02, kOtherUid, 6, 6), false,
         false, "writable by another user through its access list"},
        {"access list: the mask takes the write away", S_IFREG | 0644, me, my_group, acl_with(0x02, kOtherUid, 6, 4),
         false, false, ""},
        {"access list: root may write", S_IFREG | 0664, me, my_group, acl_with(0x02, 0, 6, 6), false, false, ""},
        {"access list: a shared group may write", S_IFDIR | 0775, me, my_group, acl_with(0x08, kOtherGid, 7, 7), true,
         true, "writable by another user through its access list"},
        {"access list: another user may only read", S_IFREG | 0644, me, my_group, acl_with(0x02, kOtherUid, 4, 4),
         false, false, ""},
        {"access list that cannot be read as one", S_IFREG | 0644, me, my_group, std::string("\x01\x00", 2), false,
         false, "writable by another user through its access list"},
    };
    for (const Case& c : cases) {
        // The other stat fields stay zero: the verdict has to come from mode, owner and group,
        // together with the list and the two flags.
        struct stat st {};
        st.st_mode = c.mode;
        st.st_uid = c.uid;
        st.st_gid = c.gid;
        // The whole text is compared, so a change in the wording of a reason has to be made in the
        // table as well.
        EXPECT_EQ(config_entry_refusal(st, c.acl, c.folder, c.own_folder), c.refusal) << c.what;
    }
}

// Checks the group lookup against an answer worked out by hand from the account files. That second
// half covers group 0 and runs just when the test's own effective group is 0, since the expected
// answer is the one for a user in that group.
TEST(ConfigDoor, AGroupIsSharedWhenAnotherAccountHasItAsItsPrimaryGroup) {
    EXPECT_TRUE(cvx::platform::group_shared_with_others(kOtherGid)) << "not this user's own group";
    // root's group 0 is shared exactly when /etc/passwd gives it to another account too, or
    // /etc/group lists another member.
    if (::getegid() != 0) GTEST_SKIP() << "reads the account list as root's group";
    // Either source is enough to set this: an account with 0 as its primary group, or a member
    // listed for the group.
    bool other_has_root_group = false;
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);) {
        // name:x:uid:gid:...
        size_t a = line.find(':'), b = line.find(':', a + 1), c = line.find(':', b + 1), d = line.find(':', c + 1);
        if (d == std::string::npos) continue;
        // The text between c and d is the primary group, and between b and c the user id.
        // "root:x:0:0:..." has group 0 but also user id 0, so it doesn't count;
        // "operator:x:11:0:..." has user id 11 and does.
        if (line.substr(c + 1, d - c - 1) == "0" && line.substr(b + 1, c - b - 1) != "0") other_has_root_group = true;
    }
    std::ifstream group("/etc/group");
    for (std::string line; std::getline(group, line);)
        if (line.rfind("root:", 0) == 0) {
            // The members are what follows the last colon: "root:x:0:" leaves an empty list and
            // "root:x:0:root" names root alone, so neither makes the group shared, while
            // "root:x:0:daemon" does.
            const std::string members = line.substr(line.rfind(':') + 1);
            if (!members.empty() && members != "root") other_has_root_group = true;
        }
    EXPECT_EQ(cvx::platform::group_shared_with_others(0), other_has_root_group);
}

// Real files, folders and links: what is taken, what is refused and why.
TEST(ConfigDoor, FilesFoldersAndLinksOnDisk) {
    cvx_test::TempDir tmp;
    const fs::path good = tmp / "good", open = tmp / "open", sticky = tmp / "sticky";
    // Folders are created with what the umask leaves of the mode. The open and sticky modes
    // therefore come from a separate chmod, which the umask doesn't cut.
    for (const fs::path& d : {good, open, sticky}) fs::create_directories(d);
    fs::create_directories(sticky / "mine");
    std::ofstream(good / "game.toml") << "name = 1\n";
    std::ofstream(open / "game.toml") << "name = 2\n";
    std::ofstream(sticky / "mine" / "game.toml") << "name = 3\n";
    std::ofstream(sticky / "game.toml") << "name = 4\n";
    ::chmod(open.c_str(), 0777);
    ::chmod(sticky.c_str(), 01777);
    // The links cross between a sound folder and an open one in both directions, so the folder
    // that holds the link and the folder that holds its target are each shown to matter alone.
    fs::create_symlink(open / "game.toml", good / "to-open.toml");
    fs::create_symlink(good / "game.toml", open / "to-good.toml");
    fs::create_symlink(good / "game.toml", good / "to-good.toml");
    // The target is never created. Such a link must be reported as missing, just as an absent file
    // is, and not as refused or failed.
    fs::create_symlink(good / "nothing.toml", good / "dangling.toml");
    ::mkfifo((good / "fifo.toml").c_str(), 0644);

    struct Case {
        fs::path path;
        ConfigOpen status;
        std::string text_or_why;  // the text for kOk, a part of the reason otherwise
    };
    // The two sticky rows differ in one step of depth: directly in the sticky folder the file is
    // refused, one private folder further down it is read. The fifo row also guards against
    // hanging, because a plain blocking open of a fifo for reading waits until some process opens
    // it for writing.
    const Case cases[] = {
        {good / "game.toml", ConfigOpen::kOk, "name = 1\n"},
        {good / "to-good.toml", ConfigOpen::kOk, "name = 1\n"},
        {open / "game.toml", ConfigOpen::kRefused, "its folder is writable by every user"},
        {good / "to-open.toml", ConfigOpen::kRefused, "its folder is writable by every user"},  // the target's folder
        {open / "to-good.toml", ConfigOpen::kRefused, "it is a link in a folder another user may change"},
        {sticky / "game.toml", ConfigOpen::kRefused, "its folder is a shared folder (sticky, like /tmp)"},
        {sticky / "mine" / "game.toml", ConfigOpen::kOk, "name = 3\n"},  // a sticky folder above is no hole
        {good / "dangling.toml", ConfigOpen::kMissing, ""},
        {good / "none.toml", ConfigOpen::kMissing, ""},
        {good / "fifo.toml", ConfigOpen::kFailed, "not a regular file"},  // and no wait for a writer
    };
    for (const Case& c : cases) {
        // The limit of 1 << 20 bytes (1 MiB) is far above any text written here, so size plays no
        // part in these rows.
        const cvx::platform::ConfigFile f = read_config_file(c.path.string(), 1 << 20);
        EXPECT_EQ(f.status, c.status) << c.path << ": " << f.why;
        // Accepted files are compared by their full text, which shows that the right target was
        // read through a link. For the others a part of the reason is enough; the missing rows
        // expect an empty part, which matches any reason, so there the status alone is checked.
        if (c.status == ConfigOpen::kOk) EXPECT_EQ(f.text, c.text_or_why) << c.path;
        else EXPECT_NE(f.why.find(c.text_or_why), std::string::npos) << c.path << ": " << f.why;
    }
    // A world-writable folder higher up lets others swap the folders below it.
    fs::create_directories(open / "deep");
    std::ofstream(open / "deep" / "game.toml") << "x = 1\n";
    // The folder "deep" is not itself world-writable. The refusal has to come from its parent, and
    // the message must name that parent so the user knows which folder to mend.
    const cvx::platform::ConfigFile deep = read_config_file((open / "deep" / "game.toml").string(), 1 << 20);
    EXPECT_EQ(deep.status, ConfigOpen::kRefused);
    EXPECT_NE(deep.why.find("a folder above it (" + open.string() + ") is writable by every user"), std::string::npos)
        << deep.why;
    // The file holds 9 bytes and the limit is 4. A file that is too long must fail as a whole and
    // not come back cut to its first bytes.
    EXPECT_EQ(read_config_file((good / "game.toml").string(), 4).status, ConfigOpen::kFailed)
        << "past the size allowed";
    ::chmod(open.c_str(), 0755);
    ::chmod(sticky.c_str(), 0755);
}

// Whoever may write a folder that holds a link on the way chooses what the path reads: every such
// folder is judged, not only the file's own and the one the name lies in.
TEST(ConfigDoor, ALinkChainIsJudgedAtEveryFolderThatHeldALink) {
    cvx_test::TempDir tmp;
    const fs::path good = tmp / "good", safe = tmp / "safe", open = tmp / "open", also = tmp / "also";
    for (const fs::path& d : {good, safe, open, also}) fs::create_directories(d);
    // Both the final file and its folder are sound, so a refusal below can come just from the
    // route taken to reach them.
    std::ofstream(safe / "p.toml") << "safe = 1\n";
    ::chmod(open.c_str(), 0777);
    fs::create_symlink(safe / "p.toml", open / "l");
    fs::create_symlink(open / "l", good / "game.toml");                 // good -> open/l -> safe/p.toml
    fs::create_symlink(safe, open / "cfg");                             // open/cfg/p.toml is safe/p.toml
    // A relative link target is resolved from the folder holding the link: good/rel leads to
    // good/../open/cfg, and that is itself a link to safe. The walk thus has to notice a link in
    // open that appears neither in the given path nor in the final one.
    fs::create_symlink(fs::path("..") / "open" / "cfg", good / "rel");  // good/rel/p.toml through open/cfg
    fs::create_symlink(safe / "p.toml", also / "l");
    fs::create_symlink(also / "l", good / "through-also.toml");  // the same chain through a sound folder
    fs::create_symlink(safe, good / "cfg");
    // Each of the two links points at the other, so resolving never arrives at a file. It must end
    // in a failure and not in an endless walk.
    fs::create_symlink(good / "loop-b", good / "loop-a");
    fs::create_symlink(good / "loop-a", good / "loop-b");

    const std::string through_open = "it is reached through a link in " + open.string() + ", which is writable by every user";
    struct Case {
        fs::path path;
        ConfigOpen status;
        std::string text_or_why;
    };
    // In the row with "..", good/cfg is a link to safe, so the step up starts from safe and lands
    // in the temporary folder, from where good/cfg/p.toml is found. Shortening the path as text
    // would give good/good/cfg/p.toml, which doesn't exist, so links have to be followed before
    // ".." is applied.
    const Case cases[] = {
        {good / "game.toml", ConfigOpen::kRefused, through_open},
        {open / "cfg" / "p.toml", ConfigOpen::kRefused, through_open},
        {good / "rel" / "p.toml", ConfigOpen::kRefused, through_open},
        {good / "through-also.toml", ConfigOpen::kOk, "safe = 1\n"},
        {good / "cfg" / "p.toml", ConfigOpen::kOk, "safe = 1\n"},
        {good / "cfg" / ".." / "good" / "cfg" / "p.toml", ConfigOpen::kOk, "safe = 1\n"},
        {good / "loop-a", ConfigOpen::kFailed, "cannot be opened"},
    };
    for (const Case& c : cases) {
        const cvx::platform::ConfigFile f = read_config_file(c.path.string(), 1 << 20);
        EXPECT_EQ(f.status, c.status) << c.path << ": " << f.why;
        if (c.status == ConfigOpen::kOk) EXPECT_EQ(f.text, c.text_or_why) << c.path;
        else EXPECT_NE(f.why.find(c.text_or_why), std::string::npos) << c.path << ": " << f.why;
    }
    // A path given relative to the working folder is judged the same way.
    const fs::path was = fs::current_path();
    // The working folder belongs to the whole process, so it is put back below, before the
    // temporary folder goes away. The checks in between are EXPECT and not ASSERT, so a failed one
    // still reaches that restore.
    fs::current_path(tmp.path());
    EXPECT_EQ(read_config_file("open/cfg/p.toml", 1 << 20).status, ConfigOpen::kRefused);
    EXPECT_EQ(read_config_file("good/cfg/p.toml", 1 << 20).status, ConfigOpen::kOk);
    fs::current_path(was);
    ::chmod(open.c_str(), 0755);
}

// judge_config_folder gives its answer in the same form as a file read. The folder asked about is
// held to the stricter rule for a file's own folder, so being sticky is enough to refuse it.
TEST(ConfigDoor, AFolderTakenAsConfigurationIsJudgedWithEveryFolderAboveIt) {
    cvx_test::TempDir tmp;
    const fs::path good = tmp / "good", open = tmp / "open", sticky = tmp / "sticky";
    for (const fs::path& d : {good / "mods", open / "mods", sticky}) fs::create_directories(d);
    ::chmod(open.c_str(), 0777);
    ::chmod(sticky.c_str(), 01777);
    std::ofstream(good / "file") << "x\n";
    // The target, good/mods, is accepted by itself in the first row; what gets this path refused
    // is the folder the link lies in.
    fs::create_symlink(good / "mods", open / "mods-link");
    struct Case {
        fs::path path;
        ConfigOpen status;
        std::string why;
    };
    const Case cases[] = {
        {good / "mods", ConfigOpen::kOk, ""},
        {open, ConfigOpen::kRefused, "the folder is writable by every user"},
        {open / "mods", ConfigOpen::kRefused, "a folder above it (" + open.string() + ") is writable by every user"},
        {sticky, ConfigOpen::kRefused, "the folder is a shared folder (sticky, like /tmp)"},
        {open / "mods-link", ConfigOpen::kRefused, "it is a link in a folder another user may change"},
        {good / "none", ConfigOpen::kMissing, ""},
        {good / "file", ConfigOpen::kFailed, "is not a folder"},
    };
    for (const Case& c : cases) {
        const cvx::platform::ConfigFile f = cvx::platform::judge_config_folder(c.path.string());
        EXPECT_EQ(f.status, c.status) << c.path << ": " << f.why;
        // An empty expected reason is found in any string, so the rows that expect none check the
        // status alone.
        EXPECT_NE(f.why.find(c.why), std::string::npos) << c.path << ": " << f.why;
    }
    ::chmod(open.c_str(), 0755);
    ::chmod(sticky.c_str(), 0755);
}

// What is judged is what is read: a file or folder swapped between the resolving of the path and
// its opening is refused, never read in the checked one's place.
fs::path g_swap_dir;
// Runs as the hook between resolving and opening. The link put in the file's place leads to
// other.toml, whose text differs from the checked file's, so following it would show in the
// result.
void swap_file_for_link(const std::string& resolved) {
    fs::remove(resolved);
    fs::create_symlink(g_swap_dir / "other.toml", resolved);
}
// Afterwards the same path still reaches the same file with the same text, but by way of a link.
// Refusal must therefore rest on the path having changed, not on different content. The rename
// comes first because it frees the name the link takes.
void swap_folder_for_link(const std::string& resolved) {
    const fs::path folder = fs::path(resolved).parent_path();
    fs::rename(folder, g_swap_dir / "moved");
    fs::create_symlink(g_swap_dir / "moved", folder);
}
void swap_in_another_users_file(const std::string& resolved) {
    const fs::path planted = g_swap_dir / "planted.toml";
    std::ofstream(planted) << "planted = 1\n";
    // A group of -1 leaves the group as it is; giving the file to another owner needs root. ASSERT
    // leaves just this helper when it fails, so the swap is then not made and the test carries on
    // to its own checks.
    ASSERT_EQ(::chown(planted.c_str(), kOtherUid, static_cast<gid_t>(-1)), 0);
    // The rename replaces the checked file in one step, so the name now leads to another regular
    // file, with no link to give the swap away. The owner is what tells them apart.
    fs::rename(planted, resolved);
}

TEST(ConfigDoor, ASwapBetweenResolvingAndOpeningIsRefused) {
    cvx_test::TempDir tmp;
    // The hook is a plain function pointer and cannot capture the temporary folder, so the swap
    // functions find it through this global. It must be set before any of them runs.
    g_swap_dir = tmp.path();
    struct Case {
        const char* what;
        void (*swap)(const std::string&);
        std::string why;
        bool needs_root;
    };
    const Case cases[] = {
        {"the file for a link", swap_file_for_link, "the file is a link put there while it was opened",
         false},
        {"its folder for a link", swap_folder_for_link, "on a path that changed while it was opened", false},
        {"the file for another user's", swap_in_another_users_file, "the file is owned by another user", true},
    };
    for (const Case& c : cases) {
        // Leaves out one row and not the whole test, so the two link swaps are still tried without
        // root.
        if (c.needs_root && ::geteuid() != 0) continue;
        // Each round starts from a fresh tree, because the one before may have left "d" as a link
        // and its old folder under "moved". remove_all on a link removes the link itself, not what
        // it points to.
        fs::remove_all(tmp / "d");
        fs::remove_all(tmp / "moved");
        fs::create_directories(tmp / "d");
        std::ofstream(tmp / "d" / "game.toml") << "checked = 1\n";
        std::ofstream(tmp / "other.toml") << "other = 1\n";
        // The hook is set just for this one read and cleared straight after, so a later read in
        // the same process doesn't have its file swapped too.
        cvx::platform::config_door_test_after_resolve(c.swap);
        const cvx::platform::ConfigFile f = read_config_file((tmp / "d" / "game.toml").string(), 1 << 20);
        cvx::platform::config_door_test_after_resolve(nullptr);
        EXPECT_EQ(f.status, ConfigOpen::kRefused) << c.what << ": " << f.why;
        EXPECT_NE(f.why.find(c.why), std::string::npos) << c.what << ": " << f.why;
        // A refusal must hand over no text at all, neither the checked file's nor that of the one
        // put in its place.
        EXPECT_TRUE(f.text.empty()) << c.what;
    }
}

// Takes one file and its folder through a series of states. Each fault is undone before or along
// with the next one, so that a single reason applies at each check.
TEST(ConfigDoor, OwnersAndAccessListsOnDisk) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl (acl) is not installed";
    cvx_test::TempDir tmp;
    const fs::path dir = tmp / "d";
    fs::create_directories(dir);
    std::ofstream(dir / "game.toml") << "x = 1\n";
    const std::string file = (dir / "game.toml").string();
    // Reads the file anew on each call, so every check sees the latest modes, lists and owners. An
    // accepted file gives an empty string, which lets acceptance and refusal be compared in the
    // same way.
    const auto why = [&] {
        const cvx::platform::ConfigFile f = read_config_file(file, 1 << 20);
        return f.status == ConfigOpen::kOk ? std::string() : f.why;
    };
    // The starting state has to be accepted: if the temporary folder were refused already, the
    // reasons checked below would prove nothing.
    ASSERT_EQ(why(), "");
    ASSERT_EQ(std::system(("setfacl -m u:nobody:rw '" + file + "'").c_str()), 0);
    EXPECT_EQ(why(), "the file is writable by another user through its access list");
    // The entry for nobody still says rw, but a mask of r leaves it read alone, so the file is
    // accepted again without that entry being removed.
    ASSERT_EQ(std::system(("setfacl -m m::r '" + file + "'").c_str()), 0);
    EXPECT_EQ(why(), "") << "the mask takes the write away";
    // The list is first stripped from the file, then one is put on the folder, so the expected
    // reason can name the folder alone.
    ASSERT_EQ(std::system(("setfacl -b '" + file + "' && setfacl -m u:nobody:rwx '" + dir.string() + "'").c_str()), 0);
    EXPECT_EQ(why(), "its folder is writable by another user through its access list");
    ASSERT_EQ(std::system(("setfacl -b '" + dir.string() + "'").c_str()), 0);
    ASSERT_EQ(::chown(file.c_str(), kOtherUid, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(why(), "the file is owned by another user");
    // The test runs as root here, so giving the file back to user 0 makes it acceptable again
    // before the folder's owner is changed.
    ASSERT_EQ(::chown(file.c_str(), 0, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(dir.c_str(), kOtherUid, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(why(), "its folder is owned by another user");
    ASSERT_EQ(::chown(dir.c_str(), 0, static_cast<gid_t>(-1)), 0);
    // This call returns the bare reason, empty when there is nothing to object to, and uses the
    // same wording as the reading door.
    EXPECT_EQ(cvx::platform::trusted_path_refusal(file), "");
    ::chmod(file.c_str(), 0666);
    EXPECT_EQ(cvx::platform::trusted_path_refusal(file), "the file is writable by every user");
}

// The game's note box shows three short lines: each folder's note names its files and why first
// and the folder last, so a long path is what the box cuts; the files of one reason go together.
TEST(ConfigDoorNotes, TheScreenNoteNamesTheFilesAndWhyBeforeTheFolder) {
  // Refusals are kept for the whole process until the notes are fetched, so those left by earlier
  // tests are drained first. Capturing stderr lets the printed lines be counted at the end.
  testing::internal::CaptureStderr();
  (void)cvx::platform::config_refusal_screen_notes();  // what earlier tests refused
  // The paths are handed over as plain text and the test creates neither of them. The first is 95
  // characters long, to show that a long folder name ends up last in its note.
  const std::string a = "/srv/" + std::string(90, 'a'), b = "/opt/b";
  cvx::platform::say_config_refused(a + "/settings.toml", "the file is writable by every user");
  cvx::platform::say_config_refused(b + "/config.ini", "the file is owned by another user");
  cvx::platform::say_config_refused(b + "/keybinds.ini", "the file is owned by another user");
  cvx::platform::say_config_refused(b + "/mods", "the folder is owned by another user");
  cvx::platform::say_config_refused(b + "/config.ini", "the file is owned by another user");  // said once
  // Fetching the notes also empties them, which is why the second fetch below holds just the
  // refusal of mods made after this one.
  const std::vector<std::string> notes = cvx::platform::config_refusal_screen_notes();
  // The same file refused again for a new reason: said again, once.
  cvx::platform::say_config_refused(b + "/mods", "the folder is writable by every user");
  cvx::platform::say_config_refused(b + "/mods", "the folder is writable by every user");
  const std::vector<std::string> again = cvx::platform::config_refusal_screen_notes();
  const std::string said = testing::internal::GetCapturedStderr();
  // The same file and reason were reported twice above, yet one line is expected: a repeat is
  // dropped from stderr as well as from the notes.
  EXPECT_EQ(count_of(said, "configuration not taken from /opt/b/config.ini (the file is owned by another user)"), 1u);
  EXPECT_EQ(count_of(said, "configuration not taken from /opt/b/mods (the folder is writable by every user)"), 1u);
  EXPECT_EQ(again, std::vector<std::string>{"mods (the folder is writable by every user) not used: another user "
                                            "could have put it there (in /opt/b)"});
  // One note for each folder, in the order the folders were first refused, so /srv comes before
  // /opt. Within a note, files sharing a reason are joined by commas and different reasons by a
  // semicolon. One file gives "it" and several give "them", as with the three names under /opt/b.
  const std::vector<std::string> want = {
      "settings.toml (the file is writable by every user) not used: another user could have put it there (in " + a + ")",
      "config.ini, keybinds.ini (the file is owned by another user); mods (the folder is owned by another user) not "
      "used: another user could have put them there (in /opt/b)"};
  EXPECT_EQ(notes, want);
  EXPECT_TRUE(cvx::platform::config_refusal_screen_notes().empty()) << "each refusal is shown once";
}

}  // namespace
