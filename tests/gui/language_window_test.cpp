// The window in both languages: what it shows, what the logic reads back,
// whether the English texts fit where the Russian ones did, the names
// screen readers get, Qt's own texts, and the settings dialog's logo.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <map>
#include <memory>

#include "gui/about_box.h"
#include "gui/artwork.h"
#include "gui/main_window_shell.h"
#include "gui/main_window_template.h"
#include "gui/menu_settings_dialog.h"
#include "gui/translation.h"
#include "res/engine_texts.h"
#include "res/menu_texts.h"
#include "res/resource.h"
#include "res/texts.h"
#include "support/test_support.h"
#include "widgets/text_progress_ctrl.h"

namespace velmora {
namespace {

// Builds the main window, the about box and the settings dialog in a chosen language and checks
// their texts, sometimes by exact wording and sometimes only by which alphabets occur. Tests on
// the fixture call Speak first and create their windows afterwards, so what they look at was built
// in that language. Source texts go in through the port, appear translated in the widgets, and
// must come back from the port in their source form. Language, Qt translator and default locale
// belong to the whole process, so TearDown puts them back. The logo test stands apart and counts
// letters in a drawn image.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), text.size()); }

// Cyrillic and Hangul: neither belongs in an English window.
bool HasForeignLetters(const QString& text) {
  // Static, so the pattern is compiled once however many texts are checked. The first range is
  // Cyrillic; the other three are the Hangul letters, their compatibility forms and the composed
  // syllables. One matching character anywhere in the text is enough.
  static const QRegularExpression foreign(
      QStringLiteral("[\\x{0400}-\\x{04FF}\\x{1100}-\\x{11FF}"
                     "\\x{3130}-\\x{318F}\\x{AC00}-\\x{D7AF}]"));
  return text.contains(foreign);
}

// Tries the widget kinds in turn; radio buttons, check boxes and push buttons all come in through
// QAbstractButton. Any other kind, such as a combo box or a line edit, gives an empty string,
// which holds no foreign letters.
QString WidgetText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

// Asks Qt's accessibility layer, the way a screen reader would, instead of reading a property of
// the widget. A widget without an interface gives an empty name, so the callers' checks for
// emptiness fail on it too.
QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Name) : QString();
}

// Switches the process to a language for one test and back to Russian,
// with Qt's own texts, as the programs do at start-up.
class LanguageTest : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A default-constructed QLocale is a copy of the current default, so this must be taken before
    // Speak can change anything.
    saved_locale_ = QLocale();
  }
  void TearDown() override {
    (void)UseLanguage(Language::kRussian);  // Russian needs no catalogue
    // Without a translator Qt speaks English, as the other suites expect.
    InstallQtTranslations(*QCoreApplication::instance(), Language::kEnglish);
    // Comes after the two language calls, so the saved locale has the last word whatever default
    // they leave behind.
    QLocale::setDefault(saved_locale_);
    DeviceTest::TearDown();
  }
  // Both steps are needed: the first switches the program's own texts, the second those that Qt
  // brings along, such as the Cancel of a button box. A failed ASSERT leaves this helper only, and
  // the calling test carries on after being marked as failed.
  void Speak(Language language) {
    ASSERT_TRUE(UseLanguage(language)) << "the English catalogue was not built";
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance(), language))
        << "Qt's Russian translation is missing (qt6-translations-l10n)";
  }
  // Call it after Speak. The backend and the work folder come from the device fixture, and the
  // caller owns the shell, so the window goes away with the pointer, before TearDown switches the
  // language back.
  std::unique_ptr<MainWindowShell> MakeShell() {
    auto shell = std::make_unique<MainWindowShell>();
    shell->window.backend = backend_;
    shell->window.work_folder = Folder();
    return shell;
  }

  // The default locale as it was before the test, put back by TearDown.
  QLocale saved_locale_;
};

