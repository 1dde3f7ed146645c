-- Writes in turn: a report, a reason for one of twenty fixture reports, a failed login of
-- BENCH_USER. Each one changes the store and its audit log. One report in twenty is of a new
-- name; the others repeat a fixture name and are refused as duplicates. The twenty reports fill
-- up with reasons, which makes the admin's dashboard grow by about 0.5 MB, then keep its size.
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end

local count = 0
local form = "application/x-www-form-urlencoded"
local session = { ["Cookie"] = os.getenv("BENCH_COOKIE"), ["Content-Type"] = form }
local anonymous = { ["Content-Type"] = form }
local failedLogin = "username=" .. os.getenv("BENCH_USER") .. "&password=falsch"

function request()
  count = count + 1
  local kind = count % 3
  if kind == 0 then
    local name = "gemeldet.7.name"
    if count % 60 == 0 then name = "mix." .. tid .. "." .. count end
    return wrk.format("POST", "/report", session, "name=" .. name)
  elseif kind == 1 then
    return wrk.format("POST", "/reasons/add", session, "id=" .. (count % 20 + 1) .. "&text=noch+einer")
  end
  return wrk.format("POST", "/login", anonymous, failedLogin)
end
