/*
 * Reads a package against the model catalogue and reports what disagrees. ParsePackageName finds
 * the model and version fields in the file name; InspectPackage then takes the lengths from the
 * header, cuts out each component and compares the version in its content with the name. The four
 * version readers work on component bytes alone, so they need no header or name. Disagreements are
 * collected as texts in the report, and inspection goes on after most of them; only an unknown
 * model, a model without packages or a file shorter than its header ends it early. FormatReport
 * turns the result into printable lines.
 */
#include "packaging/package_inspector.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "device/model_catalogue.h"
#include "packages/package_header_layout.h"
#include "packages/wildcard_match.h"
#include "packaging/content_generator.h"
#include "packaging/known_image_fit.h"
#include "packaging/package_builder.h"
#include "versions/known_images.h"

namespace velmora::packaging {
namespace {

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The end shown is the last byte, not the one after it: offset 0x10 with length 0x20 gives
// 0x00000010..0x0000002F. A length of zero shows the offset twice instead of an end before the
// start.
std::string Span(std::uint64_t offset, std::uint64_t length) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%08llX..0x%08llX (0x%llX bytes)",
                static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(length ? offset + length - 1 : offset),
                static_cast<unsigned long long>(length));
  return text;
}

// The database header's characters are bytes of the file, not text: a byte
// that is no printable ASCII shows as U+FFFD, as device bytes do everywhere,
// so that the report stays text.
std::string Shown(const std::string& chars) {
  std::string text;
  for (char c : chars) {
    const auto byte = static_cast<unsigned char>(c);
    text += byte >= 0x20 && byte <= 0x7E ? std::string(1, c) : std::string("\xEF\xBF\xBD");
  }
  return text;
}

// The length of the character of valid UTF-8 that starts the text, or 0 when
// none does or it is a control character.
std::size_t PrintableCharLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (text.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  // Overlong forms, surrogates, code points past U+10FFFF and the C1 controls.
  static constexpr std::uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // The shortest code for the length exposes overlong forms: C0 80 decodes to 0, below the 0x80
  // that two bytes must reach. The bound of 0xA0 shuts out the C1 controls.
  const bool valid = code >= kShortest[length] && code >= 0xA0 && code <= 0x10FFFF &&
                     (code < 0xD800 || code > 0xDFFF);
  return valid ? length : 0;
}

// A file name, and the fields taken from it, are any bytes but "/" and zero:
// a line break in one would start a line of the report of its own (a
// "No inconsistencies." that the file did not earn). Characters of valid
// UTF-8 stay; a control character and a byte that starts no valid character
// show as U+FFFD, one per byte.
std::string ShownName(std::string_view name) {
  std::string text;
  while (!name.empty()) {
    const std::size_t length = PrintableCharLength(name);
    // Only the one refused byte is dropped, and reading resumes at the next. E2 41 therefore shows
    // as U+FFFD followed by "A", and the loop always advances.
    if (length == 0) {
      text += "\xEF\xBF\xBD";
      name.remove_prefix(1);
    } else {
      text.append(name.substr(0, length));
      name.remove_prefix(length);
    }
  }
  return text;
}

}  // namespace

// Tries the codes upwards and stops at the first match, so models sharing a pattern resolve to the
// lowest code. Without a match the model stays 0 and the fields stay empty.
NameInfo ParsePackageName(const std::string& file_name) {
  NameInfo info;
  for (int code = kMinModelCode; code <= kMaxModelCode; ++code) {
    const auto& model = ModelFor(code);
    if (model.pattern.empty()) continue;
    // Prefix and pattern are joined so that an index into the pattern is also an index into the
    // file name. This holds as long as each wildcard stands for exactly one character.
    const std::string pattern = std::string(model.prefix) + std::string(model.pattern);
    if (!WildcardMatch(pattern, file_name)) continue;
    info.model = code;
    // Fields in pattern order: F, V, D, S.
    std::string* fields[] = {&info.fw, &info.voice, &info.db, &info.sig};
    std::size_t field = 0;
    for (std::size_t i = 0; i < pattern.size() && field < 4;) {
      if (pattern[i] != '?') {
        ++i;
        continue;
      }
      std::size_t run = 0;
      while (i + run < pattern.size() && pattern[i + run] == '?') ++run;
      *fields[field++] = file_name.substr(i, run);
      i += run;
    }
    break;
  }
  return info;
}

