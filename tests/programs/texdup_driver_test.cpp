// texdup under the driver: the sample project with its rules file, and a
// texdup killed part-way through a large image.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_install.h"
#include "program_process.h"
#include "qvcore/ufs/fs_meta.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/sysfs_device.h"
#include "qvcore/ufs/ufs_device.h"
#include "support/image_files.h"
#include "support/tmpfs_mount.h"

namespace zarun::test {
namespace {

const std::string examples = std::string(ZARUN_TEST_FIXTURES_DIR) + "/../../examples";

void set_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The converter runs a log names, "converter arguments..." each, sorted.
std::vector<std::string> conversions(const std::string& log) {
  static const std::regex line(R"(\[(?:proj|sample)\] ([a-z0-9_]+) (/[^\r\n]*?) ?\r?\n)");
  std::vector<std::string> found;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    found.push_back((*it)[1].str() + " " + (*it)[2].str());
  std::sort(found.begin(), found.end());
  return found;
}

// The sample project of the main job, with its rules file, in an
// installation of the driver and the converters it names.
class sample_project_test : public ::testing::Test {
 protected:
  sample_project_test() {
    install.add_programs_of_rules(examples + "/kovrant.ukv");
    std::filesystem::copy(examples + "/kovrant.ukv", install.bin("kovrant.ukv"));
    std::filesystem::copy(examples + "/sample", install.root() + "/sample", std::filesystem::copy_options::recursive);
  }
  // `environment` ("NAME=VALUE" each) is added to what the driver inherits.
  program_run_t kovrant(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> variables = {"ZARUN_TOOLS_BUILD_CACHE_DIR=" + install.root() + "/build-cache"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    return install.run_in_bin("kovrant", arguments, variables);
  }
  std::string sample(const std::string& path) const { return install.root() + "/sample" + path; }
  std::string cache(const std::string& path) const { return install.root() + "/rsrc/sample/@cache" + path; }
  std::string dep(const std::string& path) const { return install.root() + "/rsrc/sample/@dep" + path; }
  std::string log() const { return read_file(install.bin("mass_convert.log")); }

  program_install_t install;
};

const std::vector<std::string> sample_conversions = {
    "dupliro /raw/stone.dds",
    "lexdup /units/lights.ukv -format ukv",
    "lexdup /units/props.ukv -format ukv",
    "mtl2rnd /material/road/asphalt.umat",
    "mtl2rnd /material/wall.umat",
    "texdup /material/road/asphalt.tobj -build_cache",
    "texdup /material/wall.tobj -build_cache",
    "texdup /models/crate/wood.tobj -build_cache",
    "texdup /textures/ground_n.tobj -build_cache",
    "texdup /textures/leaves.tobj -build_cache",
    "texdup /textures/sky.tobj -build_cache",
    "texdup /textures/stone.tobj -build_cache",
    "wfb2zfb /prefabs/junction.wfb",
    "wgm2zgo /models/arm.wgm -discard_bad_triangles -merge_part_pieces -optimize_for_vertex_cache",
    "wgm2zgo /models/crate.wgm -discard_bad_triangles -merge_part_pieces -optimize_for_vertex_cache",
    "wgm2zgo /models/crate/crate.wgm -discard_bad_triangles -merge_part_pieces -optimize_for_vertex_cache",
    "wgm2zgo /models/man/body.wgm -discard_bad_triangles -merge_part_pieces -optimize_for_vertex_cache",
    "wnm2zan /anim/walk.wnm",
    "wnm2zan /anim/wave.wnm",
    "wtx2zcl /models/crate/crate.wcl",
    "wtx2zdx /models/crate/crate.wtx",
};

TEST_F(sample_project_test, texture_objects_convert_one_per_run_and_once) {
  const program_run_t run = kovrant({"-root", "sample", "-update"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(conversions(log()), sample_conversions);

  // Every cached output has one maker: the copy tools write their sources'
  // paths, texdup the outputs its dependency files name, every other
  // converter the output whose dependency file starts with its source.
  std::map<std::string, std::set<std::string>> makers;
  std::map<std::string, std::set<std::string>> converters_of_source;
  for (const std::string& line : conversions(log())) {
    std::istringstream words(line);
    std::string converter, source;
    words >> converter >> source;
    if (converter == "dupliro" || converter == "lexdup") makers[source].insert(converter);
    else if (converter != "texdup") converters_of_source[source].insert(converter);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dep(""))) {
    if (!entry.is_regular_file()) continue;
    const std::string output = "/" + std::filesystem::relative(entry.path(), dep("")).string();
    const std::string text = read_file(entry.path());
    const size_t first = text.find("\r\n") + 2;
    const std::string first_source = text.substr(first, text.find("\r\n", first) - first);
    // Materials list the texture objects they read after their source.
    if (first_source.ends_with(".tobj")) makers[output].insert("texdup");
    for (const std::string& converter : converters_of_source[first_source]) makers[output].insert(converter);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cache(""))) {
    if (!entry.is_regular_file()) continue;
    const std::string output = "/" + std::filesystem::relative(entry.path(), cache("")).string();
    EXPECT_EQ(makers[output].size(), 1u) << output;
  }
  EXPECT_EQ(read_file(dep("/textures/leaves.tobj")), "version:4\r\n/textures/leaves.tobj\r\n/textures/leaves.tga\r\n");

  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  EXPECT_EQ(conversions(log()), std::vector<std::string>{});

  // The image changed after its outputs were made.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const char* output : {"/textures/leaves.tobj", "/textures/leaves.dds"}) {
    set_mtime(cache(output), now - 1000);
    set_mtime(dep(output), now - 1000);
  }
  set_mtime(sample("/textures/leaves.tga"), now - 500);
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  EXPECT_EQ(conversions(log()), std::vector<std::string>{"texdup /textures/leaves.tobj -build_cache"});

