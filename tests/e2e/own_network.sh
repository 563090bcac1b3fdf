#!/bin/sh
# Runs a command in the network namespace that unshare --net made for it: only loopback, and that
# still down. There the dev port 127.0.0.1:47443 belongs to this suite alone.
set -e
ip link set lo up
exec "$@"