// Looks in the table of known images first and falls back to the signature inside the image. The
// image must begin at the address where the model's firmware is written, not at device address 0.
std::optional<FoundVersion> FirmwareVersionIn(int model, std::span<const std::uint8_t> image) {
  const auto table = KnownFirmwareTable(model);
  if (!table.empty()) {
    VersionDigits found{};
    // Only a single match decides. With none or several the table cannot name one version, and the
    // signature is tried.
    if (CountKnownMatches(image, 0, table, &found) == 1) {
      return FoundVersion{found, "known-firmware table"};
    }
  }
  const std::uint32_t sig = FirmwareSignatureOffset(model);
  const std::uint32_t start = FirmwareImageStart(model);
  // Keeps the unsigned subtraction below from wrapping.
  if (sig < start) return std::nullopt;
  const std::uint32_t at = sig - start;
  if (image.size() < at + kFirmwareSignatureLength) return std::nullopt;
  if (!std::equal(kFirmwareMarker.begin(), kFirmwareMarker.end(), image.begin() + at)) {
    return std::nullopt;
  }
  // The byte at +3 of the signature is the model code and +4..+7 are the version digits. The code
  // is only recorded here, even when it differs from the model asked for; InspectPackage reports
  // the difference.
  FoundVersion version{{}, "signature of model " + std::to_string(image[at + 3])};
  std::copy_n(image.begin() + at + 4, 4, version.digits.begin());
  return version;
}

std::optional<FoundVersion> VoiceVersionIn(int model, std::span<const std::uint8_t> voice) {
  if (UsesKnownVoiceTable(model)) {
    VersionDigits found{};
    if (CountKnownMatches(voice, 0, KnownVoiceTable(), &found) == 1) {
      return FoundVersion{found, "known-voice table"};
    }
    // Model 2 knows its voice packs by the table alone.
    if (!(ModelFor(model).components & kHasDatabase)) return std::nullopt;
  }
  // Models with a database, and those that do not use the table, carry the version in the first
  // four bytes. An empty span, as left by a component that could not be taken, gives no version.
  if (voice.size() < 4) return std::nullopt;
  return FoundVersion{{voice[0], voice[1], voice[2], voice[3]}, "bytes 0..3"};
}

// The version characters are picked one by one from the positions in kDbHeaderVersionBytes,
// relative to the header. They are raw bytes and may be unprintable, so they go through Shown
// before being reported.
std::optional<DbVersionChars> DbVersionIn(std::span<const std::uint8_t> db) {
  if (db.size() < kDbHeaderOffset + kDbHeaderLength) return std::nullopt;
  DbVersionChars version{};
  for (std::size_t i = 0; i < version.size(); ++i) {
    version[i] = static_cast<char>(db[kDbHeaderOffset + kDbHeaderVersionBytes[i]]);
  }
  return version;
}

// Needs the whole block, because the version's device address is turned into an offset from the
// block's start. A shorter block yields no version.
std::optional<VersionDigits> SigVersionIn(std::span<const std::uint8_t> sig) {
  if (sig.size() < kSignatureBlockSize) return std::nullopt;
  const auto at = kSigVersionAddress - kSignatureBlockAddress;
  return VersionDigits{sig[at], sig[at + 1], sig[at + 2], sig[at + 3]};
}

