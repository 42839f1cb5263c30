#!/usr/bin/env bash
# Runs the README's first command as a new user on a new machine would: in a bare Debian 12 root
# made by mmdebstrap, on a clone of this checkout's HEAD (only committed work), as root. Fails
# unless the command ends with status 0 and leaves the example's screenshot: a machine that already
# holds the test packages hides a package missing from `install-deps.sh --player`.
#   QEL_FRESH_PARENT=dir  where the root is made (default /var/tmp; it needs about 4 GB free)
#   QEL_FRESH_TIMEOUT=s   time limit of the first command (default 1800)
#   QEL_JOBS              passed on to the first command
# The root shares this machine's compiler cache, so a warm cache keeps the build short. Packages
# and headers still come from the root's own installs only: ccache checks every header a cached
# result used by path and content, so a header missing from the root still fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh

say() { echo "check-fresh-machine: $*"; }
# Outside CI a machine that cannot run the check says so and passes; CI must run it.
cannot_run() {
  if [ "${CI:-}" = true ]; then say "cannot run in CI: $*" >&2; exit 1; fi
  say "skipped: $*"
  exit 0
}

[ "$(id -u)" -eq 0 ] || cannot_run "it needs root (mmdebstrap, chroot and mounts)"
if ! command -v mmdebstrap >/dev/null; then
  bash scripts/install-deps.sh || true
  command -v mmdebstrap >/dev/null || cannot_run "mmdebstrap is missing and could not be installed"
fi

parent="${QEL_FRESH_PARENT:-/var/tmp}"
limit="${QEL_FRESH_TIMEOUT:-1800}"
# The packages, the clone and the build take about 2 GB; a small tmpfs would not hold them.
need_kb=$((4 * 1024 * 1024))
free_kb="$(df -Pk "$parent" | awk 'NR == 2 { print $4 }')"
[ "$free_kb" -ge "$need_kb" ] ||
  cannot_run "$parent has $((free_kb / 1024 / 1024)) GB free, the root needs 4 (set QEL_FRESH_PARENT)"

root="$(mktemp -d "$parent/qel-fresh-XXXXXX")"
root="$(realpath "$root")"
# mktemp's 0700 would keep apt's download user out of the root's /.
chmod 755 "$root"
log="$root.log"
# Mount points are compared with findmnt's escaped output: keep the path plain.
case "$root" in *[!A-Za-z0-9/._-]*) say "the root's path '$root' needs plain characters" >&2; exit 1 ;; esac

# Everything mounted at or below the root, deepest first.
mounts_in_root() { findmnt -rn -o TARGET | awk -v r="$root" '$0 == r || index($0, r "/") == 1' | sort -r; }
# Runs a command in the background and waits for it, so that the script's own signals still reach
# the script meanwhile (a foreground child in its own process group, as timeout makes it, would
# hold them back until it ends).
running=""
run() {
  "$@" &
  running=$!
  local status=0
  wait "$running" || status=$?
  running=""
  return "$status"
}
release_root() {
  # An interruption leaves the running command's process group (timeout leads one); a time-out or
  # interruption can leave processes running inside the root. All were started here, and they would
  # keep the root's mounts busy.
  local entry pid left=()
  if [ -n "$running" ]; then kill -KILL -- "-$running" 2>/dev/null && left+=("$running"); fi
  for entry in /proc/[0-9]*; do
    pid="${entry#/proc/}"
    if [ "$(readlink "$entry/root" 2>/dev/null)" = "$root" ]; then
      kill -KILL "$pid" 2>/dev/null && left+=("$pid")
    fi
  done
  for pid in "${left[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  local target
  while read -r target; do
    [ -n "$target" ] || continue
    umount "$target" 2>/dev/null || umount -l "$target" || true
  done < <(mounts_in_root)
  # Removing a root with the host's /dev or /proc still mounted in it would empty those.
  if [ -n "$(mounts_in_root)" ]; then
    say "left $root in place: still mounted there: $(mounts_in_root | tr '\n' ' ')" >&2
    return 1
  fi
  rm -rf "$root"
}
qel_at_exit release_root

# The log stays only when the check failed.
keep_log=0
drop_log() { [ "$keep_log" = 1 ] || rm -f "$log"; }
qel_at_exit drop_log
failed() {
  say "FAILED: $*" >&2
  if [ -s "$log" ]; then
    keep_log=1
    echo "---- last lines of $log (kept) ----" >&2
    tail -n 40 "$log" >&2
  fi
  exit 1
}

