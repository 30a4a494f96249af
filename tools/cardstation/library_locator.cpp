#include "library_locator.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace cardstation {

namespace {

std::string& LibraryDir() {
  static std::string dir;
  return dir;
}

// The tool's own folder; empty where the system does not tell (the loader's search
// then starts at the program's folder anyway, as on Windows).
std::filesystem::path ToolDir() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

void SetLibraryDir(const std::string& dir) { LibraryDir() = dir; }

std::shared_ptr<platform::LoadedLibrary> LoadStationLibrary(const std::string& name,
                                                            std::string& error) {
  return LoadStationLibrary("", name, error);
}

std::shared_ptr<platform::LoadedLibrary> LoadStationLibrary(const std::string& folder,
                                                            const std::string& name,
                                                            std::string& error) {
  const std::string file =
      (folder.empty() ? std::string() : folder + "/") + CS_LIBRARY_PREFIX + name + CS_LIBRARY_SUFFIX;
  std::vector<std::string> candidates;
  if (!LibraryDir().empty()) {
    candidates.push_back((std::filesystem::path(LibraryDir()) / file).string());
  } else {
    const auto dir = ToolDir();
    if (!dir.empty()) {
      candidates.push_back((dir / file).string());
      candidates.push_back((dir.parent_path() / "lib" / file).string());
    }
    candidates.push_back(file);
  }
  std::string reasons;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (candidate != file && !std::filesystem::exists(candidate, ec)) continue;
    std::string why;
    if (auto library = platform::LoadLibraryByName(candidate, why)) {
      static auto* const kept = new std::vector<std::shared_ptr<platform::LoadedLibrary>>;
      kept->push_back(std::move(library));
      return kept->back();
    }
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  error = "cannot load " + file + (reasons.empty() ? "" : ": " + reasons);
  return nullptr;
}

}  // namespace cardstation
