#!/usr/bin/env python3
"""A Connect client of its own for the session tests: it connects to the
socket given as its argument, writes every line it reads on standard input as
one frame, and prints every frame the server sends, one per line. The line
"CLOSE" disconnects; "EOF" is printed when the server ends the stream."""
import socket
import sys
import threading


def main():
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(sys.argv[1])

    def pump():
        buffered = b""
        while True:
            try:
                data = sock.recv(65536)
            except OSError:
                break
            if not data:
                break
            buffered += data
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                sys.stdout.write(line.decode("utf-8") + "\n")
                sys.stdout.flush()
        sys.stdout.write("EOF\n")
        sys.stdout.flush()

    reader = threading.Thread(target=pump, daemon=True)
    reader.start()
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line == "CLOSE":
            sock.shutdown(socket.SHUT_RDWR)
            sock.close()
            reader.join(5)
            return
        sock.sendall(line.encode("utf-8") + b"\n")
    reader.join(30)


if __name__ == "__main__":
    main()
