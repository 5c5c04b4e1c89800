/*
 * Gives each test surroundings of its own: a fixed language setting made during static
 * initialization, a fresh folder, and a virtual backend with a session on drive 0.
 * DeviceTest::SetUp makes the folder and the backend before the session, because MakeSession uses
 * both, and TearDown lets them go in reverse, so the folder is deleted last. The file helpers work
 * on raw bytes, and ReadTextFile evens out the Windows line ends on top of them.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace velmora::testing {
namespace {

// The expected outputs are the Russian texts: every test program, and every
// program a test starts, begins in the product's own language whatever the
// locale of the machine that runs the tests. Tests of the language choice
// set the variables they need themselves.
void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  // An empty value makes _putenv_s remove the variable, so a null value means the same here as
  // unsetenv does below.
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

[[maybe_unused]] const bool kRussianForTests = [] {
  // These three outrank LANG where messages are looked up, so they must go or LANG would have no
  // effect.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) SetEnv(name, nullptr);
  SetEnv("LANG", "C.UTF-8");
  return true;
}();

}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("velmora-test-" + std::to_string(rd()));
    // create_directory returns false when the folder already exists, so a name in use leads to
    // another number; a real error throws instead of looping.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests may have made entries read-only).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A folder gets its permissions back before increment descends into it, so one that a test
    // locked can still be walked.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void DeviceTest::SetUp() {
  work_ = std::make_unique<TempDir>();
  backend_ = std::make_shared<VirtualBackend>();
  session_ = MakeSession(0);
}

void DeviceTest::TearDown() {
  session_.reset();
  backend_.reset();
  work_.reset();
}

std::shared_ptr<DeviceSession> DeviceTest::MakeSession(int drive) {
  return std::make_shared<DeviceSession>(backend_, drive, Folder());
}

std::shared_ptr<sim::VirtualDevice> DeviceTest::Attach(int drive, sim::VirtualDeviceConfig config) {
  auto device = std::make_shared<sim::VirtualDevice>(config);
  backend_->Attach(drive, device);
  return device;
}

sim::VirtualDeviceConfig ConfigFor(int model) {
  sim::VirtualDeviceConfig config;
  config.model = model;
  return config;
}

std::string WhySymlinksCannotBeMade() {
  // The trial runs on the first call only; later calls return the stored answer.
  static const std::string why = [] {
    TempDir temp;
    std::filesystem::create_directory(temp.path() / "target");
    std::error_code ec;
    std::filesystem::create_directory_symlink(temp.path() / "target", temp.path() / "link", ec);
    return ec ? "symbolic links cannot be made here: " + ec.message() : std::string();
  }();
  return why;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadTextFile(const std::filesystem::path& path) {
  const auto bytes = ReadFileBytes(path);
  std::string text(bytes.begin(), bytes.end());
#ifdef _WIN32
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare LF at byte " << i << " of " << path;
    }
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR stays
    // in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  text = std::move(plain);
#endif
  return text;
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::testing
