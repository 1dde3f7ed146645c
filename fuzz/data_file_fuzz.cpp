// The data-file reader on arbitrary bytes. Whatever it accepts is written back to a text that
// reads again; a store whose texts are valid UTF-8 reads back unchanged and writes again to the
// same bytes, and one with other bytes (which the writer turns into U+FFFD) does so after one
// round.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "store/data_file.h"
#include "store/data_file_writer.h"
#include "text/unicode.h"

namespace {

bool textsValid(const DB& d) {
  for (const User& u : d.Users) {
    if (!isValidUTF8(u.Username) || !isValidUTF8(u.PasswordHash)) return false;
  }
  for (const Report& r : d.Reports) {
    if (!isValidUTF8(r.Name) || !isValidUTF8(r.Status) || !isValidUTF8(r.ReportedBy) ||
        !isValidUTF8(r.ConfirmedBy)) {
      return false;
    }
    for (const Reason& reason : r.Reasons) {
      if (!isValidUTF8(reason.Text) || !isValidUTF8(reason.AddedBy)) return false;
    }
  }
  for (const AuditEntry& a : d.Audit) {
    if (!isValidUTF8(a.Actor) || !isValidUTF8(a.Action) || !isValidUTF8(a.Details) ||
        !isValidUTF8(a.IP)) {
      return false;
    }
  }
  return true;
}

// A store of valid texts writes to bytes that read back as that very store.
void checkRoundTrip(const DB& d, const std::string& written) {
  const Result<DB> again = parseDB(written);
  check(again.ok(), "what the writer wrote reads again");
  check(again.value() == d, "a store of valid texts reads back unchanged");
  check(serializeDB(again.value()) == written, "and writes again to the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Result<DB> parsed = parseDB(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const std::string written = serializeDB(parsed.value());
  if (textsValid(parsed.value())) {
    checkRoundTrip(parsed.value(), written);
    return 0;
  }
  // Bytes that are no UTF-8 were written as U+FFFD; from there on the store is stable.
  const Result<DB> repaired = parseDB(written);
  check(repaired.ok(), "what the writer wrote reads again");
  check(textsValid(repaired.value()), "the writer leaves only valid UTF-8");
  checkRoundTrip(repaired.value(), serializeDB(repaired.value()));
  return 0;
}
