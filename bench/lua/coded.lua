-- Every request asks for the content coding BENCH_ACCEPT_ENCODING (none when unset or empty)
-- and, when BENCH_COOKIE="name=value" is set, carries that session cookie.
local coding = os.getenv("BENCH_ACCEPT_ENCODING")
if coding and coding ~= "" then wrk.headers["Accept-Encoding"] = coding end
local cookie = os.getenv("BENCH_COOKIE")
if cookie and cookie ~= "" then wrk.headers["Cookie"] = cookie end
