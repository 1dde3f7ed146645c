// Login floods for bench/login_flood.sh, on 127.0.0.1 only. Each mode runs SECONDS and prints
// what the server answered: "checked" counts the answers "Ungültige Anmeldedaten" (the password
// was checked and wrong), "refused" the answers of the limiter, which checked none.
//   login_flood one-address PORT SECONDS USER
//     4 connections, wrong passwords for USER, all from one X-Forwarded-For address.
//   login_flood office PORT SECONDS USER PASSWORD
//     64 connections, the right password for USER, all from one X-Forwarded-For address: an
//     office behind one address. "refused" should stay 0.
//   login_flood rotating PORT SECONDS USER PASSWORD rotate|member
//     4 connections, wrong passwords for USER, 3 tries per X-Forwarded-For address (rotate) or
//     all with the member's own address (member). Meanwhile, from 5 s on and once a second, the
//     member logs in from her known client (device cookie from a login before the attack) and an
//     unknown client tries her right password.
//   login_flood unknown PORT SECONDS CONNECTIONS DATA_FILE
//     Failed logins under unknown names, each from an address of its own; counts the data file's
//     replacements (inotify) and the most by which a stretch of time holds more of them than its
//     length in seconds.
//   login_flood logout PORT SECONDS CONNECTIONS DATA_FILE COOKIE
//     Logouts without a session, each from an address of its own, counted as the unknown mode
//     counts; meanwhile, from 1 s on and once a second, the member of COOKIE reports a new name
//     ("flood-report-<n>"): how many were answered 302 and the slowest answer.
//   login_flood me PORT SECONDS CONNECTIONS COOKIE
//     Wrong old passwords at /me with the session COOKIE, each from an address of its own:
//     "checked" counts the answers "Altes Passwort falsch", "refused" "Zu viele Anmeldeversuche".
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_client.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Answer { Checked, Refused, LoggedIn, Other };

struct Counts {
  std::atomic<long> Checked{0}, Refused{0}, LoggedIn{0}, Other{0};
  void add(Answer a) {
    switch (a) {
      case Answer::Checked: ++Checked; break;
      case Answer::Refused: ++Refused; break;
      case Answer::LoggedIn: ++LoggedIn; break;
      case Answer::Other: ++Other; break;
    }
  }
};

// One connection that reconnects when the server closes it.
class Connection {
 public:
  explicit Connection(int port) : port_(port) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A POST of the form body to path with extraHeaders ("Name: value\r\n" each): its status, 0
  // when the connection failed (it is opened again for the next one); head and body into headOut
  // and bodyOut.
  int post(std::string_view path, const std::string& form, const std::string& extraHeaders,
           std::string* headOut = nullptr, std::string* bodyOut = nullptr) {
    const std::string request = "POST " + std::string(path) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: " +
                                std::to_string(form.size()) + "\r\n" + extraHeaders + "\r\n" + form;
    if (fd_ < 0) fd_ = connectLoopback(port_);
    const int status =
        fd_ < 0 || !sendAll(fd_, request) ? 0 : readResponse(fd_, headOut, true, bodyOut);
    if (status == 0 && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    return status;
  }

  // A login; its response head into headOut.
  Answer login(const std::string& name, const std::string& password, const std::string& address,
               const std::string& cookie = "", std::string* headOut = nullptr) {
    std::string head;
    const std::string headers = "X-Forwarded-For: " + address + "\r\n" +
                                (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n");
    if (post("/login", "username=" + name + "&password=" + password, headers, &head) != 302) {
      return Answer::Other;
    }
    if (headOut) *headOut = head;
    const std::size_t at = head.find("Location: ");
    const std::string_view location =
        at == std::string::npos ? "" : std::string_view(head).substr(at + 10);
    if (location.starts_with("/login?msg=Ung")) return Answer::Checked;
    if (location.starts_with("/login?msg=Zu%20viele")) return Answer::Refused;
    if (location.starts_with("/\r") || location == "/") return Answer::LoggedIn;
    return Answer::Other;
  }

 private:
  int port_;
  int fd_ = -1;
};

// "name=value" of every cookie a response head sets, as a Cookie header sends them.
std::string cookiesOf(const std::string& head) {
  std::string all;
  for (std::size_t at = head.find("Set-Cookie: "); at != std::string::npos;
       at = head.find("Set-Cookie: ", at + 1)) {
    const std::size_t start = at + 12;
    all += (all.empty() ? "" : "; ") + head.substr(start, head.find(';', start) - start);
  }
  return all;
}

std::string addressOf(long n) {
  return "10." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "." +
         std::to_string(n & 255);
}

// connections threads, each logging in with loginOf(its try number) until deadline.
void attack(int port, int connections, Clock::time_point deadline, Counts& counts,
            const std::function<Answer(Connection&, long)>& loginOf) {
  std::atomic<long> tries{0};
  std::vector<std::jthread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&] {
      Connection conn(port);
      while (Clock::now() < deadline) counts.add(loginOf(conn, tries++));
    });
  }
}

