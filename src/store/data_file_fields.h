// The keys of the data file and the fields they stand for, in file order: the one list that the
// reader (data_file.cpp) and the writer (data_file_writer.cpp) both walk, so the two can never
// disagree on a key. Included by those two units only.
#pragma once

#include <concepts>
#include <type_traits>

#include "store/records.h"

// R itself or const R: the writer describes const records, the reader fills mutable ones.
template <class T, class R>
concept RecordOf = std::same_as<std::remove_const_t<T>, R>;

// Calls visit(key, field) for each field of the record, in file order.
void describe(RecordOf<User> auto& u, auto& visit) {
  visit("username", u.Username);
  visit("password_hash", u.PasswordHash);
  visit("is_admin", u.IsAdmin);
  visit("created_at", u.CreatedAt);
}

void describe(RecordOf<Reason> auto& r, auto& visit) {
  visit("id", r.ID);
  visit("text", r.Text);
  visit("added_by", r.AddedBy);
  visit("added_at", r.AddedAt);
}

void describe(RecordOf<Report> auto& r, auto& visit) {
  visit("id", r.ID);
  visit("name", r.Name);
  visit("status", r.Status);
  visit("reported_by", r.ReportedBy);
  visit("confirmed_by", r.ConfirmedBy);
  visit("created_at", r.CreatedAt);
  visit("confirmed_at", r.ConfirmedAt);
  visit("reasons", r.Reasons);
}

void describe(RecordOf<AuditEntry> auto& a, auto& visit) {
  visit("time", a.Time);
  visit("actor", a.Actor);
  visit("action", a.Action);
  visit("details", a.Details);
  visit("ip", a.IP);
}

void describe(RecordOf<DB> auto& d, auto& visit) {
  visit("users", d.Users);
  visit("reports", d.Reports);
  visit("audit", d.Audit);
  visit("next_id", d.NextID);
  visit("next_rid", d.NextRID);
}
