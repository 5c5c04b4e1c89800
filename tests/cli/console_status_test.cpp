#include "cli/console_status.h"

#include <gtest/gtest.h>

#include <sstream>

#include "res/texts.h"

namespace velmora {
namespace {

using cli::ConsoleJobObserver;
using cli::ConsoleStatus;

void RunTo100(ConsoleStatus& status) {
  for (int p = 0; p <= 100; ++p) status.SetPos(p);
}

TEST(ConsoleStatus, PlainOutputPrintsTextChangesAndTenPercentSteps) {
  std::ostringstream out;
  ConsoleStatus status(out, false);
  status.SetText("Проверка версии ПО..");
  status.SetText("Проверка версии ПО..");  // unchanged: not printed again
  RunTo100(status);
  status.SetText("готов");
  status.SetPos(0);  // the display resting after a run
  // A second run counts from the start again.
  RunTo100(status);
  EXPECT_EQ(out.str(),
            "Проверка версии ПО..\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\n"
            "готов\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\n");
}

TEST(ConsoleStatus, TerminalRedrawsOneBarLineAndEndsItBeforeText) {
  std::ostringstream out;
  ConsoleStatus status(out, true);
  status.SetPos(0);  // resting display: no bar yet
  status.SetText("Обновляется..");
  status.SetPos(40);
  status.SetPos(40);  // unchanged: not redrawn
  status.SetPos(50);
  status.SetText("Ошибка соединения!!");
  const std::string bar40 = "\r[" + std::string(12, '#') + std::string(18, ' ') + "]  40% ";
  const std::string bar50 = "\r[" + std::string(15, '#') + std::string(15, ' ') + "]  50% ";
  EXPECT_EQ(out.str(), "Обновляется..\n" + bar40 + bar50 + "\nОшибка соединения!!\n");

  out.str("");
  status.SetPos(100);
  EXPECT_EQ(out.str(), "\r[" + std::string(30, '#') + "] 100% \n");
}

// A job's events as the command line prints them: the component named before
// its progress, whole percents of a copy once each, failures and messages.
TEST(ConsoleJobObserver, PrintsWhatTheWindowWouldShow) {
  std::ostringstream out;
  ConsoleStatus status(out, false);
  ConsoleJobObserver observer(status, {});
  observer.OnStage(Component::kNone, Stage::kStarted);
  observer.OnComponentEnded(Component::kFirmware, ComponentEnd{});
  observer.OnStage(Component::kVoice, Stage::kWriting);
  for (std::uint64_t done = 1024; done <= 4096; done += 1024) observer.OnProgress(done, 4096);
  ComponentEnd failed;
  failed.outcome = STEP_FAILED;
  failed.code = 1;
  failed.failure = txt::kVerifyError;
  observer.OnComponentEnded(Component::kVoice, failed);
  observer.OnNotice(txt::kCannotUpdate, NoticeKind::kErrorMessage);
  EXPECT_EQ(out.str(), std::string("Firmware:  ") + std::string(txt::kSame) +
                           "\nVoice:     " + std::string(txt::kUpdating) +
                           "\n25%\n50%\n75%\n100%\n" + std::string(txt::kVerifyError) +
                           "\nVoice:     " + std::string(txt::kVerifyError) + "\n" +
                           std::string(txt::kErrorCaption) + ": " +
                           std::string(txt::kCannotUpdate) + "\n");
  EXPECT_EQ(status.Field(Component::kVoice), txt::kVerifyError);
  EXPECT_EQ(status.Field(Component::kDatabase), txt::kFourteenSpaces);
  EXPECT_EQ(status.Message(), txt::kCannotUpdate);

  // A copy into a file moves by whole percents and ends with "готов".
  out.str("");
  observer.OnStage(Component::kDataMemory, Stage::kReading);
  for (std::uint64_t done = 1024; done <= 0x200000; done += 1024)
    observer.OnProgress(done, 0x200000);
  observer.OnComponentEnded(Component::kDataMemory, ComponentEnd{});
  EXPECT_EQ(out.str(), std::string(txt::kCheckingVersion) +
                           "\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\n" +
                           std::string(txt::kReady) + "\n");
}

}  // namespace
}  // namespace velmora
