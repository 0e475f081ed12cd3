# Writes a decision log of COUNT links of the last days, each decided by the rule that
# fakeenv.sh makes, as the program writes them: make-log.py PATH COUNT
import json, sys, time, uuid

path, count = sys.argv[1], int(sys.argv[2])
now = time.time() - 978307200  # seconds since 2001
with open(path, "w") as out:
    out.write("[")
    for i in range(count):
        entry = {
            "id": str(uuid.uuid4()).upper(),
            "url": "https://www.example.com/articles/%d?ref=feed" % i,
            "sourceApp": "org.example.Chat",
            "receivedAt": now - 20 * 86400 + i * (19 * 86400 / count),
            "status": "routed",
            "target": {"browser": "fakebrowser"},
            "reason": "rule \u201cExample in the fake browser\u201d",
            "trace": ["[rules] decided: Example in the fake browser (0.1 ms)", "launched fakebrowser"],
            "ruleID": "8C1F7F0E-4D5B-4A44-9E0B-2B1B3C4D5E6F",
        }
        out.write(("," if i else "") + json.dumps(entry, ensure_ascii=False, separators=(",", ":")).replace("/", "\\/"))
    out.write("]")
