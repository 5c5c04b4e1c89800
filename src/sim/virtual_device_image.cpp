// The image folder of a virtual device: firmware.bin, data.bin and
// settings.bin hold the raw memories, device.ini the model and the versions.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "device/model_catalogue.h"
#include "platform/utf8_path.h"
#include "packaging/content_generator.h"
#include "sim/image_files.h"
#include "sim/image_lock.h"
#include "sim/virtual_device.h"

namespace velmora::sim {

// The versions and content the virtual device holds are the packages'.
using namespace packaging;
namespace {

namespace fs = std::filesystem;
constexpr const char* kSection = "device";

FilePtr OpenForUpdate(const fs::path& path) {
  return FilePtr(std::fopen(Utf8Text(path).c_str(), "r+b"));
}

bool WriteWhole(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  FilePtr file(std::fopen(Utf8Text(path).c_str(), "wb"));
  if (!file) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return false;
  }
  return std::fflush(file.get()) == 0;
}

// Reads a memory file that must be exactly as long as the memory.
bool ReadExact(const fs::path& path, std::vector<std::uint8_t>& memory, std::string* why) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    *why = Utf8Text(path) + " is missing";
    return false;
  }
  if (size != memory.size()) {
    *why = Utf8Text(path) + " holds " + std::to_string(size) + " bytes, the memory " +
           std::to_string(memory.size());
    return false;
  }
  FilePtr file(std::fopen(Utf8Text(path).c_str(), "rb"));
  if (!file || (!memory.empty() &&
                std::fread(memory.data(), 1, memory.size(), file.get()) != memory.size())) {
    *why = "cannot read " + Utf8Text(path);
    return false;
  }
  return true;
}

// device.ini is a one-section file of key=value lines; this folder is ours
// alone, so a small reader of exactly that form is all it needs.
std::map<std::string, std::string> ReadKeys(const fs::path& path, bool* ok) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  *ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '[' || line[0] == ';' || eq == std::string::npos) continue;
    keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

bool LoadIni(const fs::path& path, VirtualDeviceConfig& config, std::string* why) {
  bool readable = false;
  auto keys = ReadKeys(path, &readable);
  if (!readable) {
    *why = "cannot read " + Utf8Text(path);
    return false;
  }
  const std::string model = keys["model"];
  if (model != std::to_string(config.model)) {
    *why = Utf8Text(path.parent_path()) + " holds a device of model " +
           (model.empty() ? std::string("?") : model) + ", not " + std::to_string(config.model);
    return false;
  }
  const bool ok = ParseVersionDigits(keys["fw"], &config.fw_version) &&
                  ParseDbVersion(keys["db"], &config.db_version) &&
                  ParseVersionDigits(keys["voice"], &config.voice_version) &&
                  ParseVersionDigits(keys["sig"], &config.sig_version);
  if (!ok) {
    *why = Utf8Text(path) + " has a malformed version";
    return false;
  }
  config.seed = std::strtoull(keys.count("seed") ? keys["seed"].c_str() : "1", nullptr, 10);
  return true;
}

bool SaveIni(const fs::path& path, const VirtualDeviceConfig& config) {
  std::ostringstream text;
  text << "[" << kSection << "]\n"
       << "model=" << config.model << "\n"
       << "fw=" << VersionDigitsText(config.fw_version) << "\n"
       << "db=" << DbVersionText(config.db_version) << "\n"
       << "voice=" << VersionDigitsText(config.voice_version) << "\n"
       << "sig=" << VersionDigitsText(config.sig_version) << "\n"
       << "seed=" << config.seed << "\n";
  const std::string bytes = text.str();
  return WriteWhole(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

bool VirtualDevice::OpenImage() {
  const fs::path dir = Utf8Path(image_dir_);
  std::error_code ec;
  const bool existing = fs::exists(dir / kImageIniFile, ec);
  if (!existing) {
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
      image_error_ = Utf8Text(dir) + " is not a folder";
      return false;
    }
    if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
      // Never mix a new device into files that belong to something else.
      image_error_ = Utf8Text(dir) + " is not empty and holds no " + kImageIniFile;
      return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
      image_error_ = "cannot create " + Utf8Text(dir) + ": " + ec.message();
      return false;
    }
    auto content = GenerateDeviceContent(config_.model, VersionsOf(config_), config_.seed);
    firmware_ = std::move(content.firmware);
    data_ = std::move(content.data);
    settings_ = std::move(content.settings);
    image_created_ = true;
    if (!SaveImage()) return false;
  }
  lock_ = std::make_unique<ImageLock>(Utf8Text(dir / kImageLockFile));
  if (existing) {
    if (!LoadImage()) return false;
  } else {
    NoteImageChanged();  // what was just written is what this object holds
  }
  files_ = std::make_unique<ImageFiles>();
  files_->firmware = OpenForUpdate(dir / kImageFirmwareFile);
  files_->data = OpenForUpdate(dir / kImageDataFile);
  files_->settings = OpenForUpdate(dir / kImageSettingsFile);
  if (!files_->firmware || !files_->data || !files_->settings) {
    image_error_ = "cannot open the memory files of " + Utf8Text(dir) + " for writing";
    files_.reset();
    return false;
  }
  return true;
}

