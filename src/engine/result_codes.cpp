/*
 * Turns three failure codes into their status texts; any other code gives an empty view, which
 * RunJob shows as blank.
 */
#include "engine/result_codes.h"

#include "res/texts.h"

namespace velmora {

std::string_view ResultCodeText(int code) {
  switch (code) {
    case kCodeVerifyFailed:
      return txt::kVerifyError;
    case kCodeReadFailed:
      return txt::kConnectionError;
    case kCodeFileNotOpened:
      return txt::kFileOpenError;
    default:
      return {};
  }
}

}  // namespace velmora
