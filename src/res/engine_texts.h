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
// The firmware is blank, or lacks the signature of the connected model.
inline constexpr std::string_view kPackageNoFirmware =
    "В файле нет прошивки для этого устройства!!";

// A job stopped by the user between two blocks (velmora-cli, second Ctrl+C).
inline constexpr std::string_view kJobStopped =
    "Запись остановлена: устройство может быть записано не полностью!!";

// Why the menu job wrote nothing: without the settings file the device's
// settings would be replaced by defaults the user never saw.
inline constexpr std::string_view kMenuFileMissing =
    "Нет файла Parameters.ini: настройки меню не записаны!!";
inline constexpr std::string_view kMenuFileUnreadable =
    "Файл Parameters.ini не читается: настройки меню не записаны!!";
inline constexpr std::string_view kMenuSectionMissing =
    "В файле Parameters.ini нет раздела [Menu]: настройки меню не записаны!!";

// The window refuses to close while a job writes to the device.
inline constexpr std::string_view kJobRunning =
    "Идёт запись в устройство. Дождитесь окончания, не закрывайте программу и не отключайте "
    "устройство!";

// The service commands' own progress texts, and the question before ERASE.
inline constexpr std::string_view kReadingMemory = "Чтение памяти устройства..";
inline constexpr std::string_view kErasingMemory = "Стирание памяти устройства..";
inline constexpr std::string_view kEraseQuestion =
    "Вся память данных устройства (голос, база данных, блок S и настройки меню) будет стёрта "
    "без возможности восстановления. Продолжить?";

// Before a job writes, the device is backed up; a backup that lacks ranges
// the device did not give is kept, and the user decides whether to go on.
inline constexpr std::string_view kBackupIncompleteQuestion =
    "Резервная копия устройства неполная: часть памяти не удалось прочитать. Продолжить без "
    "полной резервной копии?";

// How a component or a job ended, where no other text of the program says it:
// a job that wrote nothing because it was refused, and a component the job
// did not reach or the model does not have.
inline constexpr std::string_view kResultRefused = "Отказано: ничего не записано";
inline constexpr std::string_view kResultNotPresent = "Нет";

}  // namespace txt
