#!/usr/bin/env bash
# Cloud proxy: a small JSON call with keep-alive on every hop, straight to the stand-in cloud,
# through the shell, and through nginx (proxy_pass with an upstream keepalive pool) to the same
# stand-in. Prints requests/s, p50 and p99 of each, the ratios to the direct call, the latency each
# proxy adds, and the shell-to-nginx ratios; the aim is that the shell adds no more than nginx.
set -euo pipefail
cd "$(dirname "$0")/.."
SHELL_BIN=${TARVEN_SHELL_BIN:-build/shell/tarven}
NGINX_PORT=44129
CONNECTIONS=${CONNECTIONS:-8}
DURATION=${DURATION:-10s}
CALL='/registry.php?path=%2Fv1%2Flookup%2F36123456'
source bench/common.sh

node tests/support/cloud.mjs > "$work/cloud" &
for _ in $(seq 100); do [ "$(wc -l < "$work/cloud")" -ge 2 ] && break; sleep 0.1; done
cloud_origin=$(sed -n 1p "$work/cloud")
cloud_cert=$(sed -n 2p "$work/cloud" | cut -d= -f2-)
cloud_address=${cloud_origin#https://}

start_nginx <<CONF
  upstream cloud {
    server $cloud_address;
    keepalive 32;
  }
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / {
      proxy_pass https://cloud/vevorad/;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_ssl_session_reuse on;
      proxy_ssl_verify on;
      proxy_ssl_name 127.0.0.1;
      proxy_ssl_trusted_certificate $cloud_cert;
    }
  }
CONF
start_shell TARVEN_CLOUD_ORIGIN="$cloud_origin" SSL_CERT_FILE="$cloud_cert" "$SHELL_BIN"

measure() { # url -> "requests/s p50(ms) p99(ms)", after a warm-up that fills connections and pools
  DURATION=2s wrk_figures 1 "$1" > /dev/null
  wrk_figures 1 "$1"
}

read -r direct_rps direct_p50 direct_p99 < <(measure "$cloud_origin/vevorad$CALL")
read -r shell_rps shell_p50 shell_p99 < <(measure "$LOCAL_ORIGIN$CALL")
read -r nginx_rps nginx_p50 nginx_p99 < <(measure "http://127.0.0.1:$NGINX_PORT$CALL")

printf '%-8s %10s %9s %9s %10s %10s %10s %12s %12s\n' \
  path rps p50_ms p99_ms rps/direct p50/direct p99/direct added_p50ms added_p99ms
row() {
  awk -v n="$1" -v r="$2" -v a="$3" -v b="$4" -v R="$direct_rps" -v A="$direct_p50" -v B="$direct_p99" \
    'BEGIN { printf "%-8s %10.0f %9.3f %9.3f %10.2f %10.2f %10.2f %12.3f %12.3f\n",
             n, r, a, b, r / R, a / A, b / B, a - A, b - B }'
}
row direct "$direct_rps" "$direct_p50" "$direct_p99"
row shell "$shell_rps" "$shell_p50" "$shell_p99"
row nginx "$nginx_rps" "$nginx_p50" "$nginx_p99"
# The direct call pays wrk's own TLS work, which can make an added latency come out negative; the
# shell-to-nginx ratios are the figures that count.
awk -v r="$shell_rps" -v R="$nginx_rps" -v a="$shell_p50" -v A="$nginx_p50" -v b="$shell_p99" -v B="$nginx_p99" \
  'BEGIN { printf "shell / nginx: requests/s %.2f, p50 %.2f, p99 %.2f (aim: latency ratios at most 1)\n", r / R, a / A, b / B }'
stop_shell
