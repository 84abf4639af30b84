"""A small W3C WebDriver client on the Python standard library."""

import base64
import http.client
import json
import time


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{status} {error}: {message}")
        self.error = error
        self.message = message


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    """Polls until predicate() answers something true, and answers it."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

# Key codes of the WebDriver keyboard.
TAB, ENTER, ESCAPE, SHIFT, CONTROL = "\ue004", "\ue007", "\ue00c", "\ue008", "\ue009"
BACKSPACE, END, UP, DOWN = "\ue003", "\ue010", "\ue013", "\ue015"


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def _path(self, suffix=""):
        return f"/element/{self.id}{suffix}"

    def click(self):
        self.session.command("POST", self._path("/click"), {})

    def send_keys(self, text):
        self.session.command("POST", self._path("/value"), {"text": text})

    def clear(self):
        self.session.command("POST", self._path("/clear"), {})

    @property
    def text(self):
        return self.session.command("GET", self._path("/text"))

    def attribute(self, name):
        return self.session.command("GET", self._path(f"/attribute/{name}"))

    def rect(self):
        return self.session.command("GET", self._path("/rect"))


class Session:
    """One session on a running WebKitWebDriver."""

    def __init__(self, port, capabilities, timeout=60):
        self.port = port
        self.timeout = timeout
        self.id = None
        value = self._request("POST", "/session", {"capabilities": capabilities})
        self.id = value["sessionId"]
        self.capabilities = value.get("capabilities", {})

    def _request(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout)
        try:
            payload = None if body is None else json.dumps(body).encode()
            headers = {"Content-Type": "application/json; charset=utf-8"} if payload is not None else {}
            conn.request(method, path, body=payload, headers=headers)
            response = conn.getresponse()
            data = response.read()
        finally:
            conn.close()
        parsed = json.loads(data.decode() or "{}") if data else {}
        value = parsed.get("value") if isinstance(parsed, dict) else None
        if response.status >= 400:
            if isinstance(value, dict):
                raise WebDriverError(response.status, value.get("error"), value.get("message"))
            raise WebDriverError(response.status, "unknown error", data.decode(errors="replace"))
        return value

    def command(self, method, path, body=None):
        return self._request(method, f"/session/{self.id}{path}", body)

    # ---- navigation and documents ----
    def url(self):
        return self.command("GET", "/url")

    def title(self):
        return self.command("GET", "/title")

    def get(self, url):
        self.command("POST", "/url", {"url": url})

    def refresh(self):
        self.command("POST", "/refresh", {})

    @staticmethod
    def _args(args):
        return [{ELEMENT_KEY: a.id} if isinstance(a, Element) else a for a in args]

    def execute(self, script, *args):
        """Element arguments reach the script as the elements themselves."""
        return self.command("POST", "/execute/sync", {"script": script, "args": self._args(args)})

    def execute_async(self, script, *args):
        """The script's last argument is the callback that ends it."""
        return self.command("POST", "/execute/async", {"script": script, "args": self._args(args)})

    def invoke(self, cmd, args=None):
        """Calls the host through the page's bridge; answers {"ok":..., "value"|"error":...}."""
        return self.execute_async(
            "var done = arguments[arguments.length - 1];"
            "window.__BILLOWMERE__.invoke(arguments[0], arguments[1])"
            ".then(function (v) { done({ok: true, value: v}); },"
            "      function (e) { done({ok: false, error: e, type: typeof e}); });",
            cmd, args if args is not None else {})

    # ---- input sources ----
    def keys(self, *keys, pause_ms=0):
        """Presses keys on the focused element: each item is a key or a tuple of keys held together
        (WebDriver key codes, such as SHIFT + TAB), all in one burst, or pause_ms apart."""
        actions = []
        for item in keys:
            chord = item if isinstance(item, tuple) else (item,)
            if pause_ms and actions:
                actions.append({"type": "pause", "duration": pause_ms})
            actions += [{"type": "keyDown", "value": k} for k in chord]
            actions += [{"type": "keyUp", "value": k} for k in reversed(chord)]
        self.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.command("DELETE", "/actions")

    def hover(self, element):
        """Moves the pointer to the middle of an element."""
        move = {"type": "pointerMove", "duration": 0, "x": 0, "y": 0, "origin": {ELEMENT_KEY: element.id}}
        self.command("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [move]}]})

    def click_at(self, x, y):
        """A left click at a point of the viewport, in CSS pixels."""
        self.command("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "actions": [
            {"type": "pointerMove", "duration": 0, "x": int(x), "y": int(y), "origin": "viewport"},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.command("DELETE", "/actions")

    def find(self, css):
        value = self.command("POST", "/element", {"using": "css selector", "value": css})
        return Element(self, value[ELEMENT_KEY])

    def find_all(self, css):
        # A node that leaves the document while the driver makes its handles is
        # reported stale; asked again, the driver answers the document as it is now.
        for _ in range(20):
            try:
                values = self.command("POST", "/elements", {"using": "css selector", "value": css})
                return [Element(self, v[ELEMENT_KEY]) for v in values]
            except WebDriverError as e:
                if e.error != "stale element reference":
                    raise
        raise WebDriverError(404, "stale element reference", f"{css!r} stayed stale over 20 queries")

    def screenshot(self, path):
        data = self.command("GET", "/screenshot")
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def wait_for(self, predicate, timeout=10.0, interval=0.05, what="condition"):
        return wait_until(predicate, timeout, interval, what)

    def when_still(self, read, what, timeout=10.0):
        """read()'s answer once two reads 0.1 s apart agree and are not None: what moved has come to rest."""
        seen = [None]

        def still():
            now = read()
            same = now is not None and now == seen[0]
            seen[0] = now
            return now if same else None
        return self.wait_for(still, timeout=timeout, interval=0.1, what=what)

    def delete(self):
        if self.id is not None:
            try:
                self._request("DELETE", f"/session/{self.id}")
            finally:
                self.id = None
