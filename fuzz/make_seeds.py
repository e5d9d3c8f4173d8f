#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/.

Targets that take several fields read them with FuzzedDataProvider: strings from the front
(ConsumeRandomLengthString ends a string at a backslash followed by another character, and
reads a doubled backslash as one), one-byte choices from the back, the last field is the rest.
"""
import json
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent
KEY = "0123456789abcdefghij"
MAX_DEPTH = 1000  # kMaxJsonDepth

# Hostile texts every target gets somewhere.
HOSTILE = [
    'a"b\'c\\d',
    "line\u2028sep\u2029para",
    "</script><script>alert(1)</script>",
    "\u00e9\u4e2d\U0001f600",
]
INVALID_UTF8 = b"\xff\xfe\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80"


def text(value):
    """One ConsumeRandomLengthString field."""
    raw = value if isinstance(value, bytes) else value.encode()
    return raw.replace(b"\\", b"\\\\") + b"\\|"


def choices(*values):
    """One-byte choices, first consumed first (taken from the end of the input)."""
    return bytes(reversed(values))


def js(value):
    return json.dumps(value, ensure_ascii=False).encode()


def deep(levels):
    return b"[" * levels + b"]" * levels


def ipc_request():
    methods = {"POST": 0, "OPTIONS": 1, "GET": 2}
    headers = {"Content-Type": 0, "Zunelo-Invoke-Key": 1, "Origin": 2, "Zunelo-Callback": 3,
               "Zunelo-Error": 4}

    def request(method, url, fields, body, right_key=True):
        front = text(url)
        back = [methods[method], int(right_key), 1, len(fields)]
        for name, value in fields:
            if name in headers:
                back += [1, headers[name]]
                front += text(value)
            else:
                back += [0]
                front += text(name) + text(value)
        return front + body + choices(*back)

    base = [("Content-Type", "application/json"), ("Origin", "zunelo://localhost"),
            ("Zunelo-Callback", "11"), ("Zunelo-Error", "12")]
    octet = [("Content-Type", "application/octet-stream")] + base[1:]
    return {
        "json_call": request("POST", "ipc://localhost/plugin%3Aecho%7Cjson", base, b'{"a":[1,"x"]}'),
        "bytes_call": request("POST", "http://ipc.localhost/plugin%3Aecho%7Cbytes", octet,
                              INVALID_UTF8),
        "hostile_body": request("POST", "ipc://localhost/plugin%3Aecho%7Cjson", base,
                                js({"s": HOSTILE})),
        "deep_body": request("POST", "ipc://localhost/plugin%3Aecho%7Cjson", base, deep(MAX_DEPTH)),
        "too_deep_body": request("POST", "ipc://localhost/plugin%3Aecho%7Cjson", base,
                                 deep(MAX_DEPTH + 1)),
        "bad_url": request("POST", "ipc://local%host/%E2%80%A8%ff%", base, b"{}"),
        "wrong_key": request("POST", "ipc://localhost/plugin%3Aecho%7Cjson",
                             base + [("Zunelo-Invoke-Key", "guess")], b"{}", right_key=False),
        # A wrong key with a malformed body: the body's error is answered, not the drop.
        "wrong_key_bad_body": request("POST", "ipc://localhost/plugin%3Aecho%7Cjson",
                                      base + [("Zunelo-Invoke-Key", "guess")], b'{"a":[1,',
                                      right_key=False),
        "out_of_range_body": request("POST", "ipc://localhost/plugin%3Aecho%7Cjson", base,
                                     b'[1, 1e400, {"b": -1e999}]'),
        "preflight": request("OPTIONS", "ipc://localhost/x", [], b""),
        "odd_headers": request("POST", "ipc://localhost/plugin%3Aecho%7Cthrow",
                               [("Content-Type", " application/JSON\t"), ("Origin", "null"),
                                ("Zunelo-Callback", "4294967296"), ("X-\r\nInjected", "\x00")],
                               b'"</script>"'),
    }


def fallback_message():
    def message(cmd, payload, options=None, key=KEY, callback=1, error=2):
        return js({"cmd": cmd, "callback": callback, "error": error, "payload": payload,
                   "options": options, "__ZUNELO_INVOKE_KEY__": key})

    return {
        "object_form": message("plugin:echo|json", {"a": 1}),
        "array_form": js(["plugin:echo|json", 1, 2, {"a": [1]}, {"headers": {"X-A": "b"}}, KEY]),
        "hostile_payload": message("plugin:echo|json", {"s": HOSTILE},
                                   {"customProtocolIpcBlocked": True}),
        "large_result": message("plugin:echo|json", ["x" * 9000]),
        "bytes_result": message("plugin:echo|bytes", "y" * 1100),
        "bad_header": message("plugin:echo|json", {}, {"headers": {"Bad Name": "v\r\n"}}),
        "error_result": message("plugin:echo|missing", None, None, KEY, 4294967295, 0),
        "wrong_key": message("plugin:echo|json", {}, None, "guess"),
        "deep_payload": b'{"cmd":"plugin:echo|json","callback":1,"error":2,"payload":'
        + deep(MAX_DEPTH - 1) + b',"__ZUNELO_INVOKE_KEY__":"' + KEY.encode() + b'"}',
        "invalid_utf8": b'{"cmd":"' + INVALID_UTF8 + b'"}',
    }


def args():
    def call(command, key, body, as_bytes=False):
        return text(command) + text(key) + body + choices(0 if as_bytes else 1)

    return {
        "member": call("notify", "options", js({"options": {"title": "t"}})),
        "null_member": call("emit", "payload", js({"payload": None})),
        "missing": call("emit", "event", b"[1,2]"),
        "bytes": call("upload", "data", INVALID_UTF8, as_bytes=True),
        "hostile": call("x\u2028", "k\"\\", js({"k\"\\": HOSTILE, "n": [1e308, -0.0, 2**64]})),
        "deep": call("c", "a", b'{"a":' + deep(MAX_DEPTH - 1) + b"}"),
        "too_deep": call("c", "a", deep(MAX_DEPTH + 1)),
    }


def notification_record():
    record = {"id": 7, "title": "Novo pedido", "body": "Pedido #1234", "sound": "default",
              "schedule": {"at": {"date": "2024-05-01T12:00:00.000+02:00", "repeating": True}},
              "attachments": [{"id": "a", "url": "https://example.com/x.png"}],
              "extra": {"order": {"items": [1, 2]}}, "inboxLines": ["a", "b"]}
    array = [1, None, "t", "b", None, None, None, None, None, False, None, [], None, None, None]
    return {
        "object_form": js(record),
        "array_form": js(array + [[], {}, False, True, False]),
        "every": js({"schedule": {"every": {"interval": "\u212aey", "count": 3}}}),
        "interval": js({"schedule": {"interval": {"interval": {"hour": 8, "minute": 300}}}}),
        "hostile": js({"title": HOSTILE[2], "body": HOSTILE[1], "sound": HOSTILE[0]}),
        "bad_date": js({"schedule": {"at": {"date": "2024-13-40T25:61:61+99:99"}}}),
        "deep_extra": b'{"extra":{"a":' + deep(600) + b"}}",
        "bad_url": js({"attachments": [{"id": "a", "url": "not a url \u2028"}]}),
        # The web argument, read from the same value.
        "web": js({"token": "0123456789abcdef" * 2, "tag": "pedido-42", "title": "t",
                   "requireInteraction": True, "renotify": None}),
        "web_hostile": js({"token": HOSTILE[2][:32], "tag": HOSTILE[3] * 200,
                           "renotify": "yes"}),
        "web_long_tag": js({"token": "f" * 32, "tag": "\u20ac" * 341 + "ab"}),
    }


def asset_path():
    def request(url, http_host=False, https=False, csp=None):
        back = [int(http_host), int(https), int(csp is not None)]
        front = text(csp) if csp is not None else b""
        return front + url.encode() + choices(*back)

    return {
        "root": request("zunelo://localhost/"),
        "asset": request("zunelo://localhost/assets/index-DdG3jFR9.js?v=1#x"),
        "http_host": request("https://zunelo.localhost/index.html", http_host=True, https=True),
        "fallbacks": request("zunelo://localhost/orders/42/"),
        "traversal": request("zunelo://localhost/%2e%2e/..\\..%5c%2F/etc/passwd"),
        "encoded": request("zunelo://localhost/%E2%80%A8%ff%zz%4"),
        "csp": request("zunelo://localhost/", csp="default-src 'self'; script-src 'none'"),
        "hostile": request("zunelo://localhost/</script>\"'\\"),
    }


def origin():
    def call(page_url, command="plugin:event|listen", label="main", http_host=False,
             frontend=None):
        back = [int(http_host)]
        front = text(command)
        back.append(1 if label == "main" else 0)
        if label != "main":
            front += text(label)
        back.append(0 if frontend is not None else 1)
        if frontend is not None:
            front += text(frontend)
        return front + page_url.encode() + choices(*back)

    return {
        "app_origin": call("zunelo://localhost/index.html"),
        "http_host": call("http://zunelo.localhost:8080/", http_host=True),
        "remote": call("https://painel.example.com/login", "plugin:notification|notify"),
        "frontend": call("http://127.0.0.1:1430/app/page", frontend="http://127.0.0.1:1430/app/"),
        "dot_segments": call("http://localhost/app/../../x", frontend="http://localhost/app/x"),
        "odd_host": call("http://ZUNELO.LOCALHOST%2e/", "plugin:x|y|z", "w\u2028", True),
        "opaque": call("null", "app_command"),
        "hostile": call("ipc://localhost/</script>", "plugin:event|emit\"\\", "</script>"),
    }


def event():
    commands = {"listen": 0, "unlisten": 1, "emit": 2, "emit_to": 3}

    def calls(name, *sequence):
        """Each call: (command, payload) from the web view "main", or with a third member True
        from the web view that is gone."""
        front = text(name)
        back = []
        for command, payload, *gone in sequence:
            back += [commands[command], int(bool(gone and gone[0]))]
            front += text(payload if isinstance(payload, bytes) else js(payload))
        return front + choices(*back)

    any_target = {"kind": "Any"}
    window = {"kind": "Window", "label": "main"}
    return {
        "listen_emit": calls("order-created", ("listen", {"event": "order", "target": any_target,
                                                          "handler": 1}),
                             ("emit", {"event": "order", "payload": {"id": 1}})),
        "emit_to": calls("zunelo://resize", ("listen", {"event": "e", "target": window,
                                                        "handler": 2}),
                         ("emit_to", {"target": window, "event": "e", "payload": HOSTILE})),
        "unlisten": calls("a/b:c_d-\u00e9", ("listen", {"event": "e", "target": any_target,
                                                        "handler": 4294967295}),
                          ("unlisten", {"event": "e", "eventId": 0})),
        "bad_names": calls(INVALID_UTF8, ("emit", {"event": "a b", "payload": None}),
                           ("emit", {"event": "\u2028", "payload": "</script>"})),
        "bad_targets": calls("", ("emit_to", {"target": {"kind": "AnyLabel"}, "event": "e"}),
                             ("listen", {"event": "e", "target": {"kind": 1}, "handler": -1})),
        "deep_payload": calls("e", ("emit", b'{"event":"e","payload":' + deep(200) + b"}")),
        "proto_payload": calls("\u00b2\u00bd\u2460", ("listen", {"event": "p", "target": any_target,
                                                           "handler": 3}),
                               ("emit", b'{"event":"p","payload":{"__proto__":{"x":1}}}'),
                               ("emit", b'{"event":"p","payload":{"__proto__":5}}')),
        "gone_webview": calls("e", ("listen", {"event": "e", "target": window, "handler": 1}, True),
                              ("emit", {"event": "e"})),
    }


def direct_page():
    kinds = {"call": 1, "forget": 2, "answer": 16, "script": 17, "apply": 18}
    answers = {"json": 1, "bytes": 2, "error": 3, "parked": 4, "dropped": 5}

    def frame(kind, detail=0, id=0, document=0, fields=(), body=b"", fields_size=None,
              body_size=None):
        packed = b"".join(struct.pack("<I", len(f)) + f for f in fields)
        head = struct.pack("<IIQQII", kinds.get(kind, kind), answers.get(detail, detail), id,
                           document, len(packed) if fields_size is None else fields_size,
                           len(body) if body_size is None else body_size)
        return head + packed + body

    def page(calls, *steps):
        """calls: made before anything is read; each step: (step byte, bytes read)."""
        return bytes([calls]) + b"".join(bytes([step]) + data for step, data in steps)

    whole = 0  # a step that reads the rest in one go
    answered = (frame("answer", "json", 1, body=js({"ok": HOSTILE})) +
                frame("answer", "bytes", 2, body=INVALID_UTF8) +
                frame("answer", "error", 3, body=js("Command x not allowed by ACL")) +
                frame("answer", "parked", 4, body=b"0123456789abcdef" * 2) +
                frame("answer", "dropped", 5))
    return {
        "answers": page(6, (whole, answered)),
        "answers_a_byte_at_a_time": page(6, *[(1, answered[i:i + 8])
                                              for i in range(0, len(answered), 8)]),
        "forgotten_document": page(0x86, (0x81, frame("answer", "json", 1, body=b"1")),
                                   (whole, frame("answer", "json", 2, body=b"2"))),
        "script": page(1, (whole, frame("script", body=b"window.x = 1") +
                           frame("answer", "json", 1, body=b"null"))),
        "apply": page(1, (whole, frame("apply", fields=[b"__deliver"],
                                       body=b'[{"event":"e","payload":' + INVALID_UTF8 + b'},[1]]') +
                          frame("answer", "json", 1, body=b"null"))),
        "apply_without_function": page(0, (whole, frame("apply", body=b"[]"))),
        "unknown_answer_id": page(1, (whole, frame("answer", "json", 99, body=b"{}") +
                                      frame("answer", "json", 1, body=b"{}"))),
        "parked_upper_case": page(1, (whole, frame("answer", "parked", 1,
                                                   body=b"0123456789ABCDEF" * 2))),
        "parked_short": page(1, (whole, frame("answer", "parked", 1, body=b"42"))),
        "dropped_with_body": page(1, (whole, frame("answer", "dropped", 1, body=b"x"))),
        "answer_with_fields": page(1, (whole, frame("answer", "json", 1, fields=[b"a"],
                                                    body=b"1"))),
        "unknown_kind": page(1, (whole, frame(99, body=b"x"))),
        "call_from_host": page(1, (whole, frame("call", id=1, document=1,
                                                fields=[b"plugin:a|b", b"null", b""]))),
        "script_with_id": page(0, (whole, frame("script", id=1, body=b"1"))),
        "fields_do_not_add_up": page(1, (whole, frame("answer", "json", 1, fields=[b"ab"],
                                                      fields_size=5))),
        "body_past_the_limit": page(1, (whole, frame("answer", "json", 1,
                                                     body_size=64 * 1024 * 1024 + 1))),
        "large_body": page(1, (127, frame("answer", "bytes", 1, body=bytes(300_000)))),
    }


def direct_host():
    """Frames as the extension writes them, then one-byte read sizes taken from the back (0: as
    much as there is room for)."""
    CALL, FORGET, ANSWER = 1, 2, 16

    def frame(kind, fields=(), body=b"", ident=1, document=1, detail=0, fields_size=None,
              body_size=None):
        packed = b"".join(struct.pack("=I", len(f)) + f for f in fields)
        head = struct.pack("=IIQQII", kind, detail, ident, document,
                           len(packed) if fields_size is None else fields_size,
                           len(body) if body_size is None else body_size)
        return head + packed + body

    def call(command, body=b"{}", origin="zunelo://localhost", key=KEY, extra=(), ident=1,
             content_type="application/json"):
        lines = [("Content-Type", content_type), ("Zunelo-Callback", "1"), ("Zunelo-Error", "2"),
                 ("Zunelo-Invoke-Key", key), *extra]
        head = "\r\n".join(f"{n}: {v}" for n, v in lines)
        return frame(CALL, (command.encode(), origin.encode(), head.encode()), body, ident)

    def reads(stream, *sizes):
        return stream + bytes(reversed(sizes or (0,) * 4))

    json_call = call("plugin:echo|json", js({"a": [1, "\u00e9"]}))
    return {
        "json_call": reads(json_call),
        "bytes_call": reads(call("plugin:echo|bytes", INVALID_UTF8,
                                 content_type="application/octet-stream")),
        "split_calls": reads(json_call + call("plugin:echo|json", b"[1]", ident=2),
                             1, 7, 31, 3, 200, 0, 0),
        "wrong_key": reads(call("plugin:echo|json", key="wrong")),
        "forged_origin": reads(call("plugin:echo|json", extra=[("Origin", "https://evil.test"),
                                                             ("x-page", HOSTILE[0])])),
        "null_origin": reads(call("plugin:echo|json", origin="null")),
        "odd_command": reads(call("plugin:echo|" + HOSTILE[3] + "/%41?#", b"")),
        "refused": reads(call("plugin:echo|throw", b"{", content_type="text/plain")),
        "bad_head": reads(call("plugin:echo|json", extra=[("", "no name")])),
        "forget": reads(frame(FORGET, document=7) + json_call),
        "answer_kind": reads(frame(ANSWER, body=b"0123456789abcdef" * 2, detail=4)),
        "short_fields": reads(frame(CALL, (b"c", b"o"), fields_size=9)),
        "over_limit": reads(frame(CALL, body_size=64 * 1024 * 1024 + 1)),
    }


TARGETS = {f.__name__: f for f in
           [ipc_request, fallback_message, args, notification_record, asset_path, origin, event,
            direct_host, direct_page]}

if __name__ == "__main__":
    for target, make in TARGETS.items():
        folder = HERE / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in make().items():
            (folder / name).write_bytes(data)
