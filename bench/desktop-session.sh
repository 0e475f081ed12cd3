# Sourced first by the desktop benchmarks: checks for Xvfb and, as a desktop session
# has a message bus, runs the sourcing script again inside a bus of its own that ends
# with it.
command -v Xvfb >/dev/null || { echo "Xvfb is missing (xvfb)"; exit 1; }
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${QG_BENCH_IN_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing (dbus)"; exit 1; }
  QG_BENCH_IN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
