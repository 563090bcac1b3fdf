#!/usr/bin/env python3
"""Publishes product installers and their signed catalog for the development update server.

Writes into the server's folder:
  launcher/catalog.json      the catalog: schema 1, an expiry a few days ahead and, per product,
                             the package's version, size in bytes and SHA-256 digest
  launcher/catalog.json.sig  Base64 text of the minisign signature file over catalog.json
                             (prehashed, the only form the launcher accepts), and a line feed
  <installer path>           each installer at the download path of its product and version

Example, for the dev build's key:
  publish.py --root dev-root --secret-key build/dev/minisign.key \\
      --package quib 2.4.10 KelmorQUIB-setup.exe --package tavisk 1.0.0 tavisk-setup.exe
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "publish_launcher"))
from publish_launcher import sign  # noqa: E402  (minisign -S, Base64 of the signature file)

# The launcher's download path of each product's installer; "{}" is the version. In the launcher's
# product order, which is also the order of the catalog's products.
INSTALLER_PATHS = {
    "tavisk": "/KelmorTavisk-Setup-{}.exe",
    "quib": "/kelmorquib/KelmorQUIB_{}_x64-setup.exe",
    "ossriventa": "/ossriventa/OssriVenta_{}_x64-setup.exe",
}

# MAJOR.MINOR.PATCH without leading zeros; catalog packages carry no pre-release or build part.
VERSION = re.compile(r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)")
MAX_LIFETIME_DAYS = 31


def digest_and_size(path):
    sha256 = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        while block := f.read(1024 * 1024):
            sha256.update(block)
            size += len(block)
    return sha256.hexdigest(), size


def write_atomically(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with tempfile.NamedTemporaryFile("wb", dir=os.path.dirname(path), delete=False) as f:
        f.write(data)
    os.replace(f.name, path)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--root", required=True, help="the update server's folder")
    parser.add_argument("--secret-key", required=True, help="unencrypted minisign secret key")
    parser.add_argument("--package", nargs=3, action="append", default=[],
                        metavar=("PRODUCT", "VERSION", "INSTALLER"),
                        help="a product's installer to offer; repeat for more products")
    parser.add_argument("--valid-days", type=int, default=7,
                        help=f"days until the catalog expires (1 to {MAX_LIFETIME_DAYS})")
    parser.add_argument("--minisign", default=shutil.which("minisign") or "minisign")
    args = parser.parse_args()

    if not 1 <= args.valid_days <= MAX_LIFETIME_DAYS:
        parser.error(f"--valid-days must lie between 1 and {MAX_LIFETIME_DAYS}")
    packages = {}
    for product, version, installer in args.package:
        if product not in INSTALLER_PATHS:
            parser.error(f"unknown product {product!r}; one of {', '.join(INSTALLER_PATHS)}")
        if product in packages:
            parser.error(f"{product} is given twice")
        if not VERSION.fullmatch(version):
            parser.error(f"{version!r} is no MAJOR.MINOR.PATCH version")
        packages[product] = (version, installer)

    products = {}
    for product in INSTALLER_PATHS:  # the launcher's product order
        if product not in packages:
            continue
        version, installer = packages[product]
        sha256, size = digest_and_size(installer)
        target = os.path.join(args.root, INSTALLER_PATHS[product].format(version).lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(installer, target)
        products[product] = {"version": version, "bytes": size, "sha256": sha256}

    catalog = {
        "schema": 1,
        "expires": int(time.time()) + args.valid_days * 86400,
        "products": products,
    }
    catalog_bytes = (json.dumps(catalog, indent=2) + "\n").encode("utf-8")
    folder = os.path.join(args.root, "launcher")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        # Sign exactly the bytes that are served.
        unsigned = os.path.join(scratch, "catalog.json")
        with open(unsigned, "wb") as f:
            f.write(catalog_bytes)
        signature = sign(args.minisign, args.secret_key, unsigned,
                         f"timestamp:{int(time.time())}\tfile:catalog.json")
    write_atomically(os.path.join(folder, "catalog.json"), catalog_bytes)
    write_atomically(os.path.join(folder, "catalog.json.sig"), (signature + "\n").encode("ascii"))
    print(json.dumps({"catalog": os.path.join(folder, "catalog.json"), "products": products}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
