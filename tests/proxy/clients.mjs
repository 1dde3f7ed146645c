// Clients of the proxy test: many connections at once from one source address, each sending its
// requests one after the other, bounded in count and time. Prints what came back as JSON:
//   {"requests":N,"status":{"200":N,…},"p50":ms,"p99":ms,"body":{"429":"the first such body"}}
// Usage: node clients.mjs --from ADDR --connections N [--requests PER_CONNECTION] [--seconds S]
//          [--method M] [--data BODY] [--header "Name: value"]… URL…
// "{n}" in a URL becomes the request's number, so each request may ask for another one.
import https from "node:https";
import { parseArgs } from "node:util";

const { values: opt, positionals: urls } = parseArgs({
  allowPositionals: true,
  options: {
    from: { type: "string" },
    connections: { type: "string" },
    requests: { type: "string", default: "1" },
    seconds: { type: "string", default: "10" },
    method: { type: "string", default: "GET" },
    data: { type: "string" },
    header: { type: "string", multiple: true, default: [] },
  },
});
const connections = Number(opt.connections);
const perConnection = Number(opt.requests);
const end = Date.now() + Number(opt.seconds) * 1000;
const headers = Object.fromEntries(
  opt.header.map((line) => [line.slice(0, line.indexOf(":")), line.slice(line.indexOf(":") + 1).trim()]),
);
if (opt.data !== undefined) {
  headers["Content-Type"] = "application/x-www-form-urlencoded";
  headers["Content-Length"] = Buffer.byteLength(opt.data);
}
const agent = new https.Agent({ keepAlive: true, maxSockets: connections, localAddress: opt.from });

let sent = 0;
const status = {};
const body = {};
const times = [];

function request(url) {
  return new Promise((resolve) => {
    const started = performance.now();
    const req = https.request(url, { method: opt.method, headers, agent, timeout: 5000 }, (res) => {
      const chunks = [];
      res.on("data", (chunk) => chunks.push(chunk));
      res.on("end", () => {
        times.push(performance.now() - started);
        status[res.statusCode] = (status[res.statusCode] ?? 0) + 1;
        body[res.statusCode] ??= Buffer.concat(chunks).toString();
        resolve();
      });
    });
    req.on("timeout", () => req.destroy(new Error("timed out")));
    req.on("error", (error) => {
      status[error.message] = (status[error.message] ?? 0) + 1;
      resolve();
    });
    if (opt.data !== undefined) req.write(opt.data);
    req.end();
  });
}

async function connection() {
  for (let i = 0; i < perConnection && Date.now() < end; i++) {
    const n = sent++;
    await request(urls[n % urls.length].replaceAll("{n}", String(n)));
  }
}

await Promise.all(Array.from({ length: connections }, connection));
agent.destroy();
times.sort((a, b) => a - b);
const at = (q) => Number((times[Math.min(times.length - 1, Math.floor(q * times.length))] ?? 0).toFixed(2));
console.log(JSON.stringify({ requests: sent, status, p50: at(0.5), p99: at(0.99), body }));
