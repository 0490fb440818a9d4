"""A client of the real program's debug server for the tests: a free loopback port, and one
request with its reply (the server answers and closes the connection)."""
import json
import socket


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def ask(port, line, timeout=20):
    """Sends one request line (text or bytes) and returns everything the server answered."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(line.encode() if isinstance(line, str) else line)
    out = b""
    while True:
        d = s.recv(1 << 20)
        if not d:
            break
        out += d
    s.close()
    return out.decode()


def ask_json(port, obj, timeout=20):
    """Sends one JSON request and returns the first reply line, parsed."""
    return json.loads(ask(port, json.dumps(obj) + "\n", timeout).splitlines()[0])
