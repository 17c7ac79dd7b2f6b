// Shared helpers of the test programs.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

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
