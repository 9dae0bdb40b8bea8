#!/usr/bin/env bash
# Serving: the shell against nginx with the same files and the same cloud-URL rewrite.
# Prints requests/s and p99 latency of each, their ratios, and the shell's memory after the run.
set -euo pipefail
cd "$(dirname "$0")/.."
CLOUD_BASE=https://cloud.tarven.sk/vevorad
NGINX_PORT=44128
CONNECTIONS=${CONNECTIONS:-32}
DURATION=${DURATION:-10s}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; nginx -p "$work" -c nginx.conf -s stop 2>/dev/null; rm -rf "$work"' EXIT

if (echo > /dev/tcp/127.0.0.1/44127) 2>/dev/null; then
  echo "port 44127 is taken; stop the running shell first" >&2
  exit 1
fi

mkdir -p "$work/logs"
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
error_log $work/logs/error.log;
pid $work/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  types { text/html html; image/png png; }
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $PWD/web;
    sub_filter_once off;
    sub_filter '$CLOUD_BASE/' 'http://127.0.0.1:44127/';
    sub_filter '$CLOUD_BASE' 'http://127.0.0.1:44127';
    add_header Cache-Control no-cache;
  }
}
CONF
nginx -p "$work" -c nginx.conf

TARVEN_BROWSER=tests/support/hold-window.sh TARVEN_CLOUD_ORIGIN=${CLOUD_BASE%/vevorad} build/shell/tarven &
shell_pid=$!
for _ in $(seq 100); do (echo > /dev/tcp/127.0.0.1/44127) 2>/dev/null && break; sleep 0.05; done

measure() { # url -> "requests/s p99(ms)"
  wrk -t2 -c"$CONNECTIONS" -d"$DURATION" --latency "$1" |
    awk '/Requests\/sec/ {rps=$2} /^ +99%/ {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; p99=v} END {print rps, p99}'
}

printf '%-14s %14s %14s %12s %12s %10s %10s\n' file shell_rps nginx_rps shell_p99ms nginx_p99ms rps_ratio p99_ratio
for file in index.html icon-512.png; do
  read -r shell_rps shell_p99 < <(measure "http://127.0.0.1:44127/$file")
  read -r nginx_rps nginx_p99 < <(measure "http://127.0.0.1:$NGINX_PORT/$file")
  awk -v f="$file" -v a="$shell_rps" -v b="$nginx_rps" -v c="$shell_p99" -v d="$nginx_p99" \
    'BEGIN {printf "%-14s %14.0f %14.0f %12.2f %12.2f %10.2f %10.2f\n", f, a, b, c, d, a/b, c/d}'
done
echo "shell resident memory after the run: $(awk '/VmRSS/ {print $2, $3}' /proc/$shell_pid/status)"
pkill -P "$shell_pid" || true
wait "$shell_pid" 2>/dev/null || true
