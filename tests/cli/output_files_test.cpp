// The files sc writes, run as a user runs it in a directory of its own: an output never replaces an input or
// another output, nothing is written beside the source that was not asked for, a failed or interrupted
// compilation leaves no cut file and no temporary file, and a full disk is a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "process.h"
#include "temp_dir.h"

namespace tessera::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kSc = std::string(TESSERA_BIN_DIR) + "/sc";

const std::string kProgram = "main()\n{\n  new x = 1;\n  return x;\n}\n";
const std::string kIncluding = "#include \"lib.inc\"\nmain()\n{\n  return f();\n}\n";
const std::string kLibrary = "f()\n{\n  return 2;\n}\n";
const std::string kFaulty = "main()\n{\n  return undefined;\n}\n";

// A file's entry in a table: its bytes; kDirectory for a directory, "->target" for a symbolic link, and kAny
// for an output whose bytes the compiler decides (it must exist and not be empty).
const std::string kDirectory = "<dir>";
const std::string kAny = "<any>";

using Files = std::map<std::string, std::string>;

void make_files(const TempDir& dir, const Files& files) {
  for (const auto& [name, contents] : files) {
    if (contents == kDirectory) {
      fs::create_directories(dir / name);
    } else if (contents.rfind("->", 0) == 0) {
      fs::create_symlink(contents.substr(2), dir / name);
    } else {
      dir.write(name, contents);
    }
  }
}

// Everything below the directory, links not followed.
Files files_in(const TempDir& dir) {
  Files files;
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().string().substr(dir.path().size() + 1);
    if (it->is_symlink()) {
      files[name] = "->" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      files[name] = kDirectory;
    } else {
      files[name] = dir.read(name);
    }
  }
  return files;
}

// Compares the files found with those expected, reading kAny as any non-empty contents.
void expect_files(const Files& found, const Files& expected) {
  Files seen = found;
  for (const auto& [name, contents] : expected) {
    auto it = seen.find(name);
    if (it != seen.end() && contents == kAny && !it->second.empty()) it->second = kAny;
  }
  EXPECT_EQ(seen, expected);
}

struct OutputCase {
  const char* name;
  Files before;
  std::vector<std::string> args;
  int status;
  std::string message;  // on the console, or in err.txt when the run names it
  Files after;
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputFilesTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputFilesTest, RunsAsTheTableSays) {
  const OutputCase& row = GetParam();
  TempDir dir;
  make_files(dir, row.before);
  std::vector<std::string> argv = {"sc"};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  const ProcessResult r = run_process(kSc, argv, dir.path());
  EXPECT_EQ(r.status, row.status) << r.out << r.err;
  const std::string errors = dir.exists("err.txt") ? dir.read("err.txt") : std::string();
  EXPECT_THAT(r.out + errors, HasSubstr(row.message));
  expect_files(files_in(dir), row.after);
}

