// The window's side of the language choice (platform/language.h): texts for
// Qt widgets, and Qt's own texts (file dialog, standard buttons, context
// menus) in the chosen language.
#pragma once

#include <QString>
#include <string_view>

#include "platform/language.h"

class QCoreApplication;

namespace velmora {

// Tr() of a UTF-8 text, as a QString.
QString TrQ(std::string_view russian);

// Loads Qt's own translation for `language` (Debian: qt6-translations-l10n)
// into the application, replacing one loaded before, and makes the language
// Qt's default locale. English needs none: Qt's texts are English. False when
// Russian was asked for and Qt's translation is not installed.
bool InstallQtTranslations(QCoreApplication& app, Language language);

}  // namespace velmora
