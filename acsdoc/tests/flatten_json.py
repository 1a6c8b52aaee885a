#!/usr/bin/env python3
"""Reads a JSON document strictly and prints it flattened, one member per line in document order:
PATH=KIND:VALUE, where PATH is the member's keys joined by '/', KIND is o (object, no value), n (number),
b (boolean), s (string, VALUE is its UTF-8 bytes in hex), z (null) or a (array).
A duplicate key, trailing data or anything that is not JSON exits with status 1."""
import json
import sys


def pairs(items):
    seen = set()
    for k, _ in items:
        if k in seen:
            raise ValueError("duplicate key " + k)
        seen.add(k)
    return items  # keep the document's order


def walk(path, value, out):
    if isinstance(value, list) and (not value or isinstance(value[0], tuple)):
        out.append(path + "=o:")
        for k, v in value:
            walk(path + "/" + k, v, out)
    elif isinstance(value, bool):
        out.append(path + "=b:" + ("true" if value else "false"))
    elif isinstance(value, (int, float)):
        out.append(path + "=n:" + repr(value))
    elif isinstance(value, str):
        out.append(path + "=s:" + value.encode("utf-8", "surrogatepass").hex())
    elif value is None:
        out.append(path + "=z:")
    else:
        out.append(path + "=a:")


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    try:
        doc = json.loads(raw.decode("utf-8"), object_pairs_hook=pairs)
    except (ValueError, UnicodeDecodeError) as e:
        print("invalid JSON: %s" % e, file=sys.stderr)
        return 1
    out = []
    walk("", doc, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
