-- Every request carries the session cookie of a logged-in user (BENCH_COOKIE="name=value").
wrk.headers["Cookie"] = os.getenv("BENCH_COOKIE")
