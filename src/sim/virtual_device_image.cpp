// The image folder of a virtual device: firmware.bin, data.bin and
// settings.bin hold the raw memories, device.ini the model and the versions.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "device/model_catalogue.h"
#include "sim/content_generator.h"
#include "sim/image_files.h"
#include "sim/virtual_device.h"

namespace velmora::sim {
namespace {

namespace fs = std::filesystem;
constexpr const char* kSection = "device";

FilePtr OpenForUpdate(const fs::path& path) {
  return FilePtr(std::fopen(path.string().c_str(), "r+b"));
}

bool WriteWhole(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  FilePtr file(std::fopen(path.string().c_str(), "wb"));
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
    *why = path.string() + " is missing";
    return false;
  }
  if (size != memory.size()) {
    *why = path.string() + " holds " + std::to_string(size) + " bytes, the memory " +
           std::to_string(memory.size());
    return false;
  }
  FilePtr file(std::fopen(path.string().c_str(), "rb"));
  if (!file || (!memory.empty() &&
                std::fread(memory.data(), 1, memory.size(), file.get()) != memory.size())) {
    *why = "cannot read " + path.string();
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
    *why = "cannot read " + path.string();
    return false;
  }
  const std::string model = keys["model"];
  if (model != std::to_string(config.model)) {
    *why = path.parent_path().string() + " holds a device of model " +
           (model.empty() ? std::string("?") : model) + ", not " + std::to_string(config.model);
    return false;
  }
  const bool ok = ParseVersionDigits(keys["fw"], &config.fw_version) &&
                  ParseDbVersion(keys["db"], &config.db_version) &&
                  ParseVersionDigits(keys["voice"], &config.voice_version) &&
                  ParseVersionDigits(keys["sig"], &config.sig_version);
  if (!ok) {
    *why = path.string() + " has a malformed version";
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
  const fs::path dir(image_dir_);
  std::error_code ec;
  if (fs::exists(dir / kImageIniFile, ec)) {
    if (!LoadIni(dir / kImageIniFile, config_, &image_error_)) return false;
    if (!ReadExact(dir / kImageFirmwareFile, firmware_, &image_error_) ||
        !ReadExact(dir / kImageDataFile, data_, &image_error_) ||
        !ReadExact(dir / kImageSettingsFile, settings_, &image_error_)) {
      return false;
    }
  } else {
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
      image_error_ = dir.string() + " is not a folder";
      return false;
    }
    if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
      // Never mix a new device into files that belong to something else.
      image_error_ = dir.string() + " is not empty and holds no " + kImageIniFile;
      return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
      image_error_ = "cannot create " + dir.string() + ": " + ec.message();
      return false;
    }
    auto content = GenerateDeviceContent(config_.model, VersionsOf(config_), config_.seed);
    firmware_ = std::move(content.firmware);
    data_ = std::move(content.data);
    settings_ = std::move(content.settings);
    image_created_ = true;
    if (!SaveImage()) return false;
  }
  files_ = std::make_unique<ImageFiles>();
  files_->firmware = OpenForUpdate(dir / kImageFirmwareFile);
  files_->data = OpenForUpdate(dir / kImageDataFile);
  files_->settings = OpenForUpdate(dir / kImageSettingsFile);
  if (!files_->firmware || !files_->data || !files_->settings) {
    image_error_ = "cannot open the memory files of " + dir.string() + " for writing";
    files_.reset();
    return false;
  }
  return true;
}

bool VirtualDevice::SaveImage() {
  if (image_dir_.empty()) return false;
  const fs::path dir(image_dir_);
  std::lock_guard lock(mutex_);
  // Whole-file rewrites go through fresh handles; the write-through handles
  // stay valid because the files keep their names and sizes.
  const bool ok =
      WriteWhole(dir / kImageFirmwareFile, firmware_) && WriteWhole(dir / kImageDataFile, data_) &&
      WriteWhole(dir / kImageSettingsFile, settings_) && SaveIni(dir / kImageIniFile, config_);
  if (!ok) image_error_ = "cannot write the image files of " + dir.string();
  return ok;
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