stage_start=$(date +%s)
stage() {
  local now
  now=$(date +%s)
  say "$1 ($((now - stage_start)) s)"
  stage_start=$now
}
check_start=$stage_start

say "making a bare Debian 12 root in $root (log: $log)"
run timeout -k 30 900 mmdebstrap --variant=apt --include=ca-certificates bookworm "$root" >"$log" 2>&1 ||
  failed "mmdebstrap could not make the root"
stage "bare root made"

# A clone of HEAD's commit, not of the work tree: uncommitted changes are not what users get.
commit="$(git rev-parse HEAD)"
{
  git clone -q --no-checkout --no-hardlinks "$QEL_ROOT" "$root/root/qel" &&
    git -C "$root/root/qel" checkout -q --detach "$commit"
} >>"$log" 2>&1 || failed "could not clone $commit into the root"

# Private mounts: nothing mounted or unmounted in the root reaches the host's own.
mount_private() { mount --bind "$1" "$2" && mount --make-private "$2"; }
{
  mount -t proc proc "$root/proc" &&
    mount -t sysfs -o ro sysfs "$root/sys" &&
    mount_private /dev "$root/dev" &&
    mount_private /dev/pts "$root/dev/pts" &&
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
} >>"$log" 2>&1 || failed "could not mount /proc, /sys and /dev in the root"
if command -v ccache >/dev/null; then
  cache="$(ccache -k cache_dir)"
  mkdir -p "$cache" "$root/root/.cache/ccache"
  mount_private "$cache" "$root/root/.cache/ccache" >>"$log" 2>&1 || failed "could not share the compiler cache"
fi

# X servers' abstract sockets are shared with this machine's, but xvfb-run -a picks the first display
# from :99 up without a lock file in the root's own /tmp: another server on that display would make
# the game's Xvfb fail. Lock files for :99 up to a free display far above the ones in use here
# (xvfb-run -a climbs from :99) make it take that one.
in_use="$(awk '$NF ~ /^@\/tmp\/.X11-unix\/X[0-9]+$/ { sub(/.*X/, "", $NF); print $NF }' /proc/net/unix)"
display=$((500 + RANDOM % 500))
while [ -e "/tmp/.X$display-lock" ] || grep -qx "$display" <<<"$in_use"; do display=$((display + 1)); done
for ((n = 99; n < display; n++)); do : >"$root/tmp/.X$n-lock"; done

say "running the first command in the root (limit $limit s, $QEL_JOBS jobs)"
# A new machine's environment: no display (the game plays itself under Xvfb), nothing of ours
# but the caller's locale, which a user's shell carries too and ccache counts in every result's key
# (without it nothing would hit). The stats log counts the cache's hits for this run alone.
env_inside=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb
  QEL_JOBS="$QEL_JOBS" CCACHE_STATSLOG=/root/ccache-stats.log)
for name in LANG LC_ALL LC_CTYPE LC_MESSAGES; do
  [ -z "${!name:-}" ] || env_inside+=("$name=${!name}")
done
status=0
run timeout -k 30 "$limit" chroot "$root" /usr/bin/env -i "${env_inside[@]}" \
  /bin/bash -c 'cd /root/qel && bash scripts/run-example.sh' >>"$log" 2>&1 || status=$?
stage "first command ended with status $status"
if [ -s "$root/root/ccache-stats.log" ]; then
  hits="$(CCACHE_STATSLOG="$root/root/ccache-stats.log" ccache --show-log-stats 2>/dev/null |
    awk '$1 == "Hits:" { h = $2 " of " $4 " compilations hit the cache" } $1 == "Direct:" { d = $2 }
         END { if (h != "") print h " (" d " directly)" }')"
  [ -z "$hits" ] || say "$hits"
fi
case "$status" in
  0) ;;
  124 | 137) failed "the first command took longer than $limit s" ;;
  *) failed "the first command ended with status $status" ;;
esac
shot="$root/root/qel/qel-bricks.png"
[ "$(head -c 8 "$shot" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  failed "the first command left no screenshot (qel-bricks.png)"
release_root || exit 1
say "passed in $(($(date +%s) - check_start)) s"