TEST_F(LanguageTest, EnglishWindowShowsNoRussianOrKoreanAndReadsBackTheSourceTexts) {
  Speak(Language::kEnglish);
  auto shell = MakeShell();
  MainWindowView& view = shell->view;
  EXPECT_FALSE(HasForeignLetters(view.windowTitle()));
  for (const ControlTemplate& t : MainWindowTemplate()) {
    // Entries without an id of their own cannot be looked up through Control.
    if (t.id == kNoId) continue;
    EXPECT_FALSE(HasForeignLetters(WidgetText(view.Control(t.id)))) << t.id;
  }
  EXPECT_EQ(qobject_cast<QAbstractButton*>(view.Control(IDC_OPEN_PACKAGE))->text(), "Open");
  EXPECT_FALSE(HasForeignLetters(view.AboutAction()->text()));

  // What the logic writes shows in English; what it reads back is what it wrote.
  QtWindowPort& port = shell->port;
  // One round trip: `text` is the source text given to the port, `shown` what the widget must
  // display for it.
  struct Written {
    int id;
    std::string_view text;
    const char* shown;
  };
  for (const Written& w :
       {Written{IDC_RESULT_FW, txt::kVerifyError, "Verify error"},
        Written{IDC_RESULT_DB, txt::kUpdated, "Updated"},
        Written{IDC_MODEL_NAME, txt::kOldHardware, "BRISAL - A device of the old type was found!!"},
        Written{IDC_PACKAGE_FW, "v03.00", "v03.00"}}) {
    port.SetText(w.id, w.text);
    EXPECT_EQ(WidgetText(view.Control(w.id)), QString::fromUtf8(w.shown)) << w.id;
    // The label now holds English, so a port that simply read the widget back would return "Verify
    // error" here and not the source constant the logic compares with.
    EXPECT_EQ(port.GetText(w.id), w.text) << w.id;
  }
  port.StatusSetText(0, txt::kReady);
  EXPECT_EQ(view.StatusBar()->GetWindowText(), "ready");
  EXPECT_EQ(port.GetText(IDC_STATUS_DISPLAY), txt::kReady);

  port.ListClear(IDC_VOICE_LIST);
  // The number stored with each entry equals its index here, so selecting entry 4 below must give
  // back data 4.
  for (int i = 0; i < 5; ++i) port.ListAdd(IDC_VOICE_LIST, txt::kVoiceVariants[i], i);
  auto* voices = qobject_cast<QComboBox*>(view.Control(IDC_VOICE_LIST));
  EXPECT_EQ(voices->itemText(2), "male voice");
  port.ListSelect(IDC_VOICE_LIST, 4);
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), 4);
}

// Counterpart of the English test: the source texts are themselves Russian, so the expected
// strings are the constants, with no translation in between.
TEST_F(LanguageTest, RussianWindowShowsTheSourceTextsUnchanged) {
  Speak(Language::kRussian);
  auto shell = MakeShell();
  shell->port.SetText(IDC_RESULT_FW, txt::kVerifyError);
  shell->port.StatusSetText(0, txt::kSearching);
  EXPECT_EQ(WidgetText(shell->view.Control(IDC_RESULT_FW)), Q(txt::kVerifyError));
  EXPECT_EQ(shell->view.StatusBar()->GetWindowText(), Q(txt::kSearching));
  EXPECT_EQ(WidgetText(shell->view.Control(IDC_RADIO_FULL_UPDATE)), Q(txt::kRadioFullUpdate));
}

// Where a control's text ends, in pixels from the window's left edge.
int TextEnd(QWidget* widget) { return widget->x() + widget->sizeHint().width(); }

// For every visible label, radio button and check box: the first control to
// its right on the same row, whose left edge its text must not pass.
std::map<int, int> RightNeighbours(MainWindowView& view) {
  // Keyed by control id; the value is the x position in pixels that the text may reach.
  std::map<int, int> neighbour;
  for (const ControlTemplate& t : MainWindowTemplate()) {
    const bool text_control = t.kind == ControlKind::kLabel || t.kind == ControlKind::kRadio ||
                              t.kind == ControlKind::kCheckBox;
    if (t.id == kNoId || t.hidden || !text_control) continue;
    const QRect mine = view.Control(t.id)->geometry();
    // With nothing to the right, the window's own edge is the limit.
    int limit = view.width();
    for (const ControlTemplate& other : MainWindowTemplate()) {
      // Group boxes are passed over because a frame encloses other controls and would wrongly
      // count as a neighbour in the row.
      if (other.id == kNoId || other.id == t.id || other.hidden ||
          other.kind == ControlKind::kGroupBox) {
        continue;
      }
      const QRect theirs = view.Control(other.id)->geometry();
      // Two controls share a row when their vertical spans overlap. QRect's bottom is top + height
      // - 1, so for a control at top 10 with height 12 the bottom is 21: another one starting at
      // 20 is on the row, one starting at 21 is not.
      const bool same_row = theirs.top() < mine.bottom() && mine.top() < theirs.bottom();
      // Strictly greater, so a control starting at the same x is not taken for a neighbour. The
      // smallest left edge found wins, whatever the template's order.
      if (same_row && theirs.left() > mine.left()) limit = std::min(limit, theirs.left());
    }
    neighbour[t.id] = limit;
  }
  return neighbour;
}

