// Written by hand: systemd's reader of these files is internal to it, and no library in Debian
// reads them by its rules.
#include "admin/environment_file.h"

#include <cstddef>

namespace {

constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::string_view kLineEnds = "\n\r";
constexpr std::string_view kCommentStarts = "#;";
// What a backslash inside "..." stands for itself, as in the shell.
constexpr std::string_view kEscapedInDoubleQuotes = "\"\\`$";

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

bool isVariableName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

enum class State {
  BeforeName,
  Name,
  BeforeValue,
  Value,
  ValueEscape,
  SingleQuoted,
  DoubleQuoted,
  DoubleQuotedEscape,
  Comment,
  CommentEscape,
};

// Collects one assignment at a time; trailing blanks of the name, and of an unquoted value's
// last piece, are cut when it ends.
class Reader {
 public:
  void read(char c);
  std::map<std::string, std::string> finish();

 private:
  void endAssignment(bool cutValueBlanks);
  // Where trailing blanks begin in the name or value, npos while the last character is none.
  static void track(char c, std::size_t size, std::size_t& blanksFrom) {
    if (!isOneOf(c, kBlanks)) {
      blanksFrom = std::string::npos;
    } else if (blanksFrom == std::string::npos) {
      blanksFrom = size;
    }
  }

  State state_ = State::BeforeName;
  std::string name_;
  std::string value_;
  std::size_t nameBlanksFrom_ = std::string::npos;
  std::size_t valueBlanksFrom_ = std::string::npos;
  std::map<std::string, std::string> assignments_;
};

void Reader::endAssignment(bool cutValueBlanks) {
  if (nameBlanksFrom_ != std::string::npos) name_.resize(nameBlanksFrom_);
  if (cutValueBlanks && valueBlanksFrom_ != std::string::npos) value_.resize(valueBlanksFrom_);
  if (isVariableName(name_)) assignments_[name_] = value_;
  name_.clear();
  value_.clear();
}

void Reader::read(char c) {
  switch (state_) {
    case State::BeforeName:
      if (isOneOf(c, kCommentStarts)) {
        state_ = State::Comment;
      } else if (!isOneOf(c, kBlanks)) {
        state_ = State::Name;
        nameBlanksFrom_ = std::string::npos;
        name_ += c;
      }
      break;
    case State::Name:
      if (isOneOf(c, kLineEnds)) {
        state_ = State::BeforeName;
        name_.clear();
      } else if (c == '=') {
        state_ = State::BeforeValue;
        valueBlanksFrom_ = std::string::npos;
      } else {
        track(c, name_.size(), nameBlanksFrom_);
        name_ += c;
      }
      break;
    case State::BeforeValue:
      if (isOneOf(c, kLineEnds)) {
        state_ = State::BeforeName;
        endAssignment(false);
      } else if (c == '\'') {
        state_ = State::SingleQuoted;
      } else if (c == '"') {
        state_ = State::DoubleQuoted;
      } else if (c == '\\') {
        state_ = State::ValueEscape;
      } else if (!isOneOf(c, kBlanks)) {
        state_ = State::Value;
        value_ += c;
      }
      break;
    case State::Value:
      if (isOneOf(c, kLineEnds)) {
        state_ = State::BeforeName;
        endAssignment(true);
      } else if (c == '\\') {
        state_ = State::ValueEscape;
        valueBlanksFrom_ = std::string::npos;
      } else {
        track(c, value_.size(), valueBlanksFrom_);
        value_ += c;
      }
      break;
    case State::ValueEscape:
      state_ = State::Value;
      if (!isOneOf(c, kLineEnds)) value_ += c;
      break;
    case State::SingleQuoted:
      if (c == '\'') {
        state_ = State::BeforeValue;
      } else {
        value_ += c;
      }
      break;
    case State::DoubleQuoted:
      if (c == '"') {
        state_ = State::BeforeValue;
      } else if (c == '\\') {
        state_ = State::DoubleQuotedEscape;
      } else {
        value_ += c;
      }
      break;
    case State::DoubleQuotedEscape:
      state_ = State::DoubleQuoted;
      if (isOneOf(c, kEscapedInDoubleQuotes)) {
        value_ += c;
      } else if (c != '\n') {
        value_ += '\\';
        value_ += c;
      }
      break;
    case State::Comment:
      if (c == '\\') {
        state_ = State::CommentEscape;
      } else if (isOneOf(c, kLineEnds)) {
        state_ = State::BeforeName;
      }
      break;
    case State::CommentEscape: state_ = State::Comment; break;
  }
}

std::map<std::string, std::string> Reader::finish() {
  switch (state_) {
    case State::BeforeName:
    case State::Name:
    case State::Comment:
    case State::CommentEscape: break;
    case State::Value: endAssignment(true); break;
    default:  // an assignment that the file's end cut short still counts
      endAssignment(false);
      break;
  }
  return std::move(assignments_);
}

}  // namespace

std::map<std::string, std::string> parseEnvironmentFile(std::string_view text) {
  Reader reader;
  for (const char c : text) reader.read(c);
  return reader.finish();
}
