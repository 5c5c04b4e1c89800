// Running a program for the tests on Linux: fork and exec, no shell.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace velmora::testing {

namespace {
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

// Ctrl+C pressed `count` times, 30 ms apart, once standard error shows
// `trigger` (or, with an empty trigger, `delay_ms` after the start).
struct Presses {
  std::string trigger;
  int count = 0;
  int delay_ms = 0;
};

CommandResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>* env, const Presses* presses = nullptr) {
  // Everything the child needs is made before the fork: other threads of the
  // test may start programs at the same time, and a child of a threaded
  // process must not allocate (a lock another thread held at the fork stays
  // held in the child for ever). Close-on-exec keeps this run's pipes out of
  // the programs other threads start meanwhile, which would otherwise hold
  // them open until they end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return {};
  }
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // dup2 leaves the new descriptors open across exec.
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (env) {
      ::execve(program.c_str(), argv.data(), envp.data());
    } else {
      ::execv(program.c_str(), argv.data());
    }
    ::_exit(127);
  }
  if (devnull >= 0) ::close(devnull);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  CommandResult result;
  std::thread timer;
  if (presses && presses->trigger.empty()) {
    timer = std::thread([pid, presses] {
      std::this_thread::sleep_for(std::chrono::milliseconds(presses->delay_ms));
      for (int i = 0; i < presses->count; ++i) {
        ::kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });
  }
  std::thread err_reader([&] {
    if (!presses || presses->trigger.empty()) {
      result.err = Drain(err_pipe[0]);
      return;
    }
    char buffer[4096];
    bool pressed = false;
    for (ssize_t n; (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) {
      result.err.append(buffer, n);
      if (pressed || result.err.find(presses->trigger) == std::string::npos) continue;
      for (int i = 0; i < presses->count; ++i) {
        ::kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      pressed = true;
    }
  });
  result.out = Drain(out_pipe[0]);
  err_reader.join();
  if (timer.joinable()) timer.join();
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
}  // namespace

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return Run(program, args, nullptr);
}

CommandResult RunProgramWithEnv(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
  return Run(program, args, &env);
}

CommandResult RunProgramPressingCtrlC(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& trigger, int presses) {
  const Presses when{trigger, presses, 0};
  return Run(program, args, nullptr, &when);
}

CommandResult RunProgramPressingCtrlCAfter(const std::string& program,
                                           const std::vector<std::string>& args, int delay_ms,
                                           int presses) {
  const Presses when{"", presses, delay_ms};
  return Run(program, args, nullptr, &when);
}

}  // namespace velmora::testing