  // The version the driver got from "texdup -V" decides: an object written
  // by another version is converted again.
  write_file(dep("/textures/sky.tobj"), "version:3\r\n/textures/sky.tobj\r\n/textures/sky.hdr\r\n");
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  EXPECT_EQ(conversions(log()), std::vector<std::string>{"texdup /textures/sky.tobj -build_cache"});
  EXPECT_EQ(read_file(dep("/textures/sky.tobj")), "version:4\r\n/textures/sky.tobj\r\n/textures/sky.hdr\r\n");
}

// Models and materials: converted once, then again only when a source
// their dependency files name is newer; a deleted model takes its
// descriptor along, while its generated material, which other models may
// share, stays without its dependency file.
TEST_F(sample_project_test, models_and_materials_follow_their_sources) {
  const std::string outputs = std::string(ZARUN_TEST_FIXTURES_DIR) + "/material_outputs/";
  const std::string generated = "/automat/c4/c4a81fa0afada79c.mat";
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  EXPECT_EQ(read_file(cache("/models/crate/crate.zdx")), read_file(outputs + "crate.zdx"));
  EXPECT_EQ(read_file(cache("/material/wall.mat")), read_file(outputs + "wall.mat"));
  EXPECT_EQ(read_file(cache("/material/road/asphalt.mat")), read_file(outputs + "asphalt.mat"));
  EXPECT_EQ(read_file(dep(generated)), "version:3.4\r\n/models/crate/crate.wtx\r\n");
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  EXPECT_EQ(conversions(log()), std::vector<std::string>{});

  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const auto age_all = [&] {
    for (const std::string& folder : {sample(""), cache(""), dep("")}) {
      const int64_t when = folder == sample("") ? now - 2000 : now - 1000;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) set_mtime(entry.path().string(), when);
    }
  };
  const struct {
    const char* touched;
    std::vector<std::string> converted;
  } cases[] = {
      {"/material/wall.tobj", {"mtl2rnd /material/wall.umat", "texdup /material/wall.tobj -build_cache"}},
      {"/models/crate/wood.tobj", {"texdup /models/crate/wood.tobj -build_cache", "wtx2zdx /models/crate/crate.wtx"}},
      {"/material/road/asphalt.umat", {"mtl2rnd /material/road/asphalt.umat"}},
      // Geometries and animations read their skeleton, collisions their
      // text model, texture objects their image.
      {"/skel/man.wsk",
       {"wgm2zgo /models/man/body.wgm -discard_bad_triangles -merge_part_pieces -optimize_for_vertex_cache",
        "wnm2zan /anim/walk.wnm"}},
      {"/models/arm.wsk",
       {"wgm2zgo /models/arm.wgm -discard_bad_triangles -merge_part_pieces -optimize_for_vertex_cache",
        "wnm2zan /anim/wave.wnm"}},
      {"/models/crate/crate.wtx", {"wtx2zcl /models/crate/crate.wcl", "wtx2zdx /models/crate/crate.wtx"}},
      {"/models/crate/wood.tga", {"texdup /models/crate/wood.tobj -build_cache"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.touched);
    age_all();
    set_mtime(sample(c.touched), now - 500);
    ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
    EXPECT_EQ(conversions(log()), c.converted);
  }

  // The collision beside the text model reads it too: both go.
  std::filesystem::remove(sample("/models/crate/crate.wtx"));
  std::filesystem::remove(sample("/models/crate/crate.wcl"));
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  EXPECT_FALSE(exists(cache("/models/crate/crate.zdx")));
  EXPECT_FALSE(exists(dep("/models/crate/crate.zdx")));
  EXPECT_FALSE(exists(cache("/models/crate/crate.zcl")));
  EXPECT_TRUE(exists(cache(generated)));
  EXPECT_FALSE(exists(dep(generated)));
}

// A full disk under every converter of the sample: the cache, the
// dependency tree or texdup's build cache full from the start, so that each
// converter's first write there fails. Each converter run that reports an
// error also tells the system's reason, and the next -update, with room
// again, equals a clean conversion.
TEST_F(sample_project_test, a_full_disk_fails_each_converter_with_its_reason_and_the_next_update_mends_it) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full disk needs a tmpfs, which only root can mount";
  ASSERT_EQ(kovrant({"-root", "sample", "-all"}).exit_code, 0);
  const std::map<std::string, std::string> clean = tree_snapshot(install.root() + "/rsrc/sample");
  const std::string reason = error_line("[fs] Reason: No space left on device");
  const struct {
    const char* full;
    int exit_code;
    size_t failed_runs;  // at least
  } cases[] = {
      {"/rsrc/sample/@cache", 249, 12},
      {"/rsrc/sample/@dep", 249, 12},
      // A build-cache entry that cannot be stored fails no conversion.
      {"/build-cache", 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    std::filesystem::remove_all(install.root() + "/rsrc");
    std::filesystem::remove_all(install.root() + "/build-cache");
    tmpfs_mount_t mount;
    const std::string folder = install.root() + c.full;
    ASSERT_TRUE(mount.mount(folder, 0, "size=4k"));
    write_file(folder + "/.filler", std::string(4096, 'x'));
    const program_run_t failed = kovrant({"-root", "sample", "-all"});
    EXPECT_EQ(failed.exit_code, c.exit_code);
    // The driver reports each converter run under the lines of its sources
    // (up to its closing lines).
    size_t failed_runs = 0;
    const std::string out = failed.out.substr(0, failed.out.find("\n[sample] Conversion finished"));
    for (size_t start = out.find("\n[sample] "); start != std::string::npos;) {
      const size_t end = out.find("\n[sample] ", start + 1);
      const std::string run = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end;
      if (run.find("*** ERROR *** : ") == std::string::npos) continue;
      ++failed_runs;
      EXPECT_NE(run.find(reason), std::string::npos) << "a failure without its reason:" << run;
    }
    EXPECT_GE(failed_runs, c.failed_runs) << failed.out;
    ASSERT_TRUE(mount.remount(0, "size=64m"));
    std::filesystem::remove(folder + "/.filler");
    const program_run_t update = kovrant({"-root", "sample", "-update"});
    EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
    std::map<std::string, std::string> after = tree_snapshot(install.root() + "/rsrc/sample");
    EXPECT_TRUE(after == clean) << tree_difference(clean, after);
    mount.unmount();
  }
}

// wtx2zdx ended among the materials it generates, before its descriptor is
// written: the next -update converts the model again, so that every
// material has its dependency file again. A file-size limit below the
// material's size ends the converter with SIGXFSZ at the write that passes
// it, the same moment in every run.
TEST_F(sample_project_test, a_model_ended_among_its_materials_is_converted_again_by_the_next_update) {
  const std::string generated = "/automat/c4/c4a81fa0afada79c.mat";
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  const std::map<std::string, std::string> clean = tree_snapshot(install.root() + "/rsrc/sample");
  ASSERT_GT(read_file(cache(generated)).size(), 256u);
  const std::string bin = install.root() + "/bin";
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit no_core = {0, 0};
    const struct rlimit small_files = {256, 256};
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir(bin.c_str()) != 0 ||
        ::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_FSIZE, &small_files) != 0)
      ::_exit(126);
    ::execl("./wtx2zdx", "./wtx2zdx", "/models/crate/crate.wtx", "-root", "sample", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
  // Ended while writing the material, whose old version stays.
  EXPECT_FALSE(exists(dep(generated)));
  EXPECT_TRUE(exists(cache("/models/crate/crate.zdx")));

  const program_run_t update = kovrant({"-root", "sample", "-update"});
  EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
  const std::map<std::string, std::string> after = tree_snapshot(install.root() + "/rsrc/sample");
  EXPECT_TRUE(after == clean) << tree_difference(clean, after);
}

TEST_F(sample_project_test, metadata_of_binary_objects_comes_from_their_dds_files) {
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  // An sRGB DDS file named by a linear object.
  std::filesystem::create_directories(sample("/extra"));
  std::filesystem::copy(cache("/textures/leaves.dds"), sample("/extra/leaves.dds"));
  write_file(sample("/extra/linear.tobj"), "map 2d leaves.dds\ncolor_space linear\n");
  ASSERT_EQ(kovrant({"-root", "sample", "-update"}).exit_code, 0);
  fs_system_start();
  {
    // The cache is found through the unified file system, as the runtime
    // finds it.
    sysfs_device_t device(cache("").c_str());
    ufs_device_t& layer = static_cast<ufs_device_t&>(*fs_device_table[0]);
    layer.mount(&device, 0);
    const struct {
      const char* object;
      uint32_t width, height, levels, format;
    } cases[] = {
        {"/textures/leaves.tobj", 64, 64, 7, 78},  // BC3 sRGB
        {"/textures/sky.tobj", 32, 16, 6, 67},     // R9G9B9E5
        {"/textures/ground_n.tobj", 16, 16, 5, 35},  // R16G16
        {"/textures/stone.tobj", 4, 4, 1, 72},      // BC1 of a legacy header, taken as sRGB
        {"/extra/linear.tobj", 64, 64, 7, 77},      // BC3 sRGB read as plain BC3
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.object);
      fs_mstat_t m;
      ASSERT_TRUE(device.mstat(&m, c.object));
      uint32_t words[2];
      ASSERT_EQ(fs_meta_get(words, fs_meta_key_image, &m), 2);
      const fs_image_desc_t image = fs_meta_unpack_image(words);
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
      EXPECT_EQ(image.mip_levels, c.levels);
      EXPECT_EQ(image.format, c.format);
    }
    layer.unmount(&device);
  }
  fs_system_stop();
}

