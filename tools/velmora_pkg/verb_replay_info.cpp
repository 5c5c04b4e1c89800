// velmora-pkg replay-info: what a recording made with --record holds: which
// device, how many commands of each kind, how many failed, how long it took.
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>

#include "device/identify_answer.h"
#include "device/protocol.h"
#include "device/model_catalogue.h"
#include "device/recording_format.h"
#include "pkg.h"

namespace velmora::pkg {
namespace {

// Totals gathered by Count over a whole recording. The map is ordered by drive number, so
// ModelText lists the drives in ascending order.
struct Summary {
  std::map<int, int> model_byte_of_drive;  // drives whose device answered identify
  std::uint64_t commands = 0, identifies = 0, reads = 0, writes = 0, others = 0, failures = 0;
  std::uint64_t transferred = 0;  // bytes of data sent and received
  std::uint64_t first_start_us = 0, last_end_us = 0, device_us = 0;
};

void Count(const RecordedCommand& command, Summary* summary) {
  // The old value of the counter is tested, so only the first command sets the start. Commands
  // must therefore be passed in the order they were recorded.
  if (summary->commands++ == 0) summary->first_start_us = command.start_us;
  // The maximum matters when commands overlap. One starting at 0 for 500 us and another at 100 for
  // 50 us leave the end at 500, not 150.
  summary->last_end_us = std::max(summary->last_end_us, command.start_us + command.duration_us);
  // A plain sum of durations: the same two commands give 550 us here against a span of 500.
  summary->device_us += command.duration_us;
  summary->transferred += command.data.size();
  if (!command.ok) ++summary->failures;
  switch (command.cdb[0]) {
    case kOpIdentify:
      ++summary->identifies;
      // A failed or unsigned answer still counts as an identify command but says nothing about the
      // model.
      if (command.ok && IdentifyAnswerHasSignature(command.data)) {
        // Keeps the first answer of each drive; a later identify on the same drive does not
        // replace it.
        summary->model_byte_of_drive.try_emplace(command.drive, command.data[kIdentifyModelOffset]);
      }
      break;
    case kOpReadBlock:
      ++summary->reads;
      break;
    case kOpWriteBlock:
      ++summary->writes;
      break;
    default:
      ++summary->others;
      break;
  }
}

std::string ModelText(const Summary& summary) {
  if (summary.model_byte_of_drive.empty()) return "none answered identify";
  std::string text;
  for (const auto& [drive, model_byte] : summary.model_byte_of_drive) {
    if (!text.empty()) text += "; ";
    // ModelFor is asked only about valid codes; other model bytes are printed as numbers.
    if (IsValidModelCode(model_byte)) {
      text += std::to_string(model_byte) + " " + std::string(ModelFor(model_byte).name);
    } else {
      text += "a device of the old type (model byte " + std::to_string(model_byte) + ")";
    }
    text += " on drive " + std::to_string(drive);
  }
  return text;
}

std::string UtcText(std::uint64_t unix_us) {
  // Integer division drops the fraction of a second: 1999999 us becomes second 1.
  const std::time_t seconds = static_cast<std::time_t>(unix_us / 1000000);
  std::tm utc{};
#ifdef _WIN32
  // The two variants take their arguments in opposite order and signal failure differently:
  // gmtime_s returns nonzero, gmtime_r a null pointer.
  if (gmtime_s(&utc, &seconds) != 0) return "an unknown time";  // the C runtime's own
#else
  if (!gmtime_r(&seconds, &utc)) return "an unknown time";
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// Switches units at one second: 2500 us prints as "2.5 ms", 1500000 us as "1.50 s".
std::string Duration(std::uint64_t us) {
  char text[32];
  if (us < 1000000) {
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(us) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(us) / 1e6);
  }
  return text;
}

}  // namespace

Runner AddReplayInfo(CLI::App& app) {
  auto file = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "replay-info", "Summarise a recording made with --record: model, commands, failures, time");
  cmd->add_option("FILE", *file, "Recording file")->required();
  // Reads the recording one command at a time, so only the totals stay in memory. If reading stops
  // early, the summary of the commands before that point is still printed.
  return [file]() -> int {
    RecordingReader reader;
    if (auto opened = reader.Open(*file); !opened) {
      std::cerr << "velmora-pkg replay-info: " << opened.error() << "\n";
      return kExitProblem;
    }
    Summary summary;
    RecordedCommand command;
    // Declared outside the loop because the step that ended it decides both the "Complete" line
    // and the exit code.
    RecordingReader::Step step;
    while ((step = reader.Next(&command)) == RecordingReader::Step::kCommand) {
      Count(command, &summary);
    }
    const auto& header = reader.Header();
    // Runs from the first command's start to the latest end, so pauses between commands count here
    // but not in device_us.
    const std::uint64_t span_us =
        summary.commands ? summary.last_end_us - summary.first_start_us : 0;
    std::cout << "Recording: " << *file << "\n"
              << "Format:    " << header.version << ", written by " << header.program << " at "
              << UtcText(header.started_unix_us) << "\n"
              << "Model:     " << ModelText(summary) << "\n"
              << "Commands:  " << summary.commands << "\n"
              << "Identify:  " << summary.identifies << "\n"
              << "Reads:     " << summary.reads << "\n"
              << "Writes:    " << summary.writes << "\n";
    // Shown only when there are such commands; the other counters are printed even at zero.
    if (summary.others) std::cout << "Other:     " << summary.others << "\n";
    std::cout << "Failures:  " << summary.failures << "\n"
              << "Time:      " << Duration(span_us) << " (" << Duration(summary.device_us)
              << " in the device)\n"
              << "Data:      " << summary.transferred << " bytes, " << reader.FileSize()
              << " bytes in the file\n"
              << "Complete:  "
              << (step == RecordingReader::Step::kEnd ? "yes" : "no: " + reader.Problem()) << "\n";
    // Scripts can tell a recording read through to its end from one that broke off by the exit
    // code alone. Failed device commands do not affect it.
    return step == RecordingReader::Step::kEnd ? kExitOk : kExitProblem;
  };
}

}  // namespace velmora::pkg
