/*
 * Turns the program's texts into QStrings and swaps Qt's own translator when the language changes,
 * remembering the installed one between calls.
 */
#include "gui/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace velmora {

QString TrQ(std::string_view russian) {
  const std::string_view text = Tr(russian);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool InstallQtTranslations(QCoreApplication& app, Language language) {
  // Becomes null when the application deletes its child translator, so a later call does not
  // delete it twice.
  static QPointer<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  const QLocale locale(language == Language::kEnglish ? QLocale::English : QLocale::Russian,
                       language == Language::kEnglish ? QLocale::UnitedStates : QLocale::Russia);
  // Set before the early return, so that English replaces a Russian default too. It also stays set
  // when loading fails below.
  QLocale::setDefault(locale);
  if (language == Language::kEnglish) return true;

  // "qt_ru" gathers qtbase_ru and the other modules' files.
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
      !translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace velmora
