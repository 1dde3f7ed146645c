-- GET /public and GET / (as the user of BENCH_COOKIE="name=value") in turn on every connection,
-- both asking for the content coding BENCH_ACCEPT_ENCODING when it is set and not empty.
local count = 0
local session = { ["Cookie"] = os.getenv("BENCH_COOKIE") }
local coding = os.getenv("BENCH_ACCEPT_ENCODING")
if coding and coding ~= "" then
  wrk.headers["Accept-Encoding"] = coding
  session["Accept-Encoding"] = coding
end

function request()
  count = count + 1
  if count % 2 == 0 then
    return wrk.format("GET", "/public")
  end
  return wrk.format("GET", "/", session)
end
