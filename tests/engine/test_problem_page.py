"""Our page for a merchant host that cannot be reached, in the real engine: a refused port, a
server that drops the connection, an untrusted certificate and a web process that keeps
crashing. A test script run in every document (--page-script) reports what our page shows,
where its button is, and what the bridge answers it, through the message channel
(--message-log): an https page could not call the test's http server."""

import json
import os
import signal
import socket
import ssl
import subprocess
import threading
import unittest

from harness import (EngineCase, PageServer, also_on_wayland, processes, report_script, run,
                     wait_for)

# Reports our page (the documents that carry data-problem) once it is parsed.
PROBE = """
(() => {
  addEventListener('DOMContentLoaded', async () => {
    const root = document.documentElement;
    if (!root.dataset.problem) return;
    const shown = (el) => el.getClientRects().length > 0;
    const button = document.getElementById('retry');
    const box = button.getBoundingClientRect();
    let bridge = 'no bridge';
    try {
      bridge = {ok: await window.__ZUNELO_BRIDGE__.invoke('plugin:window|title', {})};
    } catch (e) { bridge = {err: String(e)}; }
    window.ipc.postMessage(JSON.stringify({probe: {
      problem: root.dataset.problem, href: location.href,
      address: document.getElementById('address').textContent,
      markup: root.outerHTML,
      heading: [...document.querySelectorAll('h1')].filter(shown).map((h) => h.textContent),
      button: button.textContent, x: box.x + box.width / 2, y: box.y + box.height / 2,
      bridge}}));
  });
})();
"""

# The login page, once the host answers.
LOGIN = "<script>addEventListener('load', () => report({login: location.href}))</script>"


