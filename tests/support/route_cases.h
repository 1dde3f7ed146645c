// Every row of the route table with the answer each kind of caller should get, shared by the
// in-process routing test and the one through the real binary.
//
//   for (const RouteCase& route : kRouteCases)
//     for (const char* method : triedMethods(route))
//       for (Caller caller : kCallers)
//         EXPECT_EQ(outcomeOf(...answer...), expectedOutcome(route, method, caller)) << ...;
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

enum class Need { Open, Session, Admin };
enum class Caller { NoSession, NonAdmin, Admin };
inline constexpr std::array<Caller, 3> kCallers = {Caller::NoSession, Caller::NonAdmin,
                                                   Caller::Admin};
const char* callerName(Caller caller);

struct RouteCase {
  const char* Path;
  Need Access;
  const char* WrongMethod;  // nullptr: the route takes any method
  const char* RightMethod;
  // The handler's own answer to a request of RightMethod without form fields: "200" or
  // "302 " and the redirect target.
  const char* Answer;
  const char* Allow;  // what a 405 names in Allow; nullptr: the route takes any method
};

// The rows of the route table, and paths that fall through to "/".
extern const std::span<const RouteCase> kRouteCases;

// RightMethod, then WrongMethod or, for a route that takes any method, one it does not name.
std::array<const char*, 2> triedMethods(const RouteCase& route);

// The session comes first whatever the method, then the method, then the admin flag.
// "login", "405", "403" or the route's Answer.
std::string expectedOutcome(const RouteCase& route, std::string_view method, Caller caller);

// The Allow header the answer should carry: the route's when the outcome is "405", else "".
std::string expectedAllow(const RouteCase& route, std::string_view method, Caller caller);

// The same words for an answer received: "login" for a redirect to exactly "/login", "405" and
// "403" (named "with a body" when they have one), "200", "302 <target>", else "status <n>".
std::string outcomeOf(unsigned status, std::string_view location, bool hasBody);
