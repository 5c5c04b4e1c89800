/*
 * Drives ConsoleWindowPort with a string stream as its console and compares the exact bytes
 * written. The constructor's flag selects the style: false prints plain lines for text changes and
 * ten-percent steps, true redraws a progress bar in place. The port remembers the last text and
 * position, so the order of the calls decides what is printed.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/console_window_port.h"
#include "res/resource.h"

namespace velmora {
namespace {

using cli::ConsoleWindowPort;

// Passes through all 101 positions, so a test also shows that 0 and the values between the tens
// print nothing in plain output.
void RunTo100(WindowPort& port, int element) {
  for (int p = 0; p <= 100; ++p) port.StatusSetPos(element, p);
}

TEST(ConsoleWindowPort, PlainOutputPrintsTextChangesAndTenPercentSteps) {
  std::ostringstream out;
  ConsoleWindowPort port(out, false);
  port.StatusSetText(0, "Проверка версии ПО..");
  port.StatusSetText(0, "Проверка версии ПО..");  // unchanged: not printed again
  RunTo100(port, 0);
  port.StatusSetText(0, "готов");
  port.StatusSetPos(0, 0);  // the display resting after a run
  // A second run on another element counts from the start again.
  RunTo100(port, 2);
  EXPECT_EQ(out.str(),
            "Проверка версии ПО..\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\n"
            "готов\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\n");
}

TEST(ConsoleWindowPort, TerminalRedrawsOneBarLineAndEndsItBeforeText) {
  std::ostringstream out;
  ConsoleWindowPort port(out, true);
  port.StatusSetPos(0, 0);  // resting display: no bar yet
  port.StatusSetText(0, "Обновляется..");
  port.StatusSetPos(0, 40);
  port.StatusSetPos(0, 40);  // unchanged: not redrawn
  port.StatusSetPos(0, 50);
  port.StatusSetText(0, "Ошибка соединения!!");
  // The bar is 30 cells wide: 40% fills 30 * 40 / 100 = 12 and leaves 18 blank, 50% fills 15. The
  // leading carriage return draws over the previous bar, and the number is padded to three places
  // so the line keeps its length.
  const std::string bar40 = "\r[" + std::string(12, '#') + std::string(18, ' ') + "]  40% ";
  const std::string bar50 = "\r[" + std::string(15, '#') + std::string(15, ' ') + "]  50% ";
  EXPECT_EQ(out.str(), "Обновляется..\n" + bar40 + bar50 + "\nОшибка соединения!!\n");

  // Empties the stream so that only the full bar is compared. At 100 the bar ends its own line
  // instead of waiting for the next text.
  out.str("");
  port.StatusSetPos(0, 100);
  EXPECT_EQ(out.str(), "\r[" + std::string(30, '#') + "] 100% \n");
}

TEST(ConsoleWindowPort, KeepsControlStateAndAnswersTheDialogsItCannotShow) {
  std::ostringstream out;
  ConsoleWindowPort port(out, false);
  port.SetText(IDC_INSTALLED_FW, "v02.10");
  port.Enable(IDC_SERVER_DOWNLOAD, false);
  port.SetChecked(IDC_CHECK_VERIFY, true);
  port.ListAdd(IDC_VOICE_LIST, "женский голос", 0);
  port.ListAdd(IDC_VOICE_LIST, "мужской голос", 2);
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), -1);
  // Selection goes by index, but the answer is the data given to ListAdd: index 1 yields 2. No
  // selection yields -1.
  port.ListSelect(IDC_VOICE_LIST, 1);
  port.ListSelect(IDC_VOICE_LIST, 5);  // out of range: nothing selected
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), -1);
  port.ListSelect(IDC_VOICE_LIST, 1);
  EXPECT_EQ(port.ListSelectedData(IDC_VOICE_LIST), 2);
  EXPECT_EQ(port.GetText(IDC_INSTALLED_FW), "v02.10");
  EXPECT_FALSE(port.IsEnabled(IDC_SERVER_DOWNLOAD));
  EXPECT_TRUE(port.IsEnabled(IDC_UPLOAD));
  EXPECT_TRUE(port.IsChecked(IDC_CHECK_VERIFY));

  EXPECT_FALSE(port.ChooseFile().has_value());
  EXPECT_FALSE(port.RunMenuDialog());
  bool ran = false;
  port.PostToUi([&] { ran = true; });
  EXPECT_TRUE(ran);

  port.ShowMessage("База данных успешно обновлена!", "", MessageIcon::kNone);
  port.ShowMessage("Невозможно произвести обновление.", "Oшибка", MessageIcon::kError);
  // The stream was not cleared in this test, so this also proves that the control calls above
  // print nothing.
  EXPECT_EQ(out.str(),
            "База данных успешно обновлена!\nOшибка: Невозможно произвести обновление.\n");
}

}  // namespace
}  // namespace velmora
