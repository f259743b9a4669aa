#include "support/temporary_folder.h"

#include <filesystem>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

std::string makeTemporaryFolder(const std::string& prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // No mkdtemp: a folder that did not exist is made or the next name tried.
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto path = base / (prefix + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) return path.string();
  }
  return ".";
#else
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  char* made = ::mkdtemp(pattern.data());
  return made ? made : ".";
#endif
}
