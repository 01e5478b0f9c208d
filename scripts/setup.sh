#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive; run as root (or through sudo when it exists).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 5.15: core, gui, qml/quick, sql (sqlite), opengl, quick test, QML modules the UI imports
  qtbase5-dev qtdeclarative5-dev qtdeclarative5-dev-tools libqt5sql5-sqlite libqt5opengl5-dev
  qml-module-qtquick2 qml-module-qtquick-controls qml-module-qtquick-layouts
  qml-module-qtqml-models2 qml-module-qttest qml-module-qtquick-window2
  # VTK 9.1 with its Qt support (pulls MPI; the project enables C for it)
  libvtk9-dev libvtk9-qt-dev
  # numerics and utilities
  libeigen3-dev libspectra-dev libboost-dev libboost-filesystem-dev libboost-system-dev
  libtinyxml2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # child processes and scripting
  octave libxml2-utils swig python3-dev python3-numpy sqlite3
  # the demo draws its picture with VTK from Python
  python3-vtk9
  # benchmark peers
  python3-scipy libopenblas0-pthread libcgal-dev libembree-dev
  # LAPACK link interface; the optimised implementation is chosen at run time (kriging solve)
  liblapack-dev
  # supernodal sparse Cholesky of the heat-method distances (optional in the build)
  libsuitesparse-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
