// UDP port probing against ports that another process really holds (a python3 helper binding
// 0.0.0.0 without SO_REUSEADDR), and the endpoint text helpers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_udp_port.h"
#include "netplay_fake_browser.h"

namespace {

// Holds UDP ports in a separate process until destroyed.
class PortHolder {
public:
  explicit PortHolder(const std::vector<int>& ports) {
    std::string list;
    for (int p : ports) list += std::to_string(p) + " ";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const char* script =
          "import socket,sys\n"
          "held=[]\n"
          "for p in sys.argv[1].split():\n"
          "  s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
          "  try:\n"
          "    s.bind(('0.0.0.0',int(p))); held.append(s)\n"
          "  except OSError:\n"
          "    print('busy',p)\n"
          "print('ready',flush=True)\n"
          "sys.stdin.read()\n";
      execlp("python3", "python3", "-c", script, list.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[64];
    while (f && fgets(line, sizeof line, f)) {
      if (std::strncmp(line, "busy", 4) == 0) busy_ = true;
      if (std::strncmp(line, "ready", 5) == 0) {
        ready_ = true;
        break;
      }
    }
    if (f) fclose(f);
  }
  ~PortHolder() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Every port was bound by the helper.
  bool holding() const { return ready_ && !busy_; }

private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false, busy_ = false;
};

std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int p = first; p <= last; ++p) v.push_back(p);
  return v;
}

}  // namespace

// The fixed ports of the search ranges are probed in one test, so that no two tests of this
// binary hold or probe them at the same time.
TEST(NetplayUdpPort, SearchRangesAgainstHeldPorts) {
  // The other netplay tests that hold or probe these ports wait meanwhile.
  cvx::test::FixedNetplayPortsLock ports_lock;
  ASSERT_EQ(launcher_udp_port_available(0), 0);
  ASSERT_EQ(launcher_udp_port_available(65536), 0);
  ASSERT_EQ(launcher_udp_port_available(-5), 0);

  {
    // Start 0 and count 0 become 7777 and 32: with 7777..7807 held the answer is 7808.
    PortHolder held(range(7777, 7807));
    ASSERT_TRUE(held.holding());
    EXPECT_EQ(launcher_udp_port_available(7777), 0);
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), 7808);
  }
  {
    // ... and with 7808 held as well nothing beyond the 32 ports is tried, although 7809 is free.
    PortHolder held(range(7777, 7808));
    ASSERT_TRUE(held.holding());
    ASSERT_EQ(launcher_udp_port_available(7809), 1);
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), -1);
    EXPECT_EQ(launcher_udp_find_free_port(7777, 33), 7809);
  }
  {
    // The search stops at 65535 and never wraps to low ports.
    PortHolder held(range(65530, 65534));
    ASSERT_TRUE(held.holding());
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), 65535);
  }
  {
    PortHolder held(range(65530, 65535));
    ASSERT_TRUE(held.holding());
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
  }

  // Guest ports 7778..7809.
  ASSERT_EQ(launcher_udp_port_available(7778), 1);
  char small[15];
  EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  char bind[16];
  ASSERT_EQ(launcher_udp_prepare_guest_bind(bind, sizeof bind), 0);
  EXPECT_STREQ(bind, "0.0.0.0:7778");
  EXPECT_EQ(std::strlen(bind), 12u);
  {
    PortHolder held({7778});
    ASSERT_TRUE(held.holding());
    ASSERT_EQ(launcher_udp_prepare_guest_bind(bind, sizeof bind), 0);
    EXPECT_STREQ(bind, "0.0.0.0:7779");
  }
  {
    // The hosting default 7777 is not a guest port.
    PortHolder held(range(7778, 7809));
    ASSERT_TRUE(held.holding());
    ASSERT_EQ(launcher_udp_port_available(7777), 1);
    std::strcpy(bind, "untouched");
    EXPECT_EQ(launcher_udp_prepare_guest_bind(bind, sizeof bind), -1);
  }
}

TEST(NetplayUdpPort, EndpointPort) {
  struct Case {
    const char* text;
    int port;
  } cases[] = {
      {nullptr, 7777},          {"", 7777},
      {"10.0.0.5:", 7777},      {"10.0.0.5:0", 7777},
      {"10.0.0.5:70000", 7777}, {"10.0.0.5:8000x", 8000},
      {"10.0.0.5", 7777},       {"10.0.0.5:7000", 7000},
      {"a:b:9000", 9000},       {"h:99999999999999999999", 7777},
      {"h:65535", 65535},       {"h:x12", 7777},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

// The Host Lobby port field and the Join Direct button accept digits only, 1..65535.
TEST(NetplayUdpPort, PortTextValue) {
  struct Case {
    const char* text;
    int port;
  } cases[] = {
      {nullptr, 0}, {"", 0},          {"0", 0},     {"1", 1},  {"65535", 65535}, {"65536", 0},
      {"+80", 0},   {"80 ", 0},       {"-1", 0},    {"7a", 0}, {"99999999999999999999", 0}, {"007777", 7777},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_port_text_value(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(NetplayUdpPort, EndpointSetPort) {
  struct Case {
    const char* before;
    int port;
    const char* after;
  } cases[] = {
      {":1234", 7000, "0.0.0.0:7000"},
      {"", 7000, "0.0.0.0:7000"},
      {"192.168.1.2", 7001, "192.168.1.2:7001"},
      {"192.168.1.2:7777", 7002, "192.168.1.2:7002"},
      {"fe80::1:7777", 7003, "fe80::1:7003"},
      {"a:b:7777", 7004, "a:b:7004"},
  };
  for (const auto& c : cases) {
    char buf[128];
    std::strcpy(buf, c.before);
    ASSERT_EQ(launcher_endpoint_set_port(buf, sizeof buf, c.port), 0) << c.before;
    EXPECT_STREQ(buf, c.after);
  }

  char buf[160];
  std::string host(100, 'h');
  std::strcpy(buf, host.c_str());
  ASSERT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 7777), 0);
  EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":7777");
  std::strcpy(buf, (host + ":1").c_str());
  ASSERT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 80), 0);
  EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":80");

  // Refusals leave the buffer alone; a result that does not fit is cut but stays terminated.
  std::strcpy(buf, "x:1");
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 0), -1);
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 65536), -1);
  EXPECT_EQ(launcher_endpoint_set_port(buf, 3, 80), -1);
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 16, 80), -1);
  EXPECT_STREQ(buf, "x:1");
  char tiny[8] = "1.2.3.4";
  EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 7777), -1);
  EXPECT_EQ(std::strlen(tiny), 7u);
  EXPECT_STREQ(tiny, "1.2.3.4");
}
