// Names for assistive technology (screen readers) of the window's controls
// that show no text of their own, or show a value rather than what they are.
// Only the window shows them.
#pragma once

#include <string_view>

namespace txt {

// Both source names open with the same word, so either choice heard alone still says what is being
// chosen.
inline constexpr std::string_view kNameSourceServer = "Источник: сервер";
inline constexpr std::string_view kNameSourceLocal = "Источник: файл прошивки";
inline constexpr std::string_view kNamePackagePath = "Файл прошивки";
inline constexpr std::string_view kNameVoiceList = "Вариант голоса";
inline constexpr std::string_view kNameStatus = "Состояние";
// Says where the logo leads as well as what it is, whereas kNameMenuPicture names the picture
// alone.
inline constexpr std::string_view kNameLogo = "Логотип Velmora: страница устройства на сайте";
inline constexpr std::string_view kNameModel = "Модель устройства";
// Three groups of four start here: versions in the device, versions in the file, then results,
// each in the order firmware, voice, БД, S. The shared wording of a group is what tells its names
// from the same component's names in the other two.
inline constexpr std::string_view kNameInstalledFw = "Версия прошивки в устройстве";
inline constexpr std::string_view kNameInstalledVoice = "Версия голоса в устройстве";
inline constexpr std::string_view kNameInstalledDb = "Версия БД в устройстве";
inline constexpr std::string_view kNameInstalledSig = "Версия S в устройстве";
inline constexpr std::string_view kNamePackageFw = "Версия прошивки в файле";
inline constexpr std::string_view kNamePackageVoice = "Версия голоса в файле";
inline constexpr std::string_view kNamePackageDb = "Версия БД в файле";
inline constexpr std::string_view kNamePackageSig = "Версия S в файле";
// Values such as "Same" or "Обновлено" fit any component, so the name must say which one is meant.
inline constexpr std::string_view kNameResultFw = "Результат: прошивка";
inline constexpr std::string_view kNameResultVoice = "Результат: голос";
inline constexpr std::string_view kNameResultDb = "Результат: БД";
inline constexpr std::string_view kNameResultSig = "Результат: блок S";
inline constexpr std::string_view kNameServiceFrame = "Служебные данные";
inline constexpr std::string_view kNameAboutIcon = "Значок программы";
inline constexpr std::string_view kNameMenuPicture = "Логотип Velmora";

}  // namespace txt