TEST_F(LanguageTest, EnglishTextsFitWhereverTheRussianOnesDid) {
  // The window's own texts, and the texts the logic writes into the result
  // fields and the status display.
  const std::string_view results[] = {txt::kSame, txt::kUpdating, txt::kUpdated, txt::kVerifying,
                                      txt::kVerifyError};
  const std::string_view statuses[] = {txt::kSearching,         txt::kReady,
                                       txt::kCheckingVersion,   txt::kConnectionError,
                                       txt::kPackageNotFound,   txt::kFileOpenError,
                                       txt::kReconnectUsb,      txt::kOldHardware,
                                       txt::kUpdated,           txt::kPackageTruncated,
                                       txt::kPackageTooLarge,   txt::kPackageWrongModel,
                                       txt::kPackageBadFwField, txt::kPackageBadSignature,
                                       txt::kPackageNoFirmware, txt::kReadingMemory,
                                       txt::kErasingMemory,     txt::kJobStopped,
                                       txt::kVerifyError,       txt::kMenuFileMissing,
                                       txt::kNoAccessHint};

  // What fitted in one language. Texts are keyed by their source form and controls by id, so the
  // Russian and the English run can be matched entry by entry.
  struct Fit {
    std::map<int, bool> controls, frames;
    std::map<std::string_view, bool> results, statuses;
  };
  // Builds a fresh window for the language and measures it. Everything it returns is plain yes or
  // no, so nothing refers to the shell once that is destroyed.
  auto measure = [&](Language language) {
    Speak(language);
    auto shell = MakeShell();
    MainWindowView& view = shell->view;
    Fit fit;
    for (const auto& [id, limit] : RightNeighbours(view)) {
      fit.controls[id] = TextEnd(view.Control(id)) <= limit;
    }
    // Buttons and frames keep their size: their text must fit inside.
    for (const ControlTemplate& t : MainWindowTemplate()) {
      if (t.kind != ControlKind::kPushButton) continue;
      QWidget* button = view.Control(t.id);
      // Goes into the same map as the labels and radios above. The two loops pick different
      // control kinds, so neither overwrites the other's entries. The text must leave 6 pixels of
      // the button's width free.
      fit.controls[t.id] =
          QFontMetrics(button->font()).horizontalAdvance(WidgetText(button)) + 6 <= button->width();
    }
    const auto frames = view.findChildren<QGroupBox*>();
    for (qsizetype i = 0; i < frames.size(); ++i) {
      // Frames are keyed by their position among the children, which matches between the runs as
      // long as the window creates its frames in the same order in both languages.
      fit.frames[static_cast<int>(i)] =
          QFontMetrics(frames[i]->font()).horizontalAdvance(frames[i]->title()) + 16 <=
          frames[i]->width();
    }
    // A result field ends at its cell's right edge (the third column).
    const int cell_end = view.Units().ToPixelsX(140 + 92);
    for (std::string_view text : results) {
      shell->port.SetText(IDC_RESULT_FW, text);
      // TextEnd is read after each SetText because the label's size hint follows the text it
      // currently holds.
      fit.results[text] = TextEnd(view.Control(IDC_RESULT_FW)) <= cell_end;
    }
    CTextProgressCtrl* bar = view.StatusBar();
    for (std::string_view text : statuses) {
      // Measures the translated text directly with the bar's font, so the bar is never written to;
      // 4 pixels of its width must stay free.
      fit.statuses[text] =
          QFontMetrics(bar->font()).horizontalAdvance(TrQ(text)) <= bar->width() - 4;
    }
    return fit;
  };
  const Fit russian = measure(Language::kRussian);
  const Fit english = measure(Language::kEnglish);
  // The demand is one-sided: where the Russian text fits, the English one must as well, and where
  // the Russian one does not, nothing is asked. Thus a wider font on the test machine does not
  // fail the test by itself. `at` throws for a key that the English run lacks, which also fails
  // the test.
  for (const auto& [id, fits] : russian.controls) {
    if (fits) {
      EXPECT_TRUE(english.controls.at(id)) << "control " << id;
    }
  }
  for (const auto& [index, fits] : russian.frames) {
    if (fits) {
      EXPECT_TRUE(english.frames.at(index)) << "frame " << index;
    }
  }
  for (const auto& [text, fits] : russian.results) {
    if (fits) {
      EXPECT_TRUE(english.results.at(text)) << Tr(text);
    }
  }
  for (const auto& [text, fits] : russian.statuses) {
    if (fits) {
      EXPECT_TRUE(english.statuses.at(text)) << text;
    }
  }
}

