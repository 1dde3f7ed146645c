-- GET /public and GET / (as the user of BENCH_COOKIE="name=value") in turn on every connection.
local count = 0
local session = { ["Cookie"] = os.getenv("BENCH_COOKIE") }

function request()
  count = count + 1
  if count % 2 == 0 then
    return wrk.format("GET", "/public")
  end
  return wrk.format("GET", "/", session)
end
