# Sourced by the other scripts: where the checkout, the build and Python are.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${LUMRET_BUILD_DIR:-$root/build}"

find_python() {
  if command -v python3.14 >/dev/null && python3.14 -c 'import sysconfig,os,sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"],"Python.h")))' 2>/dev/null \
     && python3.14 -c 'import pytest' 2>/dev/null; then
    command -v python3.14
  else
    echo "${LUMRET_PYTHON_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/lumret/python3.14}/usr/bin/python3.14"
  fi
}

ensure_setup() {
  bash "$root/scripts/setup"
  python="$(find_python)"
}

ensure_built() {
  ensure_setup
  local include suffix
  include="$("$python" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')"
  suffix="$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DPYTHON_INCLUDE_DIR="$include" \
      -DPYTHON_EXT_SUFFIX="$suffix" >/dev/null
  fi
  cmake --build "$build_dir" "$@" >"$build_dir/build.log" 2>&1 || {
    tail -n 60 "$build_dir/build.log" >&2; echo "build failed (full log: $build_dir/build.log)" >&2; return 1; }
}
