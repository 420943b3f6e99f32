"""Runs a program (arguments: the program and its arguments) in the folder
of the program and prints "<seconds> <peak KiB>" of the run; its errors and
exit code on failure."""
import resource
import subprocess
import sys
import time

start = time.monotonic()
result = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                        cwd=sys.argv[1].rsplit("/", 1)[0])
seconds = time.monotonic() - start
if result.returncode != 0:
    sys.stderr.write(result.stderr.decode())
    sys.exit(1)
print("%.3f %d" % (seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
