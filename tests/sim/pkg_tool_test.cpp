// velmora-pkg and --simulate as a user runs them: real processes, real files,
// real ZIP archives and real HTTP over loopback.
#include <gtest/gtest.h>
#include <unzip.h>
#ifndef _WIN32
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <regex>

#include "packaging/package_builder.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TempDir;

const std::string kPkg = VELMORA_PKG_PATH;

TEST(PkgTool, BuildAndInspectAgreeAndInspectFlagsABrokenPackage) {
  TempDir dir;
  auto built =
      RunProgram(kPkg, {"build", "--model", "8", "--fw-version", "0300", "--voice-version", "0102",
                        "--db-version", "220115", "--sig-version", "0004", "--voice-length",
                        "0x8000", "--db-length", "0x8000", "--out", dir.str()});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  // The file name is put together from the model's name and the versions given, F, V, D and S in
  // that order, and build prints the full path as its whole output.
  const auto path = dir.path() / "BrisalS_F0300_V0102_D220115_S0004.bin";
  EXPECT_EQ(built.out, path.string() + "\n");
  auto inspected = RunProgram(kPkg, {"inspect", path.string()});
  EXPECT_EQ(inspected.exit_code, 0) << inspected.out;
  EXPECT_NE(inspected.out.find("Name versions: fw 0300, voice 0102, db 220115, sig 0004"),
            std::string::npos)
      << inspected.out;
  // Both ends of a range are inclusive: 0x000F400F - 0x000B7010 + 1 = 0x3D000. The part is listed
  // as model 20 although the package was built for model 8.
  EXPECT_NE(inspected.out.find("firmware (model 20): 0x000B7010..0x000F400F (0x3D000 bytes), "
                               "version 0300"),
            std::string::npos)
      << inspected.out;
  EXPECT_NE(inspected.out.find("signature block: 0x00800000..0x00801FFF (0x2000 bytes), version "
                               "0004"),
            std::string::npos);

  // The same bytes under a name with other versions.
  const auto renamed = dir.path() / "BrisalS_F0301_V0102_D220115_S0005.bin";
  // The new name claims firmware 0301 and signature 0005 while the bytes still hold 0300 and 0004.
  // Both differences must be reported, so inspect may not stop at the first.
  fs::copy_file(path, renamed);
  inspected = RunProgram(kPkg, {"inspect", renamed.string()});
  EXPECT_EQ(inspected.exit_code, 1);
  EXPECT_NE(inspected.out.find("Problem: firmware (model 8): version 0300 differs from the "
                               "name's 0301"),
            std::string::npos)
      << inspected.out;
  EXPECT_NE(inspected.out.find("differs from the name's 0005"), std::string::npos);
}

TEST(PkgTool, BuildTakesComponentFilesAndTheirVersions) {
  TempDir dir;
  // A voice pack and a database cut from a generated package of another model.
  const auto source = packaging::BuildPackage(5, {}, 3, {0x4000, 0x4000});
  const auto& info = ModelFor(5);
  // The voice part lies at an offset that depends on the model, so the cut starts at model 5's
  // offset and takes the 0x4000 bytes the package was built with.
  std::vector<std::uint8_t> voice(source.bytes.begin() + info.voice_package_offset,
                                  source.bytes.begin() + info.voice_package_offset + 0x4000);
  // The first four bytes of a voice part are its version, one digit to a byte. 0, 2, 1, 4 must
  // come back as V0214 in the file name below, since no --voice-version is given.
  voice[0] = 0, voice[1] = 2, voice[2] = 1, voice[3] = 4;
  testing::WriteFileBytes(dir.path() / "voice.bin", voice);
  auto built =
      RunProgram(kPkg, {"build", "--model", "6", "--voice", (dir.path() / "voice.bin").string(),
                        "--fw-version", "0107", "--out", dir.str()});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  // F0107 comes from the option and V0214 from the voice file. D220115 is what build uses when no
  // database version is named.
  const auto path = dir.path() / "TevikGS_F0107_V0214_D220115.bin";
  ASSERT_TRUE(fs::exists(path)) << built.out;
  const auto bytes = ReadFileBytes(path);
  // The voice has to land at model 6's offset, not at the one it was cut from, and arrive byte for
  // byte.
  EXPECT_TRUE(
      std::equal(voice.begin(), voice.end(), bytes.begin() + ModelFor(6).voice_package_offset));
  EXPECT_EQ(RunProgram(kPkg, {"inspect", path.string()}).exit_code, 0);

  // Bad input: a clear message, no file.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"build", "--model", "7", "--out", dir.str()},
           {"build", "--model", "8", "--fw-version", "3.00", "--out", dir.str()},
           {"build", "--model", "8", "--db-version", "2201", "--out", dir.str()}}) {
    // "3.00" is not made of four digits and "2201" is not a six-digit date. The message must carry
    // the subcommand's prefix, which shows that build itself refused the input.
    auto r = RunProgram(kPkg, args);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("velmora-pkg build:"), std::string::npos) << r.err;
  }
  auto usage = RunProgram(kPkg, {"build", "--model", "8", "--fw", "/nonexistent.bin"});
  // 64 is EX_USAGE of sysexits.h. The loop above accepts any code but 0; here the exact one
  // matters.
  EXPECT_EQ(usage.exit_code, 64);
}