PackageReport InspectPackage(const std::string& file_name, std::span<const std::uint8_t> bytes,
                             int model) {
  PackageReport report;
  report.file_name = file_name;
  report.size = bytes.size();
  report.name = ParsePackageName(file_name);
  auto problem = [&report](const std::string& text) { report.problems.push_back(text); };
  if (report.name.model == 0) problem("the name fits no model's pattern");
  // A model given by the caller wins over the name's, but a name that fits no pattern is still
  // reported.
  report.model = model ? model : report.name.model;
  if (report.model == 0) return report;
  const auto& info = ModelFor(report.model);
  if (info.pattern.empty() || info.fw_area_size == 0) {
    problem("model " + std::to_string(report.model) + " has no packages");
    return report;
  }
  const bool bare = !info.package_header;
  if (!bare && bytes.size() < kPackageHeaderSize) {
    problem("the file is shorter than the 16-byte header");
    return report;
  }
  if (!bare) {
    PackageHeaderBytes header_bytes{};
    std::copy_n(bytes.begin(), header_bytes.size(), header_bytes.begin());
    const PackageHeader header = DecodePackageHeader(header_bytes);
    report.fw_length = header.dwFwLength;
    report.voice_length = header.dwVoiceLength;
    report.db_length = header.dwDbLength;
    report.sig_length = header.wSigLength;
  } else {
    // A bare image has no header to give lengths, so the whole file counts as firmware.
    report.fw_length = static_cast<std::uint32_t>(bytes.size());
  }
  // Takes a component's bytes, or reports why it cannot.
  auto take = [&](ComponentInfo& c, std::uint64_t memory_room) -> std::span<const std::uint8_t> {
    // An excessive length is noted, yet the bytes are still returned if the file holds them, so
    // the version can be checked as well. Only a component running past the end of the file comes
    // back empty.
    if (c.length > kMaxComponentLength) {
      problem(c.label + ": length " + Hex(c.length) + " is above 8 MiB");
    } else if (c.length > memory_room) {
      problem(c.label + ": length " + Hex(c.length) + " is beyond the device's memory (" +
              Hex(memory_room) + " bytes)");
    }
    // The sum is made in 64 bits because the length comes from the file. In 32 bits, offset 0x10
    // plus 0xFFFFFFF8 would wrap to 8 and pass.
    if (std::uint64_t{c.offset} + c.length > bytes.size()) {
      problem(c.label + ": " + Span(c.offset, c.length) + " runs beyond the end of the file");
      return {};
    }
    return bytes.subspan(c.offset, c.length);
  };
  const std::uint32_t fw_room = info.fw_area_size - kFirmwareCompareOffset;
  for (int code : PackageSlotModels(report.model)) {
    const auto& slot = ModelFor(code);
    ComponentInfo c;
    c.model = code;
    c.label = "firmware (model " + std::to_string(code) + ")";
    c.offset = slot.fw_package_offset;
    // The header's firmware length spans all slots of a family, so it cannot serve as the length
    // of one fixed-size slot.
    c.length = slot.fw_fixed_length ? slot.fw_fixed_length : report.fw_length;
    const auto image = take(c, fw_room);
    if (!image.empty()) {
      if (auto v = FirmwareVersionIn(code, image)) {
        c.version = VersionDigitsText(v->digits);
        c.how = v->how;
      }
      // The slot holds the image from where the model writes it (0x6000 on 20 and 21).
      const std::uint32_t at = FirmwareSignatureOffset(code) - FirmwareImageStart(code);
      // This check does not depend on where the version came from: an image recognised by the
      // table still has the model in its signature compared with the slot's.
      if (image.size() >= at + kFirmwareSignatureLength &&
          std::equal(kFirmwareMarker.begin(), kFirmwareMarker.end(), image.begin() + at) &&
          image[at + 3] != code) {
        problem(c.label + ": the firmware signature names model " + std::to_string(image[at + 3]));
      }
      if (c.version.empty()) problem(c.label + ": no version found in the firmware");
      if (!report.name.fw.empty() && !c.version.empty() && c.version != report.name.fw) {
        problem(c.label + ": version " + c.version + " differs from the name's " +
                ShownName(report.name.fw));
      }
    }
    report.components.push_back(c);
  }
  VersionDigits name_fw{};
  // The name's firmware version is needed below to find where the database is written. When the
  // field is not valid digits, the model's fixed address is used instead.
  const bool fw_digits = ParseVersionDigits(report.name.fw, &name_fw);
  if (info.components & kHasVoice) {
    ComponentInfo c;
    c.label = "voice";
    c.offset = info.voice_package_offset;
    c.length = report.voice_length;
    const auto voice = take(c, info.data_area_size);
    if (auto v = VoiceVersionIn(report.model, voice)) {
      c.version = VersionDigitsText(v->digits);
      c.how = v->how;
    }
    // Unlike firmware, a voice without a version is reported only when the name promises one. The
    // empty version then differs from the name's field and shows as "(none)".
    if (!report.name.voice.empty() && c.version != report.name.voice) {
      problem("voice: version " + (c.version.empty() ? "(none)" : c.version) +
              " differs from the name's " + ShownName(report.name.voice));
    }
    report.components.push_back(c);
  }
  if (info.components & kHasDatabase) {
    ComponentInfo c;
    c.label = "database";
    c.offset = info.db_package_offset;
    c.length = report.db_length;
    report.db_address =
        fw_digits ? PackageDbAddress(report.model, name_fw) : FixedDatabaseAddress(report.model);
    // An address at or past the end of the data area leaves no room, where a plain unsigned
    // subtraction would wrap.
    const std::uint64_t room =
        info.data_area_size > report.db_address ? info.data_area_size - report.db_address : 0;
    const auto db = take(c, room);
    const auto found = DbVersionIn(db);
    if (found) {
      c.version = Shown(DbVersionText(*found));
      c.how = "header at +12";
    }
    // Compares in the form used for names, made by DbNameField from the raw characters as in
    // PackageName. The printable text in c.version is only for the message.
    if (!report.name.db.empty() && (!found || DbNameField(*found) != report.name.db)) {
      problem("database: version " + (c.version.empty() ? "(none)" : c.version) +
              " differs from the name's " + ShownName(report.name.db));
    }
    report.components.push_back(c);
  }
  if (HasSignatureBlock(report.model)) {
    ComponentInfo c;
    c.label = "signature block";
    c.offset = kSignaturePackageOffset;
    c.length = report.sig_length;
    const auto sig = take(c, kSignatureBlockSize);
    if (auto v = SigVersionIn(sig)) {
      c.version = VersionDigitsText(*v);
      c.how = "last four bytes";
    }
    if (!report.name.sig.empty() && c.version != report.name.sig) {
      problem("signature block: version " + (c.version.empty() ? "(none)" : c.version) +
              " differs from the name's " + ShownName(report.name.sig));
    }
    report.components.push_back(c);
  }
  return report;
}

