// Reading a settings file as systemd reads an EnvironmentFile= of a unit, so that the tool sees
// the settings the packaged service runs with.
#pragma once

#include <map>
#include <string>
#include <string_view>

// The assignments in text, by systemd's rules (systemd.exec(5), EnvironmentFile=): one
// NAME=value a line; blank lines, lines without "=" and lines starting with "#" or ";" skipped
// (a comment ending in a backslash goes on to the next line); blanks around the name and the
// value dropped. An unquoted value keeps its inner blanks, a backslash takes the next character
// as it is and joins a following line; '...' keeps everything up to the next quote; "..." takes
// \" \\ \` \$ as the second character, joins lines at a backslash and keeps any other backslash
// pair as it is; quoted and unquoted pieces join up. A later assignment of a name replaces an
// earlier one; names that are no valid variable names are left out.
std::map<std::string, std::string> parseEnvironmentFile(std::string_view text);
