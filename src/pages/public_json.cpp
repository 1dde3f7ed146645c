#include "pages/public_json.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <ctime>

namespace {

// "2027-01-03T16:17:00Z". strftime, since GCC 12 has no std::format for chrono.
std::string utcTimestamp(std::int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[40];
  return {text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc)};
}

}  // namespace

std::string publicEntryJSON(std::string_view name, std::int64_t confirmedAt) {
  // An object keeps its keys in the order given.
  return boost::json::serialize(boost::json::object{
      {"name", name},
      {"confirmed_at", utcTimestamp(confirmedAt)},
  });
}
