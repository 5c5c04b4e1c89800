// Texts of the update engine that the device family's own updater never had:
// why a package is refused before anything is written to the device. They
// take the place of the status display's "готов" and stay until the next job.
#pragma once

#include <string_view>

namespace txt {

inline constexpr std::string_view kPackageTruncated =
    "Файл прошивки повреждён: не хватает данных!!";
inline constexpr std::string_view kPackageTooLarge =
    "Файл прошивки не помещается в память устройства!!";
inline constexpr std::string_view kPackageWrongModel = "Файл прошивки для другой модели!!";
inline constexpr std::string_view kPackageBadFwField = "Неверная версия прошивки в имени файла!!";
inline constexpr std::string_view kPackageBadSignature = "Неполный блок S в файле прошивки!!";

}  // namespace txt
