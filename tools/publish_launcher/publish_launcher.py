#!/usr/bin/env python3
"""Publishes a launcher release for the development update server.

Writes <root>/launcher/stable.json, the self-update manifest, and the release's installer beside it,
signed with minisign (trusted comment "timestamp:<now>\\tfile:<name>\\tversion:<version>").

Without --installer the release is the Linux stand-in installer: a ZIP holding one program,
kelmor-launcher-setup.exe, a shell script that writes the arguments it was started with, one per
line, to the file named by KELMOR_TEST_INSTALLER_RECORD (else to
${TMPDIR:-/tmp}/kelmor-launcher-update.txt) and ends. A real Windows installer (an NSIS .exe, an
.msi or a ZIP holding one) is published as given.

Example, for the dev build's server folder and key:
  publish_launcher.py --root dev-root --version 0.2.0 \\
      --base-url https://127.0.0.1:47443 --secret-key build/dev/minisign.key
"""

import argparse
import base64
import datetime
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

STAND_IN_SCRIPT = """#!/bin/sh
# Stand-in launcher installer: records how it was started.
record="${KELMOR_TEST_INSTALLER_RECORD:-${TMPDIR:-/tmp}/kelmor-launcher-update.txt}"
printf '%s\\n' "$@" > "$record.part" && mv "$record.part" "$record"
"""


def stand_in_installer():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        entry = zipfile.ZipInfo("kelmor-launcher-setup.exe", date_time=(2026, 1, 1, 0, 0, 0))
        entry.external_attr = (0o100755 << 16)
        entry.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(entry, STAND_IN_SCRIPT)
    return data.getvalue()


def installer_name(version, data):
    if data.startswith(b"MZ"):
        suffix = "setup.exe"
    elif data.startswith(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"):
        suffix = "setup.msi"
    else:
        suffix = "setup.zip"
    return f"kelmor-launcher-{version}-{suffix}"


def sign(minisign, secret_key, path, trusted_comment):
    signature = path + ".minisig"
    subprocess.run([minisign, "-S", "-s", secret_key, "-m", path, "-x", signature,
                    "-t", trusted_comment], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
    with open(signature, "rb") as f:
        text = f.read()
    os.remove(signature)
    return base64.b64encode(text).decode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", required=True, help="the update server's folder")
    parser.add_argument("--version", required=True, help="the release's version, e.g. 0.2.0")
    parser.add_argument("--base-url", required=True,
                        help="the update server's address, e.g. https://127.0.0.1:47443")
    parser.add_argument("--secret-key", required=True, help="unencrypted minisign secret key")
    parser.add_argument("--installer", help="installer to publish instead of the stand-in")
    parser.add_argument("--platform", default="windows-x86_64-nsis",
                        help="platform key of the manifest entry")
    parser.add_argument("--minisign", default=shutil.which("minisign") or "minisign")
    args = parser.parse_args()

    if args.installer:
        with open(args.installer, "rb") as f:
            data = f.read()
    else:
        data = stand_in_installer()

    folder = os.path.join(args.root, "launcher")
    os.makedirs(folder, exist_ok=True)
    name = installer_name(args.version, data)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)

    comment = f"timestamp:{int(time.time())}\tfile:{name}\tversion:{args.version}"
    signature = sign(args.minisign, args.secret_key, path, comment)
    manifest = {
        "version": args.version,
        "notes": f"KELMOR Launcher {args.version}",
        "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "platforms": {
            args.platform: {
                "url": args.base_url.rstrip("/") + "/launcher/" + name,
                "signature": signature,
            }
        },
    }
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False, encoding="utf-8") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    os.replace(f.name, os.path.join(folder, "stable.json"))
    print(json.dumps({"manifest": os.path.join(folder, "stable.json"), "installer": path}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
