# Installs what the build and the tests need, quietly when it is all there.
# Sourced by scripts/run and scripts/test.

# Every checkout shares the compiler cache: paths below the checkout are
# hashed relative to it, so a fresh clone (CI) reuses what was compiled before.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=1

VELMORA_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev libcurl4-openssl-dev libminizip-dev zlib1g-dev
  libsimpleini-dev libcli11-dev libcpp-httplib-dev nlohmann-json3-dev libexpected-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-nanum xvfb xauth
  libudev-dev
)

# What scripts/package and scripts/test-package need beyond the build: manual
# pages, dpkg-shlibdeps and file (CPack's Depends), the package's checks and
# the completion test.
VELMORA_PACKAGING_PACKAGES=(
  help2man dpkg-dev file lintian desktop-file-utils appstream bash-completion
)

# What scripts/fuzz needs beyond the build: clang and its libFuzzer and
# sanitizer runtimes (the normal build and tests stay with g++).
VELMORA_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# Arguments: more packages to ask for than VELMORA_PACKAGES.
velmora_missing_packages() {
  local missing=() pkg
  for pkg in "${VELMORA_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  echo "${missing[@]}"
}

velmora_install_deps() {
  local missing
  missing=$(velmora_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing >/dev/null
  else
    echo "These packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    return 1
  fi
}

# scripts/test-kernel: QEMU boots Debian's kernel with an initramfs made of
# busybox, udev and our programs. The kernel itself is downloaded and
# unpacked by the script, never installed.
VELMORA_KERNEL_TEST_PACKAGES=(qemu-system-x86 busybox-static udev cpio)

velmora_install_kernel_test_deps() {
  local missing
  missing=$(velmora_missing_packages_of "${VELMORA_KERNEL_TEST_PACKAGES[@]}")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    # No recommends: a headless emulator needs none of QEMU's extras.
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
  else
    echo "These packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends $missing" >&2
    return 1
  fi
}

velmora_missing_packages_of() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  echo "${missing[@]}"
}

# scripts/windows-build and scripts/windows-test: the mingw-w64 cross compiler
# (POSIX threads, for std::thread), zlib for it, Wine to run the programs and
# tests, GoogleTest's sources, and dpkg-dev for `apt-get source` (minizip and
# cpp-httplib are built from Debian's source packages by scripts/windows-deps).
VELMORA_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest dpkg-dev zip
)

velmora_install_windows_deps() {
  velmora_install_deps "${VELMORA_WINDOWS_PACKAGES[@]}"
}

# Wine's 64-bit loader: on PATH where the distribution puts it there, in
# Wine's library folder on Debian.
velmora_wine() {
  local candidate
  for candidate in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  echo "wine64 not found" >&2
  return 1
}
