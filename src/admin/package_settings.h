// The packaged service's settings file, read as systemd reads an EnvironmentFile= of a unit, so
// that the tool finds the data file where the service does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kPackageSettingsFile = "/etc/pellomar/pellomar.env";

// The assignments in text, by systemd's rules (systemd.exec(5), EnvironmentFile=): one
// NAME=value a line; blank lines, lines without "=" and lines starting with "#" or ";" skipped
// (a comment ending in a backslash goes on to the next line); blanks around the name and the
// value dropped. An unquoted value keeps its inner blanks, a backslash takes the next character
// as it is and joins a following line; '...' keeps everything up to the next quote; "..." takes
// \" \\ \` \$ as the second character, joins lines at a backslash and keeps any other backslash
// pair as it is; quoted and unquoted pieces join up. A later assignment of a name replaces an
// earlier one; names that are no valid variable names are left out.
std::map<std::string, std::string> parseEnvironmentFile(std::string_view text);

// The data file when DATA_FILE is not set, for the text of kPackageSettingsFile (nullopt when it
// does not exist): on a packaged install the settings' DATA_FILE (data.json when unset or empty)
// in the service's working directory /var/lib/pellomar unless absolute; elsewhere data.json, in
// the working directory as the server takes it.
std::string dataFileWithoutSetting(const std::optional<std::string>& packageSettings);
