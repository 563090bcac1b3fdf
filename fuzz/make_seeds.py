#!/usr/bin/env python3
"""Makes the fuzz targets' fixtures and seed corpora from real tools.

A throw-away minisign key pair signs a catalog published by tools/publish and a launcher release
published by tools/publish_launcher; the secret key is deleted with its folder. ZIP archives with
hostile shapes come from Python's zipfile. Run it again to renew everything:
  fuzz/make_seeds.py
Writes fuzz/fixtures/ (what the targets check against) and fuzz/corpus/<target>/ (the seeds).
"""

import base64
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import warnings
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
FIXTURES = os.path.join(HERE, "fixtures")
CORPUS = os.path.join(HERE, "corpus")
MINISIGN = shutil.which("minisign") or "minisign"
LAUNCHER_VERSION = "0.2.0"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def seed(target, name, data):
    write(os.path.join(CORPUS, target, name), data)


def run(*command):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def minisign_file(secret_key, path, trusted_comment, legacy=False):
    signature = path + ".minisig"
    run(MINISIGN, "-S", *(["-l"] if legacy else []), "-s", secret_key, "-m", path, "-x", signature,
        "-t", trusted_comment)
    with open(signature, "rb") as f:
        return f.read()


def published(scratch):
    """Key pair, signed catalog and launcher release, as the dev server would serve them."""
    key, pub = os.path.join(scratch, "minisign.key"), os.path.join(scratch, "minisign.pub")
    run(MINISIGN, "-G", "-W", "-p", pub, "-s", key)
    installers = []
    for product, version in (("tavisk", "1.0.0"), ("quib", "2.4.10"), ("ossriventa", "3.1.4")):
        path = os.path.join(scratch, f"{product}-setup.exe")
        write(path, f"MZ stand-in installer of {product} {version}\n")
        installers += ["--package", product, version, path]
    root = os.path.join(scratch, "root")
    run(sys.executable, os.path.join(REPO, "tools", "publish", "publish.py"), "--root", root,
        "--secret-key", key, "--valid-days", "31", *installers)
    run(sys.executable, os.path.join(REPO, "tools", "publish_launcher", "publish_launcher.py"),
        "--root", root, "--version", LAUNCHER_VERSION, "--base-url", "https://127.0.0.1:47443",
        "--secret-key", key)
    return key, pub, os.path.join(root, "launcher")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def catalog_seeds(catalog_bytes):
    catalog = json.loads(catalog_bytes)
    seed("catalog", "published.json", catalog_bytes)
    seed("catalog", "compact.json", json.dumps(catalog, separators=(",", ":")))
    products = {name: [p["version"], p["bytes"], p["sha256"]]
                for name, p in catalog["products"].items()}
    seed("catalog", "array-form.json",
         json.dumps([catalog["schema"], catalog["expires"], products]))
    seed("catalog", "empty-products.json", '{"schema":1,"expires":1,"products":{}}')
    quib = catalog["products"]["quib"]
    seed("catalog", "escaped.json",
         '{"sch\\u0065ma":1, "expires":18446744073709551615, "products":{"q\\u0075ib":'
         + json.dumps(quib, ensure_ascii=True) + ', "tavisk":["1.0.0-rc.1+b.7",2,"\\ud83d\\ude00\\t\\u00e4"]}}')
    seed("catalog", "repeated-product.json",
         '[1,9,{"quib":["1.0.0",2,"a"],"quib":{"sha256":"b","bytes":3,"version":"2.0.0"}}]')
    seed("catalog", "package.json", json.dumps(quib))
    seed("catalog", "package-array.json", json.dumps([quib["version"], quib["bytes"], quib["sha256"]]))


