#include "cli/json_output.h"

#include <charconv>
#include <cstdio>

#include "device/model_catalogue.h"
#include "platform/language.h"

namespace velmora::cli {

std::string JsonLine(const Json& value) {
  // The library throws on bytes that are not UTF-8 unless told to replace them.
  const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The library writes \b and \f and leaves DEL as it is, where the program
  // has always written \u0008, \u000c and \u007f. A backslash in the output
  // always starts an escape, so pairs are taken whole: "\\b" stays as it is.
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char c = dumped[i];
    if (c == '\\' && i + 1 < dumped.size()) {
      const char escaped = dumped[++i];
      if (escaped == 'b') {
        out += "\\u0008";
      } else if (escaped == 'f') {
        out += "\\u000c";
      } else {
        out += c;
        out += escaped;
      }
    } else if (c == '\x7F') {
      out += "\\u007f";
    } else {
      out += c;
    }
  }
  return out;
}

Json DisplayText(std::string_view russian) { return std::string(Tr(russian)); }

Json TextOrNull(std::string_view text) {
  return text.empty() ? Json(nullptr) : Json(std::string(text));
}

Json CodeJson(StableCode code) { return std::string(StableCodeName(code)); }

Json ResultsJson(const ComponentCodes& codes) {
  Json results = Json::object();
  for (const auto& [key, code] : codes) results[key] = CodeJson(code);
  return results;
}

StableCode OverallCode(const ComponentCodes& codes) {
  bool updated = false;
  for (const auto& [key, code] : codes) {
    if (code == StableCode::kUpdated) {
      updated = true;
    } else if (code != StableCode::kSame && code != StableCode::kNotPresent) {
      return code;
    }
  }
  return updated ? StableCode::kUpdated : StableCode::kSame;
}

StableCode FailureCode(StableCode overall) {
  return overall == StableCode::kSame || overall == StableCode::kUpdated ? StableCode::kNotPresent
                                                                         : overall;
}

Json FailureJson(StableCode code, std::string_view text) {
  Json failure = Json::object();
  failure["code"] = CodeJson(code);
  failure["text"] = DisplayText(text.empty() ? StableCodeText(code) : text);
  return failure;
}

Json VersionCodes(const DeviceIdentity& identity) {
  // A field without a version is a failure only where the model has the part
  // (an unknown model's parts are not known: it might).
  const unsigned parts = ModelFor(identity.nModel).components;
  const auto code = [parts](unsigned part, bool missing) {
    if (!missing) return Json(std::string(kVersionRead));
    const bool has_part = parts == 0 || (parts & part) != 0;
    return Json(std::string(has_part ? kVersionUnknown : kVersionNotPresent));
  };
  Json codes = Json::object();
  codes["firmware"] = code(kHasFirmware, IsMissing(identity.abFwVersion));
  codes["voice"] = code(kHasVoice, IsMissing(identity.abVoiceVersion));
  codes["database"] = code(kHasDatabase, IsMissing(identity.acDbVersion));
  codes["signature"] = ShowsSignatureVersion(identity.nModel)
                           ? code(kHasSignature, IsMissing(identity.abSigVersion))
                           : Json(std::string(kVersionNotPresent));
  return codes;
}

Json DeviceErrorJson(const std::optional<DeviceErrorInfo>& error) {
  if (!error) return nullptr;
  Json said = Json::object();
  said["kind"] = std::string(DeviceErrorCode(error->kind));
  said["sense_key"] = error->kind == DeviceErrorKind::kCheckCondition
                          ? Json(static_cast<int>(error->sense_key))
                          : Json(nullptr);
  return said;
}

Json OneDecimal(double value) {
  // The text printf makes, read back: the library then prints the shortest
  // text that reads as the same double, which is this one ("2.0" included).
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%.1f", value);
  double rounded = 0;
  if (length <= 0 || length >= static_cast<int>(sizeof text) ||
      std::from_chars(text, text + length, rounded).ec != std::errc()) {
    return value;
  }
  return rounded;
}

}  // namespace velmora::cli
