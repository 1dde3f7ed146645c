// The keys of the data file and the fields they stand for, in file order: the one list that the
// reader (data_file.cpp) and the writer (data_file_writer.cpp) both walk, so the two can never
// disagree on a key. Included by those two units only.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>

#include "store/records.h"

inline constexpr std::string_view kKeyUsers = "users";
inline constexpr std::string_view kKeyReports = "reports";
inline constexpr std::string_view kKeyAudit = "audit";
inline constexpr std::string_view kKeyNextID = "next_id";
inline constexpr std::string_view kKeyNextRID = "next_rid";
inline constexpr std::string_view kKeyUsername = "username";
inline constexpr std::string_view kKeyPasswordHash = "password_hash";
inline constexpr std::string_view kKeyIsAdmin = "is_admin";
inline constexpr std::string_view kKeyCreatedAt = "created_at";
inline constexpr std::string_view kKeyID = "id";
inline constexpr std::string_view kKeyName = "name";
inline constexpr std::string_view kKeyStatus = "status";
inline constexpr std::string_view kKeyReportedBy = "reported_by";
inline constexpr std::string_view kKeyConfirmedBy = "confirmed_by";
inline constexpr std::string_view kKeyConfirmedAt = "confirmed_at";
inline constexpr std::string_view kKeyReasons = "reasons";
inline constexpr std::string_view kKeyText = "text";
inline constexpr std::string_view kKeyAddedBy = "added_by";
inline constexpr std::string_view kKeyAddedAt = "added_at";
inline constexpr std::string_view kKeyTime = "time";
inline constexpr std::string_view kKeyActor = "actor";
inline constexpr std::string_view kKeyAction = "action";
inline constexpr std::string_view kKeyDetails = "details";
inline constexpr std::string_view kKeyIP = "ip";

// R itself or const R: the writer describes const records, the reader fills mutable ones.
template <class T, class R>
concept RecordOf = std::same_as<std::remove_const_t<T>, R>;

// Calls visit(key, field) for each field of the record, in file order.
void describe(RecordOf<User> auto& u, auto& visit) {
  visit(kKeyUsername, u.Username);
  visit(kKeyPasswordHash, u.PasswordHash);
  visit(kKeyIsAdmin, u.IsAdmin);
  visit(kKeyCreatedAt, u.CreatedAt);
}

void describe(RecordOf<Reason> auto& r, auto& visit) {
  visit(kKeyID, r.ID);
  visit(kKeyText, r.Text);
  visit(kKeyAddedBy, r.AddedBy);
  visit(kKeyAddedAt, r.AddedAt);
}

void describe(RecordOf<Report> auto& r, auto& visit) {
  visit(kKeyID, r.ID);
  visit(kKeyName, r.Name);
  visit(kKeyStatus, r.Status);
  visit(kKeyReportedBy, r.ReportedBy);
  visit(kKeyConfirmedBy, r.ConfirmedBy);
  visit(kKeyCreatedAt, r.CreatedAt);
  visit(kKeyConfirmedAt, r.ConfirmedAt);
  visit(kKeyReasons, r.Reasons);
}

void describe(RecordOf<AuditEntry> auto& a, auto& visit) {
  visit(kKeyTime, a.Time);
  visit(kKeyActor, a.Actor);
  visit(kKeyAction, a.Action);
  visit(kKeyDetails, a.Details);
  visit(kKeyIP, a.IP);
}

void describe(RecordOf<DB> auto& d, auto& visit) {
  visit(kKeyUsers, d.Users);
  visit(kKeyReports, d.Reports);
  visit(kKeyAudit, d.Audit);
  visit(kKeyNextID, d.NextID);
  visit(kKeyNextRID, d.NextRID);
}
