#!/usr/bin/env bash
# The Gmail compose address of mailto links, read back by Python's urllib: every
# recipient list, subject and body arrives exactly as the link meant it.
set -euo pipefail
build=$1
tool="$build/tests/tools/qg-compose-address"
[ -x "$tool" ] || { echo "no $tool"; exit 1; }

python3 - "$tool" <<'PY'
import subprocess, sys
from urllib.parse import urlsplit, parse_qsl

tool = sys.argv[1]
account = "me+work@gmail.com"
# mailto link -> the compose items it must give, after authuser, view, fs and tf.
cases = [
    ("mailto:", []),
    ("mailto:a@x.example,%20b@y.example?to=c@z.example&cc=d@x.example,e@x.example&bcc=f@x.example",
     [("to", "a@x.example,b@y.example,c@z.example"), ("cc", "d@x.example,e@x.example"), ("bcc", "f@x.example")]),
    ("mailto:x@y.example?subject=1+1%20%26%20more%3D%23%25&body=line%0D%0Anext%20caf%C3%A9",
     [("to", "x@y.example"), ("su", "1+1 & more=#%"), ("body", "line\r\nnext café")]),
    ("mailto:x@y.example?subject=&body=", [("to", "x@y.example"), ("su", ""), ("body", "")]),
    ("mailto:someone%40example.org?SUBJECT=first&subject=second+%2B&body=a=b", 
     [("to", "someone@example.org"), ("su", "second++"), ("body", "a=b")]),
    ("mailto:--help@x.example?cc=-rf&subject=--version",
     [("to", "--help@x.example"), ("cc", "-rf"), ("su", "--version")]),
    ("mailto:x@y.example?body=%E2%9C%93%20%F0%9F%93%A7%20%3F%2F%3A",
     [("to", "x@y.example"), ("body", "✓ 📧 ?/:")]),
]
out = subprocess.run([tool, account] + [c[0] for c in cases], check=True, capture_output=True, text=True)
lines = out.stdout.splitlines()
assert len(lines) == len(cases), lines
failed = 0
for (link, expected), address in zip(cases, lines):
    parts = urlsplit(address)
    got = parse_qsl(parts.query, keep_blank_values=True, strict_parsing=bool(parts.query))
    want = [("authuser", account), ("view", "cm"), ("fs", "1"), ("tf", "1")] + expected
    where = (parts.scheme, parts.netloc, parts.path)
    if got != want or where != ("https", "mail.google.com", "/mail/"):
        failed += 1
        print(f"FAIL {link}\n  address {address}\n  read    {got}\n  wanted  {want}")
print(f"compose oracle: {len(cases) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
PY