// A locale whose numbers have a decimal comma, made from the system's
// locale sources into `folder` for use through LOCPATH, so that the machine
// itself stays as it is. False when this machine cannot make one.
bool make_decimal_comma_locale(const std::string& folder) {
  if (run_program("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"}).exit_code != 0)
    return false;
  const program_run_t probe =
      run_program("/usr/bin/env", {"LOCPATH=" + folder, "LC_ALL=de_DE.UTF-8", "/usr/bin/locale", "decimal_point"});
  return probe.out == ",\n";
}

// Content teams compare and cache outputs by their bytes: the whole output
// (the project's cache and dependency files, and the shared build cache)
// must not depend on the locale, the time zone or how many workers run the
// converters. Only file times and modes may differ.
TEST_F(sample_project_test, converts_to_the_same_bytes_in_any_locale_time_zone_and_worker_count) {
  temp_folder_t locales;
  if (!make_decimal_comma_locale(locales.path()))
    GTEST_SKIP() << "no locale with a decimal comma can be made here (Debian package locales)";
  const std::string build_cache = install.root() + "/build-cache";
  const std::string resources = install.root() + "/rsrc";
  const auto convert_anew = [&](const std::vector<std::string>& options, const std::vector<std::string>& environment) {
    std::filesystem::remove_all(resources);
    std::filesystem::remove_all(build_cache);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"-root", "sample", "-all"});
    const program_run_t run = kovrant(arguments, environment);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::map<std::string, std::string> outputs;
    for (const auto& [name, bytes] : tree_snapshot(resources)) outputs["rsrc/" + name] = bytes;
    for (const auto& [name, bytes] : tree_snapshot(build_cache)) outputs["build-cache/" + name] = bytes;
    return outputs;
  };
  const auto plain = convert_anew({}, {"LC_ALL=C", "TZ=UTC"});
  ASSERT_FALSE(plain.empty());
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> environment;
  } cases[] = {
      {"a decimal comma and a time zone 14 hours east",
       {},
       {"LOCPATH=" + locales.path(), "LC_ALL=de_DE.UTF-8", "TZ=Pacific/Kiritimati"}},
      {"one worker thread", {"-threads", "1"}, {"LC_ALL=C", "TZ=UTC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outputs = convert_anew(c.options, c.environment);
    EXPECT_TRUE(outputs == plain) << tree_difference(plain, outputs);
  }
}

// Outputs, dependency files, build-cache entries and the folders made for
// them take their modes from the umask, as cp and build tools give them; the
// copies dupliro makes keep their source's mode, as a copy that keeps
// attributes does (a read-only source gives a read-only copy).
TEST_F(sample_project_test, outputs_take_their_modes_from_the_umask_and_copies_from_their_source) {
  const auto octal = [](unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", mode);
    return std::string(text);
  };
  std::filesystem::permissions(sample("/raw/stone.dds"), std::filesystem::perms(0444));
  const struct {
    mode_t umask;
    unsigned file, folder;
  } cases[] = {{027, 0640, 0750}, {002, 0664, 0775}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    std::filesystem::remove_all(install.root() + "/rsrc");
    std::filesystem::remove_all(install.root() + "/build-cache");
    const mode_t before = ::umask(c.umask);
    const program_run_t run = kovrant({"-root", "sample", "-all"});
    ::umask(before);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_TRUE(exists(install.root() + "/build-cache"));
    for (const std::string& folder : {install.root() + "/rsrc", install.root() + "/build-cache"}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        const unsigned mode = static_cast<unsigned>(entry.status().permissions());
        const unsigned expected = entry.is_directory() ? c.folder : path == cache("/raw/stone.dds") ? 0444 : c.file;
        EXPECT_EQ(octal(mode), octal(expected)) << path;
      }
    }
  }
}