def signature_seeds(key, pub, catalog_path, installer_signature):
    catalog_signature = read(catalog_path + ".sig")
    seed("signature", "catalog.json.sig", catalog_signature)
    seed("signature", "catalog.minisig", base64.b64decode(catalog_signature.strip()))
    legacy = minisign_file(key, catalog_path, "timestamp:0\tfile:catalog.json", legacy=True)
    seed("signature", "catalog-legacy.minisig", legacy)
    seed("signature", "catalog-legacy.sig", base64.b64encode(legacy) + b"\n")
    seed("signature", "installer.sig", installer_signature)
    seed("signature", "minisign.pub", read(pub))
    seed("signature", "key-line", read(pub).splitlines()[1])
    seed("signature", "pubkey.base64", base64.b64encode(read(pub)))
    seed("signature", "padding", b"QUJDRA==")
    seed("signature", "white-space.sig", b"\xe2\x80\x83 " + catalog_signature.strip() + b"\r\n\xc2\xa0")


def semver_seeds():
    seed("semver", "precedence", "\n".join([
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "2.0.0", "2.1.0", "2.1.1"]))
    seed("semver", "build", "\n".join([
        "1.0.0+001", "1.0.0+1", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
        "1.0.0+21AF26D3----117B344092BD", "1.0.0-0A.is.legal"]))
    seed("semver", "limits", "\n".join([
        "18446744073709551615.18446744073709551615.18446744073709551615",
        "0.0.0-0.99999999999999999999999", "0.0.0-00a", "1.2.3----RC-SNAPSHOT.12.9.1--.12+788"]))
    seed("semver", "refused", "\n".join([
        "01.0.0", "v1.0.0", "1.0", "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b",
        "18446744073709551616.0.0", " 1.0.0"]))


def command_args_seeds():
    for name, text in (("install", '{"product":"quib"}'),
                       ("object-form", '{"product":{"tavisk":null}}'),
                       ("two-members", '{"product":{"tavisk":null,"quib":null}}'),
                       ("wrong-case", '{"product":"Quib"}'),
                       ("wrong-type", '{"product":7,"refresh":true}'),
                       ("library", '{"refresh":false}'),
                       ("not-an-object", '["product","quib"]'),
                       ("bare-string", '"ossriventa"'),
                       ("bare-object", ' {"quib" : null} ')):
        seed("command_args", name + ".json", text)
    seed("command_args", "command-line", b"kelmor-launcher\0--product\0quib")
    seed("command_args", "command-line-twice",
         b"kelmor-launcher\0--verbose\0--product\0--product\0tavisk")
    seed("command_args", "command-line-joined", b"kelmor-launcher\0--product=quib")


def manifest_seeds(stable_bytes):
    manifest = json.loads(stable_bytes)
    seed("manifest", "published.json", stable_bytes)
    seed("manifest", "array-form.json", json.dumps([
        manifest["version"], manifest["notes"], manifest["pub_date"], manifest["platforms"],
        None, None]))
    entry = next(iter(manifest["platforms"].values()))
    seed("manifest", "everywhere.json", json.dumps({
        "name": "vv" + manifest["version"], "pub_date": "2026-02-29T23:59:60.5+01:00",
        "url": entry["url"], "signature": entry["signature"], "extra": [1, 2.5e3, True]}))
    seed("manifest", "repeated.json", '{"version":"1.0.0","name":"1.0.0","url":"a:b","signature":"s"}')


def handover_seeds():
    seed("handover", "zero-separated",
         b"\0/home/user\0/opt/kelmor/kelmor-launcher\0--product\0quib")
    seed("handover", "bar-separated",
         b"\1C:\\Users\\u|C:\\Kelmor\\kelmor.exe|--product|tavisk\0ignored")
    seed("handover", "ill-formed", b"\0/h\xff\xfe\xc3\0gr\xc3\xbc\xc3\x9f\xed\xa0\x80\0")
    seed("handover", "other-tag", b"\7/home\0x")


def asset_url_seeds():
    for name, url in (("root", "/"), ("index", "/index.html"),
                      ("whole", "kelmor://localhost/launcher.js?v=1#top"),
                      ("escaped", "/%6cauncher.css"), ("image", "/quib.webp"),
                      ("backslash", "\\..\\index.html"), ("missing", "/nowhere/x.png"),
                      ("no-extension", "/index"), ("ill-formed", "/%ff%fe.js%")):
        seed("asset_url", name, url)