void print(const Counts& c, double seconds) {
  std::printf("attempts %ld in %.0f s: checked %ld, refused %ld, logged in %ld, other %ld\n",
              c.Checked + c.Refused + c.LoggedIn + c.Other, seconds, c.Checked.load(),
              c.Refused.load(), c.LoggedIn.load(), c.Other.load());
}

int oneAddress(int port, int seconds, const std::string& user) {
  Counts counts;
  attack(port, 4, Clock::now() + std::chrono::seconds(seconds), counts,
         [&](Connection& conn, long) { return conn.login(user, "falsch", "203.0.113.7"); });
  print(counts, seconds);
  return 0;
}

int office(int port, int seconds, const std::string& user, const std::string& password) {
  Counts counts;
  attack(port, 64, Clock::now() + std::chrono::seconds(seconds), counts,
         [&](Connection& conn, long) { return conn.login(user, password, "203.0.113.8"); });
  print(counts, seconds);
  return 0;
}

int rotating(int port, int seconds, const std::string& user, const std::string& password,
             bool fromMember) {
  const std::string memberAddress = "192.0.2.50";
  Connection herDevice(port);
  std::string head;
  if (herDevice.login(user, password, memberAddress, "", &head) != Answer::LoggedIn) {
    std::fprintf(stderr, "the member's first login failed\n");
    return 1;
  }
  const std::string cookies = cookiesOf(head);
  const std::string device = cookies.substr(cookies.find("; ") + 2);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  Counts counts;
  Counts known;
  Counts unknown;
  std::jthread member([&] {
    Connection stranger(port);
    // Once the attack is under way: a right password before it would end the run of failures.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    for (long k = 0; Clock::now() < deadline; ++k) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      known.add(herDevice.login(user, password, memberAddress, device));
      unknown.add(
          stranger.login(user, password, fromMember ? memberAddress : addressOf(900000 + k)));
    }
  });
  attack(port, 4, deadline, counts, [&](Connection& conn, long n) {
    return conn.login(user, "falsch", fromMember ? memberAddress : addressOf(n / 3));
  });
  member.join();
  print(counts, seconds);
  std::printf(
      "known client logged in %ld of %ld; unknown client with the right password refused "
      "%ld of %ld\n",
      known.LoggedIn.load(), known.LoggedIn + known.Refused + known.Checked + known.Other,
      unknown.Refused.load(), unknown.LoggedIn + unknown.Refused + unknown.Checked + unknown.Other);
  return 0;
}

// Counts the replacements of a data file (inotify, IN_MOVED_TO in its directory) from its
// construction until stop().
class Replacements {
 public:
  explicit Replacements(const std::filesystem::path& dataFile)
      : dataFile_(dataFile), watch_(inotify_init1(IN_NONBLOCK)) {
    ok_ =
        watch_ >= 0 && inotify_add_watch(watch_, dataFile.parent_path().c_str(), IN_MOVED_TO) >= 0;
    if (!ok_) std::perror("inotify");
    if (ok_) watcher_ = std::jthread([this] { watch(); });
  }
  ~Replacements() {
    stop();
    if (watch_ >= 0) ::close(watch_);
  }
  Replacements(const Replacements&) = delete;
  Replacements& operator=(const Replacements&) = delete;

  bool ok() const { return ok_; }
  void stop() {
    done_ = true;
    if (watcher_.joinable()) watcher_.join();
  }
  // After stop(): how many, and the most by which a stretch from one replacement to another holds
  // more of them than its length in seconds.
  std::size_t count() const { return times_.size(); }
  long excess() const {
    long most = 0;
    for (std::size_t i = 0; i < times_.size(); ++i) {
      for (std::size_t j = i; j < times_.size(); ++j) {
        const long within = static_cast<long>(j - i + 1);
        most = std::max(most, within - static_cast<long>(std::ceil(times_[j] - times_[i])));
      }
    }
    return most;
  }

