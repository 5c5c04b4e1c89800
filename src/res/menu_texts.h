// Every text of the menu settings dialog, in UTF-8, exactly as the user sees
// it: caption, group captions, buttons, the label and the list entries of each
// byte of the settings block, and the tooltips of the first eighteen lists.
//
// Note the mixed scripts the device's own menu uses: "ВыкMCK", "СТРЕЛКА M" and
// "Значок F" carry Latin letters, "AвтоМагистраль" begins with a Latin A, and
// "Вкл/Выкл Х-диапазона" uses the Cyrillic Х.
#pragma once

#include <string_view>

namespace txt {

// Dialog frame.
inline constexpr std::string_view kMenuCaption = "Настройка МЕНЮ";
inline constexpr std::string_view kMenuGroupRadar = "Стац.Радар";
inline constexpr std::string_view kMenuGroupSmartGps = "Смарт GPS";
inline constexpr std::string_view kMenuGroupFilters = "Фильтры";
inline constexpr std::string_view kMenuGroupDatabases = "Базы данных";
inline constexpr std::string_view kMenuButtonSave = "Сохранить";
inline constexpr std::string_view kMenuButtonDefaults = "По умолч";
inline constexpr std::string_view kMenuButtonOk = "OK";
inline constexpr std::string_view kMenuButtonCancel = "Отменить";

// The label beside the list of each byte, by byte.
inline constexpr std::string_view kMenuLabels[45] = {
    "Язык ",
    "X",
    "Ku",
    "Ka",
    "K",
    "СТРЕЛКА",
    "Laser",
    "Смарт GPS",
    "Трасса",
    "Город1 ",
    "Город2",
    "Город3",
    "ВыкРадЧасти",
    "АвтоВыкЗвук",
    "АвтоГород ",
    "АвтоТрасса",
    "МаксСкор",
    "ПревышСкор",
    "Маломощный радар",
    "Система ПОТОК",
    "СТРЕЛКА",
    "СТРЕЛКА Видеоблок",
    "Светофор",
    "ЖД переезд",
    "Мобильный радар",
    "Пост ДПС",
    "КСС",
    "Муляж радара",
    "Стационарный радар",
    "Грузовой контроль",
    "Остановка или стоянка",
    "СТРЕЛКА M",
    "РОБОТ",
    "Чувствит. магист-ль",
    "Чувствит. трасса",
    "Индикатор фильтра ",
    "Автовыкл. дисплея",
    "Заставка экрана",
    "Анимация",
    "Магистраль",
    "AвтоМагистраль",
    "АвтоЭкстра MUTE",
    "Экстра MUTE GPS",
    "Звук превыш. скор.",
    "Оповещ. дист",
};

// List entries.
inline constexpr std::string_view kMenuOn = "Вкл";
inline constexpr std::string_view kMenuOff = "Вык";
inline constexpr std::string_view kMenuLanguages[2] = {"Русский", "English"};
inline constexpr std::string_view kMenuStrelkaM[3] = {"Вкл", "ВыкMCK", "Вык"};
inline constexpr std::string_view kMenuSenseSpeedway[2] = {"4", "5"};
inline constexpr std::string_view kMenuSenseHighway[3] = {"1", "2", "3"};
inline constexpr std::string_view kMenuFilterIndicator[3] = {"График", "Значок F", "Вык"};
inline constexpr std::string_view kMenuAutoLcd[5] = {"off", "30Сек", "1Мин", "3Мин", "5Мин"};
inline constexpr std::string_view kMenuOffScreen[2] = {"Спидометр", "Темный экран"};
// Generated entries: a distance in metres, a speed.
inline constexpr const char* kMenuDistanceFormat = "%dm";
inline constexpr const char* kMenuSpeedFormat = "%d Km/h";

// Tooltips of the lists of bytes 0..17, by byte.
inline constexpr std::string_view kMenuTooltips[18] = {
    "Язык МЕНЮ радар-детектора",
    "Вкл/Выкл Х-диапазона",
    "Вкл/Выкл Ku-диапазона",
    "Вкл/Выкл Ka-диапазона",
    "Вкл/Выкл K-диапазона",
    "Вкл/Выкл диапазона Стрелка",
    "Вкл/Выкл приема ЛАЗЕРа",
    "Если режим SMART GPS Вкл, дальность обнаружения GPS точек будет выбираться автоматически и "
    "зависеть от скорости авто. Это позволит сократить до минимума кол-во ложных срабатываний на "
    "камеры на параллельных направлениях. Если Smart GPS выкл, дальность поиска GPS точек будет "
    "такой, как вы установите сами (см.ниже)",
    "Вы можете установить дальность обнаружения GPS точек в режиме Трасса, это опция будет "
    "работать только когда Smart GPS выкл.",
    "Вы можете установить дальность обнаружения GPS точек в режиме Город1, это опция будет "
    "работать только когда Smart GPS выкл.",
    "Вы можете установить дальность обнаружения GPS точек в режиме Город2, это опция будет "
    "работать только когда Smart GPS выкл.",
    "Вы можете установить дальность обнаружения GPS точек в режиме Город3, это опция будет "
    "работать только когда Smart GPS выкл.",
    "Выключение радарной части устройства ниже установленной скорости. Если машина будет двигаться "
    "медленней этой скорости, сигналы радаров приниматься не будут.  Это позволит безопасно "
    "снизить уровень шумов и отвлекающих сообщений на дисплее.",
    "Выключение звука ниже установленной в этом окне скорости. Если машина будет двигаться "
    "медленней этой скорости, сигналы радаров будут приниматься на дисплее, но озвучиваться не "
    "будут. Это позволит безопасно снизить уровень шумов в салоне авто.",
    "Прибор автоматически перейдет в режим ГОРОД 2, если скорость авто будет НИЖЕ установленной в "
    "этом окне",
    "Прибор автоматически перейдет в режим ТРАССА, когда скорость авто будет ВЫШЕ установленной в "
    "этом окне",
    "Максимальная скорость, при превышении будет раздаваться предупреждение",
    "Значение превышения ограничения скорости. При обнаружении ограничения GPS точки (радара),  "
    "прибор будет следить, чтобы Вы не превышали это ограничение значительно.",
};

// Texts of this port that the device family never had: the settings file
// could not be written, so nothing the user chose can reach the device.
inline constexpr std::string_view kMenuFileWriteFailed =
    "Не удалось записать файл Parameters.ini!! Настройки не сохранены.";

}  // namespace txt
