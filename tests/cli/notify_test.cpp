// The "SCNotify" message that sc posts to the window given with -H, received by a real X11 window on an Xvfb
// server that the test starts itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "process.h"
#include "temp_dir.h"

// Xlib last: its macros (None, Bool, Status) would clash with the test framework's names.
#include <X11/Xlib.h>

namespace tessera::test {
namespace {

const std::string kSc = std::string(TESSERA_BIN_DIR) + "/sc";

// An Xvfb server on a free display number, stopped at the end of the test.
class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x200x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number = read_all(fds[0]);  // Xvfb writes the display number when it is ready
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (!number.empty()) display_ = ":" + number;
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    scnotify = XInternAtom(display, "SCNotify", False);
    XSync(display, False);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  ProcessResult run_sc(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sc"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(kSc, argv, dir.path(), {{"DISPLAY", server.display()}});
  }
  // The first client message that arrives within a second, if any.
  std::optional<XClientMessageEvent> next_client_message() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
      XSync(display, False);
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage) return event.xclient;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  TempDir dir;
  XvfbServer server;
  Display* display = nullptr;
  Window window = 0;
  Atom scnotify = 0;
};

TEST_F(NotifyTest, TheWindowReceivesOneMessageCarryingTheStatus) {
  ProcessResult r = run_sc({"nothere.sma", "-eerr.txt", "-H" + std::to_string(window)});
  EXPECT_EQ(r.status, 2);
  auto message = next_client_message();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->message_type, scnotify);
  EXPECT_EQ(message->format, 32);
  EXPECT_EQ(message->data.l[0], 2);
  EXPECT_EQ(message->data.l[1], 0);
  EXPECT_FALSE(next_client_message().has_value());  // exactly one

  r = run_sc({"-H" + std::to_string(window), "-eerr.txt", "-A3", "x.sma"});  // the usage exit
  EXPECT_EQ(r.status, 3);
  message = next_client_message();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->data.l[0], 3);
}

TEST_F(NotifyTest, ANumberThatIsNoWindowIsDroppedWithoutAMessage) {
  const std::string not_a_window = std::to_string(window + 0x10000);
  ProcessResult r = run_sc({"nothere.sma", "-eerr.txt", "-H" + not_a_window});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(next_client_message().has_value());
  EXPECT_TRUE(dir.exists("err.txt"));
}

}  // namespace
}  // namespace tessera::test
