// A child process for the runner's tests. Without a "--" mode it echoes its
// arguments, one per line, on standard output, writes "<n> arguments" on
// standard error and exits with the argument count. Modes:
//   --exit CODE                 exit with CODE, writing nothing
//   --write out|err COUNT [C]   write COUNT bytes in one call (the letters
//                               a..z repeated, or the character C)
//   --both COUNT                write COUNT bytes to standard error, then
//                               COUNT bytes to standard output
//   --nul                       write text interleaved with NUL bytes
//   --kill                      write "before\n", then die of SIGKILL
//   --grandchild                leave a grandchild holding standard output
//                               open for 3 seconds, write "parent\n", exit 0
//   --chatty-grandchild         write "parent\n", leave a grandchild that
//                               writes "tick\n" every 20 ms for 10 seconds,
//                               then "done\n" (it dies as soon as nobody
//                               reads), exit 0

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) std::exit(100);
    data += n;
    size -= size_t(n);
  }
}

std::string pattern(size_t count, const char* fill) {
  std::string bytes(count, fill != nullptr ? fill[0] : 'a');
  if (fill == nullptr)
    for (size_t i = 0; i < count; ++i) bytes[i] = char('a' + i % 26);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "--write" && (argc == 4 || argc == 5)) {
    const std::string bytes = pattern(std::strtoull(argv[3], nullptr, 10), argc == 5 ? argv[4] : nullptr);
    write_all(std::strcmp(argv[2], "err") == 0 ? 2 : 1, bytes.data(), bytes.size());
    return 0;
  }
  if (mode == "--both" && argc == 3) {
    const std::string bytes = pattern(std::strtoull(argv[2], nullptr, 10), nullptr);
    write_all(2, bytes.data(), bytes.size());
    write_all(1, bytes.data(), bytes.size());
    return 0;
  }
  if (mode == "--nul") {
    write_all(1, "ab\0cd\0\0ef\0", 10);
    write_all(2, "\0x\0", 3);
    return 0;
  }
  if (mode == "--kill") {
    write_all(1, "before\n", 7);
    raise(SIGKILL);
    return 0;
  }
  if (mode == "--grandchild") {
    if (fork() == 0) {
      sleep(3);
      _exit(0);
    }
    write_all(1, "parent\n", 7);
    return 0;
  }
  if (mode == "--chatty-grandchild") {
    write_all(1, "parent\n", 7);
    if (fork() == 0) {
      for (int i = 0; i < 500; ++i) {
        write_all(1, "tick\n", 5);
        usleep(20000);
      }
      write_all(1, "done\n", 5);
      _exit(0);
    }
    return 0;
  }
  if (mode.rfind("--", 0) == 0) return 99;

  for (int i = 1; i < argc; ++i) {
    write_all(1, argv[i], std::strlen(argv[i]));
    write_all(1, "\n", 1);
  }
  const std::string count = std::to_string(argc - 1) + " arguments\n";
  write_all(2, count.data(), count.size());
  return argc - 1;
}
