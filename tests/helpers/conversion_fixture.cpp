// A stand-in converter for the conversion runner's tests, started under a
// converter's name. Settings come from the environment:
//   FIXTURE_LOG     file to which each run appends one line: its arguments
//                   (without the program name) joined by tabs
//   FIXTURE_EXIT    exit code (default 0)
//   FIXTURE_OUT     text written to standard output
//   FIXTURE_ERR     text written to standard error
//   FIXTURE_KILL    when set, die of SIGKILL after logging
//   FIXTURE_GATHER  N: append "start" to FIXTURE_LOG, wait (at most 20 s)
//                   until the log holds N "start" lines, append "end"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void append_line(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) std::exit(101);
  const std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(102);
  ::close(fd);
}

int count_starts(const char* path) {
  std::ifstream in(path);
  std::string line;
  int count = 0;
  while (std::getline(in, line))
    if (line == "start") ++count;
  return count;
}

void write_text(int fd, const char* text) {
  if (text != nullptr && ::write(fd, text, std::strlen(text)) < 0) std::exit(103);
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = std::getenv("FIXTURE_LOG");
  const char* gather = std::getenv("FIXTURE_GATHER");
  if (log != nullptr && gather != nullptr) {
    append_line(log, "start");
    const int wanted = std::atoi(gather);
    for (int i = 0; i < 2000 && count_starts(log) < wanted; ++i) ::usleep(10000);
    append_line(log, "end");
    return 0;
  }
  if (log != nullptr) {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "\t" : "") + std::string(argv[i]);
    append_line(log, line);
  }
  write_text(1, std::getenv("FIXTURE_OUT"));
  write_text(2, std::getenv("FIXTURE_ERR"));
  if (std::getenv("FIXTURE_KILL") != nullptr) ::kill(::getpid(), SIGKILL);
  const char* code = std::getenv("FIXTURE_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
