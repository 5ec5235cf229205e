#!/usr/bin/env bash
# Installs TOLVI Router and its driver into a simulated Mac's root, as the installer does on a Mac: the
# program in Applications, the driver in the audio server's plug-in folder, and the receipts an
# installer leaves. What was installed there before is replaced.
#   install-mac.sh APP_BUNDLE DRIVER_BUNDLE ROOT
set -euo pipefail
bundle=${1:?usage: install-mac.sh APP_BUNDLE DRIVER_BUNDLE ROOT}
driver=${2:?usage: install-mac.sh APP_BUNDLE DRIVER_BUNDLE ROOT}
mac=${3:?usage: install-mac.sh APP_BUNDLE DRIVER_BUNDLE ROOT}
app="$mac/Applications/TOLVI Router.app"
hal="$mac/Library/Audio/Plug-Ins/HAL"
mkdir -p "$mac/Applications" "$hal" "$mac/var/db/receipts"
rm -rf "$app" "$hal/$(basename "$driver")"
cp -R "$bundle" "$app"
cp -R "$driver" "$hal/"
for receipt in com.tolvi.router com.tolvi.audiobridge.driver.pkg; do
  touch "$mac/var/db/receipts/$receipt.plist" "$mac/var/db/receipts/$receipt.bom"
done
