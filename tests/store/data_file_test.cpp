/*
 * Pins down the data file format from both sides: serializeDB against exact bytes, parseDB against
 * what a later save of the parsed store would write. One sample store is compared with its
 * expected text and also goes through write and read for the round trip. The table tests put one
 * odd string or one odd input into an otherwise plain store or file and search the output or the
 * error text for the part that matters, so a failure names its case.
 */
#include "store/data_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "store/data_file_writer.h"

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// Three reports cover the three states of a reason list: filled, present but empty, and absent.
// The strings between them hold the quotes, controls, HTML characters, separators and broken UTF-8
// whose written form kEveryEscapeFile spells out, so the two must change together.
DB storeWithEveryEscape() {
  DB d;
  d.Users.pushBack({"anna", "sha256$abc", true, 1700000000});
  d.Users.pushBack({"b<o>b & co", "", false, 0});

  Report confirmed;
  confirmed.ID = 2;
  confirmed.Name = "Quote\" back\\slash";
  confirmed.Status = kStatusConfirmed;
  confirmed.ReportedBy = "anna";
  confirmed.ConfirmedBy = "b<o>b & co";
  confirmed.CreatedAt = 1700000100;
  confirmed.ConfirmedAt = 1700000200;
  confirmed.Reasons.pushBack({1, "ctl \b\f\n\r\t\x01\x1f end", "anna", 1700000101});
  confirmed.Reasons.pushBack({3, "sep \u2028 \u2029 ok ä € 😀", "anna", 1700000102});

  Report emptyReasons;
  emptyReasons.ID = 5;
  // Broken UTF-8 is replaced byte by byte, not sequence by sequence: the groups here have 1, 1, 3,
  // 2, 4 and 2 bytes, so the written name holds 13 replacement characters.
  emptyReasons.Name = "bad \xff \xc3 \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 end\xe2\x82";
  emptyReasons.Status = kStatusReported;
  emptyReasons.ReportedBy = "anna";
  emptyReasons.CreatedAt = 1700000300;
  // Without this mark the list would be written as null, as for the report below, instead of [].
  emptyReasons.Reasons.markPresent();  // had one, since deleted

  Report noReasons;
  noReasons.ID = 6;
  noReasons.Name = "plain";
  noReasons.Status = kStatusReported;
  noReasons.ReportedBy = "anna";
  noReasons.CreatedAt = 1700000400;

  d.Reports.pushBack(confirmed);
  d.Reports.pushBack(emptyReasons);
  d.Reports.pushBack(noReasons);
  d.Audit.pushBack({-5, "", "login", "", "127.0.0.1"});
  // Both counters stand one past the highest number in use: report 6 and reason 3.
  d.NextID = 7;
  d.NextRID = 4;
  return d;
}

constexpr std::string_view kEveryEscapeFile = R"json({
  "users": [
    {
      "username": "anna",
      "password_hash": "sha256$abc",
      "is_admin": true,
      "created_at": 1700000000
    },
    {
      "username": "b\u003co\u003eb \u0026 co",
      "password_hash": "",
      "is_admin": false,
      "created_at": 0
    }
  ],
  "reports": [
    {
      "id": 2,
      "name": "Quote\" back\\slash",
      "status": "Bestätigt",
      "reported_by": "anna",
      "confirmed_by": "b\u003co\u003eb \u0026 co",
      "created_at": 1700000100,
      "confirmed_at": 1700000200,
      "reasons": [
        {
          "id": 1,
          "text": "ctl \b\f\n\r\t\u0001\u001f end",
          "added_by": "anna",
          "added_at": 1700000101
        },
        {
          "id": 3,
          "text": "sep \u2028 \u2029 ok ä € 😀",
          "added_by": "anna",
          "added_at": 1700000102
        }
      ]
    },
    {
      "id": 5,
      "name": "bad \ufffd \ufffd \ufffd\ufffd\ufffd \ufffd\ufffd \ufffd\ufffd\ufffd\ufffd end\ufffd\ufffd",
      "status": "Gemeldet",
      "reported_by": "anna",
      "confirmed_by": "",
      "created_at": 1700000300,
      "confirmed_at": 0,
      "reasons": []
    },
    {
      "id": 6,
      "name": "plain",
      "status": "Gemeldet",
      "reported_by": "anna",
      "confirmed_by": "",
      "created_at": 1700000400,
      "confirmed_at": 0,
      "reasons": null
    }
  ],
  "audit": [
    {
      "time": -5,
      "actor": "",
      "action": "login",
      "details": "",
      "ip": "127.0.0.1"
    }
  ],
  "next_id": 7,
  "next_rid": 4
}
)json";

