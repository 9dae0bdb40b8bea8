#!/usr/bin/env bash
# Serving: the shell against nginx with the same files and the same cloud-URL rewrite.
# Prints requests/s and p99 latency of each, their ratios, and the shell's memory after the run.
set -euo pipefail
cd "$(dirname "$0")/.."
CLOUD_BASE=https://cloud.tarven.sk/vevorad
NGINX_PORT=44128
CONNECTIONS=${CONNECTIONS:-32}
DURATION=${DURATION:-10s}
source bench/common.sh

start_nginx <<CONF
  types { text/html html; image/png png; }
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $PWD/build/shell/site/web;
    sub_filter_once off;
    sub_filter '$CLOUD_BASE/' '$LOCAL_ORIGIN/';
    sub_filter '$CLOUD_BASE' '$LOCAL_ORIGIN';
    add_header Cache-Control no-cache;
  }
CONF
start_shell TARVEN_CLOUD_ORIGIN=${CLOUD_BASE%/vevorad} build/shell/tarven

printf '%-14s %14s %14s %12s %12s %10s %10s\n' file shell_rps nginx_rps shell_p99ms nginx_p99ms rps_ratio p99_ratio
for file in index.html icon-512.png; do
  read -r shell_rps _ shell_p99 < <(wrk_figures 2 "$LOCAL_ORIGIN/$file")
  read -r nginx_rps _ nginx_p99 < <(wrk_figures 2 "http://127.0.0.1:$NGINX_PORT/$file")
  awk -v f="$file" -v a="$shell_rps" -v b="$nginx_rps" -v c="$shell_p99" -v d="$nginx_p99" \
    'BEGIN {printf "%-14s %14.0f %14.0f %12.2f %12.2f %10.2f %10.2f\n", f, a, b, c, d, a/b, c/d}'
done
stop_shell
