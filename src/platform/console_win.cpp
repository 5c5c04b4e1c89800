#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/console.h"
#include "platform/wide_text_win.h"

namespace velmora {
namespace {

// How much of `text` ends on a whole UTF-8 sequence: an unfinished sequence
// at the end waits for the rest of its bytes.
std::size_t CompleteLength(const std::string& text) {
  std::size_t lead = text.size();
  std::size_t continuation = 0;
  while (lead > 0 && continuation < 3 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuation;
  }
  if (lead == 0) return text.size();
  const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
  const std::size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return continuation + 1 < needed ? lead - 1 : text.size();
}

// What the programs print to a console window goes out as UTF-16 through
// WriteConsoleW: every character shows whatever code page and font the
// console has, in cmd.exe's console and in Windows Terminal alike, and a
// character whose bytes reach the stream in two writes is still one
// character. Lines are written as they end; cerr writes at once.
class WideConsoleBuffer : public std::streambuf {
 public:
  explicit WideConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(mutex_);
    pending_ += traits_type::to_char_type(c);
    if (pending_.back() == '\n') WriteComplete();
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::lock_guard lock(mutex_);
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.find('\n') != std::string::npos || pending_.size() >= 4096) WriteComplete();
    return count;
  }

  int sync() override {
    std::lock_guard lock(mutex_);
    WriteComplete();
    return 0;
  }

 private:
  void WriteComplete() {
    const std::size_t length = CompleteLength(pending_);
    if (length == 0) return;
    const std::wstring wide = Widen(std::string_view(pending_.data(), length));
    DWORD written = 0;
    WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    pending_.erase(0, length);
  }

  HANDLE console_;
  std::mutex mutex_;
  std::string pending_;
};

// The stream's output goes to the console as UTF-16 when it is a console
// window; redirected output stays the program's UTF-8 bytes.
void WidenWhenConsole(std::ostream& stream, DWORD handle_id) {
  const HANDLE handle = GetStdHandle(handle_id);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return;
  stream.flush();
  // Never freed: output from static destructors at the end still has a place to go.
  stream.rdbuf(new WideConsoleBuffer(handle));
}

}  // namespace

ConsoleSetup::ConsoleSetup() {
  // Zero when the program has no console (started by a service, say): then
  // there is nothing to set or give back. Narrow output that does not pass
  // through std::cout or std::cerr is UTF-8 too while the program runs.
  output_code_page_ = GetConsoleOutputCP();
  input_code_page_ = GetConsoleCP();
  if (output_code_page_ != 0) SetConsoleOutputCP(CP_UTF8);
  if (input_code_page_ != 0) SetConsoleCP(CP_UTF8);
  // The C library would turn "\n" into "\r\n" on the way out; redirected
  // output is then byte for byte what the Linux programs print.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  WidenWhenConsole(std::cout, STD_OUTPUT_HANDLE);
  WidenWhenConsole(std::cerr, STD_ERROR_HANDLE);
}

ConsoleSetup::~ConsoleSetup() {
  // The code pages belong to the console window, which outlives the program:
  // cmd.exe and the programs started after it expect theirs back.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (output_code_page_ != 0) SetConsoleOutputCP(output_code_page_);
  if (input_code_page_ != 0) SetConsoleCP(input_code_page_);
}

}  // namespace velmora