TEST(SerializeDB, WritesTheExactBytes) {
  EXPECT_EQ(serializeDB(storeWithEveryEscape()), kEveryEscapeFile);
  // An empty store has absent lists, written as null, and counters that start at 1.
  EXPECT_EQ(serializeDB(DB{}),
            "{\n  \"users\": null,\n  \"reports\": null,\n  \"audit\": null,\n"
            "  \"next_id\": 1,\n  \"next_rid\": 1\n}\n");
}

struct EscapeCase {
  const char* name;
  // A view with its own length, because some inputs hold a nul byte, at which a plain C string
  // would end.
  std::string_view text;
  std::string_view written;  // between the quotes
};

TEST(SerializeDB, EscapesStrings) {
  const EscapeCase cases[] = {
      {"plain", "abc XYZ 019 ~!#$%'()*+,-./:;=?@[]^_`{|}",
       "abc XYZ 019 ~!#$%'()*+,-./:;=?@[]^_`{|}"},
      {"empty", "", ""},
      {"quote and backslash", R"(a"b\c)", R"(a\"b\\c)"},
      {"named controls", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {"nul", "a\0b"sv, R"(a\u0000b)"},
      {"other controls lower-case hex", "\x01\x0b\x1b\x1f", R"(\u0001\u000b\u001b\u001f)"},
      {"DEL as is", "\x7f", "\x7f"},
      {"html characters", "<a href='x'>&amp;</a>",
       R"(\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e)"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"(a\u2028b\u2029c)"},
      {"neighbours of the separators as is", "\u2027\u202a", "\u2027\u202a"},
      {"valid multi-byte as is", "äß€😀\U0010FFFF", "äß€😀\U0010FFFF"},
      {"escape at both ends of a run", "\nmiddle\n", R"(\nmiddle\n)"},
      {"lone continuation byte", "a\x80z", R"(a\ufffdz)"},
      {"byte never in UTF-8", "\xc0 \xc1 \xf5 \xff", R"(\ufffd \ufffd \ufffd \ufffd)"},
      {"truncated sequence at end", "a\xe2\x82", R"(a\ufffd\ufffd)"},
      {"truncated sequence before ASCII", "\xf0\x9f\x98z", R"(\ufffd\ufffd\ufffdz)"},
      {"overlong three-byte form", "\xe0\x80\xaf", R"(\ufffd\ufffd\ufffd)"},
      {"overlong four-byte form", "\xf0\x8f\xbf\xbf", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"surrogate", "\xed\xa0\x80\xed\xbf\xbf", R"(\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd)"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"invalid lead then valid sequence", "\xc3\xc3\xa4", "\\ufffdä"},
  };
  for (const EscapeCase& c : cases) {
    DB d;
    AuditEntry entry;
    entry.Details = c.text;
    d.Audit.pushBack(entry);
    // The closing quote and the comma are part of the search, so extra characters after the
    // expected text make the case fail; the key and opening quote do the same at the start.
    const std::string line = "\"details\": \""s + std::string(c.written) + "\",\n";
    EXPECT_NE(serializeDB(d).find(line), std::string::npos)
        << c.name << "\nwant: " << line << "got:\n"
        << serializeDB(d);
  }
}

// Long plain runs are skipped several bytes at a time: a byte that needs escaping must be found
// at any offset of such a run.
TEST(SerializeDB, EscapesAtEveryOffsetOfALongRun) {
  // Space, DEL and ä need no escape and must pass through at every offset too. Space is the first
  // byte above the control range, whose last one, 0x1f, is also here.
  const EscapeCase specials[] = {
      {"quote", "\"", R"(\")"},
      {"backslash", "\\", R"(\\)"},
      {"less", "<", R"(\u003c)"},
      {"greater", ">", R"(\u003e)"},
      {"ampersand", "&", R"(\u0026)"},
      {"nul", "\0"sv, R"(\u0000)"},
      {"unit separator", "\x1f", R"(\u001f)"},
      {"space", " ", " "},
      {"DEL", "\x7f", "\x7f"},
      {"umlaut", "ä", "ä"},
      {"separator", "\u2028", R"(\u2028)"},
      {"stray byte", "\xff", R"(\ufffd)"},
  };
  const std::string plain = "abcdefghijklmnopqrstuvwx";
  for (const EscapeCase& c : specials) {
    // 24 letters give 25 places, from before the first letter to after the last, so the special
    // text also stands at both ends of the value.
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      DB d;
      AuditEntry entry;
      entry.Details = plain.substr(0, at) + std::string(c.text) + plain.substr(at);
      d.Audit.pushBack(entry);
      const std::string line = "\"details\": \""s + plain.substr(0, at) + std::string(c.written) +
                               plain.substr(at) + "\",\n";
      EXPECT_NE(serializeDB(d).find(line), std::string::npos) << c.name << " at offset " << at;
    }
  }
}

