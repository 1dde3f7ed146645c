-- POST /report with a name no request used before: thread number and a counter per thread.
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end

local counter = 0
local headers = {
  ["Cookie"] = os.getenv("BENCH_COOKIE"),
  ["Content-Type"] = "application/x-www-form-urlencoded",
}

function request()
  counter = counter + 1
  return wrk.format("POST", "/report", headers, "name=last." .. tid .. "." .. counter)
end
