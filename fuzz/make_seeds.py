#!/usr/bin/env python3
"""Writes the seed corpus in fuzz/corpus/: good replies of every exchange kind,
a few faults, and inputs once found by fuzzing. Run again after changing the
input layout of a fuzz target; the files are kept in the repository."""

import copy
import json
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def crc16(data: bytes) -> bytes:
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def framed(payload: bytes) -> bytes:
    return payload + crc16(payload)


def request(function: int, reg: int, value: int) -> bytes:
    return framed(struct.pack(">BBHH", 1, function, reg, value))


def read_reply(words) -> bytes:
    return framed(bytes([1, 3, (2 * len(words)) & 0xFF]) + b"".join(struct.pack(">H", w) for w in words))


# The over-read: function 0xFF, count 59648 (59647.5 rounded), an 8-byte reply
# whose byte count is 0.
OVER_READ_REPLY = bytes.fromhex("600000e8ffb9f9ff")

FRAMES = {
    "read-one": (3, 31, 1, read_reply([2150])),
    "read-error-records": (3, 16, 10, read_reply(range(10))),
    "read-step-block": (3, 5, 200, read_reply([(k * 37) & 0xFFFF for k in range(200)])),
    "write-echo": (6, 31, 2150, request(6, 31, 2150)),
    "bad-crc": (3, 0, 1, read_reply([1000])[:-1] + b"\x00"),
    "exception": (6, 74, 1, framed(bytes([1, 0x86, 3]))),
    "over-read": (0xFF, 0, 0xE900, OVER_READ_REPLY),
}

KINDS = ["ReadOne", "ReadErrorRecords", "ReadStepBlock", "Write", "StepCommand", "Store",
         "ReadWithRetry", "WriteWithRetry", "CallersOwnFunction"]
ATTEMPTS = [1, 4, 5, 12]


def header(kind: str, attempts: int, function: int = 3, reg: int = 0, value: int = 0) -> bytes:
    return struct.pack(">BBBHH", KINDS.index(kind), ATTEMPTS.index(attempts), function, reg, value)


def step(data: bytes, control: int = 0) -> bytes:
    return struct.pack(">BH", control, len(data)) + data


LINK = {
    "read-one": header("ReadOne", 12, reg=31) + step(read_reply([2150])),
    "read-error-records": header("ReadErrorRecords", 5) + step(read_reply([0x11] * 10)),
    "read-step-block": header("ReadStepBlock", 12) + step(read_reply([(k * 37) & 0xFFFF for k in range(200)])),
    "write": header("Write", 5, reg=64, value=1300) + step(request(6, 64, 1300)),
    "step-command": header("StepCommand", 12) + step(request(6, 2, 1)),
    "store": header("Store", 12) + step(request(6, 12, 1)),
    "read-with-retry": header("ReadWithRetry", 4, reg=0) + step(b"") + step(read_reply([1000])),
    "write-with-retry": header("WriteWithRetry", 4, reg=97, value=1) + step(request(6, 97, 1)),
    "connect-probe-silent": header("ReadOne", 1, reg=0),
    "over-read": header("CallersOwnFunction", 1, function=0xFF, reg=0, value=0xE900) + step(OVER_READ_REPLY),
    # Half a reply at the first poll, the rest between the second poll and the read.
    "late-arrival": header("ReadOne", 12, reg=31) + step(read_reply([2150])[:3], 1) + step(read_reply([2150])[3:]),
    # The poll sees seven bytes, the read hands out five.
    "short-read": header("ReadOne", 12, reg=31) + step(read_reply([2150]), 2 | (1 << 2)),
    "line-lost": header("Write", 12, reg=31, value=2150) + step(request(6, 31, 2150)[:4], 3),
    "wrong-echo-then-good": header("Write", 12, reg=31, value=2150)
    + step(request(6, 31, 2151)) + step(request(6, 31, 2150)),
}


def arguments(*words: str) -> bytes:
    return b"\0".join(word.encode() for word in words)


# axivane-cli's argument vectors (without the program name), NUL between them.
CLI = {
    "ports": arguments("ports"),
    "read-by-name": arguments("--port", "COM3", "read", "PeakCurrent", "0", "idle time"),
    "read-json-device": arguments("--port=/dev/ttyUSB0", "--json", "read", "31"),
    "write-assignments": arguments("--simulate", "write", "PeakCurrent=3072", "64=1300"),
    "write-out-of-range": arguments("--simulate", "write", "PeakCurrent=9000"),
    "write-negative": arguments("--simulate", "write", "0=-1"),
    "backup": arguments("--port", "COM1", "backup", "drive.json"),
    "restore-dry-run": arguments("--simulate", "restore", "drive.json", "--dry-run"),
    "restore-store": arguments("--simulate", "restore", "--store", "drive.json"),
    "diff": arguments("--simulate", "diff", "drive.json"),
    "store": arguments("--simulate", "store"),
    "reset-yes": arguments("--port", "COM2", "reset", "--yes"),
    "help": arguments("restore", "--help"),
    "port-missing-value": arguments("read", "0", "--port"),
    # Found by fuzzing: a resistance the drive refuses (below 0.2 ohm) passed
    # the range check and went to the wire.
    "resistance-below-range": arguments("--simulate", "write", "Peurt=966", "75simulate", "write", "Peurt=966", "74=0"),
}

# Configuration files: "factory" is what `axivane-cli --simulate backup` saves
# from a drive fresh from the factory (make it again with that command after a
# format change); the others differ from it by one fault each.
def configuration_seeds() -> dict:
    factory_bytes = (CORPUS / "config_file" / "factory").read_bytes()
    factory = json.loads(factory_bytes)

    def changed(edit) -> bytes:
        document = copy.deepcopy(factory)
        edit(document)
        return json.dumps(document, indent=4).encode()

    def set_value(number, value):
        def edit(document):
            next(e for e in document["registers"] if e["register"] == number)["value"] = value
        return edit

    return {
        "factory": factory_bytes,
        "input-mode-bits": changed(set_value(255, 7)),
        "input-mode-high-bits": changed(set_value(255, 0x0107)),
        "peak-current-out-of-range": changed(set_value(31, 9000)),
        "fraction": changed(set_value(153, 300.5)),
        "missing-register": changed(lambda d: d["registers"].pop()),
        "twice": changed(lambda d: d["registers"].append(d["registers"][0])),
        "unknown-key": changed(lambda d: d.update(comment="spare drive")),
        "version-2": changed(lambda d: d.update(version=2)),
    }


def write(folder: str, seeds: dict) -> None:
    target = CORPUS / folder
    target.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (target / name).write_bytes(data)


if __name__ == "__main__":
    write("frames", {name: struct.pack(">BBHH", 1, f, r, v) + reply for name, (f, r, v, reply) in FRAMES.items()})
    write("link_reply", LINK)
    write("cli_arguments", CLI)
    write("config_file", configuration_seeds())
