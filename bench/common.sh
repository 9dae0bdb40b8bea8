# Shared plumbing of the shell benchmarks: a scratch folder, nginx, the shell and wrk's figures.
# Sourced from the repository root.

work=$(mktemp -d)
# Each step may fail (no jobs left, nginx not started) without skipping the others. nginx goes by
# its pid file: its stop command would read a configuration whose certificate may be gone by then.
trap 'kill $(jobs -p) 2>/dev/null || true; kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT

# The shell's port and origin as the tests know them.
shell_address=$(node --input-type=module -e \
  "import { PORT, LOCAL_ORIGIN } from './tests/support/shell.mjs'; console.log(PORT, LOCAL_ORIGIN)")
SHELL_PORT=${shell_address% *}
LOCAL_ORIGIN=${shell_address#* }

if (echo > "/dev/tcp/127.0.0.1/$SHELL_PORT") 2>/dev/null; then
  echo "port $SHELL_PORT is taken; stop the running shell first" >&2
  exit 1
fi

# start_nginx: starts nginx with the http-block lines read from standard input.
start_nginx() {
  mkdir -p "$work/logs"
  {
    printf 'worker_processes 2;\nerror_log %s/logs/error.log;\npid %s/nginx.pid;\n' "$work" "$work"
    printf 'events { worker_connections 1024; }\nhttp {\n  access_log off;\n'
    cat
    printf '}\n'
  } > "$work/nginx.conf"
  nginx -p "$work" -c nginx.conf
}

# start_shell [VAR=value ...] BINARY: starts the shell with a window that stays open, and waits
# until it listens; sets shell_pid.
start_shell() {
  env TARVEN_BROWSER=tests/support/hold-window.sh "$@" &
  shell_pid=$!
  for _ in $(seq 100); do (echo > "/dev/tcp/127.0.0.1/$SHELL_PORT") 2>/dev/null && break; sleep 0.05; done
}

# wrk_figures THREADS URL: prints "requests/s p50(ms) p99(ms)" of a run of $DURATION.
wrk_figures() {
  wrk -t"$1" -c"$CONNECTIONS" -d"$DURATION" --latency "$2" |
    awk 'function ms(v) { if (v ~ /us$/) { sub(/us/, "", v); return v / 1000 }
                          if (v ~ /ms$/) { sub(/ms/, "", v); return v }
                          sub(/s$/, "", v); return v * 1000 }
         /Requests\/sec/ { rps = $2 } /^ +50%/ { p50 = ms($2) } /^ +99%/ { p99 = ms($2) }
         END { print rps, p50, p99 }'
}

stop_shell() {
  echo "shell resident memory after the run: $(awk '/VmRSS/ {print $2, $3}' /proc/$shell_pid/status)"
  pkill -P "$shell_pid" || true
  wait "$shell_pid" 2>/dev/null || true
}
