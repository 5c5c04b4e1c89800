/*
 * Turns --simulate texts into specs and specs into devices on one virtual backend.
 * ParseSimulateSpec splits the text at commas, sends a replay to ParseReplaySpec and otherwise
 * fills a device configuration key by key, noting in `given` which identity keys were named.
 * AttachSimulatedDevices then loads or builds each device, refuses shared drives and folders, and
 * uses `given` to compare only the named keys with what an existing image holds. The first problem
 * ends either step with its reason.
 */
#include "sim/simulate_spec.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>

#include "device/model_catalogue.h"
#include "platform/utf8_path.h"
#include "packaging/component_versions.h"
#include "packaging/known_image_fit.h"
#include "sim/replay_target.h"
#include "versions/known_images.h"

namespace velmora::sim {

// The versions and content the virtual device holds are the packages'.
using namespace packaging;
namespace {

// An empty text gives no parts and a separator at the very end adds none, but an empty part in the
// middle is kept: "3,,seed=1" gives three parts, and the empty one is later refused as an unknown
// key.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

bool ParseInt(const std::string& text, long long min, long long max, long long* out) {
  long long value = 0;
  int base = 10;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // Only a 0x prefix changes the base; a leading zero does not, so "050" is 50. The size test
  // leaves a bare "0x" to the decimal reading, which stops at the x and fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  auto [ptr, ec] = std::from_chars(begin, end, value, base);
  // The whole text must be used up, so "12k" is refused, as is a number too large for long long.
  if (ec != std::errc() || ptr != end || begin == end || value < min || value > max) return false;
  *out = value;
  return true;
}

// Seconds with up to three decimals ("2", "0.5"), at most a day.
bool ParseSeconds(const std::string& text, std::chrono::milliseconds* out) {
  const auto dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Refuses "2." as well as a fourth decimal, which milliseconds could not hold.
  if (dot != std::string::npos && (fraction.empty() || fraction.size() > 3)) return false;
  long long seconds = 0, millis = 0;
  // ParseInt would also take hexadecimal, so the digit test keeps "0x10" from passing as 16
  // seconds. An empty whole part fails too: half a second is "0.5", not ".5".
  if (!ParseInt(whole, 0, 86400, &seconds) || whole.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  if (!fraction.empty()) {
    if (fraction.find_first_not_of("0123456789") != std::string::npos) return false;
    // Padding on the right turns the decimals into milliseconds: "0.5" gives "500", "1.25" gives
    // 1250 ms in total, and "0.05" gives "050", which is 50.
    fraction.resize(3, '0');
    if (!ParseInt(fraction, 0, 999, &millis)) return false;
  }
  *out = std::chrono::milliseconds(seconds * 1000 + millis);
  return true;
}

// AREA:ADDR[:N]; N left out means always.
bool ParseBlockFault(const std::string& text, BlockFault* out) {
  const auto parts = Split(text, ':');
  if (parts.size() < 2 || parts.size() > 3) return false;
  // The -1 stays when N is left out: VirtualDevice counts down positive values only, so such a
  // fault never runs out.
  long long area = 0, address = 0, times = -1;
  if (!ParseInt(parts[0], 0, 2, &area) || !ParseInt(parts[1], 0, 0xFFFFFFFFLL, &address)) {
    return false;
  }
  if (parts.size() == 3 && !ParseInt(parts[2], 1, 1000000, &times)) return false;
  out->area = static_cast<std::uint8_t>(area);
  // This is a byte address: VirtualDevice divides it by kBlockSize to find the block, and for a
  // bad write the remainder selects the byte that is flipped.
  out->address = static_cast<std::uint32_t>(address);
  out->times = static_cast<int>(times);
  return true;
}

// Empty when model 2 can recognise the voice version, otherwise why not.
std::string Model2VoiceProblem(const VersionDigits& voice) {
  const auto rows = KnownVoiceTable();
  const int row = RowOfVersion(rows, voice);
  std::string recognised;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The row counts itself, so more than one match means another version has the same checksum.
    // Such rows are left out of the versions the messages offer.
    const bool twin = std::count_if(rows.begin(), rows.end(), [&](const KnownImageRow& other) {
                        return other.bSum == rows[i].bSum;
                      }) > 1;
    if (twin) continue;
    recognised += (recognised.empty() ? "" : ", ") + VersionDigitsText(rows[i].abVersion);
  }
  if (row < 0) {
    return "model 2 knows its voice pack only by the known-voice table; voice must be one of " +
           recognised;
  }
  // The version is in the table, but it is usable only if no other row shares its checksum.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (static_cast<int>(i) != row && rows[i].bSum == rows[row].bSum) {
      return "model 2 cannot tell voice " + VersionDigitsText(voice) + " from " +
             VersionDigitsText(rows[i].abVersion) + " (same checksum over its 2 MiB); use one of " +
             recognised;
    }
  }
  return {};
}

}  // namespace

