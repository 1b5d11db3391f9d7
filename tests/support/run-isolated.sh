#!/bin/sh
# run-isolated.sh [--network] [--shm] [--] program args...
# Runs a test program in namespaces of its own:
#   --network  a network namespace with only loopback up, so protocol tests can all use the
#              server's fixed UDP ports 9000/9001 at the same time;
#   --shm      a private /dev/shm, where JACK keeps its servers' registry, sockets and semaphores:
#              JACK names a client's socket after the client alone, so clients of the same name
#              opening at once on two servers (our tests beside any other JACK user) steal each
#              other's connection.
network=false
shm=false
while [ $# -gt 0 ]; do
    case "$1" in
        --network) network=true ;;
        --shm) shm=true ;;
        --) shift; break ;;
        *) break ;;
    esac
    shift
done

inner='set -e'
$network && inner="$inner; ip link set lo up"
$shm && inner="$inner; mount -t tmpfs -o mode=1777 orvanth-test-shm /dev/shm"
inner="$inner; exec \"\$@\""

flags=""
$network && flags="$flags --net"
$shm && flags="$flags --mount"
exec unshare $flags -- sh -c "$inner" run-isolated "$@"
