# Sourced by the whole-program bench scripts, after `build` is set:
# `isolated ARGS...` stops unless $build holds `vorka` and `fake-game`, then
# re-runs the calling script with ARGS under a private /dev/shm where
# possible, so tests using the same segment name at the same time are
# neither disturbed nor kept waiting.
isolated() {
    [[ -x "$build/vorka" && -x "$build/fake-game" ]] || {
        echo "need $build/vorka and $build/fake-game" >&2
        exit 2
    }
    if [[ -z "${SOAK_ISOLATED:-}" ]] && unshare -m true 2>/dev/null; then
        exec unshare -m bash -c 'mount -t tmpfs -o size=64m tmpfs /dev/shm && SOAK_ISOLATED=1 exec "$0" "$@"' \
            "$0" "$@"
    fi
}
