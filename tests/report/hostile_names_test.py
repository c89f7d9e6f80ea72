"""The review page against hostile file names, in headless Chromium.

A folder of copies of one synthetic hand under names an attacker would
choose (URL schemes, markup, quotes, entities, "..", percent signs, bytes
that are not UTF-8, a very long name) is segmented with --overlay --report.
The page is opened from the disk and every link on it is clicked with the
mouse, one at a time: no script may run (the names' payloads mark the
document's body), and every link, and every image the page loads, must stay
inside the output folder. A page filled with tampered link paths checks the
same of links the tool would never write, and script put into the page as a
fault of its own would put it is checked to be refused by the page's policy.

Exit status 77 (skipped) when no Chromium is found.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse
from typing import Any, Dict, List

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError, run_page_tests  # noqa: E402

ARGS: argparse.Namespace
BROWSER: Browser

MARK = "document.body.setAttribute('data-pwned',1)"

# Names below the input folder, as bytes; the page must show each and link
# each without running anything.
HOSTILE: List[bytes] = [
    f"javascript:{MARK}.png".encode(),
    f"JaVaScRiPt:{MARK}.png".encode(),
    f" javascript:{MARK}.png".encode(),
    b"data:text,hello.png",
    b"vbscript:msgbox(1).png",
    f"x\" onmouseover=\"{MARK}\" y=\".png".encode(),
    f"'><img src=x onerror={MARK}>.png".encode(),
    f"&#106;avascript&colon;{MARK}.png".encode(),
    # A folder named "<" puts "</script>" into the path the page shows.
    f"</script><img src=x onerror={MARK}>.png".encode(),
    b"..png",
    b"%2e%2e%2f%2e%2e%2fescape.png",
    b"#frag?q=1&x.png",
    b"back\\slash.png",
    b"r\xff\xfe1.png",
    b"L" * 200 + b".png",
]


def page_url(path: str) -> str:
    return "file://" + urllib.parse.quote(os.path.abspath(path))


def inside(url: str, folder: str) -> bool:
    """Whether a file: URL names a file at or below the folder."""
    parsed = urllib.parse.urlsplit(url)
    if parsed.scheme != "file" or parsed.netloc not in ("", "localhost"):
        return False
    path = os.path.normpath(urllib.parse.unquote_to_bytes(parsed.path).decode("utf-8", "surrogateescape"))
    root = os.path.normpath(os.path.abspath(folder))
    return path == root or path.startswith(root + os.sep)


def wait_until_settled(start_url: str, seconds: float = 10) -> str:
    """The document's address once a click has led somewhere, or the page's
    own when it stayed (a refused link)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            here = BROWSER.evaluate("location.href")
        except BrowserError:  # between two documents
            here = None
        if here is not None and here.split("#")[0] != start_url.split("#")[0]:
            return here
        time.sleep(0.05)
    return BROWSER.evaluate("location.href")


def pwned() -> Any:
    try:
        return BROWSER.evaluate("document.body ? document.body.getAttribute('data-pwned') : null")
    except BrowserError:
        return None


def click_at(x: float, y: float) -> None:
    for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
        BROWSER.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)


def open_drawn(url: str, at_least: int = 1, seconds: float = 10) -> int:
    """Opens the page and waits until its script has drawn the rows: at
    least that many links, and the count unchanged over a few looks (the
    load event comes before the rows on a busy machine). The count."""
    BROWSER.open(url)
    deadline = time.monotonic() + seconds
    seen, steady = -1, 0
    while time.monotonic() < deadline:
        count = BROWSER.evaluate("document.querySelectorAll('a').length")
        steady = steady + 1 if count == seen else 0
        seen = count
        if count >= at_least and steady >= 3:
            break
        time.sleep(0.05)
    return seen


def links_on(url: str) -> List[str]:
    open_drawn(url)
    return BROWSER.evaluate("[...document.querySelectorAll('a')].map(a => a.getAttribute('href'))")


