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
  const std::string sub = folder.empty() ? std::string() : folder + "/";
  const std::string file = sub + CS_LIBRARY_PREFIX + name + CS_LIBRARY_SUFFIX;
  // The runtime name first (libCorvex.so.2, what a runtime-only install has), then the
  // development link; one name where the platform has no such pair.
  std::vector<std::string> names{sub + CS_LIBRARY_PREFIX + name + CS_LIBRARY_RUNTIME_SUFFIX};
  if (names[0] != file) names.push_back(file);
  std::vector<std::filesystem::path> dirs;
  if (!LibraryDir().empty()) {
    dirs.push_back(LibraryDir());
  } else if (const auto dir = ToolDir(); !dir.empty()) {
    dirs.push_back(dir);
    dirs.push_back(dir.parent_path() / "lib");
  }
  std::string looked;
  const auto tried = [&](const std::string& where, const std::string& why) {
    looked += (looked.empty() ? "" : "; ") + where + " (" + why + ")";
  };
  const auto keep = [](std::unique_ptr<platform::LoadedLibrary> library) {
    static auto* const kept = new std::vector<std::shared_ptr<platform::LoadedLibrary>>;
    kept->push_back(std::move(library));
    return kept->back();
  };
  for (const auto& dir : dirs) {
    for (const auto& candidate : names) {
      const std::string path = (dir / candidate).string();
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) {
        tried(path, "not there");
        continue;
      }
      std::string why;
      if (auto library = platform::LoadLibraryByName(path, why)) return keep(std::move(library));
      tried(path, why);
    }
  }
  // With --lib-dir only that folder counts; otherwise the system's own search as well.
  if (LibraryDir().empty()) {
    for (const auto& candidate : names) {
      std::string why;
      if (auto library = platform::LoadLibraryByName(candidate, why)) return keep(std::move(library));
      tried(candidate + " through the system's search", why);
    }
  }
  error = "cannot load " + file + ": looked at " + looked;
  return nullptr;
}

}  // namespace cardstation
