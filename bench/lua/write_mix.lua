-- Writes that each change the store: a reason for one of twenty fixture reports, and in every
-- twentieth request a report of a new name. The twenty reports fill up with reasons, which makes
-- the admin's dashboard grow by about 0.5 MB, then keep its size. (Failed logins and duplicate
-- reports change only the audit log, whose saves are paced to one a second: they would measure
-- the pacer, not the writers.)
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("tid", threads)
end

local count = 0
local form = "application/x-www-form-urlencoded"
local session = { ["Cookie"] = os.getenv("BENCH_COOKIE"), ["Content-Type"] = form }

function request()
  count = count + 1
  if count % 20 == 0 then
    return wrk.format("POST", "/report", session, "name=mix." .. tid .. "." .. count)
  end
  local id = count % 20 + 1
  return wrk.format("POST", "/reasons/add", session, "id=" .. id .. "&text=noch+einer")
end
