/*
 * Defines the shared settings with their defaults, and a lookup that copies an environment
 * variable's text.
 */
#include "config.h"

#include <cstdlib>

std::string dataFile = "data.json";
std::string listenAddress = ":8080";
SetupInfo setupInfo;

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}
