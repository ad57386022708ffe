# What the scripts take from build/PRESET/bin, in one place: sourced by make-device,
# make-desktop and demo, so that what the demo builds is what make-device copies.
# Each entry is "FILE TARGET": the file in the bin folder and the CMake target that
# makes it.

# A device root: the package that cabinstall installs (the programs, launcher,
# portscout, theme.ini, setup.dll's hooks, oxloserv.dll), the help viewer, and the
# tools that make its maps and voice prompts.
device_root_files=(
  "pathlumeVGA.exe pathlumeVGA"
  "pathlumeQVGA.exe pathlumeQVGA"
  "pathlumePhone.exe pathlumePhone"
  "launcher.exe launcher"
  "portscout.exe portscout"
  "theme.ini pathlumeVGA"
  "setup.dll setup"
  "oxloserv.dll oxloserv"
  "PegHelp.exe peghelp"
  "cabinstall cabinstall"
  "cabhooks cabhooks"
  "discmaker discmaker"
  "mkmaps mkmaps"
  "devroot devroot"
  "voicegen voicegen"
)

# A desktop root: the installer with the libraries it loads, and the disc maker.
desktop_root_files=(
  "mapferry.exe mapferry"
  "rapi.dll rapi_dll"
  "oxloserv.dll oxloserv"
  "discmaker discmaker"
)

# The demo's own tools beside a device root's.
demo_files=(
  "route route_tool"
)

# ensure_built SCRIPT PRESET ENTRY...: builds the targets of the entries whose files
# build/PRESET/bin lacks (configuring the preset first), saying so; fails when the
# build does or a file is still missing after it.
ensure_built() {
  local script="$1" preset="$2" entry file target
  shift 2
  local bin="$repo/build/$preset/bin" missing=() targets=()
  for entry in "$@"; do
    file="${entry% *}"
    target="${entry#* }"
    if [ ! -e "$bin/$file" ]; then
      missing+=("$file")
      [[ " ${targets[*]} " == *" $target "* ]] || targets+=("$target")
    fi
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "$script: building ${missing[*]} (the $preset preset)"
  if ! { (cd "$repo" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$(nproc)" --target "${targets[@]}"); } >&2; then
    echo "$script: failed: building ${targets[*]} in the $preset preset" >&2
    return 1
  fi
  for file in "${missing[@]}"; do
    if [ ! -e "$bin/$file" ]; then
      echo "$script: failed: the build made no $bin/$file" >&2
      return 1
    fi
  done
}

# entry_targets ENTRY...: the entries' targets, each once.
entry_targets() {
  local entry target seen=" "
  for entry in "$@"; do
    target="${entry#* }"
    [[ "$seen" == *" $target "* ]] && continue
    seen+="$target "
    echo "$target"
  done
}
