#!/bin/sh
# Retakes docs/picker.png, the README's picture of the host picker, from the picker's network
# test in the real web view: ./scripts/picker-screenshot.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cmake --build "$build" -j4 --target test_integration_picker_net
LUMENFOLD_PICKER_SCREENSHOT="$here/docs/picker.png" \
  "$build/tests/integration/app/test_integration_picker_net" --gtest_filter=PickerNetwork.Screenshot
