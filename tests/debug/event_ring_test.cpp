// The event ring through its commands, and the dump folder every client path resolves in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "debug/dump_path.h"
#include "machine/event_trace.h"
#include "debug_client.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

using cvx_test::ask;
using cvx_test::test_server_port;

// Runs the test in a scratch working directory (the dump folder lives in the working directory).
struct InTempDir {
    // Members initialise in this order, and the destructor body runs before they are destroyed, so
    // the process has left the scratch folder by the time dir goes away.
    cvx_test::TempDir dir;
    fs::path old = fs::current_path();
    InTempDir() { fs::current_path(dir.path()); }
    ~InTempDir() { fs::current_path(old); }
};

// Steps one character past each match rather than past its whole length, so overlapping matches
// would count too; the keys searched here cannot overlap themselves.
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(EventRing, TailDumpAndClearAfterTheRingWrapped) {
    InTempDir tmp;
    const int port = test_server_port();
    event_ring_clear();
    // The ring keeps 65536 records, so 70000 of them overwrite the oldest 70000 - 65536 = 4464,
    // and the first sequence number still held is 4464.
    for (int i = 0; i < 70000; ++i) event_ring_record_aux(5, static_cast<uint8_t>(i & 7), static_cast<uint32_t>(i));
    // A tail is capped at 4000 events however many are asked for, so the reply starts at 70000 -
    // 4000 = 66000 and ends at 69999. Searching with rfind from position 0 makes the check below a
    // prefix test.
    const std::string tail = ask(port, "{\"cmd\":\"event_ring_tail\",\"id\":4,\"n\":100000}\n");
    EXPECT_EQ(tail.rfind("{\"id\":4,\"ok\":true,\"ring\":{\"total\":70000,\"events\":[{\"seq\":66000,", 0), 0u)
        << tail.substr(0, 200);
    EXPECT_EQ(count(tail, "\"seq\":"), 4000u);
    EXPECT_NE(tail.find("\"seq\":69999,"), std::string::npos);
    EXPECT_EQ(tail.substr(tail.size() - 4), "]}}\n");
    EXPECT_NE(tail.find("\"kind\":\"DMA_KICK\",\"mode\":\"STATIC\""), std::string::npos);

    // A count of 0 is raised to 1, so even the smallest tail holds one event.
    const std::string one = ask(port, "{\"cmd\":\"event_ring_tail\",\"n\":0}\n");
    EXPECT_EQ(count(one, "\"seq\":"), 1u) << one;

    // Without a path the dump takes its default name, and the reply names the file relative to the
    // dump folder. Unlike the tail, the dump writes the whole ring.
    const std::string dump = ask(port, "{\"cmd\":\"event_ring_dump\",\"id\":5}\n");
    EXPECT_EQ(dump, "{\"id\":5,\"ok\":true,\"file\":\"event_ring.json\",\"entries\":65536}\n");
    std::ifstream in(tmp.dir / "debug_dumps" / "event_ring.json");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_EQ(count(text, "{\"seq\":"), 65536u);
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "]\n");

    EXPECT_EQ(ask(port, "{\"cmd\":\"event_ring_clear\",\"id\":6}\n"), "{\"id\":6,\"ok\":true,\"cleared\":true}\n");
    // Clearing also sets the total back to 0, not just the list of events.
    EXPECT_EQ(ask(port, "{\"cmd\":\"event_ring_tail\",\"id\":7}\n"),
              "{\"id\":7,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
}

TEST(EventRing, ClientPathsStayInsideTheDumpFolder) {
    InTempDir tmp;
    const int port = test_server_port();
    fs::create_directories(tmp.dir / "debug_dumps");
    fs::create_directories(tmp.dir / "outside");
    // Both links sit inside the dump folder but point out of it, so checking the text of a path is
    // not enough. The target of f.json does not exist yet: opening the link for writing would
    // create it in the outside folder.
    fs::create_directory_symlink(tmp.dir / "outside", tmp.dir / "debug_dumps" / "out");
    fs::create_symlink(tmp.dir / "outside" / "f.json", tmp.dir / "debug_dumps" / "f.json");
    // In order: absolute, climbing out at once, climbing out after a sub-folder, empty, through a
    // linked folder, and a link as the file itself.
    const char* refused[] = {"/x.json", "../x.json", "a/../../x.json", "", "out/x.json", "f.json"};
    for (const char* p : refused) {
        const std::string reply = ask(port, std::string("{\"cmd\":\"event_ring_dump\",\"id\":8,\"path\":\"") + p + "\"}\n");
        EXPECT_EQ(reply, "{\"id\":8,\"ok\":false,\"error\":\"path outside the dump folder\"}\n") << p;
    }
    // An error reply alone would not prove that nothing was written, so the places the refused
    // paths lead to are checked too.
    EXPECT_TRUE(fs::is_empty(tmp.dir / "outside"));
    EXPECT_FALSE(fs::exists(tmp.dir / "x.json"));
    EXPECT_FALSE(fs::exists("/x.json"));
    // Names with quotes come back escaped; sub-folders are made on the way.
    const std::string ok = ask(port, "{\"cmd\":\"event_ring_dump\",\"id\":9,\"path\":\"sub/e\\q.json\"}\n");
    // The request carries a single backslash, the reply doubles it as JSON needs, and the name on
    // disk keeps one.
    EXPECT_EQ(ok.rfind("{\"id\":9,\"ok\":true,\"file\":\"sub/e\\\\q.json\",\"entries\":", 0), 0u) << ok;
    EXPECT_TRUE(fs::exists(tmp.dir / "debug_dumps" / "sub" / "e\\q.json"));
}

TEST(DumpFolder, ReadsResolveTheSameWay) {
    InTempDir tmp;
    // A refused path gives -2, while an allowed path that cannot be opened gives -1, so callers
    // can tell the two apart. A null first argument falls back to the name in the second.
    EXPECT_EQ(debug_dump_open("../etc", nullptr, O_RDONLY), -2);
    EXPECT_EQ(debug_dump_open(nullptr, "missing.bin", O_RDONLY), -1);
    // Opening for writing creates the missing folder a; the read below then finds the same file
    // through a path spelled with a leading dot.
    const int fd = debug_dump_open("a/b.bin", nullptr, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const int rd = debug_dump_open("./a/b.bin", nullptr, O_RDONLY);
    EXPECT_GE(rd, 0);
    if (rd >= 0) ::close(rd);
}

}  // namespace
