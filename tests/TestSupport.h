// Shared helpers of the test programs.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Defined in a build under AddressSanitizer, where a few plain reference
// computations on whole A4 pages take minutes; their smaller pages still run.
#if defined(__SANITIZE_ADDRESS__)
#define IQA_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IQA_SANITIZED_BUILD 1
#endif
#endif
#ifdef IQA_SANITIZED_BUILD
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// All of Items, or under a sanitizer their first Sanitized: lists of real
// pages put one of each kind first, since the sanitizer's checks, not the
// number of pages, are what that run adds.
template <class T>
std::vector<T> FirstWhenSanitized(const std::vector<T>& Items, size_t Sanitized) {
  if (!kSanitizedBuild || Sanitized >= Items.size()) return Items;
  return std::vector<T>(Items.begin(), Items.begin() + std::ptrdiff_t(Sanitized));
}

// A file of ../shared/testdata; a missing file fails the test, it does not skip.
inline std::string TestDataPath(const std::string& relative) {
  std::string path = std::string(IQA_TESTDATA_DIR) + "/" + relative;
  if (!std::ifstream(path).good()) throw std::runtime_error("missing test data: " + path);
  return path;
}

// A small fixture of tests/data.
inline std::string FixturePath(const std::string& relative) {
  return std::string(IQA_TEST_FIXTURES) + "/" + relative;
}

// The whole of a file's bytes ("" for a file that cannot be read).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Makes a file hold exactly these bytes.
inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// An empty folder named Stem<pid>_Name in Parent (which ends in a
// separator), whatever stood there removed first: each test its own,
// apart from other runs of the same tests at the same time.
inline std::string FreshFolder(const std::string& parent, const std::string& stem, const std::string& name) {
  const std::string dir = parent + stem + std::to_string(::getpid()) + "_" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  return dir;
}

// Every other name in the file's folder that holds the file's name: what a
// writer left beside it (its temporaries are hidden, ".<name>.XXXXXX.tmp").
inline std::vector<std::string> LeftBeside(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  const std::string name = fs::path(path).filename().string();
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) {
    const std::string entry = e.path().filename().string();
    if (entry != name && entry.find(name) != std::string::npos) names.push_back(e.path().string());
  }
  return names;
}

// Makes this process act as the given user (0: stays as is) with only the
// supplementary groups given; false when it cannot. For a forked child:
// there is no way back.
inline bool ActAsUser(uid_t user, const std::vector<gid_t>& groups = {}) {
  return user == 0 || (::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(user, user, user) == 0 &&
                       ::setresuid(user, user, user) == 0);
}

// Runs body in a child process and returns its exit code: body's result, 99
// when it raised, 100 when the child did not exit. With a limit, files may
// not grow beyond it: writes past it fail with EFBIG, as on a full disk.
inline int RunInChild(const std::function<int()>& body, rlim_t fileSizeLimit = RLIM_INFINITY) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    if (fileSizeLimit != RLIM_INFINITY) {
      rlimit r{fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}
