#include "admin/data_file_location.h"

#include <filesystem>
#include <map>

#include "admin/environment_file.h"

std::string dataFileWithoutSetting(const std::optional<std::string>& packageSettings) {
  if (!packageSettings) return std::string(kDefaultDataFile);
  const std::map<std::string, std::string> settings = parseEnvironmentFile(*packageSettings);
  const auto given = settings.find("DATA_FILE");
  const std::string file = given == settings.end() || given->second.empty()
                               ? std::string(kDefaultDataFile)
                               : given->second;
  return (std::filesystem::path(kPackageStateDirectory) / file).string();
}