 private:
  void watch() {
    alignas(inotify_event) char buf[4096];
    while (!done_) {
      const ssize_t n = ::read(watch_, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && dataFile_.filename() == e->name) {
          times_.push_back(std::chrono::duration<double>(Clock::now() - start_).count());
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  std::filesystem::path dataFile_;
  int watch_;
  bool ok_ = false;
  Clock::time_point start_ = Clock::now();
  std::vector<double> times_;  // seconds after the start
  std::atomic<bool> done_{false};
  std::jthread watcher_;
};

void printReplacements(Replacements& replaced) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  replaced.stop();
  std::printf("data file replaced %zu times; most beyond a stretch's length in seconds: %ld\n",
              replaced.count(), replaced.excess());
}

int unknownNames(int port, int seconds, int connections, const std::filesystem::path& dataFile) {
  Replacements replaced(dataFile);
  if (!replaced.ok()) return 1;
  Counts counts;
  attack(port, connections, Clock::now() + std::chrono::seconds(seconds), counts,
         [&](Connection& conn, long n) {
           return conn.login("ghost" + std::to_string(n), "falsch", addressOf(n));
         });
  print(counts, seconds);
  printReplacements(replaced);
  return 0;
}

int logouts(int port, int seconds, int connections, const std::filesystem::path& dataFile,
            const std::string& cookie) {
  Replacements replaced(dataFile);
  if (!replaced.ok()) return 1;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  long reports = 0;
  long answered = 0;
  double slowest = 0;
  std::jthread member([&] {
    Connection conn(port);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (; Clock::now() < deadline; ++reports) {
      const auto sent = Clock::now();
      if (conn.post("/report", "name=flood-report-" + std::to_string(reports),
                    "Cookie: " + cookie + "\r\n") == 302) {
        ++answered;
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      slowest = std::max(slowest, ms);
      std::this_thread::sleep_until(sent + std::chrono::seconds(1));
    }
  });
  Counts counts;
  attack(port, connections, deadline, counts, [&](Connection& conn, long n) {
    return conn.post("/logout", "", "X-Forwarded-For: " + addressOf(n) + "\r\n") == 302
               ? Answer::LoggedIn
               : Answer::Other;
  });
  member.join();
  std::printf("logouts %ld in %d s: answered 302 %ld, other %ld\n", counts.LoggedIn + counts.Other,
              seconds, counts.LoggedIn.load(), counts.Other.load());
  std::printf("member's reports meanwhile: %ld of %ld answered 302, slowest %.1f ms\n", answered,
              reports, slowest);
  printReplacements(replaced);
  return 0;
}

int oldPasswords(int port, int seconds, int connections, const std::string& cookie) {
  Counts counts;
  attack(port, connections, Clock::now() + std::chrono::seconds(seconds), counts,
         [&](Connection& conn, long n) {
           std::string body;
           const int status =
               conn.post("/me", "old=falsch" + std::to_string(n) + "&new=neu",
                         "Cookie: " + cookie + "\r\nX-Forwarded-For: " + addressOf(n) + "\r\n",
                         nullptr, &body);
           if (status != 200) return Answer::Other;
           if (body.find("Altes Passwort falsch") != std::string::npos) return Answer::Checked;
           if (body.find("Zu viele Anmeldeversuche") != std::string::npos) return Answer::Refused;
           return Answer::Other;
         });
  print(counts, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "one-address" && argc == 5) {
    return oneAddress(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  }
  if (mode == "office" && argc == 6) {
    return office(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
  }
  if (mode == "rotating" && argc == 7) {
    return rotating(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5],
                    std::string_view(argv[6]) == "member");
  }
  if (mode == "unknown" && argc == 6) {
    return unknownNames(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  }
  if (mode == "logout" && argc == 7) {
    return logouts(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
  }
  if (mode == "me" && argc == 6) {
    return oldPasswords(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  }
  std::fprintf(stderr,
               "usage: login_flood one-address PORT SECONDS USER\n"
               "       login_flood office PORT SECONDS USER PASSWORD\n"
               "       login_flood rotating PORT SECONDS USER PASSWORD rotate|member\n"
               "       login_flood unknown PORT SECONDS CONNECTIONS DATA_FILE\n"
               "       login_flood logout PORT SECONDS CONNECTIONS DATA_FILE COOKIE\n"
               "       login_flood me PORT SECONDS CONNECTIONS COOKIE\n");
  return 2;
}
