#!/usr/bin/python3
"""Stands in for the user's web browser during end-to-end tests.

Registered per test as the default handler of http, https and mailto links (see
harness.FakeBrowser). Usage: fake_browser.py CONFIG.json URL...

Each URL it is asked to open is appended as one JSON line to the log named in the config, with
the moment this browser was launched ("launched": seconds on CLOCK_BOOTTIME, to 10 ms, read from
the process's start time, so that a busy machine's slow start of Python does not shift it). When
the config says "follow": true, it also fetches http(s) URLs the way a browser would follow a
link (redirects included, TLS checked against the system bundle, which holds the test CA inside
the test's namespace) and logs each hop's address and status (of a redirect also its Location,
of a request that fails its error).
"""

import json
import os
import sys
import urllib.error
import urllib.request


class _Hops(urllib.request.HTTPRedirectHandler):
    def __init__(self, hops):
        self.hops = hops

    def redirect_request(self, req, fp, code, msg, headers, newurl):
        self.hops.append({"url": req.full_url, "status": code, "location": newurl})
        return super().redirect_request(req, fp, code, msg, headers, newurl)


def follow(url):
    hops = []
    opener = urllib.request.build_opener(_Hops(hops))
    try:
        with opener.open(url, timeout=10) as response:
            hops.append({"url": response.geturl(), "status": response.status,
                         "body": response.read(4096).decode("utf-8", "replace")})
    except urllib.error.HTTPError as error:
        hops.append({"url": error.geturl(), "status": error.code})
    except (urllib.error.URLError, OSError) as error:
        # The request that failed is the last redirect's target, or the first one.
        hops.append({"url": hops[-1]["location"] if hops else url, "error": str(error)})
    return hops


def launched():
    """When this process was started, in seconds on CLOCK_BOOTTIME."""
    with open("/proc/self/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[19]) / os.sysconf("SC_CLK_TCK")  # field 22, starttime


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    for url in sys.argv[2:]:
        entry = {"url": url, "launched": launched()}
        if config.get("follow") and url.lower().startswith(("http://", "https://")):
            entry["hops"] = follow(url)
        with open(config["log"], "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")


if __name__ == "__main__":
    main()