TEST(ParseDB, ReadsBackWhatWasWritten) {
  const DB original = storeWithEveryEscape();
  Result<DB> parsed = parseDB(serializeDB(original));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  // Bytes that were not UTF-8 come back as U+FFFD; everything else is unchanged.
  DB want = original;
  // Position 1 in the list, which is the report with ID 5, the one with the broken bytes.
  want.Reports.update(1, [](Report& r) {
    r.Name =
        "bad \uFFFD \uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD end\uFFFD\uFFFD";
  });
  EXPECT_TRUE(parsed.value() == want) << serializeDB(parsed.value());
}

// Reading is checked through the writer: a case says how the parsed store is saved again, so the
// spelling expected here follows the writer's escapes, not the input's.
struct ReadCase {
  const char* name;
  std::string_view text;
  std::string_view written;  // part of what the next save writes
};

// An unknown key holding arrays nested depth deep, beside a known one.
std::string nestedUnderUnknownKey(std::size_t depth) {
  // A depth of 2 gives {"extra":[[]],"next_id":3}. The known key comes last, so finding its 3
  // shows that the reader skipped the arrays and went on at the right place.
  return "{\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"next_id\":3}";
}

TEST(ParseDB, ReadsByTheRules) {
  // The table below keeps views, so these strings need names that outlive it; a view of a
  // temporary would dangle.
  const std::string nested40 = nestedUnderUnknownKey(40);
  const std::string nested990 = nestedUnderUnknownKey(990);
  const ReadCase cases[] = {
      {"keys in any letter case",
       R"({"USERS":[{"UserName":"a","Password_HASH":"h","IS_ADMIN":true,"Created_At":5}],
           "Next_Id":7,"NEXT_RID":3})",
       "  \"users\": [\n    {\n      \"username\": \"a\",\n      \"password_hash\": \"h\",\n"
       "      \"is_admin\": true,\n      \"created_at\": 5\n    }\n  ],\n  \"reports\": null,\n"
       "  \"audit\": null,\n  \"next_id\": 7,\n  \"next_rid\": 3\n"},
      {"of two keys differing in case the later wins", R"({"next_id":1,"NEXT_ID":5})",
       "\"next_id\": 5,"},
      {"trailing garbage ignored", R"({"next_id":2} this is not JSON {)", "\"next_id\": 2,"},
      {"second value ignored", R"({"next_id":2}{"next_id":9})", "\"next_id\": 2,"},
      {"unknown keys ignored",
       R"({"extra":{"deep":[1,{"x":null}]},"users":[{"foo":1,"username":"x"}]})",
       "\"username\": \"x\",\n      \"password_hash\": \"\","},
      {"null list is absent", R"({"reports":null})", "\"reports\": null,"},
      {"empty list is present", R"({"reports":[]})", "\"reports\": [],"},
      {"missing list is absent", R"({"users":[]})", "\"reports\": null,"},
      {"reasons null", R"({"reports":[{"id":1,"reasons":null}]})", "\"reasons\": null\n"},
      {"reasons empty", R"({"reports":[{"id":1,"reasons":[]}]})", "\"reasons\": []\n"},
      {"reasons missing", R"({"reports":[{"id":1}]})", "\"reasons\": null\n"},
      {"missing counters are zero", "{}", "\"next_id\": 0,\n  \"next_rid\": 0\n}\n"},
      {"null leaves a field zero",
       R"({"next_id":null,"users":[{"username":null,"is_admin":null}]})",
       "\"username\": \"\",\n      \"password_hash\": \"\",\n      \"is_admin\": false,"},
      {"negative integer", R"({"next_rid":-3})", "\"next_rid\": -3\n"},
      {"escapes decoded", R"({"users":[{"username":"\u003c\u0026\"\\\/\u00e4\ud83d\ude00"}]})",
       R"("username": "\u003c\u0026\"\\/ä😀",)"},
      {"invalid UTF-8 kept until written", "{\"users\":[{\"username\":\"a\xffz\"}]}",
       R"("username": "a\ufffdz",)"},
      {"white space around", " \n\t{\"next_id\":4}\n\n", "\"next_id\": 4,"},
      {"lone high surrogate", R"({"users":[{"username":"a\ud800b"}]})",
       "\"username\": \"a\uFFFDb\","},
      {"lone low surrogate", R"({"users":[{"username":"\uDC00"}]})", "\"username\": \"\uFFFD\","},
      {"high surrogate before another escape", R"({"users":[{"username":"\ud800\u0041"}]})",
       "\"username\": \"\uFFFDA\","},
      {"high surrogate before a pair", R"({"users":[{"username":"\ud800\ud83d\ude00"}]})",
       "\"username\": \"\uFFFD😀\","},
      {"high surrogate at the end of a string", R"({"users":[{"username":"x\udbff"}]})",
       "\"username\": \"x\uFFFD\","},
      {"escaped backslash before u", R"({"users":[{"username":"\\ud800"}]})",
       R"("username": "\\ud800",)"},
      {"lone surrogate in a key", R"({"x\ud800":1,"next_id":6})", "\"next_id\": 6,"},
      {"40 levels under an unknown key", nested40, "\"next_id\": 3,"},
      {"990 levels under an unknown key", nested990, "\"next_id\": 3,"},
  };
  for (const ReadCase& c : cases) {
    Result<DB> parsed = parseDB(c.text);
    // Must stop the test on failure, since the next line takes the value.
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().text();
    const std::string written = serializeDB(parsed.value());
    EXPECT_NE(written.find(c.written), std::string::npos)
        << c.name << "\nwant: " << c.written << "\ngot:\n"
        << written;
  }
}

