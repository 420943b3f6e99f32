// A stand-in copy converter for the driver's fault tests, installed under a
// converter's name in <install>/bin. Like dupliro it copies each input
// (a device path) from <install>/<root> into <install>/rsrc/<root>/@cache,
// keeping the source's modification time, through a hidden temporary file
// that is renamed into place; it writes no dependency file.
//
//   copy_fixture <inputs...> -root <project>
//   copy_fixture -V          prints "version:1"
//
// Settings come from the environment (child processes inherit it):
//   FIXTURE_LOG      file to which each run appends one line: its inputs
//                    joined by tabs
//   FIXTURE_KILL_AT  input at which the run dies of SIGKILL, after writing
//                    half of that input's temporary file
//   FIXTURE_WORKERS  file to which each run appends one line: the number of
//                    worker threads ("Worker_<n>") of the process that
//                    started it, the driver

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool append_line(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void make_folders(const std::string& folder) {
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    (void)::mkdir(folder.substr(0, at).c_str(), 0777);
  }
  (void)::mkdir(folder.c_str(), 0777);
}

bool read_all(const std::string& path, std::string& bytes, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &info) == 0;
  char block[65536];
  for (ssize_t got; ok && (got = ::read(fd, block, sizeof(block))) != 0;) {
    if (got < 0) {
      ok = errno == EINTR;
      continue;
    }
    bytes.append(block, static_cast<size_t>(got));
  }
  ::close(fd);
  return ok;
}

// The threads of process `pid` whose name begins with "Worker_".
int worker_threads_of(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    std::string name;
    struct stat ignored {};
    if (read_all(tasks + "/" + entry->d_name + "/comm", name, ignored) && name.rfind("Worker_", 0) == 0) ++count;
  }
  ::closedir(folder);
  return count;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool copy_input(const std::string& install, const std::string& root, const std::string& input, const char* kill_at) {
  std::string bytes;
  struct stat info {};
  if (!read_all(install + "/" + root + input, bytes, info)) {
    std::fprintf(stderr, "%s: cannot read the source\n", input.c_str());
    return false;
  }
  const std::string target = install + "/rsrc/" + root + "/@cache" + input;
  make_folders(folder_of(target));
  std::string temporary = folder_of(target) + "/.copy-fixture-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot create a temporary file\n", input.c_str());
    return false;
  }
  if (kill_at != nullptr && input == kill_at) {
    (void)write_all(fd, bytes.data(), bytes.size() / 2);
    ::kill(::getpid(), SIGKILL);
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  bool ok = write_all(fd, bytes.data(), bytes.size()) && ::futimens(fd, times) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    (void)::unlink(temporary.c_str());
    std::fprintf(stderr, "%s: cannot write the output\n", input.c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  std::string root;
  bool in_inputs = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-V") {
      std::printf("version:1\n");
      return 0;
    }
    if (argument == "-root" && i + 1 < argc) root = argv[++i];
    if (argument[0] == '-') in_inputs = false;
    if (in_inputs) inputs.push_back(argument);
  }
  if (root.empty()) {
    std::fprintf(stderr, "copy_fixture: missing root\n");
    return 1;
  }
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return 1;
  const std::string install = folder_of(folder_of(std::string(self, static_cast<size_t>(length))));

  if (const char* log = std::getenv("FIXTURE_LOG")) {
    std::string line;
    for (const std::string& input : inputs) line += (line.empty() ? "" : "\t") + input;
    if (!append_line(log, line)) return 101;
  }
  if (const char* workers = std::getenv("FIXTURE_WORKERS")) {
    if (!append_line(workers, std::to_string(worker_threads_of(::getppid())))) return 101;
  }
  const char* kill_at = std::getenv("FIXTURE_KILL_AT");
  int failures = 0;
  for (const std::string& input : inputs) {
    if (!copy_input(install, root, input, kill_at)) ++failures;
  }
  return failures > 255 ? 255 : failures;
}