const OutputCase kCases[] = {
    // An output that names an input.
    {"AmxFileNamingTheSource",
     {{"x.sma", kProgram}},
     {"x.sma", "-ox.sma"},
     3,
     "Refused: the AMX file \"x.sma\" is the source file \"x.sma\"; nothing was written.\n",
     {{"x.sma", kProgram}}},
    {"ErrorFileNamingTheSourceKeepsTheOldErrorFile",
     {{"x.sma", kProgram}, {"err.txt", "old\n"}},
     {"x.sma", "-ex.sma"},
     3,
     "the error file \"x.sma\" is the source file \"x.sma\"",
     {{"x.sma", kProgram}, {"err.txt", "old\n"}}},
    {"ReportNamingTheSourceByAnotherPath",
     {{"x.sma", kProgram}, {"d", kDirectory}},
     {"x.sma", "-rd/../x.sma"},
     3,
     "the report file \"d/../x.sma\" is the source file \"x.sma\"",
     {{"x.sma", kProgram}, {"d", kDirectory}}},
    {"AmxFileNamingTheSourceThroughALink",
     {{"x.sma", kProgram}, {"link.amx", "->x.sma"}},
     {"x.sma", "-olink.amx"},
     3,
     "the AMX file \"link.amx\" is the source file \"x.sma\"",
     {{"x.sma", kProgram}, {"link.amx", "->x.sma"}}},
    {"AmxFileNamingThePrefixFile",
     {{"x.sma", kProgram}, {"pre.inc", "const k = 1;\n"}},
     {"x.sma", "-ppre.inc", "-opre.inc"},
     3,
     "the AMX file \"pre.inc\" is the prefix file \"pre.inc\"",
     {{"x.sma", kProgram}, {"pre.inc", "const k = 1;\n"}}},
    {"AmxFileNamingTheResponseFile",
     {{"x.sma", kProgram}, {"opts.rsp", "-d0\n"}},
     {"x.sma", "@opts.rsp", "-oopts.rsp"},
     3,
     "the AMX file \"opts.rsp\" is the response file \"opts.rsp\"",
     {{"x.sma", kProgram}, {"opts.rsp", "-d0\n"}}},
    {"AmxFileNamingAnIncludeIsFatalAndTheIncludeStays",
     {{"y.sma", kIncluding}, {"lib.inc", kLibrary}},
     {"y.sma", "-olib.inc", "-eerr.txt"},
     2,
     "y.sma(1) : fatal error 106: the included file \"lib.inc\" is the output file \"lib.inc\"\n",
     {{"y.sma", kIncluding}, {"lib.inc", kLibrary}, {"err.txt", kAny}}},
    {"ErrorFileNamingAnIncludeIsFatalAndTheIncludeStays",
     {{"y.sma", kIncluding}, {"lib.inc", kLibrary}},
     {"y.sma", "-elib.inc"},
     2,
     "y.sma(1) : fatal error 106: the included file \"lib.inc\" is the output file \"lib.inc\"\n",
     {{"y.sma", kIncluding}, {"lib.inc", kLibrary}}},
    // Outputs that name each other.
    {"AmxFileNamingTheErrorFile",
     {{"x.sma", kFaulty}},
     {"x.sma", "-oout", "-eout"},
     3,
     "the AMX file \"out\" is the error file \"out\"",
     {{"x.sma", kFaulty}}},
    {"ErrorFileNamingTheReport",
     {{"x.sma", kProgram}},
     {"x.sma", "-eout", "-rout"},
     3,
     "the error file \"out\" is the report file \"out\"",
     {{"x.sma", kProgram}}},
    {"AssemblerTextNamingTheReport",
     {{"x.sma", kProgram}},
     {"x.sma", "-a", "-rx.asm"},
     3,
     "the assembler file \"x.asm\" is the report file \"x.asm\"",
     {{"x.sma", kProgram}}},
    // Without -a no assembler file exists, so the AMX file may take its name.
    {"AmxFileNamedLikeTheAssemblerText",
     {{"x.sma", kProgram}},
     {"x.sma", "-ox.asm"},
     0,
     "Done.",
     {{"x.sma", kProgram}, {"x.asm", kAny}}},
    {"ErrorFileNamingAnEmptyDirectory",
     {{"x.sma", kProgram}, {"d", kDirectory}},
     {"x.sma", "-ed"},
     3,
     "the error file \"d\" is a directory",
     {{"x.sma", kProgram}, {"d", kDirectory}}},
    {"ErrorFileNamingADirectory",
     {{"x.sma", kProgram}, {"d/f", "kept"}},
     {"x.sma", "-ed"},
     3,
     "the error file \"d\" is a directory",
     {{"x.sma", kProgram}, {"d", kDirectory}, {"d/f", "kept"}}},
    // The hidden assembler file.
    {"AnAssemblerFileOfTheUsersIsUntouched",
     {{"x.sma", kProgram}, {"x.asm", "mine"}},
     {"x.sma"},
     0,
     "Done.",
     {{"x.sma", kProgram}, {"x.asm", "mine"}, {"x.amx", kAny}}},
    {"ALinkNamedLikeTheAssemblerFileIsUntouched",
     {{"x.sma", kProgram}, {"x.asm", "->target.txt"}, {"target.txt", "mine"}},
     {"x.sma"},
     0,
     "Done.",
     {{"x.sma", kProgram}, {"x.asm", "->target.txt"}, {"target.txt", "mine"}, {"x.amx", kAny}}},
    {"WithAssemblerOnlyTheTextIsWrittenAndNoAmxFile",
     {{"x.sma", kProgram}},
     {"x.sma", "-a"},
     0,
     "Done.",
     {{"x.sma", kProgram}, {"x.asm", kAny}}},
    // A failed compilation removes the AMX file, as build tools expect; a clean one removes an old error
    // file.
    {"AFailedCompilationRemovesTheOldAmxFile",
     {{"x.sma", kFaulty}, {"x.amx", "old"}},
     {"x.sma", "-eerr.txt"},
     2,
     "x.sma(3) : error 017: ",
     {{"x.sma", kFaulty}, {"err.txt", kAny}}},
    {"ACleanCompilationRemovesTheOldErrorFile",
     {{"x.sma", kProgram}, {"err.txt", "old\n"}},
     {"x.sma", "-eerr.txt"},
     0,
     "",
     {{"x.sma", kProgram}, {"x.amx", kAny}}},
    {"AMissingSourceLeavesTheOldAmxFile",
     {{"x.amx", "old"}},
     {"x.sma"},
     2,
     "fatal error 100",
     {{"x.amx", "old"}}},
    // Silent failures.
    {"ErrorFileInAMissingDirectory",
     {{"x.sma", kFaulty}},
     {"x.sma", "-enodir/err.txt"},
     3,
     "the error file \"nodir/err.txt\" cannot be written: No such file or directory",
     {{"x.sma", kFaulty}}},
    {"ReportInAMissingDirectory",
     {{"x.sma", kProgram}},
     {"x.sma", "-rnodir/r.txt"},
     3,
     "the report file \"nodir/r.txt\" cannot be written",
     {{"x.sma", kProgram}}},
    {"ReportNamingADirectory",
     {{"x.sma", kProgram}, {"d", kDirectory}},
     {"x.sma", "-rd"},
     3,
     "the report file \"d\" is a directory",
     {{"x.sma", kProgram}, {"d", kDirectory}}},
    {"DirectoryOptionNamingNoDirectory",
     {{"x.sma", kProgram}},
     {"-Dnodir", "x.sma"},
     3,
     "Refused: the directory \"nodir\" (-D) does not exist.",
     {{"x.sma", kProgram}}},
    {"DirectoryOptionResolvesEveryLaterName",
     {{"sub/x.sma", kIncluding}, {"sub/inc/lib.inc", kLibrary}},
     {"-Dsub", "x.sma", "-iinc", "-oout.amx", "-eerr.txt"},
     0,
     "",
     {{"sub", kDirectory},
      {"sub/x.sma", kIncluding},
      {"sub/inc", kDirectory},
      {"sub/inc/lib.inc", kLibrary},
      {"sub/out.amx", kAny}}},
    // Configuration from the current directory is not read.
    {"AConfigurationFileInTheCurrentDirectoryIsIgnored",
     {{"x.sma", kProgram}, {"sc.cfg", "-eerr.txt\n"}},
     {"x.sma"},
     0,
     "Done.",
     {{"x.sma", kProgram}, {"sc.cfg", "-eerr.txt\n"}, {"x.amx", kAny}}},
    // Output names cut at the last dot of the file name.
    {"ADottedNameKeepsItsDots",
     {{"my.prog.sma", kProgram}, {"my.sma", kFaulty}},
     {"my.prog.sma"},
     0,
     "Done.",
     {{"my.prog.sma", kProgram}, {"my.sma", kFaulty}, {"my.prog.amx", kAny}}},
    {"ADotInADirectoryNameIsNoExtension",
     {{"v1.2/prog", kProgram}},
     {"v1.2/prog"},
     2,
     "v1.2/prog.sma",
     {{"v1.2", kDirectory}, {"v1.2/prog", kProgram}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputFilesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A program whose compilation takes long enough to be interrupted: a large initialised array.
std::string large_program(int cells) {
  std::string text = "new big[] = {\n";
  for (int i = 0; i < cells; ++i) {
    text += std::to_string(i);
    text += i + 1 < cells ? (i % 16 == 15 ? ",\n" : ",") : "\n";
  }
  return text + "};\nmain()\n{\n  return big[3];\n}\n";
}

bool has_temporary_file(const TempDir& dir) {
  for (const auto& [name, contents] : files_in(dir)) {
    if (name.rfind('.', 0) == 0) return true;
  }
  return false;
}

// Ctrl+C or a kill during the compilation leaves the previous AMX file as it was and no temporary file.
TEST(OutputFilesSignal, AnInterruptedCompilationLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  dir.write("big.sma", large_program(400000));
  for (int signal_number : {SIGINT, SIGTERM}) {
    dir.write("big.amx", "the previous good file");
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(kSc.c_str(), "sc", "big.sma", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The temporary AMX file is made before the source is read; the signal comes while it is open.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has_temporary_file(dir) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(has_temporary_file(dir)) << "the compilation ended before it could be interrupted";
    kill(pid, signal_number);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "sc ended before the signal came";
    EXPECT_EQ(WTERMSIG(wstatus), signal_number);
    EXPECT_EQ(dir.read("big.amx"), "the previous good file");
    EXPECT_FALSE(has_temporary_file(dir));
  }
}

// Two compilations of different programs into the same file: each writes its own temporary file, and the
// file is whole, one or the other, never a mixture.
TEST(OutputFilesConcurrency, TwoCompilationsOfTheSameOutputLeaveOneWholeFile) {
  TempDir dir;
  dir.write("a.sma", large_program(20000));
  dir.write("b.sma", large_program(30000));
  ASSERT_EQ(run_process(kSc, {"sc", "a.sma", "-oa.ref"}, dir.path()).status, 0);
  ASSERT_EQ(run_process(kSc, {"sc", "b.sma", "-ob.ref"}, dir.path()).status, 0);
  ASSERT_NE(dir.read("a.ref"), dir.read("b.ref"));
  for (int round = 0; round < 3; ++round) {
    ProcessResult a, b;
    std::thread first([&] { a = run_process(kSc, {"sc", "a.sma", "-oout.amx"}, dir.path()); });
    std::thread second([&] { b = run_process(kSc, {"sc", "b.sma", "-oout.amx"}, dir.path()); });
    first.join();
    second.join();
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    const std::string out = dir.read("out.amx");
    EXPECT_TRUE(out == dir.read("a.ref") || out == dir.read("b.ref"))
        << "a mixture of " << out.size() << " bytes";
    EXPECT_FALSE(has_temporary_file(dir));
  }
}

// A small file system that fills up: needs root to mount it.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    fs::create_directories(path);
    mounted_ = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount(path_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Many warnings: an error file larger than the small disk.
std::string many_warnings(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "new unused_global_number_" + std::to_string(i) + ";\n";
  return text + "main()\n{\n}\n";
}

struct FullDiskCase {
  const char* name;
  std::string source_name;  // the assembler text of -a goes beside the source
  std::string source;
  std::vector<std::string> args;  // outputs below full/
  std::string message;            // on the console
};

TEST(OutputFilesFullDisk, AFullDiskIsAFailureAndLeavesNoPartialFile) {
  TempDir dir;
  SmallDisk disk(dir / "full");
  if (!disk.mounted()) GTEST_SKIP() << "a 64 KB tmpfs could not be mounted (the test needs root)";
  const FullDiskCase cases[] = {
      {"AmxFile",
       "x.sma",
       large_program(30000),
       {"-ofull/x.amx"},
       "fatal error 101: the file \"disk full\" cannot be written"},
      {"AssemblerText",
       "full/z.sma",
       "new zeros[100000] = {1};\nmain()\n{\n  return zeros[3];\n}\n",
       {"-a"},
       "fatal error 101: the file \"disk full\" cannot be written"},
      {"ErrorFile",
       "x.sma",
       many_warnings(5000),
       {"-efull/err.txt"},
       "fatal error 101: the file \"full/err.txt\" cannot be written"},
      {"Report",
       "x.sma",
       many_warnings(5000),
       {"-rfull/report.txt"},
       "fatal error 101: the file \"full/report.txt\" cannot be written"},
  };
  for (const FullDiskCase& row : cases) {
    SCOPED_TRACE(row.name);
    dir.write(row.source_name, row.source);
    std::vector<std::string> argv = {"sc", row.source_name};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProcessResult r = run_process(kSc, argv, dir.path());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_THAT(r.out, HasSubstr(row.message));
    fs::remove(dir / row.source_name);
    EXPECT_TRUE(fs::is_empty(dir / "full")) << "a file was left on the full disk";
  }
}

// The assembler text of -a is written into the directory of the source: without -a nothing is, and a
// source on a read-only file system compiles with -o elsewhere.
TEST(OutputFilesReadOnly, ASourceOnAReadOnlyFileSystemCompilesWithTheOutputElsewhere) {
  TempDir dir;
  SmallDisk disk(dir / "ro");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs could not be mounted (the test needs root)";
  dir.write("ro/x.sma", kProgram);
  ASSERT_EQ(mount("tmpfs", (dir / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const ProcessResult r = run_process(kSc, {"sc", "ro/x.sma", "-ox.amx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.exists("x.amx"));
}

// The configuration file lies beside the program: a copy of sc in a directory of its own reads the sc.cfg
// there, wherever it is started from.
TEST(OutputFilesConfiguration, TheConfigurationFileBesideTheProgramIsRead) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::copy_file(kSc, dir / "bin/sc");
  fs::permissions(dir / "bin/sc", fs::perms::owner_all);
  dir.write("bin/sc.cfg", "-efrom-config.txt\n");
  dir.write("work/sc.cfg", "-efrom-work.txt\n");
  dir.write("work/x.sma", kFaulty);
  const ProcessResult r = run_process(dir / "bin/sc", {"sc", "x.sma"}, dir / "work");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(dir.read("work/from-config.txt"), HasSubstr("error 017"));
  EXPECT_FALSE(dir.exists("work/from-work.txt"));
  // The command line comes after the file and wins.
  run_process(dir / "bin/sc", {"sc", "x.sma", "-efrom-command.txt"}, dir / "work");
  EXPECT_TRUE(dir.exists("work/from-command.txt"));
}

// An output that is a device or a FIFO is written through, never replaced by a plain file nor removed: the
// compiler runs as root in CI, where a rename over /dev/null would break the machine for everyone.
TEST(OutputFilesDevices, DevicesAndFifosAreWrittenThroughAndNeverReplacedOrRemoved) {
  TempDir dir;
  dir.write("x.sma", kProgram);
  dir.write("bad.sma", kFaulty);
  struct Run {
    std::vector<std::string> args;
    int status;
  };
  for (const Run& run : {Run{{"sc", "x.sma", "-o/dev/null", "-e/dev/null"}, 0},
                         Run{{"sc", "bad.sma", "-o/dev/null"}, 2}, Run{{"sc", "x.sma", "-a", "-o/dev/null"}, 0},
                         Run{{"sc", "bad.sma", "-o/dev/null", "-r/dev/null", "-e/dev/null"}, 2}}) {
    const ProcessResult r = run_process(kSc, run.args, dir.path());
    EXPECT_EQ(r.status, run.status) << run.args[1] << r.out;
    EXPECT_TRUE(fs::is_character_file("/dev/null")) << run.args[1] << ": /dev/null was replaced or removed";
  }
  EXPECT_FALSE(dir.exists("x.amx"));

  ASSERT_EQ(mkfifo((dir / "pipe.amx").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(dir / "pipe.amx", std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  const ProcessResult r = run_process(kSc, {"sc", "x.sma", "-opipe.amx"}, dir.path());
  reader.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.amx"));
  EXPECT_GT(received.size(), 56u) << "the AMX file went through the FIFO";
}

}  // namespace
}  // namespace tessera::test
