// Downloads against a real HTTP server on 127.0.0.1.
#include "platform/http_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include "support/loopback_http_server.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  const auto bytes = testing::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// GoogleTest makes a new fixture object for each test, so files, routes and request counts do not
// carry over from one test to the next. Loops inside a test do share them, which is why some
// remove the target or count from an earlier value.
class HttpDownloadTest : public ::testing::Test {
 protected:
  fs::path Target() const { return temp_.path() / "file.bin"; }
  // The suffix has to match the name the downloader gives its unfinished file; otherwise this
  // check would pass whatever was left behind.
  bool NoPartial() const { return !fs::exists(Target().string() + ".part"); }

  testing::TempDir temp_;
  testing::LoopbackHttpServer server_;
};

TEST_F(HttpDownloadTest, FetchesTheBodyAskingEveryCacheForAFreshCopy) {
  std::string body(300000, '\0');
  // 31 is odd, so any 256 bytes in a row hold every byte value once: i = 8 gives 248, i = 9 gives
  // 279, which wraps to 23. Zeros and line ends are among them, so a body cut at the one or
  // altered at the other fails the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31);
  server_.SetFile("/db/a.zip", body);
  std::uint64_t last_received = 0, last_total = 0;
  HttpOptions options;
  options.progress = [&](std::uint64_t received, std::uint64_t total) {
    EXPECT_GE(received, last_received);
    last_received = received;
    last_total = total;
  };

  const HttpResult result = DownloadUrlToFile(server_.Url("/db/a.zip"), Target().string(), options);
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(result.http_code, 200);
  EXPECT_EQ(ReadText(Target()), body);
  EXPECT_EQ(last_received, body.size());
  EXPECT_EQ(last_total, body.size());
  EXPECT_TRUE(NoPartial());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].cache_control, "no-cache");
  EXPECT_EQ(requests[0].pragma, "no-cache");
}

// Each case runs twice against the same address: first with no target, where nothing may appear,
// then with an earlier file there, whose text must survive. A download that opened the target
// directly would truncate it and fail the second half.
TEST_F(HttpDownloadTest, FailuresLeaveNoFileAndKeepAnOldOne) {
  testing::RefusingPort refusing;
  server_.SetFile("/big", std::string(5000, 'b'));
  struct Case {
    const char* what;
    std::string url;
    std::uint64_t max_bytes;
    HttpStatus status;
  };
  const Case cases[] = {
      {"missing", server_.Url("/nothing-here"), 0, HttpStatus::kHttpError},
      {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", 0,
       HttpStatus::kConnectFailed},
      {"too long", server_.Url("/big"), 4096, HttpStatus::kTooLarge},
      {"not http", "file:///etc/hostname", 0, HttpStatus::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From the second case on, the target holds "earlier" from the round before, and the check
    // that no file appears would fail on it.
    fs::remove(Target());
    HttpOptions options;
    options.max_bytes = c.max_bytes;
    HttpResult result = DownloadUrlToFile(c.url, Target().string(), options);
    EXPECT_EQ(result.status, c.status) << result.message;
    EXPECT_FALSE(result.message.empty());
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_TRUE(NoPartial());

    std::ofstream(Target()) << "earlier";
    result = DownloadUrlToFile(c.url, Target().string(), options);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(ReadText(Target()), "earlier");
  }
  EXPECT_EQ(DownloadUrlToFile(server_.Url("/nothing-here"), Target().string()).http_code, 404);
}

TEST_F(HttpDownloadTest, RedirectsAreFollowedOverHttpOnlyAndNotForEver) {
  server_.SetFile("/db/a.zip", "payload");
  server_.SetRedirect("/moved", "/db/a.zip");
  // An absolute address that leads to a relative one, so this path takes two redirects and covers
  // both forms: /moved-twice, /moved, /db/a.zip.
  server_.SetRedirect("/moved-twice", server_.Url("/moved"));
  server_.SetRedirect("/loop", "/loop");
  server_.SetRedirect("/to-ftp", "ftp://127.0.0.1/db/a.zip");
  server_.SetRedirect("/to-file", "file:///db/a.zip");
  for (const char* path : {"/moved", "/moved-twice"}) {
    SCOPED_TRACE(path);
    fs::remove(Target());
    const HttpResult result = DownloadUrlToFile(server_.Url(path), Target().string());
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.http_code, 200);
    EXPECT_EQ(ReadText(Target()), "payload");
  }
  for (const char* path : {"/loop", "/to-ftp", "/to-file"}) {
    SCOPED_TRACE(path);
    fs::remove(Target());
    const HttpResult result = DownloadUrlToFile(server_.Url(path), Target().string());
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.message.empty());
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_TRUE(NoPartial());
  }
  // The first request and at most five redirects.
  EXPECT_LE(server_.CountOf("/loop"), 6);
}