struct BadCase {
  const char* name;
  std::string_view text;
  std::string_view error;  // part of the error text; empty: only that there is one
};

// Where a value has the wrong type, the message has to name its key, even several levels down, as
// with text inside the reasons of a report. Whole numbers spelled 1.0 or 1e3 are refused for their
// spelling, and 9223372036854775808 for being one above the largest int64.
TEST(ParseDB, RefusesWhatItCannotRead) {
  // Deeper than any file, and so deep that reading it by recursion would overflow the stack.
  const std::string deepGarbage = "{\"extra\":" + std::string(1'000'000, '[');
  // The reader's bound lies between the 990 levels accepted above and these 1001; the object
  // around the arrays adds one more level to both.
  const std::string tooDeep = nestedUnderUnknownKey(1001);
  const BadCase cases[] = {
      {"deep garbage", deepGarbage, "too deep"},
      {"nested beyond the bound", tooDeep, "too deep"},
      {"invalid escape after a lone surrogate", R"({"users":[{"username":"\ud800\x"}]})", ""},
      {"empty", "", ""},
      {"only white space", " \n ", ""},
      {"invalid JSON", R"({"users":[}])", ""},
      {"cut short", R"({"users":[{"username":"a")", ""},
      {"bare word", "hello", ""},
      {"string for integer", R"({"next_id":"5"})", "next_id"},
      {"integer for string", R"({"users":[{"username":5}]})", "username"},
      {"integer for bool", R"({"users":[{"is_admin":1}]})", "is_admin"},
      {"bool for integer", R"({"reports":[{"id":true}]})", "id"},
      {"fraction for integer", R"({"next_id":1.0})", "next_id"},
      {"exponent for integer", R"({"next_rid":1e3})", "next_rid"},
      {"integer beyond int64", R"({"next_id":9223372036854775808})", "next_id"},
      {"object for list", R"({"reports":{}})", "reports"},
      {"string for record", R"({"users":["anna"]})", "users"},
      {"wrong type deep inside", R"({"reports":[{"reasons":[{"text":["x"]}]}]})", "text"},
      {"array at the top", "[]", "top level"},
  };
  for (const BadCase& c : cases) {
    Result<DB> parsed = parseDB(c.text);
    // The text after the assertion is evaluated only when it fails, that is when there is a value
    // to show.
    ASSERT_FALSE(parsed.ok()) << c.name << " was read: " << serializeDB(parsed.value());
    EXPECT_FALSE(parsed.error().text().empty()) << c.name;
    // An empty c.error is found at position 0 of any text, so the check before this one is what
    // makes such a case ask for a message at all.
    EXPECT_NE(parsed.error().text().find(c.error), std::string::npos)
        << c.name << ": " << parsed.error().text();
  }
}

}  // namespace