class Dropper:
    """Accepts connections on a loopback port, reads each request and closes the connection
    without an answer; once `answer` is set, serves that page instead."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.requests = []  # header blocks, in arrival order
        self.answer = None
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                with self.lock:
                    self.requests.append(data.decode("latin-1"))
                    answer = self.answer
                if answer is not None:
                    body = answer.encode()
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                 b"Cache-Control: no-store\r\nConnection: close\r\n"
                                 b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)

    def sent_from_the_page(self):
        """Requests a document made itself (the button), not the host (the automatic retry)."""
        with self.lock:
            return [r for r in self.requests if "Sec-Fetch-Site: same-origin" in r]

    def close(self):
        self.sock.close()


class EngineTest(EngineCase):
    def start_at(self, url, *args):
        probe = os.path.join(self.home, "probe.js")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(PROBE)
        self.messages = os.path.join(self.home, "messages.jsonl")
        self.pages_seen = 0
        return self.start_shell("--url", url, "--page-script", probe, "--message-log",
                                self.messages, *args)

    def our_page(self, timeout=60):
        """The next showing of our page, with the URL the engine says it posted from."""
        def next_page():
            if not os.path.exists(self.messages):
                return None
            with open(self.messages, encoding="utf-8") as f:
                lines = [json.loads(line) for line in f if line.endswith("\n")]
            pages = [dict(json.loads(m["text"])["probe"], frame=m["url"]) for m in lines
                     if m["text"].startswith('{"probe"')]
            if len(pages) <= self.pages_seen:
                return None
            self.pages_seen += 1
            return pages[self.pages_seen - 1]
        return wait_for(next_page, timeout, "our page")

    def login(self, timeout=90):
        return self.server.report(timeout=timeout, match=lambda r: "login" in r)

    def login_frame(self, timeout=90):
        """The engine's URL of the frame that posted {login: true} on the message channel."""
        def posted():
            if not os.path.exists(self.messages):
                return None
            with open(self.messages, encoding="utf-8") as f:
                lines = [json.loads(line) for line in f if line.endswith("\n")]
            return next((m["url"] for m in lines if m["text"] == '{"login":true}'), None)
        return wait_for(posted, timeout, "the login page")

    def click(self, shell, page):
        window = shell.window()
        run(["xdotool", "mousemove", "--window", str(window), str(int(page["x"])),
             str(int(page["y"])), "click", "1"], self.display.env)

    def assertOurPage(self, page, problem, url, heading):
        self.assertEqual(page["problem"], problem)
        self.assertEqual(page["href"], url)
        self.assertEqual(page["frame"], url)
        self.assertEqual(page["address"], url)
        self.assertEqual(page["heading"], [heading])
        self.assertEqual(page["button"], "Tentar novamente")
        # A document of the remote origin: no host command.
        self.assertEqual(page["bridge"], {"err": "Command plugin:window|title not allowed by ACL"})

    @also_on_wayland
    def test_a_refused_connection_shows_our_page_until_the_port_answers(self):
        # Held without listening: refused, and no other test's server can take the port.
        host = PageServer(listening=False)
        self.addCleanup(host.close)
        # The address goes into our page's HTML: markup and placeholders in it stay text.
        url = host.url("/backend/merchants/login?next=%3C/p%3E%3Cscript%3E"
                       "&__FILL_PROBLEM__=__FILL_URL__")
        shell = self.start_at(url)
        page = self.our_page()
        self.assertOurPage(page, "unreachable", url, "Sem conexão com o painel")
        self.display.screenshot("problem-page-unreachable.png")

        # The host comes back on that port: the page loads by itself, at the same address.
        host.page("/backend/merchants/login", "<!doctype html>" + report_script(self.server) +
                  LOGIN)
        host.listen()
        self.assertEqual(self.login()["login"], url)
        self.assertTrue(shell.running())

    def test_a_dropped_connection_retries_from_the_button_and_by_itself(self):
        dropper = Dropper()
        self.addCleanup(dropper.close)
        url = f"http://127.0.0.1:{dropper.port}/login"
        shell = self.start_at(url)
        page = self.our_page()
        self.assertOurPage(page, "unreachable", url, "Sem conexão com o painel")
        self.assertEqual(dropper.sent_from_the_page(), [])

        self.click(shell, page)
        wait_for(dropper.sent_from_the_page, what="the retry from the button")
        page = self.our_page()
        self.assertEqual(page["problem"], "unreachable")

        dropper.answer = "<!doctype html>" + report_script(self.server) + LOGIN
        self.assertEqual(self.login()["login"], url)

    def test_the_address_is_shown_without_its_password_and_retried_with_it(self):
        dropper = Dropper()
        self.addCleanup(dropper.close)
        url = f"http://merchant:s3nha-secreta@127.0.0.1:{dropper.port}/login"
        shell = self.start_at(url)
        page = self.our_page()
        self.assertEqual(page["problem"], "unreachable")
        self.assertEqual(page["address"], f"http://127.0.0.1:{dropper.port}/login")
        for text in ("s3nha-secreta", "merchant"):
            self.assertNotIn(text, page["markup"])
        # Our page stands in for the address itself (the engine's frame URL); the button loads
        # it again, password and all.
        self.assertEqual(page["frame"], url)
        self.click(shell, page)
        wait_for(dropper.sent_from_the_page, what="the retry from the button")
        self.assertNotIn("s3nha-secreta", self.our_page()["markup"])
        # The login page that finally loads is at the address with its password (the engine
        # keeps it out of the document's own location).
        dropper.answer = ("<!doctype html><script>"
                          "window.ipc.postMessage(JSON.stringify({login: true}))</script>")
        self.assertEqual(self.login_frame(), url)

    def test_an_untrusted_certificate_is_never_bypassed(self):
        key, cert = (os.path.join(self.home, name) for name in ("key.pem", "cert.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True, timeout=60)
        host = PageServer()
        self.addCleanup(host.close)
        host.page("/login", "<!doctype html>" + report_script(self.server) + LOGIN)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        host.httpd.socket = context.wrap_socket(host.httpd.socket, server_side=True)
        url = f"https://127.0.0.1:{host.port}/login"

        shell = self.start_at(url)
        page = self.our_page()
        self.assertOurPage(page, "untrusted", url, "A conexão com o painel não é segura")
        self.display.screenshot("problem-page-untrusted.png")
        # Tried again, by the button too, and still refused: the page itself never loads.
        self.click(shell, page)
        self.assertEqual(self.our_page()["problem"], "untrusted")
        self.assertEqual(host.hits("/login"), [])
        self.assertFalse([r for r in self.server.reports if "login" in r])

    def crash_three_times(self, shell):
        """Kills the shell's web process three times, each once the login page is back; the
        first two bring it back (at once, then after a pause), the third brings our page."""
        def crash():
            # The shell runs in a session of its own: its web process is the one in it.
            pids = wait_for(lambda: web_processes(shell.proc.pid), what="the web process")
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not set(pids) & set(web_processes(shell.proc.pid)),
                     what="the web process to go")

        for _ in range(3):
            self.login()
            crash()
        return self.our_page()

    def test_a_page_that_keeps_crashing_is_reloaded_then_shows_our_page(self):
        self.server.page("/login", "<!doctype html>" + report_script(self.server) + LOGIN)
        url = self.server.url("/login")
        shell = self.start_at(url)
        page = self.crash_three_times(shell)
        self.assertOurPage(page, "unresponsive", url, "O painel parou de responder")
        self.display.screenshot("problem-page-unresponsive.png")
        self.click(shell, page)
        self.assertEqual(self.login()["login"], url)
        self.assertTrue(shell.running())

    def test_a_crashing_app_origin_page_gets_our_page_outside_the_app_origin(self):
        folder = os.path.join(self.home, "app")
        os.makedirs(folder)
        with open(os.path.join(folder, "login.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html>" + report_script(self.server) + LOGIN)
        shell = self.start_at("login.html", "--app-dir", folder)
        page = self.crash_three_times(shell)
        self.assertEqual(page["problem"], "unresponsive")
        self.assertEqual(page["address"], "zunelo://localhost/login.html")
        # Neither the document nor what the message channel names it by is the app origin's:
        # about:blank, whose origin is opaque, posts as "null".
        self.assertEqual((page["href"], page["frame"]), ("about:blank", "null"))
        self.assertIn("err", page["bridge"])
        self.click(shell, page)
        self.assertEqual(self.login()["login"], "zunelo://localhost/login.html")


def web_processes(session):
    """Pids of the engine's web processes in the process session `session`."""
    return [pid for pid, name, fields in processes()
            if name.startswith("WebKitWebProces") and int(fields[3]) == session]


if __name__ == "__main__":
    unittest.main()
