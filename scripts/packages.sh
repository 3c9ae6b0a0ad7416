#!/usr/bin/env bash
# ensure_packages PACKAGE...: installs whichever of the named Debian packages are missing (the
# package lists are brought up to date once per shell first); returns non-zero when apt-get
# fails. Sourced by the build and test scripts, which each name what they need.

ensure_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if [ -z "${ENSURE_PACKAGES_UPDATED:-}" ]; then
    $sudo apt-get update -qq || return 1
    ENSURE_PACKAGES_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
