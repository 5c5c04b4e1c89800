#include "device/result_codes.h"

#include "res/engine_texts.h"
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
    case kCodeStopped:
      return txt::kJobStopped;
    default:
      return {};
  }
}

}  // namespace velmora
