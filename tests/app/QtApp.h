// The one QApplication of the app test program, made by whichever test asks
// first, and the configuration folder it runs with.
//
//   ConfigHome   an empty folder of its own, made the user's configuration
//                folder (XDG_CONFIG_HOME) before the application starts
//   App          the application
#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace apptest {

// The tests never read or write the configuration of whoever runs them, and
// a test can see what the program leaves in this folder. Removed at exit.
inline const std::string& ConfigHome() {
  struct TFolder {
    std::string Path;
    TFolder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "chequeiqa-config-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary configuration folder");
      Path = pattern;
    }
    ~TFolder() {
      std::error_code ignored;
      std::filesystem::remove_all(Path, ignored);
    }
  };
  static const TFolder folder;
  return folder.Path;
}

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (QApplication::instance() != nullptr) return static_cast<QApplication*>(QApplication::instance());
    ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace apptest