std::string FormatReport(const PackageReport& report) {
  std::string out =
      "File: " + ShownName(report.file_name) + " (" + std::to_string(report.size) + " bytes)\n";
  // Model 0 must not reach the catalogue lookup, so every use of ModelFor in this function is
  // guarded.
  if (report.model) {
    const auto& info = ModelFor(report.model);
    out += "Model: " + std::to_string(report.model) + " " + std::string(info.name) + " (" +
           std::string(info.prefix) + std::string(info.pattern) + ")\n";
  } else {
    out += "Model: none\n";
  }
  const auto& n = report.name;
  if (n.model) {
    out += "Name versions: fw " + ShownName(n.fw);
    if (!n.voice.empty()) out += ", voice " + ShownName(n.voice);
    if (!n.db.empty()) out += ", db " + ShownName(n.db);
    if (!n.sig.empty()) out += ", sig " + ShownName(n.sig);
    out += "\n";
  }
  // The lengths print as 0x0 when inspection stopped before the header was decoded.
  if (report.model && (ModelFor(report.model).components & kHasVoice)) {
    out += "Header: dwFwLength " + Hex(report.fw_length) + ", dwVoiceLength " +
           Hex(report.voice_length) + ", dwDbLength " + Hex(report.db_length) + ", wSigLength " +
           Hex(report.sig_length) + "\n";
  }
  for (const auto& c : report.components) {
    out += c.label + ": " + Span(c.offset, c.length);
    // The address is kept in the report and not in the component, so the label picks the line it
    // belongs to. Changing the label in InspectPackage would lose this part.
    if (c.label == "database" && report.db_address) out += ", written at " + Hex(report.db_address);
    out += ", version " + (c.version.empty() ? std::string("not found") : c.version);
    if (!c.how.empty()) out += " (" + c.how + ")";
    out += "\n";
  }
  if (report.problems.empty()) {
    out += "No inconsistencies.\n";
  } else {
    // Problem texts are printed as they stand, so whatever they quote from the file name must have
    // passed through ShownName when they were made.
    for (const auto& p : report.problems) out += "Problem: " + p + "\n";
  }
  return out;
}

}  // namespace velmora::packaging