def zip_bytes(entries):
    """entries: (name, data or None for a folder, mode)."""
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # repeated names are the point of some archives
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
            for name, data, mode in entries:
                info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                info.create_system = 3  # Unix: the mode in the high bits counts
                info.external_attr = mode << 16 | (0x10 if data is None else 0)
                archive.writestr(info, b"" if data is None else data)
    return out.getvalue()


def file(name, data=b"x"):
    return (name, data, 0o100644)


def folder(name):
    return (name, None, 0o40755)


def link(name, target):
    return (name, target, 0o120777)


def zip_seeds(installer):
    archives = {
        "published-installer": installer,
        "nested": zip_bytes([folder("setup/"), file("setup/kelmor-launcher-setup.exe", b"MZ"),
                             file("readme.txt", b"hello")]),
        "dot-dot": zip_bytes([file("../escape.txt")]),
        "dot-dot-inside": zip_bytes([file("a/../../escape.txt")]),
        "dot-dot-beside": zip_bytes([file("ok.txt"), file("../../outside/new.txt")]),
        "dot-dot-backslash": zip_bytes([file("..\\escape.txt")]),
        "absolute": zip_bytes([file("/tmp/kelmor-fuzz-absolute.txt")]),
        "absolute-backslash": zip_bytes([file("\\absolute.txt")]),
        "drive-letter": zip_bytes([file("C:/drive.txt"), file("C:drive.txt")]),
        "link": zip_bytes([link("evil", b"../outside")]),
        "link-then-through": zip_bytes([link("l", b"../outside"), file("l/x.txt")]),
        "through-existing-link": zip_bytes([file("link/x.txt"), file("file-link", b"over")]),
        "existing-link-as-folder": zip_bytes([folder("link/"), folder("link/y/")]),
        "duplicate": zip_bytes([file("same.txt", b"1"), file("same.txt", b"2")]),
        "duplicate-empty": zip_bytes([file("same.txt", b"1"), file("same.txt", b"")]),
        "file-then-same-folder": zip_bytes([file("a", b""), folder("a/")]),
        "folder-then-empty-file": zip_bytes([folder("d/"), file("d", b"")]),
        "made-folder-then-empty-file": zip_bytes([file("d/x.txt"), file("d", b"")]),
        "same-path-spelt-twice": zip_bytes([file("e.txt"), file("./e.txt", b""),
                                            file("f/g.txt"), file("f//g.txt", b"")]),
        "file-then-folder": zip_bytes([file("a"), file("a/b.txt")]),
        "folder-then-file": zip_bytes([folder("d/"), file("d")]),
        "dot-names": zip_bytes([file("x.txt"), file("./x.txt")]),
        "fifo": zip_bytes([("pipe", b"", 0o10644)]),
    }
    for name, data in archives.items():
        seed("zip", name + ".zip", data)


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    with tempfile.TemporaryDirectory() as scratch:
        key, pub, served = published(scratch)
        catalog_path = os.path.join(served, "catalog.json")
        stable = read(os.path.join(served, "stable.json"))
        release = json.loads(stable)
        entry = next(iter(release["platforms"].values()))
        installer = read(os.path.join(served, entry["url"].rsplit("/", 1)[1]))

        write(os.path.join(FIXTURES, "catalog.json"), read(catalog_path))
        write(os.path.join(FIXTURES, "catalog.json.sig"), read(catalog_path + ".sig"))
        write(os.path.join(FIXTURES, "minisign.pub"), read(pub))
        write(os.path.join(FIXTURES, "installer.zip"), installer)
        write(os.path.join(FIXTURES, "installer.sig"), entry["signature"] + "\n")
        write(os.path.join(FIXTURES, "installer.version"), release["version"] + "\n")

        catalog_seeds(read(catalog_path))
        signature_seeds(key, pub, catalog_path, (entry["signature"] + "\n").encode())
        manifest_seeds(stable)
        zip_seeds(installer)
    semver_seeds()
    command_args_seeds()
    handover_seeds()
    asset_url_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
