#!/bin/sh
# Publishes launcher releases on the update server that tests/network/win32/with-update-servers.sh
# runs (this script runs inside it: KELMOR_TEST_DIR, KELMOR_TEST_TRUSTED_PORT), then runs the rest of
# its arguments. Usage: with-signed-releases.sh <folder with recording_installer.exe and
# record_properties.msi> <runner> <program> [args...]
# Each release offers version 0.2.0 for windows-x86_64, signed by a key pair that the minisign
# program makes for this run, with the version in the trusted comment:
#   /launcher/zip.json   a ZIP archive holding the stand-in installer as kelmor-launcher-setup.exe
#   /launcher/nsis.json  the stand-in installer itself
#   /launcher/msi.json   the MSI package that records its properties
# KELMOR_TEST_DIR/config-<kind>.json is the "updater" configuration object of a launcher that asks
# for that release and trusts the key.
set -eu
case " $* " in
*" --gtest_list_tests "*) shift; exec "$@" ;;
esac
binaries=$1
shift
dir=$KELMOR_TEST_DIR
base=https://localhost:$KELMOR_TEST_TRUSTED_PORT/launcher
mkdir -p "$dir/root/launcher"
minisign -G -W -p "$dir/release.pub" -s "$dir/release.key" >/dev/null
cp "$binaries/recording_installer.exe" "$dir/root/launcher/setup.exe"
cp "$binaries/record_properties.msi" "$dir/root/launcher/setup.msi"
python3 - "$binaries/recording_installer.exe" "$dir/root/launcher/setup.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("readme.txt", "Kelmor")
    archive.write(sys.argv[1], "kelmor-launcher-setup.exe")
PY
for kind in zip nsis msi; do
    case $kind in
    zip) file=setup.zip ;;
    nsis) file=setup.exe ;;
    msi) file=setup.msi ;;
    esac
    minisign -S -s "$dir/release.key" -m "$dir/root/launcher/$file" -x "$dir/$file.minisig" \
        -t "$(printf 'timestamp:1765000000\tfile:%s\tversion:0.2.0' "$file")" >/dev/null
    python3 - "$dir" "$kind" "$file" "$base" <<'PY'
import base64, json, sys
folder, kind, file, base = sys.argv[1:]
def b64(path):
    return base64.b64encode(open(path, "rb").read()).decode()
manifest = {"version": "0.2.0", "notes": "Neue Version", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"windows-x86_64": {"url": base + "/" + file,
                                             "signature": b64(f"{folder}/{file}.minisig")}}}
open(f"{folder}/root/launcher/{kind}.json", "w").write(json.dumps(manifest))
config = {"endpoints": [base + "/" + kind + ".json"], "pubkey": b64(f"{folder}/release.pub"),
          "requireSignedVersion": True, "windows": {"installMode": "passive"}}
open(f"{folder}/config-{kind}.json", "w").write(json.dumps(config))
PY
done
exec "$@"
