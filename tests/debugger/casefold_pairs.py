# Prints "<char> <casefold>" as UTF-8 hex for every character of Unicode 10.0 or older whose full
# case folding differs from itself (and folds to characters of 10.0 or older as well).
import sys

ages = {}
with open("/usr/share/unicode/DerivedAge.txt", encoding="utf-8") as f:
    for line in f:
        line = line.split("#")[0].strip()
        if not line:
            continue
        span, age = (p.strip() for p in line.split(";"))
        first, _, last = span.partition("..")
        major, minor = (int(n) for n in age.split("."))
        for c in range(int(first, 16), int(last or first, 16) + 1):
            ages[c] = (major, minor)

def old(text):
    return all(ages.get(ord(ch), (99, 0)) <= (10, 0) for ch in text)

for c in range(0x110000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    ch = chr(c)
    folded = ch.casefold()
    if folded != ch and old(ch) and old(folded):
        sys.stdout.write(ch.encode().hex() + " " + folded.encode().hex() + "\n")
