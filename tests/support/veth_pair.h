// A network namespace for clients, joined to the current one by a veth pair (MTU 1500), for tests
// that need a real link between client and server: over loopback the kernel takes any answer at
// once. Needs root; run it in a namespace the test made (rerunInOwnNetwork), where it leaves
// nothing behind: the clients' namespace and the pair end with the last descriptor and process.
//
//   VethPair link;
//   ASSERT_TRUE(link.error().empty()) << link.error();
//   ... a server listening on VethPair::kServerAddress ...
//   HTTPClient client = link.onClientSide([&] { return ...; });
#pragma once

#include <string>

class VethPair {
 public:
  // This namespace's end, and the clients' end in theirs (a /30 of a private range).
  static constexpr const char* kServerAddress = "10.213.8.1";
  static constexpr const char* kClientAddress = "10.213.8.2";

  // Makes the clients' namespace and the pair, both ends up with their addresses.
  VethPair();
  ~VethPair();
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;

  // Empty when the link is up; else what failed.
  const std::string& error() const { return error_; }

  // Runs make with the calling thread in the clients' namespace, so that the sockets it makes
  // there are the clients' (they stay so afterwards); returns what make returns.
  template <class Make>
  auto onClientSide(Make make) const {
    const SwitchedThread switched(*this);
    return make();
  }

 private:
  // This thread in the clients' namespace while it lives.
  class SwitchedThread {
   public:
    explicit SwitchedThread(const VethPair& link);
    ~SwitchedThread();
    SwitchedThread(const SwitchedThread&) = delete;
    SwitchedThread& operator=(const SwitchedThread&) = delete;

   private:
    const VethPair& link_;
  };

  int here_ = -1;     // this namespace
  int clients_ = -1;  // the clients'
  std::string error_;
};