// `velmora-pkg serve` runs as a child process that the test stops with a
// signal, and a libcurl client asks it: Linux only (the README lists it).
#ifndef _WIN32
// A served tree, stopped at the end of the test.
class Server {
 public:
  // Starts the server with its standard output on a pipe and returns once the first line has
  // arrived, so a request made afterwards finds the address announced. Port 0 lets the system pick
  // a free port, which keeps tests running side by side from colliding. When something fails,
  // url() stays empty and the caller has to check it.
  explicit Server(const std::string& dir) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    // The child goes straight to exec. If that fails it leaves through _exit, which skips the exit
    // handlers and the unflushed output inherited from the test program.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      ::execl(kPkg.c_str(), kPkg.c_str(), "serve", dir.c_str(), "--port", "0", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line names the address; read up to it.
    std::string line;
    // Reading one byte at a time stops exactly at the newline. The parent has closed its copy of
    // the write end, so a child that dies early ends the loop with end of file instead of leaving
    // it waiting.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::smatch match;
    // The match ends in a slash, so callers append paths without a leading one.
    if (std::regex_search(line, match, std::regex("http://127\\.0\\.0\\.1:[0-9]+/"))) {
      url_ = match.str();
    }
  }
  ~Server() {
    // pid_ is -1 when the pipe or the fork failed, and kill(-1) would signal every process this
    // user may signal. Waiting for the child afterwards reaps it and makes sure it has ended
    // before the served folder is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

// libcurl calls this for each piece of the body, which has no terminating zero, so the length is
// passed on. Returning less than size * count would make libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// GET with libcurl; the status code, the body in *body.
long Get(const std::string& url, std::string* body) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  long status = 0;
  // An answer such as 404 still counts as CURLE_OK, because CURLOPT_FAILONERROR is not set. A
  // transfer that fails leaves status at 0, which no HTTP answer has. The body is appended, so
  // callers empty the string between requests.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}
#endif

// The name and content of a ZIP archive's entry; " and more" marks a second one.
std::pair<std::string, std::string> OnlyEntry(const fs::path& archive) {
  unzFile zip = unzOpen64(archive.string().c_str());
  // An archive that cannot be opened gives two empty strings, which then fail the caller's
  // comparison.
  if (!zip) return {};
  std::pair<std::string, std::string> entry;
  if (unzGoToFirstFile(zip) == UNZ_OK) {
    char name[256];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    entry.first = name;
    if (unzOpenCurrentFile(zip) == UNZ_OK) {
      std::string data(info.uncompressed_size, '\0');
      const int n = unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
      // The content is kept only when the read gives exactly the size in the entry's header. An
      // error is negative and a short read smaller, and both leave the second string empty.
      if (n == static_cast<int>(data.size())) entry.second = data;
      unzCloseCurrentFile(zip);
    }
    // Anything but a clean end of the list marks the name, so comparing the name also proves that
    // the archive holds a single file.
    if (unzGoToNextFile(zip) != UNZ_END_OF_LIST_OF_FILE) entry.first += " and more";
  }
  unzClose(zip);
  return entry;
}

TEST(PkgTool, PublishedTreeIsServedToAPlainHttpClient) {
  TempDir dir;
  const auto packages = dir.path() / "packages";
  fs::create_directories(packages);
  // The two packages for model 4 differ in their voice version alone, so an entry's name later
  // tells which of them went into an archive.
  for (const auto& [model, voice] :
       std::vector<std::pair<int, std::string>>{{4, "0102"}, {4, "0103"}, {5, "0102"}}) {
    auto r = RunProgram(
        kPkg, {"build", "--model", std::to_string(model), "--fw-version", "0245", "--voice-version",
               voice, "--db-length", "0x4000", "--out", packages.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const auto brisal = (packages / "Brisal_F0245_V0102_D220115.bin").string();
  const auto brisal_v2 = (packages / "Brisal_F0245_V0103_D220115.bin").string();
  const auto gs = (packages / "BrisalGS_F0245_V0102_D220115.bin").string();
  const auto tree = dir.path() / "www";
  // A number and a colon tie a package to one variant; without them it fills the variants of its
  // model that are left. "1:" sends voice 0103 to variant 1, the archive ending in _v2, and voice
  // 0102 goes to the rest of model 4.
  auto published = RunProgram(kPkg, {"publish", "--out", tree.string(), "--date", "21-07-2023",
                                     brisal, "1:" + brisal_v2, gs});
  ASSERT_EQ(published.exit_code, 0) << published.err;
  const auto db = tree / "wp-content" / "db";
  // The bytes are compared exactly: ten characters and no newline at the end.
  EXPECT_EQ(ReadFileBytes(db / "version.txt"),
            (std::vector<std::uint8_t>{'2', '1', '-', '0', '7', '-', '2', '0', '2', '3'}));
  std::vector<std::string> archives;
  for (const auto& entry : fs::directory_iterator(db / "21-07-2023")) {
    archives.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order. After sorting, BrisalGS comes before Brisal_ because
  // G sorts before the underscore. Four archives for model 4 and two for model 5 make six.
  std::sort(archives.begin(), archives.end());
  // Model 4 offers variants 0..3, model 5 variants 1 and 3.
  EXPECT_EQ(archives,
            (std::vector<std::string>{"BrisalGS_21072023_mv2.zip", "BrisalGS_21072023_v2.zip",
                                      "Brisal_21072023.zip", "Brisal_21072023_m.zip",
                                      "Brisal_21072023_mv2.zip", "Brisal_21072023_v2.zip"}));
  const auto v2 = OnlyEntry(db / "21-07-2023" / "Brisal_21072023_v2.zip");
  EXPECT_EQ(v2.first, "Brisal_F0245_V0103_D220115.bin");
  const auto plain = OnlyEntry(db / "21-07-2023" / "Brisal_21072023.zip");
  EXPECT_EQ(plain.first, "Brisal_F0245_V0102_D220115.bin");
  const auto expected = ReadFileBytes(brisal);
  // Content as well as name has to survive packing, so the unpacked entry is compared with the
  // whole built package.
  EXPECT_EQ(plain.second, std::string(expected.begin(), expected.end()));

#ifndef _WIN32
  // Declared after dir, so it is destroyed first: the server has stopped before its tree is
  // deleted.
  Server server(tree.string());
  ASSERT_FALSE(server.url().empty());
  std::string body;
  EXPECT_EQ(Get(server.url() + "wp-content/db/version.txt", &body), 200);
  EXPECT_EQ(body, "21-07-2023");
  body.clear();
  EXPECT_EQ(Get(server.url() + "wp-content/db/21-07-2023/Brisal_21072023.zip", &body), 200);
  EXPECT_EQ(body.size(), fs::file_size(db / "21-07-2023" / "Brisal_21072023.zip"));
  body.clear();
  // No archive of this name was published, and the server must answer with a 404 of its own
  // instead of dropping the connection.
  EXPECT_EQ(Get(server.url() + "wp-content/db/21-07-2023/Brisal_21072023_kz.zip", &body), 404);
#endif
}

TEST(PkgTool, PublishRefusesBadInputAndWritesNothing) {
  TempDir dir;
  // A real package for model 2 is built first, so the row that names it with a valid date fails
  // over the model and not over a missing file.
  auto r = RunProgram(kPkg, {"build", "--model", "2", "--out", dir.str()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto tevik = (dir.path() / "Tevik_F0300_V0006.bin").string();
  const auto tree = dir.path() / "www";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--date", "2023-07-21", tevik},  // not DD-MM-YYYY
           {"--date", "21-13-2023", tevik},  // no month 13
           {"--date", "21-07-2023", tevik},  // the server offers nothing for model 2
           {"--date", "21-07-2023", (dir.path() / "notes.bin").string()},
           // A fitting name, but no such file.
           {"--date", "21-07-2023", (dir.path() / "Brisal_F0245_V0102_D220115.bin").string()}}) {
    std::vector<std::string> full{"publish", "--out", tree.string()};
    full.insert(full.end(), args.begin(), args.end());
    auto result = RunProgram(kPkg, full);
    EXPECT_EQ(result.exit_code, 1) << args[1];
    EXPECT_NE(result.err.find("velmora-pkg publish:"), std::string::npos);
    // The runs share one output tree, so a version.txt written by any of them would also show up
    // in the checks that follow.
    EXPECT_FALSE(fs::exists(tree / "wp-content" / "db" / "version.txt"));
  }
}

TEST(Simulate, CliScanFindsADeviceKeptInAnImageFolder) {
  TempDir dir;
  const auto image = dir.path() / "device";
  // The first run creates the image folder and the second opens what it finds there; both must
  // report the same firmware.
  for (int run = 0; run < 2; ++run) {
    auto r = RunProgram(VELMORA_CLI_PATH, {"--work-dir", dir.str(), "--simulate",
                                           "8,fw=0301,image=" + image.string(), "scan"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("v03.01"), std::string::npos) << r.out;
  }
  // 0x800000 bytes are 8 MiB, the full size of the simulated memory, even though scan was the only
  // command run.
  EXPECT_EQ(fs::file_size(image / "data.bin"), 0x800000u);
  // The image was made with firmware 0301. Asking for 0302 on it must be refused with a message
  // naming fw, not answered with the old version or a rewritten image.
  auto other = RunProgram(VELMORA_CLI_PATH, {"--work-dir", dir.str(), "--simulate",
                                             "8,fw=0302,image=" + image.string(), "scan"});
  EXPECT_EQ(other.exit_code, 64);
  EXPECT_NE(other.err.find("fw"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace velmora
