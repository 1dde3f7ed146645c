/*
 * Copies the variable's text, so later environment changes leave the result alone.
 */
#include "environment.h"

#include <cstdlib>

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return value;
}
