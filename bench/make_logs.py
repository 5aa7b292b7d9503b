#!/usr/bin/env python3
"""Writes realistic product log text: time-stamped lines with levels,
components, addresses, IDs and durations, in files of a given size.

    make_logs.py DIRECTORY TOTAL_KIB FILES"""
import random
import sys

LEVELS = ["INFO"] * 12 + ["DEBUG"] * 6 + ["WARN"] * 2 + ["ERROR"]
COMPONENTS = ["core", "service", "tray", "net", "sync", "input", "clipboard", "discovery"]
MESSAGES = [
    "connection from {ip}:{port} established, session={sid}",
    "sent {n} bytes to peer {ip} in {ms} ms",
    "clipboard sync finished: {n} items, {ms} ms",
    "screen switch to {host} (double tap={tap})",
    "heartbeat ok peer={host} rtt={ms}ms",
    "retrying handshake with {ip} attempt {a}/5",
    "settings reloaded from /home/user/.config/Kestrow/local.json",
    "keyboard layout changed to {layout}",
    "discovered computer {host} at {ip}",
    "certificate fingerprint {fp} accepted",
]


def line(rng, t):
    ms = t % 1000
    s = t // 1000
    stamp = "2026-12-%02d %02d:%02d:%02d.%03d" % (1 + (s // 86400) % 28, (s // 3600) % 24, (s // 60) % 60, s % 60, ms)
    msg = rng.choice(MESSAGES).format(
        ip="192.168.%d.%d" % (rng.randrange(256), rng.randrange(256)), port=rng.randrange(1024, 65535),
        sid="%016x" % rng.getrandbits(64), n=rng.randrange(1, 1 << 20), ms=rng.randrange(1, 900),
        host=rng.choice(["desk", "laptop", "studio", "media-pc"]) + str(rng.randrange(10)),
        tap=rng.choice(["true", "false"]), a=rng.randrange(1, 6), layout=rng.choice(["us", "de", "fr", "jp"]),
        fp=":".join("%02X" % rng.randrange(256) for _ in range(8)))
    return "%s [%s] %s[%d]: %s\n" % (stamp, rng.choice(LEVELS), rng.choice(COMPONENTS), rng.randrange(900, 5000), msg)


def main(directory, total_kib, files):
    rng = random.Random(20261216)
    per_file = total_kib * 1024 // files
    t = 0
    for i in range(files):
        with open("%s/kestrow-%05d.log" % (directory, i), "w") as out:
            written = 0
            chunk = []
            while written < per_file:
                text = line(rng, t)
                t += rng.randrange(1, 400)
                chunk.append(text)
                written += len(text)
                if len(chunk) == 4096:
                    out.write("".join(chunk))
                    chunk = []
            out.write("".join(chunk))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