bool VirtualDevice::ReadImageFiles() {
  const fs::path dir = Utf8Path(image_dir_);
  return LoadIni(dir / kImageIniFile, config_, &image_error_) &&
         ReadExact(dir / kImageFirmwareFile, firmware_, &image_error_) &&
         ReadExact(dir / kImageDataFile, data_, &image_error_) &&
         ReadExact(dir / kImageSettingsFile, settings_, &image_error_);
}

bool VirtualDevice::LoadImage() {
  std::error_code ec;
  if (!fs::exists(Utf8Path(image_dir_) / kImageLockFile, ec)) {
    // Nobody has taken the device yet (every taker makes the file), and a
    // folder this run refuses is left exactly as it was.
    if (!ReadImageFiles()) return false;
    loaded_count_ = 0;
    return true;
  }
  const ImageLock::Result taken = lock_->Take();
  if (taken == ImageLock::Result::kFailed) {
    image_error_ = lock_->Problem();
    return false;
  }
  const bool ok = ReadImageFiles();
  loaded_count_.reset();
  if (taken == ImageLock::Result::kHeld) {
    if (ok) loaded_count_ = lock_->Count();
    lock_->Give();
  }
  return ok;
}

VirtualTarget::Claim VirtualDevice::TakeForProcess() {
  if (!lock_ || !files_) return Claim::kTaken;  // in RAM: this process's own
  switch (lock_->Take()) {
    case ImageLock::Result::kHeld:
      break;
    case ImageLock::Result::kBusy:
      return Claim::kBusy;
    case ImageLock::Result::kFailed:
      return Claim::kFailed;
  }
  const std::uint64_t count = lock_->Count();
  if (loaded_count_ != count) {
    // Another program had the device since the memories were read.
    std::lock_guard lock(mutex_);
    if (!ReadImageFiles()) {
      lock_->Give();
      return Claim::kFailed;
    }
  }
  // Counted now rather than when given back: a program that ends without
  // giving the device back (killed in the middle of a write) still sends the
  // next one to the files.
  if (!lock_->SetCount(count + 1)) {
    lock_->Give();
    return Claim::kFailed;
  }
  loaded_count_ = count + 1;
  return Claim::kTaken;
}

void VirtualDevice::GiveBackFromProcess() {
  if (lock_) lock_->Give();
}

void VirtualDevice::NoteImageChanged() {
  // A holder's changes were counted when it took the device.
  if (!lock_ || lock_->Held() || lock_->Take() != ImageLock::Result::kHeld) return;
  const std::uint64_t count = lock_->Count() + 1;
  if (lock_->SetCount(count)) loaded_count_ = count;
  lock_->Give();
}

bool VirtualDevice::SaveImage() {
  if (image_dir_.empty()) return false;
  const fs::path dir = Utf8Path(image_dir_);
  std::lock_guard lock(mutex_);
  // Whole-file rewrites go through fresh handles; the write-through handles
  // stay valid because the files keep their names and sizes.
  const bool ok =
      WriteWhole(dir / kImageFirmwareFile, firmware_) && WriteWhole(dir / kImageDataFile, data_) &&
      WriteWhole(dir / kImageSettingsFile, settings_) && SaveIni(dir / kImageIniFile, config_);
  if (!ok) {
    image_error_ = "cannot write the image files of " + Utf8Text(dir);
    return false;
  }
  NoteImageChanged();
  return true;
}

bool VirtualDevice::WriteThrough(std::uint8_t area, std::uint32_t offset) {
  std::FILE* file = area == AREA_FIRMWARE ? files_->firmware.get()
                    : area == AREA_DATA   ? files_->data.get()
                                          : files_->settings.get();
  const std::uint8_t* block = MemoryBase(area) + offset;
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
         std::fwrite(block, 1, kBlockSize, file) == static_cast<std::size_t>(kBlockSize) &&
         std::fflush(file) == 0;
}

}  // namespace velmora::sim
