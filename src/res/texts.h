// Every user-visible text of the main window, the engine and the about box,
// held once, in UTF-8, exactly as the user sees it. The texts of the menu
// settings dialog live in menu_texts.h beside this file.
//
// Note: "Oшибка проверить" and "Oшибка" begin with the Latin capital O.
#pragma once

#include <string_view>

namespace txt {

// Window captions and the about box.
inline constexpr std::string_view kMainCaption = "Velmora Updater v6.10";
inline constexpr std::string_view kAboutMenuItem = "Brisal_Updater 정보(&A)...";
inline constexpr std::string_view kAboutCaption = "Brisal_Updater 정보";
inline constexpr std::string_view kAboutVersion = "Brisal_Updater, 버전 1.0";
inline constexpr std::string_view kAboutOk = "확인";
// The about box's second line (this port's own).
inline constexpr std::string_view kAboutCopyright = "Copyright (C) Velmora";

// Main window controls.
inline constexpr std::string_view kRadioFullUpdate = "FW+БД+ГОЛОС";
inline constexpr std::string_view kRadioMenu = "Меню";
inline constexpr std::string_view kButtonEnd = "End";
inline constexpr std::string_view kGroupDevice = "Velmora";
inline constexpr std::string_view kLabelModel = "Модель :";
inline constexpr std::string_view kGroupLocalUpload = "Выбор данных для загрузки";
inline constexpr std::string_view kButtonOpen = "Открыть";
inline constexpr std::string_view kLabelFile = "Файл";
inline constexpr std::string_view kButtonUpload = "Загрузить в устройство";
inline constexpr std::string_view kLabelFwVersion = "Версия :";
inline constexpr std::string_view kLabelDbVersion = "БД Версия :";
inline constexpr std::string_view kButtonMenuSettings = "Настройки меню";
inline constexpr std::string_view kStatic = "Static";
inline constexpr std::string_view kRowFirmware = "Версия";
inline constexpr std::string_view kRowVoice = "ГОЛОС";
inline constexpr std::string_view kRowDatabase = "БД";
inline constexpr std::string_view kRowSignature = "Версия S";
inline constexpr std::string_view kLabelVoiceVersion = "ГОЛОС Версия :";
inline constexpr std::string_view kCheckVerify = "проверить";
inline constexpr std::string_view kLabelServiceSig = "Версия1 :";
inline constexpr std::string_view kButtonRead = "READ";
inline constexpr std::string_view kButtonErase = "ERASE";
inline constexpr std::string_view kGroupServer = "Загрузка последней прошивки с сервера";
inline constexpr std::string_view kButtonDownload = "Загрузить";
inline constexpr std::string_view kLabelVoiceList = "ГОЛОС :";
inline constexpr std::string_view kFileFilter = "Bin file(*.bin)";

// Field fillers.
inline constexpr std::string_view kTwelveSpaces = "            ";
inline constexpr std::string_view kFourteenSpaces = "              ";

// Status display.
inline constexpr std::string_view kSearching = "Поиск может занять 1-2мин.. Пжл, подождите!";
inline constexpr std::string_view kReady = "готов";
inline constexpr std::string_view kCheckingVersion = "Проверка версии ПО..";
inline constexpr std::string_view kConnectionError = "Ошибка соединения!!";
inline constexpr std::string_view kPackageNotFound = "Файл прошивки не найден!!";
inline constexpr std::string_view kFileOpenError = "Ошибка открытия файла!!";
inline constexpr std::string_view kReconnectUsb = "Переподключите USB кабель!!";
inline constexpr std::string_view kOldHardware = "BRISAL - Обнаружено устройство старого типа!!";

// Result fields of the components.
inline constexpr std::string_view kSame = "Same";
inline constexpr std::string_view kUpdating = "Обновляется..";
inline constexpr std::string_view kUpdated = "Обновлено";
inline constexpr std::string_view kVerifying = "проверка..";
inline constexpr std::string_view kVerifyError = "Oшибка проверить";

// Message boxes.
inline constexpr std::string_view kUpdateManually = "Пожалуйста, обновите устройство вручную с сайта!";
inline constexpr std::string_view kFirmwareUpdated =
    "Прошивка успешно обновлена! \nПри следующем включении устройства сделайте сброс на "
    "Заводские установки!";
inline constexpr std::string_view kDatabaseUpdated = "База данных успешно обновлена!";
inline constexpr std::string_view kCannotUpdate =
    "Невозможно произвести обновление.\nПожалуйста, переподключите USB кабель и повторите "
    "попытку...";
inline constexpr std::string_view kErrorCaption = "Oшибка";

// Voice variants, by index.
inline constexpr std::string_view kVoiceVariants[5] = {
    "женский голос", "женский урезанный голос", "мужской голос", "мужской урезанный голос",
    "казахский язык"};

// Texts of this port that the device family never had: what the user is told
// when the device cannot be opened for lack of rights. On Windows raw disk
// access is an administrator's right.
#ifdef _WIN32
inline constexpr std::string_view kNoAccessHint =
    "Нет доступа к устройству: запустите программу от имени администратора";
#else
inline constexpr std::string_view kNoAccessHint =
    "Нет доступа к устройству: установите правило udev из packaging/ или запустите от root";
#endif

// A device another program has open (another window, a second velmora-cli,
// another station on the same network folder): it is there, but not ours
// until that program lets it go. A format: the drive's number fills %d.
inline constexpr const char* kDeviceInUse = "Устройство на диске %d занято другой программой";

// What the window tells the user after a job that failed, while the window
// still shows what the job left; and why the window cannot open at all.
inline constexpr std::string_view kDeviceLostWhileWriting =
    "Устройство перестало отвечать во время записи и может быть записано не полностью.\n"
    "Подключите устройство заново и обновите его ещё раз.";
inline constexpr std::string_view kWriteFailed =
    "Запись в устройство завершилась с ошибкой: устройство может быть записано не полностью.\n"
    "Обновите устройство ещё раз; если ошибка повторится, подключите его заново.";
inline constexpr std::string_view kReadInterrupted =
    "Устройство перестало отвечать во время чтения: память устройства прочитана не полностью.\n"
    "Подключите устройство заново и повторите чтение.";
// The line after a failure that a command of the job caused: what the device
// (or the system between it and us) said, as DescribeDeviceError words it.
inline constexpr std::string_view kDeviceErrorLabel = "Ошибка устройства: ";
inline constexpr std::string_view kNoDisplay =
    "Нет дисплея, на котором можно открыть окно. Запустите программу на виртуальном X-сервере "
    "(xvfb-run velmora-updater) или работайте в командной строке: velmora-cli --help.";

}  // namespace txt
