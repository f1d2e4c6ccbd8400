# Sourced by the benchmark scripts: starts and stops appserver from $BUILD_DIR on a free port.
# start_appserver WORK [switches...] sets APPSERVER_URL and APPSERVER_PID; the server's request log
# goes to WORK/appserver.log. APPSERVER_WRAP (e.g. "/usr/bin/time -v -o FILE") runs it under a tool.
# APPSERVER_START_SECONDS: how long to wait for it to listen (default 10; a --warm start is longer).
APPSERVER_PID=""

start_appserver() {
    local work=$1
    shift
    # The previous server's line must not be taken for this one's: the redirection below empties
    # the file only once the new process runs, which a loaded machine may delay past the first look.
    rm -f "$work/appserver.out"
    ${APPSERVER_WRAP:-} "$BUILD_DIR/tools/appserver/appserver" --port 0 "$@" \
        > "$work/appserver.out" 2> "$work/appserver.log" &
    APPSERVER_PID=$!
    local i
    for i in $(seq $((${APPSERVER_START_SECONDS:-10} * 10))); do
        if grep -q "listening on" "$work/appserver.out" 2> /dev/null; then
            APPSERVER_URL="http://$(grep -o '127.0.0.1:[0-9]*' "$work/appserver.out")/"
            return 0
        fi
        sleep 0.1
    done
    echo "appserver did not start" >&2
    return 1
}

stop_appserver() {
    if [ -n "$APPSERVER_PID" ]; then
        # Under a wrapper the server is the wrapper's child: end it alone, so the wrapper reports.
        pkill -TERM -P "$APPSERVER_PID" 2> /dev/null || kill -TERM "$APPSERVER_PID" 2> /dev/null || true
        wait "$APPSERVER_PID" 2> /dev/null || true
        APPSERVER_PID=""
    fi
}