TEST_F(LanguageTest, EveryControlHasAnAccessibleNameInBothLanguages) {
  for (Language language : {Language::kRussian, Language::kEnglish}) {
    Speak(language);
    auto shell = MakeShell();
    MainWindowView& view = shell->view;
    QStringList names;
    for (const ControlTemplate& t : MainWindowTemplate()) {
      if (t.id == kNoId) continue;
      // Trimmed because a name made of spaces is no use to a listener, and some fields open with
      // nothing but spaces as their text.
      const QString name = AccessibleName(view.Control(t.id)).trimmed();
      EXPECT_FALSE(name.isEmpty()) << t.id;
      // "Static" is a placeholder text and tells the user nothing about the field.
      EXPECT_NE(name, QStringLiteral("Static")) << t.id;
      if (language == Language::kEnglish) {
        EXPECT_FALSE(HasForeignLetters(name)) << t.id;
      }
      names << name;
    }
    // The two source buttons are told apart by their names alone.
    EXPECT_NE(AccessibleName(view.Control(IDC_RADIO_SOURCE_SERVER)),
              AccessibleName(view.Control(IDC_RADIO_SOURCE_LOCAL)));
    // removeDuplicates returns how many entries it dropped, so 0 means that no two controls share
    // a name. It works in place: on a failure the printed list holds each name once.
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(QStringLiteral(" | ")).toStdString();

    // Has the view as its parent but lives on the stack. Being declared after the shell, it is
    // destroyed first and takes itself off the view's list of children; in the reverse order the
    // view would delete it.
    AboutBox about(&view);
    for (auto* label : about.findChildren<QLabel*>()) {
      EXPECT_FALSE(AccessibleName(label).trimmed().isEmpty());
    }

    DeviceIdentity identity;
    identity.nModel = 8;
    CParameterDlg dialog(identity, Folder());
    for (auto* list : dialog.findChildren<QComboBox*>()) {
      const QString name = AccessibleName(list);
      EXPECT_FALSE(name.trimmed().isEmpty()) << list->objectName().toStdString();
      if (language == Language::kEnglish) {
        EXPECT_FALSE(HasForeignLetters(name));
      }
    }
    for (auto* button : dialog.findChildren<QPushButton*>()) {
      EXPECT_FALSE(AccessibleName(button).isEmpty());
    }
    EXPECT_FALSE(
        AccessibleName(dialog.findChild<QLabel*>(QStringLiteral("picture%1").arg(IDC_MENU_PICTURE)))
            .isEmpty());
  }
}

TEST_F(LanguageTest, AboutBoxIsKoreanInRussianAndEnglishInEnglish) {
  Speak(Language::kRussian);
  {
    // The inner block ends this box before the language changes, so the English one below is built
    // from scratch.
    AboutBox about;
    EXPECT_EQ(about.windowTitle(), Q(txt::kAboutCaption));
    EXPECT_EQ(about.findChild<QPushButton*>()->text(), Q(txt::kAboutOk));
  }
  Speak(Language::kEnglish);
  AboutBox about;
  EXPECT_EQ(about.windowTitle(), "About Brisal_Updater");
  EXPECT_EQ(about.findChild<QPushButton*>()->text(), "OK");
  for (auto* label : about.findChildren<QLabel*>()) {
    EXPECT_FALSE(HasForeignLetters(label->text())) << label->text().toStdString();
  }
}

TEST_F(LanguageTest, QtsOwnTextsFollowTheLanguage) {
  Speak(Language::kRussian);
  {
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    // Button texts may carry an & that marks the shortcut letter; it is taken out so that only the
    // word is compared.
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
              QString::fromUtf8("Отмена"));
    // The file dialog's own labels.
    for (const char* label : {"Look in:", "File &name:", "Files of type:"}) {
      EXPECT_TRUE(HasForeignLetters(QCoreApplication::translate("QFileDialog", label))) << label;
    }
  }
  Speak(Language::kEnglish);
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), "Cancel");
  // With no translation installed the lookup falls back to its key.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

