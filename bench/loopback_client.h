// Raw HTTP/1.1 clients of the load tools, on 127.0.0.1 only. Every socket has 5 s send and
// receive time-outs, so no call here waits longer than that.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// Many connections each take a descriptor: allow as many as the hard limit does.
void raiseOpenFilesLimit();

// A connected socket to 127.0.0.1:port, or -1.
int connectLoopback(int port);

// Whether all of bytes went out.
bool sendAll(int fd, std::string_view bytes);

// The status code of one response, 0 when the connection ended first; its head (without the
// blank line) into headOut, its body into bodyOut. Reads the body too when it has one (it has
// none after a HEAD) and a Content-Length, so that the next response starts clean.
int readResponse(int fd, std::string* headOut = nullptr, bool hasBody = true,
                 std::string* bodyOut = nullptr);

// Opens connections with open (a descriptor, or -1) until count are held, 100 attempts have
// failed or deadline has passed; prints "held N", keeps them until deadline and closes them.
// 0 when all count were held, else 1 (an exit status).
int holdUntil(int count, std::chrono::steady_clock::time_point deadline,
              const std::function<int()>& open);
