// Where the tool finds the data file when DATA_FILE is not in its environment: on a packaged
// install, where the service finds it; elsewhere where the server would, in the working directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The packaged service's settings, which systemd hands it as an EnvironmentFile=.
inline constexpr std::string_view kPackageSettingsFile = "/etc/pellomar/pellomar.env";
// The service's working directory, where a relative DATA_FILE starts.
inline constexpr std::string_view kPackageStateDirectory = "/var/lib/pellomar";
// The server's own default, relative to its working directory.
inline constexpr std::string_view kDefaultDataFile = "data.json";

// The data file when DATA_FILE is not set, for the text of kPackageSettingsFile (nullopt when it
// does not exist): on a packaged install the settings' DATA_FILE (kDefaultDataFile when unset or
// empty), relative to kPackageStateDirectory unless absolute; elsewhere kDefaultDataFile.
std::string dataFileWithoutSetting(const std::optional<std::string>& packageSettings);
