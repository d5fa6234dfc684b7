# Sourced by the other scripts: where the checkout, the build and Python are.
# The second run of scripts/validate goes through here without starting a
# process: one costs more than everything else its checks do.
env_sh="${BASH_SOURCE[0]}"
[[ "$env_sh" = /* ]] || env_sh="$PWD/$env_sh"
case "$env_sh" in
  */./* | */../*) root="$(cd "${env_sh%/*}/.." && pwd)" ;;
  *) root="${env_sh%/scripts/env.sh}" ;;
esac
build_dir="${LUMRET_BUILD_DIR:-$root/build}"

# Whether the Python $1 serves: it has its headers, the test tools, Dask,
# pip, venv and the build backend.
python_serves() {
  "$1" -c 'import importlib.util, os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
         or not all(importlib.util.find_spec(name) for name in
                    ("pytest", "dask", "distributed", "scikit_build_core", "pip", "ensurepip")))' 2>/dev/null
}

find_python() {
  if command -v python3.14 >/dev/null && python_serves python3.14; then
    command -v python3.14
  else
    echo "${LUMRET_PYTHON_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/lumret/python3.14}/usr/bin/python3.14"
  fi
}

# Whether any of the paths, or anything under those that are directories, is
# newer than the file $1 or missing. A file added or removed changes its
# directory's time, so it counts too.
newer_than() {
  local stamp="$1" path entries
  shift
  for path in "$@"; do
    [ -e "$path" ] && [ ! "$path" -nt "$stamp" ] || return 0
    if [ -d "$path" ]; then
      entries=("$path"/*)
      [ -e "${entries[0]}" ] || continue
      newer_than "$stamp" "${entries[@]}" && return 0
    fi
  done
  return 1
}

# What the last successful setup found (the scripts that decide what it does
# and which Python serves, and that Python's facts), so that a second run
# reads one small file instead of asking dpkg and Python again. It no longer
# holds when those scripts change, when dpkg's package state changed after it
# was written, or when that Python is gone.
setup_stamp="$build_dir/setup.stamp"
dpkg_status=/var/lib/dpkg/status

# Sets python, python_include and python_suffix from the stamp; fails when
# the stamp does not hold.
read_setup_stamp() {
  newer_than "$setup_stamp" "$root/scripts/setup" "$root/scripts/env.sh" && return 1
  if [ -e "$dpkg_status" ] && [ "$dpkg_status" -nt "$setup_stamp" ]; then return 1; fi
  local key value
  python="" python_include="" python_suffix=""
  while IFS=' ' read -r key value; do
    case "$key" in
      python) python="$value" ;;
      include) python_include="$value" ;;
      suffix) python_suffix="$value" ;;
    esac
  done <"$setup_stamp"
  [ -n "$python_suffix" ] && [ -x "$python" ]
}

ensure_setup() {
  [ -f "$setup_stamp" ] && read_setup_stamp && return 0
  mkdir -p "$build_dir"
  # Made before setup looks at anything, so that the stamp is older than any
  # change setup could have missed.
  local started="$setup_stamp.$$"
  : >"$started"
  bash "$root/scripts/setup" || { rm -f "$started"; return 1; }
  # What setup installed changed dpkg's state after the stamp's time: check
  # once more, or the next run would.
  if [ -e "$dpkg_status" ] && [ "$dpkg_status" -nt "$started" ]; then
    : >"$started"
    bash "$root/scripts/setup" || { rm -f "$started"; return 1; }
  fi
  python="$(find_python)"
  local facts
  facts="$("$python" -c 'import sys, sysconfig
print("version", sys.version.split()[0])
print("include", sysconfig.get_paths()["include"])
print("suffix", sysconfig.get_config_var("EXT_SUFFIX"))')" || { rm -f "$started"; return 1; }
  printf 'python %s\n%s\n' "$python" "$facts" >"$started.new"
  touch -r "$started" "$started.new"
  mv "$started.new" "$setup_stamp"
  rm -f "$started"
  read_setup_stamp
}

ensure_built() {
  ensure_setup
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DPYTHON_INCLUDE_DIR="$python_include" \
      -DPYTHON_EXT_SUFFIX="$python_suffix" >/dev/null
  fi
  cmake --build "$build_dir" "$@" >"$build_dir/build.log" 2>&1 || {
    tail -n 60 "$build_dir/build.log" >&2; echo "build failed (full log: $build_dir/build.log)" >&2; return 1; }
}

# The Python module and start-blocked (what scripts/validate starts the
# interpreter through), built only when something they are made of changed
# since the last build of them that succeeded: the sources, CMakeLists.txt,
# the carried data, or the setup.
module_stamp="$build_dir/module.stamp"

ensure_module_built() {
  ensure_setup
  if [ -f "$module_stamp" ] && [ -f "$build_dir/_lumret$python_suffix" ] && [ -x "$build_dir/start-blocked" ] \
     && ! newer_than "$module_stamp" "$setup_stamp" "$root/CMakeLists.txt" "$root/src" "$root/data"; then
    return 0
  fi
  # Made before the build reads anything, so that an edit during the build
  # is newer than the stamp.
  local started="$module_stamp.$$"
  : >"$started"
  ensure_built --target _lumret start-blocked || { rm -f "$started"; return 1; }
  mv "$started" "$module_stamp"
}
