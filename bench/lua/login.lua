-- POST /login with a fixture user's real password (BENCH_USER, BENCH_PASS).
wrk.method = "POST"
wrk.body = "username=" .. os.getenv("BENCH_USER") .. "&password=" .. os.getenv("BENCH_PASS")
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
