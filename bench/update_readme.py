"""Copies the head line, the table of the stub against its peers and the targets table of
docs/benchmark.md into README.md, between its bench markers."""
import os
import re
import sys

repo = sys.argv[1] if len(sys.argv) > 1 else "."
os.chdir(repo)
bench = open("docs/benchmark.md").read()
head = re.search(r"^Measured .*$", bench, re.M).group(0)
peers = re.search(r"### The stub against its peers\n\n(.*?)\n\n###", bench, re.S).group(1)
targets = re.search(r"### Targets\n\n(.*?)\n\n###", bench, re.S).group(1)
block = ("<!-- bench:start -->\n" + head + "\n\n" + peers + "\n\n" + targets +
         "\n<!-- bench:end -->")
p = "README.md"
s = open(p).read()
if "<!-- bench:start -->" in s:
    s = re.sub(r"<!-- bench:start -->.*?<!-- bench:end -->", lambda m: block, s, flags=re.S)
else:
    s = (s.rstrip("\n") + "\n\nThe targets of the latest run (full tables in docs/benchmark.md):\n\n"
         + block + "\n")
open(p, "w").write(s)
