// The host window over the test engine, in process: what reaches the engine and when it ends.
#include "host/win32/canopy_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace larkspan::host {
namespace {

// The log file is the tests' view into the engine: SetUp names a fresh one through an environment
// variable before the window object exists, and the tests look for whole lines in it.
class CanopyWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    wchar_t file[MAX_PATH];
    // A zero third argument makes Windows pick an unused name and create the empty file, so tests
    // do not share a log.
    GetTempFileNameW(folder, L"eng", 0, file);
    log_ = file;
    SetEnvironmentVariableW(L"LARKSPAN_TEST_ENGINE_LOG", log_.c_str());
  }

  void TearDown() override {
    // Environment variables outlive a test within the process, so a consume setting left behind
    // would also act on the tests after it.
    for (const wchar_t* name : {L"LARKSPAN_TEST_ENGINE_LOG", L"LARKSPAN_TEST_ENGINE_CONSUME"}) {
      SetEnvironmentVariableW(name, nullptr);
    }
    DeleteFileW(log_.c_str());
  }

  std::vector<std::string> Lines() const {
    std::ifstream in{std::filesystem::path(log_)};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  bool Logged(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Handles what is queued and returns once the queue is empty; it does not wait for new messages.
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
  }

  const canopy::win32::Project project = canopy::win32::Project::InDataFolder(L"data", {"a"});

 private:
  std::wstring log_;
};

TEST_F(CanopyWindowTest, AMessageTheEngineConsumesGetsItsResultAndNothingElse) {
  // 0x1D is 29 in decimal, the form in which the log names the message below.
  SetEnvironmentVariableW(L"LARKSPAN_TEST_ENGINE_CONSUME", L"0x1D=7");  // WM_FONTCHANGE
  CanopyWindow window(project);
  ASSERT_TRUE(window.OpenWindow(L"Consumed", {10, 10}, {400, 300}));
  Pump();
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 7);
  EXPECT_TRUE(Logged("consumed 29 7"));
  EXPECT_FALSE(Logged("reload-system-fonts"));
}

TEST_F(CanopyWindowTest, AFontChangeTheEngineLeavesReloadsItsFonts) {
  CanopyWindow window(project);
  ASSERT_TRUE(window.OpenWindow(L"Fonts", {10, 10}, {400, 300}));
  Pump();
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), 0);
  EXPECT_TRUE(Logged("reload-system-fonts"));
}

TEST_F(CanopyWindowTest, DestroyingTheWindowEndsTheEngineAtOnce) {
  CanopyWindow window(project);
  ASSERT_TRUE(window.OpenWindow(L"Ends", {10, 10}, {400, 300}));
  Pump();
  ASSERT_FALSE(Logged("engine-ended"));
  // DestroyWindow delivers WM_DESTROY before it returns, so the log is read without pumping and
  // while the window object still lives.
  DestroyWindow(window.GetHandle());
  EXPECT_TRUE(Logged("engine-ended"));
  // Messages to the gone window reach no engine.
  Pump();
}

}  // namespace
}  // namespace larkspan::host