// A question the window asks: its text, its caption and its standard buttons
// all in the window's language.
TEST_F(LanguageTest, QuestionsSpeakTheWindowsLanguageDownToTheirButtons) {
  struct Case {
    Language language;
    const char* question_start;
    const char* cancel;
  };
  for (const Case& c : {Case{Language::kEnglish, "The whole data memory", "Cancel"},
                        Case{Language::kRussian, "Вся память данных", "Отмена"}}) {
    Speak(c.language);
    auto shell = MakeShell();
    QString text, cancel;
    // Plays the user. AskOkCancel does not return until the box is closed, so the timer has to run
    // beforehand; it fires inside the box's own event loop.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The timer may fire before the box is up; it then tries again 20 ms later.
      if (!box) return;
      // Texts are copied while the box still exists. Rejecting it counts as Cancel, which is why
      // AskOkCancel must return false below.
      text = box->text();
      cancel = box->button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
      box->reject();
    });
    user.start(20);
    EXPECT_FALSE(shell->port.AskOkCancel(txt::kEraseQuestion, txt::kMainCaption));
    user.stop();
    // Had no box appeared, both strings would still be empty and these checks would fail.
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.question_start))) << text.toStdString();
    EXPECT_EQ(cancel, QString::fromUtf8(c.cancel));
  }
}

TEST_F(LanguageTest, EnglishSettingsDialogShowsNoRussian) {
  Speak(Language::kEnglish);
  DeviceIdentity identity;
  identity.nModel = 22;
  identity.abFwVersion = {0, 0, 0, 2};
  CParameterDlg dialog(identity, Folder());
  EXPECT_EQ(dialog.windowTitle(), "MENU settings");
  // Goes through every setting byte and each entry of its list, not just the selected one, and
  // also the tooltip, which is not seen until the pointer rests there.
  for (int byte = 0; byte < kMenuSettingCount; ++byte) {
    EXPECT_FALSE(HasForeignLetters(dialog.Label(byte)->text())) << byte;
    QComboBox* list = dialog.List(byte);
    for (int i = 0; i < list->count(); ++i) {
      EXPECT_FALSE(HasForeignLetters(list->itemText(i))) << byte << ": " << i;
    }
    EXPECT_FALSE(HasForeignLetters(dialog.TooltipText(byte))) << byte;
  }
  for (int id : {IDOK, IDCANCEL, IDC_MENU_SAVE, IDC_MENU_DEFAULTS}) {
    EXPECT_FALSE(HasForeignLetters(dialog.Button(id)->text())) << id;
  }
  EXPECT_EQ(dialog.Button(IDCANCEL)->text(), "Cancel");
}

// The logo's name is drawn in light letters right of the emblem; a name too
// wide for its picture lost its last letters ("VELM").
TEST(LogoTest, EveryPictureTheProgramDrawsShowsTheWholeName) {
  // The settings dialog's picture, the main window's, and a large one.
  for (const QSize size : {QSize(150, 48), QSize(183, 36), QSize(300, 60)}) {
    const QImage image = DrawLogo(size, false, 1.0);
    // Tells whether column x has at least one light pixel. All three channels must exceed 0xC0
    // (192), so a strong colour with one dark channel does not count.
    auto light = [&](int x) {
      for (int y = 0; y < size.height(); ++y) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.red() > 0xC0 && pixel.green() > 0xC0 && pixel.blue() > 0xC0) return true;
      }
      return false;
    };
    // Each letter is a run of columns with light pixels, apart from the next.
    int letters = 0;
    bool in_letter = false;
    // Starts right of the emblem, at 1.3 times the height: column 62 for the 150x48 picture and 46
    // for the 183x36 one.
    for (int x = static_cast<int>(size.height() * 1.3); x < size.width(); ++x) {
      const bool now = light(x);
      // Counts only the step from a dark column to a light one. Columns light, light, dark, light
      // therefore make two letters. A name cut after its fourth letter would give 4 and not 7.
      if (now && !in_letter) ++letters;
      in_letter = now;
    }
    EXPECT_EQ(letters, 7) << size.width() << "x" << size.height();  // V E L M O R A
  }
}

}  // namespace
}  // namespace velmora