Result<SimulateSpec> ParseSimulateSpec(const std::string& text) {
  auto fail = [&text](const std::string& why) { return Fail("--simulate " + text + ": " + why); };
  const auto parts = Split(text, ',');
  if (parts.empty()) return fail("a model code is required");
  // Tested before the model code, since a replay has none and takes its own small set of keys.
  if (IsReplaySpec(parts[0])) {
    auto replay = ParseReplaySpec(parts);
    if (!replay) return fail(replay.error());
    return replay;
  }
  SimulateSpec spec;
  spec.device.generate = true;
  long long model = 0;
  if (!ParseInt(parts[0], 1, kMaxModelCode, &model)) {
    return fail("the model must be a number from 1 to 23");
  }
  spec.device.model = static_cast<int>(model);
  std::optional<std::chrono::milliseconds> arrive, leave;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto eq = parts[i].find('=');
    const bool has_value = eq != std::string::npos;
    // Only the first '=' separates, so an image folder may contain one. Without any '=', substr
    // takes the whole part as the key. A repeated key overrides the earlier value, except
    // fail-read and bad-write, which add a fault each time.
    const std::string key = parts[i].substr(0, eq);
    const std::string value = has_value ? parts[i].substr(eq + 1) : "";
    long long number = 0;
    auto& device = spec.device;
    // The two flags count only without a value: "no-signature=1" runs through to the unknown key
    // error.
    if (!has_value && key == "no-signature") {
      device.signature = false;
    } else if (!has_value && key == "refuse-first-block") {
      device.refuse_first_block = true;
    } else if (!has_value) {
      return fail("unknown key '" + key + "'");
    } else if (key == "drive") {
      if (!ParseInt(value, 0, 25, &number)) return fail("drive must be 0..25");
      spec.drive = static_cast<int>(number);
    } else if (key == "model-byte") {
      // VirtualDevice falls back on the model code only while this is negative, so 0 is a real
      // value to answer with.
      if (!ParseInt(value, 0, 255, &number)) return fail("model-byte must be 0..255");
      device.model_byte = static_cast<int>(number);
    } else if (key == "fw") {
      if (!ParseVersionDigits(value, &device.fw_version)) return fail("fw takes four digits");
      spec.given |= kGivenFw;
    } else if (key == "voice") {
      if (!ParseVersionDigits(value, &device.voice_version)) return fail("voice takes four digits");
      spec.given |= kGivenVoice;
    } else if (key == "sig") {
      if (!ParseVersionDigits(value, &device.sig_version)) return fail("sig takes four digits");
      spec.given |= kGivenSig;
    } else if (key == "db") {
      if (!ParseDbVersion(value, &device.db_version)) {
        return fail("db takes six or eight characters");
      }
      spec.given |= kGivenDb;
    } else if (key == "seed") {
      // The upper limit is the largest long long, the type ParseInt reads into, though the seed
      // itself is unsigned.
      if (!ParseInt(value, 0, 0x7FFFFFFFFFFFFFFFLL, &number)) return fail("seed must be a number");
      device.seed = static_cast<std::uint64_t>(number);
      spec.given |= kGivenSeed;
    } else if (key == "image") {
      if (value.empty()) return fail("image takes a folder");
      device.image_dir = value;
    } else if (key == "latency-us") {
      if (!ParseInt(value, 0, 10000000, &number)) return fail("latency-us must be 0..10000000");
      device.latency_us = static_cast<unsigned>(number);
    } else if (key == "unplug-after") {
      // Identify commands count as well, and 0 gives a device that answers nothing from the start.
      if (!ParseInt(value, 0, 0x7FFFFFFF, &number)) return fail("unplug-after takes a count");
      device.unplug_after = static_cast<int>(number);
    } else if (key == "arrive" || key == "leave") {
      std::chrono::milliseconds time{};
      if (!ParseSeconds(value, &time)) {
        return fail(key + " takes seconds from 0 to 86400 (up to three decimals)");
      }
      (key == "arrive" ? arrive : leave) = time;
    } else if (key == "fail-read" || key == "bad-write") {
      BlockFault fault;
      if (!ParseBlockFault(value, &fault)) {
        return fail(key + " takes AREA:ADDR[:N] (area 0..2, address decimal or 0x-hex, N >= 1)");
      }
      (key == "fail-read" ? device.fail_reads : device.bad_writes).push_back(fault);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  // Leaving is counted from the arrival when both are given.
  if (arrive) spec.presence.arrive = *arrive;
  // Done after the loop so that the order of the keys does not matter: arrive=2,leave=3 and
  // leave=3,arrive=2 both leave at 5000 ms.
  if (leave) spec.presence.leave = spec.presence.arrive + *leave;
  if (leave && *leave == std::chrono::milliseconds(0)) {
    return fail("leave must be after the arrival");
  }
  // Model 2 knows its voice pack by the known-voice table alone: a version the
  // table does not tell apart would give a device whose voice nobody can read.
  if (spec.device.model == 2 && (spec.given & kGivenVoice)) {
    // Checked once all keys are read, and only for a voice that was named; the configuration's
    // default is not tested here.
    if (const std::string why = Model2VoiceProblem(spec.device.voice_version); !why.empty()) {
      return fail(why);
    }
  }
  return spec;
}

namespace {

// An image folder that already existed keeps its own versions; keys that
// contradict them are an error rather than silently ignored.
std::string Disagreement(const SimulateSpec& spec, const VirtualDeviceConfig& stored) {
  // Answers the first named key that differs, spelled as the user typed it, because the caller
  // puts it into the message. Keys that were not named never disagree.
  const auto& asked = spec.device;
  if ((spec.given & kGivenFw) && asked.fw_version != stored.fw_version) return "fw";
  if ((spec.given & kGivenDb) && asked.db_version != stored.db_version) return "db";
  if ((spec.given & kGivenVoice) && asked.voice_version != stored.voice_version) return "voice";
  if ((spec.given & kGivenSig) && asked.sig_version != stored.sig_version) return "sig";
  if ((spec.given & kGivenSeed) && asked.seed != stored.seed) return "seed";
  return {};
}

}  // namespace

Result<std::shared_ptr<VirtualBackend>> AttachSimulatedDevices(
    const std::vector<SimulateSpec>& specs) {
  auto backend = std::make_shared<VirtualBackend>();
  auto fail = [](std::string why) { return Fail(std::move(why)); };
  std::set<int> drives;
  std::set<std::string> folders;
  for (const auto& spec : specs) {
    if (!spec.replay_file.empty()) {
      auto replay = LoadReplayTarget(spec.replay_file, spec.drive);
      if (!replay) return fail(std::move(replay.error()));
      // Checked only after loading, because a replay without drive=N learns its drive from the
      // recording.
      if (!drives.insert(replay->drive).second) {
        return fail("two simulated devices on drive " + std::to_string(replay->drive));
      }
      backend->Attach(replay->drive, replay->target, spec.presence);
      continue;
    }
    if (!drives.insert(spec.drive).second) {
      return fail("two simulated devices on drive " + std::to_string(spec.drive));
    }
    if (!spec.device.image_dir.empty()) {
      std::error_code ec;
      auto folder =
          Utf8Text(std::filesystem::weakly_canonical(Utf8Path(spec.device.image_dir), ec));
      // Resolved paths are compared, so two spellings of one folder, such as "dev" and "x/../dev",
      // meet as the same entry. When resolving fails, the text as given stands in.
      if (!folders.insert(ec ? spec.device.image_dir : folder).second) {
        return fail("two simulated devices in the image folder " + spec.device.image_dir);
      }
    }
    auto device = std::make_shared<VirtualDevice>(spec.device);
    if (!device->ImageError().empty()) return fail("image " + device->ImageError());
    // A folder created just now cannot disagree, since it was made from this very spec; only one
    // that existed before is compared.
    if (device->HasImage() && !device->ImageCreated()) {
      const auto key = Disagreement(spec, device->Config());
      if (!key.empty()) {
        return fail("the image folder " + spec.device.image_dir + " holds another " + key +
                    " than the one given; leave " + key + "= out or use a new folder");
      }
    }
    backend->Attach(spec.drive, device, spec.presence);
  }
  return backend;
}

}  // namespace velmora::sim