TEST_F(HttpDownloadTest, AStalledServerIsGivenUp) {
  // One server that never starts the body, one that stops in the middle.
  server_.SetStall("/silent", "", 1000);
  server_.SetStall("/half", std::string(500, 'h'), 1000);
  HttpOptions options;
  options.stall_timeout_ms = 300;
  for (const char* path : {"/silent", "/half"}) {
    SCOPED_TRACE(path);
    const HttpResult result = DownloadUrlToFile(server_.Url(path), Target().string(), options);
    EXPECT_EQ(result.status, HttpStatus::kTimedOut) << result.message;
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_TRUE(NoPartial());
  }
}

// A stop ends the transfer as a failure of its own, leaving no file, whether
// it comes before the transfer or while the server holds it.
TEST_F(HttpDownloadTest, AStopEndsTheTransferAndLeavesNoFile) {
  server_.SetStall("/half", std::string(500, 'h'), 1000);
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "asked before" : "asked while it waits");
    std::stop_source stop;
    HttpOptions options;
    // Ten minutes, so the stall timer cannot end the transfer first and give kTimedOut in place of
    // kStopped.
    options.stall_timeout_ms = 600000;
    options.stop = stop.get_token();
    if (before) stop.request_stop();
    // Read before the thread starts: both rounds use the same route, and waiting for one more than
    // this count means waiting for this round's own request.
    const int seen = server_.CountOf("/half");
    // The download blocks the test's thread, so a stop in the middle has to come from another. It
    // waits for the request to arrive, so that the stop meets a transfer under way.
    std::thread stopper([&] {
      if (before) return;
      server_.WaitForRequests("/half", seen + 1);
      stop.request_stop();
    });
    const HttpResult result = DownloadUrlToFile(server_.Url("/half"), Target().string(), options);
    // The thread uses locals of this round by reference, and destroying a std::thread that is
    // still joinable ends the program.
    stopper.join();
    EXPECT_EQ(result.status, HttpStatus::kStopped) << result.message;
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_TRUE(NoPartial());
  }
  server_.ReleaseStalls();
}

TEST_F(HttpDownloadTest, ATrickleBelowTheFloorIsGivenUp) {
  // Bytes keep coming, so the stall timer never fires; the floor does.
  server_.SetTrickle("/trickle", 100, 250, 1000000);
  HttpOptions options;
  options.low_speed_bytes = 1024;
  options.low_speed_seconds = 2;
  const auto started = std::chrono::steady_clock::now();
  const HttpResult result = DownloadUrlToFile(server_.Url("/trickle"), Target().string(), options);
  EXPECT_EQ(result.status, HttpStatus::kTimedOut) << result.message;
  EXPECT_NE(result.message.find("below 1024 bytes a second"), std::string::npos) << result.message;
  // Leaves wide room above the two-second window for a slow machine, yet fails if the transfer is
  // simply left to run.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(Target()));
  EXPECT_TRUE(NoPartial());
  // Fresh objects, since the options above were changed: these two lines pin the defaults a caller
  // gets without setting anything.
  EXPECT_EQ(HttpOptions().low_speed_bytes, 1024) << "the floor is on by default";
  EXPECT_EQ(HttpOptions().low_speed_seconds, 60);
}

TEST_F(HttpDownloadTest, AnUnwritableDestinationIsAFileError) {
  // The route exists, so the missing parent folder is what fails the download.
  server_.SetFile("/a", "abc");
  const HttpResult result =
      DownloadUrlToFile(server_.Url("/a"), (temp_.path() / "no-such-folder" / "a").string());
  EXPECT_EQ(result.status, HttpStatus::kFileError);
  EXPECT_EQ(server_.CountOf("/a"), 0);  // nothing is fetched that cannot be kept
}

}  // namespace
}  // namespace velmora