def click_every_link(test: unittest.TestCase, url: str, folder: str, must_exist: bool = True) -> int:
    """Clicks each link of the page in turn; returns how many there were."""
    count = len(links_on(url))
    for i in range(count):
        open_drawn(url, at_least=i + 1)
        box = BROWSER.evaluate(f"""(() => {{
          const a = document.querySelectorAll('a')[{i}];
          a.scrollIntoView({{block: 'center'}});
          // The first line of a name that wraps: the middle of the whole
          // box may lie between its lines, outside the link.
          const r = a.getClientRects()[0];
          const x = r.left + Math.min(r.width / 2, 20), y = r.top + r.height / 2;
          return {{x, y, href: a.href, hit: a.contains(document.elementFromPoint(x, y))}};
        }})()""")
        test.assertTrue(box["hit"], f"the click would miss {box['href']}")
        click_at(box["x"], box["y"])
        landed = wait_until_settled(url)
        # Every link leads somewhere: one that stays on the page was not
        # followed, and its click proves nothing.
        test.assertNotEqual(landed.split("#")[0], url.split("#")[0], f"the click on {box['href']} led nowhere")
        with test.subTest(link=box["href"]):
            test.assertIsNone(pwned(), "a click ran script")
            test.assertTrue(inside(box["href"], folder), f"the link leads to {box['href']}")
            # A file that is not there shows the browser's error page.
            if not landed.startswith("chrome-error:"):
                test.assertTrue(inside(landed, folder), f"the link led to {landed}")
            if must_exist:
                test.assertFalse(landed.startswith("chrome-error:"), f"the link names no file: {box['href']}")
    return count


class ToolPageOfHostileNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        work = os.path.join(ARGS.work, "hostile")
        shutil.rmtree(work, ignore_errors=True)
        source = os.path.join(work, "in")
        os.makedirs(os.path.join(source, "<"))
        hand = os.path.join(work, "hand.png")
        subprocess.run([ARGS.tool, "synth", "--seed", "21", "-o", hand], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in HOSTILE:
            target = os.path.join(os.fsencode(source), name.replace(b"</script>", b"<" + os.sep.encode() + b"script>", 1))
            shutil.copyfile(hand, target)
        cls.out = os.path.join(work, "out")
        run = subprocess.run([ARGS.tool, "segment", source, "-o", cls.out, "--overlay", "--report"],
                             capture_output=True)
        assert run.returncode == 0, run.stderr.decode(errors="replace")
        cls.page = os.path.join(cls.out, "report.html")
        cls.url = page_url(cls.page)

    def test_every_image_is_listed_and_nothing_ran_on_load(self) -> None:
        BROWSER.open(self.url)
        self.assertEqual(BROWSER.evaluate("talvikReport.total"), len(HOSTILE))
        self.assertEqual(BROWSER.evaluate("talvikReport.shown()"), len(HOSTILE))
        self.assertIsNone(pwned())
        shown = BROWSER.evaluate("[...document.querySelectorAll('.file a, .file b')].map(e => e.textContent)")
        self.assertIn(f"</script><img src=x onerror={MARK}>.png", " ".join(shown))

    def test_the_policy_allows_the_page_s_own_script_and_style_only(self) -> None:
        with open(self.page, encoding="utf-8") as f:
            html = f.read()
        policy = html[html.index("Content-Security-Policy"):].split('content="', 1)[1].split('"', 1)[0]
        self.assertNotIn("unsafe-inline", policy)
        self.assertNotIn("unsafe-eval", policy)
        directives = dict(d.strip().split(" ", 1) for d in policy.split(";") if d.strip())
        self.assertRegex(directives["script-src"], r"^'sha256-[A-Za-z0-9+/]{43}='$")
        self.assertRegex(directives["style-src"], r"^'sha256-[A-Za-z0-9+/]{43}='$")

    def test_every_link_and_image_stays_in_the_folder(self) -> None:
        hrefs = links_on(self.url)
        self.assertGreaterEqual(len(hrefs), 2 * len(HOSTILE))  # the name and "overlay" or "palm"
        for href in hrefs:
            self.assertTrue(href.startswith("./"), href)
        images = BROWSER.evaluate("[...document.images].map(i => i.src).filter(s => s)")
        self.assertTrue(images)
        for src in images:
            self.assertTrue(inside(src, self.out), src)

    def test_every_link_is_in_sight_in_its_row_at_any_width(self) -> None:
        # A row has a fixed height and clips what overflows it: a name that
        # wraps to many lines must not push the row's links out of sight.
        # Fonts differ between machines, so the narrowest width the columns
        # fit in is tried along with the usual ones.
        try:
            for width in (960, 1280, 1920):
                with self.subTest(width=width):
                    BROWSER.resize(width, 3000)
                    open_drawn(self.url, at_least=2 * len(HOSTILE))
                    hidden = BROWSER.evaluate("""[...document.querySelectorAll('.row')].flatMap(row => {
                      const box = row.getBoundingClientRect();
                      return [...row.querySelectorAll('a')].filter(a => {
                        const r = a.getClientRects()[0];
                        return !r || r.top < box.top || r.bottom > box.bottom - 6 ||
                               !a.contains(document.elementFromPoint(r.left + Math.min(r.width / 2, 20), r.top + r.height / 2));
                      }).map(a => a.getAttribute('href'));
                    })""")
                    self.assertEqual(hidden, [])
        finally:
            BROWSER.resize(1280, 3000)

    def test_clicking_every_link_runs_nothing_and_stays_in_the_folder(self) -> None:
        self.assertGreaterEqual(click_every_link(self, self.url, self.out), 2 * len(HOSTILE))

    def test_script_put_into_the_page_is_refused_by_its_policy(self) -> None:
        # As a fault of the page's own script would: a javascript: link and
        # an inline handler in the document.
        BROWSER.open(self.url)
        box = BROWSER.evaluate(f"""(() => {{
          const a = document.createElement('a');
          a.href = {json.dumps("javascript:" + MARK)};
          a.textContent = 'injected';
          a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99;background:#ff0;padding:20px';
          document.body.appendChild(a);
          const box = document.createElement('div');
          box.innerHTML = {json.dumps('<img src="data:," onerror="' + MARK + '">')};
          document.body.appendChild(box);
          const r = a.getBoundingClientRect();
          return {{x: r.left + r.width / 2, y: r.top + r.height / 2}};
        }})()""")
        click_at(box["x"], box["y"])
        time.sleep(0.5)
        self.assertIsNone(pwned())


class TamperedLinks(unittest.TestCase):
    """Link paths the tool never writes, as a tampered page or another
    writer of the template could hold them."""

    BAD = ["javascript:" + MARK, "JAVASCRIPT:" + MARK, "data:text/html,<b>x</b>", "vbscript:x",
           "../outside.png", "a/../../outside.png", "/etc/passwd", "//host/share/x.png",
           "a//b.png", "./", "", "C:\\Windows\\x.png", "\\\\host\\x.png", "%2e%2e/x.png"]
    BAD_BYTES = [b"../x.png", b"/etc/passwd", b"a/../../x.png", b"a//\xff.png", b"\xff/./x.png"]

    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = os.path.join(ARGS.work, "tampered")
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)
        with open(ARGS.template, encoding="utf-8") as f:
            template = f.read()
        images: List[Dict[str, Any]] = []
        for i, bad in enumerate(cls.BAD):
            images.append({"record": {"file": f"image {i}", "status": 0, "hand": "right"},
                           "palm": bad, "overlay": bad, "thumbnail": bad})
        # The exact bytes of a name that is not UTF-8 win over its string.
        for i, bad in enumerate(cls.BAD_BYTES):
            images.append({"record": {"file": f"bytes {i}", "status": 0, "hand": "right"},
                           "palm": "x.png", "palmBytes": bad.hex(), "overlay": "x.png", "overlayBytes": "zz"})
        data = json.dumps({"title": "tampered", "images": images}).replace("<", "\\u003c")
        cls.page = os.path.join(cls.folder, "report.html")
        with open(cls.page, "w", encoding="utf-8") as f:
            f.write(template.replace("@TALVIK_REPORT_DATA@", data, 1))
        cls.url = page_url(cls.page)

    def test_links_out_of_the_folder_or_with_a_scheme_are_not_made(self) -> None:
        hrefs = links_on(self.url)
        for href in hrefs:
            self.assertTrue(href.startswith("./"), href)
            self.assertTrue(inside(urllib.parse.urljoin(self.url, href), self.folder), href)
        for src in BROWSER.evaluate("[...document.images].map(i => i.src).filter(s => s)"):
            self.assertTrue(inside(src, self.folder), src)

    def test_clicking_what_links_there_are_runs_nothing(self) -> None:
        click_every_link(self, self.url, self.folder, must_exist=False)
        BROWSER.open(self.url)
        self.assertIsNone(pwned())


def main() -> int:
    # Tall enough that every row of the hostile batch is drawn at once.
    return run_page_tests(globals(), ("--tool", "--template", "--work"), height=3000)

if __name__ == "__main__":
    sys.exit(main())
