// Resource and control ids of the windows. The numbers are those of the
// window templates; the names say what each control is for.
#pragma once

// Templates, pictures, tables and strings.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_WINDOW 102
#define IDR_ABOUT_ICON 128
#define IDD_MENU_SETTINGS 132
#define IDR_MAIN_ICON 140
#define IDB_LOGO 150
#define IDB_LOGO_HOVER 157
#define IDR_ACCELERATORS 159

// Commands.
#define IDM_ABOUTBOX 16             // system-menu item of the about box
#define ID_REVEAL_SERVICE 32771     // Ctrl+A: show the service controls

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2                  // main window: "End"; settings dialog: "Отменить"
#endif

// Main window (template 102).
#define IDC_MODEL_LABEL 1000
#define IDC_FW_VERSION_LABEL 1001
#define IDC_DB_VERSION_LABEL 1002
#define IDC_VOICE_VERSION_LABEL 1003
#define IDC_VOICE_LIST_LABEL 1004
#define IDC_OPEN_PACKAGE 1005        // "Открыть"
#define IDC_PACKAGE_PATH 1006        // read-only edit with the package path
#define IDC_SERVER_DOWNLOAD 1007     // "Загрузить"
#define IDC_STATUS_DISPLAY 1014      // status display element 0
#define IDC_RADIO_FULL_UPDATE 1015   // "FW+БД+ГОЛОС"
#define IDC_RADIO_SOURCE_SERVER 1016
#define IDC_RADIO_SOURCE_LOCAL 1017
#define IDC_RADIO_MENU 1019          // "Меню"
#define IDC_MENU_SETTINGS 1020       // "Настройки меню"
#define IDC_MODEL_NAME 1024
#define IDC_INSTALLED_FW 1025
#define IDC_INSTALLED_DB 1026
#define IDC_INSTALLED_VOICE 1027
#define IDC_CHECK_VERIFY 1028        // "проверить"
#define IDC_LOGO 1029
#define IDC_PACKAGE_FW 1038
#define IDC_PACKAGE_VOICE 1039
#define IDC_PACKAGE_DB 1040
#define IDC_RESULT_FW 1041
#define IDC_RESULT_VOICE 1042
#define IDC_RESULT_DB 1043
#define IDC_PACKAGE_SIG 1045
#define IDC_RESULT_SIG 1046
#define IDC_SERVICE_SIG_VERSION 1047 // hidden until Ctrl+A
#define IDC_SERVICE_FRAME 1049       // hidden until Ctrl+A
#define IDC_SERVICE_SIG_LABEL 1050   // "Версия1 :", hidden until Ctrl+A
#define IDC_UPLOAD 1052              // "Загрузить в устройство"
#define IDC_SERVICE_READ 1053        // "READ", hidden until Ctrl+A
#define IDC_SERVICE_ERASE 1054       // "ERASE", hidden until Ctrl+A
#define IDC_VOICE_LIST 1065

// Menu settings dialog (template 132): one list per byte of the settings block.
#define IDC_MENU_SAVE 1011           // "Сохранить"
#define IDC_MENU_DEFAULTS 1012       // "По умолч"
#define IDC_MENU_PICTURE 1029
#define IDC_MENU_LANGUAGE 1019
#define IDC_MENU_HIGHWAY 1023
#define IDC_MENU_GPS_SPEEDWAY 1024
#define IDC_MENU_LOW_POWER_RADAR 1031
#define IDC_MENU_SYSTEM_POTOK 1032
#define IDC_MENU_X 1033
#define IDC_MENU_KU 1034
#define IDC_MENU_KA 1035
#define IDC_MENU_K 1036
#define IDC_MENU_STRELKA 1037
#define IDC_MENU_LASER 1038
#define IDC_MENU_CITY1 1039
#define IDC_MENU_CITY2 1040
#define IDC_MENU_CITY3 1041
#define IDC_MENU_STRELKA_DB 1042
#define IDC_MENU_AOSPD 1043
#define IDC_MENU_AMSPD 1044
#define IDC_MENU_ACSPD 1045
#define IDC_MENU_ATSPD 1046
#define IDC_MENU_STRELKA_M 1047
#define IDC_MENU_OSPD 1048
#define IDC_MENU_OSL 1049
#define IDC_MENU_SMART_GPS 1050
#define IDC_MENU_STRELKA_VIDEO 1051
#define IDC_MENU_ROBOT 1052
#define IDC_MENU_TRAFFIC_LIGHT 1053
#define IDC_MENU_RAILROAD 1054
#define IDC_MENU_MOBILE_RADAR 1055
#define IDC_MENU_POST_DPS 1058
#define IDC_MENU_AUTODORIA 1059
#define IDC_MENU_DUMMY_RADAR 1060
#define IDC_MENU_RADAR 1061
#define IDC_MENU_PLATON 1062
#define IDC_MENU_PARKING 1063
#define IDC_MENU_SENSE_SPEEDWAY 1065
#define IDC_MENU_STRELKA_M_LABEL 1066
#define IDC_MENU_SENSE_HIGHWAY 1067
#define IDC_MENU_ROBOT_LABEL 1068
#define IDC_MENU_FILTER_INDICATOR 1069
#define IDC_MENU_AUTO_LCD 1070
#define IDC_MENU_OFF_SCREEN 1071
#define IDC_MENU_ANIMATION 1072
#define IDC_MENU_SENSE_SPEEDWAY_LABEL 1073
#define IDC_MENU_SENSE_HIGHWAY_LABEL 1074
#define IDC_MENU_FILTER_INDICATOR_LABEL 1075
#define IDC_MENU_AUTO_LCD_LABEL 1076
#define IDC_MENU_OFF_SCREEN_LABEL 1077
#define IDC_MENU_ANIMATION_LABEL 1078
#define IDC_MENU_GPS_SPEEDWAY_LABEL 1079
#define IDC_MENU_ASSPD 1080
#define IDC_MENU_ASSPD_LABEL 1081
#define IDC_MENU_AEMSPD 1082
#define IDC_MENU_AEMSPD_LABEL 1083
#define IDC_MENU_EXTRA_MUTE_GPS 1084
#define IDC_MENU_EXTRA_MUTE_GPS_LABEL 1085
#define IDC_MENU_DISTANCE_VOICE_LABEL 1086
#define IDC_MENU_DISTANCE_VOICE 1087
#define IDC_MENU_OSL_ALERT_LABEL 1088
#define IDC_MENU_OSL_ALERT 1089
