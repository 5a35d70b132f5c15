#!/usr/bin/env python3
"""An outside Connect client, written from the protocol alone.

Usage: connect_client.py SOCKET CLIENT_ID

1. hello without a token: consentPending, consentGranted (token), welcome.
2. hello with the token on a new connection: welcome. Prints "reconnected"
   and waits; the test revokes the grant, and this connection must get a
   fatal "unauthorized" with reason "revoked" and then end.
3. hello with the same token once more: refused with "unauthorized"
   (reason "revoked"), then the end of the stream.
Prints one line per step; exits 1 with a reason on standard error on any
deviation.
"""
import json
import socket
import sys

TIMEOUT = 15.0


def fail(why):
    print("FAIL: " + why, file=sys.stderr, flush=True)
    sys.exit(1)


class Client:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(path)
        self.buffer = b""

    def send(self, message):
        self.sock.sendall(json.dumps(message, separators=(",", ":")).encode("utf-8") + b"\n")

    def next(self):
        """The next message, or None at the end of the stream."""
        while b"\n" not in self.buffer:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                fail("no message within %.0f s" % TIMEOUT)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line.rstrip(b"\r").decode("utf-8"))

    def expect(self, kind):
        message = self.next()
        if message is None or message.get("type") != kind:
            fail("expected %s, got %r" % (kind, message))
        return message

    def expect_end(self):
        message = self.next()
        if message is not None:
            fail("expected the end of the stream, got %r" % (message,))

    def close(self):
        self.sock.close()


def hello(client_id, token=None):
    message = {
        "type": "hello",
        "protocol": "quorline-connect",
        "versions": [1],
        "client": {"id": client_id, "name": "Outside Script", "version": "0.1"},
        "capabilities": ["word-events"],
    }
    if token is not None:
        message["token"] = token
    return message


def expect_revoked(message):
    if (message is None or message.get("type") != "error" or message.get("code") != "unauthorized"
            or message.get("reason") != "revoked" or message.get("fatal") is not True):
        fail("expected unauthorized{revoked} fatal, got %r" % (message,))


def main():
    if len(sys.argv) != 3:
        fail("usage: connect_client.py SOCKET CLIENT_ID")
    path, client_id = sys.argv[1], sys.argv[2]

    first = Client(path)
    first.send(hello(client_id))
    pending = first.expect("consentPending")
    if not isinstance(pending.get("requestId"), str) or pending.get("timeoutSeconds") != 120:
        fail("consentPending without requestId or timeout: %r" % (pending,))
    granted = first.expect("consentGranted")
    token = granted.get("token")
    if granted.get("requestId") != pending["requestId"] or not isinstance(token, str) or len(token) != 47:
        fail("consentGranted does not match: %r" % (granted,))
    welcome = first.expect("welcome")
    if welcome.get("grant", {}).get("clientId") != client_id:
        fail("welcome names another client: %r" % (welcome,))
    first.close()
    print("granted", flush=True)

    second = Client(path)
    second.send(hello(client_id, token))
    second.expect("welcome")
    second.send({"type": "ping", "id": "after-token"})
    pong = second.expect("pong")
    if pong.get("id") != "after-token":
        fail("pong without the id: %r" % (pong,))
    print("reconnected", flush=True)
    expect_revoked(second.next())
    second.expect_end()
    second.close()
    print("revoked", flush=True)

    third = Client(path)
    third.send(hello(client_id, token))
    expect_revoked(third.next())
    third.expect_end()
    third.close()
    print("refused", flush=True)


if __name__ == "__main__":
    main()