// ---- a killed texdup ----

// The ids of the running processes named `name` whose parent is `parent`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    // A process may end between the listing and the read, which then fails
    // with ESRCH: read with plain calls and skip it.
    const int fd = ::open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) continue;
    const std::string text(buffer, static_cast<size_t>(got));
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && text.substr(open + 1, close - open - 1) == name) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// The side of the killed image: a sanitizer build converts it many times
// slower, and the kill points scale with the time a clean conversion takes.
#if defined(__SANITIZE_ADDRESS__)
constexpr int killed_side = 2048;
#else
constexpr int killed_side = 8192;
#endif

TEST(texdup_killed, a_killed_conversion_is_completed_by_the_next_update) {
  become_subreaper();
  program_install_t install;
  for (const char* program : {"kovrant", "texdup"}) install.add_program(program);
  write_file(install.bin("kovrant.ukv"),
             "UkvNunit\r\n{\r\nconfig : config { rulelists[] : textures }\r\n"
             "rulelist : textures { elements[] : tex_objects }\r\n"
             "rule : tex_objects { src_extension : \".tobj\"  dst_extension : \".tobj\"  converter : texdup }\r\n}\r\n");
  // An 8192x8192 gradient: long enough to be killed in every phase (reading,
  // decoding, the chain, compression, writing), quick enough to repeat.
  const int side = killed_side;
  {
    std::filesystem::create_directories(install.source("/big"));
    std::ofstream file(install.source("/big/a.tga"), std::ios::binary);
    targa_t header = solid_targa(1, 1, std::string("\0\0\0\xFF", 4));
    header.width = header.height = uint16_t(side);
    header.pixels.clear();
    file << header.bytes();
    std::string row(size_t(side) * 4, '\0');
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        row[x * 4] = char(x >> 5), row[x * 4 + 1] = char(y >> 5), row[x * 4 + 2] = char((x ^ y) >> 6);
        row[x * 4 + 3] = '\xFF';
      }
      file.write(row.data(), std::streamsize(row.size()));
    }
  }
  write_file(install.source("/big/a.tobj"), "map 2d a.tga\n");
  // A second object in the same run, with an image of its own: an image
  // shared by two objects would be one output of two makers.
  write_file(install.source("/big/b.tga"), solid_targa(64, 64, std::string("\x10\x20\x30", 3)).bytes());
  write_file(install.source("/big/b.tobj"), "map 2d b.tga\nnomips\n");
  const std::string bin = install.root() + "/bin";
  const std::string tree = install.root() + "/rsrc/proj";
  const auto run_driver = [&](const std::string& mode) {
    program_process_t driver;
    EXPECT_TRUE(driver.start("./kovrant", {"-root", "proj", mode}, bin, {}, install.root() + "/out.txt",
                             install.root() + "/err.txt"));
    return driver.wait(std::chrono::minutes(5));
  };

  // The kill points are measured from the moment the driver's first texdup
  // appears, so that the time the driver takes to start and to scan the
  // project, which a loaded machine stretches unevenly, does not move them
  // out of the conversion.
  const auto wait_for_texdup = [](pid_t driver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (children_named(driver, "texdup").empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // The time of a whole conversion, from the first texdup on.
  const auto time_clean_run = [&](std::chrono::steady_clock::duration& time) {
    program_process_t driver;
    ASSERT_TRUE(driver.start("./kovrant", {"-root", "proj", "-all"}, bin, {}, install.root() + "/out.txt",
                             install.root() + "/err.txt"));
    wait_for_texdup(driver.pid());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(driver.wait(std::chrono::minutes(5)), 0);
    time = std::chrono::steady_clock::now() - started;
  };
  std::chrono::steady_clock::duration clean_time{};
  time_clean_run(clean_time);
  if (HasFatalFailure()) return;
  const std::map<std::string, std::string> clean = tree_snapshot(tree);
  ASSERT_TRUE(clean.count("@cache/big/a.dds") == 1 && clean.count("@dep/big/b.tobj") == 1);

  int killed = 0;
  for (int point = 1; point <= 10; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    program_process_t driver;
    ASSERT_TRUE(driver.start("./kovrant", {"-root", "proj", "-all"}, bin, {}, install.root() + "/out.txt",
                             install.root() + "/err.txt"));
    wait_for_texdup(driver.pid());
    std::this_thread::sleep_for(clean_time * point / 11);
    int found = 0;
    for (const pid_t pid : children_named(driver.pid(), "texdup")) found += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
    killed += found;
    (void)driver.wait(std::chrono::minutes(5));
    ASSERT_TRUE(reap_children(std::chrono::seconds(30)));
    ASSERT_EQ(run_driver("-update"), 0);
    const std::map<std::string, std::string> after = tree_snapshot(tree);
    EXPECT_TRUE(after == clean) << tree_difference(clean, after);
    // Conversion done before its point: the machine runs faster than when
    // the conversion was timed (a loaded machine swings widely), so the
    // points that follow are measured from a new timing.
    if (found == 0 && point < 10) {
      time_clean_run(clean_time);
      if (HasFatalFailure()) return;
    }
  }
  // Most points find a texdup to kill (a run converts both objects).
  EXPECT_GE(killed, 5);
}

}  // namespace
}  // namespace zarun::test
